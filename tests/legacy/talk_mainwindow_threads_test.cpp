// The main window's audio row with its talk-back playback: a whole camera
// through the flow's run plays the program folder's "audio.g711" to a real
// RFC 6455 peer (Debian's python3-websockets behind
// tools/wspeer/chat_server.py) with the station's talk account, takes no
// audio token, and the operator's answer decides the camera. Waits run on
// the manual clock; the talk pauses none (nAudioSleep 0).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "custom/talktest.h"
#include "netlab/process.h"
#include "pl/secrets.h"
#include "pl/time.h"
#include "qvtest/files.h"
#include "qvtest/sessionfakes.h"
#include "qvtest/stationmainwindow.h"
#include "qvtest/wspeer.h"
#include "session/moduletestsprovider.h"
#include "session/prompts.h"

namespace {

constexpr char kTalkPassword[] = "Tk-dummy-talk-7";

std::string ReadAll(const std::string& path) {
    return qvtest::ReadFile(path).value_or("");
}

// The fake module tests with the real talk-back test for the flow's
// session, sent to the peer instead of the camera's own port; what the
// flow asked for is kept.
class TalkModules : public sessiontest::FakeModuleTests {
  public:
    void RunTalkTest(CDevTestSession& s, const std::string& address, const std::string& port,
                     const std::string& file) override {
        if (!s.InMainWindowMode()) {
            FakeModuleTests::RunTalkTest(s, address, port, file);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            asked_.push_back(address + ":" + port + " " + file);
        }
        custom::RunTalkTest(s, "127.0.0.1", peerPort, file);
    }
    std::vector<std::string> Asked() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return asked_;
    }
    std::string peerPort;  // set before the run

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> asked_;
};

class MainWindowTalk : public qvtest::StationMainWindowTest {
  protected:
    void SetUp() override {
        StationMainWindowTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        SetModuleTestsProvider(&talk_);
        ASSERT_TRUE(pl::SetSecret("TalkUser", "admin"));
        ASSERT_TRUE(pl::SetSecret("TalkPassword", kTalkPassword));
        for (int i = 0; i < 1000; ++i) {
            recording_ += static_cast<char>((i * 37 + 11) & 0xFF);
        }
        std::ofstream(Work("audio.g711"), std::ios::binary) << recording_;
    }
    void TearDown() override {
        if (HasFailure()) {
            std::printf("%s\npeer: %s\n", MainLog().c_str(), ReadAll(Work("peer.out")).c_str());
        }
        SetOperatorPrompts({});
        StationMainWindowTest::TearDown();
        SetModuleTestsProvider(nullptr);
        if (peer_.Running()) {
            peer_.Stop(15);
        }
    }
    // Starts the peer; its port, or "" when it did not come up.
    std::string StartPeer() {
        return qvtest::StartTalkServer(peer_, Work("played.g711"), kTalkPassword, Work("peer.out"));
    }
    // The rest of the peer's first line starting with `head`.
    std::string PeerLine(const std::string& head) {
        return qvtest::WaitForPeerLine(Work("peer.out"), head);
    }
    // A camera with only the device ID and the audio row; the sound is
    // played (nDeviceSPPlay 1) without pauses between frames.
    void AudioOnly() {
        WriteIni({"[IPCChecParam]", "sDevType=Wire", "iDeviceTypeIndex=1", "nDeviceSPPlay=1",
                  "nAudioSleep=0"});
        EditOptions([](CCheckOptions& o) {
            o.bLed = o.bSDCard = 0;
            o.bAudio = 1;
            o.iDeviceTypeIndex = 1;
        });
    }
    // The operator answers once the playback has ended.
    void AnswerAfterPlayback(bool heard) {
        OperatorPrompts p;
        p.audio = [this, heard](CDevTestSession& s) {
            prompts_.fetch_add(1);
            while (s.m_bTalkIdle.load() == 0) {
                pl::Sleep(20);
            }
            heard ? s.OnAudioConfirmed() : s.OnAudioFailed();
            return heard ? 1 : 2;
        };
        SetOperatorPrompts(std::move(p));
    }
    int Lines(const std::string& text) {
        const std::vector<std::string> lines = StatusLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }

