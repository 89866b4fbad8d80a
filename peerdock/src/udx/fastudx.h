// fastudx.h - reliable byte and message streams, relay links and foreign
// datagrams on one UDP port.
//
// The cloud session owns one engine: its port carries the cloud's XML
// datagrams (handed to the unknown-packet sink), the reliable streams of
// peer clients, and links through relay servers. The engine is built on
// ENet; these interfaces are ours, and the local TCP service implements
// IUdxTcp as well so that the SOUP server treats both kinds of stream alike.
//
// Threads. Each engine runs one service thread. Every sink call comes from
// it, never while the engine's lock is held, so a sink may send (even on the
// stream it was called for) from inside its callback. Every other operation
// may come from any thread. A sink must not call Destroy.
//
// Stream life:
//  1. An accepted stream reports OnStreamConnect(stream, 0). An outgoing
//     stream (Connect, OpenChannel) reports OnStreamConnect(stream, 0) when
//     it is up, or OnStreamConnect(stream, error != 0) and then
//     OnStreamBroken(stream) when it never came up.
//  2. A disconnect, a time-out or Close ends a stream with OnStreamBroken.
//  3. A stream object stays valid until OnStreamBroken has returned; the
//     engine frees it after that. GetSocket is non-zero while the stream is
//     usable and 0 afterwards; sends on an unusable stream return 0.
//  4. One Send arrives as one OnStreamRead of the same length, one SendMsg
//     as one OnStreamMsgRead; each kind keeps its order.
//
// Memory a peer can hold: a reliable packet grows in the engine until its
// last fragment arrives. Received packets are at most the receive limit
// (larger ones are refused fragment by fragment, and the stream stalls
// until its peer gives up); a peer's unfinished packets hold at most its
// waiting limit plus one packet, and all peers' together at most the total
// limit plus one packet (and one more per admitted stream: a peer that
// logged in can always hold one). Sends are not limited this way. The defaults fit
// a device, which receives SOUP messages only; a peer client that receives
// media raises them (SetReceiveLimits).
//
// Admission: with an admission limit set, a stream a peer opened (accepted)
// or that a relay paired is closed when the application has not vouched
// for it (Admit: its peer logged in) within that many milliseconds.
//
// Send budget: the bytes of a stream in flight (from queueing to the peer's
// acknowledgement) stay within its buffer size (SetBufferSize, default
// 314572). A send that would pass it returns 0, except that a send larger
// than the budget passes when nothing is in flight. The stream's waiter
// wakes on every acknowledgement and on a break. A sink's send never waits
// for room (acknowledgements come in on the service thread it holds): it
// passes whatever the other threads have in flight while the sinks' own
// unacknowledged sends keep to the budget by the same rule, and one that
// would pass that closes the stream.
//
// Wire format (UDP, IPv4):
//  - ENet 1.3 datagrams. A stream is an ENet peer with 3 channels, connected
//    with the connect data kUdxStreamMagic: channel 0 carries Send, channel
//    1 SendMsg, each as one reliable packet; channel 2 carries relay control.
//    A peer that opens or accepts fewer channels is no stream: an incoming
//    one is refused with kUdxRelayRefused, an outgoing one (or a relay
//    link) reports the connect error kUdxErrClosed and breaks.
//  - Foreign datagrams: a datagram whose first byte is '<' (0x3C) is never
//    ENet traffic. An ENet datagram's first byte holds two flag bits, two
//    session bits and the top four bits of the receiver's peer index; the
//    engine keeps fewer than 3072 peers, so the index bits never reach 0xC
//    and the byte is never 0x3C. Such datagrams go to the unknown-packet
//    sink with their sender; everything else goes to ENet, which drops what
//    it does not understand. Datagrams longer than 4096 bytes are dropped.
//  - Relay links: see udx_relay_proto.h.
#ifndef PEERDOCK_UDX_FASTUDX_H
#define PEERDOCK_UDX_FASTUDX_H

#include <netinet/in.h>

#include <cstdint>

class IUdxTcp;

// Error codes of OnStreamConnect; relay refusals pass the relay's reason
// (udx_relay_proto.h).
enum UdxConnectError : int32_t {
    kUdxErrTimeout = 1,  // the peer never answered
    kUdxErrClosed = 2,   // closed or refused before it came up
};

// Receive limits of a device: the largest SOUP message (102400 bytes) with
// room to spare; four of them unfinished per peer; 8 MiB for all peers.
constexpr uint32_t kUdxDeviceMaxPacket = 128 * 1024;
constexpr uint32_t kUdxDeviceMaxWaiting = 4 * kUdxDeviceMaxPacket;
constexpr uint64_t kUdxDeviceMaxWaitingTotal = 8u << 20;

// Waits for room in a stream's send budget.
class IUdxWaiter {
  public:
    // Returns 1 when an acknowledgement or a break woke it (or one came
    // since the last wait), 0 after ms milliseconds without.
    virtual int32_t Wait(int32_t ms) = 0;

  protected:
    ~IUdxWaiter() = default;
};

