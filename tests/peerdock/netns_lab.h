// netns_lab.h - a NAT lab in network namespaces that the test creates and
// removes itself: a device namespace behind a NAT namespace (nftables
// masquerade) in front of a server namespace with two addresses.
//
//   device 192.0.2.2/24 --- 192.0.2.1/24 NAT 198.51.100.1/24 --- server
//   (default route via                  (masquerade out       198.51.100.2/24
//    192.0.2.1)                          of the server side)  198.51.100.3/24
//
// The addresses are from the documentation ranges and exist only inside
// the lab's namespaces ("pdlab-<pid>-<n>-<role>", made, cleaned up and
// entered by netlab/netns_lab.h). Needs root; Create says why when it
// cannot.
#ifndef PEERDOCK_TESTS_NETNS_LAB_H
#define PEERDOCK_TESTS_NETNS_LAB_H

#include <functional>
#include <string>
#include <vector>

#include "netlab/netns_lab.h"

namespace pdtest {

class NetnsLab {
  public:
    NetnsLab() : lab_("pdlab") {}

    // Builds the lab; fully_random makes the masquerade pick a random port
    // for every new mapping (a symmetric NAT). False with the reason.
    bool Create(bool fully_random, std::string* why);

    const std::string& device() const { return device_; }
    const std::string& nat() const { return nat_; }
    const std::string& server() const { return server_; }

    // argv run inside namespace ns, as "ip netns exec ns argv...".
    std::vector<std::string> In(const std::string& ns, const std::vector<std::string>& argv) const {
        return netlab::NetnsLab::In(ns, argv);
    }
    // Runs fn on a thread of its own that has joined namespace ns: false
    // when the thread could not join it.
    bool RunIn(const std::string& ns, const std::function<void()>& fn) const {
        return netlab::NetnsLab::RunIn(ns, fn);
    }

  private:
    netlab::NetnsLab lab_;
    std::string device_;
    std::string nat_;
    std::string server_;
};

}  // namespace pdtest

#endif  // PEERDOCK_TESTS_NETNS_LAB_H
