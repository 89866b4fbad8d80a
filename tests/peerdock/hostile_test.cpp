// Hostile peers on 127.0.0.1 against the started library: what a peer that
// never logs in can make the device hold, and what reaches the log.
//  - Engine peers that open reliable packets and withhold fragments: the
//    engine used to keep 32 MiB per peer for ever (8 peers held 186 MB).
//  - SOUP messages with an internal DTD: entities turned a 64 KiB frame
//    into a 6 MB user name before any login.
//  - Peers that connect and never log in: they held all 128 local slots
//    and all engine peers.
//  - Log lines that print a peer's text: a password in them.
//  - Logged-in local peers whose host vanished without closing: they held
//    their slot and session for ever.
//  - A table of commands from peers that never logged in or whose login
//    was refused, and of logged-in peers' fields out of every bound.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "local_tcp.h"
#include "ltcp_client.h"
#include "media_fixture.h"
#include "pd_tunables.h"
#include "rec_search.h"
#include "relay.h"
#include "soup.h"
#include "soup_fakes.h"
#include "soup_sessions.h"
#include "udx_relay_proto.h"

namespace {

using pdclient::LtcpClient;
using pdclient::PeerUnit;

// Resident memory of this process (the device runs in it), in KiB.
long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Peak resident memory since the last ResetPeak, in KiB.
long PeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Engine peers of a bare ENet host that connect with the stream magic and
// then write their own datagrams: fragments of reliable packets that never
// complete.
class WithholdingPeers {
  public:
    WithholdingPeers(uint16_t device_port, int count, uint32_t magic = kUdxStreamMagic) {
        enet_initialize();
        ENetAddress local{};
        inet_pton(AF_INET, "127.0.0.1", &local.host);
        host_ = enet_host_create(&local, static_cast<size_t>(count), kUdxChannels, 0, 0);
        ENetAddress to{};
        inet_pton(AF_INET, "127.0.0.1", &to.host);
        to.port = device_port;
        for (int i = 0; i < count && host_ != nullptr; ++i) {
            peers_.push_back(enet_host_connect(host_, &to, kUdxChannels, magic));
        }
    }
    ~WithholdingPeers() {
        if (host_ != nullptr) {
            enet_host_destroy(host_);
        }
    }
    WithholdingPeers(const WithholdingPeers&) = delete;
    WithholdingPeers& operator=(const WithholdingPeers&) = delete;

    const std::vector<ENetPeer*>& peers() const { return peers_; }

    // Services the host for up to ms until every peer is connected.
    bool WaitConnected(int ms = 10000) {
        return Service(ms, [&] {
            for (ENetPeer* peer : peers_) {
                if (peer == nullptr || peer->state != ENET_PEER_STATE_CONNECTED) {
                    return false;
                }
            }
            return true;
        });
    }
    // Services the host for up to ms until every peer has been disconnected
    // by the device.
    bool WaitAllDisconnected(int ms) {
        return Service(ms, [&] { return disconnects_ >= static_cast<int>(peers_.size()); });
    }

