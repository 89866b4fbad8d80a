// The stream loop against the simulated camera on loopback: what the camera
// receives, where each payload goes, how every broken stream ends its
// connection and how a stop ends the thread without waiting out a time-out.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camsim/camera.h"
#include "camsim/livestream.h"
#include "camsim/scenario.h"
#include "common/base64.h"
#include "common/httpauth.h"
#include "common/logfile.h"
#include "common/videostate.h"
#include "pl/codepage.h"
#include "qvtest/files.h"
#include "qvtest/manual_clock.h"
#include "qvtest/temp_dir_fixture.h"
#include "stream/keyframe.h"
#include "stream/packet.h"
#include "stream/streamloop.h"
#include "stream/streamrequest.h"
#include "stream/streamsocket.h"

namespace {

using namespace std::chrono_literals;

// The window side of the loop, recording what reaches it.
class RecordingHost : public qvstream::IStreamHost {
  public:
    // These are set before the loop's thread starts; the thread reads subStream,
    // hasNotificationWindow and password without a lock.
    std::string address = "127.0.0.1";
    std::string port;
    bool subStream = false;
    bool hasNotificationWindow = true;
    std::string password = "tst-pw";

    bool ReadTarget(std::string& a, std::string& p) override {
        std::lock_guard<std::mutex> lock(mutex_);
        a = address;
        p = port;
        return !a.empty();
    }
    void ReadCredentials(std::string& user, std::string& pw) override {
        user = "admin";
        pw = password;
    }
    bool IsSubStream() override { return subStream; }
    bool QuickDisconnect() override { return false; }
    // Publishes the loop's socket to the test thread, where Stop() shuts it down to wake a blocked
    // receive.
    void RegisterSocket(int fd) override { socket.store(fd); }
    // Recorded with the prefix "param" but not counted: a parameter set is reported here and again
    // through DispatchPayload, so an 8-byte one gives "param96:8" and "96:8".
    void OnParameterSet(int type, const uint8_t*, size_t n) override {
        Record("param" + std::to_string(type) + ":" + std::to_string(n));
    }
    void DispatchPayload(int type, const uint8_t*, size_t n) override {
        Record(std::to_string(type) + ":" + std::to_string(n));
        // Counted after the recording, so a test that has seen the count reach n finds at least n
        // entries in Calls().
        ++dispatched;
    }
    void OnPirTriggered() override { ++pir; }
    void PostRefresh() override { ++refreshes; }
    // The result tells the loop whether a window took the notice; only then is it counted.
    bool PostReloadNotice() override {
        if (hasNotificationWindow) {
            ++reloads;
        }
        return hasNotificationWindow;
    }

    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    std::atomic<int> socket{-1};
    std::atomic<int> dispatched{0};
    std::atomic<int> pir{0};
    std::atomic<int> refreshes{0};
    std::atomic<int> reloads{0};

  private:
    void Record(std::string s) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(s));
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Polls every 2 ms on the real steady clock, so the limit also holds while a manual clock stands
// still. The predicate is tested before the deadline, so a condition met during the last sleep
// still counts.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 5000ms) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Runs the loop on its own thread against a camera on loopback. A test scripts live_, calls
// Start(), waits with WaitFor for an effect, then calls Stop() before it reads the final state.
class StreamLoopTest : public qvtest::TempDirTest {
  protected:
    void SetUp() override {
        SetLogDir(tmp_.path());
        SetHttpAuthorization(Base64Encode("admin:tst-pw").c_str());
        camera_.SetAuth(camsim::AuthPolicy::Require("admin", "tst-pw"));
        ASSERT_EQ(camera_.Start(), 0);
        host_.port = camera_.PortText();
        buffer_ = std::make_unique<uint8_t[]>(qvstream::kMaxPayload);
    }
    void TearDown() override {
        // The thread must be joined first: it uses the camera, the host and the buffer, and
        // destroying a joinable std::thread ends the program. After a test that stopped the loop
        // itself, this second Stop() finds nothing to join.
        Stop();
        camera_.Stop();
        SetHttpAuthorization(nullptr);
        SetBrightArea({});
        qvstream::test::SetStreamTimeouts(0, 0);
    }

