// Live streaming end to end over the local TCP service: the start's gate
// and refusals, switching channels, failed opens, the buffer's limits, a
// read failure racing a start, channel descriptions, heads on the wire, and
// clients or a stop that end sessions mid-stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live.h"
#include "media_fixture.h"
#include "pd_clock.h"
#include "pd_log.h"
#include "soup.h"

namespace {

using pdclient::PeerUnit;
using pdtest::NextUnit;
using pdtest::Quiet;
using pdtest::StreamReq;

std::string StartReply(int ch, int stream, const std::string& des = "CAM") {
    return "<SOUP version=\"1.0\"><streamreq ch=\"vin" + std::to_string(ch) + "\" stream=\"stream" +
           std::to_string(stream) + "\" opt=\"start\" cam_des=\"" + des + "\"/></SOUP>";
}

// A script of n numbered frames, then none.
pdhost::MediaScript Numbered(int n, const std::string& tag, bool loop = false) {
    pdhost::MediaScript script;
    for (int i = 0; i < n; ++i) {
        script.frames.push_back(pdtest::VideoFrame(1000u * i, tag + std::to_string(i)));
    }
    script.loop = loop;
    return script;
}

class LiveTest : public pdtest::MediaFixture {};

TEST_F(LiveTest, RefusedStartsSendNothing) {
    host_.SetScript(0, 0, Numbered(3, "f"));
    Start();
    P2PSDKSetLogLevel(3);
    pdtest::LogCapture log;
    auto guest = Connect(false);
    ASSERT_TRUE(guest->SendFrame(StreamReq(0, 0)));
    EXPECT_TRUE(Quiet(guest.get()));
    auto client = Connect();
    ASSERT_TRUE(client->SendFrame(StreamReq(0, 3)));
    ASSERT_TRUE(client->SendFrame(StreamReq(0, -1)));
    EXPECT_TRUE(Quiet(client.get()));
    P2PSDKSetLogLevel(0);
    const std::string e = "[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] ";
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{e + "streamreq not login yet?\?!",
                                        e + "invalid stream No:3", e + "invalid stream No:-1"}));
    EXPECT_EQ(host_.CountEvents("open"), 0);
}

// A second start switches: the first stream is closed before the second
// opens, each start has its reply, frames follow their reply.
TEST_F(LiveTest, SwitchingChannelsClosesBeforeItOpens) {
    host_.SetScript(0, 0, Numbered(2, "a"));
    host_.SetScript(1, 0, Numbered(2, "b"));
    Start();
    auto client = Connect();
    ASSERT_TRUE(client->SendFrame(StreamReq(0, 0)));
    PeerUnit unit;
    ASSERT_TRUE(NextUnit(client.get(), &unit));
    EXPECT_EQ(unit.text, StartReply(0, 0));
    for (const char* payload : {"a0", "a1"}) {
        ASSERT_TRUE(NextUnit(client.get(), &unit));
        EXPECT_EQ(unit.payload, payload);
    }
    ASSERT_TRUE(client->SendFrame(StreamReq(1, 0)));
    ASSERT_TRUE(NextUnit(client.get(), &unit));
    EXPECT_EQ(unit.text, StartReply(1, 0));
    ASSERT_TRUE(NextUnit(client.get(), &unit));
    EXPECT_EQ(unit.payload, "b0");
    EXPECT_EQ(host_.Events(), (std::vector<std::string>{"open 0 0", "close 0 0", "open 1 0"}));

    // A stop closes the stream and leaves the sender idle; a start after
    // it opens again with a new reply.
    ASSERT_TRUE(client->SendFrame(StreamReq(1, 0, "stop")));
    ASSERT_TRUE(host_.WaitEvent("close 1 0"));
    ASSERT_TRUE(client->SendFrame(StreamReq(0, 0)));
    do {
        ASSERT_TRUE(NextUnit(client.get(), &unit));
    } while (unit.kind == PeerUnit::kLive);  // frames sent before the stop
    EXPECT_EQ(unit.text, StartReply(0, 0));
    ASSERT_TRUE(NextUnit(client.get(), &unit));
    EXPECT_EQ(unit.payload, "a0");
}

TEST_F(LiveTest, FailedOpenGetsNoReplyAndTheNextStartWorks) {
    host_.SetScript(0, 1, Numbered(1, "ok"));
    Start();
    auto client = Connect();
    ASSERT_TRUE(client->SendFrame(StreamReq(1, 1)));  // no such channel on the host
    ASSERT_TRUE(host_.WaitEvent("open 1 1 refused"));
    EXPECT_TRUE(Quiet(client.get()));
    ASSERT_TRUE(client->SendFrame(StreamReq(0, 1)));
    PeerUnit unit;
    ASSERT_TRUE(NextUnit(client.get(), &unit));
    EXPECT_EQ(unit.text, StartReply(0, 1));
    ASSERT_TRUE(NextUnit(client.get(), &unit));
    EXPECT_EQ(unit.payload, "ok0");
}

