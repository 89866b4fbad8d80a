// pdclient - talks to a device's local TCP service the way a peer client
// does, for trying a host by hand and for hostile input.
//
//   pdclient [--wait MS] [--raw] [--auth USER] [--devinfo]
//            [--live CH:STREAM | --replay MASK:TYPES:BEGIN:END [--frames N] [--save FILE]]
//            [--vcon APP] [--search KEY=VALUE,...] HOST PORT [MESSAGE...]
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
// when nothing came for --wait milliseconds); --save writes each frame's
// data to FILE (an H.264 stream plays with ffplay FILE). A regular FILE is
// written under a temporary name beside it and replaced only when the run
// ends with status 0 or is stopped by SIGINT or SIGTERM (the frames so
// far); a device or pipe is written as frames come. Data
// messages (the device's talk audio, alarm media) print their header and
// size.
//
// Virtual connections: --vcon APP opens vcon 1 with the application name
// APP and sends each MESSAGE (or line) as its data ("spook-web" reaches the
// service the host registered under that name); the device's vcon data is
// printed as "<<< vcon 1: " and its text. --search asks the record server
// (vcon 1, "spook") for recordings: KEY=VALUE pairs of usr, channels (a
// mask), types, date ("2016-6-21"), begin, end ("8:0:0"), index and count;
// the password comes from PDCLIENT_PASSWORD. --replay opens a replay on the
// record server: channel MASK, TYPES, BEGIN and END in seconds since 1970;
// each frame prints one line ("<<< replay kind=1 len=4711 ch=0
// time=12.345000") and --frames and --save work as for --live (the frames
// without their heads).
//
// --raw: each MESSAGE is hex bytes ("4c544350 00010001 ...") sent as they
// are, without a frame around them: wrong magic, oversize lengths, cut
// frames.
//
// Exit status: 0 when everything was sent, 1 when the connection failed or
// the device closed it (reported as "closed by device") or the --save file
// could not be written whole, 2 for bad usage (--raw with --auth or
// --devinfo too; a PORT outside 1 to 65535, a --wait or --frames that is no
// whole number from 0, an option without its value).
//
//   pdclient --p2p CLOUDIP:PORT --id CLOUDID [--auth USER] [--devinfo]
//            [--direct-ms N] [--timeout-ms N] [MESSAGE...]
//
// Reaches the device with that cloud ID through the cloud's broker: punches,
// a direct stream when the NATs allow it, else a relay channel (see
// p2p_client.h); then sends the messages over the stream, one reply each.
// Prints "p2p: ..." progress lines, each reply as "<<< ", and last
// "p2p: result ok path=direct|relay ms=N" or "p2p: result failed: WHY"
// (exit 0 or 1). Outside loopback it runs only inside a p2plab namespace.
//
//   pdclient --discover IP [--port N] [--taviid TEXT] [--caps] [--wait MS]
//
// Sends one LAN discovery request (broadcast addresses allowed) to port
// 9014 (or N) and prints every reply within --wait milliseconds (default
// 1000) as "<<< from IP:PORT" and the text; exit 0 when one came.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lan_discover.h"
#include "ltcp_client.h"
#include "p2p_client.h"
#include "peer_stream.h"
#include "toolsupport/arguments.h"
#include "vcon_client.h"

