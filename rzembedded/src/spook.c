/*
 * The port acceptor: the object, its listener records and the listener
 * thread. Session threads are in spook_session.c.
 *
 * The listening socket is stopped the Linux way: closing it would not wake
 * a thread blocked in accept, and closing a descriptor that another thread
 * still uses races with the reuse of its number. So the stopper shuts the
 * socket down under the acceptor's mutex (accept then fails with EINVAL),
 * joins the listener thread, and only then is the socket closed, again
 * under the mutex, so a shutdown never reaches a reused number.
 *
 * With every session entry taken, the listener waits for one to free up
 * before it accepts again: the next clients wait in the accept queue and
 * are served as soon as a session ends (silent ones end after the claim
 * time), rather than being closed at once.
 */
#include <errno.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>

#include "rz/memalloc.h"
#include "rz/spook.h"
#include "rze_check.h"
#include "rze_memalloc.h"
#include "rze_socket.h"
#include "rze_spook.h"

enum {
    LISTENER_STACK = 16384,
    REOPEN_PAUSE_SEC = 10,
    ACCEPT_PAUSE_MSEC = 100,
    SESSION_GRACE_SEC = 1
};

SPookPrivated* rze_spook_private(SPook2* Public) {
    return &RZE_CONTAINER_OF(Public, SPookBlock, Public)->Privated;
}

static SPookBlock* block_of(SPook2* Public) {
    return RZE_CONTAINER_OF(Public, SPookBlock, Public);
}

/* A TCP socket listening on 0.0.0.0:port, or null. The accept queue
 * holds as many connections as the acceptor has sessions (at least 16): a
 * queue of 16 overflows when a hundred clients connect at once, and the
 * kernel then drops their handshakes, which clients see as stalls of one
 * to three seconds before their SYN is retried. */
static SockUDP* open_listen_socket(RZ_Alloc* Alloctr, uint16_t port, uint32_t backlog) {
    SockUDP* sock = RZ_Socket_CreateTCP(Alloctr);
    if (sock == NULL) {
        return NULL;
    }
    if (sock->enableReuse(sock, 1) != 0) {
        RZE_LOG_ERROR("SPook2: Listen TCP Reuse Failed.");
    } else if (sock->bind(sock, "0.0.0.0", port) != 0) {
        RZE_LOG_ERROR("SPook2: Listen TCP Bind( Port = %u ) Failed.", (unsigned)port);
    } else if (sock->listen(sock, (int)backlog) != 0) {
        RZE_LOG_ERROR("SPook2: Listen Failed.");
    } else {
        return sock;
    }
    RZ_Socket_Free(&sock);
    return NULL;
}

/* accept failures that say nothing about the listening socket itself: a
 * client that reset before being accepted, or a passing shortage of
 * descriptors or memory. Closing and reopening the socket for them would
 * reset every other connection waiting in its queue. */
static int accept_error_is_transient(int err) {
    switch (err) {
        case ECONNABORTED:
        case EINTR:
        case EPROTO:
        case EPERM:
        case EAGAIN:
        case ENOBUFS:
        case ENOMEM:
        case EMFILE:
        case ENFILE:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case ENETUNREACH:
            return 1;
        default:
            return 0;
    }
}

static int listener_stopping(SPookPrivated* Privated, RZ_Thread* self) {
    return atomic_load(&Privated->listenerStop) || self->terminate(self);
}

/* Waits until a session entry is free; 0, or -1 when the listener is to
 * stop. Sessions broadcast the condition when they end, a stopper when it
 * sets listenerStop; the timed steps also catch the thread's own stop. */
static int wait_for_room(SPookPrivated* Privated, RZ_Thread* self) {
    pthread_mutex_lock(&Privated->mutex);
    while (Privated->liveSessions >= Privated->capacity && !listener_stopping(Privated, self)) {
        struct timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_nsec += (long)SPOOK_STOP_POLL_USEC * 1000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        pthread_cond_timedwait(&Privated->changed, &Privated->mutex, &deadline);
    }
    pthread_mutex_unlock(&Privated->mutex);
    return listener_stopping(Privated, self) ? -1 : 0;
}

/* Accepts until the socket is shut down or fails for good. */
static void accept_loop(SPookBlock* block, RZ_Thread* self, SockUDP* sock) {
    SPookPrivated* Privated = &block->Privated;
    while (!listener_stopping(Privated, self)) {
        if (wait_for_room(Privated, self) != 0) {
            return;
        }
        errno = 0;
        SockUDP* conn = sock->accept(sock, NULL, NULL);
        if (conn == NULL) {
            int err = errno;
            if (listener_stopping(Privated, self) || !accept_error_is_transient(err)) {
                return;
            }
            if (err != ECONNABORTED && err != EINTR && err != EPROTO) {
                self->suspend(self, 0, ACCEPT_PAUSE_MSEC, 0);
            }
            continue;
        }
        rze_spook_start_session(block, conn);
    }
}

