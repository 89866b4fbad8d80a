/*
 * The HTTP server object: creation, the resource directory, the CGI table
 * and the acceptors it serves on.
 *
 * Lifetime: sessions reach the server through the acceptors' listener
 * records. Free marks the server closing first (its sessions leave at
 * their next step), then drops its listeners, which waits for sessions
 * inside the server's callbacks, and finally waits for the server's own
 * count of sessions to reach 0 (sessions run directly, as by the fuzz
 * target, count too). Nothing of the server is freed while a session uses
 * it.
 */
#include <stdio.h>
#include <string.h>

#include "rz/http.h"
#include "rz/httpserver.h"
#include "rz/memalloc.h"
#include "rze_check.h"
#include "rze_httpserver.h"
#include "rze_httpws.h"
#include "rze_memalloc.h"

#define INDIVIDUAL_LISTENER "IndividualHTTPServer"

enum { DEFAULT_SESSIONS = 8 };

HTTPServerPrivated* rze_httpserver_private(HTTPServer* Public) {
    return &RZE_CONTAINER_OF(Public, HTTPServerBlock, Public)->Privated;
}

static const char* HTTPServer_typeName(HTTPServer* Public) {
    (void)Public;
    return "HTTPServer";
}

static void HTTPServer_dump(HTTPServer* Public) {
    (void)Public;
}

static int HTTPServer_threadsafe(HTTPServer* Public) {
    (void)Public;
    return 0;
}

static void HTTPServer_free(HTTPServer* Public) {
    HTTPServer* handle = Public;
    RZ_HTTPServer_Free(&handle);
}

/* Access mode and users as stored: mode NA drops the users, no users
 * means mode NA. */
static void normalise_access(uint32_t* access, HTTPAccessUsers** users) {
    if (*access == RZ_HTTP_ACCESS_NA || *users == NULL) {
        *access = RZ_HTTP_ACCESS_NA;
        *users = NULL;
    }
}

static int HTTPServer_setRcPath(HTTPServer* Public, const char* path, uint32_t access,
                                HTTPAccessUsers* users) {
    RZE_EXPECT(RZ_NULL != path, -1);
    RZE_EXPECT(strlen(path) > 0, -1);
    HTTPServerPrivated* Privated = rze_httpserver_private(Public);
    /* Normalised in a large buffer first: a path cut to fit the 127
     * characters would name another directory. */
    char normalised[HTTPS_CGI_KEY_MAX] = "";
    int length = RZ_HTTPUtils_StripURI(path, normalised, (int)sizeof normalised);
    RZE_EXPECT(length > 0 && length < HTTPS_RC_PATH_MAX, -1);
    memcpy(Privated->rcPath, normalised, (size_t)length + 1);
    normalise_access(&access, &users);
    Privated->rcAccess = access;
    Privated->rcUsers = users;
    return 0;
}

/* The CGI key of a path: normalised and upper-cased; its length, 0 for a
 * path that normalises to nothing. */
static int cgi_key(const char* uri, char key[HTTPS_CGI_KEY_MAX]) {
    key[0] = '\0';
    int length = RZ_HTTPUtils_StripURI(uri, key, HTTPS_CGI_KEY_MAX);
    if (length <= 0) {
        key[0] = '\0';
        return 0;
    }
    for (char* p = key; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') {
            *p = (char)(*p - 'a' + 'A');
        }
    }
    return length;
}

static int HTTPServer_addCGI(HTTPServer* Public, const char* uri, uint32_t access,
                             HTTPAccessUsers* users, HTTPServerCGI OnCGI, void* user) {
    RZE_EXPECT(RZ_NULL != uri, -1);
    RZE_EXPECT(RZ_NULL != OnCGI, -1);
    HTTPServerPrivated* Privated = rze_httpserver_private(Public);
    RZE_EXPECT(RZ_NULL != Privated->cgi_sets, -1);
    char key[HTTPS_CGI_KEY_MAX];
    if (cgi_key(uri, key) == 0) {
        return -1;
    }
    normalise_access(&access, &users);
    CGIRecord record = {access, users, OnCGI, user};
    return Privated->cgi_sets->insert(Privated->cgi_sets, 1, key, &record, sizeof record);
}