namespace {

// The device echoes the password in its login reply; the console shows it
// masked.
std::string MaskPassword(std::string text) {
    for (const std::string key : {" psw=\"", " pwd=\""}) {
        size_t at = text.find(key);
        if (at != std::string::npos) {
            size_t start = at + key.size();
            size_t end = text.find('"', start);
            if (end != std::string::npos) {
                text.replace(start, end - start, "****");
            }
        }
    }
    return text;
}

// The longest wait a command line may ask for: a day.
constexpr int kMaxWaitMs = 86400000;

void Usage() {
    std::fprintf(stderr,
                 "usage: pdclient [--wait MS] [--raw] [--auth USER] [--devinfo]\n"
                 "                [--live CH:STREAM | --replay MASK:TYPES:BEGIN:END\n"
                 "                 [--frames N] [--save FILE]] [--vcon APP]\n"
                 "                [--search KEY=VALUE,...] HOST PORT [MESSAGE...]\n"
                 "       pdclient --p2p CLOUDIP:PORT --id CLOUDID [--auth USER] [--devinfo]\n"
                 "                [--direct-ms N] [--timeout-ms N] [MESSAGE...]\n"
                 "       pdclient --discover IP [--port N] [--taviid TEXT] [--caps] [--wait "
                 "MS]\n");
}

struct LiveOptions {
    long frames = -1;  // stop after this many (-1: when the device goes quiet)
    std::FILE* save = nullptr;
    std::string save_temp;  // the file written until the end ("": the target itself)
    long seen = 0;
};

// A --save file written under a temporary name, for the stop signals: a
// capture ended with Ctrl-C (or SIGTERM) still takes the place of FILE.
// The paths are set before the handler can see them armed.
std::string g_save_temp;
std::string g_save_path;
volatile sig_atomic_t g_save_armed = 0;

void OnStopSignal(int signal) {
    if (g_save_armed != 0) {
        ::rename(g_save_temp.c_str(), g_save_path.c_str());
    }
    // Ends as the signal would have ended the program.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Opens the --save file. A regular file (or a new one) is written under a
// temporary name beside it and takes the place of the old one only when the
// run succeeds or is stopped by SIGINT or SIGTERM, so a failed run never
// leaves a cut file over a good one; anything else (a device, a pipe to a
// player, a link) is written as it is.
bool OpenSave(LiveOptions* live, const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        live->save = std::fopen(path.c_str(), "wb");
        return live->save != nullptr;
    }
    live->save_temp = path + ".tmp-" + std::to_string(::getpid());
    int fd = ::open(live->save_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    live->save = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (live->save == nullptr) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(live->save_temp.c_str());
        }
        live->save_temp.clear();
        return false;
    }
    // Unbuffered: what the stop signal puts in place holds every frame
    // written so far.
    std::setvbuf(live->save, nullptr, _IONBF, 0);
    g_save_temp = live->save_temp;
    g_save_path = path;
    g_save_armed = 1;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return true;
}

// Vcon data: a replay frame as a line (its data to the save file), text as
// it is (the echoed password masked), other bytes by their count.
void PrintVcon(const pdclient::VconMessage& vcon, LiveOptions* live) {
    pdclient::BubbleFrame frame;
    if (pdclient::ParseBubbleFrame(vcon.payload, &frame)) {
        std::printf("<<< replay kind=%u len=%u ch=%u time=%u.%06u\n", frame.kind_word, frame.length,
                    frame.channel, frame.sec, static_cast<unsigned>(frame.usec % 1000000));
        if (live->save != nullptr) {
            std::fwrite(frame.data.data(), 1, frame.data.size(), live->save);
        }
        ++live->seen;
        return;
    }
    bool text = true;
    for (char c : vcon.payload) {
        auto byte = static_cast<unsigned char>(c);
        text = text && (byte >= 0x20 || c == '\r' || c == '\n' || c == '\t');
    }
    if (text) {
        std::printf("<<< vcon %d: %s\n", vcon.id, MaskPassword(vcon.payload).c_str());
    } else {
        std::printf("<<< vcon %d: (%zu bytes)\n", vcon.id, vcon.payload.size());
    }
}

