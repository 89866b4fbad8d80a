// The reliable-UDP engine between real engines on loopback: connect and
// break events, bytes and messages, the send budget, foreign datagrams, and
// the threading promises (sends from inside a sink, nothing after Destroy).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <string>

#include "engine_fixture.h"
#include "udx_engine.h"
#include "udxa.h"

namespace {

using pdtest::Engine;
using pdtest::RawHost;
using pdtest::UdxEvent;

// A plain UDP socket on loopback.
struct PlainSocket {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    PlainSocket() {
        address = pdtest::Loopback(0);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t len = sizeof(address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len);
        timeval timeout{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    }
    ~PlainSocket() { close(fd); }
    void SendTo(const sockaddr_in& to, const std::string& bytes) const {
        ASSERT_EQ(sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                         sizeof(to)),
                  static_cast<ssize_t>(bytes.size()));
    }
};

// Connects a to b and waits for both connect events.
IUdxTcp* ConnectPair(Engine& a, Engine& b) {
    sockaddr_in to = b.Address();
    IUdxTcp* stream = a.udx->Connect(&to);
    EXPECT_NE(stream, nullptr);
    EXPECT_TRUE(a.sink.WaitCount(UdxEvent::kConnect, 1));
    EXPECT_TRUE(b.sink.WaitCount(UdxEvent::kConnect, 1));
    return stream;
}

// Connects a to a bare host the test services by hand and services it until
// both sides saw the connection.
IUdxTcp* ConnectToRawHost(Engine& a, RawHost& peer) {
    sockaddr_in to = peer.Address();
    IUdxTcp* stream = a.udx->Connect(&to);
    EXPECT_NE(stream, nullptr);
    EXPECT_TRUE(peer.ServiceUntil([&] {
        return peer.Saw(ENET_EVENT_TYPE_CONNECT) && a.sink.Count(UdxEvent::kConnect) == 1;
    }));
    return stream;
}

IUdxTcp* AcceptedStream(Engine& engine) {
    return engine.sink.Of(UdxEvent::kConnect).at(0).stream;
}

TEST(Engine, ConnectReportsSuccessOnBothSides) {
    Engine a;
    Engine b;
    IUdxTcp* stream = ConnectPair(a, b);
    UdxEvent at_a = a.sink.Of(UdxEvent::kConnect).at(0);
    UdxEvent at_b = b.sink.Of(UdxEvent::kConnect).at(0);
    EXPECT_EQ(at_a.stream, stream);
    EXPECT_EQ(at_a.error, 0);
    EXPECT_EQ(at_b.error, 0);
    EXPECT_NE(at_a.socket_at_event, 0);
    EXPECT_NE(at_b.socket_at_event, 0);
    EXPECT_EQ(at_a.is_turn, 0);
    EXPECT_EQ(at_a.remote.sin_port, b.udx->GetLocalAddr()->sin_port);
    EXPECT_EQ(at_b.remote.sin_port, a.udx->GetLocalAddr()->sin_port);
    EXPECT_EQ(at_b.remote.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
}

TEST(Engine, BytesAndMessagesArriveAsOneReadPerSendBothWays) {
    Engine a;
    Engine b;
    IUdxTcp* ab = ConnectPair(a, b);
    IUdxTcp* ba = AcceptedStream(b);
    const std::string sends[] = {"hello", std::string(1, '\0'), std::string(5000, 'q'), ""};
    for (const std::string& data : sends) {
        ASSERT_EQ(ab->Send(data.data(), static_cast<int32_t>(data.size())), 1);
        ASSERT_EQ(ab->SendMsg(("m" + data).data(), static_cast<int32_t>(data.size() + 1)), 1);
        ASSERT_EQ(ba->SendMsg(("r" + data).data(), static_cast<int32_t>(data.size() + 1)), 1);
    }
    ASSERT_TRUE(b.sink.WaitCount(UdxEvent::kRead, 4));
    ASSERT_TRUE(b.sink.WaitCount(UdxEvent::kMsgRead, 4));
    ASSERT_TRUE(a.sink.WaitCount(UdxEvent::kMsgRead, 4));
    auto reads = b.sink.Of(UdxEvent::kRead);
    auto messages = b.sink.Of(UdxEvent::kMsgRead);
    auto replies = a.sink.Of(UdxEvent::kMsgRead);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(reads[i].data, sends[i]);
        EXPECT_EQ(reads[i].stream, ba);
        EXPECT_EQ(messages[i].data, "m" + sends[i]);
        EXPECT_EQ(replies[i].data, "r" + sends[i]);
        EXPECT_EQ(replies[i].stream, ab);
    }
    EXPECT_EQ(a.sink.Count(UdxEvent::kRead), 0);
}

TEST(Engine, OneMebibyteMessageArrivesWhole) {
    Engine a;
    Engine b;
    // Past a device's receive limit: b receives as a media client does.
    b.udx->SetReceiveLimits(2 << 20, 4 << 20, 0);
    IUdxTcp* stream = ConnectPair(a, b);
    std::string big(1 << 20, '\0');
    std::mt19937 random(7);
    for (char& c : big) {
        c = static_cast<char>(random());
    }
    // Larger than the budget: it goes because nothing is in flight.
    ASSERT_EQ(stream->SendMsg(big.data(), static_cast<int32_t>(big.size())), 1);
    ASSERT_TRUE(b.sink.WaitCount(UdxEvent::kMsgRead, 1, 20000));
    auto got = b.sink.Of(UdxEvent::kMsgRead);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].data == big);
}

