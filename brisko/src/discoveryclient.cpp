// Brisko's discovery client and its system socket (brisko/discoveryclient.h).
#include "brisko/discoveryclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "brisko/replyparse.h"
#include "common/discoverymsg.h"
#include "common/netnsguard.h"

namespace brisko {
namespace {

// Searches for routers by sending a datagram to a multicast group and collecting the answers on a
// UDP socket bound to one local address. COrbetaIPCamEx holds at most one socket, obtained from
// the IDiscoveryNet it was given, and its send and receive calls fail until OpenSockets has
// succeeded. Opening also draws a client id, which goes into the search and is later handed to
// ClassifySearchReply to recognise answers. Waits last microseconds, so a caller has to ask for
// answers repeatedly.
constexpr int kOpenRecvTimeoutMs = 4;
constexpr long kWritableWaitNs = 20 * 1000;   // 20 us
constexpr long kReadableWaitNs = 200 * 1000;  // 200 us

// Splits the time into seconds and microseconds: 1500 ms becomes 1 s and 500000 us. A value of 0
// means no timeout to the socket layer, not an immediate return.
void SetTimeout(int fd, int option, int ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// ppoll, not select: a descriptor above 1023 would be undefined for select.
bool WaitFor(int fd, short events, long ns) {
    pollfd p{fd, events, 0};
    // The whole wait goes into the nanosecond field, so ns must stay below one second.
    timespec timeout{0, ns};
    int rc;
    // A signal restarts the wait with the full time.
    do {
        rc = ::ppoll(&p, 1, &timeout, nullptr);
    } while (rc < 0 && errno == EINTR);
    // An error state counts as ready, so the send or receive that follows picks the error up
    // instead of it looking like silence.
    return rc > 0 && (p.revents & (events | POLLERR)) != 0;
}

// Owns the descriptor and closes it on destruction. Copying is deleted because two owners would
// close the same number twice.
class SystemDiscoverySocket : public IDiscoverySocket {
  public:
    explicit SystemDiscoverySocket(int fd) : fd_(fd) {}
    ~SystemDiscoverySocket() override { ::close(fd_); }
    SystemDiscoverySocket(const SystemDiscoverySocket&) = delete;
    SystemDiscoverySocket& operator=(const SystemDiscoverySocket&) = delete;

    void SetSendTimeout(int ms) override { SetTimeout(fd_, SO_SNDTIMEO, ms); }
    void SetRecvTimeout(int ms) override { SetTimeout(fd_, SO_RCVTIMEO, ms); }

    int SendToGroup(const std::string& datagram) override {
        if (!WaitFor(fd_, POLLOUT, kWritableWaitNs)) {
            return -1;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kDiscoveryMulticastPort);
        ::inet_pton(AF_INET, kDiscoveryGroup, &to.sin_addr);
        const ssize_t n = ::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // A short count is reported as a failure just like an error: the result is 0 only when the
        // whole datagram was taken.
        return n == static_cast<ssize_t>(datagram.size()) ? 0 : -1;
    }

    int Receive(std::string& datagram) override {
        if (!WaitFor(fd_, POLLIN, kReadableWaitNs)) {
            return kNothing;
        }
        char buffer[kReplyBufferBytes];
        // One byte of the buffer is left unused, so a datagram yields at most kReplyBufferBytes -
        // 1 bytes and the rest of a longer one is dropped. MSG_DONTWAIT keeps the call from
        // blocking if the datagram is gone again after the poll.
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer - 1, MSG_DONTWAIT);
        if (n < 0) {
            return kRecvError;
        }
        datagram.assign(buffer, static_cast<std::size_t>(n));
        return kReceived;
    }

  private:
    int fd_;
};

class SystemDiscoveryNet : public IDiscoveryNet {
  public:
    std::unique_ptr<IDiscoverySocket> Open(const std::string& localAddress, int& error) override {
        // Set first so that the early returns report a plain failure. Only an occupied port and
        // final success change it.
        error = kOpenFailed;
        // Tests must never search from this machine's own interfaces.
        if (!NetNamespaceGuardAllows("Brisko discovery socket")) {
            return nullptr;
        }
        in_addr local{};
        if (::inet_pton(AF_INET, localAddress.c_str(), &local) != 1) {
            return nullptr;
        }
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return nullptr;
        }
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_port = htons(kDiscoveryMulticastPort);
        bound.sin_addr = local;
        // No SO_REUSEADDR: a second socket on A:8002 would take part of the
        // router's unicast answers.
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
            // errno is read before close, which may overwrite it.
            error = errno == EADDRINUSE ? kPortInUse : kOpenFailed;
            ::close(fd);
            return nullptr;
        }
        const int off = 0;
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &off, sizeof off);
        ip_mreq join{};
        ::inet_pton(AF_INET, kDiscoveryGroup, &join.imr_multiaddr);
        // Joining and sending are both tied to the interface of the local address. Otherwise the
        // system would choose one, which may be the wrong network on a machine with several.
        join.imr_interface = local;
        ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join);
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local);
        SetTimeout(fd, SO_RCVTIMEO, kOpenRecvTimeoutMs);
        error = 0;
        return std::make_unique<SystemDiscoverySocket>(fd);
    }
};

}  // namespace

