// udxa.h - the cloud session (CUdxa) as the SOUP server and the exports use
// it.
//
// Exactly one cloud session exists while the library runs: CSoup::Init
// creates it with UdxaInit and CSoup::Deinit ends it with UdxaDeinit. The
// session reports peer streams and cloud events to its IUdxaHooks (CSoup).
//
// This build's session keeps the server overrides, the relogin flag and the
// ODM identifier; it starts no thread, opens no port and sends nothing, so
// a library started without a configured cloud talks to nobody.
//
// Threads: the setters and getters may come from any thread; the texts are
// copied under the session's lock, the flags and ports are atomics.
#ifndef PEERDOCK_UDXA_H
#define PEERDOCK_UDXA_H

#include <cstddef>
#include <cstdint>

#include "peerdock.h"

class IUdxTcp;

// What the cloud session calls on the SOUP server, from the engine's thread
// (stream events) or the session's threads (cloud events).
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

  protected:
    ~IUdxaHooks() = default;
};

struct CUdxa;

constexpr uint16_t kTaviDefaultPort = 60101;

// The session, or null (null device or hooks, no memory).
CUdxa* UdxaInit(const P2PDeviceRecord* device, IUdxaHooks* hooks);
// Stops and frees the session: 0, or -1 for null.
int UdxaDeinit(CUdxa* udxa);

// Server overrides: host null or "" = back to the built-in host (at most 63
// characters kept); port in host order, 0 = back to 60101. Both set the
// relogin flag.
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

#endif  // PEERDOCK_UDXA_H
