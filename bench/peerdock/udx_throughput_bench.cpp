// 64 KiB messages from one peer to another on loopback: through two engines
// (service thread, lock, sinks, send budget), and through a bare ENet host
// pair driven directly with the same reliable settings and the same budget
// (its receiver polls without waiting: the pair's best case). The engine
// should reach at least 0.8 times the bare pair's throughput.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "fastudx.h"
#include "pd_log.h"
#include "udx_relay_proto.h"

namespace {

// Each iteration sends 64 messages of 64 KiB, 4 MiB in all, and ends only after waiting for the
// receiving side to count them, so the time covers delivery and not just queuing. The engine run
// learns of connections and bytes through sinks that wake the waiting benchmark thread. The bare
// run has no service thread for its sender: the benchmark thread itself must keep servicing that
// host, while a second thread polls the receiver.
constexpr int32_t kMessage = 64 * 1024;
constexpr int kMessagesPerIteration = 64;
constexpr int64_t kBudget = 314572;  // the engine's default send budget

// Turns the engine's callbacks into blocking waits: callbacks change the state under the lock and
// notify, and waiters recheck their condition. Plain reads and message reads add to the same byte
// count.
class CountingSink : public IUdxTcpSink {
  public:
    void OnStreamConnect(IUdxTcp* stream, int32_t error) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (error == 0) {
            connected_ = stream;
        }
        // Notified on an error too, but connected_ then stays null and the waiter goes on waiting.
        wake_.notify_all();
    }
    void OnStreamBroken(IUdxTcp*) override {}
    void OnStreamRead(IUdxTcp*, const void*, int32_t len) override { Add(len); }
    void OnStreamMsgRead(IUdxTcp*, const void*, int32_t len) override { Add(len); }

    IUdxTcp* WaitConnected() {
        std::unique_lock<std::mutex> guard(lock_);
        // Gives null if no stream has connected within ten seconds.
        wake_.wait_for(guard, std::chrono::seconds(10), [&] { return connected_ != nullptr; });
        return connected_;
    }
    // The total is cumulative, as bytes_ is never reset: 4194304 after the first iteration,
    // 8388608 after the second.
    void WaitBytes(int64_t total) {
        std::unique_lock<std::mutex> guard(lock_);
        wake_.wait_for(guard, std::chrono::seconds(30), [&] { return bytes_ >= total; });
    }

  private:
    void Add(int32_t len) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            bytes_ += len;
        }
        wake_.notify_all();
    }
    std::mutex lock_;
    std::condition_variable wake_;
    IUdxTcp* connected_ = nullptr;
    int64_t bytes_ = 0;
};

IFastUdx* StartEngine(CountingSink* sink) {
    IFastUdx* engine = CreateFastUdx();
    engine->SetTcpSink(sink);
    engine->Create("127.0.0.1", 0);
    return engine;
}

void BM_EngineMessages64K(benchmark::State& state) {
    PdLogSetThreshold(0);
    CountingSink sender_sink;
    CountingSink receiver_sink;
    IFastUdx* sender = StartEngine(&sender_sink);
    IFastUdx* receiver = StartEngine(&receiver_sink);
    // Copies the receiver's address to keep the port it was given, then sets the host part to
    // loopback.
    sockaddr_in to = *receiver->GetLocalAddr();
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sender->Connect(&to);
    IUdxTcp* stream = sender_sink.WaitConnected();
    receiver_sink.WaitConnected();
    std::string message(kMessage, 'm');
    int64_t sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < kMessagesPerIteration; ++i) {
            // A result of 0 is taken as not accepted, so the same message is offered again after a
            // wait of up to 10, and sent grows only after acceptance.
            while (stream->SendMsg(message.data(), kMessage) == 0) {
                stream->GetWaiter()->Wait(10);
            }
            sent += kMessage;
        }
        receiver_sink.WaitBytes(sent);
    }
    state.SetBytesProcessed(sent);
    sender->Destroy();
    receiver->Destroy();
}
BENCHMARK(BM_EngineMessages64K)->Unit(benchmark::kMillisecond)->UseRealTime();

// Bytes handed to ENet whose packets are not yet freed. It is global because ENet's free callback
// receives only the packet.
std::atomic<int64_t> g_bare_in_flight{0};

void BareFreed(ENetPacket* packet) {
    g_bare_in_flight.fetch_sub(static_cast<int64_t>(packet->dataLength));
}

ENetHost* BareHost() {
    ENetAddress address{};
    inet_pton(AF_INET, "127.0.0.1", &address.host);
    return enet_host_create(&address, 256, kUdxChannels, 0, 0);
}

void BM_BareEnetMessages64K(benchmark::State& state) {
    enet_initialize();
    ENetHost* sender = BareHost();
    ENetHost* receiver = BareHost();
    std::atomic<int64_t> received{0};
    std::atomic<bool> running{true};
    std::thread receiving([&] {
        ENetEvent event{};
        while (running.load()) {
            // A zero timeout makes this a busy poll. Each received packet belongs to the caller
            // and must be destroyed here.
            if (enet_host_service(receiver, &event, 0) > 0 &&
                event.type == ENET_EVENT_TYPE_RECEIVE) {
                received.fetch_add(static_cast<int64_t>(event.packet->dataLength));
                enet_packet_destroy(event.packet);
            }
        }
    });
    ENetAddress to{};
    inet_pton(AF_INET, "127.0.0.1", &to.host);
    to.port = receiver->address.port;
    ENetPeer* peer = enet_host_connect(sender, &to, kUdxChannels, kUdxStreamMagic);
    ENetEvent event{};
    // The handshake advances only while the sender is serviced.
    while (peer->state != ENET_PEER_STATE_CONNECTED) {
        enet_host_service(sender, &event, 1);
    }
    std::string message(kMessage, 'm');
    int64_t sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < kMessagesPerIteration;) {
            int64_t in_flight = g_bare_in_flight.load();
            // With four messages in flight, 262144 + 65536 = 327680 exceeds the budget of 314572,
            // so a fifth waits. The zero test would let a message larger than the whole budget
            // through.
            if (in_flight == 0 || in_flight + kMessage <= kBudget) {
                ENetPacket* packet =
                    enet_packet_create(message.data(), kMessage, ENET_PACKET_FLAG_RELIABLE);
                enet_peer_send(peer, kUdxChannelMsg, packet);
                // ENet frees a reliable packet once all its fragments are acknowledged, which is
                // what lowers the counter. Sending only queues it, so the callback is in place
                // before the flush transmits anything.
                packet->freeCallback = &BareFreed;
                g_bare_in_flight.fetch_add(kMessage);
                enet_host_flush(sender);
                sent += kMessage;
                ++i;
                continue;
            }
            // Reads the acknowledgements that free packets and make room in the budget.
            enet_host_service(sender, &event, 1);
        }
        // Servicing must go on here, or lost fragments would not be sent again.
        while (received.load() < sent) {
            enet_host_service(sender, &event, 1);
        }
    }
    state.SetBytesProcessed(sent);
    running.store(false);
    // The receiving thread must be finished before its host is destroyed, since an ENet host is
    // not safe to use from two threads.
    receiving.join();
    enet_peer_disconnect_now(peer, 0);
    enet_host_destroy(sender);
    enet_host_destroy(receiver);
}
BENCHMARK(BM_BareEnetMessages64K)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
