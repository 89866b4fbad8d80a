// nat_lab.h - a NAT lab in network namespaces: a device behind one NAT, a
// peer client behind another, and a "public" namespace between them with
// the fake cloud, two STUN servers and the relay server.
//
//   dev 10.1.0.2 ─┐                                             ┌─ cli 10.2.0.2
//   lan 10.1.0.3 ─┴ br0 10.1.0.1 natD 198.51.100.2 ── 198.51.100.1 ┐    │
//                                                   pub (services)  natC 10.2.0.1
//                                   203.0.113.1 ── 203.0.113.2 ─────┘
//   pub's services: cloud 192.0.2.10 (UDP 60101), pdstun 192.0.2.20/.21,
//   stund 192.0.2.30/.31 (3478/3479), relay 192.0.2.40 (3478).
//
// Each NAT router has a personality, made with nftables (table ip nat):
//  - open: routing only (pub routes the inside network to it);
//  - port-restricted: masquerade (Linux keeps the source port, so the
//    mapping is endpoint-independent; conntrack filters by address and
//    port);
//  - symmetric: masquerade fully-random (a new port per destination);
//  - full-cone: masquerade plus a prerouting dnat of UDP ports 1024-65535
//    to the inside host (anyone may reach it through its mapping).
//
// Promises:
//  1. Namespaces are netlab's (netlab/netns_lab.h), of the family "p2plab":
//     "p2plab-<pid>-<n>-<role>", made with `ip` from argument vectors;
//     interfaces are created inside them, so nothing appears in, or leaves
//     through, the machine's own namespace. No lab namespace has a route to
//     the machine's interfaces; the addresses (documentation ranges and
//     10.x) exist only inside the lab.
//  2. The destructor stops the lab's processes and deletes its namespaces,
//     also after a failure half-way. The first lab of a process first
//     deletes p2plab namespaces left by processes that no longer run.
//  3. Programs run inside a namespace get P2PLAB_NETNS naming it: the lab
//     peers refuse to run anywhere else (pdclient's lab guard).
#ifndef P2PLAB_NAT_LAB_H
#define P2PLAB_NAT_LAB_H

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "netlab/netns_lab.h"
#include "netlab/process.h"

namespace p2plab {

enum class Nat { kOpen, kPortRestricted, kSymmetric, kFullCone };

const char* NatName(Nat nat);
// For test names and messages.
inline void PrintTo(Nat nat, std::ostream* out) {
    *out << NatName(nat);
}
bool ParseNat(const std::string& text, Nat* out);
// The device's NAT type as its login reports it (nettype).
int ExpectedNatType(Nat device);
// "direct" or "relay": where the two NATs let a stream go.
const char* ExpectedPath(Nat device, Nat client);

enum class Role { kPub, kNatD, kNatC, kDev, kCli, kLan };

// Addresses inside the lab.
constexpr const char* kCloudIp = "192.0.2.10";
constexpr const char* kStunIp1 = "192.0.2.20";
constexpr const char* kStunIp2 = "192.0.2.21";
constexpr const char* kStundIp1 = "192.0.2.30";
constexpr const char* kStundIp2 = "192.0.2.31";
constexpr const char* kRelayIp = "192.0.2.40";
constexpr const char* kDevIp = "10.1.0.2";
constexpr const char* kLanIp = "10.1.0.3";
constexpr const char* kCliIp = "10.2.0.2";
constexpr int kCloudPort = 60101;
constexpr int kRelayPort = 3478;

// The programs a lab runs; ours by absolute path.
struct LabPrograms {
    std::string nft;
    std::string sysctl;
    std::string stund;
    std::string pdhost;
    std::string pdcloud;
    std::string pdclient;
    std::string pdstun;
    std::string pdrelay;
    // Ours from folder, the system's from PATH.
    static LabPrograms In(const std::string& folder);
};

class NatLab {
  public:
    // "" when labs can be made here (root, namespaces, sysctl, our
    // programs), else why not.
    static std::string Unavailable(const LabPrograms& programs);

    NatLab(const LabPrograms& programs, const std::string& dir);
    ~NatLab();
    NatLab(const NatLab&) = delete;
    NatLab& operator=(const NatLab&) = delete;

    // Builds the lab. False with why; *skip says the machine cannot give
    // the personalities asked for (no nft, a rule refused), which is no
    // failure of what the lab tests.
    bool Create(Nat device, Nat client, std::string* why, bool* skip);

    const std::string& Namespace(Role role) const;
    // argv run inside the role's namespace ("ip netns exec NS argv...").
    std::vector<std::string> In(Role role, const std::vector<std::string>& argv) const;
    // Starts a program inside the role's namespace with P2PLAB_NETNS set;
    // its output goes to dir/<name>.out. The lab stops it at the end.
    netlab::Process* Start(Role role, const std::string& name, const std::vector<std::string>& argv,
                           const std::vector<std::string>& env = {});
    std::string OutputOf(const std::string& name) const { return dir_ + "/" + name + ".out"; }
    const std::string& dir() const { return dir_; }

  private:
    bool Build(Nat device, Nat client);
    // `ip -n <role's namespace> args`.
    bool Ip(Role role, const std::vector<std::string>& args);
    bool Link(Role a, const std::string& if_a, const std::string& cidr_a, Role b,
              const std::string& if_b, const std::string& cidr_b);
    bool Nft(Role router, Nat nat, const std::string& inside, std::string* why, bool* skip);

    LabPrograms programs_;
    std::string dir_;
    netlab::NetnsLab netns_;
    std::vector<std::string> names_;  // by Role, once created
    std::vector<std::unique_ptr<netlab::Process>> processes_;
};

}  // namespace p2plab

#endif  // P2PLAB_NAT_LAB_H
