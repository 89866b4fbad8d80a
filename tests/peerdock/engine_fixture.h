// engine_fixture.h - engines on loopback with recording sinks, and a bare
// ENet host the test services by hand, for the engine and relay tests.
#ifndef PEERDOCK_TESTS_ENGINE_FIXTURE_H
#define PEERDOCK_TESTS_ENGINE_FIXTURE_H

#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "enet_wait.h"
#include "fastudx.h"
#include "pd_test_util.h"
#include "udx_relay_proto.h"

namespace pdtest {

struct UdxEvent {
    enum Kind { kConnect, kBroken, kRead, kMsgRead, kForeign };
    explicit UdxEvent(Kind what) : kind(what) {}
    Kind kind;
    IUdxTcp* stream = nullptr;  // identity only: freed after kBroken
    int32_t error = 0;
    std::string data;
    sockaddr_in from{};
    int32_t socket_at_event = 0;  // GetSocket inside the callback
    int32_t send_at_event = -1;   // Send(1 byte) inside OnStreamBroken
    int32_t is_turn = 0;
    sockaddr_in remote{};
};

// Records every sink call; a call after `closed` is set counts as late.
class Recorder : public IUdxTcpSink, public IUdxUnkownPackSink {
  public:
    void OnStreamConnect(IUdxTcp* stream, int32_t error) override {
        UdxEvent event(UdxEvent::kConnect);
        event.stream = stream;
        event.error = error;
        event.socket_at_event = stream->GetSocket();
        event.is_turn = stream->IsTurn();
        if (const sockaddr_in* remote = stream->GetRemoteAddr()) {
            event.remote = *remote;
        }
        Add(std::move(event));
    }
    void OnStreamBroken(IUdxTcp* stream) override {
        // The engine frees the stream once this returns; CloseUnlessBroken
        // holds the lock over its Close so the free waits for it.
        std::lock_guard<std::mutex> ending(ending_);
        UdxEvent event(UdxEvent::kBroken);
        event.stream = stream;
        event.socket_at_event = stream->GetSocket();
        event.send_at_event = stream->Send("x", 1);
        if (const sockaddr_in* remote = stream->GetRemoteAddr()) {
            event.remote = *remote;
        }
        Add(std::move(event));
    }
    void OnStreamRead(IUdxTcp* stream, const void* data, int32_t len) override {
        Read(UdxEvent::kRead, stream, data, len);
    }
    void OnStreamMsgRead(IUdxTcp* stream, const void* data, int32_t len) override {
        Read(UdxEvent::kMsgRead, stream, data, len);
    }
    int32_t OnUnknownPacket(const sockaddr_in* from, const void* data, int32_t len) override {
        UdxEvent event(UdxEvent::kForeign);
        event.from = *from;
        event.data.assign(static_cast<const char*>(data), static_cast<size_t>(len));
        Add(std::move(event));
        return 0;
    }

    // Called on the engine's thread for each read, outside the recorder's
    // lock (an echo, say).
    std::function<void(IUdxTcp*, UdxEvent::Kind, const std::string&)> on_read;
    std::atomic<bool> closed{false};
    std::atomic<int> late{0};

    // Closes a stream of this sink unless the engine has already ended (and
    // so freed) it: a client that drops its stream while the peer goes.
    void CloseUnlessBroken(IUdxTcp* stream) {
        std::lock_guard<std::mutex> ending(ending_);
        for (const UdxEvent& event : Of(UdxEvent::kBroken)) {
            if (event.stream == stream) {
                return;
            }
        }
        stream->Close();
    }

