// Fuzzes the HTTP server's session routine: the bytes are what a client
// sends on one end of a socket pair, the routine serves the other end as
// a connection of the acceptor would be served. Fixtures: a small resource
// folder (with a file outside it that traversal would reach), an echo
// handler, and handlers behind Basic and Digest. The client side drains
// every answer. Each input must end (no hang), and every request's memory
// must go back: the allocator's usage returns to its level before.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "qvtest/temp_dir.h"
#include "rz/httpserver.h"
#include "rz/log.h"
#include "rz/memalloc.h"
#include "rz/socket.h"
#include "rze_httpserver_seams.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

int Echo(void*, RZ_Thread*, SockUDP*, HTTPSession* s) {
    s->response = RZ_HTTPUtils_CreateHeadField(s->Alloctr, "HTTP", 1, 1);
    if (s->response == nullptr) {
        return 0;
    }
    if (s->requestBodyLength > 0) {
        s->responseBody = s->Alloctr->memdup(s->Alloctr, s->requestBody, s->requestBodyLength);
        s->responseBodyLength = s->responseBody != nullptr ? s->requestBodyLength : 0;
    }
    return 0;
}

int Nothing(void*, RZ_Thread*, SockUDP*, HTTPSession*) {
    return 0;
}

HTTPServer* Server() {
    static HTTPServer* server = [] {
        RZ_Log()->setLevel(RZ_LOG_NONE);
        static const qvtest::TempDir folder;
        const std::string& top = folder.path();
        const std::string www = top + "/www";
        std::filesystem::create_directories(www + "/sub");
        std::ofstream(top + "/secret.txt") << "secret";
        std::ofstream(www + "/x.txt") << "top file";
        std::ofstream(www + "/empty.txt");
        std::ofstream(www + "/sub/a.html") << "<p>a</p>";
        HTTPServerOptions options{4096, 1};
        HTTPServer* s = RZ_HTTPServer_Create(RZ_MemAlloc_OS(), &options);
        static HTTPAccessUsers* users = RZ_HTTPServer_CreateAccessUsers(RZ_MemAlloc_OS());
        users->addUser(users, "admin", "pw");
        s->setRcPath(s, www.c_str(), RZ_HTTP_ACCESS_NA, nullptr);
        s->addCGI(s, "/echo", RZ_HTTP_ACCESS_NA, nullptr, Echo, nullptr);
        s->addCGI(s, "/nothing", RZ_HTTP_ACCESS_NA, nullptr, Nothing, nullptr);
        s->addCGI(s, "/basic", RZ_HTTP_ACCESS_BSC, users, Echo, nullptr);
        s->addCGI(s, "/digest", RZ_HTTP_ACCESS_DGST, users, Echo, nullptr);
        return s;
    }();
    return server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HTTPServer* server = Server();
    RZ_Alloc* os = RZ_MemAlloc_OS();
    int usage = os->usage(os);
    int pair[2];
    Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
    std::thread writer([&] {
        size_t sent = 0;
        while (sent < size) {
            ssize_t n = send(pair[1], data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += static_cast<size_t>(n);
        }
        shutdown(pair[1], SHUT_WR);
    });
    std::thread reader([&] {
        char buf[65536];
        while (recv(pair[1], buf, sizeof buf, 0) > 0) {
        }
    });
    SockUDP* sock = RZ_Socket_TakeTCP(os, pair[0]);
    Check(sock != nullptr);
    rze_httpserver_session(nullptr, server, nullptr, sock);
    RZ_Socket_Free(&sock);
    writer.join();
    reader.join();
    close(pair[1]);
    Check(os->usage(os) == usage);
    return 0;
}