    TalkModules talk_;
    netlab::Process peer_;
    std::string recording_;
    std::atomic<int> prompts_{0};
};

struct AnswerCase {
    const char* name;
    bool heard;
    const char* verdict;
};

class MainWindowTalkAnswers : public MainWindowTalk,
                              public testing::WithParamInterface<AnswerCase> {};

TEST_P(MainWindowTalkAnswers, PlaysTheRecordingAndTheAnswerDecides) {
    const AnswerCase& c = GetParam();
    talk_.peerPort = StartPeer();
    ASSERT_FALSE(talk_.peerPort.empty());
    AudioOnly();
    AnswerAfterPlayback(c.heard);
    MainFlow();
    ASSERT_TRUE(StartMainFlow());
    ASSERT_TRUE(RunUntilMainIdle());

    EXPECT_EQ(talk_.Asked(),
              std::vector<std::string>{"127.0.0.14:" + MainCamera().PortText() + " audio.g711"});
    EXPECT_EQ(prompts_.load(), 1);
    EXPECT_EQ(PeerLine("CLOSED ").rfind("code=1005 messages=7 bytes=1000", 0), 0u);
    EXPECT_EQ(ReadAll(Work("played.g711")), recording_);
    EXPECT_EQ(MainFlow().Session().m_bTalkIdle.load(), 1);
    EXPECT_EQ(Lines(c.verdict), 1);
    EXPECT_EQ(Lines("等待音频测试令牌……"), 0) << "the main window takes no audio token";
    EXPECT_EQ(MainFlow().Finishes(), std::vector<bool>{c.heard});
    EXPECT_EQ(MainFlow().Session().m_nAudioResult.load(), c.heard ? 0 : 1);
    // The talk account reaches the peer in the handshake only.
    EXPECT_EQ(MainLog().find(kTalkPassword), std::string::npos);
    EXPECT_EQ(ReadAll(Work("peer.out")).find(kTalkPassword), std::string::npos);
    for (const std::string& line : StatusLines()) {
        EXPECT_EQ(line.find(kTalkPassword), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, MainWindowTalkAnswers,
                         testing::Values(AnswerCase{"Heard", true, "音频检测成功！"},
                                         AnswerCase{"NotHeard", false, "音频检测失败！"}),
                         [](const testing::TestParamInfo<AnswerCase>& info) {
                             return std::string(info.param.name);
                         });

// The main window plays the program folder's own recording whatever file
// it is handed; a missing one fails the playback with the operator's text.
// Both play on the flow's talk thread.
TEST_F(MainWindowTalk, PlaysTheProgramFoldersRecordingOnly) {
    talk_.peerPort = StartPeer();
    ASSERT_FALSE(talk_.peerPort.empty());
    AudioOnly();
    CDevTestSession& s = MainFlow().Session();
    ASSERT_TRUE(s.StartTalkPlayback("elsewhere.g711"));
    ASSERT_TRUE(RunUntil([&] { return s.m_bTalkIdle.load() == 1; }, 60000));
    ASSERT_EQ(PeerLine("CLOSED ").rfind("code=1005 messages=7 bytes=1000", 0), 0u);
    EXPECT_EQ(ReadAll(Work("played.g711")), recording_);

    ASSERT_EQ(::unlink(Work("audio.g711").c_str()), 0);
    ASSERT_TRUE(s.StartTalkPlayback("audio.g711"));
    ASSERT_TRUE(RunUntil([&] { return s.m_bTalkIdle.load() == 1; }, 60000));
    ASSERT_TRUE(RunUntil([&] { return Lines("语音播放失败，未获得回应") == 1; }, 60000));
    EXPECT_EQ(LogCount("语音对讲接口握手失败"), 1);
    EXPECT_EQ(talk_.Asked().size(), 2u);
}

}  // namespace
