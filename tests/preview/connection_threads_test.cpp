// The connection thread of a preview window on a manual clock: a
// test-installed device manager hands out cameras, a scripted echo sender
// answers the link checks, and a recording host stands for the window (its
// session, its stream start, its text and overlay).
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/devmnger.h"
#include "common/logfile.h"
#include "common/videostate.h"
#include "pl/codepage.h"
#include "pl/profile.h"
#include "qvtest/devfakes.h"
#include "qvtest/files.h"
#include "qvtest/manual_clock.h"
#include "qvtest/temp_dir_fixture.h"
#include "settings/stationini.h"
#include "window/previewwnd_connection.h"

namespace {

using namespace std::chrono_literals;

// Runs the real connection loop on its own thread while the test thread moves a manual clock, so
// that many seconds of link checks pass in steps of 10 ms. The loop takes cameras from the
// installed manager, grades them through the scripted echo sender and calls the recording host,
// whose event list and flags the tests read back together with the log files. The test thread
// steers by changing atomics, echo grades or the ini file between drives. Scripts and flags that
// must hold from the first pass are set before the loop starts.
constexpr const char* kCameraA = "10.0.0.5";
constexpr const char* kCameraB = "10.0.0.6";

// Whole link checks (four echoes each) graded per address: 1 fast, 4 slow,
// -1 lost; an address without a script answers with its default grade.
class ScriptedEcho : public IEchoSender {
  public:
    bool Ready() const override { return ready.load(); }
    int SendEcho(std::uint32_t destination, pl::DWORD, EchoReply& reply) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The destination arrives in host byte order and inet_ntoa reads network order. Its static
        // buffer is copied into a string at once, so a later call can't change the key.
        in_addr a{htonl(destination)};
        const std::string address = inet_ntoa(a);
        if (phase_ == 0) {
            auto& queue = script_[address];
            if (!queue.empty()) {
                grade_ = queue.front();
                queue.pop_front();
            } else {
                // Only an empty script reaches the defaults, so a grade set with Default while
                // scripted grades remain takes effect after they are used up.
                grade_ = defaults_.count(address) != 0 ? defaults_[address] : 1;
            }
            // Counted on the first echo, so Checks() gives the checks begun, not the echoes sent:
            // eight echoes count as 2.
            ++checks_[address];
        }
        phase_ = (phase_ + 1) % 4;
        if (grade_ == -1) {
            reply = {kIpGeneralFailure, 0};
            return 0;
        }
        // Grade 4 becomes a round trip of 600, grade 2 one of 150, and other answering grades one
        // of 1.
        reply = {kIpSuccess, grade_ == 4 ? 600u : grade_ == 2 ? 150u : 1u};
        return 1;
    }
    void Script(const std::string& address, std::initializer_list<int> grades) {
        std::lock_guard<std::mutex> lock(mutex_);
        script_[address].insert(script_[address].end(), grades);
    }
    void Default(const std::string& address, int grade) {
        std::lock_guard<std::mutex> lock(mutex_);
        defaults_[address] = grade;
    }
    int Checks(const std::string& address) {
        std::lock_guard<std::mutex> lock(mutex_);
        return checks_[address];
    }

    std::atomic<bool> ready{true};

  private:
    std::mutex mutex_;
    std::map<std::string, std::deque<int>> script_;
    std::map<std::string, int> defaults_;
    std::map<std::string, int> checks_;
    int phase_ = 0;
    int grade_ = 1;
};

// The window as the connection thread sees it.
class RecordingHost : public IConnectionHost {
  public:
    explicit RecordingHost(qvstream::StreamFlags& stream) : stream_(stream) {}

