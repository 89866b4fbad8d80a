// pdhost - a camera-side host program for libpeerdock, for tests and for
// trying the library by hand.
//
//   pdhost [--lib PATH] [--settings FILE] [--record FILE] [--loglevel N]
//          [--server HOST:PORT] [--cycles N] [--run-ms N]
//          [--media CH:STREAM=FILE]... [--fps N] [--talk ok|busy|failed]
//          [--alarm TYPE=FILE]... [--rec FILE] [--rec-search N]
//          [--remote-setup echo|N] [--vcon NAME=tcp|udp]...
//
// Each cycle loads the library by absolute path (default: libpeerdock.so
// beside this program), fills a device record from the settings file,
// starts the library, optionally points it at a cloud server, runs for
// --run-ms milliseconds (-1: until SIGINT or SIGTERM), stops it and unloads
// it. SIGINT and SIGTERM end the current cycle cleanly and skip the rest.
// At the end pdhost checks that the library is unmapped and that no thread
// is left, and exits 0 when all went well, 1 when not, 2 for bad usage: an
// option without its value, a number that is not whole or out of its range
// (a --server port is 1 to 65535), a --talk answer of another word, a
// settings or password file that cannot be read.
//
// Settings file, one "key=value" per line ('#' starts a comment):
//   SerialNo, HWVersion, Vendor, MaxCh, ClockBias - the device record;
//   AuthUser - the account OnAuth accepts;
//   AuthPasswordFile - a file whose first line is its password (else the
//     environment variable PDHOST_AUTH_PASSWORD); never taken from argv,
//     never printed or recorded;
//   settings.<name> - the text OnSettings answers for <name>.
// Every callback the library makes is appended as one line to the record
// file (default: none); control characters of a peer's texts in it are
// written as \xNN, so no peer text can end a line or forge another.
//
// Media (media_host.h): --media serves FILE live on channel CH, stream
// STREAM, round and round: .h264/.264 and .h265/.hevc files cut into access
// units at --fps frames a second (default 25), .aac (ADTS) into its frames,
// .alaw/.ulaw (G.711, 8 kHz) into 20 ms blocks. Other channels cannot be
// opened. --talk sets the answer to a call (default busy, as a host that
// plays no audio). --alarm serves FILE for accepted pulls of TYPE (2
// small_img, 3 img, 4 large_img, 5 video); with any --alarm every pull is
// answered "ok", without one "not found".
//
// Recordings (record_host.h): --rec replays FILE (a kind --media takes, cut
// the same way, once through) for every replay a peer opens; --rec-search N
// answers every record search with N records of the first channel asked
// for, one a minute from the search's begin (default: none found).
// --remote-setup answers remote-setup requests with the request itself
// ("echo") or N bytes of "setup". --vcon starts an echo service on
// 127.0.0.1 (TCP or UDP) for each cycle and registers it under NAME; a peer
// reaches it through a vcon whose name is NAME (begin it with "spook").
#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "echo_service.h"
#include "media_host.h"
#include "media_split.h"
#include "netlab/stop_signals.h"
#include "peerdock.h"
#include "record_host.h"
#include "toolsupport/arguments.h"
#include "toolsupport/password.h"

namespace {

struct Settings {
    std::map<std::string, std::string> values;
    std::string password;
    std::string Get(const std::string& key, const std::string& fallback = "") const {
        auto it = values.find(key);
        return it != values.end() ? it->second : fallback;
    }
};

Settings g_settings;
std::string g_record_path;
std::mutex g_record_lock;

// One line per callback, appended whole: control characters (a peer's
// texts may hold line ends) as \xNN.
void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...) {
    if (g_record_path.empty()) {
        return;
    }
    char raw[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(raw, sizeof(raw), format, args);
    va_end(args);
    if (n < 0) {
        return;
    }
    char line[sizeof(raw) * 4 + 1];
    size_t len = 0;
    for (const char* p = raw; *p != '\0'; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) {
            len += static_cast<size_t>(
                std::snprintf(line + len, sizeof(line) - len, "\\x%02X", static_cast<unsigned>(c)));
        } else {
            line[len++] = *p;
        }
    }
    line[len++] = '\n';
    std::lock_guard<std::mutex> guard(g_record_lock);
    int fd = open(g_record_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t ignored = write(fd, line, len);
        (void)ignored;
        close(fd);
    }
}

