/*
 * Answering one request: the CGI handler or the resource directory, then
 * the answer's head and body on the wire.
 *
 * Resource paths: the request path is split at "/" and "\", "." segments
 * dropped and ".." removing the segment before it (never above the top),
 * then joined behind the directory as "<dir>/<path>". A file path that
 * would not fit 255 characters is 404 rather than cut, since a cut path
 * could name another file. Only regular files are served: a directory
 * would fail on read, and opening a FIFO would block the session.
 *
 * The folder's access mode is checked before the file is looked up, so a
 * client without credentials learns nothing about which files exist. A
 * file is opened relative to the folder and only when it resolves inside
 * it (openat2 with RESOLVE_BENEATH): a symbolic link that leads out of the
 * folder is 404, one that stays inside works. Links written as absolute
 * paths are resolved and checked against the folder's real path.
 *
 * Sending: the head (at most 4095 bytes) and the first body bytes share
 * one send, the rest follows in blocks; every answer carries a
 * "Content-Length", so keep-alive clients always find its end.
 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "rz/http.h"
#include "rz/httpserver.h"
#include "rze_check.h"
#include "rze_httpserver.h"

enum { HEAD_TEXT_MAX = 4096, SEND_BUFFER = 16384, FILE_PATH_MAX = 256 };

int rze_httpserver_answer(HTTPSession* session, int code) {
    if (session->response == NULL) {
        session->response = RZ_HTTPUtils_CreateHeadField(session->Alloctr, "HTTP", 1, 1);
        if (session->response == NULL) {
            return -1;
        }
        HTTPHeadField* head = session->response;
        head->addOption(head, 1, "Server", "%s", "nginx");
        head->addOption(head, 1, "Content-Length", "%s", "0");
    }
    HTTPHeadField* head = session->response;
    /* 431 is younger than the library's phrase table. */
    return head->setResponse(head, code, code == 431 ? "Request Header Fields Too Large" : NULL);
}

/* The request path resolved below the top: "/" and the segments joined
 * with "/"; its length, or -1 when it does not fit. */
static int resolve_path(const char* path, char* out, size_t size) {
    size_t length = 0;
    const char* p = path;
    while (*p != '\0') {
        while (*p == '/' || *p == '\\') {
            ++p;
        }
        const char* start = p;
        while (*p != '\0' && *p != '/' && *p != '\\') {
            ++p;
        }
        size_t n = (size_t)(p - start);
        if (n == 0 || (n == 1 && start[0] == '.')) {
            continue;
        }
        if (n == 2 && start[0] == '.' && start[1] == '.') {
            while (length > 0 && out[length - 1] != '/') {
                --length;
            }
            if (length > 0) {
                --length; /* the "/" in front of the dropped segment */
            }
            continue;
        }
        if (length + 1 + n + 1 > size) {
            return -1;
        }
        out[length++] = '/';
        memcpy(out + length, start, n);
        length += n;
    }
    if (length == 0) {
        if (size < 2) {
            return -1;
        }
        out[length++] = '/';
    }
    out[length] = '\0';
    return (int)length;
}

static int open_flags(void) {
    return O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
}

static int keep_regular(int fd, struct stat* st) {
    if (fd >= 0 && (fstat(fd, st) != 0 || !S_ISREG(st->st_mode))) {
        close(fd);
        return -1;
    }
    return fd;
}

static int open_regular(const char* path, struct stat* st) {
    return keep_regular(open(path, open_flags()), st);
}

/* 1 when path lies in folder or below it (both resolved). */
static int lies_inside(const char* path, const char* folder) {
    size_t n = strlen(folder);
    if (n == 1 && folder[0] == '/') {
        return 1;
    }
    return strncmp(path, folder, n) == 0 && (path[n] == '/' || path[n] == '\0');
}

/* The fallback for links the kernel refuses to follow beneath a folder
 * (absolute ones) and kernels without openat2: resolve both and compare,
 * then open the resolved path refusing any link that appeared meanwhile. */