    int WindowIndex() override { return 0; }
    std::atomic<int>& TestStarted() override { return started; }
    std::atomic<int>& DeviceUnderTest() override { return underTest; }
    std::atomic<int>& TestFunctionRunning() override { return funcRunning; }
    bool FourGTestRunning() override { return fourG.load(); }
    bool LinkCheckPaused() override { return paused.load(); }
    int StartTest(const SDevSearchInfo* record, int type) override {
        Add("StartTest " + std::string(record->szIpAddr) + " " + std::to_string(type));
        // The session's test thread marks the camera under test, unless the
        // operator declined the check code.
        underTest.store(refuseTest.load() ? 0 : 1);
        // Overrides the 1 that StartStream stored, so with upDuringTest at 0 the stream is already
        // down when the watch begins.
        stream_.up.store(upDuringTest.load());
        return 0;
    }
    void StopTest() override { Add("StopTest"); }
    void BroadcastNewTest(int index) override { Add("Broadcast " + std::to_string(index)); }
    bool StartStream() override {
        Add("StartStream");
        // The call is recorded before the refusal, so failed attempts count too, and a refused
        // start leaves the stream flags untouched.
        if (!streamStarts.load()) {
            return false;
        }
        stream_.loop.store(1);
        stream_.ended.store(0);
        stream_.request.store(1);
        stream_.up.store(1);
        return true;
    }
    bool StartRefresh() override {
        Add("StartRefresh");
        return true;
    }
    void ClearOverlay() override { Add("ClearOverlay"); }
    void SetCellText(const std::string& text) override {
        Add("Text [" + pl::cp::ToUtf8(text).bytes() + "]");
    }
    // The stream thread ends as soon as its socket is shut down.
    void ShutdownStream() override {
        // The end is reported only if the loop flag was cleared first. A shutdown with loop still
        // at 1 changes nothing, and a caller waiting for ended would go on waiting.
        if (stream_.loop.load() == 0) {
            stream_.request.store(0);
            stream_.ended.store(1);
        }
    }

    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // Matches the whole text of an event: "Broadcast 0" doesn't count "Broadcast 01".
    int Count(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(std::count(events_.begin(), events_.end(), event));
    }