const char* Text(const char* text) {
    return text != nullptr ? text : "(null)";
}

int32_t OnAuth(void* /*ctx*/, const char* usr, const char* psw) {
    const std::string user = g_settings.Get("AuthUser");
    bool accepted = usr != nullptr && psw != nullptr && !user.empty() &&
                    !g_settings.password.empty() && user == usr && g_settings.password == psw;
    Record("OnAuth usr=%s result=%d", Text(usr), accepted ? 0 : -1);  // never the password
    return accepted ? 0 : -1;
}

int32_t OnPtzCtrl(void* /*ctx*/, const char* chl, const char* act, const char* param1,
                  const char* param2) {
    Record("OnPtzCtrl chl=%s act=%s param1=%s param2=%s", Text(chl), Text(act), Text(param1),
           Text(param2));
    return 0;
}

int32_t OnSettings(void* /*ctx*/, const char* name, char* out, int32_t out_size) {
    std::string key = std::string("settings.") + Text(name);
    auto it = g_settings.values.find(key);
    bool found = it != g_settings.values.end() && out != nullptr && out_size > 0;
    if (found) {
        std::snprintf(out, static_cast<size_t>(out_size), "%s", it->second.c_str());
    }
    Record("OnSettings name=%s result=%d", Text(name), found ? 0 : -1);
    return found ? 0 : -1;
}

int32_t OnCloudOnline(void* /*ctx*/, const char* id) {
    Record("OnCloudOnline id=%s", Text(id));
    return 0;
}

int32_t OnCloudOffline(void* /*ctx*/, const char* id) {
    Record("OnCloudOffline id=%s", Text(id));
    return 0;
}

int32_t OnTraversalEvent(void* /*ctx*/, int32_t kind, int32_t code, uint32_t address, uint16_t port,
                         uint32_t random) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
    Record("OnTraversalEvent kind=%d code=%d address=%u.%u.%u.%u port=%u random=%u", kind, code,
           bytes[0], bytes[1], bytes[2], bytes[3], static_cast<unsigned>(ntohs(port)), random);
    return 0;
}

bool LoadSettings(const std::string& path, Settings* settings) {
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        settings->values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // A password file that cannot be read is an error, not an empty
    // password (which no login can match).
    if (!toolsupport::ReadPassword(settings->Get("AuthPasswordFile"), "PDHOST_AUTH_PASSWORD",
                                   settings->password)) {
        std::fprintf(stderr, "pdhost: cannot read the password file %s\n",
                     settings->Get("AuthPasswordFile").c_str());
        return false;
    }
    return true;
}

void FillRecord(const Settings& settings, P2PDeviceRecord* record) {
    std::memset(record, 0, sizeof(*record));
    std::snprintf(record->SerialNo, sizeof(record->SerialNo), "%s",
                  settings.Get("SerialNo", "PDHOST0000000001").c_str());
    std::snprintf(record->HWVersion, sizeof(record->HWVersion), "%s",
                  settings.Get("HWVersion", "PDHOST-HW1").c_str());
    std::snprintf(record->Vendor, sizeof(record->Vendor), "%s",
                  settings.Get("Vendor", "pdhost").c_str());
    record->MaxCh =
        static_cast<int32_t>(std::strtol(settings.Get("MaxCh", "1").c_str(), nullptr, 10));
    record->ClockBias =
        static_cast<int32_t>(std::strtol(settings.Get("ClockBias", "0").c_str(), nullptr, 10));
    record->OnAuth = &OnAuth;
    record->OnPtzCtrl = &OnPtzCtrl;
    record->OnSettings = &OnSettings;
    record->OnCloudOnline = &OnCloudOnline;
    record->OnCloudOffline = &OnCloudOffline;
    record->OnTraversalEvent = &OnTraversalEvent;
}

// The media options, read once; each cycle's media host gets them.
struct MediaOptions {
    struct Live {
        int32_t channel;
        int32_t stream;
        pdhost::MediaScript script;
    };
    std::vector<Live> live;
    int fps = 25;
    int32_t talk_status = -1;
    bool talk_context = false;
    std::map<int32_t, std::string> alarms;
    pdhost::MediaScript recording;
    int32_t search_items = 0;
    std::string remote_setup;  // "", "echo" or a byte count
    std::vector<std::pair<std::string, pdhost::EchoService::Kind>> vcons;
};

