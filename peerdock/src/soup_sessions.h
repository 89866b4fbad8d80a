// soup_sessions.h - the part of CSoup that serves peer clients: the stream
// events that make, feed and end sessions, the local TCP service, and the
// sends of the exports.
//
// CSoup::Init starts the service (SoupServiceStart) after the lists exist;
// CSoup::Deinit stops it (SoupServiceStop: connection threads first, each
// ending its own session, then the listener, all joined) and ends every
// other session (SoupEndAllSessions) before the lists go. Stream events
// come from the cloud session's engine thread (through CSoup's hooks) and
// from the local connection threads (directly: the service lives inside
// Init and Deinit).
#ifndef PEERDOCK_SOUP_SESSIONS_H
#define PEERDOCK_SOUP_SESSIONS_H

#include <cstdint>
#include <mutex>

#include "peerdock.h"

class CSoup;
class IUdxTcp;
struct LList;
struct LocalTcpService;

// Serving state inside CSoup.
struct SoupServeState {
    SoupServeState() = default;
    ~SoupServeState();
    SoupServeState(const SoupServeState&) = delete;
    SoupServeState& operator=(const SoupServeState&) = delete;

    // Makes "find a session, then take a reference" one step against
    // taking it out of the list (soup_session.h).
    std::mutex session_lock;
    LocalTcpService* tcp = nullptr;  // the local TCP service while it runs
    // Session token number -> session, beside the session list and under
    // the same lock (made by SoupServiceStart, freed with the state).
    LList* tokens = nullptr;
};

// 0 when the service runs (or runs without its port, which is logged), -1
// when it could not start (nothing left open).
int SoupServiceStart(CSoup* soup);
// Stops the connection threads and the listener and waits for all of them.
void SoupServiceStop(CSoup* soup);
// Ends and removes every session of the session list.
void SoupEndAllSessions(CSoup* soup);

// Stream events.
void SoupOnConnect(CSoup* soup, IUdxTcp* stream, int32_t error);
void SoupOnRead(CSoup* soup, IUdxTcp* stream, const void* data, int32_t len);
void SoupOnDisconnect(CSoup* soup, IUdxTcp* stream);

// Sends of the exports, from the host's threads: the length sent, or -1
// when the session token (or the pull handle's session) names none of the
// library's sessions or the send failed. The session is held for the send,
// and a session that begins to end makes the send give up.
int32_t SoupTalkSend(CSoup* soup, void* session, const P2PFrameInfo* info, const void* data,
                     int32_t len);
int32_t SoupAlarmSend(CSoup* soup, void* pull, const P2PAlarmInfo* info, const void* data,
                      int32_t len);

// Test hooks: the local service's port (0 when none) and its busy slots.
uint16_t SoupLocalTcpPortForTest(CSoup* soup);
int SoupLocalTcpSlotsInUseForTest(CSoup* soup);

#endif  // PEERDOCK_SOUP_SESSIONS_H
