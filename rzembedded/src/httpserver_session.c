/*
 * The request loop of one HTTP connection, and the probe that claims
 * connections for the server.
 *
 * A request is read in two parts. The head is peeked (at most 4095 bytes)
 * until it is complete, then received by its exact length; the body is
 * received by its "Content-Length". Nothing beyond the request is
 * consumed, so a handler that takes over the socket finds the connection
 * exactly after the request.
 *
 * Invariants that keep hostile clients harmless:
 *  1. A body the server cannot delimit or will not read (chunked, a length
 *     that is not a decimal number, a length above the cache) is answered
 *     and the connection closed: its bytes are never parsed as a head.
 *  2. A head that is not complete in 4095 bytes gets 400 and the close.
 *  3. No wait spins: an incomplete head waits until more bytes than were
 *     peeked arrive; every wait is a poll of at most 200 ms that checks
 *     the stop request, and idle time counts against the keep-alive
 *     seconds (15), which bounds every connection that makes no progress.
 *  4. Progress alone holds no connection: once the first bytes of a head
 *     are there the whole head must follow within the head time (10 s),
 *     and a body must be whole within the body time (60 s), however
 *     slowly the bytes trickle in. (The acceptor bounds the first head.)
 *  5. A head is acted on only when every line is well formed
 *     (RZ_HTTPUtils_CheckHeadLines): a line the parser would skip or read
 *     differently from the client is answered 400 or 431 and the
 *     connection closed, so no header can hide from the framing rules.
 *     Header names are matched without regard to case.
 *  6. Memory per connection is bounded by the head, the cache size and
 *     the handler's answer.
 */
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "rz/http.h"
#include "rz/httpserver.h"
#include "rze_check.h"
#include "rze_httpserver.h"
#include "rze_socket.h"

enum {
    PROBE_MAX = 16384,
    HEAD_PEEK_MAX = 4095,
    STEP_MSEC = 200,
    DEFAULT_IDLE_SECONDS = 15,
    DEFAULT_HEAD_MSEC = 10000,
    DEFAULT_BODY_MSEC = 60000
};

static _Atomic uint32_t g_idleSeconds = DEFAULT_IDLE_SECONDS;
static _Atomic uint32_t g_headMsec = DEFAULT_HEAD_MSEC;
static _Atomic uint32_t g_bodyMsec = DEFAULT_BODY_MSEC;

void rze_httpserver_set_head_msec(uint32_t msec) {
    atomic_store(&g_headMsec, msec != 0 ? msec : DEFAULT_HEAD_MSEC);
}

void rze_httpserver_set_body_msec(uint32_t msec) {
    atomic_store(&g_bodyMsec, msec != 0 ? msec : DEFAULT_BODY_MSEC);
}

