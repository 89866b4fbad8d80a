// pdcloud - a fake cloud server for trying the device's cloud session by
// hand (and for tests that run the host in a namespace).
//
//   pdcloud [--ip IP] [--port N] [--id CLOUDID] [--login accept|nover|silent]
//           [--keepalive answer|silent|offline]
//           [--iplist-port N --iplist-reply FILE] [--relay IP:PORT]
//
// --relay names the relay server the broker hands out (fake_cloud.h).
//
// Prints "pdcloud: listening on IP:PORT" and one line per datagram,
// "pdcloud: <IP:PORT> TEXT", until SIGINT or SIGTERM.
#include <arpa/inet.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "fake_cloud.h"
#include "netlab/stop_signals.h"

// Reads the options into locals, hands them to a FakeCloud, starts it and then sleeps in sigwait
// until a stop signal ends the run. The settings and the observer go in before Start. The observer
// turns a datagram into one line on stdout and shares stdout with the start-up messages under
// out_lock. The exit code is 2 for an unknown option, 1 when Start fails and 0 after a signal.
int main(int argc, char** argv) {
    std::string ip = "127.0.0.1";
    long port = 0;
    long iplist_port = -1;
    std::string iplist_reply;
    std::string id;
    std::string login = "accept";
    std::string keepalive = "answer";
    std::string relay;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        std::string value = argv[i + 1];
        if (arg == "--ip") {
            ip = value;
        } else if (arg == "--port") {
            port = std::strtol(value.c_str(), nullptr, 10);
        } else if (arg == "--id") {
            id = value;
        } else if (arg == "--login") {
            login = value;
        } else if (arg == "--keepalive") {
            keepalive = value;
        } else if (arg == "--relay") {
            relay = value;
        } else if (arg == "--iplist-port") {
            iplist_port = std::strtol(value.c_str(), nullptr, 10);
        } else if (arg == "--iplist-reply") {
            // Read whole and as bytes, so line ends and NULs in the reply survive. A file that
            // cannot be opened leaves the reply empty.
            std::ifstream in(value, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            iplist_reply = text.str();
        } else {
            std::fprintf(stderr,
                         "usage: pdcloud [--ip IP] [--port N] [--id ID] [--login "
                         "accept|nover|silent]\n"
                         "               [--keepalive answer|silent|offline] [--iplist-port N "
                         "--iplist-reply FILE]\n"
                         "               [--relay IP:PORT]\n");
            return 2;
        }
    }
    // Done before Start because a new thread inherits its creator's signal mask. sigwait below
    // needs the stop signals blocked, or one could end the process by its default action.
    const sigset_t stop = netlab::BlockStopSignals();

    pdcloud::FakeCloud cloud;
    std::mutex out_lock;
    cloud.SetObserver([&](const pdcloud::Datagram& d) {
        char from[16] = "";
        inet_ntop(AF_INET, &d.from.sin_addr, from, sizeof(from));
        std::lock_guard<std::mutex> guard(out_lock);
        std::printf("pdcloud: <%s:%u> %s\n", from, static_cast<unsigned>(ntohs(d.from.sin_port)),
                    d.text.c_str());
        std::fflush(stdout);
    });
    if (!id.empty()) {
        cloud.SetCloudId(id);
    }
    cloud.SetLoginMode(login == "nover"    ? pdcloud::FakeCloud::LoginMode::kNoVersion
                       : login == "silent" ? pdcloud::FakeCloud::LoginMode::kSilent
                                           : pdcloud::FakeCloud::LoginMode::kAccept);
    cloud.SetKeepaliveMode(keepalive == "silent"    ? pdcloud::FakeCloud::KeepaliveMode::kSilent
                           : keepalive == "offline" ? pdcloud::FakeCloud::KeepaliveMode::kOffline
                                                    : pdcloud::FakeCloud::KeepaliveMode::kAnswer);
    cloud.SetIplistReply(iplist_reply);
    cloud.SetRelay(relay);
    // An iplist_port of -1 means the option was not given, and the call gets false and 0. With
    // --iplist-port 0 it gets true and 0.
    if (cloud.Start(ip, static_cast<uint16_t>(port), iplist_port >= 0,
                    static_cast<uint16_t>(iplist_port < 0 ? 0 : iplist_port)) != 0) {
        std::fprintf(stderr, "pdcloud: cannot listen on %s\n", ip.c_str());
        return 1;
    }
    {
        std::lock_guard<std::mutex> guard(out_lock);
        // The port is asked of cloud because the option may have been left at 0.
        std::printf("pdcloud: listening on %s:%u\n", ip.c_str(),
                    static_cast<unsigned>(cloud.port()));
        if (iplist_port >= 0) {
            std::printf("pdcloud: iplist on %s:%u\n", ip.c_str(),
                        static_cast<unsigned>(cloud.iplist_port()));
        }
        std::fflush(stdout);
    }
    int signal_number = 0;
    sigwait(&stop, &signal_number);
    // Locals are destroyed in reverse order, so out_lock would go before cloud. The explicit Stop
    // runs while the lock that the observer holds by reference still exists.
    cloud.Stop();
    return 0;
}
