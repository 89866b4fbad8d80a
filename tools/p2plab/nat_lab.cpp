// nat_lab.cpp - see nat_lab.h.
#include "nat_lab.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>

namespace p2plab {

namespace {

std::atomic<int> g_labs{0};
std::once_flag g_sweep_once;

const char* const kRoleNames[] = {"pub", "natd", "natc", "dev", "cli", "lan"};

// Deletes "p2plab<pid>x..." namespaces whose process is gone.
void SweepLeftovers(const std::string& ip) {
    std::string list;
    if (RunCommand({ip, "netns", "list"}, &list) != 0) {
        return;
    }
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
        std::string name = line.substr(0, line.find(' '));
        if (name.rfind("p2plab", 0) != 0) {
            continue;
        }
        std::string pid = name.substr(
            6, name.find('x') == std::string::npos ? std::string::npos : name.find('x') - 6);
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        struct stat info {};
        if (stat(("/proc/" + pid).c_str(), &info) != 0) {
            RunCommand({ip, "netns", "del", name});
        }
    }
}

}  // namespace

const char* NatName(Nat nat) {
    switch (nat) {
        case Nat::kOpen:
            return "open";
        case Nat::kPortRestricted:
            return "port-restricted";
        case Nat::kSymmetric:
            return "symmetric";
        case Nat::kFullCone:
            return "full-cone";
    }
    return "?";
}

bool ParseNat(const std::string& text, Nat* out) {
    for (Nat nat : {Nat::kOpen, Nat::kPortRestricted, Nat::kSymmetric, Nat::kFullCone}) {
        if (text == NatName(nat)) {
            *out = nat;
            return true;
        }
    }
    return false;
}

int ExpectedNatType(Nat device) {
    switch (device) {
        case Nat::kOpen:
            return -1;
        case Nat::kPortRestricted:
            return 2;
        case Nat::kSymmetric:
            return 3;
        case Nat::kFullCone:
            return 0;
    }
    return -2;
}

const char* ExpectedPath(Nat device, Nat client) {
    // A symmetric side is reachable only when the other side accepts its
    // punches from a fresh port: open or full cone.
    bool device_takes_any = device == Nat::kOpen || device == Nat::kFullCone;
    bool client_takes_any = client == Nat::kOpen || client == Nat::kFullCone;
    if (client == Nat::kSymmetric && !device_takes_any) {
        return "relay";
    }
    if (device == Nat::kSymmetric && !client_takes_any) {
        return "relay";
    }
    return "direct";
}

LabPrograms LabPrograms::In(const std::string& folder) {
    LabPrograms p;
    p.ip = FindProgram("ip");
    p.nft = FindProgram("nft");
    p.sysctl = FindProgram("sysctl");
    p.stund = FindProgram("stund");
    p.pdhost = folder + "/pdhost";
    p.pdcloud = folder + "/pdcloud";
    p.pdclient = folder + "/pdclient";
    p.pdstun = folder + "/pdstun";
    p.pdrelay = folder + "/pdrelay";
    return p;
}

std::string NatLab::Unavailable(const LabPrograms& programs) {
    if (geteuid() != 0) {
        return "the NAT lab needs root (network namespaces)";
    }
    if (programs.ip.empty()) {
        return "the ip program (iproute2) is missing";
    }
    if (programs.sysctl.empty()) {
        return "the sysctl program (procps) is missing";
    }
    for (const std::string* ours : {&programs.pdhost, &programs.pdcloud, &programs.pdclient,
                                    &programs.pdstun, &programs.pdrelay}) {
        if (access(ours->c_str(), X_OK) != 0) {
            return *ours + " is not built";
        }
    }
    return "";
}

NatLab::NatLab(const LabPrograms& programs, const std::string& dir)
    : programs_(programs), dir_(dir) {
    prefix_ = "p2plab" + std::to_string(getpid()) + "x" + std::to_string(g_labs.fetch_add(1));
    for (const char* role : kRoleNames) {
        names_.push_back(prefix_ + "-" + role);
    }
}

NatLab::~NatLab() {
    for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
        (*it)->Stop(SIGTERM, 3000);
    }
    processes_.clear();
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
        RunCommand({programs_.ip, "netns", "del", *it});
    }
}