static uint64_t now_msec(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

void rze_httpserver_set_idle_seconds(uint32_t seconds) {
    atomic_store(&g_idleSeconds, seconds != 0 ? seconds : DEFAULT_IDLE_SECONDS);
}

uint32_t rze_httpserver_idle_seconds(void) {
    return atomic_load(&g_idleSeconds);
}

int rze_httpserver_probe(SPook2* SPook, void* user, const void* data, int len) {
    (void)SPook;
    (void)user;
    if (data == NULL || len <= 0) {
        return -1;
    }
    /* Only a complete head is claimed; looking for its end first keeps
     * other protocols' bytes from reaching the head parser's warnings. */
    if (memmem(data, (size_t)len, "\r\n\r\n", 4) == NULL) {
        return -1;
    }
    /* The head parser reads numbers with the C library, which may look
     * past the given length (strtol skips line breaks) unless a NUL stops
     * it; the peeked bytes are not terminated, so parse a terminated copy.
     * The acceptor offers at most 16384 bytes. */
    char copy[PROBE_MAX + 1];
    int size = len < PROBE_MAX ? len : PROBE_MAX;
    memcpy(copy, data, (size_t)size);
    copy[size] = '\0';
    char protocol[17];
    if (RZ_HTTPUtils_ExtractHeadField(copy, &size, protocol, NULL, NULL) != 0) {
        return -1;
    }
    return strcasecmp(protocol, "HTTP") == 0 ? size : -1;
}

int rze_httpserver_stopping(ServerSession* session) {
    return atomic_load(&session->server->closing) ||
           (session->thread != NULL && session->thread->terminate(session->thread));
}

/* Waits up to msec for events in steps; 1 when they came, 0 after the
 * time, -1 when the session is to stop. With more set, waits for more
 * than queued bytes instead of any, and answers 2 when the peer hung up
 * (what it sent last may still complete the head). */
static int wait_for(ServerSession* session, short events, int more, int queued, uint64_t msec) {
    for (;;) {
        if (rze_httpserver_stopping(session)) {
            return -1;
        }
        unsigned step = msec < STEP_MSEC ? (unsigned)msec : STEP_MSEC;
        int ready = more ? rze_socket_wait_more(session->fd, queued, step * 1000u)
                         : rze_socket_wait(session->fd, events, step * 1000u);
        if (ready != 0) {
            return ready > 0 ? ready : -1;
        }
        msec -= step;
        if (msec == 0) {
            return 0;
        }
    }
}

static int wait_one_second(ServerSession* session, short events) {
    return wait_for(session, events, 0, 0, 1000);
}

/* Receives exactly len bytes; each second without a byte counts against
 * the time-out, and nothing is received after deadline (monotonic ms, 0
 * for none). 0, or -1 (closed, error, time-out, stop). */
static int recv_exact(ServerSession* session, void* buf, size_t len, uint64_t deadline) {
    unsigned char* p = (unsigned char*)buf;
    size_t got = 0;
    uint32_t idle = 0;
    while (got < len) {
        ssize_t n = recv(session->fd, p + got, len - got, MSG_DONTWAIT);
        if (n > 0) {
            got += (size_t)n;
            idle = 0;
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return -1;
        }
        uint64_t wait = 1000;
        if (deadline != 0) {
            uint64_t now = now_msec();
            if (now >= deadline) {
                return -1;
            }
            wait = deadline - now < wait ? deadline - now : wait;
        }
        int ready = wait_for(session, POLLIN, 0, 0, wait);
        if (ready < 0 || (ready == 0 && wait == 1000 && ++idle >= session->timeoutSec)) {
            return -1;
        }
    }
    return 0;
}

int rze_httpserver_send_all(ServerSession* session, const void* buf, size_t len) {
    const unsigned char* p = (const unsigned char*)buf;
    size_t sent = 0;
    uint32_t idle = 0;
    while (sent < len) {
        ssize_t n = send(session->fd, p + sent, len - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += (size_t)n;
            idle = 0;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return -1;
        }
        int ready = wait_one_second(session, POLLOUT);
        if (ready < 0 || (ready == 0 && ++idle >= session->timeoutSec)) {
            return -1;
        }
    }
    return 0;
}

/* The socket's own time-outs follow the keep-alive seconds left, for
 * handlers that use the socket themselves; set only when they change. The
 * server's own waits for a body and for its answer allow the whole idle
 * time: a request that comes late in a kept connection's idle time would
 * otherwise be left only what remained of it (1 s after 14 idle seconds),
 * and a body or answer pausing that long would end the connection. */
static void set_timeouts(ServerSession* session) {
    uint32_t seconds = session->Public.keepAlive != 0 ? session->Public.keepAlive : 1;
    session->timeoutSec = rze_httpserver_idle_seconds();
    if (session->timeoutSetTo != seconds) {
        session->sock->setTimeout(session->sock, seconds * 1000000u);
        session->timeoutSetTo = seconds;
    }
}

/* "Content-Length": 0 with the value (0 when absent), -1 when it is not
 * one plain decimal number of at most 32 bits. */
static int content_length(HTTPHeadField* request, uint32_t* length) {
    *length = 0;
    const char* text = "";
    int count = RZ_HTTPUtils_FindOption(request, "Content-Length", NULL, &text);
    if (count == 0) {
        return 0;
    }
    if (count > 1) {
        return -1;
    }
    uint64_t value = 0;
    size_t digits = 0;
    for (const char* p = text; *p != '\0'; ++p, ++digits) {
        if (*p < '0' || *p > '9' || digits >= 10) {
            return -1;
        }
        value = value * 10 + (uint64_t)(*p - '0');
    }
    if (digits == 0 || value > UINT32_MAX) {
        return -1;
    }
    *length = (uint32_t)value;
    return 0;
}

enum { READ_DONE = 0, READ_END = -1, READ_IDLE = 1, READ_ANSWERED = 2 };

/* Checks the framing of a parsed request and reads its body. READ_DONE,
 * READ_ANSWERED (an error answer is prepared and the connection closes
 * after it) or READ_END (abandon the connection). */
static int read_body(ServerSession* session) {
    HTTPSession* s = &session->Public;
    HTTPHeadField* request = s->request;
    uint32_t length = 0;
    int framed = content_length(request, &length);
    int chunked = RZ_HTTPUtils_FindOption(request, "Transfer-Encoding", NULL, NULL) > 0;
    if (!(request->versionMajor == 1 &&
          (request->versionMinor == 0 || request->versionMinor == 1))) {
        HTTPS_LOG_ERROR("Request( Version = %d.%d ) NOT Support.", (int)request->versionMajor,
                        (int)request->versionMinor);
        if (chunked || framed != 0 || length > 0) {
            s->keepAlive = 0; /* its body stays unread */
        }
        return rze_httpserver_answer(s, 505) == 0 ? READ_ANSWERED : READ_END;
    }
    int code = 0;
    if (chunked) {
        code = 501;
    } else if (framed != 0) {
        code = 400;
    } else if (length > session->server->cacheSize) {
        RZE_LOG_WARN("HTTPServer: Content Out of Attached File Cache( Size = %u ).", length);
        code = 413;
    }
    if (code != 0) {
        s->keepAlive = 0;
        return rze_httpserver_answer(s, code) == 0 ? READ_ANSWERED : READ_END;
    }
    if (length > 0) {
        s->requestBody = s->Alloctr->alloc(s->Alloctr, length);
        if (s->requestBody == NULL) {
            RZE_LOG_ERROR("HTTPServer: Out of Memory.");
            return READ_END;
        }
        uint64_t deadline = now_msec() + atomic_load(&g_bodyMsec);
        if (recv_exact(session, s->requestBody, length, deadline) != 0) {
            return READ_END;
        }
        s->requestBodyLength = length;
    }
    return READ_DONE;
}

/* Reads the next request head. READ_DONE with the request parsed and
 * consumed, READ_IDLE when a second passed without a complete head,
 * READ_ANSWERED (400 or 431 prepared) or READ_END. */
static int read_head(ServerSession* session, char* buf) {
    HTTPSession* s = &session->Public;
    int ready = wait_one_second(session, POLLIN);
    if (ready <= 0) {
        return ready < 0 ? READ_END : READ_IDLE;
    }
    for (int hungUp = 0;; hungUp = ready == 2) {
        int n = session->sock->peek(session->sock, buf, HEAD_PEEK_MAX);
        if (n <= 0) {
            return READ_END;
        }
        buf[n] = '\0';
        if (memmem(buf, (size_t)n, "\r\n\r\n", 4) != NULL) {
            break;
        }
        if (n >= HEAD_PEEK_MAX) {
            s->keepAlive = 0;
            return rze_httpserver_answer(s, 400) == 0 ? READ_ANSWERED : READ_END;
        }
        if (hungUp) {
            return READ_END; /* the head can no longer complete */
        }
        /* The head's time runs from its first bytes, across idle rounds. */
        uint64_t now = now_msec();
        if (session->headSince == 0) {
            session->headSince = now;
        }
        uint64_t deadline = session->headSince + atomic_load(&g_headMsec);
        if (now >= deadline) {
            return READ_END;
        }
        uint64_t wait = deadline - now < 1000 ? deadline - now : 1000;
        ready = wait_for(session, 0, 1, n, wait);
        if (ready <= 0) {
            return ready < 0 || wait < 1000 ? READ_END : READ_IDLE;
        }
    }
    session->headSince = 0;
    int length = HEAD_PEEK_MAX;
    s->request = RZ_HTTPUtils_ParseHeadField(s->Alloctr, "HTTP", buf, &length);
    /* A complete head that cannot be understood, is not a request or
     * speaks another protocol is abandoned without an answer. */
    if (s->request == NULL || !s->request->isRequest || s->request->absPath == NULL ||
        strcmp(s->request->protocol, "HTTP") != 0) {
        return READ_END;
    }
    int malformed = RZ_HTTPUtils_CheckHeadLines(buf, length);
    if (malformed != 0) {
        HTTPS_LOG_ERROR("Request Head( Answer = %d ) Malformed.", malformed);
        s->keepAlive = 0;
        return rze_httpserver_answer(s, malformed) == 0 ? READ_ANSWERED : READ_END;
    }
    set_timeouts(session);
    return recv_exact(session, buf, (size_t)length, 0) == 0 ? READ_DONE : READ_END;
}

static int enter_server(HTTPServerPrivated* server) {
    pthread_mutex_lock(&server->mutex);
    int open = !atomic_load(&server->closing);
    if (open) {
        server->liveSessions++;
    }
    pthread_mutex_unlock(&server->mutex);
    return open;
}

static void leave_server(HTTPServerPrivated* server) {
    pthread_mutex_lock(&server->mutex);
    server->liveSessions--;
    pthread_cond_broadcast(&server->idle);
    pthread_mutex_unlock(&server->mutex);
}

int rze_httpserver_session(SPook2* SPook, void* user, RZ_Thread* thread, SockUDP* sock) {
    (void)SPook;
    HTTPServerPrivated* server = rze_httpserver_private((HTTPServer*)user);
    if (sock == NULL || !enter_server(server)) {
        return 0;
    }
    ServerSession session;
    memset(&session, 0, sizeof session);
    session.server = server;
    session.thread = thread;
    session.sock = sock;
    session.fd = rze_socket_private(sock)->s;
    session.fileFd = -1;
    HTTPSession* s = &session.Public;
    s->Alloctr = server->Alloctr;
    s->keepAlive = rze_httpserver_idle_seconds();
    snprintf(s->realm, sizeof s->realm, "%s", server->realm);
    snprintf(s->nonce, sizeof s->nonce, "%s", server->nonce);
    set_timeouts(&session);
    /* Head and body go out in separate sends; without this the body would
     * wait for the client's delayed ACK of the head. */
    if (sock->enableNoDelay != NULL) {
        sock->enableNoDelay(sock, 1);
    }

    char buf[HEAD_PEEK_MAX + 1];
    while (s->keepAlive > 0 && !rze_httpserver_stopping(&session)) {
        int result = read_head(&session, buf);
        if (result == READ_IDLE) {
            s->keepAlive--;
            continue;
        }
        if (result == READ_DONE) {
            result = read_body(&session);
        }
        if (result == READ_DONE) {
            HTTPHeadField* request = s->request;
            const char* connection = "";
            RZ_HTTPUtils_FindOption(request, "Connection", &connection, NULL);
            s->keepAlive = request->versionMinor == 1 && strcasecmp(connection, "keep-alive") == 0
                               ? rze_httpserver_idle_seconds()
                               : 0;
            rze_httpserver_dispatch(&session);
            if (rze_socket_private(sock)->s != session.fd) {
                /* The handler closed the connection: its number may
                 * already name another descriptor, so nothing more is
                 * sent or waited for under it. */
                result = READ_END;
            }
        }
        if (result == READ_END || rze_httpserver_send_reply(&session) != 0) {
            break;
        }
        rze_httpserver_clear(&session);
    }
    rze_httpserver_clear(&session);
    leave_server(server);
    return 0;
}