static int HTTPServer_dropCGI(HTTPServer* Public, const char* uri) {
    RZE_EXPECT(RZ_NULL != uri, -1);
    HTTPServerPrivated* Privated = rze_httpserver_private(Public);
    char key[HTTPS_CGI_KEY_MAX];
    if (Privated->cgi_sets != NULL && cgi_key(uri, key) > 0) {
        Privated->cgi_sets->remove(Privated->cgi_sets, key);
    }
    return 0;
}

/* The acceptor dropped the server's listener: through detachSPook, or on
 * its own (another protocol took the name, or the acceptor is being
 * freed). A shared acceptor that let the server go is never reached
 * again: its name may belong to another protocol by now, and the acceptor
 * itself may be gone. */
static void server_dropped(SPook2* SPook, void* user) {
    HTTPServerPrivated* Privated = rze_httpserver_private((HTTPServer*)user);
    if (SPook != NULL && SPook == Privated->sharedSPook) {
        Privated->sharedSPook = NULL;
        memset(Privated->sharedName, 0, sizeof Privated->sharedName);
    }
}

static SPook2Event server_event(HTTPServer* Public) {
    SPook2Event Event = {NULL, server_dropped, rze_httpserver_probe, rze_httpserver_session,
                         Public};
    return Event;
}

static int HTTPServer_listen(HTTPServer* Public, uint16_t port, uint32_t sessions) {
    HTTPServerPrivated* Privated = rze_httpserver_private(Public);
    if (Privated->ownSPook != NULL) {
        RZE_LOG_WARN("HTTPServer: Individual Listener has been Setup.");
        return -1;
    }
    SPook2* SPook =
        RZ_SPook2_Create(Privated->Alloctr, port, sessions != 0 ? sessions : DEFAULT_SESSIONS);
    if (SPook == NULL) {
        return -1;
    }
    SPook2Event Event = server_event(Public);
    if (SPook->addListener(SPook, INDIVIDUAL_LISTENER, &Event) != 0) {
        RZ_SPook2_Free(&SPook);
        return -1;
    }
    Privated->ownSPook = SPook;
    return 0;
}

static int HTTPServer_unlisten(HTTPServer* Public) {
    HTTPServerPrivated* Privated = rze_httpserver_private(Public);
    if (Privated->ownSPook == NULL) {
        return -1;
    }
    SPook2* SPook = Privated->ownSPook;
    SPook->dropListener(SPook, INDIVIDUAL_LISTENER);
    RZ_SPook2_Free(&SPook);
    Privated->ownSPook = NULL;
    return 0;
}

static int HTTPServer_attachSPook(HTTPServer* Public, SPook2* SPook, const char* name) {
    RZE_EXPECT(RZ_NULL != SPook, -1);
    RZE_EXPECT(RZ_NULL != name, -1);
    RZE_EXPECT(strlen(name) > 0, -1);
    HTTPServerPrivated* Privated = rze_httpserver_private(Public);
    if (Privated->sharedSPook != NULL) {
        RZE_LOG_WARN("HTTPServer: Attached SPook Listener has been Setup.");
        return -1;
    }
    if (strlen(name) >= sizeof Privated->sharedName) {
        return -1;
    }
    SPook2Event Event = server_event(Public);
    if (SPook->addListener(SPook, name, &Event) != 0) {
        return -1;
    }
    Privated->sharedSPook = SPook;
    memcpy(Privated->sharedName, name, strlen(name) + 1);
    return 0;
}

