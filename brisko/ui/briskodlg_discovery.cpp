// CBriskoDlg: router discovery and the router link (brisko/ui/briskodlg.h).
//
// Search states: searching from one local address and counting misses;
// after the sixth miss in a row moving to the next usable address (when
// there is more than one); a router found (record copied, pinged up to five
// times); connected (timer 1 pings every 500 ms); back to searching when a
// watch ping fails. One search and one short receive per pass: the router
// needs longer than the 200 us receive wait, so its answer is normally read
// on the next pass.
#include "brisko/ui/briskodlg.h"

#include "brisko/replyparse.h"
#include "brisko_res.h"
#include "common/ipv4addr.h"
#include "pl/str.h"

namespace brisko {

using namespace res;

namespace {

constexpr int kMissesBeforeMove = 5;
constexpr int kReachAttempts = 5;
constexpr int kPassesBeforeRest = 100;
constexpr pl::DWORD kRestMs = 1000;
constexpr pl::DWORD kChannelRetryMs = 2000;
constexpr int kSocketTimeoutMs = 100;

// A router's own unicast address: not "this network" (0.x.x.x, which a ping
// would find answered by this PC itself) and not multicast, reserved or the
// broadcast address. Loopback stays: a router played on this PC.
std::string ValidIpOrEmpty(const char* text) {
    std::uint32_t address = 0;
    if (!ParseDottedIPv4(text, address)) {
        return {};
    }
    const std::uint32_t first = address >> 24;
    return first == 0 || first >= 224 ? std::string() : std::string(text);
}

std::string ValidPortOrEmpty(const char* text) {
    return IsPortText(text) ? std::string(text) : std::string();
}

}  // namespace

// The discovery thread. Waits on the search timer (and the stop event, so
// an exit never sits out a period), then sends one search and reads at most
// one answer. Stops when the stop flag is set. Touches the windows only
// through queued setters.
void CBriskoDlg::DiscoveryThread() {
    int passes = 0;
    while (!m_stop) {
        if (++passes > kPassesBeforeRest) {
            passes = 0;
            pl::WaitForSingleObject(m_stopEvent, kRestMs);
        }
        const pl::DWORD fired =
            pl::WaitForMultipleObjects({m_searchTimer.get(), &m_stopEvent}, false, pl::INFINITE);
        if (m_stop || fired != pl::WAIT_OBJECT_0) {
            break;
        }
        {
            pl::Lock<pl::CriticalSection> lock(m_listLock);
            m_client->SetSendTimeout(kSocketTimeoutMs);
            m_client->SendSearchV11();
        }
        PollDiscovery();
    }
}

void CBriskoDlg::PollDiscovery() {
    DiscoveredRouter record{};
    int r;
    {
        pl::Lock<pl::CriticalSection> lock(m_listLock);
        m_client->SetRecvTimeout(kSocketTimeoutMs);
        r = m_client->RecvSearchReply(record);
    }
    if (r != kReplyAccepted) {
        CountMiss();
        return;
    }
    bool isRouter;
    bool ipEmpty;
    {
        pl::Lock<pl::CriticalSection> lock(m_recordLock);
        if (m_connected) {
            return;
        }
        // Values become a URL later: only a dotted address and a port number
        // are taken.
        m_router.ip = ValidIpOrEmpty(record.szIp);
        ipEmpty = m_router.ip.empty();
        m_router.port = ValidPortOrEmpty(record.szHttpPort);
        m_router.model = record.szModel;
        m_router.netmask = record.szNetmask;
        m_router.ssid = record.szEssid;
        m_router.psk = record.szPsk;
        m_router.cloudId = record.szCloudId;
        isRouter = IsRouterModel(m_router.model);
    }
    if (!isRouter) {
        CountMiss();
        return;
    }
    WaitRouterReachable();
    // Judged by the answer, not by the record afterwards: a watch ping that
    // failed meanwhile (timer 1) empties the record's address, and that
    // router was found from this address all the same.
    if (ipEmpty && !m_stop) {
        int result = 0;
        {
            pl::Lock<pl::CriticalSection> lock(m_listLock);
            const std::string address = AdvanceAddressLocked();
            AppendLog(pl::str::Format("使用本地IP:%s,连接到路由器\r\n", address.c_str()), true);
            RebindLocked(address, result);
        }
        {
            pl::Lock<pl::CriticalSection> lock(m_recordLock);
            m_connected = false;
        }
        if (result == kPortInUse) {
            PortReused();
        }
    }
}

std::string CBriskoDlg::AdvanceAddressLocked() {
    if (m_usableIndexes.empty()) {
        return {};
    }
    m_currentUsable = (m_currentUsable + 1) % m_usableIndexes.size();
    return m_localAddresses[static_cast<std::size_t>(m_usableIndexes[m_currentUsable])];
}

void CBriskoDlg::CountMiss() {
    if (m_missedReplies < kMissesBeforeMove) {
        ++m_missedReplies;
        return;
    }
    int result = 0;
    {
        pl::Lock<pl::CriticalSection> lock(m_listLock);
        if (m_usableIndexes.size() != 1) {
            const std::string address = AdvanceAddressLocked();
            AppendLog(pl::str::Format("使用本地IP:%s,尝试连接路由器", address.c_str()), true);
            RebindLocked(address, result);
        }
    }
    m_missedReplies = 0;
    if (result == kPortInUse) {
        PortReused();
    }
}

int CBriskoDlg::PingRouter(const std::string& ip) {
    if (!m_env.pinger->Ready()) {
        if (!m_pingerNotReadyShown.exchange(true)) {
            AppendLog(
                "无法发送 ping：不能打开 ICMP 套接字。请为 Brisko 授予 CAP_NET_RAW "
                "(setcap cap_net_raw+ep Brisko)，或用 net.ipv4.ping_group_range 允许本用户组",
                false);
        }
        return -1;
    }
    return m_env.pinger->PingOnce(ip);
}

void CBriskoDlg::WaitRouterReachable() {
    const std::string ip = Router().ip;
    SetLogText(pl::str::Format("已检索到路由器%s,待连接...\r\n", ip.c_str()));
    // No address, no answer: the attempts fail without an echo.
    for (int attempt = 0; attempt < kReachAttempts && !m_stop && !ip.empty(); ++attempt) {
        if (PingRouter(ip) != 1) {
            continue;
        }
        {
            pl::Lock<pl::CriticalSection> lock(m_recordLock);
            if (m_connected) {
                continue;
            }
            m_connected = true;
        }
        SetLogText(pl::str::Format("已连接到路由器%s\r\n", ip.c_str()));
        SetTimer(1, 500);
        ReadRouterInfo();
        break;
    }
}

int CBriskoDlg::ReadChannelFor(const std::string& model, std::string& channel,
                               const RouterHttpInfo& account) {
    return IsGatewayModel(model) ? GetWifiChn(channel, account)
                                 : GetWirelessChannel(channel, account);
}

void CBriskoDlg::ReadRouterInfo() {
    if (!IsConnected()) {
        SetLogText("请先连接IPC路由器...\r\n");
        return;
    }
    RouterHttpInfo account;
    account.user = m_settings.ReadText("RouterInfo", "RouterUser", "admin");
    if (m_settings.ReadRouterPassword(account.password) != kPasswordOk) {
        account.passwordOk = false;
        AppendLog(
            "[RouterInfo] RouterPsk 无法解密：它由其他账户保存或已损坏，请在 config.ini "
            "中重新填写路由器密码",
            false);
    }
    RouterRecord copy;
    {
        pl::Lock<pl::CriticalSection> lock(m_recordLock);
        account.ip = m_router.ip;
        account.port = m_router.port;
        m_account = account;
        copy = m_router;
    }
    // The channel keeps its value when the requests fail; an item the
    // router holds (even empty) replaces it.
    std::string channel = copy.channel;
    if (ReadChannelFor(copy.model, channel, account) != kChannelOk) {
        pl::WaitForSingleObject(m_stopEvent, kChannelRetryMs);
        if (ReadChannelFor(copy.model, channel, account) != kChannelOk) {
            AppendLog("获取路由器信道值失败！！！", false);
        }
    }
    bool connected;
    {
        pl::Lock<pl::CriticalSection> lock(m_recordLock);
        m_router.channel = channel;
        copy = m_router;
        connected = m_connected;
    }
    account.password.assign(account.password.size(), '\0');
    // The link went down during the requests: timer 1 has emptied the edits,
    // and they stay empty until the router is found again.
    if (!connected) {
        return;
    }
    SetDlgItemText(IDC_ROUTER_IP, copy.ip);
    SetDlgItemText(IDC_ROUTER_PORT, copy.port);
    SetDlgItemText(IDC_ROUTER_MODEL, copy.model);
    SetDlgItemText(IDC_ROUTER_MASK, copy.netmask);
    SetDlgItemText(IDC_ROUTER_SSID, copy.ssid);
    SetDlgItemText(IDC_ROUTER_CHANNEL, copy.channel);
    SetDlgItemText(IDC_ROUTER_PSK, copy.psk);
    SetDlgItemText(IDC_ROUTER_CLOUD_ID, copy.cloudId);
}

}  // namespace brisko
