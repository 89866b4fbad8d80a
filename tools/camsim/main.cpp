// camsim: the camera simulator as a program, for manual runs and runs
// inside network namespaces. Loads a JSON scenario (camsim/scenario.h),
// prints where it listens, then prints every request (and, with a
// "discovery" section, every discovery datagram) it receives until SIGINT
// or SIGTERM. A discovery responder belongs in a network namespace:
//   ip netns exec <ns> camsim --scenario camera.json
//
//   camsim --scenario tools/camsim/examples/camera.json [--address A]
//          [--port P] [--log FILE]
//
// The printed log hides credentials: an Authorization value shows as its
// scheme and length only.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "camsim/camera.h"
#include "camsim/discovery.h"
#include "camsim/scenario.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: camsim --scenario FILE [--address A] [--port P] [--log FILE]\n");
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
            const std::string scheme = value.substr(0, space);
            const size_t secret = space == std::string::npos ? 0 : value.size() - space - 1;
            value = scheme + " <" + std::to_string(secret) + " characters hidden>";
        }
        s << "  " << Printable(h.name) << ": " << Printable(value) << "\n";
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
        std::fprintf(stderr, "camsim: cannot read %s\n", scenarioPath.c_str());
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const size_t slash = scenarioPath.rfind('/');
    const std::string base = slash == std::string::npos ? "." : scenarioPath.substr(0, slash);

    // Signals are taken by sigwait below; the camera's threads inherit the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    camsim::Camera camera;
    camsim::ScenarioPlace place;
    std::string error;
    if (!camsim::ApplyScenario(text.str(), base, camera, place, error)) {
        std::fprintf(stderr, "camsim: %s: %s\n", scenarioPath.c_str(), error.c_str());
        return 1;
    }
    if (!address.empty()) {
        place.address = address;
    }
    if (port >= 0) {
        place.port = static_cast<uint16_t>(port);
    }
    std::ofstream logFile;
    if (!logPath.empty()) {
        logFile.open(logPath, std::ios::binary | std::ios::app);
        if (!logFile) {
            std::fprintf(stderr, "camsim: cannot write %s\n", logPath.c_str());
            return 1;
        }
    }
    std::mutex outMutex;
    camera.Log().SetObserver([&](const camsim::Request& r) {
        const std::string line = Describe(r);
        std::lock_guard<std::mutex> lock(outMutex);
        if (logFile.is_open()) {
            logFile << line << std::flush;
        } else {
            std::cout << line << std::flush;
        }
        // Printed is kept: a camera left running for hours must not grow.
        camera.Log().Clear();
    });
    const int rc = camera.Start(place.address, place.port);
    if (rc != 0) {
        std::fprintf(stderr, "camsim: cannot listen on %s:%u: %s\n", place.address.c_str(),
                     place.port, std::strerror(rc));
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(outMutex);
        std::cout << "camsim: camera listening on " << camera.Address() << ":" << camera.Port()
                  << std::endl;
    }
    if (place.discovery.has_value()) {
        auto responder = std::make_unique<camsim::DiscoveryResponder>(camera.State());
        responder->SetScript(place.discovery->script);
        responder->SetHttpPort(camera.Port());
        camsim::DatagramLog& log = responder->Log();
        log.SetObserver([&](const camsim::DiscoveryDatagram& d) {
            const std::string line =
                "datagram from " + d.peerIp + ":" + std::to_string(d.peerPort) + " to " +
                d.destination + ":" + std::to_string(d.localPort) + " (" +
                std::to_string(d.raw.size()) + " bytes)\n  " + Printable(d.raw) + "\n";
            std::lock_guard<std::mutex> lock(outMutex);
            if (logFile.is_open()) {
                logFile << line << std::flush;
            } else {
                std::cout << line << std::flush;
            }
            log.Clear();
        });
        const int drc = responder->Open(place.discovery->address);
        if (drc != 0) {
            std::fprintf(stderr, "camsim: cannot answer discovery on %s: %s\n",
                         place.discovery->address.c_str(), std::strerror(drc));
            camera.Stop();
            return 1;
        }
        camera.Attach(std::move(responder));
        std::lock_guard<std::mutex> lock(outMutex);
        std::cout << "camsim: discovery responder on " << place.discovery->address << std::endl;
    }
    int sig = 0;
    sigwait(&signals, &sig);
    camera.Stop();
    return 0;
}
