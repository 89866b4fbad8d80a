// process.cpp - see netlab/process.h.
#include "netlab/process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

// Runs programs as children of this process: Start forks and execs, Running reaps without
// blocking, and Wait and Stop build on Running. A positive pid_ means a child not yet reaped; it
// is cleared once waitpid has returned it, so no later signal goes to a reused pid. RunCommand
// wraps one Process with a temporary output folder for commands that run to their end.
extern char** environ;

namespace netlab {

namespace {

// Exit code 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
int Decode(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

// The environment of this process with `extra` ("NAME=value") replacing
// the entries of the same names.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string& add : extra) {
            // The "=" is part of the comparison: for "PATH=/x" the first 5 characters count, so an
            // inherited "PATHS=/y" stays.
            size_t eq = add.find('=') + 1;
            replaced = replaced || entry.compare(0, eq, add, 0, eq) == 0;
        }
        if (!replaced) {
            out.push_back(entry);
        }
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

}  // namespace

Process::~Process() {
    if (Running()) {
        Stop(SIGKILL);
    }
}

bool Process::Start(const std::vector<std::string>& argv, const std::string& out_path,
                    const std::vector<std::string>& env, const std::string& cwd) {
    // An object can be started again once Running, Wait or Stop has seen the end of its program.
    if (argv.empty() || pid_ > 0) {
        return false;
    }
    // Built before the fork: between fork and exec a child of a threaded
    // process may only make async-signal-safe calls.
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    std::vector<std::string> env_text = Environment(env);
    std::vector<char*> envp;
    for (std::string& e : env_text) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    // The descriptor closes on exec, but the copies dup2 makes do not. It is opened before chdir,
    // so a relative out_path is taken from the parent's folder.
    int out_fd = open(out_path.empty() ? "/dev/null" : out_path.c_str(),
                      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out_fd < 0) {
        return false;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_fd, STDOUT_FILENO);
        dup2(out_fd, STDERR_FILENO);
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) {
            dup2(null_fd, STDIN_FILENO);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
            _exit(126);
        }
        sigset_t none;
        sigemptyset(&none);
        // The mask survives execve: a caller that blocks SIGTERM would otherwise hand that on, and
        // Stop would have to wait and kill.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(args[0], args.data(), envp.data());
        // _exit, not exit: the child must not run the parent's exit handlers or flush its copied
        // stdio buffers.
        _exit(127);
    }
    close(out_fd);
    if (pid < 0) {
        return false;
    }
    pid_ = pid;
    status_ = -1;
    return true;
}

bool Process::Running() {
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
        status_ = Decode(status);
        pid_ = -1;
        return false;
    }
    return done == 0;
}

int Process::Wait(int ms) {
    PollUntil([&] { return !Running(); }, ms);
    return pid_ > 0 ? -1 : status_;
}

int Process::Stop(int signal_number, int ms) {
    if (!Running()) {
        return status_;
    }
    // Running has just found the child unreaped, so its pid cannot belong to another process.
    kill(pid_, signal_number);
    if (Wait(ms) < 0 && pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        if (waitpid(pid_, &status, 0) == pid_) {
            status_ = Decode(status);
        }
        pid_ = -1;
    }
    return status_;
}

int RunCommand(const std::vector<std::string>& argv, std::string* output, int ms) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir =
        std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/netlab-cmd-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
        return -1;
    }
    const std::string out_path = dir + "/out.txt";
    int status = -1;
    {
        Process process;
        if (process.Start(argv, out_path)) {
            status = process.Wait(ms);
            if (status < 0) {
                process.Stop(SIGKILL);
            }
        }
    }
    // Read after the program has ended; a timed-out command still hands over what it wrote.
    if (output != nullptr) {
        *output = ReadText(out_path);
    }
    unlink(out_path.c_str());
    rmdir(dir.c_str());
    return status;
}

std::string FindProgram(const std::string& name) {
    const char* env = std::getenv("PATH");
    std::string path = env != nullptr ? env : "";
    // Added because an ordinary user's PATH often lacks the sbin folders. With no PATH the text
    // starts with ":", and the empty folder is skipped.
    path += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        std::string candidate = folder + "/" + name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace netlab
