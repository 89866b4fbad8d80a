// Two-way talk on a session of the started library: calls and their
// answers, client audio to the host, the device's audio to the peer, the
// reply rule, and a hang-up racing the session's end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "media_fixture.h"
#include "pd_log.h"
#include "soup.h"
#include "soup_session.h"
#include "talk.h"

namespace {

using Lines = std::vector<std::string>;

using pdtest::kLogin;

// A call with ticket written as a peer escapes it.
std::string Call(int chn, const std::string& ticket, const char* version = "1.1") {
    // Only quotes and ampersands are escaped, so x"y travels as x&quot;y and T&1 as T&amp;1. The
    // tests pass raw tickets here.
    std::string escaped;
    for (char c : ticket) {
        escaped += c == '"' ? "&quot;" : c == '&' ? "&amp;" : std::string(1, c);
    }
    return std::string("<SOUP version=\"") + version + "\"><VoP2P cmd=\"call\" ticket=\"" +
           escaped + "\" talkChn=\"" + std::to_string(chn) + "\"/></SOUP>";
}

// Unlike Call, this does not escape: the caller passes the ticket as it should appear on the wire,
// so an expected reply spells out T&amp;1 itself.
std::string Answer(int chn, const char* status, const std::string& ticket) {
    return "<SOUP version=\"1.1\"><VoP2P cmd=\"answer\" talkChn=\"" + std::to_string(chn) +
           "\" status=\"" + status + "\" ticket=\"" + ticket + "\"/></SOUP>";
}

// The payload follows the closing tag directly, with no byte between, and length gives its size.
// The timestamp is 2^32 + 1, so its low and high 32-bit halves are both 1 and a truncated value
// would show.
std::string ClientAudio(const std::string& enc, const std::string& payload) {
    return "<SOUP version=\"1.1\"><VoP2P cmd=\"data\" ticket=\"5\" length=\"" +
           std::to_string(payload.size()) + "\" timestamp_ms=\"4294967297\" enc=\"" + enc +
           "\" samplerate=\"8000\" samplewidth=\"16\" channels=\"1\" compress=\"0.5\"/></SOUP>" +
           payload;
}

// The ticket matches none of the calls in CallsAndAnswers, yet the hang-up is expected to end
// their talk: the ticket does not select it.
const std::string kHangup = "<SOUP version=\"1.1\"><VoP2P cmd=\"hangup\" ticket=\"5\"/></SOUP>";

class TalkTest : public pdtest::FakeSessionFixture {
  protected:
    // Each test begins with the library started and a session open but not logged in; a test that
    // needs a login sends kLogin itself.
    void SetUp() override {
        FakeSessionFixture::SetUp();
        Start();
        Open();
    }
    void TearDown() override {
        Close();
        FakeSessionFixture::TearDown();
    }
};

TEST_F(TalkTest, CallsAndAnswers) {
    P2PSDKSetLogLevel(3);
    {
        pdtest::LogCapture log;
        Handle(Call(0, "7"));
        EXPECT_EQ(log.Lines(), Lines{"[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] VoP2P call refused: "
                                     "not login"});
    }
    // The level goes back to 0 only after the capture has been checked and has left its scope.
    P2PSDKSetLogLevel(0);
    EXPECT_EQ(Sent(), Lines{});
    EXPECT_EQ(host_.CountEvents("talk"), 0);

    // The login's own reply is taken and dropped, so that later checks see only what the talk
    // messages cause.
    Handle(kLogin);
    Sent();
    // Hang-up and audio without a talk: nothing happens.
    Handle(kHangup);
    Handle(ClientAudio("g711a", "abcd"));
    EXPECT_EQ(host_.CountEvents("talk"), 0);

    // status and context are what the fake host returns to a call. ticket is raw while reply holds
    // it escaped, and hang_up sends a hang-up once the row's checks are done.
    struct Row {
        const char* name;
        int32_t status;
        bool context;
        std::string ticket;
        std::string reply;
        bool hang_up;
    };
    // The order matters, because a talk left open by one row decides the next. The first row opens
    // a talk, the second finds it busy and then hangs up; the fourth opens one through its context
    // despite the -1, and the fifth is busy until its hang-up.
    const Row rows[] = {
        {"accepted", 0, true, "T&1", Answer(0, "ok", "T&amp;1"), false},
        {"second call: busy, the host not asked", 0, true, "T2", Answer(0, "busy", "T2"), true},
        {"refused -2: failed", -2, false, "x\"y", Answer(0, "failed", "x&quot;y"), false},
        {"refused -1 with a context: busy, and a talk", -1, true, "b", Answer(0, "busy", "b"),
         false},
        {"the refused talk holds: busy again", 0, true, "c", Answer(0, "busy", "c"), true},
        {"another status: failed", 7, false, "d", Answer(0, "failed", "d"), false},
    };
    int asked = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host_.SetTalkAnswer(row.status, row.context);
        int opens_before = host_.CountEvents("talk open");
        Handle(Call(0, row.ticket));
        Lines sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], "bytes:" + row.reply);
        EXPECT_TRUE(pdtest::XmlWellFormed(row.reply, dir_.path()));
        asked += host_.CountEvents("talk open") - opens_before;
        if (row.hang_up) {
            Handle(kHangup);
        }
    }
    // Six calls less the two made during a talk leave four questions to the host. Only two of
    // those, the first and fourth rows, gave a context, hence two opens and two closes below.
    EXPECT_EQ(asked, 4) << "calls during a talk never reach the host";
    EXPECT_EQ(host_.TalkOpens(), 2);
    EXPECT_EQ(host_.TalkCloses(), 2);
}

