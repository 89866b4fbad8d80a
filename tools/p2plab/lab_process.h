// lab_process.h - the programs of a NAT lab: started from argument vectors
// (never a shell), usually as "ip netns exec NS program ...", with their
// output in a file, and ended by the lab that started them.
#ifndef P2PLAB_LAB_PROCESS_H
#define P2PLAB_LAB_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace p2plab {

class LabProcess {
  public:
    LabProcess() = default;
    ~LabProcess();  // a process still running is killed
    LabProcess(const LabProcess&) = delete;
    LabProcess& operator=(const LabProcess&) = delete;

    // Starts argv[0] (a path) with argv; standard output and error append to
    // out_path ("" = /dev/null); env entries "NAME=value" replace inherited
    // ones; cwd "" = this folder. False when it could not start.
    bool Start(const std::vector<std::string>& argv, const std::string& out_path = "",
               const std::vector<std::string>& env = {}, const std::string& cwd = "");
    bool Running();
    // Waits up to ms for the end: the exit status (128 + signal), or -1
    // while it runs.
    int Wait(int ms);
    // Sends the signal, waits up to ms (then SIGKILL): the exit status.
    int Stop(int signal_number, int ms = 5000);

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Runs argv to its end (at most ms, then killed): the exit status, or -1.
// Its output goes to *output when given.
int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr, int ms = 10000);

// The path of a program in PATH or the system folders, "" when absent.
std::string FindProgram(const std::string& name);

// The whole file, "" when it cannot be read.
std::string ReadText(const std::string& path);

// Polls done() every 10 ms until it holds (true) or ms pass (false): for
// states of another process that nothing announces.
template <class F>
bool PollUntil(F done, int ms);

}  // namespace p2plab

#include <time.h>

template <class F>
bool p2plab::PollUntil(F done, int ms) {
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

#endif  // P2PLAB_LAB_PROCESS_H
