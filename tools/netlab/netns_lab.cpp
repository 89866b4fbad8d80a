// netns_lab.cpp - see netlab/netns_lab.h.
#include "netlab/netns_lab.h"

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "netlab/process.h"

namespace netlab {
namespace {

// Builds throwaway network namespaces by running the ip program, joins them with veth pairs and
// deletes them in the destructor. Its commands end up in Run, which turns a failing exit status
// into a message; the lab's own steps keep that in error_. Code of this process that must act
// inside a namespace goes through RunIn. Names carry the family, the process id and a counter,
// which is how RemoveStale finds those whose process has ended.
constexpr char kNetnsDir[] = "/run/netns";

// Shared by all labs and the probe of this process, so two labs of one family still get different
// names.
std::atomic<int> g_counter{0};

const std::string& IpProgram() {
    static const std::string path = FindProgram("ip");
    return path;
}

// Runs argv to its end: true on exit 0, else false with the command and
// its output in *error.
bool Run(const std::vector<std::string>& argv, std::string* error) {
    std::string output;
    const int status = RunCommand(argv, &output);
    if (status == 0) {
        return true;
    }
    if (error != nullptr) {
        std::string line;
        for (const std::string& arg : argv) {
            line += (line.empty() ? "" : " ") + arg;
        }
        *error = "\"" + line + "\" failed (" + std::to_string(status) + "): " + output;
    }
    return false;
}

// Deletes "<family>-<pid>-..." namespaces whose process has ended, once per
// family and process.
void RemoveStale(const std::string& family) {
    static std::mutex lock;
    static std::set<std::string> swept;
    std::lock_guard<std::mutex> guard(lock);
    // The family is marked before the folder is read, so a sweep that finds no folder is not
    // repeated. The lock is held to the end: a second thread waits until the sweep is over.
    if (!swept.insert(family).second) {
        return;
    }
    DIR* dir = opendir(kNetnsDir);
    if (dir == nullptr) {
        return;
    }
    const std::string prefix = family + "-";
    std::vector<std::string> stale;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind(prefix, 0) != 0) {
            continue;
        }
        char* end = nullptr;
        // For "lab-4321-0-dev" and family "lab" this reads 4321 and stops at the dash. A name with
        // no number there gives 0 and is left alone.
        const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        // Signal 0 only tests whether the process exists. EPERM means it is alive under another
        // user, so only ESRCH marks the namespace as stale.
        if (pid > 0 && *end == '-' && pid != getpid() && kill(static_cast<pid_t>(pid), 0) != 0 &&
            errno == ESRCH) {
            stale.push_back(name);
        }
    }
    closedir(dir);
    for (const std::string& name : stale) {
        NetnsLab::Ip({"netns", "del", name});
    }
}

// Waits up to 10 s until interface `name` in namespace `ns` is running
// (up with its carrier).
bool WaitRunning(const std::string& ns, const std::string& name) {
    bool running = false;
    NetnsLab::RunIn(ns, [&] {
        // A socket belongs to the namespace of the thread that creates it, so it must be made
        // here, inside RunIn, for the ioctl to find the interface.
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return;
        }
        running = PollUntil(
            [&] {
                ifreq request{};
                std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
                return ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                       (request.ifr_flags & IFF_RUNNING) != 0;
            },
            10000);
        close(fd);
    });
    return running;
}

}  // namespace

const std::string& NetnsLab::Unavailable() {
    // Worked out on the first call and kept for the life of the process; empty when labs can be
    // made. The cheap checks come before the probe.
    static const std::string why = [] {
        if (geteuid() != 0) {
            return std::string("needs root (CAP_SYS_ADMIN and CAP_NET_ADMIN)");
        }
        if (IpProgram().empty()) {
            return std::string("the ip program (iproute2) is missing");
        }
        // A probe of its own family, so that one left by a crash is swept too.
        RemoveStale("netlab");
        const std::string probe =
            "netlab-" + std::to_string(getpid()) + "-probe-" + std::to_string(g_counter++);
        std::string error;
        if (!Ip({"netns", "add", probe}, &error)) {
            return "cannot create a network namespace with `ip netns add`: " + error;
        }
        const bool entered = RunIn(probe, [] {});
        Ip({"netns", "del", probe});
        if (!entered) {
            return std::string("cannot enter a network namespace (setns refused)");
        }
        return std::string();
    }();
    return why;
}

