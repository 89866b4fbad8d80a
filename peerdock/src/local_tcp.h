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
// A peer that has not logged in within the login limit (PdLoginLimitMs,
// from the connection's start) loses its connection, so peers that never
// log in cannot hold the slots. A logged-in peer may stay silent as long as
// it likes, but every connection carries TCP keep-alive probes (60 s idle,
// then 3 probes 10 s apart): a peer whose host vanished without closing
// (power lost, network gone, rebooted) is noticed and its slot freed.
//
// Threads: one listener, and one thread per connection (at most 128), all
// joinable. LocalTcpServiceStart and LocalTcpServiceStop come from the
// host's thread inside CSoup::Init and CSoup::Deinit. A connection thread
// sleeps in poll until data, the service's stop, a break of its connection
// (MarkBroken shuts the socket down) or its login limit. Stop clears every
// connection's run flag and raises the stop event (sends notice within
// their 20 ms send time-out), wakes the listener by shutting its socket
// down, and joins every thread. Each connection thread ends its own session
// before it frees its stream.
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
    // stop_fd: readable once the service stops (-1: none).
    TLocalTCP(int fd, const std::atomic<uint8_t>* run, int stop_fd = -1)
        : fd_(fd), socket_(fd), run_(run), stop_fd_(stop_fd) {}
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
    // The peer logged in: the connection's login time limit is lifted.
    void Admit() override { admitted_.store(true); }
    bool Admitted() const { return admitted_.load(); }

    // The connection's descriptor whatever its state (its thread closes it).
    int fd() const { return fd_; }
    int stop_fd() const { return stop_fd_; }
    // Broken from here on; the receiving thread wakes and ends the
    // connection (the descriptor stays open until that thread closes it).
    void MarkBroken();
    // Monotonic ms by which the peer must have logged in (0: no limit).
    void SetLoginDeadline(int64_t ms) { login_deadline_ms_ = ms; }
    int64_t login_deadline_ms() const { return login_deadline_ms_; }
    bool Running() const { return run_->load() != 0; }
    std::mutex& send_lock() { return send_lock_; }

  private:
    const int fd_;
    std::atomic<int32_t> socket_;
    const std::atomic<uint8_t>* run_;
    const int stop_fd_;
    int64_t login_deadline_ms_ = 0;  // the receiving thread's
    std::mutex send_lock_;
    std::atomic<bool> admitted_{false};
};

// n when all n bytes moved, -1 otherwise (the connection is then marked
// broken, the run flag was cleared or the stop event raised, or the login
// limit passed).
int LocalTcpRecvAll(TLocalTCP* tcp, void* buf, int32_t n);
int LocalTcpSendAll(TLocalTCP* tcp, const void* data, int32_t n);

// Serves one accepted connection on the calling thread until the peer
// goes, a frame is refused, the login limit passes, or run drops to 0 (and
// stop_fd, when not -1, becomes readable): the session is made, fed and
// ended, and fd is closed.
void LocalTcpServeConnection(CSoup* soup, int fd, const std::atomic<uint8_t>* run,
                             int stop_fd = -1);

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
// P2PSDK_LOCALTCP_PORT or 64444; 0 = one the system picks), the time a
// send may wait without progress for a peer that does not read (default
// 5000 ms), and the keep-alive of connections accepted from now on (idle
// and interval seconds, probe count; 0 for all three = the defaults).
void PdLocalTcpSetPortForTest(int port);
void PdLocalTcpSetSendLimitForTest(int32_t ms);
void PdLocalTcpSetKeepAliveForTest(int idle_s, int interval_s, int count);

#endif  // PEERDOCK_LOCAL_TCP_H
