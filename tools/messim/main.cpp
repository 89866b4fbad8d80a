// messim: the MES simulator as a program, for manual runs. Loads a JSON
// scenario (examples/README.md), prints where it listens, then prints every
// request it receives with its decoded form fields until SIGINT or SIGTERM.
//
//   messim --scenario tools/messim/examples/line.json [--address A] [--port P]
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "messim/scenario.h"
#include "messim/server.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: messim --scenario FILE [--address A] [--port P]\n");
    return 2;
}

std::string Printable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scenarioPath, address;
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
        } else {
            return Usage();
        }
    }
    if (scenarioPath.empty() || port > 65535) {
        return Usage();
    }
    std::ifstream in(scenarioPath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "messim: cannot read %s\n", scenarioPath.c_str());
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    messim::Server server;
    messim::Place place;
    std::string error;
    if (!messim::ApplyScenario(text.str(), server, place, error)) {
        std::fprintf(stderr, "messim: %s: %s\n", scenarioPath.c_str(), error.c_str());
        return 1;
    }
    if (!address.empty()) {
        if (address.rfind("127.", 0) != 0) {
            std::fprintf(stderr, "messim: %s is not a loopback address\n", address.c_str());
            return 1;
        }
        place.address = address;
    }
    if (port >= 0) {
        place.port = static_cast<uint16_t>(port);
    }
    std::mutex outMutex;
    server.Log().SetObserver([&](const camsim::Request& r) {
        std::ostringstream s;
        s << "connection " << r.connection << ": " << Printable(r.method) << " "
          << Printable(r.target) << "\n";
        for (const auto& [name, value] : messim::DecodeForm(r.body)) {
            s << "  " << Printable(name) << " = " << Printable(value) << "\n";
        }
        std::lock_guard<std::mutex> lock(outMutex);
        std::cout << s.str() << std::flush;
        server.Log().Clear();
    });
    const int rc = server.Start(place.address, place.port);
    if (rc != 0) {
        std::fprintf(stderr, "messim: cannot listen on %s:%u: %s\n", place.address.c_str(),
                     place.port, std::strerror(rc));
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(outMutex);
        std::cout << "messim: listening on " << server.Address() << ":" << server.Port()
                  << std::endl;
    }
    int sig = 0;
    sigwait(&signals, &sig);
    server.Stop();
    return 0;
}