bool EndsWith(const std::string& text, const char* tail) {
    size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

bool ReadWhole(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The script of one media file, by its name's ending: false when it cannot
// be read or is of no known kind.
bool LoadScript(const std::string& path, int fps, pdhost::MediaScript* script) {
    std::string bytes;
    if (!ReadWhole(path, &bytes) || bytes.empty()) {
        return false;
    }
    script->loop = true;
    auto audio = [&](const std::vector<std::string>& frames, const char* codec, uint32_t rate,
                     uint32_t ms_per_frame) {
        for (size_t i = 0; i < frames.size(); ++i) {
            pdhost::MediaFrame frame;
            frame.kind = 0;
            frame.time_stamp = i * ms_per_frame;
            frame.codec = codec;
            frame.sample_rate = rate;
            frame.sample_width = 16;
            frame.channels = 1;
            frame.data = frames[i];
            script->frames.push_back(std::move(frame));
        }
        script->interval_ms = static_cast<int32_t>(ms_per_frame);
    };
    if (EndsWith(path, ".h264") || EndsWith(path, ".264")) {
        script->frames = pdhost::VideoFrames(pdhost::SplitAnnexB(bytes, pdhost::VideoCodec::kH264),
                                             "H264", fps, 0, 0, 0);
        script->interval_ms = 1000 / fps;
    } else if (EndsWith(path, ".h265") || EndsWith(path, ".hevc")) {
        script->frames = pdhost::VideoFrames(pdhost::SplitAnnexB(bytes, pdhost::VideoCodec::kH265),
                                             "H265", fps, 0, 0, 0);
        script->interval_ms = 1000 / fps;
    } else if (EndsWith(path, ".aac")) {
        audio(pdhost::SplitAdts(bytes), "AAC", 44100, 23);
    } else if (EndsWith(path, ".alaw")) {
        audio(pdhost::SplitFixed(bytes, 160), "G711A", 8000, 20);
    } else if (EndsWith(path, ".ulaw")) {
        audio(pdhost::SplitFixed(bytes, 160), "G711U", 8000, 20);
    } else {
        return false;
    }
    return !script->frames.empty();
}

// "CH:STREAM=FILE" into options: false when malformed or unreadable.
bool AddLive(const std::string& spec, MediaOptions* options) {
    size_t colon = spec.find(':');
    size_t eq = spec.find('=');
    if (colon == std::string::npos || eq == std::string::npos || eq < colon) {
        return false;
    }
    MediaOptions::Live live;
    live.channel = static_cast<int32_t>(std::strtol(spec.c_str(), nullptr, 10));
    live.stream = static_cast<int32_t>(std::strtol(spec.c_str() + colon + 1, nullptr, 10));
    if (!LoadScript(spec.substr(eq + 1), options->fps, &live.script)) {
        return false;
    }
    options->live.push_back(std::move(live));
    return true;
}

void Configure(const MediaOptions& options, pdhost::MediaHost* media) {
    for (const MediaOptions::Live& live : options.live) {
        media->SetScript(live.channel, live.stream, live.script);
    }
    media->SetTalkAnswer(options.talk_status, options.talk_context);
    media->SetPullResult(options.alarms.empty() ? -1 : 0);
    for (const auto& [type, data] : options.alarms) {
        P2PAlarmInfo info;
        std::memset(&info, 0, sizeof(info));
        info.Type = type;
        std::snprintf(info.Source, sizeof(info.Source), "pdhost");
        std::snprintf(info.Encoding, sizeof(info.Encoding), type == 5 ? "H264" : "JPEG");
        media->SetAlarmMedia(type, data, info);
    }
    media->SetEventSink([](const std::string& line) { Record("%s", line.c_str()); });
    pdhost::RecordHost& records = media->records();
    records.SetRecording(options.recording);
    pdhost::SearchScript search;
    for (int32_t i = 0; i < options.search_items; ++i) {
        // The begin of the search is not known here: records a minute apart
        // from 2016-06-21 08:00:00 UTC.
        uint32_t begin = 1466496000u + static_cast<uint32_t>(i) * 60u;
        search.items.push_back({0, 1, begin, begin + 59, 0});
    }
    records.SetSearch(search);
    if (options.remote_setup == "echo") {
        records.SetRemoteSetupEcho();
    } else if (!options.remote_setup.empty()) {
        records.SetRemoteSetup(std::atoi(options.remote_setup.c_str()), "setup");
    }
}

int CountThreads() {
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(dir);
    return count;
}

std::string DefaultLibrary() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) {
        return "";
    }
    self[n] = '\0';
    std::string path(self);
    return path.substr(0, path.rfind('/') + 1) + "libpeerdock.so";
}

