// The discovery client (see common/orbetaipcamex.h).
#include "common/orbetaipcamex.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/discoveryreply.h"
#include "common/logfile.h"
#include "common/netnsguard.h"
#include "monotonicms.h"
#include "pl/process.h"
#include "pl/str.h"
#include "pl/time.h"
#include "pl/usermessage.h"

// Finds cameras on the local networks and sends them network settings over UDP. Init opens the
// sockets once: for each local address a multicast slot, a broadcast slot and a group listener,
// plus one broadcast listener shared by all. Searches and setup commands go out through
// SendToReady on the slots, and the receive methods read slots and listeners together, dropping
// the station's own searches that come back on the listeners. Until Init has finished, the send
// methods fail and the address queries return empty. This flag decides whether the V1.1 search is
// also broadcast.
std::atomic<bool> g_bBroadcastSearch{true};

namespace {

constexpr int kRecvBufBytes = 65536;
// The receive time-out in force on the sockets from opening until SetRecvTimeout replaces it.
constexpr int kOpenRecvTimeoutMs = 4;
constexpr long kWritableWaitNs = 20 * 1000;  // 20 us: the send path never blocks

// The address must be dotted numeric text, since inet_pton resolves no host names. Port and
// address are stored in network byte order, as the socket calls expect.
sockaddr_in Endpoint(const char* address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, address, &sa.sin_addr);
    return sa;
}

// Splits milliseconds into the two fields of timeval: 1500 becomes 1 second and 500000
// microseconds. For these options a value of 0 means waiting without limit.
void SetTimeout(int fd, int option, int ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

void SetInt(int fd, int level, int option, int value) {
    setsockopt(fd, level, option, &value, sizeof value);
}

// The message box carries the program's name, as the framework's boxes do.
std::string Caption() {
    std::string name = pl::GetExeFileName();
    const int dot = pl::str::ReverseFind(name, '.');
    // Cuts at the last dot, so "station.exe" gives "station". A dot in first position is kept, or
    // the caption would be empty.
    return dot > 0 ? name.substr(0, static_cast<size_t>(dot)) : name;
}

// Waits at most `ns` for the sockets; the revents of each, or an empty
// vector when none is ready or the wait fails. ppoll, not select: a
// descriptor above 1023 would be undefined for select.
std::vector<short> WaitReady(const std::vector<int>& sockets, short events, long ns) {
    std::vector<pollfd> fds;
    fds.reserve(sockets.size());
    for (int fd : sockets) {
        // poll ignores negative descriptors and reports 0 for them. Empty slots can therefore stay
        // in the list, and the index of a result still equals the index of its socket.
        fds.push_back(pollfd{fd, events, 0});
    }
    timespec timeout{ns / 1000000000L, ns % 1000000000L};
    int rc;
    // A signal only interrupts the wait, so it is started again instead of being reported as a
    // failure.
    do {
        rc = ppoll(fds.data(), fds.size(), &timeout, nullptr);
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0) {
        return {};
    }
    std::vector<short> revents;
    revents.reserve(fds.size());
    for (const pollfd& p : fds) {
        revents.push_back(p.revents);
    }
    return revents;
}

}  // namespace

COrbetaIPCamEx& COrbetaIPCamEx::GetInstance() {
    // Never destroyed: the device manager's search thread is only told to
    // stop at exit, so it may still be reading these sockets; the system
    // closes them when the process ends.
    static COrbetaIPCamEx* instance = new COrbetaIPCamEx();
    return *instance;
}

// Opens nothing: sockets come with Init. The generator is seeded here because OpenSockets draws
// the client id from it.
COrbetaIPCamEx::COrbetaIPCamEx(DiscoveryClientOptions options)
    : m_options(std::move(options)), m_random(std::random_device{}()) {}

COrbetaIPCamEx::~COrbetaIPCamEx() {
    // Slots hold -1 where opening failed or was skipped, and those must not be passed to close.
    for (std::vector<int>* sockets : {&m_sockets, &m_groupListeners}) {
        for (int& fd : *sockets) {
            if (fd >= 0) {
                close(fd);
                fd = -1;
            }
        }
    }
    if (m_broadcastListener >= 0) {
        close(m_broadcastListener);
    }
}

