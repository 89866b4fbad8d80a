// brisko/discoveryclient.h - Brisko's own reduced discovery client: one
// multicast socket on one local address, one search and one reply at a
// time.
//
// The socket (system form): UDP, bound to A:8002 without address reuse
// (sharing the port with the station program would split the unicast
// answers between the two), multicast loop-back off, joined to
// 239.255.255.250 on A, IP_MULTICAST_IF A (the search leaves by A's card),
// receive time-out 4 ms at opening. On Linux a socket bound to A receives
// only datagrams addressed to A; routers answer unicast to the sender.
// Before it opens, the socket asks NetNamespaceGuardAllows, so a test never
// searches on the machine's real networks.
//
// COrbetaIPCamEx is used by the dialog's discovery thread and, for
// re-binding, by the UI thread; the dialog's list lock serialises every
// call (send, receive, re-binding).
//
// Results:
//   OpenSockets     0; kPortInUse (another socket holds A:8002: the caller
//                   shows "Port Reused!!!" and ends the program);
//                   kOpenFailed (any other failure: no socket until the
//                   next binding).
//   SendSearchV11   0 sent; -1 no socket, or not writable within 20 us.
//   RecvSearchReply ClassifySearchReply's results (brisko/replyparse.h), -1
//                   also when nothing was readable within 200 us; -2 a
//                   receive error, an empty datagram or no socket.
#pragma once

#include <memory>
#include <random>
#include <string>

#include "brisko/routerrecord.h"

namespace brisko {

inline constexpr int kPortInUse = -10;
inline constexpr int kOpenFailed = -11;

// One received datagram is read into 2048 bytes: 2047 kept and a NUL.
inline constexpr std::size_t kReplyBufferBytes = 2048;

class IDiscoverySocket {
  public:
    virtual ~IDiscoverySocket() = default;
    virtual void SetSendTimeout(int ms) = 0;
    virtual void SetRecvTimeout(int ms) = 0;
    // 0 when sent to 239.255.255.250:8002; -1 when not writable within
    // 20 us or the send failed.
    virtual int SendToGroup(const std::string& datagram) = 0;
    // kReceived with at most kReplyBufferBytes-1 bytes; kNothing when
    // nothing is readable within 200 us; kRecvError on an error.
    enum { kReceived = 1, kNothing = 0, kRecvError = -1 };
    virtual int Receive(std::string& datagram) = 0;
};

class IDiscoveryNet {
  public:
    virtual ~IDiscoveryNet() = default;
    // A socket bound to local:8002, or nullptr with `error` = 0 on success,
    // kPortInUse or kOpenFailed.
    virtual std::unique_ptr<IDiscoverySocket> Open(const std::string& localAddress, int& error) = 0;
};

std::shared_ptr<IDiscoveryNet> MakeSystemDiscoveryNet();

class COrbetaIPCamEx {
  public:
    explicit COrbetaIPCamEx(std::shared_ptr<IDiscoveryNet> net);

    int OpenSockets(const std::string& localAddress);
    void CloseSockets();
    void SetSendTimeout(int ms);
    void SetRecvTimeout(int ms);
    int SendSearchV11();
    int RecvSearchReply(DiscoveredRouter& record);

    const std::string& ClientId() const { return m_clientId; }
    bool HasSocket() const { return m_socket != nullptr; }

  private:
    std::shared_ptr<IDiscoveryNet> m_net;
    std::unique_ptr<IDiscoverySocket> m_socket;
    std::string m_clientId;
    int m_sequence = 1;  // CSeq and X-Session-Id of every search
    std::mt19937 m_random;
};

}  // namespace brisko