// The peer is a bare host the test services by hand, so acknowledgements
// come exactly when the test lets them.
TEST(Engine, SendStopsAtTheBudgetAndResumesWhenTheWaiterWakes) {
    Engine a;
    RawHost peer;
    ASSERT_NE(peer.host, nullptr);
    IUdxTcp* stream = ConnectToRawHost(a, peer);
    ASSERT_NE(stream, nullptr);
    stream->SetBufferSize(1000);
    std::string chunk(800, 'c');
    ASSERT_EQ(stream->Send(chunk.data(), 800), 1);
    EXPECT_EQ(stream->Send(chunk.data(), 800), 0) << "800 in flight + 800 passes 1000";
    IUdxWaiter* waiter = stream->GetWaiter();
    ASSERT_NE(waiter, nullptr);
    EXPECT_EQ(waiter->Wait(30), 0) << "no acknowledgement while the peer sleeps";
    bool woken = false;
    ASSERT_TRUE(peer.ServiceUntil([&] { return woken = waiter->Wait(1) == 1; }));
    EXPECT_TRUE(woken);
    EXPECT_EQ(stream->Send(chunk.data(), 800), 1);

    // UdxaSend gives up when the stream stays full.
    EXPECT_FALSE(UdxaSendWithin(stream, chunk.data(), 800, false, 200));
    EXPECT_FALSE(UdxaSend(nullptr, chunk.data(), 1));
}

// A sink answers on the service thread, which alone takes acknowledgements
// in: its sends pass whatever other threads hold in flight, up to a budget
// of their own; past that the peer is taken for one that never acknowledges
// and its stream is closed (waiting would stall every stream).
TEST(Engine, SinkSendsPassAFullBudgetUpToABudgetOfTheirOwn) {
    Engine a;
    RawHost peer;
    ASSERT_NE(peer.host, nullptr);
    IUdxTcp* stream = ConnectToRawHost(a, peer);
    ASSERT_NE(stream, nullptr);
    ENetPeer* at_peer = nullptr;
    for (const ENetEvent& event : peer.events) {
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            at_peer = event.peer;
        }
    }
    ASSERT_NE(at_peer, nullptr);
    stream->SetBufferSize(1000);
    std::string chunk(800, 'c');
    ASSERT_EQ(stream->Send(chunk.data(), 800), 1);  // never acknowledged: the peer sleeps
    std::vector<int32_t> answers;
    std::vector<int32_t> sockets;
    a.sink.on_read = [&](IUdxTcp* s, UdxEvent::Kind, const std::string&) {
        for (int32_t len : {300, 600, 200}) {
            std::string answer(static_cast<size_t>(len), 'a');
            answers.push_back(s->Send(answer.data(), len));
            sockets.push_back(s->GetSocket());
        }
    };
    ENetPacket* request = enet_packet_create("q", 1, ENET_PACKET_FLAG_RELIABLE);
    ASSERT_EQ(enet_peer_send(at_peer, 0, request), 0);
    enet_host_flush(peer.host);
    ASSERT_TRUE(a.sink.WaitCount(UdxEvent::kRead, 1));
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], 1) << "800 in flight from elsewhere";
    EXPECT_EQ(answers[1], 1) << "the sink's own 300 + 600 keep to 1000";
    EXPECT_EQ(answers[2], 0) << "900 + 200 would pass it";
    EXPECT_NE(sockets[1], 0);
    EXPECT_EQ(sockets[2], 0) << "the stream is closed";
    EXPECT_TRUE(peer.ServiceUntil([&] { return peer.Saw(ENET_EVENT_TYPE_DISCONNECT); }));
}

