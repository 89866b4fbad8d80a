// Network namespaces for tests (see qvtest/netns_lab.h).
#include "qvtest/netns_lab.h"

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

// Builds private networks for tests by running the ip program: named namespaces joined by veth
// pairs. Ip hands each command to Run, and IpIn adds the namespace option and keeps the failure
// text in error_. Names carry the process id, so RemoveStale can tell namespaces of ended
// processes from live ones. Code enters a namespace through RunIn, on a thread of its own, and a
// namespace must be added before it is linked or entered.
extern char** environ;

namespace qvtest {
namespace {

constexpr char kPrefix[] = "qvlab-";
constexpr char kNetnsDir[] = "/run/netns";

// Shared by the probe and AddNamespace, so two labs of one process that use the same role still
// get different names.
std::atomic<int> g_counter{0};

// Runs a program from an argument vector (no shell); its exit status, or
// -1 when it could not run. stderr is collected into `output`.
int Run(const std::vector<std::string>& argv, std::string* output) {
    int pipeFd[2];
    // Close-on-exec keeps both ends out of programs started by other threads. The dup2 onto
    // descriptor 2 clears the flag for that copy, so the program keeps its stderr.
    if (pipe2(pipeFd, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Must come before the read loop: while this process holds a write end, read never reports the
    // end and the loop would hang.
    close(pipeFd[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(pipeFd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
        }
    }
    close(pipeFd[0]);
    // Checked after the drain, which ends at once here: with no child started, nothing holds the
    // write end.
    if (rc != 0) {
        if (output != nullptr) {
            *output = argv[0] + ": " + std::strerror(rc);
        }
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output != nullptr) {
        *output = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Join(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) {
        line += (line.empty() ? "" : " ") + a;
    }
    return line;
}

// Deletes "qvlab-<pid>-..." namespaces whose process has ended.
void RemoveStale() {
    DIR* dir = opendir(kNetnsDir);
    if (dir == nullptr) {
        return;
    }
    // Names are collected first and deleted after closedir, so the folder does not change while it
    // is being read.
    std::vector<std::string> stale;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind(kPrefix, 0) != 0) {
            continue;
        }
        // sizeof counts the terminating zero, so 7 - 1 = 6 characters are skipped. For
        // "qvlab-4242-0-camera" strtol reads 4242 and stops at the dash.
        const long pid = std::strtol(name.c_str() + sizeof kPrefix - 1, nullptr, 10);
        // Signal 0 only asks whether the process exists. ESRCH alone proves it gone; EPERM means
        // it lives under another user. A name without a number gives 0 and is passed over, since
        // kill would take 0 as the caller's own process group.
        if (pid > 0 && pid != getpid() && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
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
        // A socket belongs to the namespace of the thread that creates it, so it must be opened
        // inside RunIn for the ioctl to see the interfaces of `ns`.
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return;
        }
        for (int tries = 0; tries < 1000 && !running; ++tries) {
            ifreq request{};
            std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
            if (ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING) != 0) {
                running = true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        close(fd);
    });
    return running;
}

}  // namespace

const std::string& NetnsLab::Unavailable() {
    // Worked out once per process, on the first call; later calls return the stored reason, empty
    // when namespaces work.
    static const std::string why = [] {
        if (geteuid() != 0) {
            return std::string("needs root (CAP_SYS_ADMIN and CAP_NET_ADMIN)");
        }
        const std::string probe = std::string(kPrefix) + std::to_string(getpid()) + "-probe-" +
                                  std::to_string(g_counter.fetch_add(1));
        std::string error;
        if (!Ip({"netns", "add", probe}, &error)) {
            return "cannot create a network namespace with `ip netns add`: " + error;
        }
        // Entering is tried separately from creating, because setns can be refused where `ip netns
        // add` succeeded. The probe is deleted either way.
        const bool entered = RunIn(probe, [] {});
        Ip({"netns", "del", probe});
        if (!entered) {
            return std::string("cannot enter a network namespace (setns refused)");
        }
        return std::string();
    }();
    return why;
}

NetnsLab::NetnsLab() {
    static std::once_flag cleaned;
    std::call_once(cleaned, RemoveStale);
}

NetnsLab::~NetnsLab() {
    // Links need no step of their own: a veth end goes with its namespace and takes its peer
    // along.
    for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it) {
        Ip({"netns", "del", *it});
    }
}

bool NetnsLab::Ip(const std::vector<std::string>& args, std::string* error) {
    std::vector<std::string> argv = {"ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    const int status = Run(argv, &output);
    if (status != 0 && error != nullptr) {
        *error = Join(argv) + ": " + (output.empty() ? "exit " + std::to_string(status) : output);
    }
    return status == 0;
}

std::string NetnsLab::AddNamespace(const std::string& role) {
    const std::string name = std::string(kPrefix) + std::to_string(getpid()) + "-" +
                             std::to_string(g_counter.fetch_add(1)) + "-" + role;
    if (!Ip({"netns", "add", name}, &error_)) {
        return {};
    }
    // Recorded before the loopback step, so the destructor also deletes a namespace whose setup
    // failed halfway.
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

// An empty address leaves that end without one. On failure the steps already done stay in place
// until the destructor deletes the namespaces.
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
    // setns moves only the calling thread, so a thread that ends afterwards leaves the caller in
    // its own namespace. Sockets opened by `fn` stay in `ns` even after the thread is gone.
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
    // The join keeps the reference captures valid and lets `entered` be read without a lock.
    thread.join();
    return entered;
}

}  // namespace qvtest
