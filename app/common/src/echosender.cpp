// The system's ICMP echo sender (see common/icmpping.h).
//
// Datagram ICMP sockets ("ping sockets") need the process's group inside
// net.ipv4.ping_group_range; the kernel then sets the identifier itself and
// delivers only this socket's replies. Raw ICMP sockets need CAP_NET_RAW and
// receive every ICMP packet of the namespace with its IP header, so they
// match identifier, sequence and source themselves.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "common/icmpping.h"
#include "common/netnsguard.h"
#include "monotonicms.h"

namespace {

// Sends one ICMP echo request per call and waits for its answer. The constructor finds out which
// kind of ICMP socket the process may open; SendEcho then opens a new socket of that kind for each
// call and closes it after Exchange. Exchange sends the packet and waits until a deadline, asking
// Match about each packet that arrives. The two counters are shared by all senders and are atomic,
// so echoes running at the same time take different numbers until the 16 bits wrap.
std::atomic<std::uint16_t> g_nextId{static_cast<std::uint16_t>(getpid())};
std::atomic<std::uint16_t> g_nextSeq{1};

// The Internet checksum: the sum of the big-endian 16-bit words, with carries folded back in, then
// inverted. The checksum field must be zero meanwhile. An echo request with identifier 1 and
// sequence 1 sums to 0x0802, which gives 0xF7FD.
std::uint16_t Checksum(const unsigned char* data, std::size_t len) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < len; i += 2) {
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    }
    if (len % 2 == 1) {
        sum += static_cast<std::uint32_t>(data[len - 1] << 8);
    }
    // One fold can carry again, hence the loop: 0x1FFFF becomes 0x10000 and then 1.
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    // In network order already, so the caller can copy the two bytes into the packet as they are.
    return htons(static_cast<std::uint16_t>(~sum));
}

int OpenIcmp(int type) {
    return socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
}

// Keeps no socket between calls, and its two members do not change after construction, so calls on
// several threads share no changing member.
class SocketEchoSender : public IEchoSender {
  public:
    explicit SocketEchoSender(int ttl) : ttl_(ttl) {
        int fd = OpenIcmp(SOCK_DGRAM);
        if (fd >= 0) {
            type_ = SOCK_DGRAM;
        } else if ((fd = OpenIcmp(SOCK_RAW)) >= 0) {
            type_ = SOCK_RAW;
        }
        // The socket was only a probe. If neither kind could be opened, type_ stays 0 and Ready
        // reports false.
        if (fd >= 0) {
            close(fd);
        }
    }

    bool Ready() const override { return type_ != 0; }

