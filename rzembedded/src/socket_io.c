/*
 * Waits, the bounded connect and the whole-buffer send and receive of the
 * socket object.
 *
 * Every wait is a poll (ppoll for microsecond time-outs), never select:
 * the main program holds well over a thousand descriptors, and select
 * cannot watch a descriptor of 1024 or above.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include "rz/socket.h"
#include "rze_check.h"
#include "rze_socket.h"

/* The pause between receive attempts on a non-blocking descriptor that
 * has no time-out of its own. */
enum { RECV_RETRY_USEC = 50000 };

static struct timespec timespec_of(unsigned int usec) {
    struct timespec t = {(time_t)(usec / 1000000u), (long)(usec % 1000000u) * 1000L};
    return t;
}

static int64_t now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

int rze_socket_wait(int fd, short events, unsigned int usec) {
    if (fd < 0) {
        /* poll ignores a negative descriptor and would sleep the whole
         * time: a closed socket fails at once. */
        errno = EBADF;
        return -1;
    }
    struct pollfd p = {fd, events, 0};
    int64_t deadline = now_ns() + (int64_t)usec * 1000;
    struct timespec left = timespec_of(usec);
    for (;;) {
        int n = ppoll(&p, 1, &left, NULL);
        if (n > 0) {
            return (p.revents & (events | POLLERR | POLLHUP)) != 0 ? 1 : 0;
        }
        if (n == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
        int64_t rest = deadline - now_ns();
        if (rest <= 0) {
            return 0;
        }
        left.tv_sec = (time_t)(rest / 1000000000);
        left.tv_nsec = (long)(rest % 1000000000);
    }
}

int rze_socket_set_blocking(int fd, int blocking) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        return -1;
    }
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) == 0 ? 0 : -1;
}

int Socket_waitReadable(SockUDP* Public, unsigned int usec) {
    int s = rze_socket_private(Public)->s;
    if (s <= 0) {
        return 0;
    }
    return rze_socket_wait(s, POLLIN, usec) > 0 ? 1 : 0;
}

int Socket_waitWritable(SockUDP* Public, unsigned int usec) {
    int s = rze_socket_private(Public)->s;
    if (s <= 0) {
        return 0;
    }
    return rze_socket_wait(s, POLLOUT, usec) > 0 ? 1 : 0;
}

int Socket_connectEx(SockUDP* Public, const char* addrIP, uint16_t port, unsigned int usec) {
    RZE_EXPECT(RZ_NULL != addrIP, -1);
    SocketPrivated* Privated = rze_socket_private(Public);
    struct sockaddr_in AddrIn;
    rze_socket_address(&AddrIn, port);
    RZE_EXPECT(1 == inet_pton(AddrIn.sin_family, addrIP, (&AddrIn.sin_addr)), -1);

    rze_socket_set_blocking(Privated->s, 0);
    int err = 0;
    if (connect(Privated->s, (const struct sockaddr*)&AddrIn, sizeof AddrIn) != 0) {
        err = errno;
        /* Only a connection in progress is waited for: an error reported
         * at once (refused, unreachable) is final, and its descriptor
         * would look writable with no pending error. */
        if (err == EINPROGRESS || err == EINTR) {
            int ready = rze_socket_wait(Privated->s, POLLOUT, usec);
            if (ready > 0) {
                socklen_t len = sizeof err;
                if (getsockopt(Privated->s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
                    err = errno;
                }
            } else {
                err = ready == 0 ? ETIMEDOUT : errno;
            }
        }
    }
    rze_socket_set_blocking(Privated->s, 1);
    if (err != 0) {
        char text[128];
        RZE_LOG_ERROR("Sock: Connect Error( Code = %u, %s ).", (unsigned)err,
                      strerror_r(err, text, sizeof text));
        return -1;
    }
    return 0;
}

int Socket_sendBuffer(SockUDP* Public, const void* buf, int len) {
    RZE_EXPECT(len >= 0 && (RZ_NULL != buf || 0 == len), -1);
    SocketPrivated* Privated = rze_socket_private(Public);
    uint32_t own = 0;
    int readable = rze_socket_get_timeout(Privated->s, SO_SNDTIMEO, &own) == 0;
    uint32_t round = readable && own != 0 ? own : RZ_SOCKET_NO_TIMEOUT_MARK;
    /* Bound each send call by the same time as the wait before it. */
    rze_socket_set_timeout(Privated->s, SO_SNDTIMEO, round);

    const unsigned char* p = (const unsigned char*)buf;
    int sent = 0;
    int result = len;
    while (sent < len) {
        if (rze_socket_wait(Privated->s, POLLOUT, round) <= 0) {
            result = 0;
            break;
        }
        ssize_t n = send(Privated->s, p + sent, (size_t)(len - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            char text[128];
            int err = errno;
            RZE_LOG_ERROR("Socket: Send Buffer Failed( Err = %d, Msg = %s ).", err,
                          strerror_r(err, text, sizeof text));
            result = -1;
            break;
        }
        sent += (int)n;
    }
    /* Put back the socket's own time-out, "none" included, so that later
     * single sends keep the behaviour the caller chose. */
    if (readable) {
        rze_socket_set_timeout(Privated->s, SO_SNDTIMEO, own);
    }
    return result;
}

int Socket_sendBufferText(SockUDP* Public, const char* text) {
    RZE_EXPECT(RZ_NULL != text, -1);
    return Socket_sendBuffer(Public, text, (int)strlen(text));
}

int Socket_recvBuffer(SockUDP* Public, void* buf, int len) {
    RZE_EXPECT(len >= 0 && (RZ_NULL != buf || 0 == len), -1);
    SocketPrivated* Privated = rze_socket_private(Public);
    uint32_t own = 0;
    int hasTimeout = rze_socket_get_timeout(Privated->s, SO_RCVTIMEO, &own) == 0 && own != 0;
    int nonBlocking = (fcntl(Privated->s, F_GETFL) & O_NONBLOCK) != 0;

    unsigned char* p = (unsigned char*)buf;
    int got = 0;
    while (got < len) {
        ssize_t n = recv(Privated->s, p + got, (size_t)(len - got), 0);
        if (n == 0) {
            return -1; /* the peer closed before the length was complete */
        }
        if (n > 0) {
            got += (int)n;
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return -1;
        }
        if (hasTimeout) {
            /* The socket's own receive time-out passed with no byte: a
             * silent peer must not hold the thread for ever. A
             * non-blocking descriptor waits that time here instead. */
            if (!nonBlocking || rze_socket_wait(Privated->s, POLLIN, own) <= 0) {
                return -1;
            }
        } else {
            rze_socket_wait(Privated->s, POLLIN, RECV_RETRY_USEC);
        }
    }
    return got;
}
