/*
 * rz-httpd: serves a folder read-only with the embedded HTTP server of
 * RzEmbedded, optionally behind Basic or Digest authorisation, plus one
 * small handler, "/cgi-bin/status", that answers a fixed text.
 *
 *     [RZ_HTTPD_USER=admin RZ_HTTPD_PASSWORD=...] rz-httpd [options] FOLDER
 *
 *   -p PORT   port (default 8080); the server listens on all interfaces
 *   -a MODE   none (default), basic or digest; needs RZ_HTTPD_PASSWORD
 *   -s N      connections served at once (default 64)
 *   -m MIB    a thread-safe allocator over MIB MiB instead of the heap's
 *   -v        print the server's request lines (module "HTTPServer")
 *   -q        print errors only
 *
 * The password comes from the environment so that it never shows in the
 * process list (user default "admin"). The program runs until SIGINT or
 * SIGTERM, then frees the server, which waits for its connections.
 *
 * Exit codes: 0 stopped by a signal, 1 the server could not start,
 * 2 bad arguments.
 */
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rz/log.h"
#include "rz/rzembedded.h"

static const char kStatusText[] = "rz-httpd status: ok\n";

static void usage(void) {
    fprintf(stderr,
            "usage: [RZ_HTTPD_USER=admin] [RZ_HTTPD_PASSWORD=...] rz-httpd [-p PORT]\n"
            "       [-a none|basic|digest] [-s SESSIONS] [-m MIB] [-v|-q] FOLDER\n");
}

/* "/cgi-bin/status": a fixed text, the benchmark's handler. */
static int status_cgi(void* user, RZ_Thread* thread, SockUDP* sock, HTTPSession* session) {
    (void)user;
    (void)thread;
    (void)sock;
    session->response = RZ_HTTPUtils_CreateHeadField(session->Alloctr, "HTTP", 1, 1);
    if (session->response == NULL) {
        return 0;
    }
    session->response->addOption(session->response, 1, "Content-Type", "%s", "text/plain");
    session->responseBody =
        session->Alloctr->memdup(session->Alloctr, kStatusText, sizeof kStatusText - 1);
    session->responseBodyLength = session->responseBody != NULL ? sizeof kStatusText - 1 : 0;
    return 0;
}

static int parse_number(const char* text, unsigned long max, unsigned long* value) {
    char* end = NULL;
    unsigned long n = strtoul(text, &end, 10);
    if (text[0] == '\0' || *end != '\0' || n == 0 || n > max) {
        return -1;
    }
    *value = n;
    return 0;
}

int main(int argc, char** argv) {
    unsigned long port = 8080;
    unsigned long sessions = 64;
    unsigned long mib = 0;
    uint32_t access = RZ_HTTP_ACCESS_NA;
    int verbose = 0;
    int quiet = 0;
    const char* folder = NULL;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : NULL;
        if (strcmp(a, "-p") == 0 && next != NULL && parse_number(next, 65535, &port) == 0) {
            ++i;
        } else if (strcmp(a, "-s") == 0 && next != NULL &&
                   parse_number(next, 4096, &sessions) == 0) {
            ++i;
        } else if (strcmp(a, "-m") == 0 && next != NULL && parse_number(next, 2047, &mib) == 0) {
            ++i;
        } else if (strcmp(a, "-a") == 0 && next != NULL) {
            if (strcmp(next, "none") == 0) {
                access = RZ_HTTP_ACCESS_NA;
            } else if (strcmp(next, "basic") == 0) {
                access = RZ_HTTP_ACCESS_BSC;
            } else if (strcmp(next, "digest") == 0) {
                access = RZ_HTTP_ACCESS_DGST;
            } else {
                usage();
                return 2;
            }
            ++i;
        } else if (strcmp(a, "-v") == 0) {
            verbose = 1;
        } else if (strcmp(a, "-q") == 0) {
            quiet = 1;
        } else if (a[0] != '-' && folder == NULL) {
            folder = a;
        } else {
            usage();
            return 2;
        }
    }
    const char* user = getenv("RZ_HTTPD_USER");
    const char* password = getenv("RZ_HTTPD_PASSWORD");
    if (folder == NULL || (access != RZ_HTTP_ACCESS_NA && password == NULL)) {
        usage();
        return 2;
    }
    if (user == NULL || user[0] == '\0') {
        user = "admin";
    }

    /* Signals are taken by sigwait below; every thread inherits the mask. */
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, NULL);

    if (quiet) {
        RZ_Log()->setLevel(RZ_LOG_ERROR);
    }
    if (verbose) {
        RZ_Log()->setModuleLevel("HTTPServer", RZ_LOG_DEBUG);
    }
    /* Room for every session, the listener and the pool's own thread. */
    RZ_Thread_GlobalStartup(NULL, (unsigned)sessions + 8u);

    void* arena = NULL;
    RZ_Alloc* alloc = RZ_MemAlloc_OS();
    if (mib > 0) {
        size_t bytes = (size_t)mib * 1024u * 1024u;
        arena = aligned_alloc(16, bytes);
        alloc = arena != NULL ? RZ_MemAlloc_Create(arena, (int)bytes) : NULL;
    }
    HTTPAccessUsers* users = NULL;
    if (access != RZ_HTTP_ACCESS_NA) {
        users = RZ_HTTPServer_CreateAccessUsers(alloc);
        if (users == NULL || users->addUser(users, user, password) != 0) {
            fprintf(stderr, "rz-httpd: user and password must have 1..31 characters\n");
            return 2;
        }
    }
    HTTPServerOptions options = {1048576, 1};
    HTTPServer* server = alloc != NULL ? RZ_HTTPServer_Create(alloc, &options) : NULL;
    if (server == NULL || server->setRcPath(server, folder, access, users) != 0 ||
        server->addCGI(server, "/cgi-bin/status", access, users, status_cgi, NULL) != 0 ||
        server->listen(server, (uint16_t)port, (uint32_t)sessions) != 0) {
        fprintf(stderr, "rz-httpd: cannot serve %s on port %lu\n", folder, port);
        return 1;
    }
    fprintf(stderr, "rz-httpd: serving %s on port %lu (%s)\n", folder, port,
            access == RZ_HTTP_ACCESS_BSC    ? "Basic"
            : access == RZ_HTTP_ACCESS_DGST ? "Digest"
                                            : "no authorisation");

    int signal = 0;
    sigwait(&stop, &signal);
    RZ_HTTPServer_Free(&server);
    if (users != NULL) {
        RZ_HTTPServer_FreeAccessUsers(&users);
    }
    RZ_Thread_GlobalCleanup();
    if (arena != NULL) {
        RZ_MemAlloc_Free(&alloc, NULL);
        free(arena);
    }
    return 0;
}
