// soup_parse and SoupFilter over arbitrary messages on a fresh session with a
// recording host and stream: no crash, no leak, nothing reaches the host or
// the peer for a refused message, and a session that has not logged in never
// reaches the pan/tilt or settings callbacks.
//
// Input: one flag byte (bit 0: the session starts logged in; bit 1: the host
// accepts any login), then the message.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../peerdock/soup_fakes.h"
#include "pd_log.h"
#include "soup_msg.h"
#include "soup_session.h"

namespace {

int g_auth_calls = 0;
int g_gated_calls = 0;
bool g_accept = false;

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
void OnTalkClose(void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 200000) {
        return 0;
    }
    PdLogSetThreshold(0);
    P2PDeviceRecord record;
    std::memset(&record, 0, sizeof(record));
    record.MaxCh = 1;
    record.OnAuth = &OnAuth;
    record.OnPtzCtrl = &OnPtz;
    record.OnSettings = &OnSettings;
    record.OnTalkClose = &OnTalkClose;
    pdtest::FakeStream stream;
    SoupSession* session = SoupSessionCreate(nullptr, &record, &stream);
    if (session == nullptr) {
        return 0;
    }
    bool authed = (data[0] & 1) != 0;
    g_accept = (data[0] & 2) != 0;
    session->Authed.store(authed ? 1 : 0);
    g_auth_calls = g_gated_calls = 0;

    // The receive path's copy: terminated one byte past the message.
    size_t len = size - 1;
    char* msg = static_cast<char*>(std::malloc(len + 1));
    std::memcpy(msg, data + 1, len);
    msg[len] = '\0';
    int parsed = soup_parse(session, msg, static_cast<int32_t>(len));
    if (parsed == 0) {
        SoupFilter(session);
    } else if (!stream.TakeSent().empty() || g_auth_calls != 0 || g_gated_calls != 0) {
        std::abort();  // a refused message reached somebody
    }
    if (!authed && !g_accept && g_gated_calls != 0) {
        std::abort();  // the gate let a command through
    }
    for (const auto& sent : stream.TakeSent()) {
        if (sent.data.size() >= 1024) {
            std::abort();  // every reply fits its buffer
        }
    }
    std::free(msg);
    SoupSessionDestroy(session);
    return 0;
}