    std::atomic<int> started{0};
    std::atomic<int> underTest{0};
    std::atomic<int> funcRunning{0};
    std::atomic<bool> fourG{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> refuseTest{false};
    std::atomic<int> upDuringTest{1};
    std::atomic<bool> streamStarts{true};

  private:
    void Add(std::string event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Shared with the loop under test, which gets the same object: what the host stores here is
    // what the loop sees as the state of its stream.
    qvstream::StreamFlags& stream_;
    std::mutex mutex_;
    std::vector<std::string> events_;
};

// Holds everything a loop needs, wired to one another by reference. Nothing runs until Start, so a
// test can first write settings, add cameras and script echoes.
class ConnectionLoopTest : public qvtest::TempDirTest {
  protected:
    void SetUp() override {
        SetLogDir(tmp_.path());
        cfg::test::SetProgramFolder(tmp_.path());
        WriteIni("");
        manager_ = std::make_unique<CDevMnger>(DevMngerDeps{&client_});
        installed_ = std::make_unique<CDevMnger::ScopedTestInstance>(*manager_);
        manager_->AttachUserCtrl(&panel_);
    }
    // The loop's thread is joined first because it works with the manager and the panel. After
    // that the installation is undone before the manager it refers to is destroyed.
    void TearDown() override {
        Stop();
        manager_->AttachUserCtrl(nullptr);
        installed_.reset();
        manager_.reset();
        cfg::test::SetProgramFolder("");
        SetBrightArea({});
    }

    // Replaces the whole file, so settings from an earlier call are gone. The cache is cleared
    // after the write so that a loop already running can pick up the new values. A failed write
    // marks the test as failed but returns only from this helper.
    void WriteIni(const std::string& ipcChecParam) {
        ASSERT_TRUE(
            qvtest::WriteFile(tmp_.path() + "/Quorvex.ini", "[IPCChecParam]\r\n" + ipcChecParam));
        pl::test::ClearProfileCache();
    }
    void AddCamera(const char* cloudId, const char* ip) {
        manager_->AddDevice(std::make_unique<SDevSearchInfo>(devtest::Record(cloudId, ip)));
    }
    void Start(int deviceType = 1) {
        loop_.SetDeviceType(deviceType);
        // Both flags are set before the thread exists: Run must find its loop flag on, and Stop
        // must not take an old ended flag for the end of this run.
        loop_.m_bConnLoop.store(1);
        loop_.m_bConnEnded.store(0);
        thread_ = std::thread([this] { loop_.Run(); });
    }
    // Moves the clock in 10 ms steps, each after the thread parked, until
    // `done` holds or `limitMs` of clock time passed.
    template <typename Done>
    bool Drive(Done done, std::uint64_t limitMs) {
        // The condition is tested before each step, so one that already holds costs no clock time.
        // A limit of 5000 allows 500 steps, followed by one last test of the condition. Passing a
        // condition that is false throughout simply lets that much time go by, which is how tests
        // show that something does not happen.
        for (std::uint64_t spent = 0; !done(); spent += 10) {
            if (spent >= limitMs || !clock_->WaitForSleepers(1, 5000ms)) {
                return done();
            }
            clock_->Advance(10);
        }
        return true;
    }
    void Stop() {
        if (!thread_.joinable()) {
            return;
        }
        // Clearing the flag is not enough: the thread may be parked in a sleep on the manual
        // clock, and a plain join would then wait for time that nobody moves. Driving the clock
        // lets it wake, see the flag and report its end. Without a running thread Stop does
        // nothing, so TearDown can call it after any test.
        loop_.m_bConnLoop.store(0);
        Drive([this] { return loop_.m_bConnEnded.load() != 0; }, 60000);
        thread_.join();
    }
    bool Has(const std::string& event) { return host_.Count(event) > 0; }
    std::string Log() { return pl::cp::ToUtf8(qvtest::AllFilesBelow(tmp_.path())).bytes(); }
    int LogCount(const std::string& line) {
        const std::string log = Log();
        int n = 0;
        // Searches every file below the temporary folder, the ini file included, and counts
        // occurrences rather than lines.
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
            ++n;
        }
        return n;
    }

    // Members are built in this order and destroyed in reverse. stream_ has to precede host_, and
    // echo_ has to precede ping_; the loop comes after the three objects it binds to.
    qvtest::ScopedManualClock clock_;
    devtest::FakeClient client_;
    devtest::FakePanel panel_;
    std::unique_ptr<CDevMnger> manager_;
    std::unique_ptr<CDevMnger::ScopedTestInstance> installed_;
    std::shared_ptr<ScriptedEcho> echo_ = std::make_shared<ScriptedEcho>();
    CIcmpPing ping_{echo_};
    qvstream::StreamFlags stream_;
    RecordingHost host_{stream_};
    CConnectionLoop loop_{host_, ping_, stream_};
    std::thread thread_;
};

TEST_F(ConnectionLoopTest, CameraIsTestedUntilItsLinkIsLostThenTheNextIsTaken) {
    AddCamera("A1", kCameraA);
    AddCamera("B2", kCameraB);
    Start();
    ASSERT_TRUE(Drive([&] { return loop_.State() == 3; }, 10000));
    EXPECT_EQ(host_.Events(), (std::vector<std::string>{"Broadcast 0", "ClearOverlay",
                                                        "StartStream", "StartTest 10.0.0.5 1"}));
    EXPECT_EQ(host_.started.load(), 1);
    ASSERT_NE(manager_->GetChannelState(0), nullptr);
    EXPECT_STREQ(manager_->GetChannelState(0)->szCloudId, "A1");
    EXPECT_FALSE(loop_.RecordIsOwn());
    std::string address;
    std::string port;
    // The address comes from the camera's record, the port from the settings.
    EXPECT_TRUE(loop_.ReadTarget(address, port));
    EXPECT_EQ(address + ":" + port, "10.0.0.5:80") << "the port is the station's DevPort";

    // Watched while connected; then the stream drops and the camera stops
    // answering.
    ASSERT_TRUE(Drive([&] { return echo_->Checks(kCameraA) >= 3; }, 10000));
    EXPECT_EQ(host_.Count("StopTest"), 0);
    // A non-zero area is planted here so that finding zero later proves that the disconnect reset
    // it.
    SetBrightArea({5, 6, 7, 8});
    // The camera falls silent before the stream drops; in the other order a pass could find the
    // stream down and the camera still answering, which keeps the connection.
    echo_->Default(kCameraA, -1);
    stream_.up.store(0);
    ASSERT_TRUE(Drive([&] { return Has("StopTest"); }, 10000));
    ASSERT_TRUE(Drive([&] { return Has("StartTest 10.0.0.6 1"); }, 10000));
    EXPECT_EQ(host_.Count("StopTest"), 1);
    EXPECT_EQ(host_.Count("Text [      断开连接      ]"), 1);
    EXPECT_EQ(host_.Count("Broadcast 0"), 3) << "start A, end A, start B";
    EXPECT_TRUE(GetBrightArea().IsZero());
    EXPECT_STREQ(manager_->GetChannelState(0)->szCloudId, "B2");
    EXPECT_EQ(LogCount("网络连接断开"), 1);
    EXPECT_EQ(LogCount("视频传输断开..."), 2) << "both tries of the last pass";
    EXPECT_EQ(LogCount("=  end testing"), 1);
    EXPECT_EQ(LogCount("MSGEND start tesing"), 2);
    EXPECT_EQ(LogCount("MSGEND end testing"), 1);
}

TEST_F(ConnectionLoopTest, ACameraThatNeverAnswersIsDroppedAfterThreeChecks) {
    echo_->Default(kCameraA, -1);
    AddCamera("A1", kCameraA);
    AddCamera("B2", kCameraB);
    Start();
    ASSERT_TRUE(Drive([&] { return Has("StartTest 10.0.0.6 1"); }, 20000));
    EXPECT_EQ(echo_->Checks(kCameraA), 3);
    EXPECT_EQ(host_.Events().front(), "Broadcast 0") << "nothing announced for the silent one";
    EXPECT_EQ(host_.Count("Broadcast 0"), 1);
    // Both cameras have left the found list: B2 was taken and A1 was not put back after its three
    // failed checks.
    EXPECT_EQ(manager_->FoundCount(), 0u);
}

TEST_F(ConnectionLoopTest, AfterTheSlotIsClearedTheRecordIsTheWindowsOwn) {
    echo_->Default(kCameraA, -1);
    AddCamera("A1", kCameraA);
    Start();
    // The first check shows that the camera holds the slot, so the record is seen as the manager's
    // before it becomes the window's own.
    ASSERT_TRUE(Drive([&] { return echo_->Checks(kCameraA) >= 1; }, 5000));
    EXPECT_FALSE(loop_.RecordIsOwn());
    ASSERT_TRUE(Drive([&] { return manager_->GetChannelState(0) == nullptr; }, 20000));
    EXPECT_TRUE(loop_.RecordIsOwn());
}

TEST_F(ConnectionLoopTest, ALinkCheckThatCannotSendStillTakesItsTime) {
    echo_->ready.store(false);
    // The fixture's ping_ was built while the sender was still ready, so this test builds a second
    // one after the change, with a loop of its own around it. TearDown knows nothing of this
    // thread; the test has to stop and join it before these locals go out of scope.
    CIcmpPing notReady{echo_};
    CConnectionLoop loop{host_, notReady, stream_};
    AddCamera("A1", kCameraA);
    loop.m_bConnLoop.store(1);
    loop.m_bConnEnded.store(0);
    std::thread thread([&] { loop.Run(); });
    // Clock time passes only inside Drive, so reading it after the thread has started loses
    // nothing.
    const std::uint64_t start = clock_->NowMs();
    ASSERT_TRUE(Drive([&] { return manager_->GetChannelState(0) != nullptr; }, 1000));
    ASSERT_TRUE(Drive([&] { return manager_->GetChannelState(0) == nullptr; }, 20000));
    EXPECT_GE(clock_->NowMs() - start, 6000u) << "three tries of 2000 ms";
    EXPECT_EQ(echo_->Checks(kCameraA), 0);
    loop.m_bConnLoop.store(0);
    Drive([&] { return loop.m_bConnEnded.load() != 0; }, 20000);
    thread.join();
}

TEST_F(ConnectionLoopTest, AStreamThatCannotStartIsTriedAgain) {
    host_.streamStarts.store(false);
    AddCamera("A1", kCameraA);
    Start();
    ASSERT_TRUE(Drive([&] { return host_.Count("StartStream") >= 2; }, 20000));
    EXPECT_EQ(loop_.m_bStreamStarted.load(), 0);
    EXPECT_GE(LogCount("case 2 backto case 1 m_bRequest==false"), 1);
    EXPECT_EQ(host_.Count("StartTest 10.0.0.5 1"), 0);
    // The same loop recovers without a restart: the next attempt succeeds, and only then does the
    // test begin.
    host_.streamStarts.store(true);
    ASSERT_TRUE(Drive([&] { return Has("StartTest 10.0.0.5 1"); }, 20000));
    EXPECT_EQ(loop_.m_bStreamStarted.load(), 1);
}

// What one watch pass of state 3 decides, after a connection with a fast
// link check: the checks it runs, the verdict, the lines it writes.
struct WatchCase {
    const char* name;
    int deviceType;
    bool quick;
    int upDuringTest;
    std::vector<int> watchGrades;  // after state 1's check; later ones answer 1
    bool fourG;
    bool refused;
    bool lost;
    int watchChecks;  // -1: not counted
    std::vector<const char*> lines;
};

class WatchTest : public ConnectionLoopTest, public testing::WithParamInterface<WatchCase> {};

TEST_P(WatchTest, VerdictOfTheLastTry) {
    const WatchCase& c = GetParam();
    panel_.fastDisconnect.store(c.quick ? 1 : 0);
    host_.upDuringTest.store(c.upDuringTest);
    host_.fourG.store(c.fourG);
    host_.refuseTest.store(c.refused);
    // This grade is used up by the check before the connection, so the watch grades start with the
    // first watch check.
    echo_->Script(kCameraA, {1});
    for (int g : c.watchGrades) {
        echo_->Script(kCameraA, {g});
    }
    AddCamera("A1", kCameraA);
    Start(c.deviceType);
    const std::string started = "StartTest 10.0.0.5 " + std::to_string(c.deviceType);
    ASSERT_TRUE(Drive([&] { return Has(started); }, 10000));
    const int before = echo_->Checks(kCameraA);
    // The result is ignored on purpose: rows that keep their camera run through the full 8000 ms,
    // and the count below gives the verdict for both kinds.
    Drive([&] { return Has("StopTest"); }, 8000);
    EXPECT_EQ(host_.Count("StopTest"), c.lost ? 1 : 0);
    if (c.watchChecks >= 0) {
        EXPECT_EQ(echo_->Checks(kCameraA) - before, c.watchChecks);
    }
    for (const char* line : c.lines) {
        EXPECT_GE(LogCount(line), 1) << line;
    }
}

// A type 1 camera is lost when the stream is down and both tries fail. With {-1, 1} the second try
// saves it, and with the stream up two failures don't matter. For type 2 the running stream
// doesn't help: {-1, -1} drops it after 2 checks. Quick mode drops type 2 after 1 failed check,
// and type 1 on the stream error alone, with 0 checks. The 4G test and a refused test run no
// checks. Rows with -1 keep being watched, so their number of checks depends on the time driven.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatchTest,
    testing::Values(
        WatchCase{"SlowLinkPassesTheWatch",
                  1,
                  false,
                  0,
                  {4},
                  false,
                  false,
                  false,
                  -1,
                  {"网络连接信号差"}},
        WatchCase{"FailedChecksWhileTheStreamIsUp",
                  1,
                  false,
                  1,
                  {-1, -1},
                  false,
                  false,
                  false,
                  -1,
                  {"ping失败..."}},
        WatchCase{
            "LastTryDecides", 1, false, 0, {-1, 1}, false, false, false, -1, {"视频传输断开..."}},
        WatchCase{"StreamDownAndNoAnswer",
                  1,
                  false,
                  0,
                  {-1, -1},
                  false,
                  false,
                  true,
                  2,
                  {"视频传输断开...", "网络连接断开"}},
        WatchCase{"RefreshDeviceWithoutAnswer",
                  2,
                  false,
                  1,
                  {-1, -1},
                  false,
                  false,
                  true,
                  2,
                  {"设备ping不通..."}},
        WatchCase{"RefreshDeviceQuickModeFirstFailure",
                  2,
                  true,
                  1,
                  {-1},
                  false,
                  false,
                  true,
                  1,
                  {"已设置快速断连模式，认为设备已断开连接..."}},
        WatchCase{"QuickModeStreamErrorWithoutCheck", 1, true, 0, {}, false, false, true, 0, {}},
        WatchCase{"FourGTestSkipsTheWatch", 1, false, 0, {-1, -1}, true, false, false, 0, {}},
        WatchCase{"RefusedTestHoldsTheCamera", 1, false, 0, {-1, -1}, false, true, false, 0, {}}),
    [](const testing::TestParamInfo<WatchCase>& info) { return std::string(info.param.name); });

