/*
 * Waiting for more bytes than are already queued on a TCP socket.
 *
 * The acceptor and the HTTP server only peek at a client's first bytes,
 * so the socket stays readable while they wait for the rest; a plain poll
 * would return at once and the wait would become a busy loop. Raising the
 * receive low-water mark above the queued count makes poll report
 * readability only when more bytes arrived (Linux honours SO_RCVLOWAT in
 * poll for TCP), or when the peer hung up. The mark is put back to 1
 * before returning, since it would also make later receives wait for that
 * count.
 */
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include "rze_socket.h"

static int64_t now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

int rze_socket_wait_more(int fd, int queued, unsigned int usec) {
    int mark = queued + 1;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark) != 0) {
        return -1;
    }
    struct pollfd p = {fd, POLLIN | POLLRDHUP, 0};
    int64_t deadline = now_ns() + (int64_t)usec * 1000;
    int result = 0;
    for (;;) {
        int64_t left = deadline - now_ns();
        struct timespec t = {(time_t)(left > 0 ? left / 1000000000 : 0),
                             (long)(left > 0 ? left % 1000000000 : 0)};
        int n = ppoll(&p, 1, &t, NULL);
        if (n > 0) {
            result = (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0 ? 2 : 1;
            break;
        }
        if (n == 0 || errno != EINTR) {
            result = n == 0 ? 0 : -1;
            break;
        }
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
    return result;
}
