// What the session fuzzers share: a session for requests only whose camera
// request is replaced by the fuzzer's script (no socket per input), a manual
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

inline void Load(const uint8_t* data, size_t size) {
    g_script = Script{};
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

inline CDevTestSession& Session() {
    static CDevMnger manager{DevMngerDeps{}};
    static CDevTestSession session{CDevTestSession::RequestsOnly{}};
    static bool ready = false;
    if (!ready) {
        session.SetDevMnger(&manager);
        session.m_nWndIndex = 0;
        session.SetRequestFunction([](std::string_view verb, std::string_view, std::string_view,
                                      std::string& reply) {
            const std::string& seg = g_script.segments[g_script.next++ % g_script.segments.size()];
            Exchange e;
            e.verb = std::string(verb);
            const int pick = seg.empty() ? 0 : static_cast<unsigned char>(seg[0]) % 4;
            if (pick == 0) {
                std::string body = seg.empty() ? std::string() : seg.substr(1);
                std::erase(body, '\n');
                cJSON* doc = cJSON_ParseWithLength(body.data(), body.size());
                e.unreadable = !cJSON_IsObject(doc);
                cJSON_Delete(doc);
                reply = body;
                e.result = 0;
            } else {
                e.result = pick == 1 ? -1 : pick == 2 ? 404 : 401;
            }
            g_script.exchanges.push_back(e);
            return e.result;
        });
        ready = true;
    }
    return session;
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

// The requests of fuzzers that answer with a request function of their own,
// by path: several documents are read and written in one operation.
struct PathExchange {
    std::string verb;
    std::string path;
    bool unreadable = false;  // a 200 whose body is not a JSON object
};
inline std::vector<PathExchange> g_pathExchanges;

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

}  // namespace sessionfuzz
