// netns_lab.cpp - see netns_lab.h.
#include "netns_lab.h"

#include <cstdio>

#include "netlab/process.h"
#include "pd_test_util.h"

namespace pdtest {

bool NetnsLab::Create(bool fully_random, std::string* why) {
    if (!netlab::NetnsLab::Unavailable().empty()) {
        *why = netlab::NetnsLab::Unavailable();
        return false;
    }
    const std::string nft = netlab::FindProgram("nft");
    if (nft.empty()) {
        *why = "the nft program (nftables) is missing";
        return false;
    }
    const std::string sysctl = netlab::FindProgram("sysctl");
    if (sysctl.empty()) {
        *why = "the sysctl program (procps) is missing";
        return false;
    }
    // Plain masquerade keeps the source port where it can; fully-random picks a random one for
    // each new connection.
    const std::string rules =
        "table ip pdlab {\n chain post {\n  type nat hook postrouting "
        "priority srcnat; policy accept;\n  oifname \"wan0\" masquerade" +
        std::string(fully_random ? " fully-random" : "") + "\n }\n}\n";
    // Must stay in scope until nft has read the rules file in the last step.
    TempDir dir;
    const std::string rules_file = dir.Path("nat.nft");
    {
        FILE* f = std::fopen(rules_file.c_str(), "w");
        if (f == nullptr) {
            *why = "cannot write the nftables rules";
            return false;
        }
        std::fputs(rules.c_str(), f);
        std::fclose(f);
    }
    device_ = lab_.AddNamespace("device");
    // An empty name marks a failure and is passed on, so the later namespaces are not tried.
    nat_ = device_.empty() ? "" : lab_.AddNamespace("nat");
    server_ = nat_.empty() ? "" : lab_.AddNamespace("server");
    // The chain stops at the first failed step, and the links come first because addresses, route
    // and rules build on their interfaces.
    const bool ok =
        !server_.empty() &&
        lab_.Link(device_, "eth0", "192.0.2.2/24", nat_, "lan0", "192.0.2.1/24") &&
        lab_.Link(nat_, "wan0", "198.51.100.1/24", server_, "eth0", "198.51.100.2/24") &&
        lab_.IpIn(server_, {"addr", "add", "198.51.100.3/24", "dev", "eth0"}) &&
        lab_.IpIn(device_, {"route", "add", "default", "via", "192.0.2.1"}) &&
        lab_.Exec(nat_, {sysctl, "-q", "-w", "net.ipv4.ip_forward=1"}) &&
        lab_.Exec(nat_, {nft, "-f", rules_file});
    if (!ok) {
        *why = lab_.LastError();
    }
    return ok;
}

}  // namespace pdtest
