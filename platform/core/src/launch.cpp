// Launch: starting another program with an argument vector (see pl/process.h).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

// Starts the program; `outFd`/`errFd` (when >= 0) become its standard
// output and error in the child. The pid, or -errno.
pid_t Spawn(std::string_view exe, const std::vector<std::string>& args, std::string_view workDir,
            int outFd, int errFd) {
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
    if (err == 0 && outFd >= 0) {
        err = posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    }
    if (err == 0 && errFd >= 0) {
        err = posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    }
    // Only the standard descriptors go along, as a started Windows program
    // inherits no handles: a descriptor a library opened without O_CLOEXEC
    // (a socket, a temporary file) would otherwise live on in the child, the
    // designer say, long after the station closed it.
    if (err == 0) {
        err = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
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
    return err != 0 ? -err : pid;
}

int WaitChild(pid_t pid) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    return r == pid ? status : -1;
}

// Whether child `pid` has ended; it stays waitable (for WaitChild). A child
// that cannot be waited for counts as ended.
bool HasEnded(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return errno != EINTR;
    }
    return info.si_pid == pid;
}

// Reads both pipes until they end or child `pid` has ended, keeping at most
// `maxBytes` of each. A program may leave a helper behind that holds its
// output open (or be killed at a time-out while one does): once the child
// is gone, what is in the pipes then is read and the rest not waited for.
void DrainBounded(pid_t pid, int outFd, int errFd, std::size_t maxBytes, std::string& out,
                  std::string& err) {
    constexpr int kEndCheckMs = 100;
    constexpr int kReadsAfterEnd = 256;  // a helper that keeps writing cannot hold us
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = 2;
    bool ended = false;
    int readsAfterEnd = 0;
    char buf[4096];
    while (open > 0) {
        ended = ended || HasEnded(pid);
        const int ready = ::poll(fds, 2, ended ? 0 : kEndCheckMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (ready == 0) {
            if (ended) {
                break;  // the pipes hold nothing more from the child
            }
            continue;
        }
        if (ended && ++readsAfterEnd > kReadsAfterEnd) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                fds[i].fd = -1;
                --open;
                continue;
            }
            std::string& sink = *sinks[i];
            if (sink.size() < maxBytes) {
                sink.append(buf, std::min(static_cast<std::size_t>(n), maxBytes - sink.size()));
            }
        }
    }
}

}  // namespace

pid_t Launch(std::string_view exe, const std::vector<std::string>& args, std::string_view workDir,
             std::function<void(int status)> onExit) {
    const pid_t pid = Spawn(exe, args, workDir, -1, -1);
    if (pid < 0) {
        return pid;
    }
    bool reaping = StartWorker("qv-reap", [pid, onExit = std::move(onExit)] {
        const int status = WaitChild(pid);
        if (status != -1 && onExit) {
            onExit(status);
        }
    });
    if (!reaping) {
        std::fprintf(stderr, "pl: no thread to reap child %d; it stays a zombie until exit\n",
                     static_cast<int>(pid));
    }
    return pid;
}

pid_t LaunchCaptured(std::string_view exe, const std::vector<std::string>& args,
                     std::size_t maxBytes, std::function<void(const LaunchOutput&)> onExit,
                     std::string_view workDir) {
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        return -errno;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return -e;
    }
    const pid_t pid = Spawn(exe, args, workDir, outPipe[1], errPipe[1]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return pid;
    }
    const int outFd = outPipe[0];
    const int errFd = errPipe[0];
    bool reaping =
        StartWorker("qv-reap", [pid, outFd, errFd, maxBytes, onExit = std::move(onExit)] {
            LaunchOutput result;
            DrainBounded(pid, outFd, errFd, maxBytes, result.out, result.err);
            ::close(outFd);
            ::close(errFd);
            result.status = WaitChild(pid);
            if (onExit) {
                onExit(result);
            }
        });
    if (!reaping) {
        ::close(outFd);
        ::close(errFd);
        std::fprintf(stderr, "pl: no thread to reap child %d; it stays a zombie until exit\n",
                     static_cast<int>(pid));
    }
    return pid;
}

std::string FirstLine(std::string_view text) {
    const std::size_t end = text.find_first_of("\r\n");
    return std::string(text.substr(0, end));
}

}  // namespace pl