/* The listener thread "SPook2Listener": waits in accept on the listening
 * socket; told to stop through listenerStop plus a shutdown of the socket
 * (see the top of the file); touches the listening socket pointer only
 * under the mutex and starts sessions. */
static int listener_routine(RZ_Thread* self, int argc, uintptr_t* argv) {
    (void)argc;
    SPookBlock* block = (SPookBlock*)argv[0];
    SPookPrivated* Privated = &block->Privated;
    while (!listener_stopping(Privated, self)) {
        pthread_mutex_lock(&Privated->mutex);
        SockUDP* sock = Privated->listenSock;
        pthread_mutex_unlock(&Privated->mutex);
        if (sock == NULL) {
            sock = open_listen_socket(Privated->Alloctr, Privated->port, Privated->capacity);
            if (sock == NULL) {
                self->suspend(self, REOPEN_PAUSE_SEC, 0, 0);
                continue;
            }
            pthread_mutex_lock(&Privated->mutex);
            int stopping = atomic_load(&Privated->listenerStop);
            if (!stopping) {
                Privated->listenSock = sock;
            }
            pthread_mutex_unlock(&Privated->mutex);
            if (stopping) {
                RZ_Socket_Free(&sock);
                break;
            }
        }
        accept_loop(block, self, sock);
        pthread_mutex_lock(&Privated->mutex);
        Privated->listenSock = NULL;
        RZ_Socket_Free(&sock);
        pthread_mutex_unlock(&Privated->mutex);
    }
    return 0;
}

static int start_listener(SPookBlock* block) {
    SPookPrivated* Privated = &block->Privated;
    atomic_store(&Privated->listenerStop, 0);
    Privated->listenerThread = RZ_Thread_Create("SPook2Listener", 0, LISTENER_STACK,
                                                listener_routine, 1, (uintptr_t)block);
    return Privated->listenerThread != NULL ? 0 : -1;
}

/* Stops and joins the listener thread and closes the listening socket. */
static void stop_listener(SPookPrivated* Privated) {
    atomic_store(&Privated->listenerStop, 1);
    pthread_mutex_lock(&Privated->mutex);
    pthread_cond_broadcast(&Privated->changed); /* a listener waiting for room */
    if (Privated->listenSock != NULL) {
        shutdown(rze_socket_private(Privated->listenSock)->s, SHUT_RDWR);
    }
    pthread_mutex_unlock(&Privated->mutex);
    if (Privated->listenerThread != NULL) {
        RZ_Thread_Free(&Privated->listenerThread);
    }
    /* The thread is gone; a socket it did not close (it stopped before its
     * first accept) is closed here. */
    pthread_mutex_lock(&Privated->mutex);
    if (Privated->listenSock != NULL) {
        RZ_Socket_Free(&Privated->listenSock);
    }
    pthread_mutex_unlock(&Privated->mutex);
}

static const char* SPook2_typeName(SPook2* Public) {
    (void)Public;
    return "SPook2";
}

static void SPook2_dump(SPook2* Public) {
    (void)Public;
}

static int SPook2_threadsafe(SPook2* Public) {
    (void)Public;
    return 0;
}

static void SPook2_free(SPook2* Public) {
    SPook2* handle = Public;
    RZ_SPook2_Free(&handle);
}

static uint16_t SPook2_port(SPook2* Public) {
    return rze_spook_private(Public)->port;
}

int SPook2_reset(SPook2* self, uint16_t port) {
    RZE_EXPECT(RZ_NULL != self, -1);
    RZE_EXPECT(port > 0, -1);
    SPookBlock* block = block_of(self);
    SPookPrivated* Privated = &block->Privated;
    /* The same port changes nothing while it is listened on; after a move
     * that could not open its port, asking again retries the open. */
    if (port == Privated->port && Privated->listenerThread != NULL) {
        return 0;
    }
    stop_listener(Privated);
    Privated->port = port;
    SockUDP* sock = open_listen_socket(Privated->Alloctr, port, Privated->capacity);
    if (sock == NULL) {
        return 0; /* no listener until the next reset */
    }
    pthread_mutex_lock(&Privated->mutex);
    Privated->listenSock = sock;
    pthread_mutex_unlock(&Privated->mutex);
    if (start_listener(block) != 0) {
        RZE_LOG_ERROR("SPook2: Create Acceptor Failed.");
        pthread_mutex_lock(&Privated->mutex);
        RZ_Socket_Free(&Privated->listenSock);
        pthread_mutex_unlock(&Privated->mutex);
    }
    return 0;
}

