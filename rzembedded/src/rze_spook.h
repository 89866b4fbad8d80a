/*
 * Internal layout of the port acceptor, shared by spook.c (object,
 * listener records, listener thread) and spook_session.c (session
 * threads).
 *
 * Locking: one mutex per acceptor guards the listener records, the session
 * table, the session count and the listening socket pointer; its
 * condition is broadcast whenever a session ends or a listener record
 * stops being busy. Lock order: the acceptor's mutex, then the thread
 * pool's (RZ_Thread_Create and terminate are called under it); no
 * callback of a protocol runs under it.
 */
#ifndef RZE_SPOOK_H
#define RZE_SPOOK_H

#include <pthread.h>
#include <stdatomic.h>

#include "rz/spook.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Record states: a record being dropped is neither offered nor reused
 * until its sessions left it and its onDrop ran. */
enum { RECORD_FREE = 0, RECORD_IN_USE = 1, RECORD_DROPPING = 2 };

typedef struct SPookListener {
    char name[RZ_SPOOK2_NAME_MAX + 1];
    SPook2Event Event;
    int inUse; /* RECORD_* */
    /* Counts every add, so that a session holding a copy of an older
     * listener's event can tell that its record was replaced. */
    uint32_t generation;
    /* Sessions inside this listener's probe or onSession right now. */
    int busy;
    /* Dropped from inside one of its own sessions: the record stays
     * RECORD_DROPPING until that session leaves it, and the last session
     * to leave frees it. */
    int orphaned;
} SPookListener;

typedef struct SPookSession {
    RZ_Thread* thread; /* null: the entry is free */
    SockUDP* sock;     /* null once the session closes it */
    int owner;         /* index of the listener record serving it, -1 while sniffing */
    pthread_t tid;     /* the session's OS thread, set with owner */
} SPookSession;

typedef struct SPookPrivated {
    RZ_Alloc* Alloctr;
    uint16_t port;
    SockUDP* listenSock; /* under mutex; written by the listener thread */
    RZ_Thread* listenerThread;
    atomic_int listenerStop;
    atomic_int closing; /* RZ_SPook2_Free runs: sessions end */
    SPookListener listeners[RZ_SPOOK2_LISTENERS];
    uint32_t capacity;
    SPookSession* sessions;
    uint32_t liveSessions;
    pthread_mutex_t mutex;
    pthread_cond_t changed; /* monotonic clock */
} SPookPrivated;

typedef struct SPookBlock {
    SPookPrivated Privated;
    SPook2 Public;
} SPookBlock;

SPookPrivated* rze_spook_private(SPook2* Public);

/* Frees a record that was dropped from inside its own session once no
 * session is inside it any more; mutex held. */
void rze_spook_release_orphan(SPookListener* Listener);

/* Starts the session of an accepted socket, or closes and frees it
 * ("SPook2: Create Session Failed."). Listener thread only. */
void rze_spook_start_session(SPookBlock* block, SockUDP* sock);

/* Peek sizes of the probe rounds and the pause between rounds. */
enum {
    SPOOK_FIRST_PEEK = 4096,
    SPOOK_PEEK_STEP = 2048,
    SPOOK_SNIFF_BUFFER = 16384,
    SPOOK_ROUND_WAIT_USEC = 50000,
    SPOOK_STOP_POLL_USEC = 150000
};

#ifdef __cplusplus
}
#endif

#endif