// The session pauses the link check while it asks the gateway test device,
// which takes the camera off the network for a while: a camera that stops
// answering then is not dropped, and its loss is noticed once the pause ends.
TEST_F(ConnectionLoopTest, APausedLinkCheckHoldsTheCameraUntilThePauseEnds) {
    AddCamera("A1", kCameraA);
    Start();
    ASSERT_TRUE(Drive([&] { return loop_.State() == 3; }, 10000));
    // The pause comes before the stream drops and the camera goes silent, so no unpaused pass can
    // see the loss.
    host_.paused.store(true);
    stream_.up.store(0);
    echo_->Default(kCameraA, -1);
    const int before = echo_->Checks(kCameraA);
    Drive([] { return false; }, 10000);
    EXPECT_EQ(echo_->Checks(kCameraA), before) << "no link check while paused";
    EXPECT_EQ(host_.Count("StopTest"), 0);
    EXPECT_EQ(loop_.State(), 3);
    host_.paused.store(false);
    ASSERT_TRUE(Drive([&] { return Has("StopTest"); }, 10000));
    EXPECT_GE(LogCount("视频传输断开..."), 1);
}

TEST_F(ConnectionLoopTest, AnUntickedIdleWindowTakesNoCamera) {
    // Index 0 matches the host's WindowIndex. It is cleared before the start, so even the first
    // pass finds the window unticked.
    panel_.check[0].store(0);
    AddCamera("A1", kCameraA);
    Start();
    Drive([] { return false; }, 5000);
    EXPECT_EQ(manager_->FoundCount(), 1u);
    EXPECT_GE(LogCount("没有勾选测试"), 2);
    EXPECT_TRUE(host_.Events().empty());
}