// Pairs with the release store at the end of DoInit: a thread that sees true also sees the address
// and socket lists completely filled.
bool COrbetaIPCamEx::Ready() const {
    return m_bInitialised.load(std::memory_order_acquire);
}

// May be called repeatedly and from several threads; concurrent first callers wait in call_once
// until the sockets are open. The guard is asked before call_once, so a refused call does not use
// up the single run and a later Init can still succeed.
void COrbetaIPCamEx::Init() {
    if (Ready()) {
        return;
    }
    // Tests must never search from this machine's own interfaces.
    if (!NetNamespaceGuardAllows("discovery Init")) {
        return;
    }
    std::call_once(m_initOnce, [this] { DoInit(); });
}

void COrbetaIPCamEx::DoInit() {
    EnumAdapters();
    // Address i owns slots 2i (multicast) and 2i + 1 (broadcast): two addresses give four slots
    // and two group listeners. The vectors get their size first because OpenSockets checks its
    // index against it.
    m_sockets.assign(m_addresses.size() * 2, -1);
    m_groupListeners.assign(m_addresses.size(), -1);
    for (std::size_t i = 0; i < m_addresses.size(); ++i) {
        // A skipped address leaves its slots at -1, so the numbering of the other addresses does
        // not shift.
        if (std::strcmp(m_addresses[i].szAddress, "0.0.0.0") == 0) {
            continue;
        }
        OpenSockets(m_addresses[i].szAddress, static_cast<int>(i));
        OpenGroupListener(m_addresses[i].szAddress, static_cast<int>(i));
        in_addr own{};
        if (inet_pton(AF_INET, m_addresses[i].szAddress, &own) == 1) {
            // Kept in network byte order, so it compares directly with the sender address that
            // recvfrom fills in.
            m_ownAddresses.push_back(own.s_addr);
        }
    }
    if (!m_addresses.empty()) {
        OpenBroadcastListener();
    }
    // Has to follow the opening of all sockets, since it changes only those that exist.
    SetRecvBufSize(kRecvBufBytes);
    // Set even when no address was found. The socket list is then empty, sends return -1, and
    // call_once prevents another enumeration in this run.
    m_bInitialised.store(true, std::memory_order_release);
}

// A failure leaves the list empty and is only logged; the program continues without finding
// devices.
void COrbetaIPCamEx::EnumAdapters() {
    const int rc = EnumLocalAddresses(m_addresses);
    if (rc != 0) {
        WriteLog(
            pl::str::Format("搜索设备：无法列出本机网络地址(错误码：%d)，本次运行找不到设备", rc));
    }
}

void COrbetaIPCamEx::EnumAdaptersPlain() {
    EnumAdapters();
}

// Logs first, because the message box holds the thread until it is closed. An exitProcess from the
// options may return, so callers close their socket beforehand and leave the slot empty.
void COrbetaIPCamEx::PortConflict(const char* text) {
    WriteLog(text);
    pl::ShowUserMessage(text, Caption(), pl::MB_OK);
    // A start that cannot search is a failed start: never exit code 0.
    if (m_options.exitProcess) {
        m_options.exitProcess(1);
    } else {
        pl::ExitProcess(1);
    }
}

