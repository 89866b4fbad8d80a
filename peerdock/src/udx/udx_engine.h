// udx_engine.h - the engine behind IFastUdx: one ENet host, one service
// thread, one lock.
//
// Design:
//  1. ENet is not thread-safe: every ENet call on the host or its peers is
//     made with lock_ held.
//  2. The service thread waits in poll() on the host's socket and a wake
//     descriptor, never holding the lock; then, with the lock held, it
//     services ENet until no event is left and collects the events; then,
//     without the lock, it hands them to the sinks in their order. So a
//     sink can send from inside its callback.
//  3. A stream is freed on the service thread right after its
//     OnStreamBroken returned, never earlier; an ENet peer's data points to
//     its stream until the peer is gone.
//  4. Sends flush at once (enet_host_flush), so data does not wait for the
//     service thread's next round.
//  5. The host's maximumPacketSize is the receive limit, raised only around
//     a send (ENet checks sends against it too). Its maximumWaitingData is
//     set before ENet reads each datagram to what that datagram's peer may
//     still hold: its own waiting limit, or less when the other peers hold
//     nearly the total limit (held_total_ follows every peer's waiting data
//     as datagrams pass, and is counted afresh every round).
#ifndef PEERDOCK_UDX_UDX_ENGINE_H
#define PEERDOCK_UDX_UDX_ENGINE_H

#include <enet/enet.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "fastudx.h"
#include "udx_stream.h"

class UdxEngine final : public IFastUdx, public IUdxTurn {
  public:
    UdxEngine() = default;
    UdxEngine(const UdxEngine&) = delete;
    UdxEngine& operator=(const UdxEngine&) = delete;

    // IFastUdx
    int32_t Create(const char* ip, uint16_t port) override;
    void Destroy() override;
    void SetUnknownPackSink(IUdxUnkownPackSink* sink) override;
    void SetTcpSink(IUdxTcpSink* sink) override;
    void SetOptionA(int32_t value) override;
    void SetOptionB(int32_t value) override;
    const sockaddr_in* GetLocalAddr() override;
    int32_t SendTo(const sockaddr_in* to, const void* data, int32_t len) override;
    IUdxTurn* GetTurn() override;
    IUdxTcp* Connect(const sockaddr_in* to) override;
    void SetPeerTimeout(uint32_t min_ms, uint32_t max_ms) override;
    void SetReceiveLimits(uint32_t max_packet, uint32_t max_waiting,
                          uint64_t max_waiting_total) override;
    void SetAdmitLimit(uint32_t ms) override;

    // The datagram intercept's half (service thread, lock held): fixes what
    // the peer a datagram is addressed to may still hold.
    void BeforeDatagramLocked(const uint8_t* data, size_t len);

    // Test hook: runs fn with the lock held, so no service round or send is
    // between its clock check and its ENet call meanwhile (a test that sets
    // ENet's time stands for a clock set between two uses of ENet).
    template <class Fn>
    void WithLockForTest(Fn&& fn) {
        std::lock_guard<std::mutex> guard(lock_);
        fn();
    }

    // IUdxTurn
    IUdxTcp* OpenChannel(const char* ip, uint16_t port, const char* name) override;
    void CloseAll() override;

    // Stream operations.
    int32_t StreamSend(UdxStream* stream, uint8_t channel, const void* data, int32_t len);
    void StreamClose(UdxStream* stream);

    // One thing for the sinks, collected under the lock, delivered without.
    struct Item {
        enum Type { kConnect, kBroken, kRead, kMsgRead, kForeign };
        explicit Item(Type kind) : type(kind) {}
        Type type;
        UdxStream* stream = nullptr;
        int32_t error = 0;
        ENetPacket* packet = nullptr;  // kRead, kMsgRead: freed after delivery
        sockaddr_in from{};            // kForeign
        std::vector<uint8_t> bytes;    // kForeign: a copy of the datagram
    };

  private:
    ~UdxEngine() = default;

    static void* ServiceEntry(void* self);
    void ServiceLoop();
    void ServiceRoundLocked(std::vector<Item>& items, std::vector<Item>& foreign, bool& more);
    void HandleEventLocked(const ENetEvent& event, std::vector<Item>& items);
    void Deliver(std::vector<Item>& items);
    UdxStream* NewStreamLocked(ENetPeer* peer, UdxStream::Kind kind);
    void MarkUpLocked(UdxStream* stream, std::vector<Item>& items);
    void DetachLocked(UdxStream* stream);
    // Drops a stream's peer at once and queues its events: a failed connect
    // (unless its connect was reported) and its break. The room for both
    // must be in `items` already.
    void DropPeerLocked(UdxStream* stream, std::vector<Item>& items);
    void CloseLocked(UdxStream* stream);
    void ApplyTimeoutsLocked(ENetPeer* peer) const;
    void Wake();
    void CountHeldLocked();
    void NoteHeldLocked(ENetPeer* peer);
    void CloseUnadmittedLocked();

    std::mutex lock_;
    ENetHost* host_ = nullptr;                   // lock_
    std::vector<UdxStream*> streams_;            // lock_; every stream whose peer lives
    std::vector<Item> local_items_;              // lock_; events made outside a service round
    uint32_t timeout_min_ms_ = 5000;             // lock_
    uint32_t timeout_max_ms_ = 30000;            // lock_
    size_t max_packet_ = kUdxDeviceMaxPacket;    // lock_
    size_t max_waiting_ = kUdxDeviceMaxWaiting;  // lock_
    uint64_t max_waiting_total_ = kUdxDeviceMaxWaitingTotal;  // lock_
    uint64_t held_total_ = 0;                                 // lock_; waiting data of all peers
    std::vector<size_t> held_seen_;                           // lock_; each peer's, as last counted
    ENetPeer* last_peer_ = nullptr;                           // lock_; the previous datagram's peer
    uint32_t admit_limit_ms_ = 0;                             // lock_
    int64_t next_admit_check_ms_ = 0;                         // lock_
    std::atomic<int32_t> next_id_{1};

    std::atomic<IUdxUnkownPackSink*> unknown_sink_{nullptr};
    std::atomic<IUdxTcpSink*> tcp_sink_{nullptr};
    sockaddr_in local_{};  // written by Create before the thread starts
    bool created_ = false;

    pthread_t thread_{};
    bool thread_started_ = false;
    std::atomic<bool> running_{false};
    int wake_fd_ = -1;
};

#endif  // PEERDOCK_UDX_UDX_ENGINE_H