TEST_F(ConnectionLoopTest, UntickingAConnectedWindowKeepsItsCamera) {
    AddCamera("A1", kCameraA);
    Start();
    ASSERT_TRUE(Drive([&] { return loop_.State() == 3; }, 10000));
    panel_.check[0].store(0);
    Drive([] { return false; }, 5000);
    EXPECT_EQ(host_.Count("StopTest"), 0);
    EXPECT_EQ(loop_.State(), 3);
    EXPECT_GE(LogCount("窗口没有勾选测试，但状态未重置，允许继续循环检测是否已断开"), 1);
}

// A window unticked while it connects (here: its stream never comes up, so
// it goes back and forth between the link check and the test start) keeps
// its camera only while the camera answers: no test marks it under test,
// yet it is watched, and once it is gone the slot is freed.
TEST_F(ConnectionLoopTest, UntickingAConnectingWindowStillWatchesItsCamera) {
    host_.streamStarts.store(false);
    AddCamera("A1", kCameraA);
    Start();
    // One attempt to start the stream proves that the camera is already held when the tick is
    // removed.
    ASSERT_TRUE(Drive([&] { return host_.Count("StartStream") >= 1; }, 10000));
    panel_.check[0].store(0);
    ASSERT_TRUE(Drive([&] { return loop_.State() == 3; }, 10000));
    const int before = echo_->Checks(kCameraA);
    Drive([] { return false; }, 5000);
    EXPECT_GT(echo_->Checks(kCameraA), before) << "the camera is watched";
    EXPECT_EQ(host_.Count("StopTest"), 0) << "held while it answers";
    EXPECT_NE(manager_->GetChannelState(0), nullptr);

    echo_->Default(kCameraA, -1);
    ASSERT_TRUE(Drive([&] { return manager_->GetChannelState(0) == nullptr; }, 20000));
    EXPECT_EQ(host_.Count("Text [      断开连接      ]"), 1);
    EXPECT_EQ(LogCount("网络连接断开"), 1);
    EXPECT_EQ(host_.Count("StartTest 10.0.0.5 1"), 0);
    Drive([] { return false; }, 3000);
    EXPECT_EQ(loop_.State(), 0) << "an unticked idle window takes no camera";
}