TEST_F(TalkTest, ClientAudioReachesTheHostWithItsDescription) {
    Handle(kLogin);
    Handle(Call(1, "5"));
    Sent();
    // The explicit size keeps the bytes after the leading zero; without it the string would be
    // empty.
    const std::string payload("\x00\x01\x02\xff", 4);
    Handle(ClientAudio("ABCDEFGH", payload));
    auto blocks = host_.TakeTalkBlocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].data, payload);
    // The description is compared whole: 32 bytes of words, 8 of codec name, 16 of media values,
    // and a tail of 16 bytes that must be zero.
    unsigned char expected[72] = {};
    const uint32_t words[] = {0x50325000, 0x01000000, 0, 0, 4, 0, 1, 1};
    std::memcpy(expected, words, sizeof(words));
    // The client sent eight letters, but only seven are kept, so that the eighth byte stays a
    // terminating zero.
    std::memcpy(expected + 32, "ABCDEFG", 7);
    // 0x3F000000 is the bit pattern of the float 0.5, the compress value in the client's header.
    const uint32_t media[] = {8000, 16, 1, 0x3F000000};
    std::memcpy(expected + 40, media, sizeof(media));
    EXPECT_EQ(blocks[0].info, std::string(reinterpret_cast<char*>(expected), 72));
    EXPECT_EQ(Sent(), Lines{}) << "audio is not answered";
    Handle(kHangup);
    Handle(ClientAudio("x", "zz"));
    EXPECT_TRUE(host_.TakeTalkBlocks().empty()) << "audio after the hang-up is dropped";
}

