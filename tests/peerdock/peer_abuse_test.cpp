// Peers that misbehave across the library's parts on 127.0.0.1: frames cut
// at every byte, talk and live clients that vanish mid-frame while the host
// pushes, and the stop racing all of them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ltcp_client.h"
#include "media_fixture.h"
#include "peer_stream.h"
#include "soup_sessions.h"

namespace {

using pdclient::LtcpClient;
using pdclient::PeerUnit;

std::string Frame(const std::string& payload) {
    std::string frame = "LTCP";
    uint32_t len = htonl(static_cast<uint32_t>(payload.size()));
    frame.append(reinterpret_cast<const char*>(&len), 4);
    return frame + payload;
}

std::string TalkCall(int chn) {
    return "<SOUP version=\"1.1\"><VoP2P cmd=\"call\" ticket=\"1\" talkChn=\"" +
           std::to_string(chn) + "\"/></SOUP>";
}

std::string ClientAudio(const std::string& payload) {
    return "<SOUP version=\"1.1\"><VoP2P cmd=\"data\" ticket=\"5\" length=\"" +
           std::to_string(payload.size()) +
           "\" timestamp_ms=\"1\" enc=\"g711a\" samplerate=\"8000\" samplewidth=\"16\" "
           "channels=\"1\" compress=\"0.5\"/></SOUP>" +
           payload;
}

class PeerAbuseTest : public pdtest::MediaFixture {};

// Three messages sent one byte per segment are each answered once.
TEST_F(PeerAbuseTest, FramesCutAtEveryByteAreServed) {
    Start();
    LtcpClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port_));
    int on = 1;
    setsockopt(client.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    std::string bytes = Frame(pdclient::AuthRequest("admin", "secret")) +
                        Frame(pdclient::DevinfoRequest()) + Frame(pdclient::DevinfoRequest());
    for (char c : bytes) {
        ASSERT_TRUE(client.SendRaw(&c, 1));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::string reply;
    ASSERT_EQ(client.RecvFrame(&reply, 5000), LtcpClient::kFrame);
    EXPECT_NE(reply.find("error=\"0\""), std::string::npos) << reply;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(client.RecvFrame(&reply, 5000), LtcpClient::kFrame);
        EXPECT_NE(reply.find("<devinfo camcnt=\"2\"/>"), std::string::npos) << reply;
    }
}

// A talk client leaves half-way through a frame of its audio while the
// host keeps sending device audio: each talk is closed once, the host's
// sends end with -1, and the next client is served.
TEST_F(PeerAbuseTest, TalkClientVanishingMidFrameWhileTheHostSends) {
    host_.SetTalkAnswer(0, true);
    Start();
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        auto client = Connect(true, "1.1");
        std::string answer = client->Call(TalkCall(0));
        ASSERT_NE(answer.find("status=\"ok\""), std::string::npos) << answer;
        host_.StartTalkSender(host_.LastTalkSession(),
                              {pdtest::AudioFrame(1, std::string(900, 'a'))}, 1);
        std::string frame = Frame(ClientAudio(std::string(3000, 'b')));
        ASSERT_TRUE(client->SendRaw(frame.data(), frame.size() / 2));
        client->Close();
        ASSERT_TRUE(pdtest::WaitUntil([&] { return Sessions() == 0; }));
        host_.StopTalkSender();
    }
    EXPECT_EQ(host_.TalkOpens(), kRounds);
    EXPECT_EQ(host_.TalkCloses(), kRounds);
    EXPECT_EQ(host_.DoubleCloses(), 0);
    auto late = Connect(true);
    EXPECT_NE(late->Call(pdclient::DevinfoRequest()).find("camcnt"), std::string::npos);
}

// The stop comes while clients watch live video, talk and leave: it ends
// every session, closes every stream and talk once, and returns.
TEST_F(PeerAbuseTest, StopRacingWatchersTalkersAndLeavers) {
    pdhost::MediaScript script;
    script.frames.push_back(pdtest::VideoFrame(1000, std::string(20000, 'v')));
    script.loop = true;
    script.interval_ms = 1;
    host_.SetScript(0, 1, script);
    host_.SetTalkAnswer(0, true);
    for (int round = 0; round < 5; ++round) {
        Start();
        std::vector<std::unique_ptr<LtcpClient>> clients;
        for (int i = 0; i < 6; ++i) {
            clients.push_back(Connect(true, "1.1"));
            ASSERT_TRUE(clients.back()->SendFrame(pdtest::StreamReq(0, 1)));
            ASSERT_TRUE(clients.back()->SendFrame(TalkCall(0)));
        }
        ASSERT_TRUE(host_.WaitEvent("open 0 1", 6 * (round + 1)));
        std::atomic<bool> stop{false};
        std::thread leaver([&] {
            for (int i = 0; i < 3 && !stop.load(); ++i) {
                clients[static_cast<size_t>(i)]->Close();
            }
        });
        auto begin = std::chrono::steady_clock::now();
        Stop();
        stop.store(true);
        leaver.join();
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
        EXPECT_EQ(host_.CountEvents("open 0 1"), host_.CountEvents("close 0 1"))
            << "round " << round;
        EXPECT_EQ(host_.TalkOpens(), host_.TalkCloses());
        EXPECT_EQ(host_.DoubleCloses(), 0);
    }
}

