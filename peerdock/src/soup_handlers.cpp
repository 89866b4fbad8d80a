// soup_handlers.cpp - auth, devinfo, settings, ptz and the live-start gate.
#include "soup_handlers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "live.h"
#include "pd_log.h"
#include "soup_msg.h"
#include "soup_session.h"
#include "soup_text.h"
#include "udx/fastudx.h"

namespace {

// The longest XML entity the escaping writes ("&quot;").
constexpr size_t kEntityMax = 6;
// The auth reply without its two echoed texts, with room to spare.
constexpr size_t kAuthReplyFixed = 64;

// Formats a reply into buf (size bytes) and sends it; a reply longer than
// the buffer goes out cut, still terminated.
void Reply(SoupSession* session, char* buf, size_t size, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void Reply(SoupSession* session, char* buf, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf, size, format, args);
    va_end(args);
    if (n < 0) {
        return;
    }
    SoupReply(session, buf, static_cast<int32_t>(std::strlen(buf)));
}

}  // namespace

int DoAuth(SoupSession* session, const char* usr, const char* psw) {
    const P2PDeviceRecord* device = session->Device;
    if (usr != nullptr && psw != nullptr && device != nullptr && device->OnAuth != nullptr &&
        device->OnAuth(device->UserCtx, usr, psw) == 0) {
        session->Authed.store(1);
        // The login time limit of the stream no longer applies.
        if (session->Stream != nullptr) {
            session->Stream->Admit();
        }
    }
    PD_LOGT("P2P Auth: session[%p]", static_cast<void*>(session));
    uint8_t authed = session->Authed.load();
    // The echo is the peer's own text, whole (a cut answer would read as a
    // refusal). Room for every character escaped is taken first, so no copy
    // of the password is left behind by a growing buffer.
    size_t usr_len = usr != nullptr ? std::strlen(usr) : 0;
    size_t psw_len = psw != nullptr ? std::strlen(psw) : 0;
    SoupText reply;
    reply.Reserve(kAuthReplyFixed + kEntityMax * (usr_len + psw_len));
    reply.Lit("<SOUP version=\"1.0\"><auth usr=\"")
        .Esc(usr)
        .Lit("\" psw=\"")
        .Esc(psw)
        .Lit("\" error=\"")
        .UInt(authed != 0 ? 0u : 2u)
        .Lit("\"/></SOUP>");
    SoupReply(session, reply);
    // The reply held the password: leave no copy in memory.
    reply.Wipe();
    return authed;
}

int DoDevinfo(SoupSession* session) {
    P2PDeviceRecord device;
    SoupSessionDevice(session, &device);
    char reply[kDevinfoReplySize];
    Reply(session, reply, sizeof(reply), "<SOUP version=\"1.0\"><devinfo camcnt=\"%d\"/></SOUP>",
          device.MaxCh);
    PD_LOGT("soup devinfo:max_ch:%d", device.MaxCh);
    return 0;
}

int DoSettings(SoupSession* session, const char* vin, const char* method) {
    if (session->Authed.load() == 0) {
        PD_LOGE("settings not login yet?\?!");
        return -1;
    }
    if (method != nullptr && std::strncmp(method, "write", 5) == 0) {
        PD_LOGE("not implement settings write method");
        return 0;
    }
    const P2PDeviceRecord* device = session->Device;
    if (device == nullptr || device->OnSettings == nullptr) {
        return -1;
    }
    char buf[kSettingsReplySize];
    std::memset(buf, 0, sizeof(buf));
    if (device->OnSettings(device->UserCtx, vin != nullptr ? vin : "", buf,
                           static_cast<int32_t>(sizeof(buf))) != 0) {
        return -1;
    }
    buf[sizeof(buf) - 1] = '\0';  // whatever the host wrote
    PD_LOGI("settings:%s", buf);
    // An empty text is no reply: there is nothing to send.
    if (buf[0] != '\0') {
        SoupReply(session, buf, static_cast<int32_t>(std::strlen(buf)));
    }
    return 0;
}

int DoPtz(SoupSession* session, const char* chl, const char* act, const char* param1,
          const char* param2, const char* ticket) {
    if (chl == nullptr || act == nullptr || param1 == nullptr || param2 == nullptr) {
        PD_LOGE("got a nil ptz cmd");
        return -1;
    }
    if (session->Authed.load() == 0) {
        PD_LOGE("ptz not login yet?\?!");
        return -1;
    }
    const P2PDeviceRecord* device = session->Device;
    int32_t result = -1;
    if (device != nullptr && device->OnPtzCtrl != nullptr) {
        result = device->OnPtzCtrl(device->UserCtx, chl, act, param1, param2);
    }
    SoupText reply;
    reply.Lit("<SOUP version=\"1.0\"><ptz error=\"")
        .Int(result)
        .Lit("\" ticket=\"")
        .Esc(ticket)
        .Lit("\"/></SOUP>");
    SoupReply(session, reply);
    return 0;
}

int DoStreamReq(SoupSession* session, int32_t ch, int32_t stream) {
    if (session->Authed.load() == 0) {
        PD_LOGE("streamreq not login yet?\?!");
        return -1;
    }
    if (stream < 0 || stream > 2) {
        PD_LOGE("invalid stream No:%d", stream);
        return -1;
    }
    session->LiveCh.store(ch);
    session->LiveStream.store(stream);
    return StartLiveStream(session);
}
