// telnetsim: serves one camera shell on loopback until interrupted and
// prints every line a client sends (the line after "Password:" hidden).
//
//   telnetsim [--port N] [--password-file F] [--device-id ID] [--sn SN]
//             [--piece-delay MS]
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "telnetsim/shell.h"

namespace {
// Turns option pairs into a Script, starts one Shell on loopback and then, on the main thread,
// prints the lines that the Shell's own threads collect. A signal only sets this flag; the print
// loop sees it on its next turn, at most about 200 ms later, and main then stops the shell.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}
}  // namespace

int main(int argc, char** argv) {
    telnetsim::Script script;
    uint16_t port = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        const std::string value = argv[i + 1];
        if (opt == "--port") {
            port = static_cast<uint16_t>(std::stoi(value));
        } else if (opt == "--password-file") {
            std::ifstream in(value);
            std::getline(in, script.password);
        } else if (opt == "--device-id") {
            script.deviceId = value;
        } else if (opt == "--sn") {
            script.snConf = value;
        } else if (opt == "--piece-delay") {
            script.pieceDelayMs = std::stoi(value);
        } else {
            std::fprintf(stderr, "telnetsim: unknown option %s\n", opt.c_str());
            return 2;
        }
    }
    telnetsim::Shell shell;
    shell.SetScript(script);
    if (shell.Start("127.0.0.1", port) != 0) {
        std::fprintf(stderr, "telnetsim: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("telnetsim: shell listening on 127.0.0.1:%u\n", shell.Port());
    // Output to a pipe is block-buffered, so without this flush a program waiting for the port
    // number would not see it yet.
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    size_t shown = 0;
    while (g_stop == 0) {
        // The result is ignored: on a time-out there is nothing new to print, and the loop gets to
        // test g_stop again.
        shell.WaitForLines(shown + 1, 200);
        const auto lines = shell.Lines();
        for (; shown < lines.size(); ++shown) {
            // Looks back one line in the full list, so it also works when "root" was printed on an
            // earlier turn.
            const bool secret = shown > 0 && lines[shown - 1] == "root";
            std::printf("telnetsim: < %s\n", secret ? "<password hidden>" : lines[shown].c_str());
        }
        std::fflush(stdout);
    }
    shell.Stop();
    return 0;
}
