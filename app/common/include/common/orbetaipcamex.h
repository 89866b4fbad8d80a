// common/orbetaipcamex.h - COrbetaIPCamEx, the station's discovery client:
// a pair of UDP sockets on every usable local IPv4 address, the HDS/1.1
// search to the multicast group (and to the broadcast address while
// g_bBroadcastSearch is set) and the collection of the cameras' answers.
//
// Who calls it: the device manager's search thread (search and collect, one
// call at a time), the preview windows and the manager at start (Init),
// the re-addressing (set-up commands). GetInstance is the process's object,
// built on first use and never destroyed (the search thread is only told to
// stop at exit); tests build their own with shortened windows and an
// injected exit, whose destructor closes their sockets.
//
// Sockets of address entry i (entries as EnumLocalAddresses lists them,
// head-first, at most 32):
//   slot 2i    bound to A:8002, address reuse, multicast loopback off,
//              joined to 239.255.255.250 on A, IP_MULTICAST_IF A;
//   slot 2i+1  bound to A:18002, broadcast on, multicast TTL 8, loopback
//              off, address reuse.
// Both have a 4 ms receive time-out until the manager sets its own. A socket
// bound to A receives only datagrams sent to A: cameras answer unicast to
// the sender's address and port. Multicast and limited broadcast sent from
// a socket bound to A leave through the interface that owns A, so every
// local address searches its own network.
//
// A camera may also answer to the group or by broadcast. Here a socket
// bound to A sees neither, whatever it joined, so the client has
// receive-only listeners as well: per entry one bound to
// 239.255.255.250:8002 (address reuse), joined on A with IP_MULTICAST_ALL
// off, which gets the group's datagrams that arrive on A's card and no
// others; and one bound to 0.0.0.0:18002 (address reuse) for broadcasts on
// any card. They come after the slots in the receive order and are not
// counted by SocketCount. Datagrams from the station's own addresses that
// reach a listener (its searches, looped back or heard on another card) are
// never answers and are dropped.
//
// Invariants:
//  (1) Init does its work exactly once per object (std::call_once), also
//      when several threads call it first at the same time; afterwards the
//      address list and the sockets never change until destruction.
//  (2) A search port bound exclusively by another program ends the process
//      after the message box ("程序将退出，因为检测到其它搜索程序在运行,请尝试
//      关闭其他搜索程序后重试" for 8002, "端口被占用，请关闭其他工具" for 18002)
//      with exit code 1, never 0. A failed address enumeration is logged and
//      leaves the list empty: every search and collection then returns -1
//      at once. A socket that cannot be opened or bound otherwise is logged
//      and leaves its slot empty; the HDS/1.1 search goes out on the other
//      slots and returns -1 only when every slot is empty or no slot could
//      send it. A set-up command that left on no socket returns -1 as well.
//  (3) Every HDS/1.1 search carries CSeq 1 and X-Session-Id 1 and the
//      Client-ID made by the last OpenSockets.
//  (4) RecvSearchReplies waits at most 1 s + 200 us for a first readable
//      socket, reads only the first readable one in slot order (the
//      listeners after all slots), keeps at most 4095 bytes of each
//      datagram and stops reading once the read window (2000 ms) has
//      passed; later answers stay for the next call.
//      It keeps at most maxReplies (1024) records per call: anything on the
//      LAN may send datagrams, and a flood must not grow the list without
//      end. Later datagrams of the window are read and dropped, and the
//      main log gets one line per window with their number.
//  (5) Set-up commands never log or print their credentials.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "common/devsearchinfo.h"
#include "common/discoveryclient.h"
#include "common/discoverymsg.h"
#include "common/localaddr.h"

// Also search by broadcast ([IPCChecParam] bBroadcastSearch, default on).
// Read on every search; the main window sets it.
extern std::atomic<bool> g_bBroadcastSearch;

struct DiscoveryClientOptions {
    int readWindowMs = 2000;               // reading time of one collection
    long firstWaitUs = 1000 * 1000 + 200;  // wait for a first readable socket
    // Ends the process after a port conflict; empty: pl::ExitProcess. A test
    // hook that returns leaves the conflicting slot empty.
    std::function<void(int code)> exitProcess;
    int maxReplies = 1024;  // records kept by one collection
};