NetnsLab::NetnsLab(std::string family) : family_(std::move(family)) {
    RemoveStale(family_);
}

NetnsLab::~NetnsLab() {
    // Newest first. ip only removes the name: a namespace lives on while a process is still
    // inside, so those should have ended before.
    for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it) {
        Ip({"netns", "del", *it});
    }
}

bool NetnsLab::Ip(const std::vector<std::string>& args, std::string* error) {
    std::vector<std::string> argv = {IpProgram().empty() ? "ip" : IpProgram()};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv, error);
}

std::vector<std::string> NetnsLab::In(const std::string& ns, const std::vector<std::string>& argv) {
    std::vector<std::string> out = {IpProgram(), "netns", "exec", ns};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

std::string NetnsLab::AddNamespace(const std::string& role) {
    const std::string name = family_ + "-" + std::to_string(getpid()) + "-" +
                             std::to_string(g_counter.fetch_add(1)) + "-" + role;
    if (!Ip({"netns", "add", name}, &error_)) {
        return {};
    }
    // Noted before lo is set up, so the destructor deletes it even when the next step fails.
    namespaces_.push_back(name);
    if (!IpIn(name, {"link", "set", "lo", "up"})) {
        return {};
    }
    return name;
}

bool NetnsLab::IpIn(const std::string& ns, const std::vector<std::string>& args) {
    std::vector<std::string> full = {"-n", ns};
    full.insert(full.end(), args.begin(), args.end());
    return Ip(full, &error_);
}

bool NetnsLab::Exec(const std::string& ns, const std::vector<std::string>& argv) {
    return Run(In(ns, argv), &error_);
}

bool NetnsLab::Link(const std::string& nsA, const std::string& ifA, const std::string& cidrA,
                    const std::string& nsB, const std::string& ifB, const std::string& cidrB) {
    // Made inside nsA with its peer moved straight into nsB: the pair never
    // exists in the machine's own namespace.
    if (!IpIn(nsA, {"link", "add", ifA, "type", "veth", "peer", "name", ifB, "netns", nsB})) {
        return false;
    }
    if (!cidrA.empty() && !IpIn(nsA, {"addr", "add", cidrA, "dev", ifA})) {
        return false;
    }
    if (!cidrB.empty() && !IpIn(nsB, {"addr", "add", cidrB, "dev", ifB})) {
        return false;
    }
    // A veth end has carrier only while its peer is up too, so both are raised before either is
    // waited for.
    if (!IpIn(nsA, {"link", "set", ifA, "up"}) || !IpIn(nsB, {"link", "set", ifB, "up"})) {
        return false;
    }
    // The carrier of a veth pair comes up a moment after `ip link set up`
    // returns, later on a loaded machine; code that lists running interfaces
    // must find both ends.
    if (!WaitRunning(nsA, ifA) || !WaitRunning(nsB, ifB)) {
        error_ = "the link " + ifA + " - " + ifB + " did not come up within 10 s";
        return false;
    }
    return true;
}

bool NetnsLab::RunIn(const std::string& ns, const std::function<void()>& fn) {
    bool entered = false;
    // setns moves only the calling thread, so a thread made for this one call is moved and then
    // ends; the caller's own namespace never changes. fn must not throw, since an exception
    // leaving a std::thread ends the program.
    std::thread thread([&] {
        const std::string path = std::string(kNetnsDir) + "/" + ns;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        entered = setns(fd, CLONE_NEWNET) == 0;
        close(fd);
        if (entered) {
            fn();
        }
    });
    thread.join();
    return entered;
}

}  // namespace netlab
