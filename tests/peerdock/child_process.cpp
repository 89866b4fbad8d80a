// child_process.cpp - see child_process.h.
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "pd_test_util.h"

// Runs other programs for the tests and reports how they ended. Start forks and execs, and from
// then on pid_ holds the child until Running or Stop reaps it, which sets pid_ back to -1 and
// leaves the decoded result in status_. Wait polls Running, RunCommand puts Start, Wait and Stop
// together for a single command, and FindProgram supplies the full path that Start needs.
extern char** environ;

namespace pdtest {

namespace {

// Folds a wait status into one number: exit(3) gives 3, death by SIGKILL (9) gives 137.
int Decode(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

}  // namespace

Child::~Child() {
    // Running also reaps a child that has already ended, so SIGKILL goes only to one still alive.
    if (Running()) {
        Stop(SIGKILL);
    }
}

bool Child::Start(const std::vector<std::string>& argv, const std::string& out_path,
                  const std::vector<std::string>& extra_env, const std::string& cwd) {
    if (argv.empty() || pid_ > 0) {
        return false;
    }
    // Everything the child needs is built before the fork: between fork and
    // exec a child of a threaded process may only make async-signal-safe
    // calls.
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string& extra : extra_env) {
            // Compares the name including its '=': for "HOME=/tmp" the first five characters
            // count, so "HOME=/root" is replaced while "HOMEDIR=/x" stays.
            replaced = replaced ||
                       entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
        }
        if (!replaced) {
            env_text.push_back(entry);
        }
    }
    for (const std::string& e : extra_env) {
        env_text.push_back(e);
    }
    std::vector<char*> env;
    // Pointers are taken only once env_text is complete, because a later push_back could move the
    // strings.
    for (std::string& e : env_text) {
        env.push_back(e.data());
    }
    env.push_back(nullptr);
    const char* out = out_path.empty() ? "/dev/null" : out_path.c_str();
    int out_fd = open(out, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out_fd < 0) {
        return false;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // Descriptors made by dup2 don't inherit close-on-exec, so the program keeps its output
        // while out_fd itself closes at the exec.
        dup2(out_fd, STDOUT_FILENO);
        dup2(out_fd, STDERR_FILENO);
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) {
            dup2(null_fd, STDIN_FILENO);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
            // Start has already returned true in the parent by now; a bad folder shows up only as
            // exit status 126, a failed exec as 127.
            _exit(126);
        }
        sigset_t none;
        sigemptyset(&none);
        // The signal mask survives an exec; a signal blocked in the calling thread would otherwise
        // stay blocked in the program.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(args[0], args.data(), env.data());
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

bool Child::Running() {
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

int Child::Wait(int ms) {
    WaitUntil([&] { return !Running(); }, ms);
    return pid_ > 0 ? -1 : status_;
}

int Child::Stop(int signal_number) {
    // An ended child is reaped here and never signalled, as its pid may belong to another process
    // by then.
    if (!Running()) {
        return status_;
    }
    kill(pid_, signal_number);
    int status = 0;
    // Blocks without a time limit, so the signal must be one that ends the child.
    if (waitpid(pid_, &status, 0) == pid_) {
        status_ = Decode(status);
    }
    pid_ = -1;
    return status_;
}

int RunCommand(const std::vector<std::string>& argv, std::string* output, int ms) {
    TempDir dir;
    std::string out_path = dir.File("out.txt");
    Child child;
    if (!child.Start(argv, out_path)) {
        return -1;
    }
    int status = child.Wait(ms);
    // On a timeout the child is killed before its output is read, and the result stays -1 rather
    // than 137.
    if (status < 0) {
        child.Stop(SIGKILL);
    }
    if (output != nullptr) {
        *output = ReadFile(out_path);
    }
    return status;
}

std::string FindProgram(const std::string& name) {
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        std::string candidate = folder + "/" + name;
        // Empty entries, such as the one an unset PATH leaves in front, are skipped; the first
        // match wins, so PATH goes before the system folders.
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

}  // namespace pdtest