class COrbetaIPCamEx : public IDiscoveryClient {
  public:
    static COrbetaIPCamEx& GetInstance();

    explicit COrbetaIPCamEx(DiscoveryClientOptions options = {});
    ~COrbetaIPCamEx() override;  // closes every socket
    COrbetaIPCamEx(const COrbetaIPCamEx&) = delete;
    COrbetaIPCamEx& operator=(const COrbetaIPCamEx&) = delete;

    void Init() override;
    // Fills the address list (both use getifaddrs here; the older one is
    // kept for the callers written against it).
    void EnumAdapters();
    void EnumAdaptersPlain();
    // Opens the two sockets of entry `index` and makes a new Client-ID.
    void OpenSockets(const char* address, int index);

    int SendSearchV11() override;
    // HDS/1.0 search with the sequence number, which then advances.
    int SendSearch();
    int SendSearchDnvr();
    int RecvSearchReplies(SSearchReplyNode*& head) override;
    // One datagram of the first readable socket (20 us wait): 0 with a JSON
    // answer's record, 1 with a key=value answer's, -2 when the read fails
    // or is empty, -1 otherwise; 0 at once before Init.
    int RecvSearchReply(SDevSearchInfo& out);

    void SetSendTimeout(int ms) override;
    void SetRecvTimeout(int ms) override;
    void SetRecvBufSize(int bytes);

    static SDevSearchInfo ParseReplyJson(const char* datagram, const char* senderIp);
    static SDevSearchInfo ParseReplyText(const char* datagram);

    int ModifyNetwork(const SModifyNetRequest& request) override;
    int ModifyNetworkSoft(const SModifyNetRequest& request) override;
    int ModifyNetworkDigest(const SModifyNetRequest& request, const SDigestFields& digest);

    std::string FindLocalIpFor(const char* deviceIp) const;
    std::vector<LocalAddressEntry> AddressList() const override;
    std::string ClientId() const;
    int SocketCount() const;
    int SequenceNumber() const { return m_nSeq.load(); }

  private:
    void DoInit();
    void OpenMulticast(const char* address, int slot);
    void OpenBroadcast(const char* address, int slot);
    void OpenGroupListener(const char* address, int index);
    void OpenBroadcastListener();
    bool IsOwnAddress(std::uint32_t networkOrder) const;
    // Drops the station's own datagrams at the head of the queue; true when
    // another one is waiting.
    bool HasForeignDatagram(int fd) const;
    // The index (in `sockets`, the receive order) of the first socket
    // holding an answer; waits at most the first-wait time, dropping the
    // station's own datagrams from the listeners meanwhile. -1 when none
    // came.
    int FirstWithAnswer(const std::vector<int>& sockets) const;
    // The slots, then the group listeners, then the broadcast listener: the
    // order collections read in.
    std::vector<int> ReceiveSockets() const;
    void PortConflict(const char* text);
    bool Ready() const;
    // Sends `message` to group:8002 on every socket ready for writing
    // (broadcast slots to 255.255.255.255:18002 when `broadcastOdd`); 0
    // when it left on at least one socket, else -1.
    int SendToReady(const std::string& message, bool searchV11);
    int SendCommand(SetupCommandKind kind, const SModifyNetRequest& request,
                    const SDigestFields& digest);

    DiscoveryClientOptions m_options;
    std::once_flag m_initOnce;
    std::atomic<bool> m_bInitialised{false};    // released once Init's work is done
    std::vector<int> m_sockets;                 // send and receive slots alike; -1 empty
    std::vector<int> m_groupListeners;          // one per address entry; -1 empty
    int m_broadcastListener = -1;               // 0.0.0.0:18002, receive only
    std::vector<std::uint32_t> m_ownAddresses;  // the entries, network byte order
    std::vector<LocalAddressEntry> m_addresses;
    std::string m_szClientId;
    std::atomic<int> m_nSeq{1};
    std::atomic<int> m_recvTimeoutMs{4};
    std::mt19937 m_random;
};