    // One packet of total bytes on the message channel from sequence
    // number start, every fragment but the last (at most max_fragments of
    // them): the device allocates the packet and waits for the rest.
    void SendAllButLast(ENetPeer* peer, uint16_t start, uint32_t total,
                        uint32_t max_fragments = UINT32_MAX) {
        uint32_t count = (total + kPiece - 1) / kPiece;
        std::string piece(kPiece, 'h');
        for (uint32_t n = 0; n + 1 < count && n < max_fragments; ++n) {
            Fragment(peer, start, count, n, total, piece);
            if (++sent_ % 32 == 0) {
                // Paced so the device's socket takes every datagram.
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        }
    }
    static uint32_t Sequences(uint32_t total) { return (total + kPiece - 1) / kPiece; }

    // On every peer: the first 64 fragments of one packet of `refused`
    // bytes (over the receiver's limit), then `packets` packets of `size`
    // bytes one after the other, each withheld its last fragment.
    void FloodEveryPeer(uint32_t refused, int packets, uint32_t size) {
        for (ENetPeer* peer : peers_) {
            SendAllButLast(peer, 2, refused, 64);
            uint16_t start = 2;
            for (int i = 0; i < packets; ++i) {
                SendAllButLast(peer, start, size);
                start = static_cast<uint16_t>(start + Sequences(size));
            }
        }
    }

  private:
    static constexpr uint32_t kPiece = 1200;

    void Fragment(ENetPeer* peer, uint16_t start, uint32_t count, uint32_t number, uint32_t total,
                  const std::string& piece) {
        unsigned char datagram[1500];
        uint16_t peer_id = htons(static_cast<uint16_t>(
            peer->outgoingPeerID | (peer->outgoingSessionID << ENET_PROTOCOL_HEADER_SESSION_SHIFT) |
            ENET_PROTOCOL_HEADER_FLAG_SENT_TIME));
        uint16_t sent_time = htons(1);
        std::memcpy(datagram, &peer_id, 2);
        std::memcpy(datagram + 2, &sent_time, 2);
        ENetProtocolSendFragment command{};
        command.header.command =
            static_cast<enet_uint8>(static_cast<int>(ENET_PROTOCOL_COMMAND_SEND_FRAGMENT) |
                                    static_cast<int>(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE));
        command.header.channelID = kUdxChannelMsg;
        command.header.reliableSequenceNumber = htons(static_cast<uint16_t>(start + number));
        command.startSequenceNumber = htons(start);
        uint32_t offset = number * kPiece;
        auto length = static_cast<uint16_t>(std::min(kPiece, total - offset));
        command.dataLength = htons(length);
        command.fragmentCount = htonl(count);
        command.fragmentNumber = htonl(number);
        command.totalLength = htonl(total);
        command.fragmentOffset = htonl(offset);
        std::memcpy(datagram + 4, &command, sizeof(command));
        std::memcpy(datagram + 4 + sizeof(command), piece.data(), length);
        ENetBuffer buffer{};
        buffer.data = datagram;
        buffer.dataLength = 4 + sizeof(command) + length;
        enet_socket_send(host_->socket, &peer->address, &buffer, 1);
    }

    template <class Done>
    bool Service(int ms, Done done) {
        for (int waited = 0; waited < ms; waited += 5) {
            ENetEvent event{};
            while (ServiceEnetAfterWait(host_, &event, 5) > 0) {
                if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                    enet_packet_destroy(event.packet);
                } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                    ++disconnects_;
                }
            }
            if (done()) {
                return true;
            }
        }
        return false;
    }

    ENetHost* host_ = nullptr;
    std::vector<ENetPeer*> peers_;
    int disconnects_ = 0;
    uint64_t sent_ = 0;
};

class HostileTest : public pdtest::MediaFixture {
  protected:
    void TearDown() override {
        MediaFixture::TearDown();
        PdSetLoginLimitMsForTest(0);
        PdLocalTcpSetKeepAliveForTest(0, 0, 0);
    }
    // A devinfo round trip of a logged-in engine client.
    static bool Served(pdtest::EngineClient* client) {
        if (!client->Send(pdclient::DevinfoRequest())) {
            return false;
        }
        PeerUnit unit;
        return client->Next(&unit) &&
               unit.text.find("<devinfo camcnt=\"2\"/>") != std::string::npos;
    }
    static bool Served(LtcpClient* client) {
        return client->Call(pdclient::DevinfoRequest()).find("<devinfo camcnt=\"2\"/>") !=
               std::string::npos;
    }
    std::unique_ptr<pdtest::EngineClient> LoggedInEngineClient() {
        auto client = std::make_unique<pdtest::EngineClient>(EnginePort());
        EXPECT_TRUE(client->connected());
        EXPECT_TRUE(client->Send(pdclient::AuthRequest("admin", "secret")));
        PeerUnit unit;
        EXPECT_TRUE(client->Next(&unit));
        EXPECT_NE(unit.text.find("error=\"0\""), std::string::npos) << unit.text;
        return client;
    }
};

// How much the resident size may grow when a peer is held to `heldKiB`:
// allocator slack and sanitizer quarantine on top, and ThreadSanitizer's
// shadow of every byte touched.
long GrowthBoundKiB(long heldKiB) {
    constexpr long kMarginKiB = 12 * 1024;
#if defined(__SANITIZE_THREAD__)
    constexpr long kShadow = 4;
#else
    constexpr long kShadow = 1;
#endif
    return kShadow * heldKiB + kMarginKiB;
}

