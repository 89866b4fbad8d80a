// ltcp_client.cpp - LTCP framing over a blocking TCP socket with poll-bounded
// reads.
#include "ltcp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "xml_text.h"

namespace pdclient {

namespace {

// Speaks a framed request and reply protocol over one TCP connection. Sending puts an 8-byte head
// before the payload; receiving reads the head, checks it, then reads as many bytes as it
// announces. Both reads go through pending_, which holds bytes that arrived beyond what was asked
// for, so frames that come in one burst are handed out one by one. Connect must succeed before
// anything is sent. The request builders and the hex parser use no connection state.
constexpr uint32_t kMagic = 0x4C544350;

// Monotonic time, so a change of the wall clock can't stretch or cut short a deadline.
int64_t NowMs() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

LtcpClient::~LtcpClient() {
    Close();
}

bool LtcpClient::Connect(const std::string& ip, uint16_t port, int timeout_ms) {
    Close();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
        return false;
    }
    // Non-blocking at first, so that connect returns at once and poll can apply timeout_ms.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    // Set before connect, since TCP settles its window scaling in the handshake.
    if (receive_buffer_ > 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer_, sizeof(receive_buffer_));
    }
    int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p = {fd, POLLOUT, 0};
        int error = 0;
        socklen_t len = sizeof(error);
        // A refused connection makes the socket ready too, so SO_ERROR decides whether it really
        // connected. Otherwise rc stays non-zero and the socket is closed below.
        if (poll(&p, 1, timeout_ms) == 1 &&
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) {
            rc = 0;
        }
    }
    if (rc != 0) {
        close(fd);
        return false;
    }
    // Blocking sends from here on; reads wait in poll.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    fd_ = fd;
    pending_.clear();
    return true;
}

void LtcpClient::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    pending_.clear();
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a write to a closed
// connection into an error instead of a SIGPIPE that would end the process.
bool LtcpClient::SendRaw(const void* data, size_t len) {
    const char* bytes = static_cast<const char*>(data);
    size_t sent = 0;
    while (sent < len) {
        ssize_t n = send(fd_, bytes + sent, len - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool LtcpClient::SendFrame(const std::string& payload) {
    std::string frame(8, '\0');
    uint32_t magic = htonl(kMagic);
    uint32_t length = htonl(static_cast<uint32_t>(payload.size()));
    std::memcpy(&frame[0], &magic, 4);
    std::memcpy(&frame[4], &length, 4);
    frame += payload;
    return SendRaw(frame.data(), frame.size());
}

// Fills pending_ until it holds n bytes, then moves those to out and keeps the rest for the next
// read. On failure out is untouched and whatever arrived stays in pending_, so a head cut by a
// time-out can be completed by a later call.
bool LtcpClient::ReadExact(char* out, size_t n, int timeout_ms, Result* why) {
    int64_t deadline = NowMs() + timeout_ms;
    while (pending_.size() < n) {
        int64_t left = deadline - NowMs();
        // A negative time-out would make poll wait forever; zero still picks up data that is
        // already there.
        if (left < 0) {
            left = 0;
        }
        pollfd p = {fd_, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            *why = kTimeout;
            return false;
        }
        char buf[65536];
        ssize_t got = recv(fd_, buf, sizeof(buf), 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            *why = kClosed;
            return false;
        }
        pending_.append(buf, static_cast<size_t>(got));
    }
    std::memcpy(out, pending_.data(), n);
    pending_.erase(0, n);
    return true;
}

LtcpClient::Result LtcpClient::RecvFrame(std::string* payload, int timeout_ms) {
    if (fd_ < 0) {
        return kClosed;
    }
    int64_t deadline = NowMs() + timeout_ms;
    Result why = kTimeout;
    char head[8];
    if (!ReadExact(head, sizeof(head), timeout_ms, &why)) {
        return why;
    }
    uint32_t magic = 0;
    uint32_t length = 0;
    std::memcpy(&magic, head, 4);
    std::memcpy(&length, head + 4, 4);
    // The length is checked before the payload is allocated, so a bogus head can't demand up to 4
    // GB.
    if (ntohl(magic) != kMagic || ntohl(length) > kMaxReplyPayload) {
        return kBadFrame;
    }
    payload->assign(ntohl(length), '\0');
    int64_t left = deadline - NowMs();
    // The head came: give the rest of the frame at least a moment.
    if (!payload->empty() && !ReadExact(&(*payload)[0], payload->size(),
                                        static_cast<int>(left > 1000 ? left : 1000), &why)) {
        // The head is already consumed here, so a retry would take payload bytes for a head; a
        // plain time-out would wrongly suggest that waiting again is fine.
        return why == kTimeout ? kBadFrame : why;
    }
    return kFrame;
}

// Reads and discards straight from the socket, bypassing pending_. A reset counts as closed, as
// does a client that isn't connected. It leaves fd_ open, so Close is still needed.
bool LtcpClient::WaitClosed(int timeout_ms) {
    int64_t deadline = NowMs() + timeout_ms;
    char buf[4096];
    while (fd_ >= 0) {
        int64_t left = deadline - NowMs();
        if (left <= 0) {
            return false;
        }
        pollfd p = {fd_, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        ssize_t got = recv(fd_, buf, sizeof(buf), 0);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
            return true;
        }
    }
    return true;
}

// Takes the next frame as the reply without matching it to the request. An empty reply payload
// looks the same as a failure.
std::string LtcpClient::Call(const std::string& request, int timeout_ms) {
    std::string reply;
    if (!SendFrame(request) || RecvFrame(&reply, timeout_ms) != kFrame) {
        return "";
    }
    return reply;
}

std::string AuthRequest(const std::string& usr, const std::string& psw,
                        const std::string& version) {
    return "<SOUP version=\"" + version + "\"><auth usr=\"" + XmlEscape(usr) + "\" psw=\"" +
           XmlEscape(psw) + "\"/></SOUP>";
}

std::string DevinfoRequest(const std::string& version) {
    return "<SOUP version=\"" + version + "\"><devinfo/></SOUP>";
}

bool HexToBytes(const std::string& hex, std::string* out) {
    out->clear();
    // Holds the first digit of a pair, or -1 between bytes. For "4c", 4 is kept, then 4 * 16 + 12
    // gives 76.
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else if (c == ' ' || c == ':') {
            continue;
        } else {
            return false;
        }
        if (high < 0) {
            high = v;
        } else {
            out->push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    // A digit left without its partner fails, though the whole bytes before it are already in out.
    return high < 0;
}

}  // namespace pdclient
