// testprog.h: starting plcore_testprog (tests/progs) from a test and waiting
// for it, for the process, crash and launch tests.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pl/path.h"

namespace qvtest {

// The helper lies beside the test binary, in its program folder.
inline std::string TestProgPath() {
    return pl::NativePath(pl::GetModuleDir()) + "/plcore_testprog";
}

// Runs `program` with `args` in `workDir` with extra environment entries
// ("NAME=value") and no core file; returns the wait status, -1 when it
// could not be started.
inline int RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workDir, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envText = env;
    pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) {
            ::_exit(126);
        }
        for (std::string& e : envText) {
            ::putenv(e.data());
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return status;
}

// Runs `program` with `input` on its standard input; stdout and stderr go
// to `output`. Returns the wait status, -1 when it could not be started.
inline int RunWithInput(const std::string& program, const std::vector<std::string>& args,
                        const std::string& input, std::string& output) {
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) {
        return -1;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(in[0]);
        ::close(in[1]);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // Inputs are small: the pipe takes them whole before the child reads.
    (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    output.clear();
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) {
        output.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return status;
}

inline int RunTestProg(const std::vector<std::string>& args, const std::string& workDir = {},
                       const std::vector<std::string>& env = {}) {
    return RunProgram(TestProgPath(), args, workDir, env);
}

}  // namespace qvtest
