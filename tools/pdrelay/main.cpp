// pdrelay - the relay server for peerdock relay links, as a program.
//
//   pdrelay [--ip A.B.C.D] [--port N] [--max-links N] [--unpaired-timeout-ms N]
//           [--max-pending-bytes N] [--verbose]
//
// Prints "pdrelay listening on <ip>:<port>" once ready and runs until
// SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netlab/stop_signals.h"
#include "relay.h"

namespace {

// Turns the command line into PdRelayOptions, runs one PdRelay and parks the main thread until a
// stop signal arrives. All forwarding happens on the thread that Start creates, so main only
// starts it, reports the bound port, waits and stops it. The exit status is 2 for bad arguments, 1
// when the relay cannot start and 0 after a signal.
void Usage() {
    std::fprintf(stderr,
                 "usage: pdrelay [--ip A.B.C.D] [--port N] [--max-links N]\n"
                 "               [--unpaired-timeout-ms N] [--max-pending-bytes N] [--verbose]\n");
}

// Accepts a whole decimal number up to max and leaves *out alone on failure. strtoul stops at the
// first character it cannot use, so "80x" fails on *end and an empty text on end == text. A number
// too large for the type comes back as ULONG_MAX, which is above the limits used here.
bool ParseNumber(const char* text, unsigned long max, unsigned long* out) {
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value > max) {
        return false;
    }
    *out = value;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    PdRelayOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Null for the last argument, so an option that lacks its value matches no branch and ends
        // in the usage text.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        unsigned long number = 0;
        if (std::strcmp(arg, "--verbose") == 0) {
            options.verbose = true;
        } else if (std::strcmp(arg, "--ip") == 0 && value != nullptr) {
            options.ip = value;
            ++i;
        } else if (std::strcmp(arg, "--port") == 0 && value != nullptr &&
                   ParseNumber(value, 65535, &number)) {
            options.port = static_cast<uint16_t>(number);
            ++i;
        } else if (std::strcmp(arg, "--max-links") == 0 && value != nullptr &&
                   ParseNumber(value, 3000, &number) && number > 0) {
            options.max_links = number;
            ++i;
        } else if (std::strcmp(arg, "--unpaired-timeout-ms") == 0 && value != nullptr &&
                   ParseNumber(value, 86400000, &number)) {
            options.unpaired_timeout_ms = static_cast<uint32_t>(number);
            ++i;
        } else if (std::strcmp(arg, "--max-pending-bytes") == 0 && value != nullptr &&
                   ParseNumber(value, 1ul << 30, &number)) {
            options.max_pending_bytes = number;
            ++i;
        } else {
            Usage();
            return 2;
        }
    }

    const sigset_t stop_signals = netlab::BlockStopSignals();  // before the relay's thread exists

    PdRelay relay;
    if (relay.Start(options) != 0) {
        std::fprintf(stderr, "pdrelay: cannot listen on %s:%u\n", options.ip,
                     static_cast<unsigned>(options.port));
        return 1;
    }
    std::printf("pdrelay listening on %s:%u\n", options.ip, static_cast<unsigned>(relay.port()));
    // Output to a pipe is buffered, and sigwait would hold the line back for as long as the relay
    // runs.
    std::fflush(stdout);
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    relay.Stop();
    return 0;
}
