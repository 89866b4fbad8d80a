// netns_lab.cpp - see netns_lab.h.
#include "netns_lab.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "child_process.h"
#include "pd_test_util.h"

namespace pdtest {

namespace {

std::atomic<int> g_labs{0};

}  // namespace

bool NetnsAvailable(std::string* why) {
    if (geteuid() != 0) {
        *why = "network namespace tests need root";
        return false;
    }
    if (FindProgram("ip").empty()) {
        *why = "the ip program (iproute2) is missing";
        return false;
    }
    return true;
}

NetnsLab::NetnsLab() {
    ip_ = FindProgram("ip");
    // Interface names have at most 15 characters: "pd", the process, the
    // lab and one letter.
    prefix_ = "pd" + std::to_string(getpid() % 100000) + "x" + std::to_string(g_labs.fetch_add(1));
    device_ = prefix_ + "d";
    nat_ = prefix_ + "n";
    server_ = prefix_ + "s";
}

NetnsLab::~NetnsLab() {
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
        RunCommand({ip_, "netns", "del", *it});
    }
}

bool NetnsLab::Step(const std::vector<std::string>& argv, std::string* why) {
    std::string output;
    int status = RunCommand(argv, &output);
    if (status != 0) {
        *why = "\"";
        for (const std::string& arg : argv) {
            *why += (why->size() > 1 ? " " : "") + arg;
        }
        *why += "\" failed (" + std::to_string(status) + "): " + output;
        return false;
    }
    return true;
}

std::vector<std::string> NetnsLab::In(const std::string& ns,
                                      const std::vector<std::string>& argv) const {
    std::vector<std::string> out = {ip_, "netns", "exec", ns};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

bool NetnsLab::Create(bool fully_random, std::string* why) {
    if (!NetnsAvailable(why)) {
        return false;
    }
    for (const std::string& ns : {device_, nat_, server_}) {
        if (!Step({ip_, "netns", "add", ns}, why)) {
            return false;
        }
        created_.push_back(ns);
        if (!Step({ip_, "-n", ns, "link", "set", "lo", "up"}, why)) {
            return false;
        }
    }
    const std::string dev_if = prefix_ + "a";
    const std::string nat_in = prefix_ + "b";
    const std::string nat_out = prefix_ + "c";
    const std::string srv_if = prefix_ + "e";
    std::string nft = FindProgram("nft");
    if (nft.empty()) {
        *why = "the nft program (nftables) is missing";
        return false;
    }
    const std::string rules =
        "table ip pdlab {\n chain post {\n  type nat hook postrouting "
        "priority srcnat; policy accept;\n  oifname \"" +
        nat_out + "\" masquerade" + (fully_random ? " fully-random" : "") + "\n }\n}\n";
    TempDir dir;
    const std::string rules_file = dir.File("nat.nft");
    {
        FILE* f = std::fopen(rules_file.c_str(), "w");
        if (f == nullptr) {
            *why = "cannot write the nftables rules";
            return false;
        }
        std::fputs(rules.c_str(), f);
        std::fclose(f);
    }
    return Step({ip_, "link", "add", dev_if, "netns", device_, "type", "veth", "peer", "name",
                 nat_in, "netns", nat_},
                why) &&
           Step({ip_, "link", "add", nat_out, "netns", nat_, "type", "veth", "peer", "name", srv_if,
                 "netns", server_},
                why) &&
           Step({ip_, "-n", device_, "addr", "add", "192.0.2.2/24", "dev", dev_if}, why) &&
           Step({ip_, "-n", device_, "link", "set", dev_if, "up"}, why) &&
           Step({ip_, "-n", device_, "route", "add", "default", "via", "192.0.2.1"}, why) &&
           Step({ip_, "-n", nat_, "addr", "add", "192.0.2.1/24", "dev", nat_in}, why) &&
           Step({ip_, "-n", nat_, "link", "set", nat_in, "up"}, why) &&
           Step({ip_, "-n", nat_, "addr", "add", "198.51.100.1/24", "dev", nat_out}, why) &&
           Step({ip_, "-n", nat_, "link", "set", nat_out, "up"}, why) &&
           Step(In(nat_, {FindProgram("sysctl"), "-q", "-w", "net.ipv4.ip_forward=1"}), why) &&
           Step(In(nat_, {nft, "-f", rules_file}), why) &&
           Step({ip_, "-n", server_, "addr", "add", "198.51.100.2/24", "dev", srv_if}, why) &&
           Step({ip_, "-n", server_, "addr", "add", "198.51.100.3/24", "dev", srv_if}, why) &&
           Step({ip_, "-n", server_, "link", "set", srv_if, "up"}, why);
}

bool NetnsLab::RunIn(const std::string& ns, const std::function<void()>& fn) const {
    bool joined = false;
    std::thread worker([&] {
        int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        joined = setns(fd, CLONE_NEWNET) == 0;
        close(fd);
        if (joined) {
            fn();
        }
    });
    worker.join();
    return joined;
}

}  // namespace pdtest
