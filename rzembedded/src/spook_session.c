/*
 * Session threads of the port acceptor: sniffing a connection's first
 * bytes and handing it to the listener that claims it.
 *
 * Each session works on a copy of the candidate events taken under the
 * acceptor's mutex when it starts. Before every probe round it checks,
 * again under the mutex, that each candidate's record still holds the
 * same listener (same generation) and marks those records busy until the
 * round ends, and the owner's record until its onSession returns. So a
 * protocol that drops its listener (dropListener waits for busy records)
 * never has its user data used after it left.
 *
 * Waiting never spins: the first bytes are awaited in poll steps that
 * check the stop request, and the pause between rounds waits for more
 * bytes than were peeked (rze_socket_wait_more), at most about 50 ms.
 *
 * A session that found its owner enters onSession only while the owner's
 * record is still in use, and notes the record in its entry in the same
 * step: a dropListener that began meanwhile either finds the session
 * there (and asks it to stop) or is never entered by it.
 *
 * A connection must be claimed within the claim time (10 s) from its
 * accept, or it is closed and its entry freed: otherwise a few clients
 * that connect and stay silent would hold every entry, and the listener
 * (which waits for a free entry) would serve nobody else.
 */
#include <poll.h>
#include <stdatomic.h>
#include <string.h>
#include <time.h>

#include "rz/spook.h"
#include "rze_check.h"
#include "rze_socket.h"
#include "rze_spook.h"
#include "rze_spook_seams.h"

enum { SESSION_STACK = 1048576, DEFAULT_CLAIM_MSEC = 10000 };

static _Atomic uint32_t g_claimMsec = DEFAULT_CLAIM_MSEC;

void rze_spook_set_claim_msec(uint32_t msec) {
    atomic_store(&g_claimMsec, msec != 0 ? msec : DEFAULT_CLAIM_MSEC);
}

