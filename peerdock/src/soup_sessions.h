// soup_sessions.h - the part of CSoup that serves peer clients: the session
// list's records and the local TCP service with its connection slots.
//
// CSoup::Init starts the service (SoupServiceStart) after the lists exist;
// CSoup::Deinit stops it (SoupServiceStop: connection threads first, then
// the listener, each joined) and ends every session (SoupEndAllSessions)
// before the lists go. The stream hooks come from the cloud session's
// engine thread and the local connection threads.
//
// This build serves no sessions yet: the service opens no socket, the
// session list stays empty, and the talk and alarm sends find no session.
#ifndef PEERDOCK_SOUP_SESSIONS_H
#define PEERDOCK_SOUP_SESSIONS_H

#include <cstdint>

#include "peerdock.h"

class CSoup;
class IUdxTcp;

// The local TCP service's state inside CSoup.
struct SoupLocalService {
    bool started = false;
};

// 0 when the service runs, -1 when it could not start (nothing left open).
int SoupServiceStart(CSoup* soup);
// Stops the connection threads and the listener and waits for all of them.
void SoupServiceStop(CSoup* soup);
// Ends and removes every session of the session list.
void SoupEndAllSessions(CSoup* soup);

// Stream events of the cloud session.
void SoupOnConnect(CSoup* soup, IUdxTcp* stream, int32_t error);
void SoupOnRead(CSoup* soup, IUdxTcp* stream, const void* data, int32_t len);
void SoupOnDisconnect(CSoup* soup, IUdxTcp* stream);

// Sends of the exports: the length sent, or -1 when the session (or the
// pull request's session) is not one of the library's sessions or the send
// failed.
int32_t SoupTalkSend(CSoup* soup, void* session, const P2PFrameInfo* info, const void* data,
                     int32_t len);
int32_t SoupAlarmSend(CSoup* soup, void* pull, const P2PAlarmInfo* info, const void* data,
                      int32_t len);

#endif  // PEERDOCK_SOUP_SESSIONS_H
