// soup_session.h - one peer client's SOUP session and the session list.
//
// A session exists per stream (a cloud stream of the engine or a local TCP
// connection) from the stream's connect event to its disconnect, or until
// the library stops. The session list of CSoup maps the stream's pointer
// value (native size) to a pointer to the heap record below.
//
// Threads. One stream's events (connect, reads, disconnect) come from one
// thread at a time: the engine's service thread or the connection's own
// thread. Each message is parsed and dispatched on that thread, so the
// fields written by the receive path alone (MsgList, VconData, TalkData)
// need no lock. Fields that workers and the host's threads read as well are
// atomics: the live request (LiveCh, LiveStream, LiveStart, LiveBufSize) is
// written before its flags are set and read after the sender saw them. The
// vcon list is shared with the vcon workers under VconLock (vcon.h). The host's thread reaches a
// session only through SoupSessionAcquire* (exports) and CSoup::Deinit.
//
// Tokens. The host never sees a session's address: OnTalkOpen and the alarm
// pull handles name a session by its token, a pointer-sized number that no
// other session of the process ever gets. A freed record's address may come
// back for another client; a token cannot.
//
// Life and ownership:
//  1. SoupSessionCreate makes the record; InitSoupSession puts it in the
//     list, which then owns it.
//  2. SoupSessionAcquire/AcquireByPointer/AcquireByToken find a listed
//     session and take a reference under the list's reference lock;
//     SoupSessionRelease gives it back. A reference keeps the record's
//     memory valid.
//  3. Ending a session (disconnect or library stop) marks it Ending under
//     the same lock (no lookup finds it from then on, and nobody else can
//     take it), then DeinitSoupSession: Running drops to 0 (sends waiting
//     for room give up, the live sender leaves its loop), it waits until no
//     other reference is left, closes the talk context, and waits for the
//     live sender and the workers (and joins the vcon workers' threads);
//     only then does the record leave the list, and it frees the record,
//     the vcon records left in its list and its alarm pull handles.
//  4. So a stream's session is listed until nothing of it uses the stream
//     any more. The disconnect of a stream whose session someone else is
//     ending (the library's stop) waits until it has left the list: the
//     engine frees a stream as soon as its disconnect returns.
#ifndef PEERDOCK_SOUP_SESSION_H
#define PEERDOCK_SOUP_SESSION_H

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "peerdock.h"
#include "session_worker.h"
#include "vcon_threads.h"

class CSoup;
class IUdxTcp;
struct LList;

// Longest message a session takes; longer ones are dropped.
constexpr int32_t kSoupMsgMax = 102400;

// SOUP version codes.
constexpr int32_t kSoupVersion10 = 16;
constexpr int32_t kSoupVersion11 = 17;
constexpr int32_t kSoupVersion20 = 32;

struct SoupSession {
    LList* MsgList = nullptr;  // keys of the message being handled
    std::atomic<int32_t> SoupVersion{0};
    IUdxTcp* Stream = nullptr;
    std::atomic<uint8_t> Running{0};
    std::atomic<int32_t> LiveCh{0};
    std::atomic<int32_t> LiveStream{0};
    std::atomic<uint8_t> StreamChanged{0};
    std::atomic<int32_t> LiveStart{0};
    std::atomic<uint8_t> Authed{0};
    SessionWorker LiveThread;  // the live sender (live.h)
    std::atomic<uint8_t> Streaming{0};
    std::atomic<uint8_t> AttachReq{0};
    std::atomic<uint8_t> StopReq{0};
    std::atomic<int32_t> LiveBufSize{0};
    const P2PDeviceRecord* Device = nullptr;  // callbacks and UserCtx; see SoupSessionDevice
    void* LiveCtx = nullptr;                  // the live sender's only
    std::atomic<void*> TalkCtx{nullptr};      // taken by exchange: closed once
    const void* TalkData = nullptr;           // payload of the current VoP2P data message
    LList* VconList = nullptr;
    std::atomic<int32_t> Workers{0};
    const void* VconData = nullptr;  // payload of the current vcon data message
    int32_t VconDataLen = 0;
    int32_t StreamBufSize[3] = {1258291, 314572, 157286};
    int32_t TimeOffset = 0;  // the live sender's only

    // Not in the record's traditional layout:
    CSoup* Soup = nullptr;         // null for a session made without a server (tests)
    std::atomic<int32_t> Refs{0};  // references besides the list's
    uintptr_t Id = 0;              // the token's number, never 0, never reused
    bool Ending = false;           // session_lock: being ended, no longer found
    int32_t AlarmPulls = 0;        // pull handles made (receive path only)
    // Virtual connections (vcon.h): a lookup in VconList with its reference
    // is one step against a worker's removal; the workers' threads are
    // joined at the end.
    std::mutex VconLock;
    VconThreads VconJoin;
};

// A new record for stream with its lists, Running 1, or null (no memory).
// soup may be null; then device is the record the handlers read.
SoupSession* SoupSessionCreate(CSoup* soup, const P2PDeviceRecord* device, IUdxTcp* stream);
// Frees a record that is in no list (lists included); null is ignored.
void SoupSessionDestroy(SoupSession* session);

// The device record as the handlers see it: a copy taken under the
// server's lock, so no text or count is seen half-updated.
void SoupSessionDevice(const SoupSession* session, P2PDeviceRecord* out);

// Creates the session of stream and appends it to soup's list: 0, or -1
// (the record is then freed).
int InitSoupSession(CSoup* soup, IUdxTcp* stream);
// Ends a session that was taken (see above), takes it out of soup's list
// (soup may be null for a session that was never listed) and frees it.
void DeinitSoupSession(CSoup* soup, SoupSession* session);

// The listed session of stream with a reference taken, or null.
SoupSession* SoupSessionAcquire(CSoup* soup, IUdxTcp* stream);
// The listed session at that address with a reference taken, or null.
SoupSession* SoupSessionAcquireByPointer(CSoup* soup, const void* session);
// The session's token, as the host gets it.
void* SoupSessionToken(const SoupSession* session);
// The listed session of a token with a reference taken, or null (a session
// the host names that has gone or never was).
SoupSession* SoupSessionAcquireByToken(CSoup* soup, const void* token);
void SoupSessionRelease(SoupSession* session);
// Takes the session of stream for its end (marks it Ending): the session,
// or null when stream has none or another thread is ending it.
SoupSession* SoupSessionTake(CSoup* soup, IUdxTcp* stream);
// Takes the first listed session that nobody is ending, or null.
SoupSession* SoupSessionTakeFirst(CSoup* soup);
// Waits until stream has no session in the list: true when it had one
// (another thread was ending it), false when it had none to begin with.
bool SoupSessionWaitGone(CSoup* soup, IUdxTcp* stream);

// One received message of stream (OnRead and OnMsgRead).
void SoupRecv(CSoup* soup, IUdxTcp* stream, const void* data, int32_t len);
// The same for a session the caller holds (tests, fuzzing): parse, filter,
// empty the message list.
void SoupHandleMessage(SoupSession* session, const void* data, int32_t len);

#endif  // PEERDOCK_SOUP_SESSION_H
