// local_tcp.h - the local TCP service: peer clients on the device's network
// connect to TCP port 64444 and exchange LTCP frames, each connection being
// one SOUP session.
//
// LTCP frame, both directions: the magic bytes 4C 54 43 50 ("LTCP"), the
// payload length as a big-endian unsigned 32-bit number, the payload. The
// device accepts payloads of 1 to 65536 bytes; every other head ends the
// connection. Each frame the device receives is one SOUP message; each
// Send or SendMsg of the device is one frame.
//
// Threads: one listener, and one thread per connection (at most 128), all
// joinable. LocalTcpServiceStart and LocalTcpServiceStop come from the
// host's thread inside CSoup::Init and CSoup::Deinit. Stop clears every
// connection's run flag (receives notice within the 2 ms receive time-out,
// sends within their 20 ms send time-out), wakes the listener by shutting
// its socket down, and joins every thread. Each connection thread ends its
// own session before it frees its stream.
#ifndef PEERDOCK_LOCAL_TCP_H
#define PEERDOCK_LOCAL_TCP_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "udx/fastudx.h"

class CSoup;
struct LocalTcpService;

constexpr uint16_t kLocalTcpPort = 64444;
constexpr int kLocalTcpSlots = 128;
constexpr uint32_t kLtcpMagic = 0x4C544350;
constexpr uint32_t kLtcpMaxPayload = 65536;

// One local connection as a stream: frames are written whole under the
// connection's lock, so several threads may send at once.
class TLocalTCP final : public IUdxTcp {
  public:
    TLocalTCP(int fd, const std::atomic<uint8_t>* run) : fd_(fd), socket_(fd), run_(run) {}
    TLocalTCP(const TLocalTCP&) = delete;
    TLocalTCP& operator=(const TLocalTCP&) = delete;
    ~TLocalTCP() = default;

    // The descriptor; 0 once the connection broke or the service stops it.
    int32_t GetSocket() override { return Running() ? socket_.load() : 0; }
    // One frame: 1 when head and data went out whole; else 0, and the
    // connection counts as broken (a frame cut short ends the framing).
    int32_t Send(const void* data, int32_t len) override;
    int32_t SendMsg(const void* data, int32_t len) override { return Send(data, len); }
    IUdxWaiter* GetWaiter() override { return nullptr; }
    const sockaddr_in* GetRemoteAddr() override { return nullptr; }
    void SetBufferSize(int32_t /*bytes*/) override {}
    int32_t IsTurn() override { return 0; }
    // Marks the connection broken and shuts the socket down; the
    // connection's thread then ends the session.
    void Close() override;

    // The connection's descriptor whatever its state (its thread closes it).
    int fd() const { return fd_; }
    void MarkBroken() { socket_.store(0); }
    bool Running() const { return run_->load() != 0; }
    std::mutex& send_lock() { return send_lock_; }

  private:
    const int fd_;
    std::atomic<int32_t> socket_;
    const std::atomic<uint8_t>* run_;
    std::mutex send_lock_;
};

// n when all n bytes moved, -1 otherwise (the connection is then marked
// broken, or the run flag was cleared).
int LocalTcpRecvAll(TLocalTCP* tcp, void* buf, int32_t n);
int LocalTcpSendAll(TLocalTCP* tcp, const void* data, int32_t n);

// Serves one accepted connection on the calling thread until the peer
// goes, a frame is refused or run drops to 0: the session is made, fed and
// ended, and fd is closed.
void LocalTcpServeConnection(CSoup* soup, int fd, const std::atomic<uint8_t>* run);

// Opens the service for soup and starts the listener: 0, or -1 when no
// memory. A port that cannot be bound is logged and leaves the library
// running without the service (still 0).
int LocalTcpServiceStart(CSoup* soup, LocalTcpService** out);
// Stops and frees the service (null is ignored).
void LocalTcpServiceStop(LocalTcpService* service);

// The port the service listens on (host order), 0 when it does not.
uint16_t LocalTcpServicePort(const LocalTcpService* service);
// The port peers on the device's network are told (host order): the one
// the service listens on while it runs, else the one it would bind (64444
// unless moved).
uint16_t LocalTcpAnnouncedPort();
// Slots whose thread has not been joined yet (tests).
int LocalTcpServiceSlotsInUse(LocalTcpService* service);

// Test hooks: the port the next start binds (-1 = the environment's
// P2PSDK_LOCALTCP_PORT or 64444; 0 = one the system picks), and the time a
// send may wait for a peer that does not read (default 5000 ms).
void PdLocalTcpSetPortForTest(int port);
void PdLocalTcpSetSendLimitForTest(int32_t ms);

#endif  // PEERDOCK_LOCAL_TCP_H
