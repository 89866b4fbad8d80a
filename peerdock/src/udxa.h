// udxa.h - the cloud session (CUdxa) as the SOUP server, the exports and
// the session's tasks use it.
//
// CUdxa is the device's presence in the cloud. It owns the reliable-UDP
// engine, so one UDP port carries the cloud's datagrams, punch datagrams
// and the streams of peer clients. Its alive thread resolves the cloud and
// STUN servers through the name cache, learns the NAT type, logs the device
// in and keeps the login alive; cloud replies arrive through the engine's
// unknown-packet sink; peer streams are handed to the SOUP server through
// IUdxaHooks.
//
// Exactly one cloud session exists while the library runs: CSoup::Init
// creates it with UdxaInit and CSoup::Deinit ends it with UdxaDeinit (the
// host's thread). The setters may come from any host thread; UdxaSend and
// UdxaSendMsg from any thread.
//
// Invariants:
//  1. State, flags, addresses and ports are atomics; the texts (cloud ID,
//     host overrides, ODM identifier, last relay channel) are copied under
//     the session's text lock. No thread keeps a pointer into them, except
//     UdxaMainHostOverride's documented result.
//  2. Cloud replies are taken only from the current main or rep server
//     (address and port); the client punch 31101 from anyone. Replies that
//     lack a key their command reads, or whose values do not parse, are
//     dropped with a trace line.
//  3. UdxaDeinit stops the session's threads and its tasks' workers before
//     it destroys the engine, and frees the tasks only after that, so no
//     engine thread reaches freed memory. Every wait of the session's
//     threads is woken by the stop: a stop never waits for a period to end.
#ifndef PEERDOCK_UDXA_H
#define PEERDOCK_UDXA_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "peerdock.h"

class IUdxTcp;
class IFastUdx;

// What the cloud session calls on the SOUP server, from the engine's thread
// (stream events, replies) or the session's threads (cloud events).
class IUdxaHooks {
  public:
    virtual void OnConnect(IUdxTcp* stream, int32_t error) = 0;
    virtual void OnRead(IUdxTcp* stream, const void* data, int32_t len) = 0;
    virtual void OnMsgRead(IUdxTcp* stream, const void* data, int32_t len) = 0;
    virtual void OnDisconnect(IUdxTcp* stream) = 0;
    // The host's callback of the same name with UserCtx in front; without
    // one: -1, 0 and -1.
    virtual int32_t OnCloudOnline(const char* cloud_id) = 0;
    virtual int32_t OnCloudOffline(const char* cloud_id) = 0;
    virtual int32_t OnTraversalEvent(int32_t kind, int32_t code, uint32_t ip, uint16_t port,
                                     uint32_t random) = 0;
    // A copy of the device record as it is now (texts may change under an
    // update; callbacks never do).
    virtual void CopyDevice(P2PDeviceRecord* out) const = 0;

  protected:
    ~IUdxaHooks() = default;
};

class CUdxa;

// The port of the cloud servers when none is set (the wire's 60101).
constexpr uint16_t kTaviDefaultPort = 60101;

// The session, or null (null device or hooks, no memory, a failed start
// step; everything started is undone).
CUdxa* UdxaInit(const P2PDeviceRecord* device, IUdxaHooks* hooks);
// Stops and frees the session: 0; -1 for null or a failed thread join (the
// session is then left alive).
int UdxaDeinit(CUdxa* udxa);

// Server overrides: host null or "" = back to the built-in host (at most 63
// characters kept); port in host order, 0 = back to the default port. Both
// ask for a login at once and start the host's look-up in the name cache
// (never waiting for it).
void UdxaSetTaviSvrAddr(CUdxa* udxa, const char* host, uint16_t port);
void UdxaSetRepTaviSvrAddr(CUdxa* udxa, const char* host, uint16_t port);

// The main host override (the session's own text, valid until the next
// UdxaSetTaviSvrAddr or UdxaDeinit; null when none) and the main port
// override in host order (0 when none).
const char* UdxaMainHostOverride(CUdxa* udxa);
uint16_t UdxaMainPortOverride(CUdxa* udxa);
// The same for the rep server, copied into out (size bytes).
void UdxaRepHostOverride(CUdxa* udxa, char* out, size_t size);
uint16_t UdxaRepPortOverride(CUdxa* udxa);

// ODM identifier sent at login (at most 63 characters kept).
void UdxaSetOdmId(CUdxa* udxa, const char* odm_id);
void UdxaOdmId(CUdxa* udxa, char* out, size_t size);

// Asks for a login at once with the current device information.
void UdxaRequestRelogin(CUdxa* udxa);
bool UdxaReloginRequested(CUdxa* udxa);

// Sends data on a stream as stream bytes (UdxaSend) or as one stream message
// (UdxaSendMsg), retrying a refused send on the stream's waiter (10 ms
// steps) while the stream stays usable, for up to 10 seconds. True when the
// stream took the bytes; false on a null argument, a broken stream or time
// running out.
bool UdxaSend(IUdxTcp* stream, const void* data, int32_t len);
bool UdxaSendMsg(IUdxTcp* stream, const void* data, int32_t len);
// The same with the time limit in milliseconds (tests).
bool UdxaSendWithin(IUdxTcp* stream, const void* data, int32_t len, bool as_message,
                    int32_t limit_ms);
// The sends of a SOUP session: as UdxaSend or UdxaSendMsg, but giving up as
// soon as *running reads 0, so a session that begins to end is never held
// by a send that waits for room.
bool UdxaSendWhile(IUdxTcp* stream, const void* data, int32_t len, bool as_message,
                   const std::atomic<uint8_t>* running);

// One datagram from the engine's port to ip:port (network order): the
// engine's result (0 sent); -1 for a null engine or data.
int32_t UdxaSendto(IFastUdx* engine, const void* data, int32_t len, uint32_t ip, uint16_t port);

// Where messages to the main server go (network order): its resolved
// address, with the main port override when one is set, else the default
// port.
void UdxaMainServer(CUdxa* udxa, uint32_t* ip, uint16_t* port);

// Cloud messages of the hole and relay tasks (addresses and ports in
// network order): the engine's send result.
// 10101 "hole ready" to the main server.
int32_t UdxaSendHoleReady(uint32_t client_ip, uint16_t client_port, uint32_t random, CUdxa* udxa);
// 10011 "relay ready" to ip:port with the cloud ID and the client of the
// last relay request.
int32_t UdxaSendTurnReady(uint32_t ip, uint16_t port, CUdxa* udxa);
// 30101 punch to the client.
int32_t UdxaSendPunch(uint32_t client_ip, uint16_t client_port, uint32_t random, CUdxa* udxa);

// The engine of the session (the hole and relay tasks use it), or null.
IFastUdx* UdxaEngine(CUdxa* udxa);

// Test hook: the next UdxaInit fails at this step (2 server lists, 4 reply
// list, 5 engine, 6 local address (the start goes on), 7 tasks, 9 alive
// thread, 10 discovery thread); 0 = none.
void UdxaFailStepForTest(int step);

#endif  // PEERDOCK_UDXA_H
