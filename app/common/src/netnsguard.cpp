// The network namespace guard (see common/netnsguard.h).
#include "common/netnsguard.h"

#include <sys/stat.h>

#include <atomic>
#include <string>

#include "common/logfile.h"

namespace {

std::atomic<bool> g_guard{false};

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
    WriteLog(std::string("network namespace guard: ") + (operation != nullptr ? operation : "?") +
             " refused outside a test network namespace");
    return false;
}
