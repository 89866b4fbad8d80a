// qvtest/netns_lab.h: network namespaces for tests that need a real network
// (multicast, broadcast, ARP, ICMP to addresses that do not answer), which
// loopback cannot give.
//
//   QV_REQUIRE_NETNS();                      // skips, with the reason, where impossible
//   qvtest::NetnsLab lab;
//   const std::string station = lab.AddNamespace("station");
//   const std::string camera = lab.AddNamespace("camera");
//   ASSERT_TRUE(lab.Link(station, "eth0", "10.77.1.1/24", camera, "eth0", "10.77.1.2/24"))
//       << lab.LastError();
//   qvtest::NetnsLab::RunIn(camera, [&] { responder.Open("10.77.1.2"); });
//
// Promises:
//  (1) Namespaces are named "qvlab-<pid>-<n>-<role>" and made with `ip`
//      run from an argument vector, never a shell. Interfaces are created
//      inside the namespaces (veth pairs between two of them), so nothing
//      ever appears in, or leaves through, the machine's own namespace;
//      addresses exist only inside the lab's namespaces.
//  (2) The destructor deletes every namespace the lab made (their
//      interfaces go with them), also after a failed assertion. The first
//      lab of a process first deletes "qvlab-" namespaces left behind by
//      processes that no longer run.
//  (3) RunIn runs a function on a fresh thread that entered the namespace
//      (setns changes that thread only) and waits for it. Sockets made
//      there stay in the namespace; threads started there start in it.
//  (4) Unavailable() tells why namespaces cannot be made here (not root, no
//      `ip`, the kernel refuses); tests skip with that text, never silently.
// A lab belongs to one test; labs of parallel test processes never collide.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qvtest {

class NetnsLab {
  public:
    // Empty when this process can make network namespaces, else the reason.
    // Tried once per process.
    static const std::string& Unavailable();

    NetnsLab();
    ~NetnsLab();
    NetnsLab(const NetnsLab&) = delete;
    NetnsLab& operator=(const NetnsLab&) = delete;

    // A new namespace with its loopback up; "" on failure (see LastError).
    std::string AddNamespace(const std::string& role);
    // A veth pair: ifA in nsA with address cidrA, ifB in nsB with cidrB
    // ("10.77.1.1/24"), both up and running. An empty cidr leaves that end without an
    // address.
    bool Link(const std::string& nsA, const std::string& ifA, const std::string& cidrA,
              const std::string& nsB, const std::string& ifB, const std::string& cidrB);
    // `ip -n <ns> <args>`; false with LastError() on failure.
    bool IpIn(const std::string& ns, const std::vector<std::string>& args);
    const std::string& LastError() const { return error_; }
    const std::vector<std::string>& Namespaces() const { return namespaces_; }

    // `ip <args>`: true when it exited with 0; its error text in `error`.
    static bool Ip(const std::vector<std::string>& args, std::string* error = nullptr);
    // Runs fn on a new thread inside `ns` and waits for it; false (fn not
    // run) when the thread cannot enter the namespace.
    static bool RunIn(const std::string& ns, const std::function<void()>& fn);

  private:
    std::vector<std::string> namespaces_;
    std::string error_;
};

}  // namespace qvtest

// Skips the current test, with the reason, where namespaces cannot be made.
#define QV_REQUIRE_NETNS()                                                    \
    do {                                                                      \
        const std::string& qvNetnsWhy = ::qvtest::NetnsLab::Unavailable();    \
        if (!qvNetnsWhy.empty()) {                                            \
            GTEST_SKIP() << "network namespace test skipped: " << qvNetnsWhy; \
        }                                                                     \
    } while (0)