// Closes the save file: false (with a message) when any of its data could
// not be written, so a cut file is never reported as a success. A file
// written under a temporary name replaces `path` only when the run
// `succeeded` and all of it was written; else it is removed.
bool CloseSave(LiveOptions* live, const std::string& path, bool succeeded) {
    if (live->save == nullptr) {
        return true;
    }
    bool ok = std::ferror(live->save) == 0;
    ok = std::fclose(live->save) == 0 && ok;
    live->save = nullptr;
    if (!live->save_temp.empty()) {
        if (ok && succeeded) {
            ok = ::rename(live->save_temp.c_str(), path.c_str()) == 0;
        }
        g_save_armed = 0;
        if (!ok || !succeeded) {
            ::unlink(live->save_temp.c_str());
        }
        live->save_temp.clear();
    }
    if (!ok) {
        std::fprintf(stderr, "pdclient: cannot write %s\n", path.c_str());
    } else if (!succeeded) {
        std::fprintf(stderr, "pdclient: %s not written\n", path.c_str());
    }
    return ok;
}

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
    } else if (pdclient::VconMessage vcon; pdclient::ParseVconMessage(unit, &vcon)) {
        PrintVcon(vcon, live);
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

std::string Dotted(const sockaddr_in& addr) {
    char text[16] = "";
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text));
    return std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
}

int P2pMain(int argc, char** argv) {
    pdclient::P2pOptions options;
    std::string cloud;
    std::string auth_user;
    bool devinfo = false;
    std::vector<std::string> extra;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--devinfo") {
            devinfo = true;
        } else if (arg.rfind("--", 0) == 0 &&
                   (value == nullptr || !toolsupport::IsOptionValue(value))) {
            return -1;
        } else if (arg == "--p2p") {
            cloud = argv[++i];
        } else if (arg == "--id") {
            options.device_id = argv[++i];
        } else if (arg == "--auth") {
            auth_user = argv[++i];
        } else if (arg == "--direct-ms") {
            if (!toolsupport::ParseNumber(argv[++i], 0, kMaxWaitMs, options.direct_ms)) {
                return -1;
            }
        } else if (arg == "--timeout-ms") {
            if (!toolsupport::ParseNumber(argv[++i], 0, kMaxWaitMs, options.total_ms)) {
                return -1;
            }
        } else if (arg.rfind("--", 0) == 0) {
            return -1;
        } else {
            extra.push_back(arg);
        }
    }
    size_t colon = cloud.rfind(':');
    uint16_t port = 0;
    if (colon == std::string::npos || !toolsupport::ParsePort(cloud.substr(colon + 1), port)) {
        return -1;
    }
    options.cloud.sin_family = AF_INET;
    options.cloud.sin_port = htons(port);
    if (options.device_id.empty() ||
        inet_pton(AF_INET, cloud.substr(0, colon).c_str(), &options.cloud.sin_addr) != 1) {
        return -1;
    }
    if (!auth_user.empty()) {
        const char* password = std::getenv("PDCLIENT_PASSWORD");
        options.messages.push_back(
            pdclient::AuthRequest(auth_user, password != nullptr ? password : ""));
    }
    if (devinfo) {
        options.messages.push_back(pdclient::DevinfoRequest());
    }
    options.messages.insert(options.messages.end(), extra.begin(), extra.end());
    options.log = [](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    };
    pdclient::P2pResult result;
    bool ok = pdclient::RunP2p(options, &result);
    for (const std::string& reply : result.replies) {
        std::printf("<<< %s\n", MaskPassword(reply).c_str());
    }
    if (ok) {
        std::printf("p2p: result ok path=%s ms=%lld\n", result.path.c_str(),
                    static_cast<long long>(result.ms));
    } else {
        std::printf("p2p: result failed: %s\n", result.error.c_str());
    }
    std::fflush(stdout);
    return ok ? 0 : 1;
}

