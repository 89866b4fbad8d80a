// Connection waits and sends (see camsim/connection.h).
#include "camsim/connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace camsim {

Connection::Connection(int fd, int stopFd, uint64_t id, std::string peer)
    : fd_(fd), stopFd_(stopFd), id_(id), peer_(std::move(peer)) {}

Connection::~Connection() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// The zero timeout only looks at the stop descriptor. Nothing is read from it here, so the signal
// stays visible to later calls.
bool Connection::Stopping() const {
    pollfd p{stopFd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Waits for bytes, the stop signal or the timeout, and appends what arrives to pending_. It
// returns the number of bytes, 0 when the peer has closed its side, or kTimedOut or kStopped.
int Connection::Receive(int timeoutMs) {
    for (;;) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        const int n = ::poll(p, 2, timeoutMs);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The stop signal is tested before the data, so a client that keeps sending cannot hold up
        // a stop.
        if (n < 0 || (p[1].revents & POLLIN) != 0) {
            return kStopped;
        }
        if (n == 0) {
            return kTimedOut;
        }
        char buffer[16384];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got > 0) {
            pending_.append(buffer, static_cast<size_t>(got));
            return static_cast<int>(got);
        }
        if (got == 0) {
            return 0;
        }
        // These three errors mean only that nothing could be read just now, so the loop polls
        // again. Others, such as a connection reset, are reported as kStopped.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return kStopped;
        }
    }
}

bool Connection::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could
        // end the process. A partial send drops the written part and goes on.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<size_t>(sent));
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        pollfd p[2] = {{fd_, POLLOUT, 0}, {stopFd_, POLLIN, 0}};
        // There is no timeout here: a client that stops reading holds the send until the socket
        // has room, fails, or the listener stops.
        if (::poll(p, 2, -1) < 0 && errno != EINTR) {
            return false;
        }
        if ((p[1].revents & POLLIN) != 0) {
            return false;
        }
    }
    return true;
}

bool Connection::Pause(int ms) {
    if (ms <= 0) {
        return !Stopping();
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative and still adds up: from 1.9 s to 2.1 s is 1000 - 800
        // = 200 ms.
        const long elapsed =
            (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
        if (elapsed >= ms) {
            return !Stopping();
        }
        pollfd p{stopFd_, POLLIN, 0};
        // Only the remaining time is waited. After a signal at 200 ms of a 500 ms pause, the next
        // poll gets 300 ms.
        const int n = ::poll(&p, 1, static_cast<int>(ms - elapsed));
        if (n > 0) {
            return false;  // the listener stops
        }
        if (n == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

void Connection::Reset() {
    if (fd_ < 0) {
        return;
    }
    linger l{1, 0};  // close with RST instead of FIN
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd_);
    // This keeps the destructor from closing the number again, which may by then belong to another
    // connection.
    fd_ = -1;
}

}  // namespace camsim
