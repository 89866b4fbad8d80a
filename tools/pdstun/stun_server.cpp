// stun_server.cpp - see stun_server.h. The wire bytes are written here by
// hand, apart from the library's codec, so a fault in one shows against
// the other.
#include "stun_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>

namespace pdstun {

namespace {

// Answers classic STUN binding requests on four UDP sockets made from two addresses and two ports.
// Start opens the sockets and a wake pipe, then one thread runs Serve, which hands each datagram
// to Handle to be logged and, if the script allows, answered. The sockets, addresses and ports are
// written only while that thread does not exist, so it reads them without a lock; the script and
// the log are shared with callers under lock_. A socket's index is twice the address index plus
// the port index.
constexpr uint32_t kChangeIp = 0x04;
constexpr uint32_t kChangePort = 0x02;

// Returns a socket the caller must close, or -1. getsockname fetches the port actually bound,
// which matters when port is 0; *bound is in host order and written only on success.
int BindUdp(in_addr ip, uint16_t port, uint16_t* bound) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = ip;
    local.sin_port = htons(port);
    socklen_t len = sizeof(local);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        close(fd);
        return -1;
    }
    *bound = ntohs(local.sin_port);
    return fd;
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// An address attribute; ip in network order, port in host order.
void PutAddress(std::vector<uint8_t>& out, uint16_t type, uint32_t ip, uint16_t port) {
    Put16(out, type);
    // Eight value bytes follow: a zero, the family (1 for IPv4), two of port and four of address.
    // With type and length the attribute takes 12.
    Put16(out, 8);
    out.push_back(0);
    out.push_back(1);
    Put16(out, port);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&ip);
    out.insert(out.end(), bytes, bytes + 4);
}

}  // namespace

StunServer::~StunServer() {
    Stop();
}

std::string StunServer::Address() const {
    return ip_[0] + ":" + std::to_string(port1_);
}

int StunServer::Start(const std::string& ip1, const std::string& ip2, uint16_t port1,
                      uint16_t port2) {
    if (started_) {
        return -1;
    }
    ip_[0] = ip1;
    ip_[1] = ip2;
    // Failures from here on go through Stop, which closes what was opened: unused descriptors are
    // -1, and with started_ false it does not try to join a thread.
    if (inet_pton(AF_INET, ip1.c_str(), &addr_[0]) != 1 ||
        inet_pton(AF_INET, ip2.c_str(), &addr_[1]) != 1 || pipe2(wake_, O_CLOEXEC) != 0) {
        Stop();
        return -1;
    }
    if ((port1 == 0) != (port2 == 0) || (port1 != 0 && port1 == port2)) {
        Stop();
        return -1;
    }
    // Each port must be free on both addresses; a port the system gave on
    // ip1 is almost always free on ip2, and a clash just tries again.
    for (int port_index = 0; port_index < 2; ++port_index) {
        bool bound = false;
        uint16_t wanted = port_index == 0 ? port1 : port2;
        // A given port gets one try. A port from the system gets up to 20, and the ip1 socket is
        // closed again whenever ip2 has the same number in use.
        for (int attempt = 0; attempt < (wanted != 0 ? 1 : 20) && !bound; ++attempt) {
            uint16_t port = 0;
            int first = BindUdp(addr_[0], wanted, &port);
            uint16_t same = 0;
            int second = first >= 0 ? BindUdp(addr_[1], port, &same) : -1;
            if (first >= 0 && second >= 0) {
                fd_[port_index] = first;
                fd_[2 + port_index] = second;
                (port_index == 0 ? port1_ : port2_) = port;
                bound = true;
            } else if (first >= 0) {
                close(first);
            }
        }
        if (!bound) {
            Stop();
            return -1;
        }
    }
    if (pthread_create(&thread_, nullptr, &StunServer::Entry, this) != 0) {
        Stop();
        return -1;
    }
    started_ = true;
    return 0;
}

void StunServer::Stop() {
    if (started_) {
        // The serving thread sleeps in poll without a timeout, so without this byte the join could
        // hang. Descriptors are closed after the join, so the thread cannot poll a number that has
        // been reused.
        ssize_t ignored = write(wake_[1], "x", 1);
        (void)ignored;
        pthread_join(thread_, nullptr);
        started_ = false;
    }
    for (int& fd : fd_) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    for (int& fd : wake_) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
}

// An empty set silences the server, though requests are still logged.
void StunServer::AnswerOnly(const std::set<int>& tests) {
    std::lock_guard<std::mutex> guard(lock_);
    answer_all_ = false;
    answer_ = tests;
}

void StunServer::AnswerAll() {
    std::lock_guard<std::mutex> guard(lock_);
    answer_all_ = true;
}

void StunServer::SetAlternateMappedShift(int shift) {
    std::lock_guard<std::mutex> guard(lock_);
    shift_ = shift;
}

std::vector<StunServer::Request> StunServer::Requests() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::vector<Request>(requests_.begin(), requests_.end());
}

