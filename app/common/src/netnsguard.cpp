// The network namespace guard (see common/netnsguard.h).
#include "common/netnsguard.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <atomic>
#include <string>

#include "common/logfile.h"

namespace {

std::atomic<bool> g_guard{false};
std::atomic<int> g_refusals{0};

}  // namespace

void SetNetNamespaceGuard(bool on) {
    g_guard.store(on);
}

bool NetNamespaceGuardOn() {
    return g_guard.load();
}

namespace {

// A namespace is identified by the device and inode of its nsfs file.
bool SameNamespace(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool InForeignNetNamespace() {
    struct stat mine {};
    if (stat("/proc/thread-self/ns/net", &mine) != 0) {
        return false;
    }
    // The initial namespace is pid 1's. Inside a container pid 1 may belong
    // to another user, and its namespace files cannot be read: then the
    // process's main thread (which the tests never move) stands for it. Both
    // must differ when both can be read.
    struct stat initial {};
    if (stat("/proc/1/ns/net", &initial) == 0 && SameNamespace(mine, initial)) {
        return false;
    }
    struct stat process {};
    if (stat("/proc/self/ns/net", &process) != 0) {
        return false;
    }
    return !SameNamespace(mine, process);
}

bool NetNamespaceGuardAllows(const char* operation) {
    if (!g_guard.load()) {
        return true;
    }
    if (InForeignNetNamespace()) {
        return true;
    }
    g_refusals.fetch_add(1);
    WriteLog(std::string("network namespace guard: ") + (operation != nullptr ? operation : "?") +
             " refused outside a test network namespace");
    return false;
}

namespace {

bool IsLoopbackText(std::string_view host) {
    if (host.empty() || host.size() > 15) {
        return false;
    }
    const std::string text(host);
    in_addr addr{};
    if (inet_pton(AF_INET, text.c_str(), &addr) != 1) {
        return false;
    }
    return (ntohl(addr.s_addr) >> 24) == 127u;
}

}  // namespace

bool NetNamespaceGuardAllowsAddress(const char* operation, std::string_view host) {
    if (!g_guard.load() || IsLoopbackText(host) || InForeignNetNamespace()) {
        return true;
    }
    g_refusals.fetch_add(1);
    std::string line = "network namespace guard: ";
    line += operation != nullptr ? operation : "?";
    line += " to ";
    // The host text may come from a setting or a camera: keep it printable.
    for (char c : host.substr(0, 64)) {
        line += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    }
    line += " refused outside a test network namespace";
    WriteLog(line);
    return false;
}

int NetNamespaceGuardRefusals() {
    return g_refusals.load();
}