/* 1 when entry i is a session served by the record (-1: any session). */
static int session_of(SPookPrivated* Privated, uint32_t i, int record) {
    const SPookSession* session = &Privated->sessions[i];
    return session->thread != NULL && (record < 0 || session->owner == record);
}

/* 1 when entry i is the calling thread's own session inside the record;
 * mutex held. */
static int own_session(SPookPrivated* Privated, uint32_t i, int record) {
    const SPookSession* session = &Privated->sessions[i];
    return record >= 0 && session->thread != NULL && session->owner == record &&
           pthread_equal(session->tid, pthread_self());
}

/* 1 while sessions of the record (every session for record -1) remain,
 * besides the calling thread's own (self: 1 when it is inside the
 * record); mutex held. For a record this counts the sessions inside its
 * callbacks, a probe round included. */
static int sessions_remain(SPookPrivated* Privated, int record, int self) {
    return record < 0 ? Privated->liveSessions > 0 : Privated->listeners[record].busy > self;
}

void rze_spook_release_orphan(SPookListener* Listener) {
    if (Listener->orphaned && Listener->busy == 0) {
        memset(Listener->name, 0, sizeof Listener->name);
        memset(&Listener->Event, 0, sizeof Listener->Event);
        Listener->orphaned = 0;
        Listener->inUse = RECORD_FREE;
    }
}

/* Asks the sessions of the record (every session for record -1) to stop
 * and waits until none remains; those still running after the grace time
 * get their socket shut down, which ends a protocol's blocking receive or
 * send. A session of the record that drops it from inside its own
 * callback is neither waited for nor shut down: it would wait for itself.
 * Mutex held. */
static void stop_sessions_of(SPookPrivated* Privated, int record) {
    int self = 0;
    for (uint32_t i = 0; i < Privated->capacity; ++i) {
        self |= own_session(Privated, i, record);
    }
    for (uint32_t i = 0; i < Privated->capacity; ++i) {
        if (session_of(Privated, i, record) && !own_session(Privated, i, record)) {
            /* A detached thread: this sets its stop flag and returns. */
            Privated->sessions[i].thread->terminate(Privated->sessions[i].thread);
        }
    }
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += SESSION_GRACE_SEC;
    while (sessions_remain(Privated, record, self)) {
        if (pthread_cond_timedwait(&Privated->changed, &Privated->mutex, &deadline) == ETIMEDOUT) {
            break;
        }
    }
    for (uint32_t i = 0; i < Privated->capacity && sessions_remain(Privated, record, self); ++i) {
        if (session_of(Privated, i, record) && !own_session(Privated, i, record) &&
            Privated->sessions[i].sock != NULL) {
            shutdown(rze_socket_private(Privated->sessions[i].sock)->s, SHUT_RDWR);
        }
    }
    while (sessions_remain(Privated, record, self)) {
        pthread_cond_wait(&Privated->changed, &Privated->mutex);
    }
}

/* The in-use record of the name (same length, case ignored), or null;
 * mutex held. */
static SPookListener* find_listener(SPookPrivated* Privated, const char* name) {
    for (int i = 0; i < RZ_SPOOK2_LISTENERS; ++i) {
        SPookListener* Listener = &Privated->listeners[i];
        if (Listener->inUse == RECORD_IN_USE && strcasecmp(Listener->name, name) == 0) {
            return Listener;
        }
    }
    return NULL;
}

static int SPook2_dropListener(SPook2* Public, const char* name) {
    SPookListener* Listener = NULL;
    RZE_EXPECT(RZ_NULL != name, -1);
    RZE_EXPECT(strlen(name) > 0, -1);
    RZE_EXPECT(strlen(name) < sizeof(Listener->name), -1);
    SPookPrivated* Privated = rze_spook_private(Public);
    pthread_mutex_lock(&Privated->mutex);
    Listener = find_listener(Privated, name);
    if (Listener == NULL) {
        pthread_mutex_unlock(&Privated->mutex);
        return 0;
    }
    /* No session can reach the record from now on. Those it serves are
     * asked to stop (a protocol may serve a connection until told so, and
     * kept-alive clients would hold it for ever), and the drop waits for
     * every session inside its callbacks, so that onDrop may free the user
     * data. A session that drops its own listener goes on after the drop
     * returns (it would otherwise wait for itself); what it still uses of
     * the user data is the protocol's own affair. */
    Listener->inUse = RECORD_DROPPING;
    stop_sessions_of(Privated, (int)(Listener - Privated->listeners));
    SPook2Event Event = Listener->Event;
    pthread_mutex_unlock(&Privated->mutex);
    if (Event.onDrop != NULL) {
        Event.onDrop(Public, Event.user);
    }
    pthread_mutex_lock(&Privated->mutex);
    /* The record becomes free now, or, dropped from inside its own
     * session, once that session has left it (it still counts in busy). */
    Listener->orphaned = 1;
    rze_spook_release_orphan(Listener);
    pthread_mutex_unlock(&Privated->mutex);
    return 0;
}

