// What the simulator programs (camsim, factorysim, messim) share around
// their scenario: the command line, the scenario file, the stop signals and
// the printed request log.
#pragma once

#include <signal.h>

#include <fstream>
#include <mutex>
#include <string>

#include "camsim/request.h"

namespace camsim {

struct ProgramArgs {
    std::string scenarioPath;
    std::string address;  // empty: the scenario's
    std::string logPath;  // empty: standard output
    int port = -1;        // -1: the scenario's
};

// "--scenario FILE [--address A] [--port P] [--log FILE]" ("--log" only
// when `withLog`). False on anything else, a missing scenario or a port
// above 65535.
bool ParseProgramArgs(int argc, char** argv, bool withLog, ProgramArgs& args);

// The whole file; false with a line on standard error naming it.
bool ReadScenarioFile(const char* program, const std::string& path, std::string& text);

// Blocks SIGINT and SIGTERM for this thread and the threads it starts, so
// WaitForStopSignal takes them.
sigset_t BlockStopSignals();
void WaitForStopSignal(const sigset_t& signals);

// Control bytes as escapes (\r, \n, \xNN), the rest as it stands.
std::string Printable(const std::string& bytes);

// A request as the programs print it: connection and peer, request line,
// headers (an Authorization value shows only its scheme and the length of
// the rest), `extraLines` as given, then the first 512 bytes of the body.
std::string DescribeRequest(const Request& r, const std::string& extraLines = {});

// Where the program prints: the log file when one was named, else standard
// output; one writer at a time.
class ProgramOutput {
  public:
    // False with a line on standard error when the file cannot be opened.
    bool Open(const char* program, const std::string& logPath);
    void Write(const std::string& text);
    // Always to standard output ("listening on" lines).
    void Announce(const std::string& line);

  private:
    std::mutex mutex_;
    std::ofstream file_;
};

}  // namespace camsim
