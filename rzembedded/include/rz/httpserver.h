/*
 * The embedded HTTP/1.x server of RzEmbedded: request handlers ("CGI")
 * per path, a read-only directory of files served with GET, Basic
 * (RFC 2617) or Digest (RFC 2069, MD5) authorisation against a table of
 * users, and keep-alive connections. It runs as a protocol listener of a
 * port acceptor (rz/spook.h), on an acceptor of its own (listen) or on a
 * shared one (attachSPook). Plain HTTP only.
 *
 * Requests (one session thread per connection, see rz/spook.h):
 *  1. A connection is claimed when the acceptor's first peek holds a
 *     complete HTTP head; a head that arrives in pieces is declined and the
 *     connection closed without an answer.
 *  2. Options are looked up by their exact names: "Content-Length",
 *     "Connection", "Authorization", "Transfer-Encoding".
 *  3. Keep-alive holds only for HTTP/1.1 with "Connection: keep-alive"
 *     (case ignored); the connection then waits up to 15 idle seconds for
 *     the next request, and the answer carries "Keep-Alive: timeout=15,
 *     max=60". Every other request closes the connection after the answer.
 *  4. A body is read only when "Content-Length" is a decimal number no
 *     larger than the attached-file cache (default 1 MiB); otherwise the
 *     answer is 400 (not a number), 413 (too large) or, for
 *     "Transfer-Encoding", 501, and the connection closes: a body is never
 *     read as the next request.
 *  5. A head that does not complete within 4095 bytes gets 400 and the
 *     connection closes; a version other than 1.0 and 1.1 gets 505.
 *  6. The CGI table is keyed by the path normalised (runs of "/" merged,
 *     trailing "/" dropped) and upper-cased; a request whose path matches
 *     runs the handler after authorisation. A handler that leaves no
 *     response head gets 500; a stored body without "Content-Length" gets
 *     one.
 *  7. Otherwise the path is looked up in the resource directory: "." and
 *     ".." segments are resolved without ever climbing above the
 *     directory; only regular files are served; a file path of 256
 *     characters or more is 404. GET answers 200 with the MIME type and
 *     length; any other method on an existing file answers 405.
 *  8. Answers carry "Server: nginx"; their body is empty unless a handler
 *     or a file supplies one.
 *
 * Authorisation: realm "nginx"; the Digest nonce (24 hexadecimal digits
 * from the kernel's random source) stays the same for the server's life.
 * Passwords are compared in constant time and never logged; nor are
 * Digest responses (with that nonce one would open the same request again:
 * the log shows them as asterisks). A Digest "uri" must name the requested
 * path.
 *
 * Log: lines of the request handling use the module "HTTPServer" and
 * print only once setModuleLevel("HTTPServer", level) registered it;
 * lines starting "HTTPServer: " are plain lines under the threshold.
 *
 * Threads: handlers run on the session threads, concurrently. The CGI
 * table and the users are read without a lock: register handlers and
 * users before the server is attached. Create the server on a thread-safe
 * allocator (sessions allocate from it at once). RZ_HTTPServer_Free marks
 * the server closing (its sessions end at their next step, within about
 * 200 ms unless a handler is running) and waits until they have.
 * unlisten and detachSPook end the connections the server serves through
 * that acceptor the same way: their session threads are asked to stop
 * (a handler that streams until its thread's terminate reports a stop
 * ends then), and a session still running after a grace second has its
 * socket shut down.
 */
#ifndef RZ_HTTPSERVER_H
#define RZ_HTTPSERVER_H

#include "rz/alloc.h"
#include "rz/common.h"
#include "rz/http.h"
#include "rz/socket.h"
#include "rz/spook.h"
#include "rz/thread.h"

RZ_BEGIN_DECLS

/* Access modes. */
enum {
    RZ_HTTP_ACCESS_NA = 0x414E,       /* "NA": no authorisation */
    RZ_HTTP_ACCESS_BSC = 0x435342,    /* "BSC": Basic */
    RZ_HTTP_ACCESS_DGST = 0x54534744, /* "DGST": Digest */
    RZ_HTTP_USER_MAX = 31             /* characters of a user name or password */
};

typedef struct HTTPAccessUsers HTTPAccessUsers;
struct HTTPAccessUsers {
    RZ_OBJECT_HEADER(HTTPAccessUsers); /* typeName "HTTPAccessUsers"; threadsafe 0 */
    /* Inserts or replaces a user: 0; -1 for null or empty texts, texts of
     * more than 31 characters, or when the table cannot be made. */
    int (*addUser)(HTTPAccessUsers* self, const char* user, const char* password);
    /* 0; -1 without a table. */
    int (*dropUser)(HTTPAccessUsers* self, const char* user);
    /* 1 with the password copied into passphrase (32 bytes) when the user
     * exists, else 0. */
    int (*hasUser)(HTTPAccessUsers* self, const char* username, char* passphrase);
    /* Runs verify with the second, third, fourth and sixth argument. */
    int (*verifyEx)(HTTPAccessUsers* self, const void* unused1, const char* method,
                    const char* realm, const char* nonce, const void* unused5,
                    const char* authorization);
    /* 1 when the Authorization value ("Basic ..." or "Digest ...", as
     * received) proves a known user for this method, realm and nonce,
     * else 0. */
    int (*verify)(HTTPAccessUsers* self, const char* method, const char* realm, const char* nonce,
                  const char* authorization);
};

