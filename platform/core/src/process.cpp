// The own process: its name, other copies of it, and the exit (see pl/process.h).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "pl/codepage.h"
#include "pl/path.h"
#include "pl/process.h"

namespace pl {
namespace {

// Reads executable names from /proc, looks for another process running under a given name, and
// ends the process after its registered hooks have run. Names from /proc stay in UTF-8, while
// GetExeFileName and the search argument use the local code page, so the search converts its
// argument once and then compares bytes. The hook list is shared between threads; one mutex guards
// both adding a hook and the copy taken at exit.
constexpr std::string_view kDeletedExeSuffix = " (deleted)";

std::string_view BaseName(std::string_view path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The executable file name of process `pid` (UTF-8): the target of
// /proc/<pid>/exe, else (another user's process) argv[0] from its cmdline.
std::string ProcessExeName(const std::string& pid) {
    char buf[4096];
    std::string base = "/proc/" + pid;
    ssize_t n = ::readlink((base + "/exe").c_str(), buf, sizeof buf - 1);
    if (n > 0) {
        std::string_view target(buf, static_cast<size_t>(n));
        // Linux adds this suffix to the link target once the running file has been unlinked or
        // replaced. Without the cut, "app (deleted)" would not match "app".
        if (target.size() > kDeletedExeSuffix.size() &&
            target.substr(target.size() - kDeletedExeSuffix.size()) == kDeletedExeSuffix) {
            target.remove_suffix(kDeletedExeSuffix.size());
        }
        return std::string(BaseName(target));
    }
    int fd = ::open((base + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) {
        return {};  // kernel threads and zombies have no command line
    }
    // The read leaves one byte of buf free, so the index is in range even when n is 4095.
    buf[n] = '\0';
    return std::string(BaseName(buf));  // argv[0] ends at its NUL
}

std::mutex g_hooksMutex;
std::vector<std::function<void()>>& Hooks() {
    static auto* hooks = new std::vector<std::function<void()>>();  // never destroyed
    return *hooks;
}

}  // namespace

std::string GetExeFileName() {
    std::string path = GetModuleFileName();
    size_t sep = std::string::npos;
    // A GBK trail byte can equal the backslash, so stepping by bytes could cut the name inside a
    // character.
    for (size_t i = 0; i < path.size(); i += cp::CharLength(path, i)) {
        if (path[i] == '/' || path[i] == '\\') {
            sep = i;
        }
    }
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string GetExeNativeName() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return {};
    }
    std::string_view target(buf, static_cast<size_t>(n));
    if (target.size() > kDeletedExeSuffix.size() &&
        target.substr(target.size() - kDeletedExeSuffix.size()) == kDeletedExeSuffix) {
        target.remove_suffix(kDeletedExeSuffix.size());
    }
    return std::string(BaseName(target));
}

pid_t FindOtherProcessByExeName(std::string_view exeName) {
    if (exeName.empty()) {
        return 0;
    }
    const std::string wanted = cp::Convert(exeName, cp::ACP, cp::UTF8);
    const pid_t self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return 0;
    }
    pid_t found = 0;
    while (struct dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // Entries must be whole positive numbers: "12" passes, "self" and "12a" do not. The own
        // pid is skipped, or a caller searching for its own name would find itself.
        if (end == e->d_name || *end != '\0' || pid <= 0 || pid == self) {
            continue;
        }
        if (ProcessExeName(e->d_name) == wanted) {
            found = static_cast<pid_t>(pid);
            break;
        }
    }
    ::closedir(proc);
    return found;
}

void AddExitFlushHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    Hooks().push_back(std::move(hook));
}

void ExitProcess(int code) {
    std::vector<std::function<void()>> hooks;
    {
        // The hooks run from a copy with the mutex released, so a hook may itself call
        // AddExitFlushHook without a deadlock; a hook added that late is not run.
        std::lock_guard<std::mutex> lock(g_hooksMutex);
        hooks = Hooks();
    }
    for (auto& hook : hooks) {
        hook();
    }
    // _exit skips atexit handlers, static destructors and the stdio flush, so buffered output has
    // to be written here.
    std::fflush(nullptr);
    ::_exit(code);
}

}  // namespace pl