// Stream 1's buffer holds 314572 bytes: 40 for the head, 314532 of frame.
TEST_F(LiveTest, FrameOfExactlyTheCapacityPassesOneMoreEndsTheStream) {
    pdhost::MediaScript script;
    std::string full(314532, '\0');
    for (size_t i = 0; i < full.size(); ++i) {
        full[i] = static_cast<char>(i * 7);
    }
    script.frames.push_back(pdtest::VideoFrame(0, full));
    script.frames.push_back(pdtest::VideoFrame(40, std::string(314533, 'x')));
    host_.SetScript(0, 1, script);
    Start();
    P2PSDKSetLogLevel(3);
    pdtest::LogCapture log;
    auto client = Connect();
    ASSERT_TRUE(client->SendFrame(StreamReq(0, 1)));
    PeerUnit unit;
    ASSERT_TRUE(NextUnit(client.get(), &unit));
    ASSERT_TRUE(NextUnit(client.get(), &unit));
    EXPECT_EQ(unit.payload, full);
    ASSERT_TRUE(host_.WaitEvent("close 0 1"));
    EXPECT_TRUE(Quiet(client.get()));
    EXPECT_EQ(host_.CountEvents("close"), 1);
    P2PSDKSetLogLevel(0);
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] P2PSDK ERR:ReadFrame size 314533 > capacity "
              "314532");
    EXPECT_EQ(lines[1].rfind("[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] P2PSDK ERR:ReadFrame failed!! "
                             "stream_ctx[",
                             0),
              0u);
}

// The sender ends on a failed read while the next start is on its way: the
// start is taken up by the ending sender or by a new one, never lost.
TEST_F(LiveTest, StartRacingTheEndOfTheSenderIsServed) {
    pdhost::MediaScript script = Numbered(1, "x");
    pdhost::MediaFrame failure;
    failure.result = -1;
    script.frames.push_back(failure);
    host_.SetScript(0, 2, script);
    Start();
    auto client = Connect();
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(client->SendFrame(StreamReq(0, 2)));
        PeerUnit unit;
        ASSERT_TRUE(NextUnit(client.get(), &unit));
        ASSERT_EQ(unit.text, StartReply(0, 2));
        ASSERT_TRUE(NextUnit(client.get(), &unit));
        ASSERT_EQ(unit.payload, "x0");
    }
    ASSERT_TRUE(host_.WaitEvent("close", 50));
    EXPECT_EQ(host_.CountEvents("open"), 50);
}

TEST_F(LiveTest, ChannelDescriptions) {
    host_.SetScript(0, 0, Numbered(1, "a"));
    host_.SetScript(1, 0, Numbered(1, "b"));
    host_.SetScript(3, 0, Numbered(1, "d"));
    Start();
    auto client = Connect();
    auto reply_for = [&](int ch) {
        EXPECT_TRUE(client->SendFrame(StreamReq(ch, 0)));
        PeerUnit unit;
        while (NextUnit(client.get(), &unit)) {
            if (unit.kind == PeerUnit::kText) {
                return unit.text;
            }
        }
        return std::string();
    };
    EXPECT_EQ(reply_for(0), StartReply(0, 0));
    ASSERT_EQ(P2PSDKSetCamDes(1, "Front door"), 0);
    EXPECT_EQ(reply_for(1), StartReply(1, 0, "Front door"));

    // The table keeps the size it had at the start: a channel added later
    // has no description.
    P2PDeviceRecord more = record_;
    more.MaxCh = 4;
    ASSERT_EQ(P2PSDKUpdateDevinfo(&more), 0);
    EXPECT_EQ(P2PSDKSetCamDes(3, "Yard"), 0);
    EXPECT_EQ(reply_for(3), StartReply(3, 0));

    // A long description with markup arrives whole and well-formed.
    std::string des;
    for (int i = 0; i < 20; ++i) {
        des += "say \"hi\"<";
        des += static_cast<char>('a' + i);
    }
    des.resize(200, '&');
    ASSERT_EQ(P2PSDKSetCamDes(0, des.c_str()), 0);
    std::string reply = reply_for(0);
    EXPECT_TRUE(pdtest::XmlWellFormed(reply, dir_.path())) << reply;
    EXPECT_EQ(pdclient::XmlAttr(reply, "cam_des"), des);
}

