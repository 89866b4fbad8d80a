// soup_parse and SoupFilter over arbitrary messages on a fresh session with a
// recording host and stream: no crash, no leak, nothing reaches the host or
// the peer for a refused message, and a session that has not logged in never
// reaches the pan/tilt, settings, live, talk or alarm callbacks. Live
// sender starts are recorded, not made; the talk context the host hands out
// is closed exactly once when the session ends.
//
// Input: one flag byte, then the message. Flag bits: 0 the session starts
// logged in; 1 the host accepts any login; 2 a talk is open before the
// message; 3-4 the host's verdict for calls and pulls (0, -1, -2, 7).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../peerdock/soup_fakes.h"
#include "pd_log.h"
#include "session_worker.h"
#include "soup_msg.h"
#include "soup_session.h"

namespace {

int g_auth_calls = 0;
int g_gated_calls = 0;
int g_worker_starts = 0;
int g_talks_given = 0;
int g_talk_closes = 0;
int g_talk_data_without_talk = 0;
bool g_accept = false;
int32_t g_verdict = 0;
int g_talk;  // the host's talk context

int32_t OnAuth(void*, const char*, const char*) {
    ++g_auth_calls;
    return g_accept ? 0 : -1;
}
int32_t OnPtz(void*, const char*, const char*, const char*, const char*) {
    ++g_gated_calls;
    return 0;
}
int32_t OnSettings(void*, const char*, char* out, int32_t size) {
    ++g_gated_calls;
    std::memset(out, 'x', static_cast<size_t>(size));  // no terminator: the library adds it
    return 0;
}
void* OnTalkOpen(void*, void*, int32_t, int32_t* status) {
    ++g_gated_calls;
    ++g_talks_given;
    *status = g_verdict;
    return &g_talk;
}
void OnTalkData(void* talk, const P2PFrameInfo*, const void* data, int32_t len) {
    if (talk != &g_talk || len < 0 || (len > 0 && data == nullptr)) {
        ++g_talk_data_without_talk;
    }
}
void OnTalkClose(void* talk) {
    if (talk == &g_talk) {
        ++g_talk_closes;
    }
}
int32_t OnAlarmPull(void*, void* pull, int32_t, int32_t, int32_t type) {
    ++g_gated_calls;
    if (pull == nullptr || type < 0 || type > 5) {
        std::abort();
    }
    return g_verdict;
}
int RecordStart(const char*) {
    ++g_worker_starts;
    return 11;  // EAGAIN: recorded, not made
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 200000) {
        return 0;
    }
    PdLogSetThreshold(0);
    PdSetSessionWorkerHookForTest(&RecordStart);
    P2PDeviceRecord record;
    std::memset(&record, 0, sizeof(record));
    record.MaxCh = 1;
    record.OnAuth = &OnAuth;
    record.OnPtzCtrl = &OnPtz;
    record.OnSettings = &OnSettings;
    record.OnTalkOpen = &OnTalkOpen;
    record.OnTalkData = &OnTalkData;
    record.OnTalkClose = &OnTalkClose;
    record.OnAlarmPull = &OnAlarmPull;
    pdtest::FakeStream stream;
    SoupSession* session = SoupSessionCreate(nullptr, &record, &stream);
    if (session == nullptr) {
        return 0;
    }
    bool authed = (data[0] & 1) != 0;
    g_accept = (data[0] & 2) != 0;
    static const int32_t kVerdicts[4] = {0, -1, -2, 7};
    g_verdict = kVerdicts[(data[0] >> 3) & 3];
    session->Authed.store(authed ? 1 : 0);
    g_auth_calls = g_gated_calls = g_worker_starts = 0;
    g_talks_given = g_talk_closes = g_talk_data_without_talk = 0;
    if ((data[0] & 4) != 0) {
        session->TalkCtx.store(&g_talk);
        g_talks_given = 1;
    }

    // The receive path's copy: terminated one byte past the message.
    size_t len = size - 1;
    char* msg = static_cast<char*>(std::malloc(len + 1));
    std::memcpy(msg, data + 1, len);
    msg[len] = '\0';
    int parsed = soup_parse(session, msg, static_cast<int32_t>(len));
    if (parsed == 0) {
        SoupFilter(session);
    } else if (!stream.TakeSent().empty() || g_auth_calls != 0 || g_gated_calls != 0 ||
               g_worker_starts != 0) {
        std::abort();  // a refused message reached somebody
    }
    if (!authed && !g_accept && (g_gated_calls != 0 || g_worker_starts != 0)) {
        std::abort();  // the gate let a command through
    }
    if (g_talk_data_without_talk != 0) {
        std::abort();
    }
    for (const auto& sent : stream.TakeSent()) {
        // Fixed-size replies fit their buffer; auth, ptz, talk and alarm
        // answers are built whole around what the peer sent, and vcon data
        // carries the record server's replies (search, replay description).
        bool built_whole = sent.data.find("<VoP2P") != std::string::npos ||
                           sent.data.find("<AlarmMsg") != std::string::npos ||
                           sent.data.rfind("<SOUP version=\"1.0\"><auth ", 0) == 0 ||
                           sent.data.rfind("<SOUP version=\"1.0\"><ptz ", 0) == 0 ||
                           sent.data.rfind("<SOUP version=\"1.1\"><vcon cmd=\"data\"", 0) == 0;
        if (!built_whole && sent.data.size() >= 1024) {
            std::abort();
        }
    }
    std::free(msg);
    DeinitSoupSession(nullptr, session);
    if (g_talk_closes != g_talks_given) {
        std::abort();  // a talk context closed twice, or never
    }
    PdSetSessionWorkerHookForTest(nullptr);
    return 0;
}
