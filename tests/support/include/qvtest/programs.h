// qvtest/programs.h: running the real peers of a test (sqlite3, openssl,
// python3, coreutils, the test's own helper programs) with argument vectors,
// never through a shell.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvtest {

struct ProgramResult {
    int status = -1;  // exit code, or 128 + signal
    std::string out;
    std::string err;
};

// Runs argv[0] (looked up in PATH) with `input` on its standard input and
// collects both outputs; a program silent for 120 s is killed (a failure).
// Only a hung program costs that long; a loaded machine has kept python3
// silent for over 30 s before it wrote its first byte.
ProgramResult RunProgram(const std::vector<std::string>& argv, std::string_view input = {});

// Starts args[0] (an absolute path) with its standard output on `stdoutFd`
// (-1: inherited) and returns its pid, or -1. The caller reaps it.
pid_t SpawnWithStdout(const std::vector<std::string>& args, int stdoutFd);

// A child program with pipes to its standard input and output.
class Child {
  public:
    explicit Child(const std::vector<std::string>& argv);
    ~Child();  // kills and reaps a child still running
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // One line of its output without "\n"; nullopt at the end.
    std::optional<std::string> ReadLine();
    void WriteLine(std::string_view line);
    void Kill(int signal = 9);
    // The wait status's exit code, or 128 + signal.
    int Wait();
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffered_;
};

// The sqlite3 CLI's output for the statement or dot-command on `db` (a
// failing command is a test failure).
std::string Sqlite3(const std::string& db, const std::string& command);

}  // namespace qvtest
