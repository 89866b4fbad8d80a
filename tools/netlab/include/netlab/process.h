// netlab/process.h - programs run beside a test or a lab: real servers,
// our own peers, the commands that build a namespace lab. Started from
// argument vectors (never a shell), with their output in a file, and ended
// by whoever started them.
//
// Promises:
//  (1) Start prepares everything before fork, so it is safe in a process
//      with threads; the child gets an empty signal mask, /dev/null as its
//      input, and the environment of this process with the given entries
//      replacing (or adding to) the inherited ones.
//  (2) A Process still running when destroyed is killed and reaped.
//  (3) Exit statuses: the program's exit code, 128 + the signal for a
//      signal, 126 when the folder could not be entered, 127 when the
//      program could not be run.
// A Process belongs to the thread that started it.
#ifndef NETLAB_PROCESS_H
#define NETLAB_PROCESS_H

#include <sys/types.h>
#include <time.h>

#include <string>
#include <vector>

namespace netlab {

class Process {
  public:
    Process() = default;
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts argv[0] (a path) with argv in folder cwd ("" = this one);
    // standard output and error append to out_path ("" = /dev/null); env
    // entries "NAME=value" replace the inherited ones. False when it could
    // not start.
    bool Start(const std::vector<std::string>& argv, const std::string& out_path = "",
               const std::vector<std::string>& env = {}, const std::string& cwd = "");
    bool Running();
    // Waits up to ms for the end: the exit status, or -1 while it runs.
    int Wait(int ms);
    // Sends the signal and waits up to ms for the end, then kills it: the
    // exit status.
    int Stop(int signal_number, int ms = 5000);
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Runs argv to its end (at most ms, then killed): the exit status, or -1.
// Its standard output and error go to *output when given.
int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr, int ms = 10000);

// The path of a program in PATH or the system folders, "" when absent.
std::string FindProgram(const std::string& name);

// The whole file, "" when it cannot be read.
std::string ReadText(const std::string& path);

// Polls done() every 10 ms until it holds (true) or ms pass (false): for
// states of another process that nothing announces.
template <class F>
bool PollUntil(F done, int ms) {
    for (int waited = 0;; waited += 10) {
        if (done()) {
            return true;
        }
        if (waited >= ms) {
            return false;
        }
        struct timespec pause = {0, 10 * 1000000L};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace netlab

#endif  // NETLAB_PROCESS_H
