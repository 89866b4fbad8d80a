// factorysim: the factory-server simulator as a program, for manual runs.
// Loads a JSON scenario (examples/README.md), prints where it listens, then
// prints every request it receives until SIGINT or SIGTERM.
//
//   factorysim --scenario tools/factorysim/examples/line.json [--address A]
//              [--port P] [--log FILE]
//
// The printed log hides credentials: an Authorization value shows as its
// scheme and length only.
#include <signal.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "factorysim/scenario.h"
#include "factorysim/server.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: factorysim --scenario FILE [--address A] [--port P] [--log FILE]\n");
    return 2;
}

std::string Printable(const std::string& bytes) {
    std::string out;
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

std::string Describe(const camsim::Request& r) {
    std::ostringstream s;
    s << "connection " << r.connection << " from " << r.peer << "\n";
    s << "  " << Printable(r.method) << " " << Printable(r.target) << " " << r.version << "\n";
    for (const camsim::Header& h : r.headers) {
        std::string value = h.value;
        if (strcasecmp(h.name.c_str(), "Authorization") == 0) {
            const size_t space = value.find(' ');
            const size_t secret = space == std::string::npos ? 0 : value.size() - space - 1;
            value = value.substr(0, space) + " <" + std::to_string(secret) + " characters hidden>";
        }
        s << "  " << Printable(h.name) << ": " << Printable(value) << "\n";
    }
    for (const auto& [name, value] : factorysim::DecodeQuery(r.target)) {
        s << "  query " << Printable(name) << " = " << Printable(value) << "\n";
    }
    if (!r.body.empty()) {
        s << "  body (" << r.body.size() << " bytes): " << Printable(r.body.substr(0, 512))
          << (r.body.size() > 512 ? "..." : "") << "\n";
    }
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    std::string scenarioPath, address, logPath;
    int port = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            return Usage();
        }
        if (arg == "--scenario") {
            scenarioPath = argv[++i];
        } else if (arg == "--address") {
            address = argv[++i];
        } else if (arg == "--port") {
            port = std::atoi(argv[++i]);
        } else if (arg == "--log") {
            logPath = argv[++i];
        } else {
            return Usage();
        }
    }
    if (scenarioPath.empty() || port > 65535) {
        return Usage();
    }
    std::ifstream in(scenarioPath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "factorysim: cannot read %s\n", scenarioPath.c_str());
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    factorysim::Server server;
    factorysim::Place place;
    std::string error;
    if (!factorysim::ApplyScenario(text.str(), server, place, error)) {
        std::fprintf(stderr, "factorysim: %s: %s\n", scenarioPath.c_str(), error.c_str());
        return 1;
    }
    if (!address.empty()) {
        if (address.rfind("127.", 0) != 0) {
            std::fprintf(stderr, "factorysim: %s is not a loopback address\n", address.c_str());
            return 1;
        }
        place.address = address;
    }
    if (port >= 0) {
        place.port = static_cast<uint16_t>(port);
    }
    std::ofstream logFile;
    if (!logPath.empty()) {
        logFile.open(logPath, std::ios::binary | std::ios::app);
        if (!logFile) {
            std::fprintf(stderr, "factorysim: cannot write %s\n", logPath.c_str());
            return 1;
        }
    }
    std::mutex outMutex;
    server.Log().SetObserver([&](const camsim::Request& r) {
        const std::string line = Describe(r);
        std::lock_guard<std::mutex> lock(outMutex);
        if (logFile.is_open()) {
            logFile << line << std::flush;
        } else {
            std::cout << line << std::flush;
        }
        server.Log().Clear();  // printed is kept: a long run must not grow
    });
    const int rc = server.Start(place.address, place.port);
    if (rc != 0) {
        std::fprintf(stderr, "factorysim: cannot listen on %s:%u: %s\n", place.address.c_str(),
                     place.port, std::strerror(rc));
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(outMutex);
        std::cout << "factorysim: listening on " << server.Address() << ":" << server.Port()
                  << std::endl;
    }
    int sig = 0;
    sigwait(&signals, &sig);
    server.Stop();
    return 0;
}
