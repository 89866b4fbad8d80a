/*
 * The port acceptor of RzEmbedded (SPook2): several protocols share one
 * TCP port. The acceptor listens on the port (all IPv4 interfaces), gives
 * every accepted connection a session thread of its own, offers the first
 * bytes the client sent (peeked, not consumed) to the registered protocol
 * listeners and hands the connection to the first one that claims it.
 *
 * The kernel's accept queue holds as many connections as the acceptor has
 * sessions, so a burst of clients up to the capacity is never dropped.
 *
 * Threads it owns:
 *  - "SPook2Listener" (pool thread, joinable, 16 KiB stack) accepts
 *    connections until the acceptor is freed or reset. It is stopped by
 *    shutting the listening socket down (a close would not wake accept on
 *    Linux), joined, and only then is the socket closed.
 *  - "SPook2Session" (pool thread, detached, 1 MiB stack), one per
 *    connection, at most the session capacity at once. The pool must have
 *    room for them (RZ_Thread_GlobalStartup with a backlog above the
 *    capacity; the default pool has 129 slots).
 *
 * Sniffing, per session:
 *  1. The candidates are the listeners with a probe, copied under the
 *     acceptor's mutex when the session starts: a listener added later is
 *     not offered this connection.
 *  2. The session waits for the client's first bytes without a time limit
 *     (in poll steps of 150 ms that check the stop request), then peeks at
 *     most 4096 bytes. 0 bytes (the client closed) end the session.
 *  3. Each remaining candidate's probe sees the bytes: negative removes it,
 *     positive makes it the owner, 0 keeps it for the next round.
 *  4. Rounds peek 4096, 6144, ... 16384 bytes; between rounds the session
 *     waits until more bytes are readable, at most about 50 ms. After the
 *     16384-byte round without an owner the connection is closed.
 *  5. The owner's onSession serves the connection on the session thread;
 *     afterwards the acceptor closes and frees the socket.
 *
 * Listener records and their users:
 *  1. At most 16 listeners, names of 1..31 characters, unique ignoring
 *     case. addListener replaces a listener of the same name (its onDrop
 *     runs first).
 *  2. dropListener marks the record free at once (no new probe or session
 *     reaches it), asks the sessions inside that listener's onSession to
 *     stop (their thread's terminate reports it; after a grace second
 *     their sockets are shut down, as Free does), waits until no session
 *     is inside its probe or onSession, then runs onDrop. So once it
 *     returns, the listener's user data is no longer used by the acceptor.
 *     It must not be called from that listener's own probe or onSession.
 *  3. Register listeners before clients connect when a connection must be
 *     offered to all of them.
 *
 * Freeing (RZ_SPook2_Free): stops the listener thread, asks every session
 * to stop, waits for them (sessions still blocked after about a second
 * get their socket shut down, which ends any blocking call on it), then
 * drops every listener (each onDrop runs) and frees the block.
 *
 * Results: 0 or -1; argument failures log the family's expect line.
 * The object is used by one thread at a time (threadsafe answers 0); the
 * callbacks run on session threads.
 */
#ifndef RZ_SPOOK_H
#define RZ_SPOOK_H

#include "rz/alloc.h"
#include "rz/common.h"
#include "rz/socket.h"
#include "rz/thread.h"

RZ_BEGIN_DECLS

enum {
    RZ_SPOOK2_LISTENERS = 16,    /* listener records per acceptor */
    RZ_SPOOK2_MIN_SESSIONS = 16, /* smaller capacities are raised to this */
    RZ_SPOOK2_NAME_MAX = 31
};

typedef struct SPook2 SPook2;

/* A protocol's callbacks; any of the four functions may be null. The
 * acceptor keeps a copy of the record. */
typedef struct SPook2Event {
    /* After the listener was added / before its record is reused. */
    void (*onAdd)(SPook2* spook, void* user);
    void (*onDrop)(SPook2* spook, void* user);
    /* The peeked bytes (not terminated) and their count: negative for
     * "not mine", 0 for "not sure yet", positive for "mine". */
    int (*probe)(SPook2* spook, void* user, const void* data, int len);
    /* Serves the claimed connection on the session thread; the socket
     * stays the acceptor's, which closes and frees it afterwards. The
     * result is not used. */
    int (*onSession)(SPook2* spook, void* user, RZ_Thread* thread, SockUDP* sock);
    void* user;
} SPook2Event;

struct SPook2 {
    RZ_OBJECT_HEADER(SPook2); /* typeName "SPook2"; dump does nothing; free = RZ_SPook2_Free */
    uint16_t (*port)(SPook2* self);
    /* SPook2_reset. */
    int (*reset)(SPook2* self, uint16_t port);
    /* 0; -1 for a bad name or event, or when all 16 records are in use. */
    int (*addListener)(SPook2* self, const char* name, const SPook2Event* Event);
    /* 0, also when no listener has that name; -1 for a bad name. */
    int (*dropListener)(SPook2* self, const char* name);
    void (*reserved[4])(void); /* null */
};

/* An acceptor listening on 0.0.0.0:port (port > 0) with room for
 * sessions connections at once (at least 16), on the allocator (null:
 * the process-wide one; sessions allocate from it concurrently, so it
 * should be thread-safe). Null when the port cannot be opened or the
 * listener thread cannot start ("SPook2: Create Acceptor Failed."). */
RZ_API SPook2* RZ_SPook2_Create(RZ_Alloc* Alloctr, uint16_t port, uint32_t sessions);

/* See the top of the file; 0 with the handle cleared, -1 for a null
 * address or handle. */
RZ_API int RZ_SPook2_Free(SPook2** SPook2_r);

/* Moves the acceptor to another port: the same port returns 0 at once
 * while a listener runs on it; otherwise the listener is stopped, the
 * port replaced and a new listener started on it. 0, also when the new
 * port cannot be opened (then no listener runs until the next reset,
 * which may ask for the same port again); -1 for a null acceptor.
 * Sessions already running go on. */
RZ_API int SPook2_reset(SPook2* self, uint16_t port);

RZ_END_DECLS

#endif
