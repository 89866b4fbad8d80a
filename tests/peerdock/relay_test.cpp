// Relay links through pdrelay: pairing by channel name, data both ways,
// CloseAll, and the relay's bounds (unpaired time-out, a name in use).
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine_fixture.h"
#include "relay.h"

namespace {

using pdtest::Engine;
using pdtest::UdxEvent;

// Each test starts the relay itself, because the unpaired time-out differs between them. The
// engines are locals of the test bodies, so they are destroyed before the relay, which is a member
// of the fixture.
class RelayTest : public ::testing::Test {
  protected:
    // The assertions end only this helper, not the calling test. The options name no port, so
    // tests take it from relay_.port() once the relay has started.
    void Start(uint32_t unpaired_ms = 10000) {
        PdRelayOptions options;
        options.unpaired_timeout_ms = unpaired_ms;
        ASSERT_EQ(relay_.Start(options), 0);
        ASSERT_NE(relay_.port(), 0);
    }
    // Returns before the relay has answered: the outcome comes later as a kConnect event in the
    // engine's sink, with error 0 once paired or the relay's reason otherwise. A null result is
    // reported with EXPECT, since ASSERT cannot be used in a function that returns a value.
    IUdxTcp* Open(Engine& engine, const char* name) {
        IUdxTcp* stream = engine.udx->GetTurn()->OpenChannel("127.0.0.1", relay_.port(), name);
        EXPECT_NE(stream, nullptr);
        return stream;
    }
    PdRelay relay_;
};

TEST_F(RelayTest, TwoEnginesWithOneNameArePairedAndTalk) {
    Start();
    Engine device;
    Engine client;
    // The client takes a message past a device's receive limit.
    client.udx->SetReceiveLimits(1 << 20, 2 << 20, 0);
    IUdxTcp* at_device = Open(device, "turn-chan-1");
    EXPECT_EQ(at_device->GetSocket(), 0) << "not usable before the relay pairs it";
    IUdxTcp* at_client = Open(client, "turn-chan-1");
    ASSERT_TRUE(device.sink.WaitCount(UdxEvent::kConnect, 1));
    ASSERT_TRUE(client.sink.WaitCount(UdxEvent::kConnect, 1));
    for (Engine* engine : {&device, &client}) {
        UdxEvent connect = engine->sink.Of(UdxEvent::kConnect).at(0);
        EXPECT_EQ(connect.error, 0);
        EXPECT_NE(connect.is_turn, 0);
        EXPECT_NE(connect.socket_at_event, 0);
        // Both ends see the relay as their remote, not each other. The address is compared in
        // network byte order, the port in host order.
        EXPECT_EQ(connect.remote.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
        EXPECT_EQ(ntohs(connect.remote.sin_port), relay_.port()) << "the relay's address";
    }
    EXPECT_EQ(relay_.pairs(), 1u);

    const std::string request = "<SOUP version=\"1.0\"><devinfo/></SOUP>";
    // SendMsg arrives as kMsgRead and Send as kRead, so the three sends cover both kinds. The 11
    // is the length of "frame bytes" without its terminating zero.
    ASSERT_EQ(at_client->SendMsg(request.data(), static_cast<int32_t>(request.size())), 1);
    ASSERT_EQ(at_device->Send("frame bytes", 11), 1);
    std::string big(200000, 'b');
    ASSERT_EQ(at_device->SendMsg(big.data(), static_cast<int32_t>(big.size())), 1);
    ASSERT_TRUE(device.sink.WaitCount(UdxEvent::kMsgRead, 1));
    ASSERT_TRUE(client.sink.WaitCount(UdxEvent::kRead, 1));
    ASSERT_TRUE(client.sink.WaitCount(UdxEvent::kMsgRead, 1));
    EXPECT_EQ(device.sink.Of(UdxEvent::kMsgRead).at(0).data, request);
    EXPECT_EQ(client.sink.Of(UdxEvent::kRead).at(0).data, "frame bytes");
    // Compared inside EXPECT_TRUE so that a mismatch does not print 200000 bytes.
    EXPECT_TRUE(client.sink.Of(UdxEvent::kMsgRead).at(0).data == big);

    device.udx->GetTurn()->CloseAll();
    ASSERT_TRUE(device.sink.WaitCount(UdxEvent::kBroken, 1));
    ASSERT_TRUE(client.sink.WaitCount(UdxEvent::kBroken, 1)) << "the relay ends the partner";
    EXPECT_EQ(device.sink.Of(UdxEvent::kBroken).at(0).stream, at_device);
}

TEST_F(RelayTest, UnpairedChannelIsDroppedAfterTheTimeout) {
    Start(300);
    Engine device;
    IUdxTcp* stream = Open(device, "nobody-comes");
    // kBroken is the last event of a dropped link, so once it is there the kConnect that carries
    // the reason has been recorded too.
    ASSERT_TRUE(device.sink.WaitCount(UdxEvent::kBroken, 1));
    auto events = device.sink.All();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, UdxEvent::kConnect);
    EXPECT_EQ(events[0].stream, stream);
    EXPECT_EQ(events[0].error, static_cast<int32_t>(kUdxRelayUnpaired));
    EXPECT_EQ(events[1].kind, UdxEvent::kBroken);
    EXPECT_EQ(relay_.dropped_unpaired(), 1u);
}

TEST_F(RelayTest, ThirdLinkWithANameInUseIsRefused) {
    Start();
    Engine a;
    Engine b;
    Engine c;
    Open(a, "pair");
    Open(b, "pair");
    // Both links must be paired before the third opens; otherwise the third could take a place in
    // the pair and one of the first two would be refused.
    ASSERT_TRUE(a.sink.WaitCount(UdxEvent::kConnect, 1));
    ASSERT_TRUE(b.sink.WaitCount(UdxEvent::kConnect, 1));
    Open(c, "pair");
    ASSERT_TRUE(c.sink.WaitCount(UdxEvent::kBroken, 1));
    EXPECT_EQ(c.sink.Of(UdxEvent::kConnect).at(0).error, static_cast<int32_t>(kUdxRelayBusy));
    EXPECT_EQ(a.sink.Count(UdxEvent::kBroken), 0);
}

// Hostile links at the relay, one row each: what a link opens and sends,
// and the reason the relay ends it with (the unpaired time-out for a link
// that never registers a name). Two good links still pair afterwards.
TEST_F(RelayTest, HostileLinksAreEndedWithTheirReason) {
    // Rows that expect kUdxRelayUnpaired wait out this whole time, while the others must get their
    // packets to the relay within it to be ended with their own reason.
    Start(1500);
    struct Row {
        const char* name;
        uint32_t magic;
        size_t channels;
        std::vector<std::pair<uint8_t, std::string>> packets;  // channel, bytes
        uint32_t reason;
    };
    // A register packet is this one control byte followed by the name, so the byte alone registers
    // an empty name.
    const std::string reg = std::string(1, static_cast<char>(kUdxRelayRegister));
    const Row rows[] = {
        {"a stream instead of a relay link", kUdxStreamMagic, kUdxChannels, {}, kUdxRelayRefused},
        {"register without a name", kUdxRelayMagic, kUdxChannels, {{2, reg}}, kUdxRelayBadName},
        {"name of 128 bytes",
         kUdxRelayMagic,
         kUdxChannels,
         {{2, reg + std::string(128, 'n')}},
         kUdxRelayBadName},
        {"registers twice",
         kUdxRelayMagic,
         kUdxChannels,
         {{2, reg + "one"}, {2, reg + "two"}},
         kUdxRelayBadName},
        {"unknown control, data before a name",
         kUdxRelayMagic,
         kUdxChannels,
         {{2, "\x07x"}, {2, ""}, {0, "bytes"}, {1, "message"}},
         kUdxRelayUnpaired},
        {"one channel, so no name", kUdxRelayMagic, 1, {}, kUdxRelayUnpaired},
    };
    // ENet keeps the host in network byte order, as inet_pton writes it, but the port in host
    // order.
    ENetAddress relay{};
    inet_pton(AF_INET, "127.0.0.1", &relay.host);
    relay.port = relay_.port();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new host for each row, so events of an earlier link cannot satisfy the waits below.
        pdtest::RawHost link(kUdxChannels);
        ENetPeer* peer = enet_host_connect(link.host, &relay, row.channels, row.magic);
        ASSERT_NE(peer, nullptr);
        // ENet refuses to send on a peer that is not yet connected, so the packets wait for this
        // event. Even the link with the wrong magic connects first and is ended afterwards.
        ASSERT_TRUE(link.ServiceUntil([&] { return link.Saw(ENET_EVENT_TYPE_CONNECT); }));
        for (const auto& [channel, bytes] : row.packets) {
            // Reliable packets on one channel arrive in order, which "registers twice" relies on.
            // An empty string still makes a packet, of length zero.
            ENetPacket* packet =
                enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
            ASSERT_EQ(enet_peer_send(peer, channel, packet), 0);
        }
        enet_host_flush(link.host);
        ASSERT_TRUE(link.ServiceUntil([&] { return link.Saw(ENET_EVENT_TYPE_DISCONNECT); }));
        for (const ENetEvent& event : link.events) {
            if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                // The data of a disconnect event is the 32-bit value the other side gave when it
                // disconnected, here the relay's reason.
                EXPECT_EQ(event.data, row.reason);
            }
        }
    }
    EXPECT_TRUE(pdtest::WaitUntil([&] { return relay_.links() == 0; }));
    Engine a;
    Engine b;
    Open(a, "after-hostile-links");
    Open(b, "after-hostile-links");
    ASSERT_TRUE(a.sink.WaitCount(UdxEvent::kConnect, 1));
    EXPECT_EQ(a.sink.Of(UdxEvent::kConnect).at(0).error, 0);
}

TEST_F(RelayTest, BadChannelArgumentsAreRefused) {
    Start();
    Engine a;
    IUdxTurn* turn = a.udx->GetTurn();
    // One byte past the longest accepted name: 127 bytes open a channel in the last check, 128 do
    // not.
    std::string too_long(128, 'n');
    EXPECT_EQ(turn->OpenChannel("127.0.0.1", relay_.port(), nullptr), nullptr);
    EXPECT_EQ(turn->OpenChannel("127.0.0.1", relay_.port(), ""), nullptr);
    EXPECT_EQ(turn->OpenChannel("127.0.0.1", relay_.port(), too_long.c_str()), nullptr);
    EXPECT_EQ(turn->OpenChannel("not-an-ip", relay_.port(), "n"), nullptr);
    EXPECT_EQ(turn->OpenChannel("127.0.0.1", 0, "n"), nullptr);
    EXPECT_NE(turn->OpenChannel("127.0.0.1", relay_.port(), std::string(127, 'n').c_str()),
              nullptr);
}

}  // namespace