    void Start() {
        // `ended` is cleared before the thread exists; otherwise a test that starts the loop again
        // would find the 1 of the previous run, and Stop() on a manual clock would go straight to
        // a join that hangs.
        flags_.loop.store(1);
        flags_.ended.store(0);
        thread_ = std::thread([this] {
            qvstream::CStreamLoop loop(0, flags_, host_, buffer_.get());
            loop.Run();
        });
    }
    // What a window's stop does: clear the flag, shut the socket down. On a
    // manual clock the test moves time through the loop's last pause.
    void Stop(pl::ManualClock* clock = nullptr) {
        flags_.loop.store(0);
        int fd = host_.socket.load();
        if (fd >= 0) {
            shutdown(fd, SHUT_RDWR);
        }
        // On a manual clock the thread sleeps until someone advances it, so joining straight away
        // would hang. WaitForSleepers gives up after 50 ms, which lets this loop look at `ended`
        // again when the thread is busy elsewhere.
        while (clock != nullptr && thread_.joinable() && flags_.ended.load() == 0) {
            if (clock->WaitForSleepers(1, 50ms)) {
                clock->Advance(1000);
            }
        }
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // The logs are CP936; this binary's literals are UTF-8.
    std::string Log() { return pl::cp::ToUtf8(qvtest::AllFilesBelow(tmp_.path())).bytes(); }

    camsim::Camera camera_;
    camsim::LiveStream live_{camera_};
    RecordingHost host_;
    qvstream::StreamFlags flags_;
    std::unique_ptr<uint8_t[]> buffer_;
    std::thread thread_;
};

// Built byte by byte because payloads contain zeros, at which a string made from a C literal would
// end.
std::string ByteText(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) {
        s += static_cast<char>(v);
    }
    return s;
}

// 40 zero bytes and two records of 8 + 8 + 8 bytes: 40 + 2 * 24 = 88, the size expected for type
// 102.
std::string TwoEvents() {
    std::string m(40, '\0');
    for (int i = 0; i < 2; ++i) {
        m += ByteText({0, 0, 0, 2, 0, 0, 0, 0});
        m += ByteText({0, 0, 0, 1, 0, 0, 0, 1}) + std::string(8, '\0');
    }
    return m;
}

TEST_F(StreamLoopTest, EachPayloadTypeReachesItsPlace) {
    camsim::LiveStreamScript s;
    // 0x67 & 0x1F is 7, an H.264 sequence parameter set, so the first packet is also reported
    // through OnParameterSet; 0x65 (type 5) and 0x41 (type 1) are picture slices and are only
    // dispatched.
    s.packets = {
        {.payloadType = 96, .payload = ByteText({0, 0, 0, 1, 0x67, 0x42, 0, 0x1E})},
        {.payloadType = 96, .payload = ByteText({0, 0, 0, 1, 0x65, 0x88})},
        {.payloadType = 97, .payload = ByteText({0, 0, 0, 1, 0x40, 1})},  // not named: no size read
        {.payloadType = 8, .payload = std::string(160, '\xD5')},
        {.payloadType = 104, .payload = std::string(30, 'a')},
        {.payloadType = 102, .payload = TwoEvents()},
        {.payloadType = 50, .payload = "x"},
        {.payloadType = 96, .payload = "", .lengthField = 12},  // no payload: skipped
        {.payloadType = 96, .payload = ByteText({0, 0, 0, 1, 0x41})},
    };
    live_.SetScript(s);
    Start();
    // Nine packets are sent, but the one with length field 12 has no payload, which leaves eight.
    ASSERT_TRUE(WaitFor([&] { return host_.dispatched.load() == 8; }));
    EXPECT_EQ(flags_.request.load(), 1);
    EXPECT_EQ(flags_.up.load(), 1);
    EXPECT_EQ(flags_.videoCodec.load(), 0);
    Stop();
    EXPECT_EQ(flags_.ended.load(), 1);
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{"param96:8", "96:8", "96:6", "97:6", "8:160",
                                                       "104:30", "102:88", "50:1", "96:5"}));
    EXPECT_EQ(host_.pir.load(), 1);  // two events, one notice

    // The camera read the request byte for byte and one key-frame request.
    std::vector<camsim::Request> log = camera_.Log().Snapshot();
    ASSERT_EQ(log.size(), 2u);
    std::string expected;
    qvstream::BuildStreamRequest(0, Base64Encode("admin:tst-pw"), expected);
    EXPECT_EQ(log[0].raw, expected);
    EXPECT_EQ(log[1].method, "PUT");
    EXPECT_EQ(log[1].Path(), "/netsdk/video/encode/channel/101/requestKeyFrame");
    EXPECT_EQ(live_.KeyFrameRequests(), 1);
    EXPECT_NE(Log().find("video player thread exit!!! 已结束 音视频流请求线程"), std::string::npos);
}