static uint64_t now_msec(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

typedef struct Candidate {
    SPook2Event Event;
    int index;
    uint32_t generation;
    int alive;
    int marked; /* busy count taken for the current round */
} Candidate;

static int session_stopping(SPookPrivated* Privated, RZ_Thread* self) {
    return atomic_load(&Privated->closing) || self->terminate(self);
}

/* Copies the in-use listeners that have a probe; mutex taken here. */
static int take_candidates(SPookPrivated* Privated, RZ_Thread* self, Candidate* candidates) {
    int count = 0;
    pthread_mutex_lock(&Privated->mutex);
    for (int i = 0; i < RZ_SPOOK2_LISTENERS && !session_stopping(Privated, self); ++i) {
        const SPookListener* Listener = &Privated->listeners[i];
        if (Listener->inUse == RECORD_IN_USE && Listener->Event.probe != NULL) {
            Candidate* c = &candidates[count++];
            memset(c, 0, sizeof *c);
            c->Event = Listener->Event;
            c->index = i;
            c->generation = Listener->generation;
            c->alive = 1;
        }
    }
    pthread_mutex_unlock(&Privated->mutex);
    return count;
}

/* Marks the records of the live candidates busy, dropping candidates whose
 * record was dropped or replaced meanwhile; the number still alive. */
static int mark_round(SPookPrivated* Privated, Candidate* candidates, int count) {
    int alive = 0;
    pthread_mutex_lock(&Privated->mutex);
    for (int k = 0; k < count; ++k) {
        Candidate* c = &candidates[k];
        SPookListener* Listener = &Privated->listeners[c->index];
        if (c->alive &&
            (Listener->inUse != RECORD_IN_USE || Listener->generation != c->generation)) {
            c->alive = 0;
        }
        if (c->alive) {
            Listener->busy++;
            c->marked = 1;
            ++alive;
        }
    }
    pthread_mutex_unlock(&Privated->mutex);
    return alive;
}

/* Ends the busy marks of the round, except the owner's. */
static void unmark_round(SPookPrivated* Privated, Candidate* candidates, int count, int owner) {
    pthread_mutex_lock(&Privated->mutex);
    for (int k = 0; k < count; ++k) {
        if (candidates[k].marked && k != owner) {
            Privated->listeners[candidates[k].index].busy--;
            rze_spook_release_orphan(&Privated->listeners[candidates[k].index]);
            candidates[k].marked = 0;
        }
    }
    pthread_cond_broadcast(&Privated->changed);
    pthread_mutex_unlock(&Privated->mutex);
}

/* Waits until deadline (monotonic ms) for the first bytes; 1 when
 * readable, 0 when the time ran out or the session is asked to stop. */
static int wait_first_bytes(SPookPrivated* Privated, RZ_Thread* self, SockUDP* sock,
                            uint64_t deadline) {
    int fd = rze_socket_private(sock)->s;
    while (!session_stopping(Privated, self)) {
        uint64_t now = now_msec();
        if (now >= deadline) {
            return 0;
        }
        uint64_t left = (deadline - now) * 1000u;
        unsigned usec = left < SPOOK_STOP_POLL_USEC ? (unsigned)left : SPOOK_STOP_POLL_USEC;
        int ready = rze_socket_wait(fd, POLLIN, usec);
        if (ready != 0) {
            return ready > 0;
        }
    }
    return 0;
}

/* The probe rounds; the index of the owner, or -1. */
static int sniff(SPookBlock* block, RZ_Thread* self, SockUDP* sock, Candidate* candidates,
                 int count) {
    SPookPrivated* Privated = &block->Privated;
    /* 16384 bytes plus a terminator for probes that read text; this thread
     * has a 1 MiB stack, the listener thread only 16 KiB. */
    char buf[SPOOK_SNIFF_BUFFER + 1];
    int fd = rze_socket_private(sock)->s;
    uint64_t deadline = now_msec() + atomic_load(&g_claimMsec);
    if (!wait_first_bytes(Privated, self, sock, deadline)) {
        return -1;
    }
    int owner = -1;
    int peeked = 0;
    for (int size = SPOOK_FIRST_PEEK; owner < 0 && !session_stopping(Privated, self);
         size += SPOOK_PEEK_STEP) {
        if (now_msec() >= deadline) {
            return -1;
        }
        if (peeked > 0 && peeked < size) {
            /* Everything queued was offered already: give the client a
             * moment to send more. Bytes beyond the last peek size are
             * there at once. */
            rze_socket_wait_more(fd, peeked, SPOOK_ROUND_WAIT_USEC);
        }
        int got = sock->peek(sock, buf, size);
        if (got <= 0) {
            return -1;
        }
        buf[got] = '\0';
        peeked = got;
        if (mark_round(Privated, candidates, count) == 0) {
            unmark_round(Privated, candidates, count, -1);
            return -1;
        }
        for (int k = 0; k < count && owner < 0; ++k) {
            Candidate* c = &candidates[k];
            if (!c->alive) {
                continue;
            }
            int answer = c->Event.probe(&block->Public, c->Event.user, buf, got);
            if (answer < 0) {
                c->alive = 0;
            } else if (answer > 0) {
                owner = k;
            }
        }
        unmark_round(Privated, candidates, count, owner);
        if (size >= SPOOK_SNIFF_BUFFER) {
            break;
        }
    }
    return owner;
}

/* Sniffs and serves the connection of session table entry index. */
static void serve(SPookBlock* block, RZ_Thread* self, SockUDP* sock, uint32_t index) {
    SPookPrivated* Privated = &block->Privated;
    Candidate candidates[RZ_SPOOK2_LISTENERS];
    int count = take_candidates(Privated, self, candidates);
    if (count == 0) {
        return;
    }
    int owner = sniff(block, self, sock, candidates, count);
    if (owner < 0) {
        return;
    }
    Candidate* c = &candidates[owner];
    pthread_mutex_lock(&Privated->mutex);
    /* The owner's busy mark keeps its record from being replaced, but a
     * drop may have begun since the probe answered. */
    int enter = Privated->listeners[c->index].inUse == RECORD_IN_USE;
    if (enter) {
        Privated->sessions[index].owner = c->index;
        Privated->sessions[index].tid = pthread_self();
    }
    pthread_mutex_unlock(&Privated->mutex);
    if (enter && c->Event.onSession != NULL && !session_stopping(Privated, self)) {
        c->Event.onSession(&block->Public, c->Event.user, self, sock);
    }
    pthread_mutex_lock(&Privated->mutex);
    Privated->sessions[index].owner = -1;
    Privated->listeners[c->index].busy--;
    rze_spook_release_orphan(&Privated->listeners[c->index]);
    pthread_cond_broadcast(&Privated->changed);
    pthread_mutex_unlock(&Privated->mutex);
}

/* The session thread "SPook2Session": arguments acceptor block, socket,
 * session table index. Stops at the acceptor's closing flag or its own
 * stop flag; closes and frees the socket before it leaves its entry. */
static int session_routine(RZ_Thread* self, int argc, uintptr_t* argv) {
    (void)argc;
    SPookBlock* block = (SPookBlock*)argv[0];
    SockUDP* sock = (SockUDP*)argv[1];
    uint32_t index = (uint32_t)argv[2];
    SPookPrivated* Privated = &block->Privated;
    serve(block, self, sock, index);

    /* The socket leaves the table before it is closed, so the shutdown of
     * RZ_SPook2_Free never reaches a reused descriptor number; the entry
     * goes last, once nothing of the acceptor's is used any more. */
    pthread_mutex_lock(&Privated->mutex);
    Privated->sessions[index].sock = NULL;
    pthread_mutex_unlock(&Privated->mutex);
    RZ_Socket_Free(&sock);
    pthread_mutex_lock(&Privated->mutex);
    Privated->sessions[index].thread = NULL;
    Privated->liveSessions--;
    pthread_cond_broadcast(&Privated->changed);
    pthread_mutex_unlock(&Privated->mutex);
    return 0;
}

void rze_spook_start_session(SPookBlock* block, SockUDP* sock) {
    SPookPrivated* Privated = &block->Privated;
    pthread_mutex_lock(&Privated->mutex);
    uint32_t index = 0;
    while (index < Privated->capacity && Privated->sessions[index].thread != NULL) {
        ++index;
    }
    RZ_Thread* thread = NULL;
    if (index < Privated->capacity) {
        /* The new thread takes this mutex first, so it finds its entry
         * filled in. */
        thread = RZ_Thread_Create("SPook2Session", 1, SESSION_STACK, session_routine, 3,
                                  (uintptr_t)block, (uintptr_t)sock, (uintptr_t)index);
    }
    if (thread != NULL) {
        Privated->sessions[index].thread = thread;
        Privated->sessions[index].sock = sock;
        Privated->sessions[index].owner = -1;
        Privated->liveSessions++;
    }
    pthread_mutex_unlock(&Privated->mutex);
    if (thread == NULL) {
        RZE_LOG_ERROR("SPook2: Create Session Failed.");
        RZ_Socket_Free(&sock);
    }
}