std::shared_ptr<IDiscoveryNet> MakeSystemDiscoveryNet() {
    return std::make_shared<SystemDiscoveryNet>();
}

COrbetaIPCamEx::COrbetaIPCamEx(std::shared_ptr<IDiscoveryNet> net)
    : m_net(std::move(net)), m_random(std::random_device{}()) {}

// The old socket is closed first: it still holds the port, and binding the same address again
// would fail with kPortInUse. Without a net object the result is kOpenFailed.
int COrbetaIPCamEx::OpenSockets(const std::string& localAddress) {
    CloseSockets();
    int error = kOpenFailed;
    if (m_net != nullptr) {
        m_socket = m_net->Open(localAddress, error);
    }
    // A new id for each opening, so HDS/1.0 success answers to a search from an earlier opening no
    // longer match.
    m_clientId = MakeClientId(m_random);
    return m_socket != nullptr ? 0 : error;
}

void COrbetaIPCamEx::CloseSockets() {
    m_socket.reset();
}

// Without a socket the value is dropped, not remembered, so timeouts have to be set after
// OpenSockets.
void COrbetaIPCamEx::SetSendTimeout(int ms) {
    if (m_socket != nullptr) {
        m_socket->SetSendTimeout(ms);
    }
}

void COrbetaIPCamEx::SetRecvTimeout(int ms) {
    if (m_socket != nullptr) {
        m_socket->SetRecvTimeout(ms);
    }
}

int COrbetaIPCamEx::SendSearchV11() {
    if (m_socket == nullptr) {
        return -1;
    }
    return m_socket->SendToGroup(BuildSearchV11(m_clientId, m_sequence));
}

// Returns -1 when nothing has arrived and -2 when there is no socket, the receive failed or the
// datagram was empty. Otherwise the result is that of ClassifySearchReply, which fills the record.
int COrbetaIPCamEx::RecvSearchReply(DiscoveredRouter& record) {
    if (m_socket == nullptr) {
        return -2;
    }
    std::string datagram;
    const int rc = m_socket->Receive(datagram);
    if (rc == IDiscoverySocket::kNothing) {
        return -1;
    }
    if (rc != IDiscoverySocket::kReceived || datagram.empty()) {
        return -2;
    }
    // Holds the limit for any IDiscoverySocket; the system socket already stays below it.
    if (datagram.size() >= kReplyBufferBytes) {
        datagram.resize(kReplyBufferBytes - 1);
    }
    return ClassifySearchReply(datagram, m_clientId, record);
}

}  // namespace brisko
