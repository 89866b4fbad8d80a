// pdclient - talks to a device's local TCP service the way a peer client
// does, for trying a host by hand and for hostile input.
//
//   pdclient [--wait MS] [--raw] [--auth USER] [--devinfo]
//            [--live CH:STREAM [--frames N] [--save FILE]] HOST PORT [MESSAGE...]
//
// Connects to HOST:PORT (IPv4). --auth USER sends a login first, with the
// password from the environment variable PDCLIENT_PASSWORD (never from the
// command line); --devinfo then asks for the device information. Each
// MESSAGE is sent as one LTCP frame (a SOUP text); without MESSAGEs and
// shortcuts, each line of standard input is one. After each send, every
// frame that arrives within --wait milliseconds (default 1000) is printed
// on its own line as "<<< " and its payload.
//
// --live: after the messages, asks for live video of channel CH and stream
// STREAM and prints one line per frame ("<<< live kind=1 len=4711
// time=1234.567000 codec=H264"); --frames stops after N frames (default:
// when nothing came for --wait milliseconds); --save appends each frame's
// data to FILE (an H.264 stream plays with ffplay FILE). Data messages (the
// device's talk audio, alarm media) print their header and size.
//
// --raw: each MESSAGE is hex bytes ("4c544350 00010001 ...") sent as they
// are, without a frame around them: wrong magic, oversize lengths, cut
// frames.
//
// Exit status: 0 when everything was sent, 1 when the connection failed or
// the device closed it (reported as "closed by device"), 2 for bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "ltcp_client.h"
#include "peer_stream.h"

