// netlab/netns_lab.h - network namespaces for tests and labs that need a
// real network (multicast, broadcast, ARP, NAT, addresses that do not
// answer), which loopback cannot give. The test labs (qvtest/netns_lab.h,
// the peerdock NAT test lab) and the p2plab tool describe their topology on
// top of this.
//
//   netlab::NetnsLab lab("qvlab");
//   const std::string a = lab.AddNamespace("station");
//   const std::string b = lab.AddNamespace("camera");
//   if (!lab.Link(a, "eth0", "10.77.1.1/24", b, "eth0", "10.77.1.2/24")) { ... lab.LastError() }
//   netlab::NetnsLab::RunIn(b, [&] { responder.Open("10.77.1.2"); });
//
// Promises:
//  (1) Namespaces are named "<family>-<pid>-<n>-<role>" and made with `ip`
//      run from an argument vector, never a shell. Interfaces are created
//      inside the namespaces (veth pairs between two of them), so nothing
//      ever appears in, or leaves through, the machine's own namespace;
//      addresses exist only inside the lab's namespaces.
//  (2) The destructor deletes every namespace the lab made (their
//      interfaces go with them), newest first, also after a failure
//      half-way. The first lab of a family in a process first deletes that
//      family's namespaces left behind by processes that no longer run.
//  (3) RunIn runs a function on a fresh thread that entered the namespace
//      (setns changes that thread only) and waits for it. Sockets made
//      there stay in the namespace; threads started there start in it.
//  (4) Unavailable() tells why namespaces cannot be made here (not root, no
//      `ip`, the kernel refuses); callers skip with that text.
//  (5) A failed step leaves its reason in LastError(): the command and
//      what it printed.
// A lab belongs to one thread; labs of parallel processes never collide.
#ifndef NETLAB_NETNS_LAB_H
#define NETLAB_NETNS_LAB_H

#include <functional>
#include <string>
#include <vector>

namespace netlab {

class NetnsLab {
  public:
    // Empty when this process can make network namespaces, else the reason.
    // Tried once per process.
    static const std::string& Unavailable();

    // family: the first part of every namespace name, letters and digits
    // ("qvlab", "p2plab").
    explicit NetnsLab(std::string family);
    ~NetnsLab();
    NetnsLab(const NetnsLab&) = delete;
    NetnsLab& operator=(const NetnsLab&) = delete;

    // A new namespace with its loopback up; "" on failure (see LastError).
    std::string AddNamespace(const std::string& role);
    // A veth pair: ifA in nsA with address cidrA, ifB in nsB with cidrB
    // ("10.77.1.1/24"), both up and running (carrier on). An empty cidr
    // leaves that end without an address.
    bool Link(const std::string& nsA, const std::string& ifA, const std::string& cidrA,
              const std::string& nsB, const std::string& ifB, const std::string& cidrB);
    // `ip -n <ns> <args>`; false with LastError() on failure.
    bool IpIn(const std::string& ns, const std::vector<std::string>& args);
    // Runs argv (argv[0] a path) inside ns to its end; false with
    // LastError() when it does not exit with 0.
    bool Exec(const std::string& ns, const std::vector<std::string>& argv);
    const std::string& LastError() const { return error_; }
    const std::vector<std::string>& Namespaces() const { return namespaces_; }

    // argv run inside ns: "ip netns exec <ns> argv...", for Process::Start.
    static std::vector<std::string> In(const std::string& ns, const std::vector<std::string>& argv);
    // `ip <args>`: true when it exited with 0; its error text in `error`.
    static bool Ip(const std::vector<std::string>& args, std::string* error = nullptr);
    // Runs fn on a new thread inside `ns` and waits for it; false (fn not
    // run) when the thread cannot enter the namespace.
    static bool RunIn(const std::string& ns, const std::function<void()>& fn);

  private:
    std::string family_;
    std::vector<std::string> namespaces_;
    std::string error_;
};

}  // namespace netlab

#endif  // NETLAB_NETNS_LAB_H
