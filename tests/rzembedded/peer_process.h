// A test peer running as a child process (the Python peers of
// tools/wspeer/): started with its arguments, read line by line from its
// standard output with a deadline, and ended with SIGTERM when the test
// is done with it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace rzetest {

class PeerProcess {
  public:
    // Starts argv[0] (an absolute path) with the arguments; Ok() tells
    // whether it runs.
    explicit PeerProcess(const std::vector<std::string>& argv) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
    }
    ~PeerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (out_ >= 0) {
            close(out_);
        }
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Ok() const { return pid_ > 0; }

    // The next line that starts with prefix (earlier lines are dropped),
    // without its line end; empty when none came within the limit or the
    // peer ended.
    std::string WaitLine(const std::string& prefix,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            size_t eol;
            while ((eol = buffer_.find('\n')) != std::string::npos) {
                std::string line = buffer_.substr(0, eol);
                buffer_.erase(0, eol + 1);
                if (line.rfind(prefix, 0) == 0) {
                    return line;
                }
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || out_ < 0) {
                return "";
            }
            pollfd p = {out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return "";
            }
            char buf[512];
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) {
                return "";
            }
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }

    // The port of the "PORT <n>" line, or 0. A peer that dies ends the wait
    // at once, so the limit only bounds one that hangs: it is a minute,
    // since a loaded machine has taken over 10 s to start a Python peer.
    uint16_t Port() {
        std::string line = WaitLine("PORT ", std::chrono::milliseconds(60000));
        return line.empty() ? 0 : static_cast<uint16_t>(std::stoi(line.substr(5)));
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

}  // namespace rzetest