const std::string& NatLab::Namespace(Role role) const {
    return names_[static_cast<size_t>(role)];
}

std::vector<std::string> NatLab::In(Role role, const std::vector<std::string>& argv) const {
    std::vector<std::string> out = {programs_.ip, "netns", "exec", Namespace(role)};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

LabProcess* NatLab::Start(Role role, const std::string& name, const std::vector<std::string>& argv,
                          const std::vector<std::string>& env) {
    auto process = std::make_unique<LabProcess>();
    std::vector<std::string> all = env;
    all.push_back("P2PLAB_NETNS=" + Namespace(role));
    if (!process->Start(In(role, argv), OutputOf(name), all, dir_)) {
        return nullptr;
    }
    processes_.push_back(std::move(process));
    return processes_.back().get();
}

bool NatLab::Step(const std::vector<std::string>& argv, std::string* why) {
    std::string output;
    int status = RunCommand(argv, &output);
    if (status == 0) {
        return true;
    }
    std::string text;
    for (const std::string& arg : argv) {
        text += (text.empty() ? "" : " ") + arg;
    }
    *why = "\"" + text + "\" failed (" + std::to_string(status) + "): " + output;
    return false;
}

bool NatLab::Ip(const std::vector<std::string>& args, std::string* why) {
    std::vector<std::string> argv = {programs_.ip};
    argv.insert(argv.end(), args.begin(), args.end());
    return Step(argv, why);
}

bool NatLab::Link(Role a, const std::string& if_a, Role b, const std::string& if_b,
                  std::string* why) {
    return Ip({"link", "add", if_a, "netns", Namespace(a), "type", "veth", "peer", "name", if_b,
               "netns", Namespace(b)},
              why) &&
           Ip({"-n", Namespace(a), "link", "set", if_a, "up"}, why) &&
           Ip({"-n", Namespace(b), "link", "set", if_b, "up"}, why);
}

bool NatLab::Nft(Role router, Nat nat, const std::string& inside, std::string* why, bool* skip) {
    if (nat == Nat::kOpen) {
        return true;
    }
    if (programs_.nft.empty()) {
        *why = "the nft program (nftables) is missing";
        *skip = true;
        return false;
    }
    std::string rules =
        "table ip nat {\n"
        " chain post {\n"
        "  type nat hook postrouting priority srcnat; policy accept;\n"
        "  oifname \"wan0\" masquerade" +
        std::string(nat == Nat::kSymmetric ? " fully-random" : "") +
        "\n }\n"
        // The router itself takes nothing new from outside: an unsolicited
        // punch is dropped before conntrack confirms an entry for it, which
        // would otherwise take the port the router's own mapping needs next
        // and move that mapping elsewhere.
        " chain in {\n"
        "  type filter hook input priority filter; policy accept;\n"
        "  iifname \"wan0\" ct state new drop\n }\n";
    if (nat == Nat::kFullCone) {
        rules +=
            " chain pre {\n"
            "  type nat hook prerouting priority dstnat; policy accept;\n"
            "  iifname \"wan0\" udp dport 1024-65535 dnat to " +
            inside + "\n }\n";
    }
    rules += "}\n";
    std::string file = dir_ + "/" + kRoleNames[static_cast<size_t>(router)] + ".nft";
    FILE* f = std::fopen(file.c_str(), "w");
    if (f == nullptr) {
        *why = "cannot write " + file;
        return false;
    }
    std::fputs(rules.c_str(), f);
    std::fclose(f);
    if (!Step(In(router, {programs_.nft, "-f", file}), why)) {
        *why = std::string("nftables refused the ") + NatName(nat) + " rules: " + *why;
        *skip = true;
        return false;
    }
    return true;
}

bool NatLab::Create(Nat device, Nat client, std::string* why, bool* skip) {
    *skip = false;
    std::string unavailable = Unavailable(programs_);
    if (!unavailable.empty()) {
        *why = unavailable;
        *skip = true;
        return false;
    }
    std::call_once(g_sweep_once, [&] { SweepLeftovers(programs_.ip); });
    for (const std::string& ns : names_) {
        if (!Ip({"netns", "add", ns}, why)) {
            return false;
        }
        created_.push_back(ns);
        if (!Ip({"-n", ns, "link", "set", "lo", "up"}, why)) {
            return false;
        }
    }
    const std::string& pub = Namespace(Role::kPub);
    const std::string& natd = Namespace(Role::kNatD);
    const std::string& natc = Namespace(Role::kNatC);
    const std::string& dev = Namespace(Role::kDev);
    const std::string& cli = Namespace(Role::kCli);
    const std::string& lan = Namespace(Role::kLan);
    bool ok =
        // pub: the two outer links and the services' addresses.
        Link(Role::kPub, "ethd", Role::kNatD, "wan0", why) &&
        Link(Role::kPub, "ethc", Role::kNatC, "wan0", why) &&
        Ip({"-n", pub, "addr", "add", "198.51.100.1/24", "dev", "ethd"}, why) &&
        Ip({"-n", pub, "addr", "add", "203.0.113.1/24", "dev", "ethc"}, why) &&
        Ip({"-n", natd, "addr", "add", "198.51.100.2/24", "dev", "wan0"}, why) &&
        Ip({"-n", natc, "addr", "add", "203.0.113.2/24", "dev", "wan0"}, why);
    for (const char* service : {kCloudIp, kStunIp1, kStunIp2, kStundIp1, kStundIp2, kRelayIp}) {
        ok = ok && Ip({"-n", pub, "addr", "add", std::string(service) + "/32", "dev", "lo"}, why);
    }
    ok = ok &&
         // The device's segment: a bridge in natD with the device and the
         // LAN client on it.
         Ip({"-n", natd, "link", "add", "br0", "type", "bridge"}, why) &&
         Ip({"-n", natd, "addr", "add", "10.1.0.1/24", "dev", "br0"}, why) &&
         Ip({"-n", natd, "link", "set", "br0", "up"}, why) &&
         Link(Role::kNatD, "pdev", Role::kDev, "eth0", why) &&
         Link(Role::kNatD, "plan", Role::kLan, "eth0", why) &&
         Ip({"-n", natd, "link", "set", "pdev", "master", "br0"}, why) &&
         Ip({"-n", natd, "link", "set", "plan", "master", "br0"}, why) &&
         Ip({"-n", dev, "addr", "add", std::string(kDevIp) + "/24", "dev", "eth0"}, why) &&
         Ip({"-n", lan, "addr", "add", std::string(kLanIp) + "/24", "dev", "eth0"}, why) &&
         // The client's segment.
         Link(Role::kNatC, "lan0", Role::kCli, "eth0", why) &&
         Ip({"-n", natc, "addr", "add", "10.2.0.1/24", "dev", "lan0"}, why) &&
         Ip({"-n", cli, "addr", "add", std::string(kCliIp) + "/24", "dev", "eth0"}, why) &&
         // Routes: everyone's default leads to pub; pub knows an inside
         // network only behind an open router.
         Ip({"-n", natd, "route", "add", "default", "via", "198.51.100.1"}, why) &&
         Ip({"-n", natc, "route", "add", "default", "via", "203.0.113.1"}, why) &&
         Ip({"-n", dev, "route", "add", "default", "via", "10.1.0.1"}, why) &&
         Ip({"-n", lan, "route", "add", "default", "via", "10.1.0.1"}, why) &&
         Ip({"-n", cli, "route", "add", "default", "via", "10.2.0.1"}, why) &&
         (device != Nat::kOpen ||
          Ip({"-n", pub, "route", "add", "10.1.0.0/24", "via", "198.51.100.2"}, why)) &&
         (client != Nat::kOpen ||
          Ip({"-n", pub, "route", "add", "10.2.0.0/24", "via", "203.0.113.2"}, why));
    for (Role router : {Role::kPub, Role::kNatD, Role::kNatC}) {
        ok = ok && Step(In(router, {programs_.sysctl, "-q", "-w", "net.ipv4.ip_forward=1"}), why);
    }
    return ok && Nft(Role::kNatD, device, kDevIp, why, skip) &&
           Nft(Role::kNatC, client, kCliIp, why, skip);
}

}  // namespace p2plab