TEST(Engine, UdxaSendWaitsForRoomInsteadOfFailing) {
    Engine a;
    Engine b;
    IUdxTcp* stream = ConnectPair(a, b);
    stream->SetBufferSize(4096);
    std::string chunk(3000, 'u');
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(UdxaSendMsg(stream, chunk.data(), static_cast<int32_t>(chunk.size())));
    }
    EXPECT_TRUE(b.sink.WaitCount(UdxEvent::kMsgRead, 50));
}

// ENet reads the wall clock. When it is set an hour on (NTP on a camera that
// booted in 1970, or the operator) while data is in flight, the data must
// not look an hour overdue and the stream must stay up; set back, an
// acknowledgement must not look as if it came from the future.
TEST(Engine, WallClockSetOnOrBackKeepsTheStream) {
    for (int64_t jump_ms : {3600 * 1000, -3600 * 1000}) {
        SCOPED_TRACE(jump_ms);
        Engine a;
        RawHost peer;
        ASSERT_NE(peer.host, nullptr);
        IUdxTcp* stream = ConnectToRawHost(a, peer);
        ASSERT_NE(stream, nullptr);
        std::string chunk(800, 'c');
        ASSERT_EQ(stream->Send(chunk.data(), 800), 1);  // unacknowledged: the peer sleeps
        // The clock moves between two uses of ENet, never inside one: set
        // with the engine's lock held, it cannot land between a round's
        // clock check and its ENet call on a thread the scheduler paused.
        static_cast<UdxEngine*>(a.udx)->WithLockForTest(
            [&] { enet_time_set(enet_time_get() + static_cast<enet_uint32>(jump_ms)); });
        ASSERT_FALSE(a.sink.WaitCount(UdxEvent::kBroken, 1, 500)) << "the stream was dropped";
        ASSERT_TRUE(peer.ServiceUntil([&] { return peer.Saw(ENET_EVENT_TYPE_RECEIVE); }, 3000));
        ASSERT_EQ(stream->Send(chunk.data(), 800), 1);
        size_t received = 0;
        EXPECT_TRUE(peer.ServiceUntil(
            [&] {
                received = 0;
                for (const ENetEvent& event : peer.events) {
                    received += event.type == ENET_EVENT_TYPE_RECEIVE ? 1 : 0;
                }
                return received == 2;
            },
            3000));
        EXPECT_EQ(a.sink.Count(UdxEvent::kBroken), 0);
    }
}

TEST(Engine, DestroyedPeerGivesBroken) {
    Engine a;
    Engine b;
    IUdxTcp* stream = ConnectPair(a, b);
    uint16_t b_port = b.udx->GetLocalAddr()->sin_port;
    b.Destroy();
    ASSERT_TRUE(a.sink.WaitCount(UdxEvent::kBroken, 1));
    UdxEvent broken = a.sink.Of(UdxEvent::kBroken).at(0);
    EXPECT_EQ(broken.stream, stream);
    EXPECT_EQ(broken.socket_at_event, 0) << "GetSocket is 0 once broken";
    EXPECT_EQ(broken.send_at_event, 0) << "sends on a broken stream are refused";
    EXPECT_EQ(broken.remote.sin_port, b_port) << "the address still answers in OnStreamBroken";
}

TEST(Engine, SilentlyVanishedPeerGivesBrokenAfterTheTimeout) {
    Engine a;
    a.udx->SetPeerTimeout(200, 800);
    RawHost peer;
    sockaddr_in to = a.Address();
    ENetAddress address{to.sin_addr.s_addr, ntohs(to.sin_port)};
    ASSERT_NE(enet_host_connect(peer.host, &address, kUdxChannels, kUdxStreamMagic), nullptr);
    ASSERT_TRUE(peer.ServiceUntil([&] {
        return peer.Saw(ENET_EVENT_TYPE_CONNECT) && a.sink.Count(UdxEvent::kConnect) == 1;
    }));
    peer.Vanish();
    EXPECT_TRUE(a.sink.WaitCount(UdxEvent::kBroken, 1, 10000));
}