// Opens the slot that is bound to one local address and sends to the group through that address's
// interface. The descriptor is stored only at the end, so the earlier failures leave the slot at
// -1.
void COrbetaIPCamEx::OpenMulticast(const char* address, int slot) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        WriteLog(pl::str::Format("搜索设备：%s 创建组播套接字失败(错误码：%d)", address, errno));
        return;
    }
    // Must be set before bind to have an effect there. The group and broadcast listeners set it
    // too, because they bind the same ports again.
    SetInt(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    const sockaddr_in local = Endpoint(address, kDiscoveryMulticastPort);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // Saved at once, because close may overwrite errno before it is examined.
        const int err = errno;
        close(fd);
        if (err == EADDRINUSE) {
            PortConflict("程序将退出，因为检测到其它搜索程序在运行,请尝试关闭其他搜索程序后重试");
        } else {
            WriteLog(pl::str::Format("搜索设备：%s:%d 绑定失败(错误码：%d)", address,
                                     kDiscoveryMulticastPort, err));
        }
        return;
    }
    // Keeps the station's own multicast from being looped back to this machine.
    SetInt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, 0);
    ip_mreq join{};
    inet_pton(AF_INET, kDiscoveryGroup, &join.imr_multiaddr);
    join.imr_interface = local.sin_addr;
    // A failed join is only logged: the socket is kept, as it can still send and receive unicast
    // answers.
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
        WriteLog(pl::str::Format("搜索设备：%s 加入组播组失败(错误码：%d)", address, errno));
    }
    // Without this the routing table would choose the outgoing interface, and every address's
    // search could leave by the same card.
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &local.sin_addr, sizeof local.sin_addr);
    m_sockets[static_cast<std::size_t>(slot)] = fd;
}

// Opens the second slot of an address. It also carries multicast, since messages other than the
// V1.1 search go to the group from this slot too; hence the multicast options beside SO_BROADCAST.
void COrbetaIPCamEx::OpenBroadcast(const char* address, int slot) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        WriteLog(pl::str::Format("搜索设备：%s 创建广播套接字失败(错误码：%d)", address, errno));
        return;
    }
    // Without this option the system refuses a send to 255.255.255.255.
    SetInt(fd, SOL_SOCKET, SO_BROADCAST, 1);
    SetInt(fd, IPPROTO_IP, IP_MULTICAST_TTL, 8);
    SetInt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, 0);
    SetTimeout(fd, SO_RCVTIMEO, kOpenRecvTimeoutMs);
    SetInt(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    const sockaddr_in local = Endpoint(address, kDiscoveryBroadcastPort);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // Read before close, which may change it, because the two outcomes below depend on it.
        const int err = errno;
        close(fd);
        if (err == EADDRINUSE) {
            PortConflict("端口被占用，请关闭其他工具");
        } else {
            WriteLog(pl::str::Format("搜索设备：%s:%d 绑定失败(错误码：%d)", address,
                                     kDiscoveryBroadcastPort, err));
        }
        return;
    }
    m_sockets[static_cast<std::size_t>(slot)] = fd;
}

// Receive only. A port held by another program already stopped the start
// at the multicast slot, so a failure here is logged and leaves the entry
// without a listener: unicast answers still arrive on its slots.
void COrbetaIPCamEx::OpenGroupListener(const char* address, int index) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        WriteLog(
            pl::str::Format("搜索设备：%s 创建组播接收套接字失败(错误码：%d)", address, errno));
        return;
    }
    SetInt(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    // Only the memberships of this socket count, so the listener of one card
    // never reads what arrived on another.
    SetInt(fd, IPPROTO_IP, IP_MULTICAST_ALL, 0);
    // Binding to the group address instead of the card's own limits this socket to datagrams sent
    // to the group; the card is selected by the membership below.
    const sockaddr_in group = Endpoint(kDiscoveryGroup, kDiscoveryMulticastPort);
    ip_mreq join{};
    join.imr_multiaddr = group.sin_addr;
    inet_pton(AF_INET, address, &join.imr_interface);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&group), sizeof group) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
        // Covers both bind and the join, and is written before close so that the logged error
        // number is theirs.
        WriteLog(
            pl::str::Format("搜索设备：%s 组播接收套接字打开失败(错误码：%d)", address, errno));
        close(fd);
        return;
    }
    SetTimeout(fd, SO_RCVTIMEO, kOpenRecvTimeoutMs);
    m_groupListeners[static_cast<std::size_t>(index)] = fd;
}