int DiscoverMain(int argc, char** argv) {
    std::string ip;
    uint16_t port = pdclient::kDiscoverPort;
    std::string taviid;
    bool caps = false;
    int wait_ms = 1000;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--caps") {
            caps = true;
        } else if (value == nullptr || !toolsupport::IsOptionValue(value)) {
            return -1;
        } else if (arg == "--discover") {
            ip = argv[++i];
        } else if (arg == "--port") {
            if (!toolsupport::ParsePort(argv[++i], port)) {
                return -1;
            }
        } else if (arg == "--taviid") {
            taviid = argv[++i];
        } else if (arg == "--wait") {
            if (!toolsupport::ParseNumber(argv[++i], 0, kMaxWaitMs, wait_ms)) {
                return -1;
            }
        } else {
            return -1;
        }
    }
    if (ip.empty()) {
        return -1;
    }
    std::string why;
    in_addr target{};
    inet_pton(AF_INET, ip.c_str(), &target);
    if (std::getenv("P2PLAB_NETNS") != nullptr && !pdclient::LabGuardAllows(target.s_addr, &why)) {
        std::fprintf(stderr, "pdclient: %s\n", why.c_str());
        return 1;
    }
    std::vector<pdclient::DiscoverAnswer> answers;
    if (!pdclient::Discover(ip, port, pdclient::DiscoverRequest(taviid, caps, caps), wait_ms,
                            &answers)) {
        std::fprintf(stderr, "pdclient: cannot send to %s:%u\n", ip.c_str(),
                     static_cast<unsigned>(port));
        return 1;
    }
    for (const pdclient::DiscoverAnswer& answer : answers) {
        std::printf("<<< from %s\n%s\n", Dotted(answer.from).c_str(), answer.text.c_str());
    }
    std::fflush(stdout);
    return answers.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--p2p" || arg == "--discover") {
            int status = arg == "--p2p" ? P2pMain(argc, argv) : DiscoverMain(argc, argv);
            if (status < 0) {
                Usage();
                return 2;
            }
            return status;
        }
    }
    int wait_ms = 1000;
    bool raw = false;
    bool devinfo = false;
    std::string auth_user;
    std::string live_spec;
    std::string replay_spec;
    std::string vcon_app;
    std::string search_spec;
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
                    arg == "--save" || arg == "--replay" || arg == "--vcon" || arg == "--search") &&
                   i + 1 < argc && toolsupport::IsOptionValue(argv[i + 1])) {
            const char* value = argv[++i];
            if (arg == "--wait") {
                if (!toolsupport::ParseNumber(std::string_view(value), 0, kMaxWaitMs, wait_ms)) {
                    Usage();
                    return 2;
                }
            } else if (arg == "--auth") {
                auth_user = value;
            } else if (arg == "--live") {
                live_spec = value;
            } else if (arg == "--replay") {
                replay_spec = value;
            } else if (arg == "--vcon") {
                vcon_app = value;
            } else if (arg == "--search") {
                search_spec = value;
            } else if (arg == "--frames") {
                if (!toolsupport::ParseNumber(std::string_view(value), 0L, LONG_MAX, live.frames)) {
                    Usage();
                    return 2;
                }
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
    uint16_t port = 0;
    // --raw sends hex: the login and device-information requests are texts
    // (and the login's could only come back in the error about bad hex,
    // password and all).
    if (!toolsupport::ParsePort(positional[1], port) || (raw && (!auth_user.empty() || devinfo))) {
        Usage();
        return 2;
    }
    pdclient::LtcpClient client;
    if (!client.Connect(positional[0], port)) {
        std::fprintf(stderr, "pdclient: cannot connect to %s:%u\n", positional[0].c_str(),
                     static_cast<unsigned>(port));
        return 1;
    }
    std::printf("connected to %s:%u\n", positional[0].c_str(), static_cast<unsigned>(port));

    std::vector<std::string> messages;
    if (!auth_user.empty()) {
        const char* password = std::getenv("PDCLIENT_PASSWORD");
        messages.push_back(pdclient::AuthRequest(auth_user, password != nullptr ? password : ""));
    }
    if (devinfo) {
        messages.push_back(pdclient::DevinfoRequest());
    }
    if (!vcon_app.empty()) {
        if (raw) {
            Usage();
            return 2;
        }
        messages.push_back(pdclient::VconCreateRequest(1, vcon_app));
        for (size_t i = 2; i < positional.size(); ++i) {
            messages.push_back(pdclient::VconDataRequest(1, positional[i]));
        }
    } else {
        messages.insert(messages.end(), positional.begin() + 2, positional.end());
    }
    if (!search_spec.empty() || !replay_spec.empty()) {
        if (raw || !vcon_app.empty() || !live_spec.empty()) {
            Usage();
            return 2;
        }
        messages.push_back(pdclient::VconCreateRequest(1, "spook"));
    }
    if (!search_spec.empty()) {
        pdclient::RecSearchQuery query;
        const char* password = std::getenv("PDCLIENT_PASSWORD");
        query.pwd = password != nullptr ? password : "";
        std::string rest = search_spec + ",";
        for (size_t at = 0, comma; (comma = rest.find(',', at)) != std::string::npos;
             at = comma + 1) {
            std::string pair = rest.substr(at, comma - at);
            size_t eq = pair.find('=');
            std::string key = pair.substr(0, eq);
            std::string value = eq != std::string::npos ? pair.substr(eq + 1) : "";
            if (key == "usr") {
                query.usr = value;
            } else if (key == "channels") {
                query.masks[0] = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
            } else if (key == "types") {
                query.types = std::atoi(value.c_str());
            } else if (key == "date") {
                query.date = value;
            } else if (key == "begin") {
                query.begin = value;
            } else if (key == "end") {
                query.end = value;
            } else if (key == "index") {
                query.index = std::atoi(value.c_str());
            } else if (key == "count") {
                query.count = std::atoi(value.c_str());
            } else if (!key.empty()) {
                Usage();
                return 2;
            }
        }
        messages.push_back(pdclient::VconDataRequest(1, pdclient::RecSearchText(query)));
    }
    if (!replay_spec.empty()) {
        unsigned long mask = 0;
        long types = 0;
        unsigned long begin = 0;
        unsigned long end = 0;
        if (std::sscanf(replay_spec.c_str(), "%lu:%ld:%lu:%lu", &mask, &types, &begin, &end) != 4) {
            Usage();
            return 2;
        }
        messages.push_back(pdclient::VconDataRequest(1, pdclient::BubbleRequest(0, 0)));
        messages.push_back(pdclient::VconDataRequest(
            1, pdclient::ReplayOpen(static_cast<uint32_t>(mask), static_cast<int32_t>(types),
                                    static_cast<uint32_t>(begin), static_cast<uint32_t>(end))));
    }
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
        if (!OpenSave(&live, save_path)) {
            std::fprintf(stderr, "pdclient: cannot write %s\n", save_path.c_str());
            return 2;
        }
    }
    // Standard input when no message is given (after the vcon's creation
    // and the login, with --vcon).
    bool from_stdin = positional.size() == 2 && live_spec.empty() && search_spec.empty() &&
                      replay_spec.empty() && (messages.empty() || !vcon_app.empty());
    std::string line;
    for (size_t i = 0;; ++i) {
        std::string message;
        bool typed = i >= messages.size();
        if (!typed) {
            message = messages[i];
        } else if (from_stdin && std::getline(std::cin, line)) {
            message = vcon_app.empty() ? line : pdclient::VconDataRequest(1, line);
        } else {
            break;
        }
        bool sent;
        if (raw) {
            std::string bytes;
            if (!pdclient::HexToBytes(message, &bytes)) {
                std::fprintf(stderr, "pdclient: not hex: %s\n", message.c_str());
                CloseSave(&live, save_path, false);
                return 2;
            }
            sent = client.SendRaw(bytes.data(), bytes.size());
        } else {
            sent = client.SendFrame(message);
        }
        // A login carries a password: show that it went, not what it said.
        bool secret = !auth_user.empty() && i == 0;
        // A vcon data request shows its header: the payload may be binary.
        std::printf(">>> %s\n", secret ? "(login)" : MaskPassword(message.c_str()).c_str());
        std::fflush(stdout);
        if (!sent || !PrintReplies(&client, wait_ms, &live)) {
            if (!sent) {
                std::printf("!!! closed by device\n");
            }
            CloseSave(&live, save_path, false);
            return 1;
        }
    }
    return CloseSave(&live, save_path, true) ? 0 : 1;
}