    // Returns the number of replies, 1 or 0. The destination is in host byte order. The status is
    // preset to a general failure, so the early returns below leave a defined result.
    int SendEcho(std::uint32_t destination, pl::DWORD timeoutMs, EchoReply& reply) override {
        reply.status = kIpGeneralFailure;
        reply.rttMs = 0;
        if (type_ == 0) {
            return 0;
        }
        in_addr dest{};
        dest.s_addr = htonl(destination);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &dest, text, sizeof text);
        // Asked before a socket is opened, so a refused address causes no traffic.
        if (!NetNamespaceGuardAllowsAddress("ICMP echo", text)) {
            return 0;
        }
        const int fd = OpenIcmp(type_);
        if (fd < 0) {
            return 0;
        }
        const int rc = Exchange(fd, destination, timeoutMs, reply);
        close(fd);
        return rc;
    }

  private:
    int Exchange(int fd, std::uint32_t destination, pl::DWORD timeoutMs, EchoReply& reply) {
        setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl_, sizeof ttl_);
        const std::uint16_t id = g_nextId.fetch_add(1);
        const std::uint16_t seq = g_nextSeq.fetch_add(1);
        unsigned char packet[8] = {ICMP_ECHO, 0, 0, 0};
        packet[4] = static_cast<unsigned char>(id >> 8);
        packet[5] = static_cast<unsigned char>(id & 0xFF);
        packet[6] = static_cast<unsigned char>(seq >> 8);
        packet[7] = static_cast<unsigned char>(seq & 0xFF);
        const std::uint16_t sum = Checksum(packet, sizeof packet);
        std::memcpy(packet + 2, &sum, sizeof sum);

        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(destination);
        // Taken before sendto, so the round-trip time and the deadline both include the sending.
        const std::uint64_t sent = MonotonicMs();
        if (sendto(fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to) < 0) {
            reply.status = (errno == EHOSTUNREACH || errno == ENETUNREACH) ? kIpDestHostUnreachable
                                                                           : kIpGeneralFailure;
            return 0;
        }
        // The deadline is fixed once, so unrelated packets cannot prolong the wait. With a
        // time-out of 0 it has passed on the first check, and the call ends as timed out without
        // reading.
        const std::uint64_t deadline = sent + timeoutMs;
        for (;;) {
            const std::uint64_t now = MonotonicMs();
            if (now >= deadline) {
                reply.status = kIpReqTimedOut;
                return 0;
            }
            const std::uint64_t left = deadline - now;
            pollfd p{fd, POLLIN, 0};
            // Splits milliseconds into seconds and nanoseconds: 1500 left gives 1 s and 500000000
            // ns.
            timespec ts{static_cast<time_t>(left / 1000),
                        static_cast<long>(left % 1000) * 1000000L};
            const int ready = ppoll(&p, 1, &ts, nullptr);
            if (ready < 0 && errno != EINTR) {
                reply.status = kIpGeneralFailure;
                return 0;
            }
            // Nothing to read or an interrupting signal: go round again and let the deadline check
            // decide.
            if (ready <= 0) {
                continue;
            }
            unsigned char buf[1500];
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            // Poll may report a packet that is gone by the time it is read; without MSG_DONTWAIT
            // the read could then block past the deadline.
            const ssize_t n = recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n <= 0) {
                continue;
            }
            const int verdict = Match(buf, static_cast<std::size_t>(n), from, destination, id, seq);
            if (verdict == kReply) {
                reply.status = kIpSuccess;
                reply.rttMs = static_cast<std::uint32_t>(MonotonicMs() - sent);
                return 1;
            }
            if (verdict == kUnreachable) {
                reply.status = kIpDestHostUnreachable;
                return 0;
            }
        }
    }

    // kOther keeps Exchange waiting; the other two end it.
    enum { kOther, kReply, kUnreachable };

    // Whether a received packet answers our request.
    int Match(const unsigned char* buf, std::size_t n, const sockaddr_in& from,
              std::uint32_t destination, std::uint16_t id, std::uint16_t seq) const {
        std::size_t off = 0;
        if (type_ == SOCK_RAW) {
            if (n < 20) {
                return kOther;
            }
            // The low four bits of the first byte give the IP header length in 32-bit words: 0x45
            // means 5 * 4 = 20 bytes. On a datagram socket the ICMP header comes first and the
            // offset stays 0.
            off = static_cast<std::size_t>(buf[0] & 0x0F) * 4;
        }
        if (n < off + 8) {
            return kOther;
        }
        const unsigned char* icmp = buf + off;
        const std::uint16_t gotSeq = static_cast<std::uint16_t>(icmp[6] << 8 | icmp[7]);
        const std::uint16_t gotId = static_cast<std::uint16_t>(icmp[4] << 8 | icmp[5]);
        if (icmp[0] == ICMP_ECHOREPLY) {
            // A ping socket's identifier is the kernel's choice; it only ever
            // hands this socket its own replies.
            const bool idOk = type_ == SOCK_DGRAM || gotId == id;
            return idOk && gotSeq == seq && ntohl(from.sin_addr.s_addr) == destination ? kReply
                                                                                       : kOther;
        }
        if (icmp[0] == ICMP_DEST_UNREACH && type_ == SOCK_RAW) {
            // The error quotes our IP header and the first 8 bytes of our echo.
            const unsigned char* inner = icmp + 8;
            // Checked in two steps, because the quoted header's length can be read only once its
            // first 20 bytes are known to be there. With two plain 20-byte headers the packet
            // needs 20 + 8 + 20 + 8 = 56 bytes.
            if (n < off + 8 + 20) {
                return kOther;
            }
            const std::size_t innerLen = static_cast<std::size_t>(inner[0] & 0x0F) * 4;
            if (n < off + 8 + innerLen + 8) {
                return kOther;
            }
            std::uint32_t innerDst = 0;
            // The destination address lies at offset 16 of an IPv4 header. It is compared instead
            // of the packet's sender, since a router on the way may have sent the error.
            std::memcpy(&innerDst, inner + 16, sizeof innerDst);
            const unsigned char* echo = inner + innerLen;
            const std::uint16_t echoId = static_cast<std::uint16_t>(echo[4] << 8 | echo[5]);
            const std::uint16_t echoSeq = static_cast<std::uint16_t>(echo[6] << 8 | echo[7]);
            if (echo[0] == ICMP_ECHO && echoId == id && echoSeq == seq &&
                ntohl(innerDst) == destination) {
                return kUnreachable;
            }
        }
        return kOther;
    }

    int ttl_;
    int type_ = 0;  // SOCK_DGRAM, SOCK_RAW, or 0: not ready
};

}  // namespace

// Returns a sender even when no socket could be opened; Ready tells the caller.
std::shared_ptr<IEchoSender> MakeSystemEchoSender(int ttl) {
    return std::make_shared<SocketEchoSender>(ttl);
}