// Receive only, for every card at once (a broadcast answer names its camera
// itself). Unicast answers still go to the slots, whose bound address is
// the better match.
void COrbetaIPCamEx::OpenBroadcastListener() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        WriteLog(pl::str::Format("搜索设备：创建广播接收套接字失败(错误码：%d)", errno));
        return;
    }
    SetInt(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    // A socket bound to one card's address does not receive datagrams sent to the broadcast
    // address, so this one binds to any address.
    const sockaddr_in any = Endpoint("0.0.0.0", kDiscoveryBroadcastPort);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        WriteLog(pl::str::Format("搜索设备：广播接收套接字绑定失败(错误码：%d)", errno));
        close(fd);
        return;
    }
    SetTimeout(fd, SO_RCVTIMEO, kOpenRecvTimeoutMs);
    m_broadcastListener = fd;
}

// The order is a contract with the callers: first the slots, then the group listeners, then the
// broadcast listener. An index of m_sockets.size() or more therefore means a listener. Entries may
// be -1.
std::vector<int> COrbetaIPCamEx::ReceiveSockets() const {
    std::vector<int> sockets = m_sockets;
    sockets.insert(sockets.end(), m_groupListeners.begin(), m_groupListeners.end());
    sockets.push_back(m_broadcastListener);
    return sockets;
}

bool COrbetaIPCamEx::IsOwnAddress(std::uint32_t networkOrder) const {
    return std::find(m_ownAddresses.begin(), m_ownAddresses.end(), networkOrder) !=
           m_ownAddresses.end();
}

// The station's own searches come back to the listeners (broadcast is
// always looped back, and a search from one card reaches another card on
// the same wire). Those are dropped here, so they never make a collection
// read a listener that holds no answer.
int COrbetaIPCamEx::FirstWithAnswer(const std::vector<int>& sockets) const {
    // A negative setting counts as 0, since the cast to unsigned would otherwise turn it into an
    // enormous wait.
    const std::uint64_t limitUs =
        m_options.firstWaitUs > 0 ? static_cast<std::uint64_t>(m_options.firstWaitUs) : 0;
    const std::uint64_t start = MonotonicUs();
    for (;;) {
        const std::uint64_t spent = MonotonicUs() - start;
        if (spent > limitUs) {
            return -1;
        }
        // Only the unspent time is waited for, converted from microseconds to nanoseconds: with a
        // limit of 500 and 120 spent, 380000 ns remain.
        const std::vector<short> ready =
            WaitReady(sockets, POLLIN, static_cast<long>((limitUs - spent) * 1000));
        if (ready.empty()) {
            return -1;
        }
        // The lowest ready index wins, so slots are preferred to listeners. If only the station's
        // own searches were waiting, they have been removed by now and the outer loop waits again
        // with the time left.
        for (std::size_t slot = 0; slot < ready.size(); ++slot) {
            const bool listener = slot >= m_sockets.size();
            if ((ready[slot] & POLLIN) != 0 && sockets[slot] >= 0 &&
                (!listener || HasForeignDatagram(sockets[slot]))) {
                return static_cast<int>(slot);
            }
        }
    }
}

// Returns with a foreign datagram still queued for the caller to read; those from the station's
// own addresses in front of it are removed.
bool COrbetaIPCamEx::HasForeignDatagram(int fd) const {
    for (;;) {
        char byte = 0;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // Peeking leaves the datagram in the queue. One byte is enough, because only the sender's
        // address is of interest, and MSG_DONTWAIT makes an empty queue end the loop.
        if (recvfrom(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                     &fromLen) < 0) {
            return false;
        }
        if (!IsOwnAddress(from.sin_addr.s_addr)) {
            return true;
        }
        // Reading one byte removes the whole datagram, as UDP discards the part that does not fit.
        recv(fd, &byte, 1, MSG_DONTWAIT);
    }
}

