// The graded link check (see common/icmpping.h).
#include "common/icmpping.h"

#include <mutex>

#include "common/ipv4addr.h"
#include "common/logfile.h"
#include "pl/time.h"

namespace {

// Grades a network link by sending ICMP echoes through a replaceable sender and reducing the
// replies to a small integer. The constructor settles once whether the sender is usable. Both ping
// methods test that flag and parse the address before sending, and answer -1 on failure. Four
// echoes give a grade from 1, the best, to 4; the single-echo form answers just 1 or -1.
std::once_flag g_notReadyLogged;

}  // namespace

CIcmpPing::CIcmpPing() : CIcmpPing(MakeSystemEchoSender()) {}

// A null sender is accepted: the object stays not ready and its pings return -1.
CIcmpPing::CIcmpPing(std::shared_ptr<IEchoSender> sender) : m_sender(std::move(sender)) {
    m_bReady = m_sender != nullptr && m_sender->Ready();
    if (!m_bReady) {
        std::call_once(g_notReadyLogged, [] {
            WriteLog(
                "链路检测不可用：无法打开 ICMP 套接字，所有 ping 检测都将失败。"
                "请为程序授予 CAP_NET_RAW (setcap cap_net_raw+ep)，"
                "或用 net.ipv4.ping_group_range 允许本程序的用户组发送 ICMP 回显");
        });
    }
}

int CIcmpPing::Ping(const char* address, pl::DWORD timeoutMs) {
    std::uint32_t destination = 0;
    if (!m_bReady || address == nullptr || !ParseDottedIPv4(address, destination)) {
        return -1;
    }
    // One reply record for all four echoes: the grade reads the status of
    // the last one.
    EchoReply reply;
    int answered = 0;
    std::uint32_t sum = 0;
    for (int i = 0; i < 4; ++i) {
        pl::Sleep(100);
        answered += m_sender->SendEcho(destination, timeoutMs, reply);
        sum += reply.rttMs;
    }
    const std::uint32_t mean = sum / 4;
    if (reply.status != kIpSuccess) {
        return -1;
    }
    // With three answers and a mean of 40 the result is still 2. The mean is truncated, so a sum
    // of 399 gives 99 and passes.
    if (answered == 4 && mean < 100) {
        return 1;
    }
    if (mean < 300) {
        return 2;
    }
    if (mean < 500) {
        return 3;
    }
    return 4;
}

int CIcmpPing::PingOnce(const char* address, pl::DWORD timeoutMs) {
    std::uint32_t destination = 0;
    if (!m_bReady || address == nullptr || !ParseDottedIPv4(address, destination)) {
        return -1;
    }
    EchoReply reply;
    const int answered = m_sender->SendEcho(destination, timeoutMs, reply);
    return answered > 0 && reply.status == kIpSuccess ? 1 : -1;
}
