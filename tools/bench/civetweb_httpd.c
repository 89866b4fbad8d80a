/*
 * civetweb-httpd: Debian's civetweb library (libcivetweb-dev) serving a
 * folder, the third server of tools/bench/http-server-bench. It answers
 * "/cgi-bin/status" with the same fixed text as rz-httpd's handler, so the
 * handler rows compare like with like.
 *
 *     civetweb-httpd -p PORT [-t THREADS] FOLDER
 *
 * Listens on 127.0.0.1 only, with keep-alive on and no access log; runs
 * until SIGINT or SIGTERM. Exit codes: 0 stopped by a signal, 1 the server
 * could not start, 2 bad arguments.
 */
#include <civetweb.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char kStatusText[] = "rz-httpd status: ok\n";

static int status_handler(struct mg_connection* conn, void* user) {
    (void)user;
    mg_printf(conn,
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %u\r\n"
              "Connection: keep-alive\r\n\r\n%s",
              (unsigned)(sizeof kStatusText - 1), kStatusText);
    return 200;
}

int main(int argc, char** argv) {
    const char* port = NULL;
    const char* threads = "64";
    const char* folder = NULL;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-p") == 0 && i + 1 < argc) {
            port = argv[++i];
        } else if (strcmp(argv[i], "-t") == 0 && i + 1 < argc) {
            threads = argv[++i];
        } else if (argv[i][0] != '-' && folder == NULL) {
            folder = argv[i];
        } else {
            folder = NULL;
            break;
        }
    }
    if (port == NULL || folder == NULL || strlen(port) > 5) {
        fprintf(stderr, "usage: civetweb-httpd -p PORT [-t THREADS] FOLDER\n");
        return 2;
    }
    char listen[32];
    snprintf(listen, sizeof listen, "127.0.0.1:%s", port);
    const char* options[] = {
        "document_root",     folder, "listening_ports", listen, "num_threads", threads,
        "enable_keep_alive", "yes",  "tcp_nodelay",     "1",    NULL};

    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, NULL);

    mg_init_library(0);
    struct mg_callbacks callbacks;
    memset(&callbacks, 0, sizeof callbacks);
    struct mg_context* ctx = mg_start(&callbacks, NULL, options);
    if (ctx == NULL) {
        fprintf(stderr, "civetweb-httpd: cannot listen on %s\n", listen);
        mg_exit_library();
        return 1;
    }
    mg_set_request_handler(ctx, "/cgi-bin/status$", status_handler, NULL);
    int signal_number = 0;
    sigwait(&stop, &signal_number);
    mg_stop(ctx);
    mg_exit_library();
    return 0;
}