// One reliable stream.
class IUdxTcp {
  public:
    // Non-zero while the stream is usable, 0 before it is up and after it
    // broke.
    virtual int32_t GetSocket() = 0;
    // Queues data as one stream read: 1 when queued, 0 when the budget is
    // full, the stream is not usable or an argument is bad.
    virtual int32_t Send(const void* data, int32_t len) = 0;
    // The same as one stream message.
    virtual int32_t SendMsg(const void* data, int32_t len) = 0;
    // The stream's waiter, or null.
    virtual IUdxWaiter* GetWaiter() = 0;
    // The peer's address (the relay server's for a relay link), or null.
    // Valid as long as the stream; still answers inside OnStreamBroken.
    virtual const sockaddr_in* GetRemoteAddr() = 0;
    // Send budget in bytes; values below 1 are ignored.
    virtual void SetBufferSize(int32_t bytes) = 0;
    // Non-zero for a stream that runs through a relay server.
    virtual int32_t IsTurn() = 0;
    // Ends the stream after its queued data; OnStreamBroken follows.
    virtual void Close() = 0;
    // The application vouches for the stream's peer (it logged in): no
    // admission limit applies to the stream any more.
    virtual void Admit() = 0;

  protected:
    ~IUdxTcp() = default;
};

// Receives every datagram that is not stream traffic.
class IUdxUnkownPackSink {
  public:
    virtual int32_t OnUnknownPacket(const sockaddr_in* from, const void* data, int32_t len) = 0;

  protected:
    ~IUdxUnkownPackSink() = default;
};

// Receives stream events.
class IUdxTcpSink {
  public:
    virtual void OnStreamConnect(IUdxTcp* stream, int32_t error) = 0;
    virtual void OnStreamBroken(IUdxTcp* stream) = 0;
    virtual void OnStreamRead(IUdxTcp* stream, const void* data, int32_t len) = 0;
    virtual void OnStreamMsgRead(IUdxTcp* stream, const void* data, int32_t len) = 0;

  protected:
    ~IUdxTcpSink() = default;
};

// Relay links of one engine.
class IUdxTurn {
  public:
    // Connects to the relay server at ip:port and registers the channel name
    // (1 to 127 bytes); the stream reports OnStreamConnect once the relay has
    // paired it with the other side. Returns the stream, or null for a bad
    // argument or an engine without a port.
    virtual IUdxTcp* OpenChannel(const char* ip, uint16_t port, const char* name) = 0;
    // Ends every relay link; each reports OnStreamBroken.
    virtual void CloseAll() = 0;

  protected:
    ~IUdxTurn() = default;
};

// The engine.
class IFastUdx {
  public:
    // Opens the UDP service on ip (null, "" or "0" = any) and port (0 = the
    // system's choice) and starts the service thread: 0, or -1.
    virtual int32_t Create(const char* ip, uint16_t port) = 0;
    // Stops the service thread, ends every link (peers are told), frees all
    // streams and the engine itself. No sink is called during or after it;
    // streams still open get no OnStreamBroken. Never call from a sink.
    virtual void Destroy() = 0;
    // Sinks are set before Create.
    virtual void SetUnknownPackSink(IUdxUnkownPackSink* sink) = 0;
    virtual void SetTcpSink(IUdxTcpSink* sink) = 0;
    // Accepted for compatibility; they change nothing.
    virtual void SetOptionA(int32_t value) = 0;
    virtual void SetOptionB(int32_t value) = 0;
    // The service's address (0.0.0.0 and its port), null before Create.
    virtual const sockaddr_in* GetLocalAddr() = 0;
    // Sends one datagram from the service's port: 0 when sent, -1 otherwise.
    virtual int32_t SendTo(const sockaddr_in* to, const void* data, int32_t len) = 0;
    virtual IUdxTurn* GetTurn() = 0;
    // Opens a stream to another engine (peer clients, tests): the stream,
    // or null.
    virtual IUdxTcp* Connect(const sockaddr_in* to) = 0;
    // Peer time-outs of every stream, open and future: a peer silent for
    // max_ms (or min_ms with unanswered resends) is broken. Defaults
    // 5000 and 30000 ms.
    virtual void SetPeerTimeout(uint32_t min_ms, uint32_t max_ms) = 0;
    // Receive limits (see "Memory a peer can hold"), for every peer;
    // values of 0 are ignored. Defaults kUdxDeviceMaxPacket,
    // kUdxDeviceMaxWaiting and kUdxDeviceMaxWaitingTotal.
    virtual void SetReceiveLimits(uint32_t max_packet, uint32_t max_waiting,
                                  uint64_t max_waiting_total) = 0;
    // Admission limit in ms for streams opened from now on and open ones
    // not yet admitted; 0 (the default) means none.
    virtual void SetAdmitLimit(uint32_t ms) = 0;

  protected:
    ~IFastUdx() = default;
};

// A new engine, or null.
IFastUdx* CreateFastUdx();

#endif  // PEERDOCK_UDX_FASTUDX_H
