// End to end over the cloud path: a peer client's engine stream reaches the
// SOUP server through the cloud session, and the library starts and stops
// again and again with the cloud session logged in or logging in.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cloud_fixture.h"
#include "engine_fixture.h"
#include "llist.h"
#include "pd_test_util.h"

namespace {

using pdtest::Engine;
using pdtest::UdxEvent;

class CloudPathTest : public pdtest::CloudFixture {};

// The device's UDX port as a host engineer finds it: in "p2p.info".
uint16_t UdxPortFromStatusFile(const std::string& status) {
    const std::string key = "\"UdxListenPort\":\"";
    size_t at = status.find(key);
    return at == std::string::npos
               ? 0
               : static_cast<uint16_t>(std::atoi(status.c_str() + at + key.size()));
}

TEST_F(CloudPathTest, EngineClientLogsInAndReadsDevinfoByTheReplyRule) {
    Start();
    uint16_t port = UdxPortFromStatusFile(StatusFile());
    ASSERT_NE(port, 0);
    Engine client;
    sockaddr_in device = pdtest::Address("127.0.0.1", port);
    IUdxTcp* stream = client.udx->Connect(&device);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(client.sink.WaitCount(UdxEvent::kConnect, 1));
    ASSERT_EQ(client.sink.Of(UdxEvent::kConnect).at(0).error, 0);

    const std::string auth = "<SOUP version=\"1.0\"><auth usr=\"admin\" psw=\"s3cret\"/></SOUP>";
    ASSERT_EQ(stream->SendMsg(auth.data(), static_cast<int32_t>(auth.size())), 1);
    ASSERT_TRUE(client.sink.WaitCount(UdxEvent::kRead, 1));
    EXPECT_EQ(client.sink.Of(UdxEvent::kRead).at(0).data,
              "<SOUP version=\"1.0\"><auth usr=\"admin\" psw=\"s3cret\" error=\"0\"/></SOUP>")
        << "a 1.0 message is answered as stream bytes";

    const std::string devinfo = "<SOUP version=\"2.0\"><devinfo/></SOUP>";
    ASSERT_EQ(stream->Send(devinfo.data(), static_cast<int32_t>(devinfo.size())), 1);
    ASSERT_TRUE(client.sink.WaitCount(UdxEvent::kMsgRead, 1));
    EXPECT_EQ(client.sink.Of(UdxEvent::kMsgRead).at(0).data,
              "<SOUP version=\"1.0\"><devinfo camcnt=\"2\"/></SOUP>")
        << "a 2.0 message is answered as one message";
    EXPECT_EQ(LListSize(PdRunningSoupForTest()->sessions()), 1);

    const sockaddr_in* local = client.udx->GetLocalAddr();
    const std::string client_addr = "127.0.0.1:" + std::to_string(ntohs(local->sin_port));
    stream->Close();
    ASSERT_TRUE(client.sink.WaitCount(UdxEvent::kBroken, 1));
    ASSERT_TRUE(pdtest::WaitUntil([] {
        return LListSize(PdRunningSoupForTest()->sessions()) == 0;
    })) << "the disconnect ends the session";
    EXPECT_TRUE(host_.WaitCount("traversal 1 12 " + client_addr, 1));
    // A direct stream that matches no hole record and names no channel
    // changes neither task.
    EXPECT_TRUE(pdtest::HoleRecords(Udxa()).empty());
    TurnStateForTest turn = TurnStateOfForTest(Udxa()->turn);
    EXPECT_EQ(turn.refs, 0);
    EXPECT_EQ(turn.channels, 0);
}

// Start and stop with the cloud session at every stage (resolving,
// detecting the NAT type, logging in, online): no thread is left and no
// stop takes long.
TEST_F(CloudPathTest, FiftyStartsAndStopsWithTheCloudSessionRunning) {
    int threads = pdtest::BaselineThreads();
    P2PSDKSetLogLevel(0);
    record_ = host_.Record();
    int64_t worst_ms = 0;
    for (int cycle = 0; cycle < 50; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        int logins = cloud_.Count(10000);
        ASSERT_EQ(P2PSDKInit(&record_), 0);
        if (cycle % 10 == 0) {
            ASSERT_TRUE(cloud_.WaitCount(10000, logins + 1, 10000));
        } else if (cycle % 10 == 5) {
            ASSERT_TRUE(stun_.WaitRequests(stun_.Requests().size() + 1, 10000));
        }
        auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(P2PSDKDeinit(), 0);
        int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
        worst_ms = std::max(worst_ms, ms);
        ASSERT_EQ(pdtest::SettledThreads(threads), threads);
    }
    EXPECT_LT(worst_ms, 2000);
}

}  // namespace
