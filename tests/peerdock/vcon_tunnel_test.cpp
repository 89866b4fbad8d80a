// Tunnels of virtual connections to real loopback services (tools/pdhost's
// echo services), driven by LTCP peer clients: blocks whole both ways, the
// service's close, datagrams only from the service, two sessions racing
// for the service's address, and the tunnels' lifetime against a service
// that closes and a session that ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "echo_service.h"
#include "pd_log.h"
#include "record_host.h"
#include "vcon.h"
#include "vcon_fixture.h"
#include "vcon_tunnel.h"

namespace {

using pdclient::VconCreateRequest;
using pdclient::VconDataRequest;
using pdclient::VconDestroyRequest;
using pdhost::EchoService;
using pdtest::NextVcon;
using pdtest::VconHeader;

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (char& c : out) {
        c = static_cast<char>(gen());
    }
    return out;
}

class VconTunnelTest : public pdtest::VconFixture {
  protected:
    void SetUp() override {
        VconFixture::SetUp();
        ASSERT_TRUE(tcp_.Start());
        ASSERT_TRUE(udp_.Start());
        pdhost::SetSlotAddress(0, tcp_.address());
        pdhost::SetSlotAddress(1, udp_.address());
        Start();
        ASSERT_EQ(P2PSDKAddVconApp("spook-web", 0, pdhost::SlotAddrFn(0)), 0);
        ASSERT_EQ(P2PSDKAddVconApp("spook-dns", 1, pdhost::SlotAddrFn(1)), 0);
    }
    void TearDown() override {
        Stop();
        tcp_.Stop();
        udp_.Stop();
        for (int slot = 0; slot < pdhost::kAddrSlots; ++slot) {
            pdhost::ClearSlot(slot);
        }
        VconFixture::TearDown();
    }

    // Registers `name` (a SOCK_STREAM or SOCK_DGRAM service) at a loopback
    // port where nothing listens yet; `address` is that port's address.
    static bool RegisterDownService(const char* name, int kind, int slot, sockaddr_in* address) {
        const int probe = socket(AF_INET, kind | SOCK_CLOEXEC, 0);
        *address = pdtest::Loopback(0);
        socklen_t size = sizeof(*address);
        const bool bound =
            probe >= 0 &&
            bind(probe, reinterpret_cast<sockaddr*>(address), sizeof(*address)) == 0 &&
            getsockname(probe, reinterpret_cast<sockaddr*>(address), &size) == 0;
        if (probe >= 0) {
            close(probe);
        }
        pdhost::SetSlotAddress(slot, *address);
        return bound &&
               P2PSDKAddVconApp(name, kind == SOCK_STREAM ? 0 : 1, pdhost::SlotAddrFn(slot)) == 0;
    }

    EchoService tcp_{EchoService::Kind::kTcp};
    EchoService udp_{EchoService::Kind::kUdp};
};

// The first data opens the connection; blocks reach the service whole and
// its answers come back in messages of at most 10240 bytes, each behind
// its header, joining to what was sent.
TEST_F(VconTunnelTest, TcpBlocksTravelWholeBothWays) {
    auto client = Connect();
    Send(client.get(), VconCreateRequest(7, "spook-web"));
    EXPECT_TRUE(pdtest::Quiet(client.get(), 100)) << "a create is not answered";
    EXPECT_EQ(tcp_.Accepted(), 0) << "nothing opens before the first data";

    Send(client.get(), VconDataRequest(7, "hello"));
    std::string frame;
    ASSERT_EQ(client->RecvFrame(&frame, 5000), pdclient::LtcpClient::kFrame);
    EXPECT_EQ(frame, VconHeader(7, 5) + "hello");
    EXPECT_EQ(tcp_.Accepted(), 1);

    const std::string block = RandomBytes(60 * 1024, 1);
    Send(client.get(), VconDataRequest(7, block));
    ASSERT_TRUE(tcp_.WaitBytes(5 + block.size()));
    EXPECT_EQ(tcp_.Received().at(0), "hello" + block);
    std::string joined;
    std::vector<size_t> sizes;
    ASSERT_TRUE(pdtest::ReadVconBytes(client.get(), 7, block.size(), &joined, &sizes));
    EXPECT_EQ(joined, block);

    // 100 KiB from the service.
    const std::string more = RandomBytes(100 * 1024, 2);
    Send(client.get(), VconDataRequest(7, more.substr(0, 60 * 1024)));
    Send(client.get(), VconDataRequest(7, more.substr(60 * 1024)));
    joined.clear();
    sizes.clear();
    ASSERT_TRUE(pdtest::ReadVconBytes(client.get(), 7, more.size(), &joined, &sizes));
    EXPECT_EQ(joined, more);
    EXPECT_GE(sizes.size(), 10u);
    for (size_t size : sizes) {
        EXPECT_LE(size, kVconRelayData);
        EXPECT_GT(size, 0u);
    }
    EXPECT_EQ(tcp_.Accepted(), 1) << "one connection per vcon";
}

