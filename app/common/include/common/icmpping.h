// common/icmpping.h - CIcmpPing, the link check by ICMP echo that grades
// the connection to a camera, and the echo sender behind it.
//
// Who calls it: each preview window's connection thread (graded check), the
// session's wired-network item and router check (single echo). An object is
// used by one thread at a time; several objects may check at once.
//
// The system sender uses an ICMP datagram socket where
// net.ipv4.ping_group_range admits the process's group, else a raw ICMP
// socket (CAP_NET_RAW). Echo requests carry no payload and a TTL of 128 (the
// sender's argument); a
// socket lives for one echo. A raw socket sees every echo reply of the
// host, so a reply counts only when its identifier, sequence number and
// source address are those of the request: four windows pinging at once
// never take each other's replies. Round-trip times are whole milliseconds.
//
// Not ready (neither socket may be opened): every check returns -1 without
// sending, and the first such object of the process logs one line naming
// the remedy (CAP_NET_RAW for the program, or net.ipv4.ping_group_range).
//
// Results:
//   Ping      four echoes, each after a 100 ms pause on the clock; the sum of
//             the round-trip times (0 for a lost echo) / 4, truncated, is the
//             mean. -1 when the last echo's status is not success; else 1
//             when all four answered and the mean is below 100 ms, 2 below
//             300 ms, 3 below 500 ms, 4 otherwise. Also -1 when not ready or
//             the address is not a dotted IPv4 address.
//   PingOnce  one echo, no pause: 1 answered, -1 not.
#pragma once

#include <cstdint>
#include <memory>

#include "pl/win.h"

// Echo statuses, with the values the station's logs have always shown.
inline constexpr std::uint32_t kIpSuccess = 0;
inline constexpr std::uint32_t kIpDestHostUnreachable = 11003;
inline constexpr std::uint32_t kIpReqTimedOut = 11010;
inline constexpr std::uint32_t kIpGeneralFailure = 11050;

struct EchoReply {
    std::uint32_t status = kIpSuccess;
    std::uint32_t rttMs = 0;
};

class IEchoSender {
  public:
    virtual ~IEchoSender() = default;
    // False when no echo can be sent at all.
    virtual bool Ready() const = 0;
    // One echo request to `destination` (host byte order), waiting at most
    // timeoutMs for its reply. Returns the number of replies (0 or 1) and
    // always sets both fields of `reply`: success and the round-trip time,
    // or the failure status and 0.
    virtual int SendEcho(std::uint32_t destination, pl::DWORD timeoutMs, EchoReply& reply) = 0;
};

// The system's echo sender (see above) with the echoes' time-to-live: the
// station sends 128, Brisko 64. Callable from any thread.
inline constexpr int kStationEchoTtl = 128;
std::shared_ptr<IEchoSender> MakeSystemEchoSender(int ttl = kStationEchoTtl);

class CIcmpPing {
  public:
    CIcmpPing();  // the system sender
    explicit CIcmpPing(std::shared_ptr<IEchoSender> sender);
    CIcmpPing(const CIcmpPing&) = delete;
    CIcmpPing& operator=(const CIcmpPing&) = delete;

    int Ping(const char* address, pl::DWORD timeoutMs);
    int PingOnce(const char* address, pl::DWORD timeoutMs);
    bool IsReady() const { return m_bReady; }

  private:
    std::shared_ptr<IEchoSender> m_sender;
    bool m_bReady = false;
};
