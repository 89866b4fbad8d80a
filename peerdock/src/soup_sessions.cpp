// soup_sessions.cpp - stream events, the service's start and stop, and the
// sends of the exports.
#include "soup_sessions.h"

#include "alarm.h"
#include "llist.h"
#include "local_tcp.h"
#include "pd_log.h"
#include "soup.h"
#include "soup_session.h"
#include "talk.h"
#include "udx/fastudx.h"

SoupServeState::~SoupServeState() {
    if (tokens != nullptr) {
        LListDestroy(&tokens);
    }
}

int SoupServiceStart(CSoup* soup) {
    if (soup->serve().tokens == nullptr) {
        soup->serve().tokens = LListInit();
        if (soup->serve().tokens == nullptr) {
            return -1;
        }
    }
    return LocalTcpServiceStart(soup, &soup->serve().tcp);
}

void SoupServiceStop(CSoup* soup) {
    LocalTcpServiceStop(soup->serve().tcp);
    soup->serve().tcp = nullptr;
}

void SoupEndAllSessions(CSoup* soup) {
    while (SoupSession* session = SoupSessionTakeFirst(soup)) {
        DeinitSoupSession(soup, session);
    }
}

void SoupOnConnect(CSoup* soup, IUdxTcp* stream, int32_t error) {
    if (stream == nullptr || error != 0) {
        return;  // a stream that never came up has no session
    }
    stream->SetBufferSize(314572);
    InitSoupSession(soup, stream);
}

void SoupOnRead(CSoup* soup, IUdxTcp* stream, const void* data, int32_t len) {
    SoupRecv(soup, stream, data, len);
}

void SoupOnDisconnect(CSoup* soup, IUdxTcp* stream) {
    SoupSession* session = SoupSessionTake(soup, stream);
    if (session == nullptr) {
        // Another thread (the library's stop) is ending it: the stream is
        // freed when this returns, so not before that end is complete.
        if (!SoupSessionWaitGone(soup, stream)) {
            PD_LOGE("session not found!!");
        }
        return;
    }
    DeinitSoupSession(soup, session);
    // The session has ended: its Running flag reads 0 from here on.
    PD_LOGI("udx disconnect session:[%p] , tcpAlive:%d", static_cast<void*>(stream), 0);
}

int32_t SoupTalkSend(CSoup* soup, void* session, const P2PFrameInfo* info, const void* data,
                     int32_t len) {
    SoupSession* held = SoupSessionAcquireByToken(soup, session);
    if (held == nullptr) {
        return -1;
    }
    int32_t result = VoP2PTalkSend(held, info, data, len);
    SoupSessionRelease(held);
    return result;
}

int32_t SoupAlarmSend(CSoup* soup, void* pull, const P2PAlarmInfo* info, const void* data,
                      int32_t len) {
    return SendAlarmMsg(soup, pull, info, data, len);
}

uint16_t SoupLocalTcpPortForTest(CSoup* soup) {
    return LocalTcpServicePort(soup->serve().tcp);
}

int SoupLocalTcpSlotsInUseForTest(CSoup* soup) {
    return LocalTcpServiceSlotsInUse(soup->serve().tcp);
}