// The service closing ends the tunnel: the relay's lines, the vcon gone,
// later data answered by nothing and sent nowhere, and no SIGPIPE for the
// host although data was sent into the closed connection.
TEST_F(VconTunnelTest, ServiceCloseEndsTheTunnel) {
    struct sigaction old_action {};
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, &old_action);

    auto client = Connect();
    P2PSDKSetLogLevel(6);
    pdtest::LogCapture log;
    Send(client.get(), VconCreateRequest(3, "spook-web"));
    Send(client.get(), VconDataRequest(3, "ping"));
    pdclient::VconMessage echo;
    ASSERT_TRUE(NextVcon(client.get(), &echo));
    EXPECT_EQ(echo.payload, "ping");

    tcp_.CloseAll();
    for (int i = 0; i < 20; ++i) {
        Send(client.get(), VconDataRequest(3, std::string(4096, 'x')));
    }
    ASSERT_TRUE(pdtest::WaitUntil([] { return PdVconRecordsForTest() == 0; }));
    Send(client.get(), VconDataRequest(3, "anyone?"));
    EXPECT_TRUE(pdtest::Quiet(client.get(), 200));
    EXPECT_EQ(tcp_.Accepted(), 1) << "a closed tunnel does not open again";
    EXPECT_EQ(PdVconRelayBuffersForTest(), 0);
    client->Close();
    ASSERT_TRUE(pdtest::WaitUntil([this] { return Sessions() == 0; }));
    P2PSDKSetLogLevel(0);

    const std::string& text = log.Text();
    EXPECT_NE(text.find("\"spook-web\" create vcon[3] over p2p!"), std::string::npos);
    EXPECT_NE(text.find("[ ERROR]"), std::string::npos);
    EXPECT_NE(text.find(":Malloc, sz:10496, cnt:1"), std::string::npos) << text;
    EXPECT_NE(text.find("service \"spook-web\" already disconect"), std::string::npos);
    EXPECT_NE(text.find(": Free, sz:10496, cnt:0"), std::string::npos);
    EXPECT_NE(text.find("exit thread vcon_tcp_rcv! tcpAlive:1 vconTrigger:1,ref:1"),
              std::string::npos);
    sigaction(SIGPIPE, &old_action, nullptr);
}

// Destroy closes the tunnel: the service sees its connection end, the
// record goes, and the id is free for a new vcon.
TEST_F(VconTunnelTest, DestroyClosesTheConnection) {
    auto client = Connect();
    Send(client.get(), VconCreateRequest(3, "spook-web"));
    Send(client.get(), VconDataRequest(3, "one"));
    pdclient::VconMessage echo;
    ASSERT_TRUE(NextVcon(client.get(), &echo));
    Send(client.get(), VconDestroyRequest(3));
    ASSERT_TRUE(pdtest::WaitUntil([] { return PdVconRecordsForTest() == 0; }));
    EXPECT_EQ(OnlySessionWorkers(), 0);

    Send(client.get(), VconCreateRequest(3, "spook-web"));
    Send(client.get(), VconDataRequest(3, "two"));
    ASSERT_TRUE(NextVcon(client.get(), &echo));
    EXPECT_EQ(echo.payload, "two");
    EXPECT_EQ(tcp_.Accepted(), 2);
}

// A UDP service: one datagram per block, one message per answer, and only
// the service's datagrams reach the client.
TEST_F(VconTunnelTest, UdpDatagramsOnlyFromTheService) {
    auto client = Connect();
    Send(client.get(), VconCreateRequest(4, "spook-dns"));
    const std::vector<std::string> blocks = {"a", "bb", RandomBytes(3000, 3)};
    for (const std::string& block : blocks) {
        Send(client.get(), VconDataRequest(4, block));
        pdclient::VconMessage answer;
        ASSERT_TRUE(NextVcon(client.get(), &answer));
        EXPECT_EQ(answer.id, 4);
        EXPECT_EQ(answer.payload, block);
    }
    EXPECT_EQ(udp_.Received(), blocks);

    // A stranger on the machine sends to the tunnel's port.
    sockaddr_in tunnel = udp_.LastPeer();
    int stranger = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(stranger, 0);
    ASSERT_EQ(
        sendto(stranger, "spoofed", 7, 0, reinterpret_cast<sockaddr*>(&tunnel), sizeof(tunnel)), 7);
    close(stranger);
    EXPECT_TRUE(pdtest::Quiet(client.get(), 300));
}