// Ten peers try to make the device hold 56 MiB in packets they never
// finish, 120 KiB each (under the receive limit) and one of 32 MiB each
// (over it); sequence 1 is never sent, so nothing is ever delivered. The
// device holds at most its 8 MiB total, and a peer that had logged in is
// served throughout.
TEST_F(HostileTest, WithheldFragmentsHoldAtMostTheTotalLimit) {
    Start();
    auto friendly = LoggedInEngineClient();
    WithholdingPeers hostile(EnginePort(), 10);
    ASSERT_TRUE(hostile.WaitConnected());
    long before = ResidentKiB();
    constexpr uint32_t kPacket = 120 * 1024;
    hostile.FloodEveryPeer(32u << 20, 48, kPacket);  // 32 MiB: over the receive limit
    EXPECT_TRUE(Served(friendly.get()));
    long grown_kib = ResidentKiB() - before;
    EXPECT_LT(grown_kib, GrowthBoundKiB(kUdxDeviceMaxWaitingTotal / 1024))
        << "attempted " << 10 * 48 * 120 << " KiB";
}

// Relay links (tools/pdrelay) that open reliable packets and withhold
// their last fragments, 21 MiB each: the relay holds per link at most what
// a link may have pending (plus one packet), refuses a packet larger than
// that, and still pairs and carries the next two links.
TEST(HostileRelay, WithheldFragmentsHoldAtMostThePendingLimitPerLink) {
    constexpr uint32_t kPending = 1u << 20;
    PdRelay relay;
    PdRelayOptions options;
    options.max_pending_bytes = kPending;
    options.unpaired_timeout_ms = 60000;
    ASSERT_EQ(relay.Start(options), 0);
    constexpr int kLinks = 4;
    WithholdingPeers hostile(relay.port(), kLinks, kUdxRelayMagic);
    ASSERT_TRUE(hostile.WaitConnected());
    ASSERT_TRUE(pdtest::WaitUntil([&] { return relay.links() == kLinks; }));
    long before = ResidentKiB();
    constexpr uint32_t kPacket = 900 * 1024;
    hostile.FloodEveryPeer(8u << 20, 24, kPacket);  // 8 MiB: over the pending limit
    // Two links that pair after the flood: the relay has read it by then.
    pdtest::Engine a;
    pdtest::Engine b;
    ASSERT_NE(a.udx->GetTurn()->OpenChannel("127.0.0.1", relay.port(), "after-flood"), nullptr);
    IUdxTcp* at_b = b.udx->GetTurn()->OpenChannel("127.0.0.1", relay.port(), "after-flood");
    ASSERT_NE(at_b, nullptr);
    ASSERT_TRUE(a.sink.WaitCount(pdtest::UdxEvent::kConnect, 1));
    ASSERT_TRUE(b.sink.WaitCount(pdtest::UdxEvent::kConnect, 1));
    ASSERT_EQ(at_b->SendMsg("hello", 5), 1);
    ASSERT_TRUE(a.sink.WaitCount(pdtest::UdxEvent::kMsgRead, 1));
    EXPECT_EQ(a.sink.Of(pdtest::UdxEvent::kMsgRead).at(0).data, "hello");
    long grown_kib = ResidentKiB() - before;
    EXPECT_LT(grown_kib, GrowthBoundKiB(kLinks * 2 * (kPending / 1024)))
        << "attempted " << kLinks * 24 * 900 << " KiB";
    relay.Stop();
}