static int SPook2_addListener(SPook2* Public, const char* name, const SPook2Event* Event) {
    SPookListener* Listener = NULL;
    RZE_EXPECT(RZ_NULL != name, -1);
    RZE_EXPECT(strlen(name) > 0, -1);
    RZE_EXPECT(strlen(name) < sizeof(Listener->name), -1);
    RZE_EXPECT(RZ_NULL != Event, -1);
    SPookPrivated* Privated = rze_spook_private(Public);
    SPook2_dropListener(Public, name);
    pthread_mutex_lock(&Privated->mutex);
    for (int i = 0; i < RZ_SPOOK2_LISTENERS && Listener == NULL; ++i) {
        if (Privated->listeners[i].inUse == RECORD_FREE) {
            Listener = &Privated->listeners[i];
        }
    }
    if (Listener != NULL) {
        memcpy(Listener->name, name, strlen(name) + 1);
        Listener->Event = *Event;
        Listener->generation++;
        Listener->busy = 0;
        Listener->inUse = RECORD_IN_USE;
    }
    pthread_mutex_unlock(&Privated->mutex);
    if (Listener == NULL) {
        return -1;
    }
    if (Event->onAdd != NULL) {
        Event->onAdd(Public, Event->user);
    }
    return 0;
}

static const SPook2 kSPook2Ops = {
    SPook2_typeName,    SPook2_dump,         SPook2_threadsafe,
    SPook2_free,        SPook2_port,         SPook2_reset,
    SPook2_addListener, SPook2_dropListener, {NULL, NULL, NULL, NULL},
};

/* Gives back what Create built; the listener thread is not running. */
static void release_block(SPookBlock* block) {
    SPookPrivated* Privated = &block->Privated;
    RZ_Alloc* Alloctr = Privated->Alloctr;
    if (Privated->listenSock != NULL) {
        RZ_Socket_Free(&Privated->listenSock);
    }
    if (Privated->sessions != NULL) {
        Alloctr->freep(Alloctr, Privated->sessions);
    }
    pthread_cond_destroy(&Privated->changed);
    pthread_mutex_destroy(&Privated->mutex);
    Alloctr->freep(Alloctr, block);
}

SPook2* RZ_SPook2_Create(RZ_Alloc* Alloctr, uint16_t port, uint32_t sessions) {
    RZE_EXPECT(port > 0, NULL);
    Alloctr = rze_alloc_or_os(Alloctr);
    SPookBlock* Privated = (SPookBlock*)Alloctr->alloc(Alloctr, sizeof(SPookBlock));
    RZE_EXPECT(RZ_NULL != Privated, NULL);
    SPookBlock* block = Privated;
    SPookPrivated* P = &block->Privated;
    P->Alloctr = Alloctr;
    P->port = port;
    P->capacity = sessions < RZ_SPOOK2_MIN_SESSIONS ? RZ_SPOOK2_MIN_SESSIONS : sessions;
    atomic_init(&P->listenerStop, 0);
    atomic_init(&P->closing, 0);
    pthread_mutex_init(&P->mutex, NULL);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&P->changed, &attr);
    pthread_condattr_destroy(&attr);
    block->Public = kSPook2Ops;

    P->sessions =
        (SPookSession*)Alloctr->alloc(Alloctr, (size_t)P->capacity * sizeof(SPookSession));
    P->listenSock = P->sessions != NULL ? open_listen_socket(Alloctr, port, P->capacity) : NULL;
    if (P->listenSock == NULL || start_listener(block) != 0) {
        RZE_LOG_ERROR("SPook2: Create Acceptor Failed.");
        release_block(block);
        return NULL;
    }
    return &block->Public;
}

int RZ_SPook2_Free(SPook2** SPook2_r) {
    RZE_EXPECT(RZ_NULL != SPook2_r, -1);
    RZE_EXPECT(RZ_NULL != SPook2_r[0], -1);
    SPook2* Public = *SPook2_r;
    *SPook2_r = NULL;
    SPookBlock* block = block_of(Public);
    SPookPrivated* Privated = &block->Privated;
    stop_listener(Privated);
    pthread_mutex_lock(&Privated->mutex);
    atomic_store(&Privated->closing, 1);
    stop_sessions_of(Privated, -1);
    pthread_mutex_unlock(&Privated->mutex);
    for (int i = 0; i < RZ_SPOOK2_LISTENERS; ++i) {
        SPookListener* Listener = &Privated->listeners[i];
        if (Listener->inUse == RECORD_IN_USE) {
            char name[sizeof Listener->name];
            memcpy(name, Listener->name, sizeof name);
            SPook2_dropListener(Public, name);
        }
    }
    release_block(block);
    return 0;
}
