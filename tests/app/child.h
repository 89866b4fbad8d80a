// child.h: copies of the start-up driver (or of Quorvex) run as child
// processes under names of their own, with their own runtime folder, so
// parallel tests never see each other.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "qvtest/files.h"
#include "qvtest/temp_dir.h"

namespace apptest {

// Starts `program` with `args` in `workDir`; `env` entries ("NAME=value")
// are added to (or replace) the test's environment. The pid, or -1.
inline pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workDir, const std::vector<std::string>& env) {
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    pid_t pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    std::vector<char*> argv;
    for (std::string& a : argvText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envText = env;
    for (std::string& e : envText) {
        ::putenv(e.data());
    }
    if (::chdir(workDir.c_str()) != 0) {
        ::_exit(126);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// Waits (real time, at most `ms`) for the child to end; its wait status, or
// -1 when it still runs.
inline int WaitExit(pid_t pid, int ms) {
    for (int waited = 0;; waited += 10) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return status;
        }
        if (waited >= ms) {
            return -1;
        }
        ::usleep(10 * 1000);
    }
}

inline void Kill(pid_t pid) {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

inline std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::string text = qvtest::ReadFile(path).value_or("");
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    return lines;
}

inline int IndexOf(const std::vector<std::string>& lines, const std::string& line) {
    auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

// Waits (real time) until `path` holds the line `line`.
inline bool WaitForLine(const std::string& path, const std::string& line, int ms = 20000) {
    for (int waited = 0; waited <= ms; waited += 10) {
        if (IndexOf(Lines(path), line) >= 0) {
            return true;
        }
        ::usleep(10 * 1000);
    }
    return false;
}

}  // namespace apptest