TEST(Engine, ConnectToAClosedPortFailsThenBreaks) {
    Engine a;
    a.udx->SetPeerTimeout(200, 600);
    sockaddr_in closed{};
    {
        PlainSocket gone;
        closed = gone.address;
    }
    IUdxTcp* stream = a.udx->Connect(&closed);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetSocket(), 0) << "not usable before it is up";
    EXPECT_EQ(stream->Send("x", 1), 0);
    ASSERT_TRUE(a.sink.WaitCount(UdxEvent::kBroken, 1, 10000));
    auto events = a.sink.All();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, UdxEvent::kConnect);
    EXPECT_EQ(events[0].error, kUdxErrTimeout);
    EXPECT_EQ(events[1].kind, UdxEvent::kBroken);
    EXPECT_EQ(events[1].stream, stream);
}

TEST(Engine, CloseEndsAStreamBeforeAndAfterItIsUp) {
    Engine a;
    Engine b;
    IUdxTcp* stream = ConnectPair(a, b);
    stream->Close();  // the stream may be gone from here on
    ASSERT_TRUE(a.sink.WaitCount(UdxEvent::kBroken, 1));
    EXPECT_EQ(a.sink.Of(UdxEvent::kBroken).at(0).stream, stream);
    ASSERT_TRUE(b.sink.WaitCount(UdxEvent::kBroken, 1));

    Engine c;
    sockaddr_in nowhere = pdtest::Loopback(htons(9));  // discard: nobody answers
    IUdxTcp* pending = c.udx->Connect(&nowhere);
    ASSERT_NE(pending, nullptr);
    pending->Close();
    ASSERT_TRUE(c.sink.WaitCount(UdxEvent::kBroken, 1));
    auto events = c.sink.All();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].error, kUdxErrClosed);
}

// ENet lets a peer open fewer channels than it is asked for, and a host
// accept fewer. Such a peer can never take a message: answers to it (a
// SOUP reply by message) failed for good, and one sent from a sink held
// the engine's thread, and so every other stream, for its time limit.
TEST(Engine, PeersWithFewerChannelsAreNoStreams) {
    for (size_t channels : {size_t{1}, size_t{2}}) {
        SCOPED_TRACE(channels);
        Engine a;
        // A peer that opens fewer.
        RawHost opener;
        sockaddr_in to = a.Address();
        ENetAddress address{to.sin_addr.s_addr, ntohs(to.sin_port)};
        ASSERT_NE(enet_host_connect(opener.host, &address, channels, kUdxStreamMagic), nullptr);
        ASSERT_TRUE(opener.ServiceUntil([&] { return opener.Saw(ENET_EVENT_TYPE_DISCONNECT); }));
        for (const ENetEvent& event : opener.events) {
            if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                EXPECT_EQ(event.data, kUdxRelayRefused);
            }
        }
        EXPECT_EQ(a.sink.Count(UdxEvent::kConnect), 0);

        // A host that accepts fewer.
        RawHost acceptor(channels);
        sockaddr_in there = acceptor.Address();
        IUdxTcp* stream = a.udx->Connect(&there);
        ASSERT_NE(stream, nullptr);
        ASSERT_TRUE(acceptor.ServiceUntil([&] { return a.sink.Count(UdxEvent::kBroken) == 1; }));
        auto events = a.sink.All();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].kind, UdxEvent::kConnect);
        EXPECT_EQ(events[0].error, kUdxErrClosed);
        EXPECT_EQ(events[1].stream, stream);
    }
}

