/*
 * Internal layout and entry points of the embedded HTTP server, shared by
 * httpserver.c (object, registration), httpserver_session.c (the request
 * loop), httpserver_reply.c (dispatch and sending), httpserver_auth.c and
 * httpaccess.c (authorisation). C only; what tests and fuzz targets
 * reach is in rze_httpserver_seams.h.
 */
#ifndef RZE_HTTPSERVER_H
#define RZE_HTTPSERVER_H

#include <pthread.h>
#include <stdatomic.h>
#include <stddef.h>

#include "rz/httpserver.h"
#include "rz/log.h"
#include "rz/strlist.h"
#include "rze_httpserver_seams.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RZE_HTTP_MODULE "HTTPServer"
#define HTTPS_LOG_ALERT(...) RZ_Log()->moduleAlert(RZE_HTTP_MODULE, __VA_ARGS__)
#define HTTPS_LOG_ERROR(...) RZ_Log()->moduleError(RZE_HTTP_MODULE, __VA_ARGS__)
#define HTTPS_LOG_WARN(...) RZ_Log()->moduleWarn(RZE_HTTP_MODULE, __VA_ARGS__)
#define HTTPS_LOG_INFO(...) RZ_Log()->moduleInfo(RZE_HTTP_MODULE, __VA_ARGS__)
#define HTTPS_LOG_DEBUG(...) RZ_Log()->moduleDebug(RZE_HTTP_MODULE, __VA_ARGS__)

enum {
    HTTPS_DEFAULT_CACHE = 1048576,
    HTTPS_RC_PATH_MAX = 128, /* with the NUL */
    HTTPS_NAME_MAX = 32,     /* listener name with the NUL */
    HTTPS_KEEPALIVE_MAX = 60,
    HTTPS_CGI_KEY_MAX = 4096
};

/* One entry of the CGI table (the value bytes of its string list). */
typedef struct CGIRecord {
    uint32_t access;
    HTTPAccessUsers* users;
    HTTPServerCGI OnCGI;
    void* user;
} CGIRecord;

typedef struct HTTPServerPrivated {
    RZ_Alloc* Alloctr;
    uint32_t cacheSize;
    uint32_t readOnly;
    char realm[32];
    char nonce[25];
    char rcPath[HTTPS_RC_PATH_MAX]; /* empty: no resource directory */
    uint32_t rcAccess;
    HTTPAccessUsers* rcUsers;
    SPook2* ownSPook;
    SPook2* sharedSPook;
    char sharedName[HTTPS_NAME_MAX];
    RZ_StrList* cgi_sets;
    /* Sessions running the request loop; Free waits for 0. */
    atomic_int closing;
    int liveSessions;
    pthread_mutex_t mutex;
    pthread_cond_t idle;
} HTTPServerPrivated;

typedef struct HTTPServerBlock {
    HTTPServerPrivated Privated;
    HTTPServer Public;
} HTTPServerBlock;

HTTPServerPrivated* rze_httpserver_private(HTTPServer* Public);

/* A connection's state: the record handlers see, and the server's own. */
typedef struct ServerSession {
    HTTPSession Public;
    HTTPServerPrivated* server;
    RZ_Thread* thread;
    SockUDP* sock;
    int fd;
    int fileFd;            /* file to send after the head, -1 for none */
    uint64_t fileLength;   /* bytes of fileFd to send */
    uint32_t timeoutSec;   /* idle limit of body reads and sends */
    uint32_t timeoutSetTo; /* the socket time-outs last set, in seconds */
    uint64_t headSince;    /* monotonic ms of a pending head's first bytes, 0 for none */
} ServerSession;

/* 1 when the session is to end: the server closes or the thread was asked
 * to stop. */
int rze_httpserver_stopping(ServerSession* session);

/* Sends len bytes, waiting in steps that check the stop request, at most
 * timeoutSec seconds without progress; 0, or -1. */
int rze_httpserver_send_all(ServerSession* session, const void* buf, size_t len);

/* Makes the answer code: a response head (HTTP/1.1, "Server: nginx",
 * "Content-Length: 0") when the session has none, then its status. 0 or
 * -1 (no memory). */
int rze_httpserver_answer(HTTPSession* session, int code);

/* Runs the request of the session: a CGI handler or the resource
 * directory. */
void rze_httpserver_dispatch(ServerSession* session);

/* Completes the answer (status 500 when nothing made one; the Connection,
 * Keep-Alive and Content-Length options) and sends head and body. 0, or -1
 * when the connection is unusable. */
int rze_httpserver_send_reply(ServerSession* session);

/* Frees the request and answer of the session and clears its fields. */
void rze_httpserver_clear(ServerSession* session);

#ifdef __cplusplus
}
#endif

#endif
