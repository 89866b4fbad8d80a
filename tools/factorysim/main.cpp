// factorysim: the factory-server simulator as a program, for manual runs.
// Loads a JSON scenario (examples/README.md), prints where it listens, then
// prints every request it receives until SIGINT or SIGTERM.
//
//   factorysim --scenario tools/factorysim/examples/line.json [--address A]
//              [--port P] [--log FILE]
//
// The printed log hides credentials: an Authorization value shows as its
// scheme and length only.
#include <cstdio>
#include <cstring>
#include <string>

#include "camsim/program.h"
#include "factorysim/scenario.h"
#include "factorysim/server.h"

int main(int argc, char** argv) {
    camsim::ProgramArgs args;
    if (!camsim::ParseProgramArgs(argc, argv, true, args)) {
        std::fprintf(stderr,
                     "usage: factorysim --scenario FILE [--address A] [--port P] [--log FILE]\n");
        return 2;
    }
    std::string text;
    if (!camsim::ReadScenarioFile("factorysim", args.scenarioPath, text)) {
        return 1;
    }
    const sigset_t signals = camsim::BlockStopSignals();

    factorysim::Server server;
    factorysim::Place place;
    std::string error;
    if (!factorysim::ApplyScenario(text, server, place, error)) {
        std::fprintf(stderr, "factorysim: %s: %s\n", args.scenarioPath.c_str(), error.c_str());
        return 1;
    }
    if (!args.address.empty()) {
        if (args.address.rfind("127.", 0) != 0) {
            std::fprintf(stderr, "factorysim: %s is not a loopback address\n",
                         args.address.c_str());
            return 1;
        }
        place.address = args.address;
    }
    if (args.port >= 0) {
        place.port = static_cast<uint16_t>(args.port);
    }
    camsim::ProgramOutput out;
    if (!out.Open("factorysim", args.logPath)) {
        return 1;
    }
    server.Log().SetObserver([&](const camsim::Request& r) {
        std::string query;
        for (const auto& [name, value] : factorysim::DecodeQuery(r.target)) {
            query += "  query " + camsim::Printable(name) + " = " + camsim::Printable(value) + "\n";
        }
        out.Write(camsim::DescribeRequest(r, query));
        server.Log().Clear();  // printed is kept: a long run must not grow
    });
    const int rc = server.Start(place.address, place.port);
    if (rc != 0) {
        std::fprintf(stderr, "factorysim: cannot listen on %s:%u: %s\n", place.address.c_str(),
                     place.port, std::strerror(rc));
        return 1;
    }
    out.Announce("factorysim: listening on " + server.Address() + ":" +
                 std::to_string(server.Port()));
    camsim::WaitForStopSignal(signals);
    server.Stop();
    return 0;
}