std::vector<StunServer::Request> StunServer::RequestsAfter(uint64_t* seen) {
    std::lock_guard<std::mutex> guard(lock_);
    // With *seen 10 and 13 logged, the last 3 are returned. With *seen 0 and 5000 logged, at most
    // the 4096 still kept can be. A *seen above logged_ gives none instead of wrapping.
    uint64_t fresh = logged_ > *seen ? logged_ - *seen : 0;
    size_t take = static_cast<size_t>(std::min<uint64_t>(fresh, requests_.size()));
    *seen = logged_;
    return std::vector<Request>(requests_.end() - static_cast<std::ptrdiff_t>(take),
                                requests_.end());
}

// logged_ is left as it is, so counts held for RequestsAfter stay valid.
void StunServer::ClearRequests() {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.clear();
}

// Counts the requests kept now, not all ever logged, so an n above kKeptRequests is never reached.
// Returns false when ms runs out first.
bool StunServer::WaitRequests(size_t n, int ms) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(ms),
                             [&] { return requests_.size() >= n; });
}

void* StunServer::Entry(void* self) {
    static_cast<StunServer*>(self)->Serve();
    return nullptr;
}

// Serves the four sockets until Stop writes to the wake pipe.
void StunServer::Serve() {
    for (;;) {
        pollfd fds[5];
        for (int i = 0; i < 4; ++i) {
            fds[i] = {fd_[i], POLLIN, 0};
        }
        fds[4] = {wake_[0], POLLIN, 0};
        if (poll(fds, 5, -1) < 0) {
            continue;
        }
        if (fds[4].revents != 0) {
            return;
        }
        for (int i = 0; i < 4; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            uint8_t buf[2048];
            sockaddr_in from{};
            socklen_t from_len = sizeof(from);
            ssize_t n = recvfrom(fd_[i], buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from),
                                 &from_len);
            if (n > 0) {
                Handle(i, buf, static_cast<size_t>(n), from);
            }
        }
    }
}

void StunServer::Handle(int index, const uint8_t* data, size_t len, const sockaddr_in& from) {
    // A binding request: type 0x0001, a length that matches, 16 ID bytes.
    if (len < 20 || data[0] != 0x00 || data[1] != 0x01 ||
        static_cast<size_t>((data[2] << 8) | data[3]) + 20 != len) {
        return;
    }
    Request request;
    request.test = data[4];
    std::memcpy(request.id, data + 4, sizeof(request.id));
    request.socket = index;
    request.from = from;
    request.size = len;
    // Each step moves at least 4 bytes, so the walk ends even on empty attributes. The at + 8 test
    // keeps a cut-off value from being read. If the attribute repeats, the last one counts.
    for (size_t at = 20; at + 4 <= len;) {
        uint16_t type = static_cast<uint16_t>((data[at] << 8) | data[at + 1]);
        uint16_t attr_len = static_cast<uint16_t>((data[at + 2] << 8) | data[at + 3]);
        if (type == 0x0003 && attr_len == 4 && at + 8 <= len) {
            request.flags = (static_cast<uint32_t>(data[at + 4]) << 24) |
                            (static_cast<uint32_t>(data[at + 5]) << 16) |
                            (static_cast<uint32_t>(data[at + 6]) << 8) | data[at + 7];
        }
        at += 4 + attr_len;
    }
    bool answer;
    int shift;
    {
        // Logged before the script is asked, so tests left unanswered show up too. The script's
        // verdict is copied out so that the lock is not held during the send.
        std::lock_guard<std::mutex> guard(lock_);
        if (requests_.size() >= kKeptRequests) {
            requests_.pop_front();
        }
        requests_.push_back(request);
        ++logged_;
        changed_.notify_all();
        answer = answer_all_ || answer_.count(request.test) != 0;
        shift = shift_;
    }
    if (!answer) {
        return;
    }
    // For example, a request on socket 0 with flags 0x06 flips both indexes and is answered from
    // socket 3; with 0x02 it is socket 1.
    int ip_index = index / 2;
    int port_index = index % 2;
    if ((request.flags & kChangeIp) != 0) {
        ip_index = 1 - ip_index;
    }
    if ((request.flags & kChangePort) != 0) {
        port_index = 1 - port_index;
    }
    int reply_fd = fd_[ip_index * 2 + port_index];
    uint16_t mapped_port = ntohs(from.sin_port);
    // Goes by the address the request reached, not the one that answers. A port of 40000 with
    // shift 5 is reported as 40005, and the sum wraps at 65536.
    if (index / 2 == 1) {
        mapped_port = static_cast<uint16_t>(mapped_port + shift);
    }
    std::vector<uint8_t> out;
    Put16(out, 0x0101);
    // Filled in below once the body is known: three attributes of 12 bytes make 36, out of 56 with
    // the header.
    Put16(out, 0);
    out.insert(out.end(), data + 4, data + 20);
    PutAddress(out, 0x0001, from.sin_addr.s_addr, mapped_port);
    PutAddress(out, 0x0004, addr_[ip_index].s_addr, port_index == 0 ? port1_ : port2_);
    PutAddress(out, 0x0005, addr_[1].s_addr, port2_);
    size_t body = out.size() - 20;
    out[2] = static_cast<uint8_t>(body >> 8);
    out[3] = static_cast<uint8_t>(body);
    // Must leave through reply_fd, so that the source the client sees matches SOURCE-ADDRESS. A
    // failed send is ignored and looks to the client like an unanswered test.
    sendto(reply_fd, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&from),
           sizeof(from));
}

}  // namespace pdstun
