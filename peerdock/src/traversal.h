// traversal.h - what the hole and relay tasks need of the session that owns
// them, and the cloud messages they send through it.
//
// The tasks never see a CUdxa: they reach their owner through PdTaskOwner
// (the cloud session implements it over its engine; unit tests use a fake
// over a plain UDP socket), so punch cadence, relay channels and the texts
// of 10101, 10011 and 30101 can be tested without a cloud.
//
// Every owner operation may be called from any thread and must not call
// back into the tasks. The tasks call them without holding their own
// locks, so an owner may take the engine's lock.
#ifndef PEERDOCK_TRAVERSAL_H
#define PEERDOCK_TRAVERSAL_H

#include <cstddef>
#include <cstdint>

class IUdxTurn;

class PdTaskOwner {
  public:
    // One datagram from the engine's port to ip:port (network order): 0
    // when sent.
    virtual int32_t SendTo(const void* data, int32_t len, uint32_t ip, uint16_t port) = 0;
    // Where messages to the main cloud server go (network order); ip 0 while
    // the server has no address.
    virtual void MainServer(uint32_t* ip, uint16_t* port) = 0;
    // A copy of the cloud ID ("" before the first accepted login).
    virtual void CopyCloudId(char* out, size_t size) = 0;
    // The engine's relay links, or null without an engine.
    virtual IUdxTurn* Turn() = 0;

  protected:
    ~PdTaskOwner() = default;
};

// The texts (no terminator counted; snprintf results).
// 10101 "hole ready": the client's address and the attempt's random.
int TaviFormatHoleReady(char* buf, size_t size, long tick, uint32_t client_ip, uint16_t client_port,
                        uint32_t random);
// 10011 "relay ready": the cloud ID and the relay request's client.
int TaviFormatTurnReady(char* buf, size_t size, long tick, const char* cloud_id, uint32_t client_ip,
                        uint16_t client_port);
// 30101 punch.
int TaviFormatPunch(char* buf, size_t size, long tick, uint32_t random);

// The messages through an owner: the owner's send result; -1 for a null
// owner, and without sending while the main server has no address (0.0.0.0
// would reach this host).
int32_t TaskSendHoleReady(PdTaskOwner* owner, uint32_t client_ip, uint16_t client_port,
                          uint32_t random);
int32_t TaskSendTurnReady(PdTaskOwner* owner, uint32_t client_ip, uint16_t client_port);
int32_t TaskSendPunch(PdTaskOwner* owner, uint32_t ip, uint16_t port, uint32_t random);

// True for an IPv4 address (network order) a datagram may be aimed at: not
// in 0.0.0.0/8, not multicast, not reserved or broadcast (240.0.0.0/4).
bool PdIsUnicastIpv4(uint32_t ip);
// True when this host routes ip (network order) as a broadcast: the
// limited broadcast, or the broadcast address of one of its networks
// (192.168.1.255 on a /24, say), which PdIsUnicastIpv4 cannot tell from a
// host. The kernel is asked (a socket that may not broadcast cannot be
// connected there); when it cannot be asked, the answer is true.
bool PdIsBroadcastRoute(uint32_t ip);
// True for an address a punch or a relay link may be aimed at: unicast, no
// broadcast address of this host's networks, and not loopback
// (127.0.0.0/8). The cloud's replies are told apart only by their sender,
// which a spoofer can fake, and loopback never names a remote peer; private
// ranges stay allowed (peers on the LAN). Tests on loopback allow it with
// PdSetLoopbackPeersForTest.
bool PdIsPeerIpv4(uint32_t ip);

#endif  // PEERDOCK_TRAVERSAL_H