// A frame with an internal DTD is refused as malformed before it is parsed:
// no login attempt reaches the host, nothing is answered, memory does not
// grow; the predefined entities and character references still work.
TEST_F(HostileTest, DtdMessagesAreRefusedWhole) {
    Start();
    // A user name of 4.8 MB from a few hundred bytes, within the parser's
    // expansion budget for a 60 KiB text (100 times).
    std::string dtd = "<!DOCTYPE SOUP [<!ENTITY a0 \"" + std::string(60, 'x') + "\">";
    for (int i = 1; i <= 4; ++i) {
        dtd += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int j = 0; j < (i == 4 ? 80 : 10); ++j) {
            dtd += "&a" + std::to_string(i - 1) + ";";
        }
        dtd += "\">";
    }
    dtd += "]>";
    std::string padding(60 * 1024 - dtd.size(), ' ');
    struct Case {
        const char* name;
        std::string message;
    };
    const Case cases[] = {
        {"before the root", dtd + "<SOUP version=\"1.0\"><auth usr=\"&a4;\" psw=\"x\"/></SOUP>"},
        {"inside the root",
         "<SOUP version=\"1.0\">" + dtd + "<auth usr=\"&a4;\" psw=\"x\"/></SOUP>" + padding},
        {"after the command",
         "<SOUP version=\"1.0\"><auth usr=\"admin\" psw=\"secret\"/>" + dtd + "</SOUP>" + padding},
    };
    ResetPeak();
    long before = PeakKiB();
    std::vector<std::unique_ptr<LtcpClient>> clients;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 16; ++i) {
            clients.push_back(Connect(false));
            ASSERT_TRUE(clients.back()->SendFrame(c.message));
        }
        EXPECT_TRUE(pdtest::Quiet(clients.front().get(), 100))
            << "a refused message gets no answer";
        for (auto& client : clients) {
            EXPECT_TRUE(pdtest::Quiet(client.get(), 1)) << "a refused message gets no answer";
        }
        clients.clear();
    }
    // Expanded, the sixteen names of one round alone took 77 MB.
#if defined(__SANITIZE_THREAD__)
    constexpr long kPeakKiB = 64 * 1024;  // ThreadSanitizer's shadow of the frames and stacks
#else
    constexpr long kPeakKiB = 32 * 1024;
#endif
    EXPECT_LT(PeakKiB() - before, kPeakKiB) << "peak memory while the frames were handled";

    // What messages do use of entities still works.
    auto client = Connect(false);
    std::string reply =
        client->Call("<SOUP version=\"1.0\"><auth usr=\"a&amp;d&#109;in\" psw=\"secret\"/></SOUP>");
    EXPECT_NE(reply.find("usr=\"a&amp;dmin\""), std::string::npos) << reply;
}

// Peers that connect and never log in are closed after the login limit:
// 200 local connections (72 of them refused at once, the slots being full)
// and 200 engine peers; the peers that had logged in are served all along,
// and the slots are free again afterwards.
TEST_F(HostileTest, PeersThatNeverLogInAreClosedAfterTheLimit) {
    constexpr int kLimitMs = 600;
    PdSetLoginLimitMsForTest(kLimitMs);
    Start();
    auto friendly_tcp = Connect(true);
    auto friendly_udx = LoggedInEngineClient();

    std::vector<std::unique_ptr<LtcpClient>> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<LtcpClient>());
        ASSERT_TRUE(idle.back()->Connect("127.0.0.1", port_));
        if (i % 4 == 3) {
            // Within the listen backlog: no connect waits for a SYN resend.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    WithholdingPeers engine_idle(EnginePort(), 200);
    ASSERT_TRUE(engine_idle.WaitConnected());
    EXPECT_TRUE(Served(friendly_tcp.get()));
    EXPECT_TRUE(Served(friendly_udx.get()));

    // Every idle peer hears its end; the device holds no slot for them.
    EXPECT_TRUE(engine_idle.WaitAllDisconnected(kLimitMs + 10000));
    for (auto& client : idle) {
        std::string frame;
        EXPECT_EQ(client->RecvFrame(&frame, kLimitMs + 5000), LtcpClient::kClosed);
    }
    EXPECT_TRUE(pdtest::WaitUntil([&] { return SoupLocalTcpSlotsInUseForTest(soup()) == 1; }));
    EXPECT_TRUE(Served(friendly_tcp.get()));
    EXPECT_TRUE(Served(friendly_udx.get()));
    auto late = Connect(true);
    EXPECT_TRUE(Served(late.get()));
}

