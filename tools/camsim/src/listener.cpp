// TcpListener: accept thread, per-connection threads, refusing by holding
// the port without listening (see camsim/listener.h).
#include "camsim/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace camsim {
namespace {

// A socket bound to address:port with SO_REUSEADDR, so that the listening
// socket and the refusing placeholder can take turns on one port.
int BoundSocket(const std::string& address, uint16_t port, uint16_t* boundPort, int* error) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
        *error = EINVAL;
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    *boundPort = ntohs(sa.sin_port);
    return fd;
}

std::string PeerText(const sockaddr_in& sa) {
    char ip[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sa.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(sa.sin_port));
}

}  // namespace

TcpListener::TcpListener(Serve serve) : serve_(std::move(serve)) {}

TcpListener::~TcpListener() {
    Stop();
}

int TcpListener::Open(const std::string& address, uint16_t port, bool accepting) {
    address_ = address;
    int error = 0;
    const int fd = BoundSocket(address, port, &port_, &error);
    if (fd < 0) {
        return error;
    }
    if (accepting) {
        if (::listen(fd, 64) != 0) {
            error = errno;
            ::close(fd);
            return error;
        }
        listenFd_ = fd;
    } else {
        placeholderFd_ = fd;
    }
    wantAccepting_ = accepting;
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    controlFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0 || controlFd_ < 0) {
        error = errno;
        Stop();
        return error;
    }
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return 0;
}

void TcpListener::SetAccepting(bool accepting) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_ || controlFd_ < 0) {
        return;
    }
    wantAccepting_ = accepting;
    const uint64_t ticket = ++requested_;
    const uint64_t one = 1;
    (void)!::write(controlFd_, &one, sizeof one);
    switched_.wait(lock, [&] { return applied_ >= ticket || stopped_; });
}

// Runs on the accept thread, in the namespace the listener was opened in.
void TcpListener::Apply(bool accepting) {
    if (accepting && listenFd_ < 0) {
        int error = 0;
        uint16_t port = 0;
        const int fd = BoundSocket(address_, port_, &port, &error);
        if (fd >= 0 && ::listen(fd, 64) == 0) {
            listenFd_ = fd;
            if (placeholderFd_ >= 0) {
                ::close(placeholderFd_);
                placeholderFd_ = -1;
            }
        } else if (fd >= 0) {
            ::close(fd);
        }
    } else if (!accepting && listenFd_ >= 0) {
        // The placeholder takes the port at once after the listening socket
        // lets it go: while a socket listens on it no other may bind it,
        // SO_REUSEADDR or not, so binding first would leave the port free.
        ::close(listenFd_);
        listenFd_ = -1;
        int error = 0;
        uint16_t port = 0;
        placeholderFd_ = BoundSocket(address_, port_, &port, &error);
    }
}

// The accept thread: waits on the listening socket, the switch signal and
// the stop signal; serves each connection on a thread of its own.
void TcpListener::AcceptLoop() {
    for (;;) {
        // At the connection limit the listening socket is left out of the
        // wait (its backlog holds new connects) until a worker has ended.
        const bool full = workers_.size() >= static_cast<size_t>(kMaxConnections);
        pollfd p[3] = {{stopFd_, POLLIN, 0}, {controlFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        const nfds_t count = listenFd_ >= 0 && !full ? 3 : 2;
        if (::poll(p, count, full ? 20 : 200) < 0 && errno != EINTR) {
            break;
        }
        Reap(false);
        if ((p[0].revents & POLLIN) != 0) {
            break;
        }
        if ((p[1].revents & POLLIN) != 0) {
            uint64_t value = 0;
            (void)!::read(controlFd_, &value, sizeof value);
            std::lock_guard<std::mutex> lock(mutex_);
            Apply(wantAccepting_);
            applied_ = requested_;
            switched_.notify_all();
            continue;
        }
        if (count == 3 && (p[2].revents & POLLIN) != 0) {
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len,
                                     SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                continue;
            }
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto done = std::make_shared<std::atomic<bool>>(false);
            const uint64_t id = nextId_++;
            std::string peerText = PeerText(peer);
            workers_.push_back(
                Worker{std::thread([this, fd, id, done, peerText = std::move(peerText)]() mutable {
                           {
                               Connection connection(fd, stopFd_, id, std::move(peerText));
                               serve_(connection);
                           }
                           done->store(true);
                       }),
                       done});
        }
    }
}

void TcpListener::Reap(bool all) {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (all || it->done->load()) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void TcpListener::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
        switched_.notify_all();
    }
    if (stopFd_ >= 0) {
        const uint64_t one = 1;
        (void)!::write(stopFd_, &one, sizeof one);
    }
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    Reap(true);
    for (int* fd : {&listenFd_, &placeholderFd_, &stopFd_, &controlFd_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

}  // namespace camsim