static int open_resolved_inside(const char* folder, const char* file, struct stat* st) {
    char realFolder[PATH_MAX];
    char realFile[PATH_MAX];
    if (realpath(folder, realFolder) == NULL || realpath(file, realFile) == NULL ||
        !lies_inside(realFile, realFolder)) {
        return -1;
    }
    return keep_regular(open(realFile, open_flags() | O_NOFOLLOW), st);
}

/* The regular file at relative below folder, only when it resolves inside
 * the folder; -1 otherwise (missing, outside, not a regular file).
 * The kernel refuses a walk through ".." (EAGAIN) when any rename on the
 * machine happened meanwhile: such a walk is tried again, and the resolve
 * and compare fallback takes the file when renames keep coming. */
static int open_inside(const char* folder, const char* relative, const char* file,
                       struct stat* st) {
    enum { kBeneathTries = 8 };
    int dir = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return -1;
    }
    struct open_how how;
    memset(&how, 0, sizeof how);
    how.flags = (uint64_t)open_flags();
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int fd = -1;
    int err = 0;
    for (int tries = 0; tries < kBeneathTries; ++tries) {
        fd = (int)syscall(SYS_openat2, dir, relative, &how, sizeof how);
        err = errno;
        if (fd >= 0 || err != EAGAIN) {
            break;
        }
    }
    close(dir);
    if (fd >= 0) {
        return keep_regular(fd, st);
    }
    return err == EXDEV || err == ENOSYS || err == EAGAIN ? open_resolved_inside(folder, file, st)
                                                          : -1;
}

static void serve_resource(ServerSession* session) {
    HTTPSession* s = &session->Public;
    HTTPServerPrivated* server = session->server;
    if (server->rcPath[0] == '\0') {
        rze_httpserver_answer(s, 404);
        return;
    }
    s->access = server->rcAccess;
    s->users = server->rcUsers;
    if (!RZ_HTTPServer_Authorize(s)) {
        return; /* its 401 or 400 stands, whether the file exists or not */
    }
    char resolved[FILE_PATH_MAX];
    char file[FILE_PATH_MAX];
    int n = resolve_path(s->request->absPath, resolved, sizeof resolved);
    int length = n < 0 ? -1 : snprintf(file, sizeof file, "%s/%s", server->rcPath, resolved);
    if (length < 0 || length >= (int)sizeof file) {
        HTTPS_LOG_WARN("File( Path = %s%s) NOT Found.", server->rcPath, "/...");
        rze_httpserver_answer(s, 404);
        return;
    }
    struct stat st;
    int fd = open_inside(server->rcPath, resolved + 1, file, &st);
    if (fd < 0) {
        HTTPS_LOG_WARN("File( Path = %s) NOT Found.", file);
        rze_httpserver_answer(s, 404);
        return;
    }
    if (strcasecmp(s->request->method, "GET") != 0) {
        close(fd);
        /* The server never writes into the directory, read-only or not. */
        if (server->readOnly) {
            HTTPS_LOG_ALERT("Resource Directory Readonly.");
        }
        if (rze_httpserver_answer(s, 405) == 0) {
            s->response->addOption(s->response, 1, "Allow", "%s", "GET");
        }
        return;
    }
    HTTPS_LOG_WARN("Print File( Path = %s).", file);
    if (rze_httpserver_answer(s, 200) != 0) {
        close(fd);
        return;
    }
    HTTPHeadField* head = s->response;
    head->addOption(head, 1, "Content-Type", "%s", RZ_HTTPUtils_FileMIME(file));
    head->addOption(head, 1, "Content-Length", "%llu", (unsigned long long)st.st_size);
    if (st.st_size > 0) {
        session->fileFd = fd;
        session->fileLength = (uint64_t)st.st_size;
        snprintf(s->filePath, sizeof s->filePath, "%s", file);
    } else {
        close(fd);
    }
}