/* One connection's request and answer, handed to every CGI handler. */
typedef struct HTTPSession {
    RZ_Alloc* Alloctr;  /* the server's allocator: heads and bodies come from it */
    uint32_t keepAlive; /* idle seconds left; 0 closes after this answer */
    char realm[32];
    char nonce[64];
    uint32_t access; /* RZ_HTTP_ACCESS_* of the matched handler or directory */
    HTTPAccessUsers* users;
    HTTPHeadField* request;
    uint32_t requestBodyLength;
    void* requestBody; /* null without a body */
    /* The answer: a head from RZ_HTTPUtils_CreateHeadField(Alloctr, "HTTP",
     * 1, 1), and either a body taken from Alloctr with its length or the
     * path of a file. The server sends and frees them. */
    HTTPHeadField* response;
    void* responseBody;
    uint32_t responseBodyLength;
    uintptr_t reserved;
    char filePath[256];
} HTTPSession;

/* A CGI handler: runs on the session thread; its result is not used. */
typedef int (*HTTPServerCGI)(void* user, RZ_Thread* thread, SockUDP* sock, HTTPSession* session);

/* The options of RZ_HTTPServer_Create. */
typedef struct HTTPServerOptions {
    uint32_t cacheSize; /* largest request body read, in bytes */
    uint32_t readOnly;  /* resource directory read-only flag */
} HTTPServerOptions;

RZ_STATIC_ASSERT(sizeof(HTTPServerOptions) == 8, "the options are two 32-bit words");

typedef struct HTTPServer HTTPServer;
struct HTTPServer {
    RZ_OBJECT_HEADER(HTTPServer); /* typeName "HTTPServer"; threadsafe 0 */
    void (*reserved0)(void);
    void (*reserved1)(void);
    /* The resource directory (at most 127 characters once normalised), its
     * access mode and users (null users or mode NA: no authorisation).
     * 0; -1 for a null or empty path. */
    int (*setRcPath)(HTTPServer* self, const char* path, uint32_t access, HTTPAccessUsers* users);
    void (*reserved2)(void);
    /* Registers or replaces the handler of a path; 0 or -1. */
    int (*addCGI)(HTTPServer* self, const char* uri, uint32_t access, HTTPAccessUsers* users,
                  HTTPServerCGI OnCGI, void* user);
    int (*dropCGI)(HTTPServer* self, const char* uri);
    /* An acceptor of the server's own on port with room for sessions
     * connections (0: 8, raised to 16), listener "IndividualHTTPServer".
     * 0; -1 when one exists or the port cannot be opened. */
    int (*listen)(HTTPServer* self, uint16_t port, uint32_t sessions);
    int (*unlisten)(HTTPServer* self);
    /* Serves on a shared acceptor as listener name; 0 or -1. */
    int (*attachSPook)(HTTPServer* self, SPook2* SPook, const char* name);
    int (*detachSPook)(HTTPServer* self);
};

/* A users object on the allocator (null: the process-wide one), or null. */
RZ_API HTTPAccessUsers* RZ_HTTPServer_CreateAccessUsers(RZ_Alloc* Alloctr);
RZ_API int RZ_HTTPServer_FreeAccessUsers(HTTPAccessUsers** HTTPAccessUsers_r);

/* A server on the allocator (null: the process-wide one); options null
 * for a 1 MiB cache and a writable directory. Null when the block cannot
 * be taken. */
RZ_API HTTPServer* RZ_HTTPServer_Create(RZ_Alloc* Alloctr, const HTTPServerOptions* options);
RZ_API int RZ_HTTPServer_Free(HTTPServer** HTTPServer_r);

/* 1 when the session's request may proceed under its access mode and
 * users; else 0 with a 401 (Basic or Digest challenge) or 400 answer
 * prepared in the session. */
RZ_API int RZ_HTTPServer_Authorize(HTTPSession* session);

/* Returns value; the first argument is not used. */
RZ_API uintptr_t RZ_HTTPServer_Date(uintptr_t unused, uintptr_t value);

/* One blocking TCP connect to addrIP:port, closed at once: 0 when it
 * connected, -1 otherwise. The first two arguments are not used. */
RZ_API int RZ_HTTPClient_Request(void* unused1, void* unused2, const char* addrIP, uint16_t port);

RZ_END_DECLS

#endif
