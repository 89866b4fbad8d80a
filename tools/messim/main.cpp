// messim: the MES simulator as a program, for manual runs. Loads a JSON
// scenario (examples/README.md), prints where it listens, then prints every
// request it receives with its decoded form fields until SIGINT or SIGTERM.
//
//   messim --scenario tools/messim/examples/line.json [--address A] [--port P]
#include <cstdio>
#include <cstring>
#include <string>

#include "camsim/program.h"
#include "messim/scenario.h"
#include "messim/server.h"

// Runs the simulated MES from a scenario file until a stop signal arrives. The scenario is applied
// first, then the command line overrides its address and port, and only then does the server
// start. Exit code 2 means wrong usage, 1 a failed step and 0 a normal stop.
int main(int argc, char** argv) {
    camsim::ProgramArgs args;
    if (!camsim::ParseProgramArgs(argc, argv, false, args)) {
        std::fprintf(stderr, "usage: messim --scenario FILE [--address A] [--port P]\n");
        return 2;
    }
    std::string text;
    if (!camsim::ReadScenarioFile("messim", args.scenarioPath, text)) {
        return 1;
    }
    // Done before the server starts its threads, since new threads inherit the signal mask; a stop
    // signal is then left for WaitForStopSignal.
    const sigset_t signals = camsim::BlockStopSignals();

    messim::Server server;
    messim::Place place;
    std::string error;
    if (!messim::ApplyScenario(text, server, place, error)) {
        std::fprintf(stderr, "messim: %s: %s\n", args.scenarioPath.c_str(), error.c_str());
        return 1;
    }
    if (!args.address.empty()) {
        if (args.address.rfind("127.", 0) != 0) {
            std::fprintf(stderr, "messim: %s is not a loopback address\n", args.address.c_str());
            return 1;
        }
        place.address = args.address;
    }
    // A negative port means none was given, so the scenario's stays; 0 is a real choice and asks
    // for an ephemeral port.
    if (args.port >= 0) {
        place.port = static_cast<uint16_t>(args.port);
    }
    camsim::ProgramOutput out;
    server.Log().SetObserver([&](const camsim::Request& r) {
        std::string line = "connection " + std::to_string(r.connection) + ": " +
                           camsim::Printable(r.method) + " " + camsim::Printable(r.target) + "\n";
        // Decodes the body whatever its Content-Type, so fields can be printed here that the
        // server itself did not read as a form.
        for (const auto& [name, value] : messim::DecodeForm(r.body)) {
            line += "  " + camsim::Printable(name) + " = " + camsim::Printable(value) + "\n";
        }
        out.Write(line);
        // The request is already printed, so the log is emptied to keep it from growing during a
        // long run.
        server.Log().Clear();
    });
    const int rc = server.Start(place.address, place.port);
    if (rc != 0) {
        std::fprintf(stderr, "messim: cannot listen on %s:%u: %s\n", place.address.c_str(),
                     place.port, std::strerror(rc));
        return 1;
    }
    out.Announce("messim: listening on " + server.Address() + ":" + std::to_string(server.Port()));
    camsim::WaitForStopSignal(signals);
    // The observer uses out, which is destroyed before server, so the connection threads must be
    // joined while both still exist.
    server.Stop();
    return 0;
}