TEST_F(StreamLoopTest, SubStreamAsksForChannel12AndKeyFrame102) {
    live_.SetScript({.packets = {{.payloadType = 96, .payload = "abc"}}});
    host_.subStream = true;
    Start();
    ASSERT_TRUE(WaitFor([&] { return host_.dispatched.load() == 1; }));
    Stop();
    std::vector<camsim::Request> log = camera_.Log().Snapshot();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].target, "/livestream/12?action=play&media=video_audio_data");
    EXPECT_EQ(log[1].Path(), "/netsdk/video/encode/channel/102/requestKeyFrame");
}

TEST_F(StreamLoopTest, H265DescriptionLetsType97Through) {
    // The same six bytes as type 97 in EachPayloadTypeReachesItsPlace, where no size was read;
    // here the description names H.265. (0x40 >> 1) & 0x3F is 32, a video parameter set, while
    // 0x02 gives 1, an ordinary slice, so only the first is reported as a parameter set.
    live_.SetScript({.videoCodec = "H265",
                     .packets = {{.payloadType = 97, .payload = ByteText({0, 0, 0, 1, 0x40, 1})},
                                 {.payloadType = 97, .payload = ByteText({0, 0, 1, 0x02, 1})}}});
    Start();
    ASSERT_TRUE(WaitFor([&] { return host_.dispatched.load() == 2; }));
    Stop();
    EXPECT_EQ(flags_.videoCodec.load(), 1);
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{"param97:6", "97:6", "97:5"}));
}

TEST_F(StreamLoopTest, LargestPayloadIsAccepted) {
    // 2 MiB of payload exactly fills the buffer. The length field counts 12 bytes more, which
    // makes 2097164; one higher is refused in BrokenStreamsReconnectAfterThePause. The small
    // packet behind it shows that the loop still finds the next packet.
    std::string big(static_cast<size_t>(qvstream::kMaxPayload), '\x11');
    live_.SetScript(
        {.packets = {{.payloadType = 50, .payload = big}, {.payloadType = 96, .payload = "end"}}});
    Start();
    ASSERT_TRUE(WaitFor([&] { return host_.dispatched.load() == 2; }));
    EXPECT_EQ(host_.refreshes.load(), 0);
    Stop();
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{"50:2097152", "96:3"}));
}

