// qvtest/wspeer.h: the websocket peers of tools/wspeer, run as another
// process for a test, and the lines they print (one event per line).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "netlab/process.h"
#include "qvtest/files.h"

namespace qvtest {

// The path of a peer script of tools/wspeer.
inline std::string WsPeerScript(std::string_view name) {
    const char* source = std::getenv("QV_SOURCE_DIR");
    return std::string(source != nullptr ? source : ".") + "/tools/wspeer/" + std::string(name);
}

// The rest of the first line of the peer's output file starting with
// `head`; "" when none came within 10 s of real time (the peer is another
// process).
inline std::string WaitForPeerLine(const std::string& outFile, const std::string& head) {
    for (int i = 0; i < 1000; ++i) {
        std::istringstream lines(ReadFile(outFile).value_or(""));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(head, 0) == 0) {
                return line.substr(head.size());
            }
        }
        ::usleep(10000);
    }
    return "";
}

// Starts the talk-back server (chat_server.py) for the account admin and
// `password`, recording what it is played into `recordFile` and printing
// its events into `outFile`; its port, or "" when it did not come up.
inline std::string StartTalkServer(netlab::Process& peer, const std::string& recordFile,
                                   const std::string& password, const std::string& outFile) {
    if (!peer.Start({"/usr/bin/python3", WsPeerScript("chat_server.py"), "--record", recordFile,
                     "--user", "admin", "--password", password},
                    outFile)) {
        return "";
    }
    return WaitForPeerLine(outFile, "PORT ");
}

}  // namespace qvtest