void rze_httpserver_dispatch(ServerSession* session) {
    HTTPSession* s = &session->Public;
    HTTPServerPrivated* server = session->server;
    char key[HTTPS_CGI_KEY_MAX] = "";
    if (RZ_HTTPUtils_StripURI(s->request->absPath, key, (int)sizeof key) > 0) {
        for (char* p = key; *p != '\0'; ++p) {
            if (*p >= 'a' && *p <= 'z') {
                *p = (char)(*p - 'a' + 'A');
            }
        }
        CGIRecord record;
        int size = (int)sizeof record;
        const char* value = NULL;
        if (server->cgi_sets != NULL &&
            server->cgi_sets->indexOfKey(server->cgi_sets, key, &value, (char*)&record, &size) ==
                0 &&
            size == (int)sizeof record) {
            HTTPS_LOG_DEBUG("Found CGI \"%s\".", s->request->absPath);
            s->access = record.access;
            s->users = record.users;
            if (RZ_HTTPServer_Authorize(s)) {
                record.OnCGI(record.user, session->thread, session->sock, s);
            }
            return;
        }
    }
    serve_resource(session);
}

/* The file a handler named, opened for sending; 0, or -1 (answer 404). */
static int open_handler_file(ServerSession* session) {
    HTTPSession* s = &session->Public;
    s->filePath[sizeof s->filePath - 1] = '\0';
    struct stat st;
    int fd = open_regular(s->filePath, &st);
    if (fd < 0) {
        HTTPS_LOG_WARN("File( Path = %s) NOT Found.", s->filePath);
        return -1;
    }
    session->fileFd = fd;
    session->fileLength = (uint64_t)st.st_size;
    return 0;
}

/* Forgets the body and file of the answer: a head that announces no body
 * must not be followed by one, or a kept-alive client would read those
 * bytes as the start of its next answer. */
static void drop_body(ServerSession* session) {
    HTTPSession* s = &session->Public;
    if (s->responseBody != NULL) {
        s->Alloctr->freep(s->Alloctr, s->responseBody);
        s->responseBody = NULL;
    }
    s->responseBodyLength = 0;
    if (session->fileFd >= 0) {
        close(session->fileFd);
        session->fileFd = -1;
    }
    session->fileLength = 0;
    s->filePath[0] = '\0';
}

/* Fills in what every answer needs: a status when nothing made one, the
 * connection options and the body length. */
static void complete_head(ServerSession* session) {
    HTTPSession* s = &session->Public;
    if (s->response == NULL) {
        /* A handler that built nothing: there is no answer to send, and a
         * body it left does not go out behind "Content-Length: 0". */
        drop_body(session);
        rze_httpserver_answer(s, 500);
        if (s->response == NULL) {
            return;
        }
    }
    HTTPHeadField* head = s->response;
    if (session->fileFd < 0 && s->filePath[0] != '\0' && s->responseBody == NULL &&
        open_handler_file(session) != 0) {
        s->filePath[0] = '\0';
        rze_httpserver_answer(s, 404);
        head->removeOption(head, 1, "Content-Length");
        head->addOption(head, 1, "Content-Length", "%s", "0");
    }
    head->removeOption(head, 1, "Connection");
    head->addOption(head, 1, "Connection", "%s", s->keepAlive > 0 ? "keep-alive" : "close");
    head->removeOption(head, 1, "Keep-Alive");
    if (s->keepAlive > 0) {
        uint32_t timeout =
            s->keepAlive < HTTPS_KEEPALIVE_MAX ? s->keepAlive : (uint32_t)HTTPS_KEEPALIVE_MAX;
        head->addOption(head, 1, "Keep-Alive", "timeout=%u, max=%u", timeout,
                        (unsigned)HTTPS_KEEPALIVE_MAX);
    }
    int code = head->statusCode;
    int bodiless = (code >= 100 && code < 200) || code == 204 || code == 304;
    if (bodiless) {
        drop_body(session);
    } else if (!head->hasOption(head, "Content-Length")) {
        uint64_t length = 0;
        if (s->responseBody != NULL) {
            length = s->responseBodyLength;
        } else if (session->fileFd >= 0) {
            length = session->fileLength;
        }
        head->addOption(head, 1, "Content-Length", "%llu", (unsigned long long)length);
    }
}

