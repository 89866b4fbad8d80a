// alarm.h - alarm messages: a peer pulls an alarm's picture or clip, the
// host answers at once and later sends the media, which goes to the peer
// in messages of at most 512 KiB of data each.
//
// Pull handles. The host gets an opaque token per pull that reached it;
// the library keeps a registry from token to {session token, channel,
// ticket, type text}. Tokens are never reused, the host's token is never
// dereferenced, and a session's handles are released when the session is
// freed, so a stale or forged token gives -1 and no memory is touched
// through it. A session keeps at most kAlarmPullsPerSession handles; pulls
// beyond that are refused like a pull the library has no memory for.
//
// Threads: PullAlarmMsg on the session's receive path; SendAlarmMsg on any
// host thread (it holds the session for the send); the registry has its
// own lock.
#ifndef PEERDOCK_ALARM_H
#define PEERDOCK_ALARM_H

#include <cstddef>
#include <cstdint>

#include "peerdock.h"

class CSoup;
struct SoupSession;

// Largest data part of one alarm message.
constexpr int32_t kAlarmChunk = 524288;
constexpr int32_t kAlarmPullsPerSession = 65536;

// A pull: 0 when handled (answered, or silently dropped when the host has
// no OnAlarmPull); -1 when refused (no login, unknown type, no handle).
int PullAlarmMsg(SoupSession* session, const char* chn, const char* ticket, const char* type);

// The worker of P2PSDKSendAlarmMsg: length when every chunk went out; -1
// for a stale token, an ended session, a type that cannot be sent, a bad
// argument or a failed chunk (chunks sent before stay sent).
int32_t SendAlarmMsg(CSoup* soup, void* pull, const P2PAlarmInfo* info, const void* data,
                     int32_t length);

// Releases every handle of the session with that token number.
void AlarmPullsRelease(uintptr_t session_id);
// Handles held right now (tests).
size_t AlarmPullsCountForTest();

#endif  // PEERDOCK_ALARM_H
