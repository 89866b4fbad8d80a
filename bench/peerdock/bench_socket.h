// bench_socket.h - whole-buffer reads and writes on a blocking TCP socket,
// for the bare TCP baselines the peerdock benchmarks measure against.
#ifndef PEERDOCK_BENCH_SOCKET_H
#define PEERDOCK_BENCH_SOCKET_H

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>

namespace pdbench {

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