// Logged-in local peers whose host vanishes without a word (the socket
// leaves in repair mode: no FIN, no RST) are noticed by the keep-alive
// probes and lose their slot and session; a silent peer that is still
// there stays served. Needs CAP_NET_ADMIN for the repair mode.
TEST_F(HostileTest, VanishedLoggedInPeersLoseTheirSlot) {
    PdLocalTcpSetKeepAliveForTest(1, 1, 2);
    Start();
    auto silent = Connect(true);
    std::vector<std::unique_ptr<LtcpClient>> gone;
    for (int i = 0; i < 3; ++i) {
        gone.push_back(Connect(true));
        ASSERT_TRUE(Served(gone.back().get()));
    }
    ASSERT_TRUE(pdtest::WaitUntil([&] { return SoupLocalTcpSlotsInUseForTest(soup()) == 4; }));
    for (auto& client : gone) {
        int on = 1;
        if (setsockopt(client->fd(), IPPROTO_TCP, TCP_REPAIR, &on, sizeof(on)) != 0) {
            GTEST_SKIP() << "no TCP repair mode (CAP_NET_ADMIN): " << std::strerror(errno);
        }
        client->Close();
    }
    // Probes begin after a second of silence; the silent peer answers its
    // own and keeps its slot.
    EXPECT_TRUE(
        pdtest::WaitUntil([&] { return SoupLocalTcpSlotsInUseForTest(soup()) == 1; }, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(SoupLocalTcpSlotsInUseForTest(soup()), 1);
    EXPECT_TRUE(Served(silent.get()));
}

// Lines that print a peer's text hide the account in it.
TEST_F(HostileTest, LoggedPeerTextsHoldNoAccount) {
    Start();
    pdtest::FakeStream gone;  // a stream without a session
    const std::string auth = "<SOUP version=\"1.0\"><auth usr=\"admin\" psw='pw-0xSECRET'/></SOUP>";
    const std::string search =
        "<vorn><search usr=\"u-0xSECRET\" pwd = \"pw-0xSECRET\" channels=\"1\"/></vorn>";
    P2PSDKSetLogLevel(6);
    pdtest::LogCapture log;
    soup()->OnMsgRead(&gone, auth.data(), static_cast<int32_t>(auth.size()));
    RecSearchRequest request;
    EXPECT_EQ(parse_remote_search_pack(search.data(), search.size(), &request), -1);
    const std::string& text = log.Text();
    EXPECT_NE(text.find("already disconect!! recv:"), std::string::npos) << text;
    EXPECT_NE(text.find("invalid_pack:"), std::string::npos) << text;
    EXPECT_EQ(text.find("0xSECRET"), std::string::npos) << text;
    EXPECT_NE(text.find("psw='***********'"), std::string::npos) << text;
}

// Host callbacks of the pan/tilt and settings commands, counted.
std::atomic<int> g_gated_calls{0};
int32_t CountedPtz(void*, const char*, const char*, const char*, const char*) {
    ++g_gated_calls;
    return 0;
}
int32_t CountedSettings(void*, const char*, char* out, int32_t size) {
    ++g_gated_calls;
    std::snprintf(out, static_cast<size_t>(size), "<SOUP version=\"1.0\"><settings/></SOUP>");
    return 0;
}

std::string VconData(int id, const std::string& payload, const std::string& length = "") {
    return "<SOUP version=\"1.1\"><vcon cmd=\"data\" id=\"" + std::to_string(id) + "\" length=\"" +
           (length.empty() ? std::to_string(payload.size()) : length) + "\"/></SOUP>" + payload;
}

std::string RecSearch(const std::string& count) {
    return "<vorn><recsearch usr=\"u\" pwd=\"p\" channels=\"1\" types=\"3\" date=\"2016-6-21\" "
           "begin=\"8:0:0\" end=\"9:0:0\" session_index=\"0\" session_count=\"" +
           count + "\"/></vorn>";
}

// Each row is one message of a hostile peer on its own session, followed
// by a devinfo: the peer gets the row's answer (a text holding `answer`,
// or nothing) and then the devinfo answer, nothing else. A peer that never
// logged in, or whose login was refused, reaches no host callback but the
// login's; a logged-in peer's fields out of every bound are refused or
// handed on within them.
TEST_F(HostileTest, HostilePeerTable) {
    g_gated_calls = 0;
    record_.OnPtzCtrl = &CountedPtz;
    record_.OnSettings = &CountedSettings;
    pdhost::MediaScript script;
    script.frames.push_back(pdtest::VideoFrame(1000, "frame"));
    script.loop = true;
    script.interval_ms = 5;
    host_.SetScript(0, 0, script);
    host_.SetTalkAnswer(0, true);
    host_.SetPullResult(0);
    Start();
    struct Row {
        const char* name;
        std::string message;
        std::string answer;  // "": none
    };
    const std::string kCreate =
        "<SOUP version=\"1.1\"><vcon cmd=\"create\" id=\"1\" app=\"spook\"/></SOUP>";
    const std::string kAudio =
        "<SOUP version=\"1.1\"><VoP2P cmd=\"data\" ticket=\"5\" length=\"4\" "
        "timestamp_ms=\"1\" enc=\"g711a\" samplerate=\"8000\" samplewidth=\"16\" "
        "channels=\"1\" compress=\"0.5\"/></SOUP>abcd";
    const Row gated[] = {
        {"live start", pdtest::StreamReq(0, 0), ""},
        {"live stop", pdtest::StreamReq(0, 0, "stop"), ""},
        {"pan/tilt",
         "<SOUP version=\"1.0\"><ptz chl=\"0\" act=\"up\" param1=\"1\" param2=\"2\"/></SOUP>", ""},
        {"settings read",
         "<SOUP version=\"1.0\"><settings method=\"read\"><vin0/></settings></SOUP>", ""},
        {"vcon create", kCreate, ""},
        {"vcon data", VconData(1, RecSearch("5")), ""},
        {"vcon destroy", "<SOUP version=\"1.1\"><vcon cmd=\"destroy\" id=\"1\"/></SOUP>", ""},
        {"talk call",
         "<SOUP version=\"1.1\"><VoP2P cmd=\"call\" ticket=\"5\" talkChn=\"0\"/></SOUP>", ""},
        {"talk audio", kAudio, ""},
        {"talk hang-up", "<SOUP version=\"1.1\"><VoP2P cmd=\"hangup\" ticket=\"5\"/></SOUP>", ""},
        {"alarm pull",
         "<SOUP version=\"1.1\"><AlarmMsg cmd=\"pull\" chn=\"0\" ticket=\"1\" "
         "type=\"img\"/></SOUP>",
         ""},
    };
    auto play = [&](LtcpClient* client, const Row& row) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(client->SendFrame(row.message));
        ASSERT_TRUE(client->SendFrame(pdclient::DevinfoRequest()));
        PeerUnit unit;
        ASSERT_TRUE(pdtest::NextUnit(client, &unit));
        if (!row.answer.empty()) {
            EXPECT_NE((unit.text + unit.payload).find(row.answer), std::string::npos)
                << unit.text << unit.payload;
            ASSERT_TRUE(pdtest::NextUnit(client, &unit));
        }
        EXPECT_NE(unit.text.find("<devinfo camcnt=\"2\"/>"), std::string::npos)
            << "unexpected: " << unit.text << unit.payload;
    };
    for (bool refused_login : {false, true}) {
        SCOPED_TRACE(refused_login ? "login refused" : "never logged in");
        auto client = Connect(false);
        if (refused_login) {
            EXPECT_NE(client->Call(pdclient::AuthRequest("admin", "wrong")).find("error=\"2\""),
                      std::string::npos);
        }
        for (const Row& row : gated) {
            play(client.get(), row);
        }
        EXPECT_TRUE(pdtest::Quiet(client.get(), 100)) << "nothing comes late";
    }
    EXPECT_EQ(host_.Events(), std::vector<std::string>{}) << "no host callback was reached";
    EXPECT_EQ(g_gated_calls.load(), 0);

    // Logged in: fields out of bounds.
    const std::string big(60000, 'p');
    const Row bounded[] = {
        {"stream 3", pdtest::StreamReq(0, 3), ""},
        {"stream -1", pdtest::StreamReq(0, -1), ""},
        {"channel past 32 bits, no such stream on the host",
         "<SOUP version=\"1.0\"><streamreq ch=\"vin99999999999\" stream=\"stream0\" "
         "opt=\"start\"/></SOUP>",
         ""},
        {"talk audio longer than its message",
         "<SOUP version=\"1.1\"><VoP2P cmd=\"data\" ticket=\"5\" length=\"99999\" "
         "timestamp_ms=\"1\" enc=\"g711a\" samplerate=\"8000\" samplewidth=\"16\" "
         "channels=\"1\" compress=\"0.5\"/></SOUP>abcd",
         ""},
        {"talk audio of negative length",
         "<SOUP version=\"1.1\"><VoP2P cmd=\"data\" ticket=\"5\" length=\"-4\" "
         "timestamp_ms=\"1\" enc=\"g711a\" samplerate=\"8000\" samplewidth=\"16\" "
         "channels=\"1\" compress=\"0.5\"/></SOUP>abcd",
         ""},
        {"pan/tilt texts of 60 KB",
         "<SOUP version=\"1.0\"><ptz chl=\"" + big + "\" act=\"" + big.substr(0, 100) +
             "\" param1=\"1\" param2=\"2\" ticket=\"t&amp;\"/></SOUP>",
         "<ptz error=\"0\" ticket=\"t&amp;\"/>"},
        {"settings write",
         "<SOUP version=\"1.0\"><settings method=\"writeAll\"><vin0/></settings></SOUP>", ""},
        {"alarm of an unknown type",
         "<SOUP version=\"1.1\"><AlarmMsg cmd=\"pull\" chn=\"0\" ticket=\"1\" "
         "type=\"thumbnail\"/></SOUP>",
         ""},
        {"alarm channel and ticket past 32 bits, echoed as sent",
         "<SOUP version=\"1.1\"><AlarmMsg cmd=\"pull\" chn=\"-99999999999\" ticket=\"0077\" "
         "type=\"img\"/></SOUP>",
         "chn=\"-99999999999\" ticket=\"0077\" type=\"img\" status=\"ok\""},
        {"vcon create", kCreate, ""},
        {"vcon data longer than its message", VconData(1, RecSearch("5"), "999999"), ""},
        {"record search of negative count", VconData(1, RecSearch("-1")), ""},
        {"record search of 2^31-1 items", VconData(1, RecSearch("2147483647")),
         "session_count=\"0\" session_total=\"0\""},
        {"replay open cut short", VconData(1, std::string("\xab\0\0\0\0\x05\0\0\0\0\x01\0", 12)),
         ""},
        {"vcon data for another id", VconData(7, RecSearch("5")), ""},
    };
    auto client = Connect(true);
    for (const Row& row : bounded) {
        play(client.get(), row);
    }
    EXPECT_TRUE(pdtest::Quiet(client.get(), 100)) << "nothing comes late";
    EXPECT_EQ(g_gated_calls.load(), 1) << "the one pan/tilt command";
    EXPECT_EQ(host_.CountEvents("open 2147483647 0 refused"), 1);
    EXPECT_EQ(host_.CountEvents("talk"), 0);
    EXPECT_EQ(host_.CountEvents("pull"), 1);
    EXPECT_EQ(host_.CountEvents("search"), 1);
    EXPECT_EQ(host_.CountEvents("rec open"), 0);
}

// A refused start (stream 9) right behind a good one never reaches the
// host: the sender opens the stream the good one asked for.
TEST_F(HostileTest, RefusedStreamNumberNeverReachesTheHost) {
    pdhost::MediaScript script;
    script.frames.push_back(pdtest::VideoFrame(1000, "frame"));
    script.loop = true;
    script.interval_ms = 5;
    host_.SetScript(0, 1, script);
    Start();
    for (int round = 0; round < 20; ++round) {
        auto client = Connect(true);
        ASSERT_TRUE(client->SendFrame(pdtest::StreamReq(0, 1)));
        ASSERT_TRUE(client->SendFrame(pdtest::StreamReq(0, 9)));
        ASSERT_TRUE(client->SendFrame(pdtest::StreamReq(0, 9, "stop")));
        ASSERT_TRUE(host_.WaitEvent("open 0 1", round + 1));
    }
    EXPECT_EQ(host_.CountEvents("open 0 9"), 0);
}

}  // namespace
