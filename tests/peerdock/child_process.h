// child_process.h - programs the peerdock tests run beside them (real
// servers such as stund and lighttpd, the host program, commands that
// build a namespace lab), each ended by the test that started it.
#ifndef PEERDOCK_TESTS_CHILD_PROCESS_H
#define PEERDOCK_TESTS_CHILD_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace pdtest {

class Child {
  public:
    Child() = default;
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Starts argv[0] (a path) with argv in folder cwd ("" = this one);
    // standard output and error go to out_path (appended) or /dev/null;
    // extra_env entries "NAME=value" replace the inherited ones.
    bool Start(const std::vector<std::string>& argv, const std::string& out_path = "",
               const std::vector<std::string>& extra_env = {}, const std::string& cwd = "");
    bool Running();
    // Waits up to ms for the end: the exit status (128 + signal for a
    // signal), or -1 while it still runs.
    int Wait(int ms);
    // Sends signal and waits for the end: the exit status, or -1.
    int Stop(int signal_number);
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Runs argv to its end (at most ms): its exit status, or -1. Output goes to
// *output when given.
int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr, int ms = 10000);

// The path of a program in PATH or the system folders, "" when absent.
std::string FindProgram(const std::string& name);

}  // namespace pdtest

#endif  // PEERDOCK_TESTS_CHILD_PROCESS_H
