// bench_socket.h - whole-buffer reads and writes on a blocking TCP socket,
// for the bare TCP baselines the peerdock benchmarks measure against.
#ifndef PEERDOCK_BENCH_SOCKET_H
#define PEERDOCK_BENCH_SOCKET_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>

namespace pdbench {

// A TCP socket listening on 127.0.0.1 at a port the system picks (one
// pending connection): the socket, its address in *addr (for connect).
inline int ListenLoopback(sockaddr_in* addr) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    *addr = sockaddr_in{};
    addr->sin_family = AF_INET;
    addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(*addr);
    bind(fd, reinterpret_cast<sockaddr*>(addr), sizeof(*addr));
    listen(fd, 1);
    getsockname(fd, reinterpret_cast<sockaddr*>(addr), &len);
    return fd;
}

// Reads exactly n bytes: false at the peer's end or an error.
inline bool ReadAll(int fd, char* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = recv(fd, out + got, n - got, 0);
        if (r <= 0) {
            return false;
        }
        got += static_cast<size_t>(r);
    }
    return true;
}

// Writes all n bytes (no SIGPIPE): false when the peer is gone.
inline bool WriteAll(int fd, const char* data, size_t n) {
    size_t sent = 0;
    while (sent < n) {
        ssize_t r = send(fd, data + sent, n - sent, MSG_NOSIGNAL);
        if (r <= 0) {
            return false;
        }
        sent += static_cast<size_t>(r);
    }
    return true;
}

}  // namespace pdbench

#endif  // PEERDOCK_BENCH_SOCKET_H