static int HTTPServer_detachSPook(HTTPServer* Public) {
    HTTPServerPrivated* Privated = rze_httpserver_private(Public);
    if (Privated->sharedSPook == NULL) {
        return -1;
    }
    SPook2* SPook = Privated->sharedSPook;
    char name[HTTPS_NAME_MAX];
    memcpy(name, Privated->sharedName, sizeof name);
    /* Returns once no session of the acceptor is inside this server; the
     * server's onDrop forgets the acceptor. */
    SPook->dropListener(SPook, name);
    Privated->sharedSPook = NULL;
    memset(Privated->sharedName, 0, sizeof Privated->sharedName);
    return 0;
}

static const HTTPServer kHTTPServerOps = {
    HTTPServer_typeName,
    HTTPServer_dump,
    HTTPServer_threadsafe,
    HTTPServer_free,
    NULL,
    NULL,
    HTTPServer_setRcPath,
    NULL,
    HTTPServer_addCGI,
    HTTPServer_dropCGI,
    HTTPServer_listen,
    HTTPServer_unlisten,
    HTTPServer_attachSPook,
    HTTPServer_detachSPook,
};

HTTPServer* RZ_HTTPServer_Create(RZ_Alloc* Alloctr, const HTTPServerOptions* options) {
    Alloctr = rze_alloc_or_os(Alloctr);
    if (!Alloctr->threadsafe(Alloctr)) {
        RZE_LOG_WARN("HTTPServer: Thread-Safe Memory Allocator for Server Recommended.");
    }
    /* The nonce stays for the server's life (RFC 2069 has no nonce count),
     * so it must not be guessable: the kernel's random source. */
    uint32_t random[3];
    if (rze_ws_random(random, sizeof random) != 0) {
        RZE_LOG_ERROR("HTTPServer: Random Source Failed.");
        return NULL;
    }
    HTTPServerBlock* Privated = (HTTPServerBlock*)Alloctr->alloc(Alloctr, sizeof(HTTPServerBlock));
    RZE_EXPECT(RZ_NULL != Privated, NULL);
    HTTPServerBlock* block = Privated;
    HTTPServerPrivated* P = &block->Privated;
    P->Alloctr = Alloctr;
    P->cacheSize = options != NULL ? options->cacheSize : HTTPS_DEFAULT_CACHE;
    P->readOnly = options != NULL ? options->readOnly : 0;
    snprintf(P->realm, sizeof P->realm, "%s", "nginx");
    snprintf(P->nonce, sizeof P->nonce, "%08x%08x%08x", random[0], random[1], random[2]);
    P->rcAccess = RZ_HTTP_ACCESS_NA;
    P->cgi_sets = RZ_StrList_Create(Alloctr);
    atomic_init(&P->closing, 0);
    pthread_mutex_init(&P->mutex, NULL);
    pthread_cond_init(&P->idle, NULL);
    block->Public = kHTTPServerOps;
    return &block->Public;
}

int RZ_HTTPServer_Free(HTTPServer** HTTPServer_r) {
    RZE_EXPECT(RZ_NULL != HTTPServer_r, -1);
    RZE_EXPECT(RZ_NULL != HTTPServer_r[0], -1);
    HTTPServer* Public = *HTTPServer_r;
    *HTTPServer_r = NULL;
    HTTPServerBlock* block = RZE_CONTAINER_OF(Public, HTTPServerBlock, Public);
    HTTPServerPrivated* Privated = &block->Privated;
    atomic_store(&Privated->closing, 1);
    HTTPServer_detachSPook(Public);
    HTTPServer_unlisten(Public);
    pthread_mutex_lock(&Privated->mutex);
    while (Privated->liveSessions > 0) {
        pthread_cond_wait(&Privated->idle, &Privated->mutex);
    }
    pthread_mutex_unlock(&Privated->mutex);
    if (Privated->cgi_sets != NULL) {
        RZ_StrList_Free(&Privated->cgi_sets);
    }
    pthread_cond_destroy(&Privated->idle);
    pthread_mutex_destroy(&Privated->mutex);
    RZ_Alloc* Alloctr = Privated->Alloctr;
    Alloctr->freep(Alloctr, block);
    return 0;
}

uintptr_t RZ_HTTPServer_Date(uintptr_t unused, uintptr_t value) {
    (void)unused;
    return value;
}
