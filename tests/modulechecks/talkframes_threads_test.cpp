// The talk-back test's frames as the camera receives them, byte for byte,
// against the simulator's talk websocket, with the pauses on the manual
// clock: the 500 ms lead, nAudioSleep after each frame, the 2000 ms tail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "camsim/talkchannel.h"
#include "custom_fixture.h"
#include "pl/thread.h"

namespace customtest {
namespace {

constexpr char kPassword[] = "Tk-dummy-pass";
// Base64 of "admin:Tk-dummy-pass".
constexpr char kBasic[] = "Basic YWRtaW46VGstZHVtbXktcGFzcw==";
constexpr int kRealWaitMs = 10000;

class TalkFrames : public RecordedOutputTest {
  protected:
    void SetUp() override {
        RecordedOutputTest::SetUp();
        WriteSecrets(std::string("TalkUser=admin\nTalkPassword=") + kPassword + "\n");
        camera_.SetAuth(camsim::AuthPolicy::Require("admin", kPassword));
        talk_ = std::make_unique<camsim::TalkChannel>(camera_);
    }
    void TearDown() override {
        WaitIdle();
        RecordedOutputTest::TearDown();
    }
    // A recording of `size` bytes that differ from frame to frame.
    std::string Record(std::size_t size) {
        std::string bytes;
        for (std::size_t i = 0; i < size; ++i) {
            bytes += static_cast<char>((i * 37 + 11) & 0xFF);
        }
        std::ofstream(Work("audio.g711"), std::ios::binary | std::ios::trunc) << bytes;
        return bytes;
    }
    void AudioSleep(const char* value) {
        WriteIni({"[IPCChecParam]", std::string("nAudioSleep=") + value});
    }
    // The playback thread, as the audio item starts it.
    void StartTalk() {
        session_->m_bTalkIdle = 0;
        CDevTestSession* s = session_.get();
        const std::string port = camera_.PortText();
        ASSERT_TRUE(pl::StartWorker(
            "talk", [s, port] { s->RunTalkTest("127.0.0.1", port, "audio.g711"); }));
    }
    bool WaitIdle() {
        for (int i = 0; i < kRealWaitMs / 10 && session_->m_bTalkIdle.load() == 0; ++i) {
            ::usleep(10000);  // real time: the thread waits on its socket too
        }
        return session_->m_bTalkIdle.load() == 1;
    }
    // The thread is parked in one of its pauses; moves the clock by `ms`.
    void Advance(std::uint64_t ms) {
        ASSERT_TRUE(clock_->WaitForSleepers(1));
        clock_->Advance(ms);
    }
    static std::string Bytes(std::initializer_list<int> values) {
        std::string out;
        for (int v : values) {
            out += static_cast<char>(v);
        }
        return out;
    }

    std::unique_ptr<camsim::TalkChannel> talk_;
};

// What a camera sees of a 1000-byte recording: six 160-byte frames in the
// 16-bit length form, one of 40 bytes, then the masked empty close frame;
// each frame with a mask of its own. With nAudioSleep 0 (or a value the
// rule refuses) nothing waits but the 500 ms lead.
TEST_F(TalkFrames, ThousandBytesOnTheWire) {
    for (const char* sleep : {"0", "17", "-1"}) {
        SCOPED_TRACE(sleep);
        AudioSleep(sleep);
        const std::string recording = Record(1000);
        const std::size_t before = talk_->Frames().size();
        const std::uint64_t start = clock_->NowMs();
        StartTalk();
        Advance(499);
        EXPECT_EQ(talk_->Frames().size(), before) << "no frame before the 500 ms lead";
        clock_->Advance(1);
        ASSERT_TRUE(talk_->WaitFrames(before + 8, kRealWaitMs));
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(clock_->NowMs() - start, 500u) << "no 2000 ms tail without nAudioSleep";

        const std::vector<camsim::TalkFrame> all = talk_->Frames();
        ASSERT_EQ(all.size(), before + 8);
        const std::vector<camsim::TalkFrame> frames(all.begin() + static_cast<long>(before),
                                                    all.end());
        std::set<std::string> masks;
        std::string played;
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(frames[i].head, Bytes({0x82, 0xFE, 0x00, 0xA0})) << i;
            EXPECT_EQ(frames[i].mask.size(), 4u);
            masks.insert(frames[i].mask);
            played += frames[i].payload;
        }
        EXPECT_EQ(frames[6].head, Bytes({0x82, 0xA8}));
        EXPECT_EQ(frames[6].mask.size(), 4u);
        played += frames[6].payload;
        EXPECT_EQ(played, recording);
        EXPECT_EQ(frames[7].head, Bytes({0x88, 0x80}));
        EXPECT_EQ(frames[7].mask.size(), 4u);
        EXPECT_EQ(frames[7].payload, "");
        EXPECT_GT(masks.size(), 1u) << "a new mask for every frame";
        EXPECT_EQ(sink_.Count("status:语音播放失败，未获得回应"), 0);
    }
}

// nAudioSleep 5: 5 ms of clock time after each frame, then 2000 ms more
// before the close frame.
TEST_F(TalkFrames, PacingOnTheClock) {
    AudioSleep("5");
    const std::string recording = Record(1000);
    StartTalk();
    Advance(500);
    ASSERT_TRUE(talk_->WaitFrames(1, kRealWaitMs));
    for (std::size_t n = 2; n <= 7; ++n) {
        SCOPED_TRACE(n);
        Advance(4);
        EXPECT_EQ(talk_->Frames().size(), n - 1);
        Advance(1);
        ASSERT_TRUE(talk_->WaitFrames(n, kRealWaitMs));
    }
    Advance(5);     // the pause after the last frame
    Advance(1999);  // most of the tail
    EXPECT_EQ(talk_->Frames().size(), 7u);
    Advance(1);
    ASSERT_TRUE(talk_->WaitFrames(8, kRealWaitMs));
    EXPECT_EQ(talk_->Frames()[7].Opcode(), 8);
    EXPECT_TRUE(WaitIdle());
}

// An empty recording still sends its one empty binary frame.
TEST_F(TalkFrames, EmptyRecordingSendsOneEmptyFrame) {
    AudioSleep("0");
    Record(0);
    StartTalk();
    Advance(500);
    ASSERT_TRUE(talk_->WaitFrames(2, kRealWaitMs));
    ASSERT_TRUE(WaitIdle());
    const std::vector<camsim::TalkFrame> frames = talk_->Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].head, Bytes({0x82, 0x80}));
    EXPECT_EQ(frames[0].mask.size(), 4u);
    EXPECT_EQ(frames[1].head, Bytes({0x88, 0x80}));
}