void COrbetaIPCamEx::OpenSockets(const char* address, int index) {
    // Both slots of the address must exist: with four slots, index 1 uses 2 and 3, while index 2
    // would need 5 and is ignored.
    if (address == nullptr || index < 0 ||
        static_cast<std::size_t>(index) * 2 + 1 >= m_sockets.size()) {
        return;
    }
    const int slot = index * 2;
    OpenMulticast(address, slot);
    // Drawn again for each address, so after DoInit the messages on all slots carry the id made
    // for the last one opened.
    m_szClientId = MakeClientId(m_random);
    // OpenMulticast sets no receive time-out itself, and the slot is still -1 if it failed.
    if (m_sockets[static_cast<std::size_t>(slot)] >= 0) {
        SetTimeout(m_sockets[static_cast<std::size_t>(slot)], SO_RCVTIMEO, kOpenRecvTimeoutMs);
    }
    OpenBroadcast(address, slot + 1);
}

// Sends on every slot that is writable now and returns 0 if at least one send succeeded, otherwise
// -1. Slots that are not ready within the short wait are passed over without a retry.
int COrbetaIPCamEx::SendToReady(const std::string& message, bool searchV11) {
    if (!Ready() || m_sockets.empty()) {
        return -1;
    }
    const std::vector<short> ready = WaitReady(m_sockets, POLLOUT, kWritableWaitNs);
    if (ready.empty()) {
        return -1;
    }
    const sockaddr_in group = Endpoint(kDiscoveryGroup, kDiscoveryMulticastPort);
    const sockaddr_in broadcast = Endpoint("255.255.255.255", kDiscoveryBroadcastPort);
    // Read once, so a change of the flag during the loop cannot treat the slots of one search
    // differently.
    const bool alsoBroadcast = g_bBroadcastSearch.load();
    // A message that left on no socket (every send refused, as on a card
    // that went down) was not sent: the caller must not take it for done.
    int sent = 0;
    for (std::size_t slot = 0; slot < m_sockets.size(); ++slot) {
        if ((ready[slot] & POLLOUT) == 0 || m_sockets[slot] < 0) {
            continue;
        }
        const sockaddr_in* to = &group;
        if (searchV11 && slot % 2 == 1) {
            if (!alsoBroadcast) {
                continue;
            }
            to = &broadcast;
        }
        if (sendto(m_sockets[slot], message.data(), message.size(), 0,
                   reinterpret_cast<const sockaddr*>(to), sizeof *to) >= 0) {
            ++sent;
        }
    }
    return sent > 0 ? 0 : -1;
}

int COrbetaIPCamEx::SendSearchV11() {
    if (!Ready() || m_sockets.empty()) {
        return -1;
    }
    // A socket that could not be opened or bound leaves its slot empty; the
    // other addresses still search, or one lost card would hide every camera
    // until the program restarts.
    if (std::all_of(m_sockets.begin(), m_sockets.end(), [](int fd) { return fd < 0; })) {
        return -1;
    }
    // The sequence number does not advance here: every search carries 1.
    return SendToReady(BuildSearchV11(ClientId(), m_nSeq.load()), true);
}

int COrbetaIPCamEx::SendSearch() {
    if (!Ready() || m_sockets.empty()) {
        return -1;
    }
    // fetch_add returns the number before the increment, so this search carries the current value
    // and the next one a higher value. The number advances even if the send fails.
    return SendToReady(BuildSearchV10(ClientId(), m_nSeq.fetch_add(1)), false);
}

int COrbetaIPCamEx::SendSearchDnvr() {
    return SendToReady(BuildSearchDnvr(ClientId()), false);
}

