// What the session fuzzers share: a session for requests only whose camera
// request is replaced by the fuzzer's script (no socket per input), the main
// window's session over it, answers for fuzzers that see paths, a manual
// clock (the reset-key wait costs nothing), logs that go nowhere, a dummy
// handshake constant, and the check that an operation never writes back a
// document it could not read.
//
// Input: segments separated by NUL bytes; request k of an operation gets
// segment k (cycling). A segment's first byte picks the answer (0: status
// 200 with the rest as the body, LFs dropped as the camera core drops
// them; 1: -1 as a failed send; 2: 404; 3: 401), the rest is the body.
#pragma once

#include <cjson/cJSON.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/devmnger.h"
#include "common/logfile.h"
#include "fuzz_check.h"
#include "pl/clock.h"
#include "pl/secrets.h"
#include "pl/usermessage.h"
#include "qvtest/temp_dir.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"

namespace sessionfuzz {

struct Exchange {
    std::string verb;
    int result = 0;
    bool unreadable = false;  // a 200 whose body is not a JSON object
};

struct Script {
    std::vector<std::string> segments;
    size_t next = 0;
    std::vector<Exchange> exchanges;
};

inline Script g_script;

inline void Initialize() {
    SetLogDir("/nonexistent-qv-fuzz/logs");
    static pl::ManualClock clock;
    pl::SetClock(&clock);
    pl::SetUserMessageHandler([](std::string_view, std::string_view, unsigned) { return 1; });
    static const qvtest::TempDir folder;
    const std::string secrets = folder.Path("station-secrets.ini");
    FILE* f = std::fopen(secrets.c_str(), "w");
    if (f == nullptr) {
        std::abort();
    }
    std::fputs("[Secrets]\nFactoryHandshakeConstant=Hs-dummy-fhc14\n", f);
    std::fclose(f);
    ::chmod(secrets.c_str(), 0600);
    pl::SetSecretsFilePath(secrets);
}

// The requests of fuzzers that see which document each request reads or
// writes, by path: several documents are read and written in one operation.
struct PathExchange {
    std::string verb;
    std::string path;
    bool unreadable = false;  // a 200 whose body is not a JSON object
};
inline std::vector<PathExchange> g_pathExchanges;

// A new script from the input; no request is made yet.
inline void Load(const uint8_t* data, size_t size) {
    g_script = Script{};
    g_pathExchanges.clear();
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            g_script.segments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    g_script.segments.push_back(current);
}

// An operation from the script's first segment, with no path requests yet.
inline void BeginOperation() {
    g_script.next = 0;
    g_pathExchanges.clear();
}

inline bool IsJsonObject(const std::string& text) {
    cJSON* doc = cJSON_ParseWithLength(text.data(), text.size());
    const bool object = cJSON_IsObject(doc);
    cJSON_Delete(doc);
    return object;
}

// The answer of the script's next segment: its first byte picks status 0
// with the rest of the segment as `reply` (untouched otherwise), -1 (a
// failed send), 404 or `third`.
inline int NextAnswer(int third, std::string& reply) {
    const std::string& seg = g_script.segments[g_script.next++ % g_script.segments.size()];
    const int pick = seg.empty() ? 0 : static_cast<unsigned char>(seg[0]) % 4;
    if (pick == 0) {
        reply = seg.empty() ? std::string() : seg.substr(1);
        return 0;
    }
    return pick == 1 ? -1 : pick == 2 ? 404 : third;
}

// Keeps a request with its path and whether its status-0 `reply` was
// unreadable.
inline void KeepPathExchange(std::string_view verb, std::string_view path, int result,
                             const std::string& reply) {
    g_pathExchanges.push_back(
        {std::string(verb), std::string(path), result == 0 && !IsJsonObject(reply)});
}

// A session for requests only, on a device manager of its own, whose camera
// request is `request`.
struct RequestsOnlySession {
    explicit RequestsOnlySession(CDevTestSession::RequestFunction request) {
        session.SetDevMnger(&manager);
        session.m_nWndIndex = 0;
        session.SetRequestFunction(std::move(request));
    }
    CDevMnger manager{DevMngerDeps{}};
    CDevTestSession session{CDevTestSession::RequestsOnly{}};
};

// The script's answer as the camera core gives it: LFs dropped from a body.
inline int ScriptAnswer(std::string_view verb, std::string_view, std::string_view,
                        std::string& reply) {
    Exchange e;
    e.verb = std::string(verb);
    e.result = NextAnswer(401, reply);
    if (e.result == 0) {
        std::erase(reply, '\n');
        e.unreadable = !IsJsonObject(reply);
    }
    g_script.exchanges.push_back(e);
    return e.result;
}

// The session every session fuzzer asks, answered by ScriptAnswer.
inline CDevTestSession& Session() {
    static RequestsOnlySession fuzzed(&ScriptAnswer);
    return fuzzed.session;
}

inline bool In(int value, std::initializer_list<int> allowed) {
    for (int a : allowed) {
        if (a == value) {
            return true;
        }
    }
    return false;
}

// Runs one operation from a fresh request count. For a read-modify-write
// (`rmw`), aborts when it wrote (PUT or POST) after a GET whose 200 body was
// not a JSON object.
template <class Op>
int Run(Op op, bool rmw = false) {
    g_script.next = 0;
    g_script.exchanges.clear();
    const int result = op();
    bool unreadableRead = false;
    for (const Exchange& e : g_script.exchanges) {
        if (e.verb == "GET" && e.result == 0 && e.unreadable) {
            unreadableRead = true;
        }
        if (rmw && (e.verb == "PUT" || e.verb == "POST") && unreadableRead) {
            std::abort();
        }
    }
    return result;
}

// Aborts when `path` was written after a read of it that was not a JSON object.
inline void NeverWrittenUnread(const std::string& path) {
    bool unread = false;
    for (const PathExchange& e : g_pathExchanges) {
        if (e.path != path) {
            continue;
        }
        if (e.verb == "GET") {
            unread = unread || e.unreadable;
        } else if (unread) {
            std::abort();
        }
    }
}

// A sink without a window: nothing kept, every box answered OK.
class NullOutput final : public SessionOutput {
  public:
    void Status(std::string_view) override {}
    void ChannelLog(std::string_view) override {}
    void SessionLog(std::string_view) override {}
    void Passed(std::string_view) override {}
    void Failed(std::string_view) override {}
    void DeviceInfo(std::string_view) override {}
    void ResultLine(std::string_view, int) override {}
    void Caption(bool, std::string_view) override {}
    int Box(std::string_view, std::string_view, pl::UINT) override { return pl::IDOK; }
};

// A session in the main window's mode, its output dropped, whose requests
// Session() answers; each request is also kept with its path.
inline CDevTestSession& MainWindowSession() {
    static NullOutput output;
    static CDevTestSession session{SessionMode::MainWindow};
    static bool ready = false;
    if (!ready) {
        session.SetOutput(&output);
        session.SetRequestFunction([](std::string_view verb, std::string_view path,
                                      std::string_view body, std::string& reply) {
            const int rc = Session().HttpRequest(verb, path, "", body, reply);
            const Exchange& e = g_script.exchanges.back();
            g_pathExchanges.push_back(
                {std::string(verb), std::string(path), e.result == 0 && e.unreadable});
            return rc;
        });
        ready = true;
    }
    return session;
}

}  // namespace sessionfuzz