// A broken stream ends its connection with a refresh of the window and,
// after the pause, a new connection (on the manual clock).
TEST_F(StreamLoopTest, BrokenStreamsReconnectAfterThePause) {
    // The first two cases sit just outside the range of the length field: 11 is below the 12 bytes
    // it counts besides the payload, and 2097165 - 12 = 2097153 is one byte more than the buffer
    // holds. In the third, 100 promises 88 bytes and 3 arrive.
    struct Case {
        const char* name;
        camsim::LiveStreamScript script;
        const char* logLine;  // nullptr: none expected
        // 0 stands for exactly none, 1 for at least one. The last two cases fail on the head,
        // before a stream was up, so no refresh is expected.
        int refreshes;
    } cases[] = {
        {"length 11",
         {.packets = {{.payloadType = 96, .payload = "", .lengthField = 11}}},
         nullptr,
         1},
        {"length 2 MiB + 13",
         {.packets = {{.payloadType = 96, .payload = "", .lengthField = 2097165}}},
         nullptr,
         1},
        {"payload cut by a close",
         {.packets = {{.payloadType = 96, .payload = "abc", .lengthField = 100}},
          .end = camsim::LiveEnd::Close},
         "ReceiveData Frame Fail",
         1},
        {"reset inside the head",
         {.end = camsim::LiveEnd::Reset, .afterHead = "\x01\x02\x03"},
         "接收RTSP数据失败 ip",
         1},
        {"404 head", {.head = camsim::LiveHead::NotFound}, "request fail, 请求视频流数据失败", 0},
        {"head with one empty line",
         {.head = camsim::LiveHead::OneEmptyLine},
         "request fail, 请求视频流数据失败",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh clock for each case, installed before Start() so that the loop's pauses run on
        // it, and kept until Stop() has joined the thread.
        qvtest::ScopedManualClock clock;
        live_.SetScript(c.script);
        const int before = live_.Connections();
        host_.refreshes.store(0);
        Start();
        ASSERT_TRUE(WaitFor([&] { return live_.Connections() == before + 1; }));
        // Step through the empty receives (10 ms each) and the pause after
        // the close until the loop connects again.
        const uint64_t start = clock->NowMs();
        while (live_.Connections() < before + 2) {
            // Time moves only while the thread sleeps on the clock. A false result means it is
            // busy with real socket work, and advancing then would make the measured pause
            // meaningless.
            if (clock->WaitForSleepers(1, 50ms)) {
                clock->Advance(10);
            }
            ASSERT_LT(clock->NowMs() - start, 5000u);
        }
        EXPECT_GE(clock->NowMs() - start, 1000u);
        if (c.refreshes == 0) {
            EXPECT_EQ(host_.refreshes.load(), 0);
        } else {
            // The next connection gets the same script and may already have failed too, so the
            // exact count is not fixed.
            EXPECT_GE(host_.refreshes.load(), 1);
        }
        Stop(&clock.clock());
        if (c.logLine != nullptr) {
            EXPECT_NE(Log().find(c.logLine), std::string::npos);
        }
        EXPECT_NE(Log().find("closesocket for stream..."), std::string::npos);
    }
}

// ByteText a hostile or broken camera may send, deterministic for the test.
std::string Garbage(size_t n, uint32_t seed) {
    std::string g(n, '\0');
    for (char& c : g) {
        // Unsigned arithmetic wraps modulo 2^32. The top byte is taken, as the low bits of such a
        // generator repeat quickly. With seed 7 the first value is 3429651764 and the first byte
        // 204 (0xCC).
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    return g;
}

// Hostile cameras: whatever they send, the loop neither crashes nor hangs,
// hands on only payloads within the buffer, and either keeps reading or
// ends the connection and connects again after the pause. Socket time-outs
// are shortened (kernel time), the pauses run on the manual clock.
TEST_F(StreamLoopTest, HostileCameras) {
    struct Case {
        const char* name;
        camsim::LiveStreamScript script;
        const char* logLine;  // nullptr: none expected
        bool reconnects;      // else: `dispatched` payloads arrive and the stream stays
        // -1 leaves the count unchecked: random bytes may happen to form acceptable packets.
        int dispatched;
    } cases[] = {
        {"head over 1023 bytes",
         {.head = camsim::LiveHead::Oversize},
         "request fail, 请求视频流数据失败",
         true,
         0},
        {"length field of all ones", {.afterHead = std::string(64, '\xFF')}, nullptr, true, 0},
        {"silent after the head", {}, "接收RTSP数据失败 ip", true, 0},
        {"random bytes after the head", {.afterHead = Garbage(64 << 10, 7)}, nullptr, true, -1},
        {"packets trickled a byte at a time",
         {.packets = {{.payloadType = 96, .payload = "abcdef"},
                      {.payloadType = 8, .payload = std::string(160, '\xD5')},
                      {.payloadType = 102, .payload = TwoEvents()}},
          .trickleBytes = 1,
          .trickleMs = 0},
         nullptr,
         false,
         3},
        {"payload promised, then silence",
         {.packets = {{.payloadType = 96, .payload = "abc", .lengthField = 1000}}},
         "ReceiveData Frame Fail",
         true,
         0},
    };
    // Short enough that the silent cases reach their time-outs within the 10 s limit below;
    // TearDown sets both back to 0.
    qvstream::test::SetStreamTimeouts(200, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::ScopedManualClock clock;
        live_.SetScript(c.script);
        const int before = live_.Connections();
        host_.dispatched.store(0);
        Start();
        ASSERT_TRUE(WaitFor([&] { return live_.Connections() == before + 1; }));
        if (c.reconnects) {
            // Measured on the real clock, unlike in BrokenStreamsReconnectAfterThePause: a blocked
            // receive takes real time while the manual clock stands still.
            const auto start = std::chrono::steady_clock::now();
            while (live_.Connections() < before + 2) {
                if (clock->WaitForSleepers(1, 50ms)) {
                    clock->Advance(10);
                }
                ASSERT_LT(std::chrono::steady_clock::now() - start, 10s);
            }
        } else {
            ASSERT_TRUE(WaitFor([&] { return host_.dispatched.load() == c.dispatched; }));
            EXPECT_EQ(flags_.up.load(), 1);
        }
        if (c.dispatched >= 0) {
            EXPECT_EQ(host_.dispatched.load(), c.dispatched);
        }
        Stop(&clock.clock());
        EXPECT_EQ(flags_.ended.load(), 1);
        if (c.logLine != nullptr) {
            EXPECT_NE(Log().find(c.logLine), std::string::npos);
        }
    }
    // Every payload handed on fitted the buffer.
    for (const std::string& call : host_.Calls()) {
        // Entries read "96:6" or "param96:8", so the size follows the colon. The host's record is
        // not cleared between cases, which makes this check cover them all.
        const size_t colon = call.find(':');
        ASSERT_NE(colon, std::string::npos);
        EXPECT_LE(std::stoll(call.substr(colon + 1)), qvstream::kMaxPayload) << call;
    }
}

TEST_F(StreamLoopTest, CameraClosingAfterTheHeadFailsAfterTwoSeconds) {
    qvtest::ScopedManualClock clock;
    live_.SetScript({.end = camsim::LiveEnd::Close});
    const uint64_t start = clock->NowMs();
    Start();
    ASSERT_TRUE(WaitFor([&] { return live_.Connections() == 1; }));
    // Each empty receive is followed by a 10 ms pause; step through them.
    while (live_.Connections() < 2) {
        // A step is taken only once the thread is asleep, so no advance is lost: about 200 steps
        // cover the empty receives and 100 the pause.
        ASSERT_TRUE(clock->WaitForSleepers(1));
        clock->Advance(10);
        ASSERT_LT(clock->NowMs() - start, 5000u);
    }
    const uint64_t elapsed = clock->NowMs() - start;
    EXPECT_GE(elapsed, 3000u);  // 2000 ms of empty receives, then the 1000 ms pause
    EXPECT_LT(elapsed, 3100u);
    // Only the first connection has failed by now; the second cannot use up its empty receives
    // while the clock stands still.
    EXPECT_EQ(host_.refreshes.load(), 1);
    Stop(&clock.clock());
    EXPECT_NE(Log().find("接收RTSP数据失败 ip"), std::string::npos);
}

TEST_F(StreamLoopTest, WrongCredentialFailsTheRequest) {
    qvtest::ScopedManualClock clock;
    SetHttpAuthorization(Base64Encode("admin:wrong").c_str());
    Start();
    ASSERT_TRUE(WaitFor([&] { return camera_.Log().Count() == 1; }));
    ASSERT_TRUE(clock->WaitForSleepers(1));
    Stop(&clock.clock());
    EXPECT_EQ(live_.Connections(), 0);
    EXPECT_NE(Log().find("request fail, 请求视频流数据失败"), std::string::npos);
    // Neither the plain credential nor its Base64 form may reach the log.
    EXPECT_EQ(Log().find("admin:wrong"), std::string::npos);
    EXPECT_EQ(Log().find(Base64Encode("admin:wrong")), std::string::npos);
}

TEST_F(StreamLoopTest, ReloadNoticeOncePerConnectionFromTheNotifyingWindowOnly) {
    for (bool notifying : {true, false}) {
        SCOPED_TRACE(notifying ? "window 0" : "window 1");
        qvtest::ScopedManualClock clock;
        host_.hasNotificationWindow = notifying;
        host_.reloads.store(0);
        host_.dispatched.store(0);
        live_.SetScript(
            {.packets = {{.payloadType = 96, .payload = "a"}}, .loop = true, .intervalMs = 1});
        Start();
        ASSERT_TRUE(WaitFor([&] { return host_.dispatched.load() >= 3; }));
        EXPECT_EQ(host_.reloads.load(), 0);  // no bright area measured yet
        SetBrightArea({5, 100, 5, 100});
        const int seen = host_.dispatched.load();
        // Ten more payloads give the loop ten chances to post again; a count of 1 afterwards shows
        // that the notice is not repeated on the same connection.
        ASSERT_TRUE(WaitFor([&] { return host_.dispatched.load() >= seen + 10; }));
        Stop(&clock.clock());
        SetBrightArea({});
        EXPECT_EQ(host_.reloads.load(), notifying ? 1 : 0);
    }
}

TEST_F(StreamLoopTest, StopEndsATricklingPayloadAtOnce) {
    // 1 MiB trickled in 64-byte pieces would take minutes; the receive
    // time-out is 8 s. The stop must end neither wait.
    live_.SetScript({.packets = {{.payloadType = 96, .payload = std::string(1 << 20, 'x')}},
                     .trickleBytes = 64,
                     .trickleMs = 5});
    Start();
    // The stream has to be up first, so that the stop falls into the middle of the payload.
    ASSERT_TRUE(WaitFor([&] { return flags_.up.load() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    Stop();
    // Measured without a manual clock; 2 s lies well below the 8 s time-out but leaves room for
    // the loop's last pause.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(flags_.ended.load(), 1);
    EXPECT_EQ(host_.dispatched.load(), 0);
    // The request of the connection the stop broke off ends with the thread:
    // a window's next camera must not find it set before its own stream is up.
    EXPECT_EQ(flags_.request.load(), 0);
}

TEST_F(StreamLoopTest, NoAddressEndsTheThreadAtOnce) {
    host_.address.clear();
    Start();
    // Joined without Stop(): the loop flag is still 1, so the thread must end by itself because
    // ReadTarget returned false.
    thread_.join();
    EXPECT_EQ(flags_.ended.load(), 1);
    EXPECT_EQ(live_.Connections(), 0);
}

TEST_F(StreamLoopTest, KeyFrameResults) {
    struct Case {
        const char* name;
        int cameraStatus;
        std::string address;
        // -1 is returned when the address or the port is empty, -2 when the camera did not accept
        // the request; only -2 prints the message.
        int result;
    } cases[] = {
        {"200", 200, "127.0.0.1", 0},
        {"404", 404, "127.0.0.1", -2},
        {"empty address", 200, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        live_.SetKeyFrameReply(c.cameraStatus);
        testing::internal::CaptureStdout();
        EXPECT_EQ(qvstream::RequestKeyFrame(101, c.address, camera_.PortText(), "admin", "tst-pw"),
                  c.result);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.result == -2 ? "request key frame fail!!!\n" : "");
    }
    EXPECT_EQ(qvstream::RequestKeyFrame(101, "127.0.0.1", "", "admin", "tst-pw"), -1);
    EXPECT_NE(Log().find("request key frame fail!!!"), std::string::npos);

    // A 200 whose body runs past 1024 bytes is still an accepted request.
    camera_.AddRoute(camsim::Route::Scripted(
        "PUT", "/netsdk/video/encode/channel/101/requestKeyFrame",
        {camsim::Reply::Json("{\"statusCode\":0,\"pad\":\"" + std::string(4096, 'x') + "\"}")},
        camsim::QueryMatch::Ignore));
    testing::internal::CaptureStdout();
    EXPECT_EQ(qvstream::RequestKeyFrame(101, "127.0.0.1", camera_.PortText(), "admin", "tst-pw"),
              0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(StreamLoopTest, SilentKeyFrameEndsWithTheLoopFlag) {
    // Status 0 makes the camera leave the request unanswered, so only the flag can end the wait
    // early.
    live_.SetKeyFrameReply(0);
    std::atomic<int32_t> loop{1};
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        loop.store(0);
    });
    const auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    EXPECT_EQ(
        qvstream::RequestKeyFrame(101, "127.0.0.1", camera_.PortText(), "admin", "tst-pw", &loop),
        -2);
    testing::internal::GetCapturedStdout();
    // The helper thread refers to the local flag and must be joined before the test returns.
    stopper.join();
    // Well within the client's 10-second budgets.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

}  // namespace

namespace {

// The example scenario's live-stream section, as a new user would run it.
TEST(StreamScenario, ExampleFileStreamsToTheLoop) {
    const std::string folder = std::string(std::getenv("QV_SOURCE_DIR")) + "/tools/camsim/examples";
    std::string json = *qvtest::ReadFile(folder + "/livestream.json");
    camsim::Camera camera;
    camsim::ScenarioPlace place;
    std::string error;
    ASSERT_TRUE(camsim::ApplyScenario(json, folder, camera, place, error)) << error;
    ASSERT_EQ(camera.Start(place.address, place.port), 0);
    std::string password = *qvtest::ReadFile(folder + "/camera.password");
    // A line end left on the password would be encoded into the credential and the camera would
    // refuse it.
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) {
        password.pop_back();
    }
    SetHttpAuthorization(Base64Encode("admin:" + password).c_str());
    RecordingHost host;
    host.port = camera.PortText();
    host.password = password;
    qvstream::StreamFlags flags;
    flags.loop.store(1);
    auto buffer = std::make_unique<uint8_t[]>(qvstream::kMaxPayload);
    std::thread thread([&] { qvstream::CStreamLoop(1, flags, host, buffer.get()).Run(); });
    // EXPECT rather than ASSERT: returning here would destroy a joinable thread, which ends the
    // program. The test goes on to stop and join it in either case.
    EXPECT_TRUE(WaitFor([&] { return host.dispatched.load() >= 8; }));
    flags.loop.store(0);
    // Same order as Stop() in the fixture: the flag first, so that the loop does not connect again
    // once its socket is shut down.
    if (int fd = host.socket.load(); fd >= 0) {
        shutdown(fd, SHUT_RDWR);
    }
    thread.join();
    camera.Stop();
    SetHttpAuthorization(nullptr);
    EXPECT_EQ(place.liveStream->Connections(), 1);
    EXPECT_EQ(place.liveStream->KeyFrameRequests(), 1);
    std::vector<std::string> calls = host.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "param96:9");
}

}  // namespace