/* Sends the rest of the file after what went out with the head. */
static int send_file_rest(ServerSession* session, char* buf, uint64_t left) {
    while (left > 0) {
        size_t want = left < SEND_BUFFER ? (size_t)left : SEND_BUFFER;
        ssize_t n = read(session->fileFd, buf, want);
        if (n <= 0) {
            return -1; /* the file shrank: the announced length cannot be met */
        }
        if (rze_httpserver_send_all(session, buf, (size_t)n) != 0) {
            return -1;
        }
        left -= (uint64_t)n;
    }
    return 0;
}

int rze_httpserver_send_reply(ServerSession* session) {
    HTTPSession* s = &session->Public;
    complete_head(session);
    char buf[SEND_BUFFER];
    int length = HEAD_TEXT_MAX;
    if (s->response == NULL || s->response->toText(s->response, buf, &length) != 0) {
        /* No memory, or a handler's head that does not fit or would inject
         * a line: a fixed answer, and the connection ends. */
        static const char kFailed[] =
            "HTTP/1.1 500 Internal Server Error\r\nServer: nginx\r\nContent-Length: 0\r\n"
            "Connection: close\r\n\r\n";
        rze_httpserver_send_all(session, kFailed, sizeof kFailed - 1);
        return -1;
    }
    size_t used = (size_t)length;
    int ok = 0;
    if (s->responseBody != NULL && s->responseBodyLength > 0) {
        size_t body = s->responseBodyLength;
        if (body <= sizeof buf - used) {
            memcpy(buf + used, s->responseBody, body);
            ok = rze_httpserver_send_all(session, buf, used + body);
        } else {
            ok = rze_httpserver_send_all(session, buf, used);
            if (ok == 0) {
                ok = rze_httpserver_send_all(session, s->responseBody, body);
            }
        }
    } else if (session->fileFd >= 0 && session->fileLength > 0) {
        uint64_t left = session->fileLength;
        size_t room = sizeof buf - used;
        size_t want = left < room ? (size_t)left : room;
        ssize_t n = read(session->fileFd, buf + used, want);
        if (n <= 0) {
            ok = -1;
        } else {
            ok = rze_httpserver_send_all(session, buf, used + (size_t)n);
            if (ok == 0) {
                ok = send_file_rest(session, buf, left - (uint64_t)n);
            }
        }
    } else {
        ok = rze_httpserver_send_all(session, buf, used);
    }
    return ok;
}

void rze_httpserver_clear(ServerSession* session) {
    HTTPSession* s = &session->Public;
    RZ_Alloc* Alloctr = s->Alloctr;
    if (s->request != NULL) {
        RZ_HTTPUtils_FreeHeadField(&s->request);
    }
    if (s->response != NULL) {
        RZ_HTTPUtils_FreeHeadField(&s->response);
    }
    if (s->requestBody != NULL) {
        Alloctr->freep(Alloctr, s->requestBody);
    }
    if (s->responseBody != NULL) {
        Alloctr->freep(Alloctr, s->responseBody);
    }
    if (session->fileFd >= 0) {
        close(session->fileFd);
    }
    session->fileFd = -1;
    session->fileLength = 0;
    s->request = NULL;
    s->response = NULL;
    s->requestBody = NULL;
    s->requestBodyLength = 0;
    s->responseBody = NULL;
    s->responseBodyLength = 0;
    s->filePath[0] = '\0';
    s->access = RZ_HTTP_ACCESS_NA;
    s->users = NULL;
}
