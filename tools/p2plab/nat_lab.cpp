// nat_lab.cpp - see nat_lab.h.
#include "nat_lab.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <memory>

namespace p2plab {

namespace {

// Brings up the lab in stages. Create checks the machine, Build makes the namespaces, links,
// addresses and routes, and Nft then loads each NAT router's rules; Start runs programs in the
// finished network. The stages share names_, which Build fills and which every lookup by Role
// reads, so nothing can be addressed to a role before its namespace exists. This table is indexed
// by Role as well, so its order must match the enum's.
const char* const kRoleNames[] = {"pub", "natd", "natc", "dev", "cli", "lan"};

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

// Matches against NatName, so each spelling is kept in one place; a new personality must also join
// the loop's list. The match is exact, and *out is left untouched when nothing fits.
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

// Two tests cover the table, one for each symmetric side. Port-restricted x symmetric fails the
// first and gives "relay"; full-cone x symmetric passes both and gives "direct". Symmetric x
// symmetric is caught by the first test, since neither side takes any sender.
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

// Only builds the paths for our own programs; whether they exist and can be executed is checked
// later in Unavailable.
LabPrograms LabPrograms::In(const std::string& folder) {
    LabPrograms p;
    p.nft = netlab::FindProgram("nft");
    p.sysctl = netlab::FindProgram("sysctl");
    p.stund = netlab::FindProgram("stund");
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
    if (!netlab::NetnsLab::Unavailable().empty()) {
        return netlab::NetnsLab::Unavailable();
    }
    // A missing nft is not reported here, because open routers need no rules; Nft turns it into a
    // skip for the other personalities.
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
    : programs_(programs), dir_(dir), netns_("p2plab"), names_(std::size(kRoleNames)) {}

NatLab::~NatLab() {
    // Stops the latest started first. Programs must end before the namespaces are deleted, because
    // a network namespace lives on while a process still runs in it.
    for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
        (*it)->Stop(SIGTERM, 3000);
    }
    processes_.clear();
    // netns_ deletes the namespaces.
}

const std::string& NatLab::Namespace(Role role) const {
    return names_[static_cast<size_t>(role)];
}

std::vector<std::string> NatLab::In(Role role, const std::vector<std::string>& argv) const {
    return netlab::NetnsLab::In(Namespace(role), argv);
}

// The lab owns the process, and the returned pointer is valid until the lab is destroyed. Later
// calls do not move it, since the vector holds unique_ptrs. On failure nothing is kept and the
// result is null.
netlab::Process* NatLab::Start(Role role, const std::string& name,
                               const std::vector<std::string>& argv,
                               const std::vector<std::string>& env) {
    auto process = std::make_unique<netlab::Process>();
    std::vector<std::string> all = env;
    all.push_back("P2PLAB_NETNS=" + Namespace(role));
    if (!process->Start(In(role, argv), OutputOf(name), all, dir_)) {
        return nullptr;
    }
    processes_.push_back(std::move(process));
    return processes_.back().get();
}

bool NatLab::Ip(Role role, const std::vector<std::string>& args) {
    return netns_.IpIn(Namespace(role), args);
}

bool NatLab::Link(Role a, const std::string& if_a, const std::string& cidr_a, Role b,
                  const std::string& if_b, const std::string& cidr_b) {
    return netns_.Link(Namespace(a), if_a, cidr_a, Namespace(b), if_b, cidr_b);
}

// Sets *skip only when nft is missing or refuses the rules. A rules file that cannot be written
// leaves *skip as the caller set it, so it counts as a lab failure.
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
    // The dnat names no port, so the destination port is kept: a packet to wan0 port 5000 goes to
    // port 5000 of the inside host. Rewritten before routing, it is forwarded and never meets the
    // input chain's drop of new packets.
    if (nat == Nat::kFullCone) {
        rules +=
            " chain pre {\n"
            "  type nat hook prerouting priority dstnat; policy accept;\n"
            "  iifname \"wan0\" udp dport 1024-65535 dnat to " +
            inside + "\n }\n";
    }
    rules += "}\n";
    // Named after the router, so the rules of natd and natc can lie side by side in the same
    // folder.
    std::string file = dir_ + "/" + kRoleNames[static_cast<size_t>(router)] + ".nft";
    FILE* f = std::fopen(file.c_str(), "w");
    if (f == nullptr) {
        *why = "cannot write " + file;
        return false;
    }
    std::fputs(rules.c_str(), f);
    std::fclose(f);
    if (!netns_.Exec(Namespace(router), {programs_.nft, "-f", file})) {
        *why =
            std::string("nftables refused the ") + NatName(nat) + " rules: " + netns_.LastError();
        *skip = true;
        return false;
    }
    return true;
}

// *skip is cleared first, and later steps only ever raise it. After a failure, whatever was
// already built stays until the destructor runs.
bool NatLab::Create(Nat device, Nat client, std::string* why, bool* skip) {
    *skip = false;
    std::string unavailable = Unavailable(programs_);
    if (!unavailable.empty()) {
        *why = unavailable;
        *skip = true;
        return false;
    }
    if (!Build(device, client)) {
        *why = netns_.LastError();
        return false;
    }
    return Nft(Role::kNatD, device, kDevIp, why, skip) &&
           Nft(Role::kNatC, client, kCliIp, why, skip);
}

// Every step is chained through ok, so after the first failure no further command runs and Create
// reports the error of the step that failed.
bool NatLab::Build(Nat device, Nat client) {
    for (size_t role = 0; role < names_.size(); ++role) {
        names_[role] = netns_.AddNamespace(kRoleNames[role]);
        if (names_[role].empty()) {
            return false;
        }
    }
    const auto with_prefix = [](const char* ip) { return std::string(ip) + "/24"; };
    // pub: the two outer links and the services' addresses.
    bool ok = Link(Role::kPub, "ethd", "198.51.100.1/24", Role::kNatD, "wan0", "198.51.100.2/24") &&
              Link(Role::kPub, "ethc", "203.0.113.1/24", Role::kNatC, "wan0", "203.0.113.2/24");
    // As local addresses of pub, these are reached through the routers' default routes and need no
    // link of their own.
    for (const char* service : {kCloudIp, kStunIp1, kStunIp2, kStundIp1, kStundIp2, kRelayIp}) {
        ok = ok && Ip(Role::kPub, {"addr", "add", std::string(service) + "/32", "dev", "lo"});
    }
    // Order matters: the bridge must exist before ports join it, and links need addresses before a
    // route can name a gateway on them. pdev and plan get no address because br0 holds the
    // segment's 10.1.0.1. For a router that isn't open, the last two conditions are true without
    // running a command.
    ok = ok &&
         // The device's segment: a bridge in natD with the device and the
         // LAN client on it.
         Ip(Role::kNatD, {"link", "add", "br0", "type", "bridge"}) &&
         Ip(Role::kNatD, {"addr", "add", "10.1.0.1/24", "dev", "br0"}) &&
         Ip(Role::kNatD, {"link", "set", "br0", "up"}) &&
         Link(Role::kNatD, "pdev", "", Role::kDev, "eth0", with_prefix(kDevIp)) &&
         Link(Role::kNatD, "plan", "", Role::kLan, "eth0", with_prefix(kLanIp)) &&
         Ip(Role::kNatD, {"link", "set", "pdev", "master", "br0"}) &&
         Ip(Role::kNatD, {"link", "set", "plan", "master", "br0"}) &&
         // The client's segment.
         Link(Role::kNatC, "lan0", "10.2.0.1/24", Role::kCli, "eth0", with_prefix(kCliIp)) &&
         // Routes: everyone's default leads to pub; pub knows an inside
         // network only behind an open router.
         Ip(Role::kNatD, {"route", "add", "default", "via", "198.51.100.1"}) &&
         Ip(Role::kNatC, {"route", "add", "default", "via", "203.0.113.1"}) &&
         Ip(Role::kDev, {"route", "add", "default", "via", "10.1.0.1"}) &&
         Ip(Role::kLan, {"route", "add", "default", "via", "10.1.0.1"}) &&
         Ip(Role::kCli, {"route", "add", "default", "via", "10.2.0.1"}) &&
         (device != Nat::kOpen ||
          Ip(Role::kPub, {"route", "add", "10.1.0.0/24", "via", "198.51.100.2"})) &&
         (client != Nat::kOpen ||
          Ip(Role::kPub, {"route", "add", "10.2.0.0/24", "via", "203.0.113.2"}));
    // Forwarding is a setting of each network namespace, so it is switched on in all three that
    // pass traffic between interfaces. pub needs it too, to carry direct traffic between the two
    // routers.
    for (Role router : {Role::kPub, Role::kNatD, Role::kNatC}) {
        ok = ok && netns_.Exec(Namespace(router),
                               {programs_.sysctl, "-q", "-w", "net.ipv4.ip_forward=1"});
    }
    return ok;
}

}  // namespace p2plab