TEST(Engine, ForeignDatagramReachesTheUnknownSinkWithItsSender) {
    Engine a;
    Engine b;
    IUdxTcp* stream = ConnectPair(a, b);
    PlainSocket plain;
    const std::string reply = "<tavi ver=\"1.0\"><head><cmd>11000</cmd></head></tavi>";
    plain.SendTo(a.Address(), reply);
    ASSERT_TRUE(a.sink.WaitCount(UdxEvent::kForeign, 1));
    UdxEvent foreign = a.sink.Of(UdxEvent::kForeign).at(0);
    EXPECT_EQ(foreign.data, reply);
    EXPECT_EQ(foreign.from.sin_port, plain.address.sin_port);
    EXPECT_EQ(foreign.from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

    // Garbage of every kind goes to ENet, which drops it; the stream lives.
    std::mt19937 random(11);
    for (int i = 0; i < 200; ++i) {
        std::string junk(1 + random() % 1500, '\0');
        for (char& c : junk) {
            c = static_cast<char>(random());
        }
        if (junk[0] == '<') {
            junk[0] = '>';
        }
        plain.SendTo(a.Address(), junk);
    }
    plain.SendTo(a.Address(), std::string(6000, 'x'));  // past ENet's buffer
    plain.SendTo(a.Address(), std::string(1, '\x0f') + std::string(40, '\xff'));
    plain.SendTo(a.Address(), "<end");
    ASSERT_TRUE(a.sink.WaitCount(UdxEvent::kForeign, 2));
    EXPECT_EQ(a.sink.Of(UdxEvent::kForeign).at(1).data, "<end");
    ASSERT_EQ(stream->Send("still", 5), 1);
    ASSERT_TRUE(b.sink.WaitCount(UdxEvent::kRead, 1));
    EXPECT_EQ(a.sink.Count(UdxEvent::kBroken), 0);
}

TEST(Engine, LocalAddressIsTheAnyAddressAndAReachablePort) {
    Engine a(nullptr);
    const sockaddr_in* local = a.udx->GetLocalAddr();
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->sin_family, AF_INET);
    EXPECT_EQ(local->sin_addr.s_addr, htonl(INADDR_ANY));
    EXPECT_NE(local->sin_port, 0);
    PlainSocket plain;
    plain.SendTo(pdtest::Loopback(local->sin_port), "<ping");
    ASSERT_TRUE(a.sink.WaitCount(UdxEvent::kForeign, 1));

    // SendTo leaves from the same port.
    ASSERT_EQ(a.udx->SendTo(&plain.address, "<pong", 5), 0);
    char buf[16];
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    ssize_t n = recvfrom(plain.fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(std::string(buf, 5), "<pong");
    EXPECT_EQ(from.sin_port, local->sin_port);
    EXPECT_EQ(a.udx->SendTo(nullptr, "x", 1), -1);
}

TEST(Engine, EngineWithoutCreateRefusesWork) {
    IFastUdx* udx = CreateFastUdx();
    ASSERT_NE(udx, nullptr);
    EXPECT_EQ(udx->GetLocalAddr(), nullptr);
    sockaddr_in to = pdtest::Loopback(htons(1));
    EXPECT_EQ(udx->Connect(&to), nullptr);
    EXPECT_EQ(udx->SendTo(&to, "x", 1), -1);
    EXPECT_EQ(udx->GetTurn()->OpenChannel("127.0.0.1", 1, "name"), nullptr);
    EXPECT_EQ(udx->Create("not an address", 0), -1);
    udx->Destroy();
}

// The SOUP server answers from inside OnStreamRead; the engine must not
// hold its lock there.
TEST(Engine, EchoFromInsideTheReadCallbackDoesNotDeadlock) {
    Engine a;
    Engine b;
    b.sink.on_read = [](IUdxTcp* stream, UdxEvent::Kind, const std::string& data) {
        ASSERT_TRUE(UdxaSend(stream, data.data(), static_cast<int32_t>(data.size())));
    };
    IUdxTcp* stream = ConnectPair(a, b);
    for (int i = 0; i < 50; ++i) {
        std::string text = "echo " + std::to_string(i);
        ASSERT_EQ(stream->Send(text.data(), static_cast<int32_t>(text.size())), 1);
    }
    ASSERT_TRUE(a.sink.WaitCount(UdxEvent::kRead, 50));
    EXPECT_EQ(a.sink.Of(UdxEvent::kRead).at(49).data, "echo 49");
}

TEST(Engine, NoSinkCallAfterDestroyReturns) {
    Engine a;
    Engine b;
    ConnectPair(a, b);
    // Data on its way to a while it goes.
    IUdxTcp* toward_a = AcceptedStream(b);
    std::string chunk(1000, 'f');
    while (toward_a->Send(chunk.data(), 1000) != 0) {
    }
    a.Destroy();
    ASSERT_TRUE(b.sink.WaitCount(UdxEvent::kBroken, 1));
    EXPECT_EQ(a.sink.late.load(), 0);
}

}  // namespace
