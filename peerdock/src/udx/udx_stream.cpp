// udx_stream.cpp - stream operations forward to the engine, which owns the
// ENet state behind its lock.
#include "udx_stream.h"

#include <chrono>

#include "udx_engine.h"

// Gives each stream its waiter and the calls a holder makes on it. Both sends end in the same
// engine call and differ in the channel: 0 for bytes, 1 for messages. The waiter has its own lock,
// apart from the engine's. One Wait uses up a signal, while a break stays set, and both return 1.
int32_t UdxWaiter::Wait(int32_t ms) {
    std::unique_lock<std::mutex> guard(lock_);
    // A negative ms counts as 0 and just polls the flags. The predicate also catches a Signal made
    // before this call.
    bool woken = wake_.wait_for(guard, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                                [this] { return signalled_ || broken_; });
    if (!woken) {
        return 0;
    }
    signalled_ = false;
    return 1;
}

void UdxWaiter::Signal() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        signalled_ = true;
    }
    wake_.notify_all();
}

void UdxWaiter::Break() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        broken_ = true;
    }
    wake_.notify_all();
}

UdxStream::UdxStream(UdxEngine* engine, ENetPeer* peer, Kind kind, int32_t id, int32_t budget)
    : engine_(engine), kind_(kind), id_(id), peer_(peer), budget_(budget) {
    remote_.sin_family = AF_INET;
    // ENet keeps the host in network order but the port in host order, so the port alone is
    // swapped.
    remote_.sin_addr.s_addr = peer->address.host;
    remote_.sin_port = htons(peer->address.port);
}

int32_t UdxStream::GetSocket() {
    return socket_.load(std::memory_order_acquire);
}

int32_t UdxStream::Send(const void* data, int32_t len) {
    return engine_->StreamSend(this, kUdxChannelBytes, data, len);
}

int32_t UdxStream::SendMsg(const void* data, int32_t len) {
    return engine_->StreamSend(this, kUdxChannelMsg, data, len);
}

IUdxWaiter* UdxStream::GetWaiter() {
    return &waiter_;
}

const sockaddr_in* UdxStream::GetRemoteAddr() {
    return &remote_;
}

void UdxStream::SetBufferSize(int32_t bytes) {
    if (bytes > 0) {
        budget_.store(bytes, std::memory_order_relaxed);
    }
}

int32_t UdxStream::IsTurn() {
    return kind_ == Kind::kRelay ? 1 : 0;
}

void UdxStream::Close() {
    engine_->StreamClose(this);
}

void UdxStream::Admit() {
    admitted_.store(true, std::memory_order_relaxed);
}