namespace {

// The device echoes the password in its login reply; the console shows it
// masked.
std::string MaskPassword(std::string text) {
    const std::string key = " psw=\"";
    size_t at = text.find(key);
    if (at != std::string::npos) {
        size_t start = at + key.size();
        size_t end = text.find('"', start);
        if (end != std::string::npos) {
            text.replace(start, end - start, "****");
        }
    }
    return text;
}

void Usage() {
    std::fprintf(stderr,
                 "usage: pdclient [--wait MS] [--raw] [--auth USER] [--devinfo]\n"
                 "                [--live CH:STREAM [--frames N] [--save FILE]] HOST PORT "
                 "[MESSAGE...]\n");
}

struct LiveOptions {
    long frames = -1;  // stop after this many (-1: when the device goes quiet)
    std::FILE* save = nullptr;
    long seen = 0;
};

// One frame of the device as a line; live frame data to the save file.
void PrintFrame(const std::string& payload, LiveOptions* live) {
    pdclient::PeerUnit unit;
    if (!pdclient::ParseUnit(payload, &unit) || unit.kind == pdclient::PeerUnit::kText) {
        std::printf("<<< %s\n", MaskPassword(payload).c_str());
    } else if (unit.kind == pdclient::PeerUnit::kLive) {
        pdclient::LiveHead head;
        pdclient::ParseLiveHead(unit.head, &head);
        std::printf("<<< live kind=%u len=%u time=%u.%06u codec=%s\n", head.kind, head.length,
                    head.sec, head.usec, head.codec.c_str());
        if (live->save != nullptr) {
            std::fwrite(unit.payload.data(), 1, unit.payload.size(), live->save);
        }
        ++live->seen;
    } else {
        std::printf("<<< %s (+%zu bytes)\n", unit.text.c_str(), unit.payload.size());
    }
    std::fflush(stdout);
}

// Prints what arrives within wait_ms: false when the device closed.
bool PrintReplies(pdclient::LtcpClient* client, int wait_ms, LiveOptions* live) {
    for (;;) {
        if (live->frames >= 0 && live->seen >= live->frames) {
            return true;
        }
        std::string payload;
        auto result = client->RecvFrame(&payload, wait_ms);
        if (result == pdclient::LtcpClient::kFrame) {
            PrintFrame(payload, live);
            continue;
        }
        if (result == pdclient::LtcpClient::kTimeout) {
            return true;
        }
        std::printf(result == pdclient::LtcpClient::kBadFrame ? "!!! bad frame from device\n"
                                                              : "!!! closed by device\n");
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    int wait_ms = 1000;
    bool raw = false;
    bool devinfo = false;
    std::string auth_user;
    std::string live_spec;
    std::string save_path;
    LiveOptions live;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--raw") {
            raw = true;
        } else if (arg == "--devinfo") {
            devinfo = true;
        } else if ((arg == "--wait" || arg == "--auth" || arg == "--live" || arg == "--frames" ||
                    arg == "--save") &&
                   i + 1 < argc) {
            const char* value = argv[++i];
            if (arg == "--wait") {
                wait_ms = std::atoi(value);
            } else if (arg == "--auth") {
                auth_user = value;
            } else if (arg == "--live") {
                live_spec = value;
            } else if (arg == "--frames") {
                live.frames = std::atol(value);
            } else {
                save_path = value;
            }
        } else if (arg.rfind("--", 0) == 0) {
            Usage();
            return 2;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() < 2) {
        Usage();
        return 2;
    }
    long port = std::strtol(positional[1].c_str(), nullptr, 10);
    if (port <= 0 || port > 65535) {
        Usage();
        return 2;
    }
    pdclient::LtcpClient client;
    if (!client.Connect(positional[0], static_cast<uint16_t>(port))) {
        std::fprintf(stderr, "pdclient: cannot connect to %s:%ld\n", positional[0].c_str(), port);
        return 1;
    }
    std::printf("connected to %s:%ld\n", positional[0].c_str(), port);

    std::vector<std::string> messages;
    if (!auth_user.empty()) {
        const char* password = std::getenv("PDCLIENT_PASSWORD");
        messages.push_back(pdclient::AuthRequest(auth_user, password != nullptr ? password : ""));
    }
    if (devinfo) {
        messages.push_back(pdclient::DevinfoRequest());
    }
    messages.insert(messages.end(), positional.begin() + 2, positional.end());
    if (!live_spec.empty()) {
        size_t colon = live_spec.find(':');
        if (colon == std::string::npos || raw) {
            Usage();
            return 2;
        }
        messages.push_back("<SOUP version=\"1.0\"><streamreq ch=\"vin" +
                           live_spec.substr(0, colon) + "\" stream=\"stream" +
                           live_spec.substr(colon + 1) + "\" opt=\"start\"/></SOUP>");
    }
    if (!save_path.empty()) {
        live.save = std::fopen(save_path.c_str(), "wb");
        if (live.save == nullptr) {
            std::fprintf(stderr, "pdclient: cannot write %s\n", save_path.c_str());
            return 2;
        }
    }
    bool from_stdin = messages.empty();
    std::string line;
    for (size_t i = 0;; ++i) {
        std::string message;
        if (from_stdin) {
            if (!std::getline(std::cin, line)) {
                break;
            }
            message = line;
        } else if (i < messages.size()) {
            message = messages[i];
        } else {
            break;
        }
        bool sent;
        if (raw) {
            std::string bytes;
            if (!pdclient::HexToBytes(message, &bytes)) {
                std::fprintf(stderr, "pdclient: not hex: %s\n", message.c_str());
                return 2;
            }
            sent = client.SendRaw(bytes.data(), bytes.size());
        } else {
            sent = client.SendFrame(message);
        }
        // A login carries a password: show that it went, not what it said.
        bool secret = !auth_user.empty() && i == 0 && !from_stdin;
        std::printf(">>> %s\n", secret ? "(login)" : message.c_str());
        std::fflush(stdout);
        if (!sent || !PrintReplies(&client, wait_ms, &live)) {
            if (!sent) {
                std::printf("!!! closed by device\n");
            }
            if (live.save != nullptr) {
                std::fclose(live.save);
            }
            return 1;
        }
    }
    if (live.save != nullptr) {
        std::fclose(live.save);
    }
    return 0;
}