TEST_F(TalkTest, DeviceAudioHeaderAndTheReplyRule) {
    Handle(kLogin);
    Sent();
    void* token = Token();
    ASSERT_NE(token, nullptr);
    P2PFrameInfo info{};
    info.V2.Layout = P2P_FRAME_LAYOUT_2;
    info.V2.TimeStampLow = 1;
    info.V2.TimeStampHigh = 1;  // 4294967297 ms
    std::memcpy(info.V2.Codec, "G7\"11A", 6);
    info.V2.SampleRate = 8000;
    info.V2.SampleWidth = 16;
    info.V2.Channels = 1;
    info.V2.Compress = 0.5f;
    const std::string audio("\x10\x00\x20", 3);
    EXPECT_EQ(P2PSDKVoP2PTalkSend(token, &info, audio.data(), 3), 3);
    const std::string header =
        "<SOUP version=\"1.1\"><VoP2P cmd=\"data\" ticket=\"1\" source=\"device\" length=\"3\" "
        "timestamp_ms=\"4294967297\" enc=\"G7&quot;11A\" samplerate=\"8000\" samplewidth=\"16\" "
        "channels=\"1\" compress=\"0.5\" /></SOUP>";
    // Device audio has a zero byte between header and data, which client audio does not have.
    EXPECT_EQ(Sent(), Lines{"bytes:" + header + std::string(1, '\0') + audio});

    // The version of the last message picks the kind of send.
    Handle("<SOUP version=\"2.0\"><devinfo/></SOUP>");
    Sent();
    // After a 2.0 message the same call goes out as a msg send instead of bytes, though the header
    // still says 1.1.
    EXPECT_EQ(P2PSDKVoP2PTalkSend(token, &info, audio.data(), 3), 3);
    Lines sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("msg:<SOUP version=\"1.1\"><VoP2P cmd=\"data\"", 0), 0u);

    // Refusals, with nothing sent.
    EXPECT_EQ(P2PSDKVoP2PTalkSend(nullptr, &info, audio.data(), 3), -1);
    EXPECT_EQ(P2PSDKVoP2PTalkSend(token, nullptr, audio.data(), 3), -1);
    EXPECT_EQ(P2PSDKVoP2PTalkSend(token, &info, nullptr, 3), -1);
    EXPECT_EQ(P2PSDKVoP2PTalkSend(token, &info, audio.data(), -1), -1);
    // A token with every bit set was never handed out; it has to be refused without being followed
    // as a pointer.
    EXPECT_EQ(P2PSDKVoP2PTalkSend(reinterpret_cast<void*>(~uintptr_t{0}), &info, audio.data(), 3),
              -1);
    EXPECT_EQ(Sent(), Lines{});
    Close();
    EXPECT_EQ(P2PSDKVoP2PTalkSend(token, &info, audio.data(), 3), -1) << "an ended session";
    Stop();
    EXPECT_EQ(P2PSDKVoP2PTalkSend(token, &info, audio.data(), 3), -1) << "not started";
    EXPECT_EQ(Sent(), Lines{});
}

// A header of more than 255 characters is not sent (the largest numbers
// and an all-quote codec name make one); one of 248 is.
TEST_F(TalkTest, DeviceAudioHeaderLimit) {
    Handle(kLogin);
    Sent();
    P2PFrameInfo info{};
    info.V1.Layout = P2P_FRAME_LAYOUT_1;
    info.V1.TimeStamp = ~uint64_t{0};
    // Eight quotes are copied with no terminator, and each grows to the six characters of &quot;,
    // 48 in all.
    std::memcpy(info.V1.Codec, "\"\"\"\"\"\"\"\"", 8);
    info.V1.SampleRate = 0x80000000u;
    info.V1.SampleWidth = 0x80000000u;
    info.V1.Channels = 0x80000000u;
    info.V1.Compress = 1e30f;
    char audio[1] = {0};
    EXPECT_EQ(P2PSDKVoP2PTalkSend(Token(), &info, audio, 1), -1);
    EXPECT_EQ(Sent(), Lines{});
    // Only these four values shrink; the 20-digit timestamp and the all-quote name stay, which
    // keeps the header close to the limit.
    info.V1.SampleRate = 8000;
    info.V1.SampleWidth = 16;
    info.V1.Channels = 1;
    info.V1.Compress = 1.0f;
    EXPECT_EQ(P2PSDKVoP2PTalkSend(Token(), &info, audio, 1), 1);
    Lines sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // After the recorder's prefix come the header, the zero byte and one byte of audio.
    EXPECT_EQ(sent[0].size(), std::string("bytes:").size() + 248 + 1 + 1);
}