// Picks the first socket with an answer and reads only that one until the window closes; answers
// on other sockets stay queued for a later call. Returns 0 after such a collection and -1 when no
// answer came in time. The nodes are allocated here and handed to the list at head.
int COrbetaIPCamEx::RecvSearchReplies(SSearchReplyNode*& head) {
    if (!Ready() || m_sockets.empty()) {
        return -1;
    }
    const std::vector<int> sockets = ReceiveSockets();
    const int index = FirstWithAnswer(sockets);
    if (index < 0) {
        return -1;
    }
    const int fd = sockets[static_cast<std::size_t>(index)];
    // Remembered because only listeners have to filter out the station's own datagrams.
    const bool listener = static_cast<std::size_t>(index) >= m_sockets.size();
    const std::uint64_t start = MonotonicMs();
    const std::uint64_t window = static_cast<std::uint64_t>(m_options.readWindowMs);
    int kept = 0;
    int dropped = 0;
    for (;;) {
        const std::uint64_t elapsed = MonotonicMs() - start;
        if (elapsed > window) {
            break;
        }
        // Each read waits at most the socket's receive time-out, and never
        // beyond the window (a time-out of 0 would otherwise block).
        std::uint64_t wait = window - elapsed;
        // Loaded again on every pass, so a new time-out takes effect during the collection. With a
        // window of 100 ms and a time-out of 4, the wait is 4 at 30 ms elapsed but only 2 at 98.
        const int timeout = m_recvTimeoutMs.load();
        if (timeout > 0 && static_cast<std::uint64_t>(timeout) < wait) {
            wait = static_cast<std::uint64_t>(timeout);
        }
        pollfd p{fd, POLLIN, 0};
        timespec ts{static_cast<time_t>(wait / 1000), static_cast<long>(wait % 1000) * 1000000L};
        // Nothing arrived in this wait; the loop goes on, and the window check at its top is what
        // ends it.
        if (ppoll(&p, 1, &ts, nullptr) <= 0 || (p.revents & POLLIN) == 0) {
            continue;
        }
        char buf[4096];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // One byte is held back for the terminator written below, so a datagram beyond 4095 bytes
        // is cut. MSG_DONTWAIT keeps the read from blocking if the announced datagram is gone.
        const ssize_t n = recvfrom(fd, buf, sizeof buf - 1, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n <= 0 || (listener && IsOwnAddress(from.sin_addr.s_addr))) {
            continue;
        }
        if (kept >= m_options.maxReplies) {
            ++dropped;  // read to keep the socket drained, never kept
            continue;
        }
        buf[n] = '\0';
        char sender[INET_ADDRSTRLEN] = {};
        // The sender's address goes to the parser as text beside the datagram.
        inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
        auto* node = new SSearchReplyNode{};
        node->info = ParseSearchReply(buf, sender);
        PushSearchReply(head, node);
        ++kept;
    }
    if (dropped > 0) {
        WriteLog(pl::str::Format("搜索设备：本轮回复超过%d条，其余%d条已丢弃", m_options.maxReplies,
                                 dropped));
    }
    return 0;
}

