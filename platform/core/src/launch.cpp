// Launch: starting another program with an argument vector (see pl/process.h).
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>

#include "pl/codepage.h"
#include "pl/path.h"
#include "pl/process.h"
#include "pl/thread.h"

extern char** environ;

namespace pl {
namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool HasSeparator(std::string_view s) {
    for (size_t i = 0; i < s.size(); i += cp::CharLength(s, i)) {
        if (s[i] == '/' || s[i] == '\\') {
            return true;
        }
    }
    return false;
}

// The native path to run: a bare name lives in the program folder; "x.exe"
// becomes "x" when only that exists, as the Windows names of the station's
// programs are kept in its settings.
std::string ResolveProgram(std::string_view exe) {
    std::string path =
        HasSeparator(exe) ? NativePath(exe) : NativePath(GetModuleDir()) + "/" + NativePath(exe);
    if (IsExecutableFile(path)) {
        return path;
    }
    if (path.size() > 4) {
        std::string tail = path.substr(path.size() - 4);
        for (char& c : tail) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        if (tail == ".exe" && IsExecutableFile(path.substr(0, path.size() - 4))) {
            return path.substr(0, path.size() - 4);
        }
    }
    return path;
}

}  // namespace

pid_t Launch(std::string_view exe, const std::vector<std::string>& args, std::string_view workDir,
             std::function<void(int status)> onExit) {
    if (exe.empty()) {
        return -ENOENT;
    }
    const std::string program = ResolveProgram(exe);
    std::vector<std::string> argvText;
    argvText.reserve(args.size() + 1);
    argvText.push_back(program);
    for (const std::string& a : args) {
        argvText.push_back(cp::Convert(a, cp::ACP, cp::UTF8));
    }
    std::vector<char*> argv;
    for (std::string& a : argvText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    std::string dir = workDir.empty() ? std::string() : NativePath(workDir);
    int err = 0;
    if (!dir.empty()) {
        err = posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    }
    // The child starts clean: no blocked signals, default dispositions, and
    // a session of its own, so it outlives us as a started program would.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if (err == 0) {
        err = posix_spawnattr_setsigmask(&attr, &none);
    }
    if (err == 0) {
        err = posix_spawnattr_setsigdefault(&attr, &all);
    }
    if (err == 0) {
        err = posix_spawnattr_setflags(
            &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    }
    pid_t pid = -1;
    if (err == 0) {
        err = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        return -err;
    }

    bool reaping = StartWorker("qv-reap", [pid, onExit = std::move(onExit)] {
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        if (r == pid && onExit) {
            onExit(status);
        }
    });
    if (!reaping) {
        std::fprintf(stderr, "pl: no thread to reap child %d; it stays a zombie until exit\n",
                     static_cast<int>(pid));
    }
    return pid;
}

}  // namespace pl