// A stream without room holds a host send for up to 10 seconds; the
// session's end makes it give up at once, and the end does not wait it out.
TEST_F(TalkTest, EndingSessionStopsAWaitingHostSend) {
    Handle(kLogin);
    Sent();
    void* token = Token();
    stream_.refuse.store(true);
    // Zero is neither a refusal nor the 8 of a full send, so a result that was never stored cannot
    // pass.
    std::atomic<int32_t> result{0};
    std::thread host([&] {
        P2PFrameInfo info{};
        info.V1.Layout = P2P_FRAME_LAYOUT_1;
        char audio[8] = {};
        result.store(P2PSDKVoP2PTalkSend(token, &info, audio, 8));
    });
    // Close must meet a send that is already waiting. Without this wait the session could end
    // first, and the -1 would only show that a dead token is refused.
    ASSERT_TRUE(pdtest::WaitUntil([&] { return stream_.refused.load() > 0; }))
        << "the send waits for room";
    auto begin = std::chrono::steady_clock::now();
    Close();
    host.join();
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(result.load(), -1);
    // Three seconds is well below the ten a send may wait, so a send that merely timed out fails
    // here.
    EXPECT_LT(took, std::chrono::seconds(3));
    stream_.refuse.store(false);
    Open();
}

// The hang-up and the session's end both close the talk; whichever comes
// first, the host hears OnTalkClose exactly once per context. Through the
// server, the end waits for the receive path; on a bare session the two
// meet head on at the context.
TEST_F(TalkTest, HangupRacingTheSessionsEndClosesOnce) {
    // The session from SetUp goes first, since every round opens its own.
    Close();
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        Open();
        Handle(kLogin);
        Handle(Call(0, "r"));
        // The thread spins on this flag so that its start-up time is over with, or nearly so, when
        // the hang-up and Close set off together.
        std::atomic<bool> go{false};
        std::thread hangup([&] {
            while (!go.load()) {
            }
            Handle(kHangup);
        });
        go.store(true);
        Close();
        hangup.join();
        stream_.TakeSent();
    }
    EXPECT_EQ(host_.TalkOpens(), kRounds);
    EXPECT_EQ(host_.TalkCloses(), kRounds);
    EXPECT_EQ(host_.DoubleCloses(), 0);
    Open();

    P2PDeviceRecord bare{};
    host_.Fill(&bare);
    host_.SetTalkAnswer(0, true);
    pdtest::FakeStream stream;
    // The host's counters still hold the 200 rounds above, so the bare rounds are measured as
    // differences.
    int opens = host_.TalkOpens();
    int closes = host_.TalkCloses();
    for (int round = 0; round < 1000; ++round) {
        SoupSession* session = SoupSessionCreate(nullptr, &bare, &stream);
        ASSERT_NE(session, nullptr);
        // Setting the flag directly takes the place of a login message, which the call would
        // otherwise be refused without.
        session->Authed.store(1);
        std::string call = Call(0, "r");
        SoupHandleMessage(session, call.data(), static_cast<int32_t>(call.size()));
        std::atomic<bool> go{false};
        std::thread hangup([&] {
            while (!go.load()) {
            }
            SoupHandleMessage(session, kHangup.data(), static_cast<int32_t>(kHangup.size()));
        });
        go.store(true);
        VoP2PCloseTalk(session);  // the session's end
        // The hang-up thread still uses the session, so it has to finish before the session is
        // torn down.
        hangup.join();
        DeinitSoupSession(nullptr, session);
    }
    stream.TakeSent();
    EXPECT_EQ(host_.TalkOpens() - opens, 1000);
    // Equal totals alone could hide one missed close behind one doubled, so double closes are
    // checked separately.
    EXPECT_EQ(host_.TalkCloses() - closes, 1000);
    EXPECT_EQ(host_.DoubleCloses(), 0);
}

}  // namespace
