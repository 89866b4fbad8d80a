// soup_sessions.cpp - sessions and the local service of this build: none.
#include "soup_sessions.h"

#include "soup.h"

int SoupServiceStart(CSoup* soup) {
    soup->local().started = true;
    return 0;
}

void SoupServiceStop(CSoup* soup) {
    soup->local().started = false;
}

void SoupEndAllSessions(CSoup* /*soup*/) {}

void SoupOnConnect(CSoup* /*soup*/, IUdxTcp* /*stream*/, int32_t /*error*/) {}

void SoupOnRead(CSoup* /*soup*/, IUdxTcp* /*stream*/, const void* /*data*/, int32_t /*len*/) {}

void SoupOnDisconnect(CSoup* /*soup*/, IUdxTcp* /*stream*/) {}

int32_t SoupTalkSend(CSoup* /*soup*/, void* /*session*/, const P2PFrameInfo* /*info*/,
                     const void* /*data*/, int32_t /*len*/) {
    return -1;
}

int32_t SoupAlarmSend(CSoup* /*soup*/, void* /*pull*/, const P2PAlarmInfo* /*info*/,
                      const void* /*data*/, int32_t /*len*/) {
    return -1;
}
