// brisko/routerpinger.h - the one-echo check Brisko makes on the router:
// one ICMP echo with no data, TTL 64, 1500 ms to answer.
//
// The system form sends through the station's echo sender (ICMP datagram
// socket where net.ipv4.ping_group_range admits the process's group, else a
// raw socket with CAP_NET_RAW). When neither may be opened, Ready() is
// false and every ping returns -1; the dialog says once, in red, what to
// grant. Any thread; one echo blocks its caller up to the time-out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace brisko {

inline constexpr int kRouterEchoTtl = 64;
inline constexpr std::uint32_t kRouterEchoTimeoutMs = 1500;

class IRouterPinger {
  public:
    virtual ~IRouterPinger() = default;
    virtual bool Ready() const = 0;
    // 1 answered, -1 not (also for a text that is not a dotted address).
    virtual int PingOnce(const std::string& address) = 0;
};

std::shared_ptr<IRouterPinger> MakeSystemRouterPinger(
    std::uint32_t timeoutMs = kRouterEchoTimeoutMs);

}  // namespace brisko