// Engine clients that watch, talk and go away while the host pushes frames
// and audio: each live stream and talk is closed once and the device keeps
// serving.
TEST_F(PeerAbuseTest, EngineClientsLeavingWhileTheHostPushes) {
    pdhost::MediaScript script;
    script.frames.push_back(pdtest::VideoFrame(1000, std::string(60000, 'v')));
    script.loop = true;
    script.interval_ms = 1;
    host_.SetScript(0, 1, script);
    host_.SetTalkAnswer(0, true);
    Start();
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        auto client = std::make_unique<pdtest::EngineClient>(EnginePort());
        ASSERT_TRUE(client->connected());
        ASSERT_TRUE(client->Send(pdclient::AuthRequest("admin", "secret", "1.1")));
        ASSERT_TRUE(client->Send(pdtest::StreamReq(0, 1)));
        ASSERT_TRUE(client->Send(TalkCall(0)));
        ASSERT_TRUE(host_.WaitEvent("open 0 1", round + 1));
        ASSERT_TRUE(pdtest::WaitUntil([&] { return host_.TalkOpens() == round + 1; }));
        host_.StartTalkSender(host_.LastTalkSession(),
                              {pdtest::AudioFrame(1, std::string(900, 'a'))}, 1);
        if (round % 2 == 0) {
            client->Drop();
        }
        client.reset();
        ASSERT_TRUE(pdtest::WaitUntil([&] { return Sessions() == 0; }, 15000));
        host_.StopTalkSender();
    }
    EXPECT_EQ(host_.CountEvents("close 0 1"), kRounds);
    EXPECT_EQ(host_.TalkCloses(), kRounds);
    EXPECT_EQ(host_.DoubleCloses(), 0);
    auto late = std::make_unique<pdtest::EngineClient>(EnginePort());
    ASSERT_TRUE(late->Send(pdclient::DevinfoRequest()));
    PeerUnit unit;
    EXPECT_TRUE(late->Next(&unit));
}

// A client that sends starts and stops for two channels as fast as it can
// and leaves in the middle: the host sees every stream it opened closed
// once, and nothing after the session's end.
TEST_F(PeerAbuseTest, StartStopStormThenLeaving) {
    pdhost::MediaScript script;
    script.frames.push_back(pdtest::VideoFrame(1000, std::string(3000, 'v')));
    script.loop = true;
    script.interval_ms = 1;
    host_.SetScript(0, 1, script);
    host_.SetScript(1, 1, script);
    Start();
    for (int round = 0; round < 5; ++round) {
        auto client = Connect(true);
        std::string burst;
        for (int i = 0; i < 300; ++i) {
            burst += Frame(pdtest::StreamReq(i % 2, 1, i % 3 == 2 ? "stop" : "start"));
        }
        ASSERT_TRUE(client->SendRaw(burst.data(), burst.size()));
        client->Close();
        ASSERT_TRUE(pdtest::WaitUntil([&] { return Sessions() == 0; }, 15000));
        int opens = host_.CountEvents("open ");
        EXPECT_EQ(opens, host_.CountEvents("close ")) << "round " << round;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(opens, host_.CountEvents("open ")) << "nothing opens after the end";
    }
}

// Answers that echo what the peer sent are sent whole however long it was:
// a long account that the host accepts reads back as accepted, a long
// ticket comes back as it went.
TEST_F(PeerAbuseTest, EchoingAnswersAreNeverCut) {
    const std::string user = "installer-" + std::string(40, 'u') + "@example.com";
    const std::string password = std::string(30, 'p') + "&<\"" + std::string(30, 'q');
    host_.SetLogin(user, password);
    Start();
    auto client = Connect(false);
    std::string reply = client->Call(pdclient::AuthRequest(user, password));
    EXPECT_EQ(pdclient::XmlAttr(reply, "error"), "0") << reply;
    EXPECT_EQ(pdclient::XmlAttr(reply, "usr"), user) << reply;
    EXPECT_EQ(reply.substr(reply.size() - 7), "</SOUP>") << reply;

    const std::string ticket(400, '7');
    reply = client->Call(
        "<SOUP version=\"1.0\"><ptz chl=\"1\" act=\"up\" param1=\"0\" "
        "param2=\"0\" ticket=\"" +
        ticket + "\"/></SOUP>");
    EXPECT_EQ(pdclient::XmlAttr(reply, "ticket"), ticket) << reply;
    EXPECT_EQ(reply.substr(reply.size() - 7), "</SOUP>") << reply;
}

}  // namespace