// A recording cut short after its length was taken: what is there is sent,
// the first empty read stops the stream, the close frame follows.
TEST_F(TalkFrames, RecordingShortenedWhileReadStopsSending) {
    AudioSleep("0");
    // Longer than the stream's read buffer, which seeking fills.
    const std::string recording = Record(8000);
    StartTalk();
    ASSERT_TRUE(clock_->WaitForSleepers(1));  // length taken, in the lead
    ASSERT_EQ(::truncate(Work("audio.g711").c_str(), 200), 0);
    clock_->Advance(500);
    ASSERT_TRUE(talk_->WaitFrames(3, kRealWaitMs));
    ASSERT_TRUE(WaitIdle());
    const std::vector<camsim::TalkFrame> frames = talk_->Frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].payload + frames[1].payload, recording.substr(0, 200));
    EXPECT_EQ(frames[2].Opcode(), 8);
    EXPECT_EQ(sink_.Count("session:发送g711数据失败"), 0);
}

// A good handshake without the recording: the operator's failure text and
// no frame at all.
TEST_F(TalkFrames, MissingRecordingAfterAGoodHandshake) {
    ::unlink(Work("audio.g711").c_str());
    session_->m_bTalkIdle = 0;
    session_->RunTalkTest("127.0.0.1", camera_.PortText(), "audio.g711");
    EXPECT_EQ(session_->m_bTalkIdle.load(), 1);
    EXPECT_EQ(talk_->Upgrades().size(), 1u);
    EXPECT_EQ(sink_.Count("status:语音播放失败，未获得回应"), 1);
    EXPECT_EQ(sink_.Count("session:语音对讲接口握手失败"), 1);
    ASSERT_TRUE(talk_->WaitEnded(1, kRealWaitMs));
    EXPECT_TRUE(talk_->Frames().empty());
}

// The upgrade request carries the secrets' account as Basic authorisation,
// and neither the password nor its Base64 form reaches the logs or standard
// output; the 101 reply's extra header lines (as cameras send) are taken.
TEST_F(TalkFrames, UpgradeCarriesTheAccountAndHidesIt) {
    AudioSleep("0");
    Record(320);
    ::testing::internal::CaptureStdout();
    StartTalk();
    Advance(500);
    const bool sent = talk_->WaitFrames(3, kRealWaitMs);
    WaitIdle();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(sent);
    const std::vector<camsim::Request> upgrades = talk_->Upgrades();
    ASSERT_EQ(upgrades.size(), 1u);
    EXPECT_EQ(upgrades[0].HeaderValue("Authorization").value_or(""), kBasic);
    EXPECT_EQ(upgrades[0].target, "/cgi-bin/chat");
    EXPECT_EQ(out.find(kPassword), std::string::npos);
    EXPECT_EQ(out.find(std::string(kBasic).substr(6)), std::string::npos);
    for (const std::string& line : sink_.lines) {
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    }
    EXPECT_EQ(MainLog().find(kPassword), std::string::npos);

    // A wrong account: the camera's 401, no frame.
    WriteSecrets("TalkUser=admin\nTalkPassword=wrong\n");
    sink_.lines.clear();
    session_->RunTalkTest("127.0.0.1", camera_.PortText(), "audio.g711");
    EXPECT_EQ(sink_.Count("status:语音播放失败，未获得回应"), 1);
    EXPECT_EQ(talk_->Upgrades().size(), 1u);
}

}  // namespace
}  // namespace customtest
