// The talk-back test against a real RFC 6455 server on loopback (Debian's
// python3-websockets behind tools/wspeer/chat_server.py): the recording
// arrives byte for byte, a refused account or a closed port fails with the
// operator's text, and the playback flag is 1 on every path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "custom_fixture.h"
#include "netlab/process.h"
#include "pl/path.h"
#include "pl/secrets.h"
#include "pl/thread.h"
#include "qvtest/sessionfakes.h"
#include "qvtest/wspeer.h"
#include "session/testdevice.h"

namespace customtest {
namespace {

// Plays a recording through the session's RunTalkTest to a peer in another process, or to a fake
// test device, and judges the outcome by the m_bTalkIdle flag, the lines caught in sink_ and the
// files the peer leaves in the work folder. The fixture first writes an account and a recording; a
// test then starts a peer, takes the port from its printed output and passes it to RunTalkTest.
// The peer runs on its own time, so its files are compared after its CLOSED line has appeared
// whenever a stream was sent.
constexpr char kPassword[] = "Tk-dummy-pass";

// A file that can't be opened reads as "", so a comparison with "" holds for an empty file and for
// one never written.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class TalkTest : public RecordedOutputTest {
  protected:
    void SetUp() override {
        RecordedOutputTest::SetUp();
        WriteSecrets(std::string("TalkUser=admin\nTalkPassword=") + kPassword + "\n");
        recording_.clear();
        // 37 is odd, so the bytes run through all 256 values before repeating: 11, 48, 85 and so
        // on, wrapping from 233 to 14 at i = 7. As 256 is no multiple of the 160-byte frame,
        // neighbouring frames differ, and a lost, doubled or swapped frame shows.
        for (int i = 0; i < 1000; ++i) {
            recording_ += static_cast<char>((i * 37 + 11) & 0xFF);
        }
        std::ofstream(Work("audio.g711"), std::ios::binary) << recording_;
    }
    void TearDown() override {
        // Some tests start no peer and FailedHandshakes stops its own, hence the check. A peer
        // still running writes into the work folder, so it is stopped before the base class tears
        // down.
        if (peer_.Running()) {
            peer_.Stop(15);
        }
        RecordedOutputTest::TearDown();
    }
    // Starts the raw peer in `mode`; its port, or "".
    std::string StartRawPeer(const std::string& mode) {
        if (!peer_.Start({"/usr/bin/python3", qvtest::WsPeerScript("raw_peer.py"), "--mode", mode,
                          "--capture", Work("cap"), "--connections", "1"},
                         Work("peer.out"))) {
            return "";
        }
        return WaitFor("PORT ");
    }
    // Starts the server; its port, or "" when it did not come up.
    std::string StartServer(const std::string& password) {
        return qvtest::StartTalkServer(peer_, Work("played.g711"), password, Work("peer.out"));
    }
    // The rest of the peer's first output line starting with `head`.
    std::string WaitFor(const std::string& head) {
        return qvtest::WaitForPeerLine(Work("peer.out"), head);
    }
    // True once the peer printed `n` lines starting with `head` (real time,
    // at most 10 s).
    bool WaitForCount(const std::string& head, int n) {
        // The whole output is reread each round and counted from its beginning, so a second event
        // must be awaited with n = 2; n = 1 would return at once on the first.
        for (int i = 0; i < 1000; ++i) {
            std::istringstream lines(ReadAll(Work("peer.out")));
            int seen = 0;
            for (std::string line; std::getline(lines, line);) {
                seen += line.rfind(head, 0) == 0 ? 1 : 0;
            }
            if (seen >= n) {
                return true;
            }
            ::usleep(10000);  // real time: the peer is another process
        }
        return false;
    }
    netlab::Process peer_;
    std::string recording_;
};

TEST_F(TalkTest, RecordingArrivesWhole) {
    const std::string port = StartServer(kPassword);
    ASSERT_FALSE(port.empty());
    // Cleared first, so that a 1 afterwards can only have been set by the call.
    session_->m_bTalkIdle = 0;
    session_->RunTalkTest("127.0.0.1", port, "audio.g711");
    EXPECT_EQ(session_->m_bTalkIdle.load(), 1);
    // 1000 bytes make six frames of 160 and one of 40, hence 7 messages. 1005 is RFC 6455's code
    // for a close frame that carries no status. Only the start of the line is compared, so more
    // text may follow.
    EXPECT_EQ(WaitFor("CLOSED ").rfind("code=1005 messages=7 bytes=1000", 0), 0u)
        << ReadAll(Work("peer.out"));
    EXPECT_EQ(ReadAll(Work("played.g711")), recording_);
    EXPECT_EQ(sink_.Count("status:语音播放失败，未获得回应"), 0);
    EXPECT_EQ(ReadAll(Work("peer.out")).find(kPassword), std::string::npos);
}

// The program folder's paths are CP936 texts: a folder with a Chinese name
// still holds the recording that is played.
TEST_F(TalkTest, ProgramFolderWithChineseName) {
    const std::string folder = Work() + "/产测工具";
    ASSERT_EQ(::mkdir(pl::NativePath(folder).c_str(), 0755), 0);
    std::ofstream(pl::NativePath(folder + "/audio.g711"), std::ios::binary) << recording_;
    const std::string port = StartServer(kPassword);
    ASSERT_FALSE(port.empty());
    pl::test::SetModuleFileName(folder + "/Quorvex");
    session_->RunTalkTest("127.0.0.1", port, "audio.g711");
    // Put back before the assertion below, which would leave the test on failure and keep the
    // changed name for later tests.
    pl::test::SetModuleFileName(Work("Quorvex"));
    EXPECT_EQ(sink_.Count("status:语音播放失败，未获得回应"), 0);
    ASSERT_TRUE(WaitForCount("CLOSED ", 1));
    EXPECT_TRUE(ReadAll(Work("played.g711")) == recording_);
}

// A two-second 1 kHz tone that Debian's ffmpeg encodes as A-law (16000
// bytes) reaches the server byte for byte from the station, and the library's
// own talk client sends the same bytes to the same server.
TEST_F(TalkTest, StationAndLibraryClientAgree) {
    const std::string ffmpeg = netlab::FindProgram("ffmpeg");
    ASSERT_FALSE(ffmpeg.empty()) << "ffmpeg is installed by scripts/install-deps";
    // A-law takes one byte per sample: 2 s at 8000 samples/s, mono and without a header, gives
    // 16000 bytes. The tone replaces the recording written by SetUp.
    ASSERT_EQ(netlab::RunCommand({ffmpeg, "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                                  "-i", "sine=frequency=1000:duration=2", "-ar", "8000", "-ac", "1",
                                  "-f", "alaw", Work("audio.g711")},
                                 nullptr, 60000),
              0);
    const std::string tone = ReadAll(Work("audio.g711"));
    ASSERT_EQ(tone.size(), 16000u);
    const std::string port = StartServer(kPassword);
    ASSERT_FALSE(port.empty());

    session_->m_bTalkIdle = 0;
    session_->RunTalkTest("127.0.0.1", port, "audio.g711");
    EXPECT_EQ(session_->m_bTalkIdle.load(), 1);
    ASSERT_TRUE(WaitForCount("CLOSED ", 1));
    EXPECT_EQ(ReadAll(Work("played.g711")), tone);

    netlab::Process client;
    ASSERT_TRUE(client.Start(
        {QV_RZ_WSTALK_PATH, "ws://127.0.0.1:" + port + "/cgi-bin/chat", Work("audio.g711")},
        Work("client.out"),
        {"RZ_WSTALK_USER=admin", std::string("RZ_WSTALK_PASSWORD=") + kPassword}));
    EXPECT_EQ(client.Wait(30000), 0) << ReadAll(Work("client.out"));
    // The first talk's CLOSED line is still in the output, so the client's own is the second.
    ASSERT_TRUE(WaitForCount("CLOSED ", 2));
    // The server adds the second talk to the same file, so the tone stands there twice.
    EXPECT_EQ(ReadAll(Work("played.g711")), tone + tone);
}

TEST_F(TalkTest, RefusedOrMissingFails) {
    const std::string port = StartServer("another-pass");
    ASSERT_FALSE(port.empty());
    const struct {
        const char* name;
        std::string port;
        const char* file;
    } cases[] = {
        {"wrong password", port, "audio.g711"},
        {"nothing listening", "1", "audio.g711"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must count its own messages only.
        sink_.lines.clear();
        session_->m_bTalkIdle = 0;
        session_->RunTalkTest("127.0.0.1", c.port, c.file);
        EXPECT_EQ(session_->m_bTalkIdle.load(), 1);
        EXPECT_EQ(sink_.Count("status:语音播放失败，未获得回应"), 1);
        EXPECT_EQ(sink_.Count("session:语音对讲接口握手失败"), 1);
    }
    EXPECT_EQ(ReadAll(Work("played.g711")), "");
}

TEST_F(TalkTest, MissingAccountOrFileFails) {
    const std::string port = StartServer(kPassword);
    ASSERT_FALSE(port.empty());
    session_->RunTalkTest("127.0.0.1", port, "missing.g711");
    EXPECT_EQ(sink_.Count("status:语音播放失败，未获得回应"), 1) << "even after a good handshake";
    // The server and the recording are both good here, so only the missing password entry can make
    // this talk fail.
    WriteSecrets("TalkUser=admin\n");
    sink_.lines.clear();
    session_->m_bTalkIdle = 0;
    session_->RunTalkTest("127.0.0.1", port, "audio.g711");
    EXPECT_EQ(sink_.Count("session:密钥文件缺少 TalkPassword"), 1);
    EXPECT_EQ(sink_.Count("status:语音播放失败，未获得回应"), 1);
    EXPECT_EQ(session_->m_bTalkIdle.load(), 1);
    EXPECT_EQ(ReadAll(Work("played.g711")), "");
}

TEST_F(TalkTest, FailedHandshakes) {
    for (const char* mode : {"401", "200", "wrong-accept", "no-accept"}) {
        SCOPED_TRACE(mode);
        const std::string port = StartRawPeer(mode);
        ASSERT_FALSE(port.empty());
        sink_.lines.clear();
        session_->m_bTalkIdle = 0;
        session_->RunTalkTest("127.0.0.1", port, "audio.g711");
        EXPECT_EQ(session_->m_bTalkIdle.load(), 1);
        EXPECT_EQ(sink_.Count("status:语音播放失败，未获得回应"), 1);
        // The output is removed once the peer has stopped; otherwise the next round could take the
        // old PORT line for its new peer's port.
        peer_.Stop(15);
        ::unlink(Work("peer.out").c_str());
    }
}

TEST_F(TalkTest, CameraDropsTheConnection) {
    const std::string port = StartRawPeer("accept-reset");
    ASSERT_FALSE(port.empty());
    session_->m_bTalkIdle = 0;
    CDevTestSession* session = session_.get();
    // The talk runs on a worker because this thread has to act while the talk is held in its pause
    // on the manual clock.
    ASSERT_TRUE(pl::StartWorker(
        "talk", [session, port] { session->RunTalkTest("127.0.0.1", port, "audio.g711"); }));
    // The stream starts after its 500 ms pause: let the reset arrive first.
    ASSERT_TRUE(clock_->WaitForSleepers(1));
    // The peer's line tells that it has reset the connection; the short real-time wait after it
    // lets the reset reach the station's socket.
    ASSERT_FALSE(WaitFor("RESET ").empty());
    ::usleep(50000);
    clock_->Advance(500);
    for (int i = 0; i < 1000 && session_->m_bTalkIdle.load() == 0; ++i) {
        ::usleep(10000);
    }
    EXPECT_EQ(session_->m_bTalkIdle.load(), 1);
    EXPECT_EQ(sink_.Count("session:发送g711数据失败"), 1);
    // The handshake had succeeded, so the broken stream is logged as a send failure and the
    // operator's handshake text stays away.
    EXPECT_EQ(sink_.Count("status:语音播放失败，未获得回应"), 0);
}

TEST_F(TalkTest, GatewayUsesItsObject) {
    sessiontest::FakeTestDevice device;
    session_->m_bUseTestDevice = 1;
    session_->m_pTestDevice = &device;
    session_->m_bTalkIdle = 0;
    // Port 1 is the one RefusedOrMissingFails uses for a failing connection, so a websocket
    // attempt would leave failure lines in the sink.
    session_->RunTalkTest("127.0.0.1", "1", "audio.g711");
    EXPECT_EQ(session_->m_bTalkIdle.load(), 1);
    EXPECT_EQ(device.Positions(), std::vector<int>{kTestDeviceTalk});
    EXPECT_TRUE(sink_.lines.empty()) << "no websocket is opened";
    // The device lives on this test's stack while the session outlives the test body, so the
    // pointer is cleared before the device goes.
    session_->m_pTestDevice = nullptr;
    session_->m_bUseTestDevice = 0;
}

TEST(TalkAccountTemplate, HoldsTheCamerasDefaultAccount) {
    const char* source = std::getenv("QV_SOURCE_DIR");
    // Stops here when the variable is unset, since building a std::string from a null pointer is
    // undefined.
    ASSERT_NE(source, nullptr);
    const std::string text = ReadAll(std::string(source) + "/config/station-secrets.ini");
    // An absent entry would come back as an empty optional and fail the comparison too.
    EXPECT_EQ(pl::detail::SecretFromText(text, "TalkUser"), std::optional<std::string>("admin"));
    EXPECT_EQ(pl::detail::SecretFromText(text, "TalkPassword"), std::optional<std::string>(""));
}

}  // namespace
}  // namespace customtest
