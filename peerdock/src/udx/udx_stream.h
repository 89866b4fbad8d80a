// udx_stream.h - one stream of the engine and its waiter.
//
// Created and freed by UdxEngine only. The fields marked "engine lock" are
// touched only with the owning engine's lock held; the atomics are read
// without it by GetSocket, the budget check and the waiter.
#ifndef PEERDOCK_UDX_UDX_STREAM_H
#define PEERDOCK_UDX_UDX_STREAM_H

#include <enet/enet.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "fastudx.h"
#include "udx_relay_proto.h"

class UdxEngine;

// An auto-reset event: Signal wakes one Wait (or the next one); after Break
// every Wait returns at once.
class UdxWaiter final : public IUdxWaiter {
  public:
    int32_t Wait(int32_t ms) override;
    void Signal();
    void Break();

  private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool signalled_ = false;
    bool broken_ = false;
};

class UdxStream final : public IUdxTcp {
  public:
    enum class Kind { kAccepted, kOutgoing, kRelay };

    UdxStream(UdxEngine* engine, ENetPeer* peer, Kind kind, int32_t id, int32_t budget);
    ~UdxStream() = default;
    UdxStream(const UdxStream&) = delete;
    UdxStream& operator=(const UdxStream&) = delete;

    int32_t GetSocket() override;
    int32_t Send(const void* data, int32_t len) override;
    int32_t SendMsg(const void* data, int32_t len) override;
    IUdxWaiter* GetWaiter() override;
    const sockaddr_in* GetRemoteAddr() override;
    void SetBufferSize(int32_t bytes) override;
    int32_t IsTurn() override;
    void Close() override;
    void Admit() override;

    // Engine side.
    UdxEngine* const engine_;
    const Kind kind_;
    const int32_t id_;
    ENetPeer* peer_;                     // engine lock; null once the ENet peer is gone
    bool connect_reported_ = false;      // engine lock; OnStreamConnect queued
    bool closing_ = false;               // engine lock; Close or CloseAll asked for the end
    char relay_name_[kUdxRelayMaxName];  // engine lock
    size_t relay_name_len_ = 0;
    int64_t up_at_ms_ = 0;                    // engine lock; when OnStreamConnect(0) was queued
    std::atomic<bool> admitted_{false};       // Admit was called
    std::atomic<int32_t> socket_{0};          // id_ while usable, else 0
    std::atomic<int64_t> in_flight_{0};       // bytes queued and not yet acknowledged
    std::atomic<int64_t> sink_in_flight_{0};  // of those, the bytes sinks sent
    std::atomic<int32_t> budget_;
    sockaddr_in remote_{};
    UdxWaiter waiter_;
};

#endif  // PEERDOCK_UDX_UDX_STREAM_H