    int Count(UdxEvent::Kind kind) {
        std::lock_guard<std::mutex> guard(waitable_.lock());
        int n = 0;
        for (const UdxEvent& event : events_) {
            n += event.kind == kind ? 1 : 0;
        }
        return n;
    }
    bool WaitCount(UdxEvent::Kind kind, int n, int ms = 10000) {
        return waitable_.WaitFor(
            [&] {
                int have = 0;
                for (const UdxEvent& event : events_) {
                    have += event.kind == kind ? 1 : 0;
                }
                return have >= n;
            },
            ms);
    }
    // The events of one kind so far.
    std::vector<UdxEvent> Of(UdxEvent::Kind kind) {
        std::lock_guard<std::mutex> guard(waitable_.lock());
        std::vector<UdxEvent> out;
        for (const UdxEvent& event : events_) {
            if (event.kind == kind) {
                out.push_back(event);
            }
        }
        return out;
    }
    std::vector<UdxEvent> All() {
        std::lock_guard<std::mutex> guard(waitable_.lock());
        return events_;
    }

  private:
    void Read(UdxEvent::Kind kind, IUdxTcp* stream, const void* data, int32_t len) {
        UdxEvent event(kind);
        event.stream = stream;
        event.data.assign(static_cast<const char*>(data), static_cast<size_t>(len));
        if (on_read) {
            on_read(stream, kind, event.data);
        }
        Add(std::move(event));
    }
    void Add(UdxEvent event) {
        if (closed.load()) {
            late.fetch_add(1);
        }
        waitable_.Update([&] { events_.push_back(std::move(event)); });
    }

    Waitable waitable_;
    std::vector<UdxEvent> events_;
    std::mutex ending_;
};

inline sockaddr_in Loopback(uint16_t port_network_order) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = port_network_order;
    return address;
}

// An engine with its recorder, serving on loopback.
struct Engine {
    Recorder sink;
    IFastUdx* udx = CreateFastUdx();

    explicit Engine(const char* ip = "127.0.0.1") {
        udx->SetUnknownPackSink(&sink);
        udx->SetTcpSink(&sink);
        udx->SetOptionA(4);
        udx->SetOptionB(2);
        EXPECT_EQ(udx->Create(ip, 0), 0);
    }
    ~Engine() { Destroy(); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    sockaddr_in Address() const { return Loopback(udx->GetLocalAddr()->sin_port); }
    void Destroy() {
        if (udx != nullptr) {
            udx->Destroy();
            udx = nullptr;
            sink.closed.store(true);
        }
    }
};

// A bare ENet host on loopback that the test services itself, to hold
// acknowledgements back or to vanish without a word.
struct RawHost {
    ENetHost* host = nullptr;
    std::vector<ENetEvent> events;

    // channels: the most channels its peers get, whatever they ask for.
    explicit RawHost(size_t channels = kUdxChannels) {
        enet_initialize();
        ENetAddress address{};
        inet_pton(AF_INET, "127.0.0.1", &address.host);
        address.port = 0;
        host = enet_host_create(&address, 4, channels, 0, 0);
    }
    ~RawHost() {
        if (host != nullptr) {
            enet_host_destroy(host);
        }
    }
    RawHost(const RawHost&) = delete;
    RawHost& operator=(const RawHost&) = delete;

    sockaddr_in Address() const { return Loopback(htons(host->address.port)); }
    // Services for up to ms until done() holds; received packets are freed.
    bool ServiceUntil(const std::function<bool()>& done, int ms = 10000) {
        for (int waited = 0; waited < ms; waited += 5) {
            ENetEvent event{};
            while (ServiceEnetAfterWait(host, &event, 5) > 0) {
                if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                    enet_packet_destroy(event.packet);
                    event.packet = nullptr;
                }
                events.push_back(event);
            }
            if (done()) {
                return true;
            }
        }
        return false;
    }
    bool Saw(ENetEventType type) const {
        for (const ENetEvent& event : events) {
            if (event.type == type) {
                return true;
            }
        }
        return false;
    }
    // Drops the host without telling its peers.
    void Vanish() {
        enet_host_destroy(host);
        host = nullptr;
    }
};

}  // namespace pdtest

#endif  // PEERDOCK_TESTS_ENGINE_FIXTURE_H