// Heads on the wire: the clock bias and a fixed wall clock give exact
// seconds; a stop and a start compute the offset afresh.
TEST_F(LiveTest, HeadsCarryTheOffsetFromTheFirstFrameOfEachStart) {
    pdhost::MediaScript script;
    script.frames.push_back(pdtest::AudioFrame(1234567, "aa", 2));
    script.frames.push_back(pdtest::VideoFrame(1236567, "vv", 1));
    host_.SetScript(0, 0, script);
    record_.ClockBias = 100;
    PdSetWallClockForTest(1700000000);
    Start();
    auto client = Connect();
    auto heads = [&] {
        std::vector<pdclient::LiveHead> out;
        PeerUnit unit;
        while (out.size() < 2 && NextUnit(client.get(), &unit)) {
            pdclient::LiveHead head;
            if (unit.kind == PeerUnit::kLive && pdclient::ParseLiveHead(unit.head, &head)) {
                out.push_back(head);
            }
        }
        return out;
    };
    ASSERT_TRUE(client->SendFrame(StreamReq(0, 0)));
    auto first = heads();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].sec, 1700000100u);
    EXPECT_EQ(first[0].usec, 567000u);
    EXPECT_EQ(first[0].kind, 0u);
    EXPECT_EQ(first[0].word28, 8000u);
    EXPECT_EQ(first[0].word32, 16u);
    EXPECT_EQ(first[0].codec, "G711");
    EXPECT_EQ(first[1].sec, 1700000102u);
    EXPECT_EQ(first[1].word28, 1280u);
    EXPECT_EQ(first[1].word32, 720u);

    ASSERT_TRUE(client->SendFrame(StreamReq(0, 0, "stop")));
    ASSERT_TRUE(host_.WaitEvent("close 0 0"));
    PdSetWallClockForTest(1700000500);
    ASSERT_TRUE(client->SendFrame(StreamReq(0, 0)));
    auto second = heads();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].sec, 1700000600u);
    EXPECT_EQ(second[1].sec, 1700000602u);
}

// A client that goes mid-stream, and a stop with ten sessions streaming:
// each stream is closed once and no thread stays.
TEST_F(LiveTest, SessionsEndingMidStreamCloseEachStreamOnce) {
    pdhost::MediaScript paced = Numbered(4, "loop", true);
    paced.interval_ms = 2;
    host_.SetScript(0, 0, paced);
    host_.SetScript(0, 1, paced);
    Start();
    {
        auto client = Connect();
        ASSERT_TRUE(client->SendFrame(StreamReq(0, 1)));
        PeerUnit unit;
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(NextUnit(client.get(), &unit));
        }
        client->Close();
        ASSERT_TRUE(host_.WaitEvent("close 0 1"));
        ASSERT_TRUE(pdtest::WaitUntil([&] { return Sessions() == 0; }));
    }
    std::vector<std::unique_ptr<pdclient::LtcpClient>> clients;
    for (int i = 0; i < 10; ++i) {
        clients.push_back(Connect());
        ASSERT_TRUE(clients.back()->SendFrame(StreamReq(0, 0)));
        PeerUnit unit;
        ASSERT_TRUE(NextUnit(clients.back().get(), &unit));
        ASSERT_TRUE(NextUnit(clients.back().get(), &unit));
    }
    Stop();
    EXPECT_EQ(host_.CountEvents("open"), 11);
    EXPECT_EQ(host_.CountEvents("close"), 11);
    EXPECT_EQ(pdtest::SettledThreads(threads_), threads_);
}

// Replies on an engine stream leave from the engine's own thread, which
// alone takes the acknowledgements in: a live stream that keeps the
// stream's send budget full must not hold them back (nor the engine).
TEST_F(LiveTest, RepliesPassALiveStreamThatFillsAnEngineStream) {
    pdhost::MediaScript script;
    const int frames = 48;
    for (int i = 0; i < frames; ++i) {
        script.frames.push_back(
            pdtest::VideoFrame(40u * i, std::string(400000, static_cast<char>('a' + i % 26))));
    }
    host_.SetScript(0, 0, script);
    Start();
    pdtest::EngineClient engine(EnginePort());
    ASSERT_TRUE(engine.connected());
    ASSERT_TRUE(engine.Send(pdtest::kLogin));
    PeerUnit unit;
    ASSERT_TRUE(engine.Next(&unit));
    ASSERT_NE(unit.text.find("error=\"0\""), std::string::npos);
    ASSERT_TRUE(engine.Send(StreamReq(0, 0, "start", "1.1")));
    ASSERT_TRUE(engine.Next(&unit, 10000));
    ASSERT_EQ(unit.text, StartReply(0, 0));
    const std::string devinfo = "<SOUP version=\"1.1\"><devinfo/></SOUP>";
    int replies = 0;
    int got = 0;
    int asked = 0;
    while (got < frames) {
        if (asked < 4 && got >= 2 * asked + 1) {
            ASSERT_TRUE(engine.Send(devinfo));
            ++asked;
        }
        ASSERT_TRUE(engine.Next(&unit, 10000)) << got << " frames, " << replies << " replies";
        if (unit.kind == PeerUnit::kLive) {
            EXPECT_EQ(unit.payload.size(), 400000u);
            ++got;
        } else {
            EXPECT_EQ(unit.text, "<SOUP version=\"1.0\"><devinfo camcnt=\"2\"/></SOUP>");
            ++replies;
        }
    }
    while (replies < asked && engine.Next(&unit, 2000)) {
        replies += unit.kind == PeerUnit::kText ? 1 : 0;
    }
    EXPECT_EQ(replies, 4);
    engine.Close();
}

}  // namespace
