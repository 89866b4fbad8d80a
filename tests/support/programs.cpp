// Running peer programs with argument vectors (qvtest/programs.h).
#include "qvtest/programs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// Starts peer programs with posix_spawn and exchanges text with them over pipes. RunProgram
// handles a whole run in one call: it feeds the input, gathers both outputs and reaps the program.
// Child keeps the program running between calls, with its stderr inherited, and its destructor
// ends it if Wait was not called. Both turn the wait status into one number through StatusCode.
extern char** environ;

namespace qvtest {
namespace {

std::vector<char*> Argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const std::string& a : argv) {
        out.push_back(const_cast<char*>(a.c_str()));
    }
    out.push_back(nullptr);
    return out;
}

int StatusCode(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    // A program ended by SIGKILL (9) gives 128 + 9 = 137.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Spawns with pipes for stdin/stdout (and stderr when errFd is given).
pid_t Spawn(const std::vector<std::string>& argv, int* in, int* out, int* err) {
    int pin[2], pout[2], perr[2] = {-1, -1};
    // Without close-on-exec a program started later would inherit the write end of this one's
    // input, and this one would not see its end while the other runs.
    if (::pipe2(pin, O_CLOEXEC) != 0 || ::pipe2(pout, O_CLOEXEC) != 0 ||
        (err != nullptr && ::pipe2(perr, O_CLOEXEC) != 0)) {
        return -1;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pin[0], 0);
    posix_spawn_file_actions_adddup2(&fa, pout[1], 1);
    if (err != nullptr) {
        posix_spawn_file_actions_adddup2(&fa, perr[1], 2);
    }
    pid_t pid = -1;
    std::vector<char*> args = Argv(argv);
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    ::close(pin[0]);
    ::close(pout[1]);
    if (err != nullptr) {
        ::close(perr[1]);
        *err = perr[0];
    }
    *in = pin[1];
    *out = pout[0];
    return pid;
}

// See programs.h.
constexpr int kSilenceLimitMs = 120000;

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, std::string_view input) {
    ProgramResult result;
    int in = -1, out = -1, err = -1;
    pid_t pid = Spawn(argv, &in, &out, &err);
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return result;
    }
    ::signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    // With nothing to send, closing at once gives the program an immediate end of input.
    if (input.empty()) {
        ::close(in);
        in = -1;
    }
    // Runs until both outputs have ended, whether or not the input was fully taken.
    while (out >= 0 || err >= 0) {
        pollfd fds[3];
        int n = 0;
        if (in >= 0) {
            fds[n++] = {in, POLLOUT, 0};
        }
        if (out >= 0) {
            fds[n++] = {out, POLLIN, 0};
        }
        if (err >= 0) {
            fds[n++] = {err, POLLIN, 0};
        }
        // The limit starts anew with each poll, so a program that keeps writing may run longer
        // than 120 s in total.
        if (::poll(fds, static_cast<nfds_t>(n), kSilenceLimitMs) <= 0) {
            ADD_FAILURE() << argv[0] << " hangs";
            ::kill(pid, SIGKILL);
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            if (fds[i].fd == in) {
                ssize_t w = ::write(in, input.data() + written, input.size() - written);
                if (w > 0) {
                    written += static_cast<size_t>(w);
                }
                // A failed write, such as EPIPE from a program that does not read its input, only
                // ends the feeding; its outputs are still collected.
                if (w < 0 || written == input.size()) {
                    ::close(in);
                    in = -1;
                }
                continue;
            }
            char buf[4096];
            ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
            std::string& sink = fds[i].fd == out ? result.out : result.err;
            if (r > 0) {
                sink.append(buf, static_cast<size_t>(r));
            } else {
                ::close(fds[i].fd);
                (fds[i].fd == out ? out : err) = -1;
            }
        }
    }
    // Still open when the program closed its outputs before taking all the input. Closing it
    // before waitpid lets a program that is still reading see the end and exit.
    if (in >= 0) {
        ::close(in);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = StatusCode(status);
    return result;
}

Child::Child(const std::vector<std::string>& argv) {
    pid_ = Spawn(argv, &in_, &out_, nullptr);
    if (pid_ < 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
    }
}

Child::~Child() {
    if (pid_ > 0) {
        Kill();
        Wait();
    }
    // Separate from the pid check, since Spawn hands out both pipe ends even when the program did
    // not start.
    if (in_ >= 0) {
        ::close(in_);
    }
    if (out_ >= 0) {
        ::close(out_);
    }
}

std::optional<std::string> Child::ReadLine() {
    // One read may bring several lines. After "a\nb\n" the first call returns "a" and the next
    // takes "b" from `buffered_` without reading. The read blocks with no time limit.
    for (;;) {
        size_t nl = buffered_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return line;
        }
        char buf[4096];
        ssize_t r = ::read(out_, buf, sizeof buf);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return std::nullopt;
        }
        buffered_.append(buf, static_cast<size_t>(r));
    }
}

void Child::WriteLine(std::string_view line) {
    std::string data = std::string(line) + "\n";
    ::signal(SIGPIPE, SIG_IGN);
    (void)!::write(in_, data.data(), data.size());
}

void Child::Kill(int signal) {
    if (pid_ > 0) {
        ::kill(pid_, signal);
    }
}

int Child::Wait() {
    if (pid_ <= 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Forgets the reaped pid, so a later Kill or the destructor cannot signal a process that was
    // given the same number.
    pid_ = -1;
    return StatusCode(status);
}

std::string Sqlite3(const std::string& db, const std::string& command) {
    ProgramResult r = RunProgram({"sqlite3", db, command});
    EXPECT_EQ(r.status, 0) << command << ": " << r.err;
    return r.out;
}

pid_t SpawnWithStdout(const std::vector<std::string>& args, int stdoutFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Unlike posix_spawnp in Spawn, this does not search PATH.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace qvtest
