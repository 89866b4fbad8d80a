// pdstun - a scripted classic STUN server for trying the NAT detection by
// hand.
//
//   pdstun [--ip1 IP] [--ip2 IP] [--port1 N --port2 N] [--answer 1,2,3,10,11]
//          [--shift N]
//
// Prints "pdstun: serving IP1:PORT1 (alternate IP2:PORT2)" and one line per
// request until SIGINT or SIGTERM.
#include <arpa/inet.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "netlab/stop_signals.h"
#include "stun_server.h"

// Runs a StunServer from the command line and prints the requests it logs. The server answers on
// its own thread; the loop here only reads its log about ten times a second and waits for a stop
// signal in between. The signals are blocked before Start, so the server's thread inherits the
// mask and sigtimedwait is what receives them.
int main(int argc, char** argv) {
    std::string ip1 = "127.0.0.2";
    std::string ip2 = "127.0.0.3";
    std::set<int> answer;
    bool some = false;
    int shift = 0;
    long port1 = 0;
    long port2 = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        std::string value = argv[i + 1];
        if (arg == "--ip1") {
            ip1 = value;
        } else if (arg == "--ip2") {
            ip2 = value;
        } else if (arg == "--answer") {
            std::stringstream list(value);
            std::string test;
            while (std::getline(list, test, ',')) {
                answer.insert(std::atoi(test.c_str()));
            }
            // Kept apart from the set itself: with an empty list no test is answered, while
            // without the option every test is.
            some = true;
        } else if (arg == "--port1" || arg == "--port2") {
            (arg == "--port1" ? port1 : port2) = std::strtol(value.c_str(), nullptr, 10);
        } else if (arg == "--shift") {
            shift = std::atoi(value.c_str());
        } else {
            std::fprintf(
                stderr,
                "usage: pdstun [--ip1 IP] [--ip2 IP] [--port1 N --port2 N] [--answer 1,2,3,10,11] "
                "[--shift N]\n");
            return 2;
        }
    }
    const sigset_t stop = netlab::BlockStopSignals();
    pdstun::StunServer server;
    // Checked before the casts, which would turn 70000 into port 4464; the || keeps Start from
    // being called with such a value.
    if (port1 < 0 || port1 > 65535 || port2 < 0 || port2 > 65535 ||
        server.Start(ip1, ip2, static_cast<uint16_t>(port1), static_cast<uint16_t>(port2)) != 0) {
        std::fprintf(stderr, "pdstun: cannot open sockets on %s and %s\n", ip1.c_str(),
                     ip2.c_str());
        return 1;
    }
    if (some) {
        server.AnswerOnly(answer);
    }
    server.SetAlternateMappedShift(shift);
    std::printf("pdstun: serving %s (alternate %s:%u)\n", server.Address().c_str(), ip2.c_str(),
                static_cast<unsigned>(server.port2()));
    std::fflush(stdout);
    uint64_t shown = 0;
    timespec tick = {0, 100000000L};
    for (;;) {
        siginfo_t info;
        // Also the loop's timer: it gives -1 after 100 ms without a signal and the signal's number
        // once one arrives. Returning then destroys the server, which stops its thread and closes
        // its sockets.
        if (sigtimedwait(&stop, &info, &tick) > 0) {
            return 0;
        }
        // shown carries the count of requests logged so far from one round to the next, so none is
        // printed twice.
        for (const auto& r : server.RequestsAfter(&shown)) {
            char from[16];
            inet_ntop(AF_INET, &r.from.sin_addr, from, sizeof(from));
            std::printf("pdstun: test %d flags 0x%02x socket %d from %s:%u\n", r.test,
                        static_cast<unsigned>(r.flags), r.socket, from,
                        static_cast<unsigned>(ntohs(r.from.sin_port)));
        }
        std::fflush(stdout);
    }
}