// A UDP service that is not up yet refuses the first datagram; the tunnel
// stays and reaches the service once it listens.
TEST_F(VconTunnelTest, UdpTunnelOutlivesARefusedDatagram) {
    sockaddr_in address{};
    ASSERT_TRUE(RegisterDownService("spook-late", SOCK_DGRAM, 2, &address));

    auto client = Connect();
    Send(client.get(), VconCreateRequest(6, "spook-late"));
    Send(client.get(), VconDataRequest(6, "early"));
    EXPECT_TRUE(pdtest::Quiet(client.get(), 300));
    ASSERT_EQ(PdVconRecordsForTest(), 1) << "the refusal ended the tunnel";

    const int late = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(late, 0);
    ASSERT_EQ(bind(late, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    timeval wait = {5, 0};
    setsockopt(late, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    Send(client.get(), VconDataRequest(6, "later"));
    // On a loaded machine the tunnel may send "early" only once the service
    // is up (nothing refused it then): it arrives first and is passed over.
    char got[16] = {};
    sockaddr_in from{};
    socklen_t from_size = sizeof(from);
    std::string received;
    do {
        from_size = sizeof(from);
        const ssize_t n =
            recvfrom(late, got, sizeof(got), 0, reinterpret_cast<sockaddr*>(&from), &from_size);
        received.assign(got, n > 0 ? static_cast<size_t>(n) : 0);
    } while (received == "early");
    ASSERT_EQ(received, "later");
    ASSERT_EQ(sendto(late, "back", 4, 0, reinterpret_cast<sockaddr*>(&from), from_size), 4);
    pdclient::VconMessage answer;
    ASSERT_TRUE(NextVcon(client.get(), &answer));
    EXPECT_EQ(answer.id, 6);
    EXPECT_EQ(answer.payload, "back");
    close(late);
}

// A TCP service that was down when the tunnel first opened: destroyed and
// made again, the vcon's next data opens the tunnel once more.
TEST_F(VconTunnelTest, RemadeVconRetriesATunnelThatFailedToOpen) {
    sockaddr_in address{};
    ASSERT_TRUE(RegisterDownService("spook-retry", SOCK_STREAM, 3, &address));

    auto client = Connect();
    Send(client.get(), VconCreateRequest(8, "spook-retry"));
    Send(client.get(), VconDataRequest(8, "first"));
    EXPECT_TRUE(pdtest::Quiet(client.get(), 200));
    Send(client.get(), VconDestroyRequest(8));

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    Send(client.get(), VconCreateRequest(8, "spook-retry"));
    Send(client.get(), VconDataRequest(8, "second"));
    timeval wait = {5, 0};
    setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    const int service = accept(listener, nullptr, nullptr);
    ASSERT_GE(service, 0) << "the tunnel did not open again";
    setsockopt(service, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    char got[16] = {};
    ASSERT_EQ(recv(service, got, 6, MSG_WAITALL), 6);
    EXPECT_EQ(std::string(got, 6), "second");
    close(service);
    close(listener);
}

// The address function runs for each opening with the vcon's own address
// block: two sessions opening at once each connect where their own call
// said, even though the function's answers alternate.
std::atomic<int> g_calls{0};
std::atomic<uint16_t> g_ports[2];

int32_t AlternatingAddress(sockaddr_in* out) {
    int call = g_calls.fetch_add(1);
    *out = pdtest::Loopback(htons(g_ports[call % 2].load()));
    // Widens the window in which a shared address block would be
    // overwritten by the other session's call.
    struct timespec pause = {0, 3000000L};
    nanosleep(&pause, nullptr);
    return 0;
}

TEST_F(VconTunnelTest, TwoSessionsConnectWhereTheirOwnCallSaid) {
    EchoService other(EchoService::Kind::kTcp);
    ASSERT_TRUE(other.Start());
    g_ports[0].store(tcp_.port());
    g_ports[1].store(other.port());
    g_calls.store(0);
    ASSERT_EQ(P2PSDKAddVconApp("spook-race", 0, &AlternatingAddress), 0);
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        auto a = Connect();
        auto b = Connect();
        std::atomic<int> echoed{0};
        auto open = [&echoed](pdclient::LtcpClient* client, const std::string& text) {
            client->SendFrame(VconCreateRequest(1, "spook-race"));
            client->SendFrame(VconDataRequest(1, text));
            pdclient::VconMessage echo;
            if (NextVcon(client, &echo) && echo.payload == text) {
                echoed.fetch_add(1);
            }
        };
        std::thread first(open, a.get(), "from a");
        std::thread second(open, b.get(), "from b");
        first.join();
        second.join();
        EXPECT_EQ(echoed.load(), 2);
    }
    EXPECT_EQ(g_calls.load(), 2 * kRounds);
    EXPECT_EQ(tcp_.Accepted(), kRounds);
    EXPECT_EQ(other.Accepted(), kRounds);
}

// A client that keeps sending while its service closes, round after round:
// no crash, no leak, no record or buffer left (ASan, TSan).
TEST_F(VconTunnelTest, DataWhileTheServiceClosesManyRounds) {
    auto client = Connect();
    constexpr int kRounds = 1000;
    for (int round = 0; round < kRounds; ++round) {
        int id = round % 50;
        Send(client.get(), VconCreateRequest(id, "spook-web"));
        Send(client.get(), VconDataRequest(id, "x"));
        pdclient::VconMessage echo;
        ASSERT_TRUE(NextVcon(client.get(), &echo)) << "round " << round;
        std::thread closer([this] { tcp_.CloseAll(); });
        for (int i = 0; i < 3; ++i) {
            Send(client.get(), VconDataRequest(id, "late"));
        }
        closer.join();
        ASSERT_TRUE(pdtest::WaitUntil([] { return PdVconRecordsForTest() == 0; }))
            << "round " << round;
        // Echoes of "late" that made it before the close are dropped here.
        while (!pdtest::Quiet(client.get(), 0)) {
        }
    }
    EXPECT_EQ(tcp_.Accepted(), kRounds);
}

// A session that ends with 20 tunnels and 5 replays at work: every worker
// ends, every record and buffer is freed, every recording closed, and no
// thread is left.
TEST_F(VconTunnelTest, SessionEndStopsEveryWorker) {
    pdhost::MediaScript recording;
    recording.loop = true;
    recording.interval_ms = 5;
    recording.frames.push_back(pdtest::VideoFrame(0, std::string(2000, 'f')));
    host_.records().SetRecording(recording);
    int threads = pdtest::CountThreads();

    auto client = Connect();
    for (int id = 1; id <= 20; ++id) {
        Send(client.get(), VconCreateRequest(id, "spook-web"));
        Send(client.get(), VconDataRequest(id, "hi"));
        pdclient::VconMessage echo;
        ASSERT_TRUE(NextVcon(client.get(), &echo));
    }
    for (int id = 101; id <= 105; ++id) {
        Send(client.get(), VconCreateRequest(id, "spook"));
        Send(client.get(), VconDataRequest(id, pdclient::BubbleRequest(0, 0)));
        Send(client.get(), VconDataRequest(id, pdclient::ReplayOpen(1, 1, 0, 100)));
    }
    ASSERT_TRUE(host_.WaitEvent("rec open", 5));
    EXPECT_EQ(OnlySessionWorkers(), 25);
    EXPECT_EQ(PdVconRelayBuffersForTest(), 20);

    client->Close();
    // The session leaves the list first, then ends its workers and frees
    // what is left.
    ASSERT_TRUE(pdtest::WaitUntil([] { return PdVconRecordsForTest() == 0; }));
    EXPECT_EQ(PdVconRelayBuffersForTest(), 0);
    EXPECT_EQ(host_.records().Closes(), 5);
    EXPECT_TRUE(tcp_.WaitBytes(40));
    EXPECT_EQ(pdtest::SettledThreads(threads), threads);
}

// The library's stop ends the tunnels and replays of every session.
TEST_F(VconTunnelTest, StopEndsTunnelsOfEverySession) {
    pdhost::MediaScript recording;
    recording.loop = true;
    recording.frames.push_back(pdtest::VideoFrame(0, std::string(100, 'f')));
    host_.records().SetRecording(recording);
    std::vector<std::unique_ptr<pdclient::LtcpClient>> clients;
    for (int c = 0; c < 3; ++c) {
        clients.push_back(Connect());
        Send(clients.back().get(), VconCreateRequest(1, "spook-web"));
        Send(clients.back().get(), VconDataRequest(1, "hi"));
        Send(clients.back().get(), VconCreateRequest(2, "spook"));
        Send(clients.back().get(), VconDataRequest(2, pdclient::BubbleRequest(0, 0)));
        Send(clients.back().get(), VconDataRequest(2, pdclient::ReplayOpen(1, 1, 0, 100)));
    }
    ASSERT_TRUE(host_.WaitEvent("rec open", 3));
    ASSERT_TRUE(tcp_.WaitBytes(6));
    Stop();
    EXPECT_EQ(PdVconRecordsForTest(), 0);
    EXPECT_EQ(host_.records().Closes(), 3);
}

}  // namespace