// Takes at most one datagram per call: 0 for a JSON answer, 1 for a text answer, -1 when nothing
// usable was waiting and -2 when the read failed or gave no bytes.
int COrbetaIPCamEx::RecvSearchReply(SDevSearchInfo& out) {
    if (!Ready()) {
        return 0;
    }
    const std::vector<int> sockets = ReceiveSockets();
    const std::vector<short> ready = WaitReady(sockets, POLLIN, kWritableWaitNs);
    for (std::size_t slot = 0; slot < ready.size(); ++slot) {
        if ((ready[slot] & POLLIN) == 0 || sockets[slot] < 0) {
            continue;
        }
        char buf[4096];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = recvfrom(sockets[slot], buf, sizeof buf - 1, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromLen);
        // Leaves at once without trying the remaining ready sockets; they are looked at again on
        // the next call.
        if (n <= 0) {
            return -2;
        }
        if (slot >= m_sockets.size() && IsOwnAddress(from.sin_addr.s_addr)) {
            return -1;  // the station's own search, never an answer
        }
        buf[n] = '\0';
        char sender[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
        // Only the two known forms fill out. For an unknown one it is left as the caller passed
        // it, though the datagram has been consumed.
        switch (ClassifySearchReply(buf)) {
            case SearchReplyKind::Json:
                out = ::ParseReplyJson(buf, sender);
                return 0;
            case SearchReplyKind::Text:
                out = ::ParseReplyText(buf);
                return 1;
            case SearchReplyKind::Unknown:
                return -1;
        }
    }
    return -1;
}

// Touches only the slots, because the listeners never send. Before Init the call has no effect and
// the value is not remembered.
void COrbetaIPCamEx::SetSendTimeout(int ms) {
    if (!Ready()) {
        return;
    }
    for (int fd : m_sockets) {
        if (fd >= 0) {
            SetTimeout(fd, SO_SNDTIMEO, ms);
        }
    }
}

void COrbetaIPCamEx::SetRecvTimeout(int ms) {
    // Stored before the Ready check, so a value given before Init still limits the waits in
    // RecvSearchReplies, although the sockets themselves are opened with their own default.
    m_recvTimeoutMs.store(ms);
    if (!Ready()) {
        return;
    }
    for (int fd : ReceiveSockets()) {
        if (fd >= 0) {
            SetTimeout(fd, SO_RCVTIMEO, ms);
        }
    }
}

// Has no Ready check on purpose: DoInit calls it before the flag is set, and with a check that
// call would do nothing.
void COrbetaIPCamEx::SetRecvBufSize(int bytes) {
    for (int fd : ReceiveSockets()) {
        if (fd >= 0) {
            SetInt(fd, SOL_SOCKET, SO_RCVBUF, bytes);
        }
    }
}

SDevSearchInfo COrbetaIPCamEx::ParseReplyJson(const char* datagram, const char* senderIp) {
    // The leading :: selects the free function of the same name; without it the method would call
    // itself without end.
    return ::ParseReplyJson(datagram, senderIp);
}

SDevSearchInfo COrbetaIPCamEx::ParseReplyText(const char* datagram) {
    return ::ParseReplyText(datagram);
}

// Builds the message for one kind of command and sends it on the slots. Returns 0 when it was sent
// or when there was nothing to send, and -1 when the request is malformed or no slot could send.
// The camera's answer is not awaited.
int COrbetaIPCamEx::SendCommand(SetupCommandKind kind, const SModifyNetRequest& request,
                                const SDigestFields& digest) {
    std::string message;
    const int built = BuildSetupCommand(kind, request, digest, message);
    if (built == kSetupNothing) {
        return 0;
    }
    if (built != kSetupBuilt) {
        // The values are not logged: the request also holds the credentials.
        WriteLog("设置设备网络：参数格式不正确，命令未发送");
        return -1;
    }
    if (SendToReady(message, false) != 0) {
        return -1;
    }
    // Holds the caller for 50 ms after each command that was sent, so a series of commands is
    // spaced out; failures return without this wait.
    pl::Sleep(50);
    return 0;
}

int COrbetaIPCamEx::ModifyNetwork(const SModifyNetRequest& request) {
    return SendCommand(SetupCommandKind::Basic, request, {});
}

int COrbetaIPCamEx::ModifyNetworkSoft(const SModifyNetRequest& request) {
    return SendCommand(SetupCommandKind::Soft, request, {});
}

int COrbetaIPCamEx::ModifyNetworkDigest(const SModifyNetRequest& request,
                                        const SDigestFields& digest) {
    return SendCommand(SetupCommandKind::Digest, request, digest);
}

// The address list does not change once Ready is true, so it is read without a lock.
std::string COrbetaIPCamEx::FindLocalIpFor(const char* deviceIp) const {
    if (!Ready()) {
        return {};
    }
    return ::FindLocalIpFor(m_addresses, deviceIp);
}

// Returns a copy. An empty list can mean that Init has not finished as well as that no address was
// found.
std::vector<LocalAddressEntry> COrbetaIPCamEx::AddressList() const {
    if (!Ready()) {
        return {};
    }
    return m_addresses;
}

std::string COrbetaIPCamEx::ClientId() const {
    if (!Ready()) {
        return {};
    }
    return m_szClientId;
}

// Counts slots, not open sockets: two addresses give 4 even if some could not be opened. The
// listeners are not included.
int COrbetaIPCamEx::SocketCount() const {
    return Ready() ? static_cast<int>(m_sockets.size()) : 0;
}