struct Api {
    const char* (*GetVersion)(void);
    void (*SetLogLevel)(int32_t);
    int32_t (*Init)(const P2PDeviceRecord*);
    int32_t (*Deinit)(void);
    int32_t (*SetTaviServerAddr)(const char*, int32_t);
    int32_t (*GetTaviServerAddr)(const char**, uint16_t*);
    int32_t (*TalkSend)(void*, const P2PFrameInfo*, const void*, int32_t);
    int32_t (*SendAlarm)(void*, const P2PAlarmInfo*, const void*, int32_t);
    int32_t (*AddVconApp)(const char*, int32_t, int32_t (*)(struct sockaddr_in*));
};

template <class F>
bool Bind(void* library, const char* name, F* out) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "pdhost: %s missing: %s\n", name, dlerror());
        return false;
    }
    *out = reinterpret_cast<F>(symbol);
    return true;
}

// The most records --rec-search may ask for.
constexpr int32_t kMaxSearchItems = 100000;

void Usage() {
    std::fprintf(stderr,
                 "usage: pdhost [--lib PATH] [--settings FILE] [--record FILE] [--loglevel N]\n"
                 "              [--server HOST:PORT] [--cycles N] [--run-ms N|-1]\n"
                 "              [--media CH:STREAM=FILE]... [--fps N] [--talk ok|busy|failed]\n"
                 "              [--alarm TYPE=FILE]... [--rec FILE] [--rec-search N]\n"
                 "              [--remote-setup echo|N] [--vcon NAME=tcp|udp]...\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string library_path = DefaultLibrary();
    std::string settings_path;
    std::string server;
    int log_level = 6;
    long cycles = 1;
    long run_ms = 0;
    MediaOptions media_options;
    std::vector<std::string> live_specs;
    std::string rec_path;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        // Every option takes a value, never the next option.
        if (value == nullptr || !toolsupport::IsOptionValue(value)) {
            Usage();
            return 2;
        }
        ++i;
        if (arg == "--lib") {
            library_path = value;
        } else if (arg == "--settings") {
            settings_path = value;
        } else if (arg == "--record") {
            g_record_path = value;
        } else if (arg == "--loglevel") {
            if (!toolsupport::ParseNumber(value, INT_MIN, INT_MAX, log_level)) {
                std::fprintf(stderr, "pdhost: --loglevel wants a number\n");
                return 2;
            }
        } else if (arg == "--server") {
            server = value;
        } else if (arg == "--cycles") {
            if (!toolsupport::ParseNumber(value, 1L, LONG_MAX, cycles)) {
                std::fprintf(stderr, "pdhost: --cycles wants a number from 1\n");
                return 2;
            }
        } else if (arg == "--run-ms") {
            if (!toolsupport::ParseNumber(value, -1L, LONG_MAX, run_ms)) {
                std::fprintf(stderr, "pdhost: --run-ms wants a number of milliseconds or -1\n");
                return 2;
            }
        } else if (arg == "--media") {
            live_specs.push_back(value);
        } else if (arg == "--fps") {
            if (!toolsupport::ParseNumber(value, 1, 1000, media_options.fps)) {
                std::fprintf(stderr, "pdhost: --fps wants 1 to 1000\n");
                return 2;
            }
        } else if (arg == "--talk") {
            std::string answer = value;
            if (answer != "ok" && answer != "busy" && answer != "failed") {
                std::fprintf(stderr, "pdhost: --talk wants ok, busy or failed\n");
                return 2;
            }
            media_options.talk_status = answer == "ok" ? 0 : answer == "busy" ? -1 : -2;
            media_options.talk_context = answer == "ok";
        } else if (arg == "--alarm") {
            std::string spec = value;
            size_t eq = spec.find('=');
            std::string data;
            if (eq == std::string::npos || !ReadWhole(spec.substr(eq + 1), &data)) {
                std::fprintf(stderr, "pdhost: --alarm wants TYPE=FILE (a readable file)\n");
                return 2;
            }
            media_options.alarms[std::atoi(spec.c_str())] = data;
        } else if (arg == "--rec") {
            rec_path = value;
        } else if (arg == "--rec-search") {
            // Each record is held for every search: a bound keeps a mistyped
            // count from taking all memory.
            if (!toolsupport::ParseNumber(value, 0, kMaxSearchItems, media_options.search_items)) {
                std::fprintf(stderr, "pdhost: --rec-search wants 0 to %d\n", kMaxSearchItems);
                return 2;
            }
        } else if (arg == "--remote-setup") {
            media_options.remote_setup = value;
        } else if (arg == "--vcon") {
            std::string spec = value;
            size_t eq = spec.find('=');
            std::string kind = eq != std::string::npos ? spec.substr(eq + 1) : "";
            if (eq == 0 || (kind != "tcp" && kind != "udp") ||
                media_options.vcons.size() >= pdhost::kAddrSlots) {
                std::fprintf(stderr, "pdhost: --vcon wants NAME=tcp|udp (at most %d)\n",
                             pdhost::kAddrSlots);
                return 2;
            }
            media_options.vcons.emplace_back(
                spec.substr(0, eq),
                kind == "tcp" ? pdhost::EchoService::Kind::kTcp : pdhost::EchoService::Kind::kUdp);
        } else {
            Usage();
            return 2;
        }
    }
    if (!rec_path.empty()) {
        if (!LoadScript(rec_path, media_options.fps, &media_options.recording)) {
            std::fprintf(stderr, "pdhost: --rec %s: not a readable file of a known kind\n",
                         rec_path.c_str());
            return 2;
        }
        media_options.recording.loop = false;
        media_options.recording.interval_ms = 0;
    }
    for (const std::string& spec : live_specs) {
        if (!AddLive(spec, &media_options)) {
            std::fprintf(stderr, "pdhost: --media %s: not CH:STREAM=FILE of a known kind\n",
                         spec.c_str());
            return 2;
        }
    }
    if (library_path.empty() || library_path[0] != '/') {
        std::fprintf(stderr, "pdhost: the library needs an absolute path, cycles at least 1\n");
        return 2;
    }
    if (!settings_path.empty() && !LoadSettings(settings_path, &g_settings)) {
        std::fprintf(stderr, "pdhost: cannot read %s\n", settings_path.c_str());
        return 2;
    }
    std::string server_host;
    uint16_t server_port = 0;
    if (!server.empty()) {
        // The library takes the port modulo 65536: "99999" reached another.
        size_t colon = server.rfind(':');
        if (colon == std::string::npos || colon == 0 ||
            !toolsupport::ParsePort(server.substr(colon + 1), server_port)) {
            std::fprintf(stderr, "pdhost: --server wants HOST:PORT (a port from 1 to 65535)\n");
            return 2;
        }
        server_host = server.substr(0, colon);
    }

    // Blocked before any library thread exists, so only sigtimedwait below
    // ever takes them.
    const sigset_t stop_signals = netlab::BlockStopSignals();

    P2PDeviceRecord record;
    FillRecord(g_settings, &record);
    // A sanitizer runtime starts a helper thread with the first thread of
    // the process: let that happen before counting.
    std::thread([] {}).join();
    int threads_before = CountThreads();
    bool ok = true;
    bool stop = false;
    for (long cycle = 1; cycle <= cycles && ok && !stop; ++cycle) {
        void* library = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            std::fprintf(stderr, "pdhost: cannot load %s: %s\n", library_path.c_str(), dlerror());
            return 1;
        }
        Api api{};
        if (!Bind(library, "P2PSDKGetVersion", &api.GetVersion) ||
            !Bind(library, "P2PSDKSetLogLevel", &api.SetLogLevel) ||
            !Bind(library, "P2PSDKInit", &api.Init) ||
            !Bind(library, "P2PSDKDeinit", &api.Deinit) ||
            !Bind(library, "P2PSDKSetTaviServerAddr", &api.SetTaviServerAddr) ||
            !Bind(library, "P2PSDKGetTaviServerAddr", &api.GetTaviServerAddr) ||
            !Bind(library, "P2PSDKVoP2PTalkSend", &api.TalkSend) ||
            !Bind(library, "P2PSDKSendAlarmMsg", &api.SendAlarm) ||
            !Bind(library, "P2PSDKAddVconApp", &api.AddVconApp)) {
            dlclose(library);
            return 1;
        }
        // The media side of this cycle: it calls this library's exports
        // and ends (its threads joined) before the library is unloaded.
        std::vector<std::unique_ptr<pdhost::EchoService>> services;
        auto media = std::make_unique<pdhost::MediaHost>(
            pdhost::MediaHost::Exports{api.TalkSend, api.SendAlarm});
        Configure(media_options, media.get());
        P2PDeviceRecord cycle_record = record;
        media->Fill(&cycle_record);
        cycle_record.OnAuth = &OnAuth;  // the settings file's account
        api.SetLogLevel(log_level);
        std::printf("pdhost: cycle %ld: library %s\n", cycle, api.GetVersion());
        std::fflush(stdout);
        if (api.Init(&cycle_record) != 0) {
            std::fprintf(stderr, "pdhost: P2PSDKInit failed\n");
            ok = false;
        } else {
            if (!server.empty() && api.SetTaviServerAddr(server_host.c_str(), server_port) != 0) {
                std::fprintf(stderr, "pdhost: P2PSDKSetTaviServerAddr failed\n");
                ok = false;
            }
            for (size_t slot = 0; slot < media_options.vcons.size(); ++slot) {
                const auto& [name, kind] = media_options.vcons[slot];
                auto service = std::make_unique<pdhost::EchoService>(kind);
                int index = static_cast<int>(slot);
                if (!service->Start() ||
                    (pdhost::SetSlotAddress(index, service->address()),
                     api.AddVconApp(name.c_str(), kind == pdhost::EchoService::Kind::kTcp ? 0 : 1,
                                    pdhost::SlotAddrFn(index))) != 0) {
                    std::fprintf(stderr, "pdhost: vcon service %s failed\n", name.c_str());
                    ok = false;
                    continue;
                }
                std::printf("pdhost: vcon service %s on 127.0.0.1:%u\n", name.c_str(),
                            static_cast<unsigned>(service->port()));
                services.push_back(std::move(service));
            }
            const char* host = nullptr;
            uint16_t port = 0;
            if (api.GetTaviServerAddr(&host, &port) == 0) {
                std::printf("pdhost: cloud server %s:%u\n", host, static_cast<unsigned>(port));
                std::fflush(stdout);
            }
            if (run_ms != 0) {
                struct timespec limit = {run_ms < 0 ? 86400 * 365L : run_ms / 1000,
                                         run_ms < 0 ? 0 : (run_ms % 1000) * 1000000L};
                siginfo_t info;
                int taken;
                while ((taken = sigtimedwait(&stop_signals, &info, &limit)) < 0 && errno == EINTR) {
                }
                stop = taken > 0;
            }
            if (api.Deinit() != 0) {
                std::fprintf(stderr, "pdhost: P2PSDKDeinit failed\n");
                ok = false;
            }
        }
        services.clear();
        media.reset();
        dlclose(library);
        void* still = dlopen(library_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (still != nullptr) {
            std::fprintf(stderr, "pdhost: the library stayed mapped after dlclose\n");
            dlclose(still);
            ok = false;
        }
    }
    // A joined thread can stay listed for a moment while the kernel
    // releases it (the helper joined before the first count, too, so fewer
    // threads than at the start is no fault: only more is).
    int threads_after = CountThreads();
    for (int i = 0; i < 2000 && threads_after > threads_before; ++i) {
        struct timespec pause = {0, 1000000L};
        nanosleep(&pause, nullptr);
        threads_after = CountThreads();
    }
    std::printf("pdhost: threads before %d after %d\n", threads_before, threads_after);
    if (threads_after > threads_before) {
        std::fprintf(stderr, "pdhost: a library thread outlived P2PSDKDeinit\n");
        ok = false;
    }
    std::printf("pdhost: %s\n", ok ? "done" : "failed");
    return ok ? 0 : 1;
}
