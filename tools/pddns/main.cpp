// pddns - a DNS responder on loopback for trying the name cache by hand.
//
//   pddns [--ip IP] NAME=ADDR[,ADDR...] ...
//
// Prints "pddns: listening on IP:PORT", answers A queries from the table
// given on the command line (NXDOMAIN for other names) and runs until
// SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "dns_responder.h"
#include "netlab/stop_signals.h"

int main(int argc, char** argv) {
    std::string ip = "127.0.0.1";
    std::vector<std::pair<std::string, std::vector<std::string>>> table;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--ip" && i + 1 < argc) {
            ip = argv[++i];
            continue;
        }
        size_t eq = arg.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "usage: pddns [--ip IP] NAME=ADDR[,ADDR...] ...\n");
            return 2;
        }
        std::vector<std::string> addrs;
        std::stringstream list(arg.substr(eq + 1));
        std::string addr;
        while (std::getline(list, addr, ',')) {
            addrs.push_back(addr);
        }
        table.emplace_back(arg.substr(0, eq), addrs);
    }
    const sigset_t stop = netlab::BlockStopSignals();
    pddns::DnsResponder dns;
    if (dns.Start(ip.c_str()) != 0) {
        std::fprintf(stderr, "pddns: cannot listen on %s\n", ip.c_str());
        return 1;
    }
    for (const auto& row : table) {
        dns.Set(row.first, row.second);
    }
    std::printf("pddns: listening on %s\n", dns.ServerCsv().c_str());
    std::fflush(stdout);
    int signal_number = 0;
    sigwait(&stop, &signal_number);
    return 0;
}