TEST_F(ConnectionLoopTest, VideoCompatibleModeAnnouncesNothing) {
    panel_.videoCompatible.store(1);
    AddCamera("A1", kCameraA);
    Start();
    ASSERT_TRUE(Drive([&] { return loop_.State() == 3; }, 10000));
    stream_.up.store(0);
    echo_->Default(kCameraA, -1);
    ASSERT_TRUE(Drive([&] { return Has("StopTest"); }, 10000));
    // Covers both ends of the test: in normal mode the same course gives one broadcast at the
    // start and one at the end.
    EXPECT_EQ(host_.Count("Broadcast 0"), 0);
}

TEST_F(ConnectionLoopTest, SettingsSignalMidTestReturnsToTheLinkCheckAndStaysStarted) {
    AddCamera("A1", kCameraA);
    Start();
    ASSERT_TRUE(Drive([&] { return loop_.State() == 3; }, 10000));
    WriteIni("nClickParam=1\r\n");
    // The first broadcast belongs to the connection, the second to the settings signal.
    ASSERT_TRUE(Drive([&] { return host_.Count("Broadcast 0") == 2; }, 10000));
    ASSERT_TRUE(Drive([&] { return loop_.State() == 2; }, 10000));
    Drive([] { return false; }, 3000);
    EXPECT_EQ(loop_.State(), 2) << "the test is still marked started";
    EXPECT_EQ(host_.Count("StartTest 10.0.0.5 1"), 1);
    // The test wrote only the value 1, so a 0 below the folder comes from the code under test,
    // which has consumed the signal.
    EXPECT_NE(qvtest::AllFilesBelow(tmp_.path()).find("nClickParam=0"), std::string::npos);
}

TEST_F(ConnectionLoopTest, AFixedAddressIsTestedWithTheWindowsOwnRecord) {
    WriteIni("DevIP=10.0.0.9\r\nDevPort=8080\r\n");
    AddCamera("A1", kCameraA);
    Start();
    ASSERT_TRUE(Drive([&] { return Has("StartTest 10.0.0.9 1"); }, 10000));
    // A1 stays in the found list although it is available, because the fixed address takes
    // precedence.
    EXPECT_EQ(manager_->FoundCount(), 1u) << "no camera taken";
    EXPECT_TRUE(loop_.RecordIsOwn());
    std::string address;
    std::string port;
    loop_.ReadTarget(address, port);
    EXPECT_EQ(port, "8080");
}

}  // namespace
