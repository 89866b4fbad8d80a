/*
 * Waiting for more bytes than are already queued on a TCP socket.
 *
 * The acceptor and the HTTP server only peek at a client's first bytes,
 * so the socket stays readable while they wait for the rest; a plain poll
 * would return at once and the wait would become a busy loop. Raising the
 * receive low-water mark above the queued count makes poll report
 * readability only when more bytes arrived (Linux honours SO_RCVLOWAT in
 * poll), or when the peer closed. The mark is put back to 1 before
 * returning, since it would also make later receives wait for that count.
 */
#include <poll.h>
#include <sys/socket.h>

#include "rze_socket.h"

int rze_socket_wait_more(int fd, int queued, unsigned int usec) {
    int mark = queued + 1;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark) != 0) {
        return -1;
    }
    int ready = rze_socket_wait(fd, POLLIN | POLLRDHUP, usec);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
    return ready;
}
