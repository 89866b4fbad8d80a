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
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "camsim/camera.h"
#include "camsim/discovery.h"
#include "camsim/program.h"
#include "camsim/scenario.h"

int main(int argc, char** argv) {
    camsim::ProgramArgs args;
    if (!camsim::ParseProgramArgs(argc, argv, true, args)) {
        std::fprintf(stderr,
                     "usage: camsim --scenario FILE [--address A] [--port P] [--log FILE]\n");
        return 2;
    }
    std::string text;
    if (!camsim::ReadScenarioFile("camsim", args.scenarioPath, text)) {
        return 1;
    }
    const size_t slash = args.scenarioPath.rfind('/');
    const std::string base = slash == std::string::npos ? "." : args.scenarioPath.substr(0, slash);

    // Signals are taken below; the camera's threads inherit the mask.
    const sigset_t signals = camsim::BlockStopSignals();

    camsim::Camera camera;
    camsim::ScenarioPlace place;
    std::string error;
    if (!camsim::ApplyScenario(text, base, camera, place, error)) {
        std::fprintf(stderr, "camsim: %s: %s\n", args.scenarioPath.c_str(), error.c_str());
        return 1;
    }
    if (!args.address.empty()) {
        place.address = args.address;
    }
    if (args.port >= 0) {
        place.port = static_cast<uint16_t>(args.port);
    }
    camsim::ProgramOutput out;
    if (!out.Open("camsim", args.logPath)) {
        return 1;
    }
    camera.Log().SetObserver([&](const camsim::Request& r) {
        out.Write(camsim::DescribeRequest(r));
        // Printed is kept: a camera left running for hours must not grow.
        camera.Log().Clear();
    });
    const int rc = camera.Start(place.address, place.port);
    if (rc != 0) {
        std::fprintf(stderr, "camsim: cannot listen on %s:%u: %s\n", place.address.c_str(),
                     place.port, std::strerror(rc));
        return 1;
    }
    out.Announce("camsim: camera listening on " + camera.Address() + ":" +
                 std::to_string(camera.Port()));
    if (place.discovery.has_value()) {
        auto responder = std::make_unique<camsim::DiscoveryResponder>(camera.State());
        responder->SetScript(place.discovery->script);
        responder->SetHttpPort(camera.Port());
        camsim::DatagramLog& log = responder->Log();
        log.SetObserver([&](const camsim::DiscoveryDatagram& d) {
            out.Write("datagram from " + d.peerIp + ":" + std::to_string(d.peerPort) + " to " +
                      d.destination + ":" + std::to_string(d.localPort) + " (" +
                      std::to_string(d.raw.size()) + " bytes)\n  " + camsim::Printable(d.raw) +
                      "\n");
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
        out.Announce("camsim: discovery responder on " + place.discovery->address);
    }
    camsim::WaitForStopSignal(signals);
    camera.Stop();
    return 0;
}
