// The simulator programs' shared command line, scenario file, signals and
// printed request log (camsim/program.h).
#include "camsim/program.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace camsim {

// Gives the simulator programs their shared start, stop and logging steps: options, scenario file,
// stop signals and the request log. BlockStopSignals has to run before any thread starts and
// before WaitForStopSignal. ProgramOutput is opened once, after which threads may write through
// it, one whole text at a time.
bool ParseProgramArgs(int argc, char** argv, bool withLog, ProgramArgs& args) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every option takes a value, so an argument in last place can't be valid; checking first
        // also keeps the ++i reads below inside argv.
        if (i + 1 >= argc) {
            return false;
        }
        if (arg == "--scenario") {
            args.scenarioPath = argv[++i];
        } else if (arg == "--address") {
            args.address = argv[++i];
        } else if (arg == "--port") {
            args.port = std::atoi(argv[++i]);
        } else if (withLog && arg == "--log") {
            args.logPath = argv[++i];
        } else {
            return false;
        }
    }
    return !args.scenarioPath.empty() && args.port <= 65535;
}

// Reads the file in binary, so line ends stay as they are. An empty file succeeds with an empty
// text; on failure text is left untouched.
bool ReadScenarioFile(const char* program, const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", program, path.c_str());
        return false;
    }
    std::ostringstream whole;
    whole << in.rdbuf();
    text = whole.str();
    return true;
}

// New threads inherit the signal mask of the thread that starts them. A thread started before this
// call would still take SIGINT or SIGTERM with the default action, which ends the process.
sigset_t BlockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// The set must already be blocked, as BlockStopSignals leaves it, for sigwait to receive the
// signal reliably. Which signal came is not reported.
void WaitForStopSignal(const sigset_t& signals) {
    int sig = 0;
    sigwait(&signals, &sig);
}

std::string Printable(const std::string& bytes) {
    std::string out;
    // The unsigned type matters: as signed chars, bytes from 0x80 up would be negative and fall
    // into the control character branch. They pass unchanged here, while byte 0x01 becomes the
    // four characters \x01.
    for (unsigned char c : bytes) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string DescribeRequest(const Request& r, const std::string& extraLines) {
    std::ostringstream s;
    s << "connection " << r.connection << " from " << r.peer << "\n";
    s << "  " << Printable(r.method) << " " << Printable(r.target) << " " << r.version << "\n";
    for (const Header& h : r.headers) {
        std::string value = h.value;
        if (strcasecmp(h.name.c_str(), "Authorization") == 0) {
            const size_t space = value.find(' ');
            const size_t secret = space == std::string::npos ? 0 : value.size() - space - 1;
            value = value.substr(0, space) + " <" + std::to_string(secret) + " characters hidden>";
        }
        s << "  " << Printable(h.name) << ": " << Printable(value) << "\n";
    }
    s << extraLines;
    if (!r.body.empty()) {
        // The body is cut to 512 bytes before escaping, so the printed text can be longer than
        // that; the count shown is that of the full body.
        s << "  body (" << r.body.size() << " bytes): " << Printable(r.body.substr(0, 512))
          << (r.body.size() > 512 ? "..." : "") << "\n";
    }
    return s.str();
}

bool ProgramOutput::Open(const char* program, const std::string& logPath) {
    // Without a path the file stays closed, which is what makes Write fall back to standard
    // output.
    if (logPath.empty()) {
        return true;
    }
    file_.open(logPath, std::ios::binary | std::ios::app);
    if (!file_) {
        std::fprintf(stderr, "%s: cannot write %s\n", program, logPath.c_str());
        return false;
    }
    return true;
}

void ProgramOutput::Write(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_.is_open()) {
        // Flushed on each write, so the log can be followed while the program runs.
        file_ << text << std::flush;
    } else {
        std::cout << text << std::flush;
    }
}

void ProgramOutput::Announce(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Goes to standard output even when a log file is open.
    std::cout << line << std::endl;
}

}  // namespace camsim
