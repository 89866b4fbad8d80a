// The step threads of the main window's single-camera flow: the key,
// G-sensor, PIR and IR-cut threads of the flow's session in main-window
// mode against a simulated camera, reporting to a recording sink (and, for
// the operator's next-item button, to the real main window).
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "camsim/factory.h"
#include "camsim/route.h"
#include "common/camerarequest.h"
#include "common/logfile.h"
#include "legacy/legacycontrols.h"
#include "pl/clock.h"
#include "pl/path.h"
#include "pl/profile.h"
#include "pl/test/uitest.h"
#include "pl/thread.h"
#include "pl/time.h"
#include "qvtest/camerabudgets.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"
#include "session/devtestsession.h"
#include "session/prompts.h"
#include "session/sessionoutput.h"
#include "windowfixture.h"

namespace {

using camsim::Reply;
using camsim::Request;
using Control = SessionOutput::Control;

// The query is part of the target: the same string names the route and is compared with the logged
// request target, so both uses need the whole text.
constexpr char kResetInfo[] = "/NetSDK/Factory?cmd=GetResetKeyInfo";
// One target serves two methods: the routes below answer a PUT that precedes the polling and the
// GETs that read the key's state.
constexpr char kKeyPress[] = "/NetSDK/Factory?cmd=KeyPressStatus";

// What the flow's step threads report, from any thread.
class StepOutput final : public SessionOutput {
  public:
    // The text and the calling thread's name are stored under one lock, so entry i of status_ and
    // entry i of threads_ belong to the same call. The buffer holds 16 bytes because Linux limits
    // a thread name to 15 bytes and a terminator.
    void Status(std::string_view text) override {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard<std::mutex> lock(mu_);
        status_.emplace_back(text);
        threads_.emplace_back(name);
    }
    // Channel and session log lines go into one list, so a check on Logs() accepts a line from
    // either of them.
    void ChannelLog(std::string_view text) override { Add(log_, std::string(text)); }
    void SessionLog(std::string_view text) override { Add(log_, std::string(text)); }
    void Passed(std::string_view) override {}
    void Failed(std::string_view) override {}
    void DeviceInfo(std::string_view) override {}
    void ResultLine(std::string_view, int) override {}
    void Caption(bool, std::string_view) override {}
    // The timer is only noted, never run, so nothing here counts m_nCountdown down; a test that
    // needs a time-out writes -1 to it itself. Timer 1 switched on becomes "timer on 1".
    void CountdownTimer(int id, bool on) override {
        Add(events_, (on ? "timer on " : "timer off ") + std::to_string(id));
    }
    // The control is written as its enum number. Timer, text and enable events share one list,
    // which lets a test compare their order across kinds.
    void SetControlText(Control control, std::string_view text) override {
        Add(events_, "text " + std::to_string(static_cast<int>(control)) + " " + std::string(text));
    }
    void EnableControl(Control control, bool on) override {
        Add(events_, (on ? "enable " : "disable ") + std::to_string(static_cast<int>(control)));
    }
    // The accessors return copies, so a test can walk through a list while step threads are still
    // adding to it.
    std::vector<std::string> Lines() const { return Copy(status_); }
    std::vector<std::string> Logs() const { return Copy(log_); }
    std::vector<std::string> Events() const { return Copy(events_); }
    std::vector<std::string> Threads() const { return Copy(threads_); }

  private:
    // The target must be one of this object's lists, since mu_ guards nothing else.
    void Add(std::vector<std::string>& to, std::string text) {
        std::lock_guard<std::mutex> lock(mu_);
        to.push_back(std::move(text));
    }
    // The reference is to a guarded list: the copy for the caller is made before the lock is
    // released.
    std::vector<std::string> Copy(const std::vector<std::string>& from) const {
        std::lock_guard<std::mutex> lock(mu_);
        return from;
    }
    mutable std::mutex mu_;
    std::vector<std::string> status_, log_, events_, threads_;
};

// Matches a whole entry, not a part of one, so a leading "\r\n" in a status line has to be in the
// expected text too.
bool Has(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Takes the entries from index `from` on, which must not exceed the size. With the size noted
// before a step, the result is what that step added.
std::vector<std::string> Since(const std::vector<std::string>& lines, std::size_t from) {
    return std::vector<std::string>(lines.begin() + static_cast<long>(from), lines.end());
}

// Builds a route whose answer is computed at each request, for cases where a poll must change a
// flag or a key's state; fixed replies use Route::Scripted.
camsim::Route Handled(std::string method, std::string path, camsim::Handler handler) {
    camsim::Route r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.handler = std::move(handler);
    return r;
}

// Real time only (threads other than the clock's driver), bounded.
bool RealWait(const std::function<bool()>& done, int ms) {
    // The condition is tested before each sleep, so a true one returns at once. Sleeps may run
    // long: 20000 means at least 20 seconds before giving up.
    for (int i = 0; i < ms && !done(); ++i) {
        ::usleep(1000);
    }
    // Asked once more, so a condition that came true during the last sleep still counts.
    return done();
}

// The session runs its step threads on a manual clock that moves only when the test thread moves
// it, while the camera answers in real time. RunUntil joins the two, so waiting for a step by
// sleeping alone would leave it parked.
class LegacySteps : public ::testing::Test {
  protected:
    // The module name comes before the ini file, which lies beside it, and the camera starts
    // before its port is read. The manual clock goes in last, so the setup itself runs on the real
    // one.
    void SetUp() override {
        pl::test::SetModuleFileName(tmp_.Path("Quorvex"));
        SetLogDir(pl::FromNativePath(tmp_.Path("Pelmora_log")));
        // An empty ini file gives each test the default settings until it writes its own.
        WriteIni("");
        budgets_.Set(qvtest::CameraBudgets::kLoadedMachineMs);
        camsim::AddFactoryProfile(camera_);
        ASSERT_EQ(camera_.Start("127.0.0.1"), 0);
        s_.SetDeviceAddress("127.0.0.1", camera_.PortText());
        s_.SetOutput(&out_);
        s_.m_bTestRunning = 1;  // the flow's camera is connected
        s_.m_nCountdown = 20;
        s_.m_nLastResult = 0;
        pl::SetClock(&clock_);
    }
    // The session's destruction waits for its step threads (on the real
    // clock again, which wakes any thread parked on the manual one).
    void TearDown() override {
        pl::SetClock(nullptr);
        budgets_.Restore();
        pl::test::SetModuleFileName("");
    }
    // The cache is cleared after the write, so the next read of a setting takes the new file and
    // not values from an earlier one. The ASSERT leaves only this helper, not the calling test.
    void WriteIni(const std::string& text) {
        ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("Quorvex.ini"), text));
        pl::test::ClearProfileCache();
    }
    // Moves the manual clock in small steps until `done` (at most `ms` of
    // it), giving the camera's real-time answers room between the steps.
    bool RunUntil(const std::function<bool()>& done, int ms = 120000) {
        // Each step is 10 ms of manual time and at least 0.3 ms of real time. The default limit of
        // 120000 is therefore 12000 steps, at least 3.6 real seconds.
        for (int t = 0; t < ms && !done(); t += 10) {
            clock_.Advance(10);
            ::usleep(300);
        }
        return done();
    }
    // The condition is never true, so the full time passes: 5000 ms is 500 steps. Used to show
    // that a step has not ended.
    void RunFor(int ms) {
        RunUntil([] { return false; }, ms);
    }
    // Starts the step thread of `kind` and waits for its done flag.
    void RunStep(StepThread kind, CDevTestSession::Flag& done) {
        // The flag passed must be the one belonging to `kind`; with another one the wait would run
        // to its limit. A failed ASSERT leaves this helper only.
        ASSERT_TRUE(s_.StartStepThread(kind));
        ASSERT_TRUE(RunUntil([&] { return done.load() != 0; })) << "the thread ends";
    }
    // A handler that answers `reply` and runs `act` at its n-th call.
    camsim::Handler After(int n, std::function<void()> act, Reply reply) {
        // The counter is shared because std::function copies its callable, and all the copies must
        // count together.
        auto calls = std::make_shared<std::atomic<int>>(0);
        return [=](const Request&, camsim::CameraState&) {
            // fetch_add gives the count before this call: with n = 3 the third call sees 2, and 2
            // + 1 matches. The action runs before the reply is returned, so the step finds the
            // changed flag when it handles that reply.
            if (calls->fetch_add(1) + 1 == n) {
                act();
            }
            return reply;
        };
    }
    // Counts logged requests whose method and full target, query included, are both equal.
    int Count(const std::string& method, const std::string& target) {
        int n = 0;
        for (const Request& r : camera_.Log().Snapshot()) {
            n += r.method == method && r.target == target ? 1 : 0;
        }
        return n;
    }

    qvtest::TempDir tmp_;
    camsim::Camera camera_;
    qvtest::CameraBudgets budgets_;
    StepOutput out_;
    pl::ManualClock clock_;
    // Declared last and so destroyed first: its destructor waits for the step threads, which still
    // use the output, the clock and the camera above. Moving it up would let them outlive what
    // they use.
    CDevTestSession s_{SessionMode::MainWindow};
};

// The answer that keeps a key step polling, so that After can reach its n-th call.
const Reply kNotPressed = Reply::Json(R"({"Result":"Fail"})");

// One row of the table: `script` prepares the camera and the flags before the thread starts, and
// the other fields say what must be found afterwards.
struct KeyCase {
    const char* name;
    StepThread kind;
    std::function<void(LegacySteps&, camsim::Camera&, CDevTestSession&)> script;
    const char* status;  // a status line (nullptr: none looked for)
    const char* logged;  // a main-log line (nullptr: none looked for)
    // 0 is passed and 1 is failed.
    int verdict;
};

// After is protected in the base. The using line makes it public here, so the table's lambdas,
// which are not members, can call it after casting the fixture to this class.
class LegacyKeySteps : public LegacySteps, public ::testing::WithParamInterface<KeyCase> {
  public:
    using LegacySteps::After;
};

// Lets the test framework show a case by its name; the instantiation has no name generator, so the
// tests themselves are numbered.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

TEST_P(LegacyKeySteps, VerdictTextsAndDoneFlag) {
    const KeyCase& c = GetParam();
    c.script(*this, camera_, s_);
    // Both chains treat whatever is not one of the three keys as the G-sensor, so a new kind needs
    // a branch in each of them.
    CDevTestSession::Flag& done = c.kind == StepThread::ResetKey    ? s_.m_bResetKeyDone
                                  : c.kind == StepThread::SyncKey   ? s_.m_bMCKeyDone
                                  : c.kind == StepThread::RecordKey ? s_.m_bRecKeyDone
                                                                    : s_.m_bGSensorDone;
    CDevTestSession::Flag& verdict = c.kind == StepThread::ResetKey    ? s_.m_nResetKeyResult
                                     : c.kind == StepThread::SyncKey   ? s_.m_nMCKeyResult
                                     : c.kind == StepThread::RecordKey ? s_.m_nRecKeyResult
                                                                       : s_.m_nGSensorResult;
    RunStep(c.kind, done);
    EXPECT_EQ(verdict.load(), c.verdict);
    // SetUp cleared this flag, so a passed step must leave it at 0 and a failed one must raise it
    // to 1.
    EXPECT_EQ(s_.m_nLastResult.load(), c.verdict == 1 ? 1 : 0);
    if (c.status != nullptr) {
        EXPECT_TRUE(Has(out_.Lines(), c.status)) << c.status;
    }
    const std::vector<std::string> logs = out_.Logs();
    if (c.logged != nullptr) {
        EXPECT_TRUE(Has(logs, c.logged)) << c.logged;
    }
    // Neither the "ended normally" nor the "device disconnected" wording may appear in the log,
    // whichever way the step ended.
    for (const std::string& line : logs) {
        EXPECT_EQ(line.find("已正常结束"), std::string::npos) << line;
        EXPECT_EQ(line.find("设备断开"), std::string::npos) << line;
    }
    // The countdown ran on the main window's timer 1 and was stopped.
    const std::vector<std::string> events = out_.Events();
    EXPECT_TRUE(Has(events, "timer on 1"));
    EXPECT_TRUE(Has(events, "timer off 1"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LegacyKeySteps,
    ::testing::Values(
        // A camera without the factory key interface: the older one passes.
        KeyCase{"ResetOlderInterfacePasses", StepThread::ResetKey,
                [](LegacySteps&, camsim::Camera& cam, CDevTestSession&) {
                    // The 404 here is what sends the step on to the key press interface.
                    cam.AddRoute(
                        camsim::Route::Scripted("GET", kResetInfo, {Reply::Text(404, "")}));
                    cam.AddRoute(
                        Handled("PUT", kKeyPress, [](const Request&, camsim::CameraState& state) {
                            // The press is due only after two polls, so the step has to keep
                            // asking and cannot pass on its first answer.
                            camsim::PressKeyAfterPolls(state, "Reset", 2);
                            return Reply::Json(R"({"Result":"Success"})");
                        }));
                },
                "\r\n复位键检测合格", nullptr, 0},
        KeyCase{"ResetBothInterfacesMissing", StepThread::ResetKey,
                [](LegacySteps&, camsim::Camera& cam, CDevTestSession&) {
                    cam.AddRoute(
                        camsim::Route::Scripted("GET", kResetInfo, {Reply::Text(404, "")}));
                    // With 404 on one interface and 401 on the other there is nothing left to
                    // poll. This failure text has no leading line break, unlike the other status
                    // texts.
                    cam.AddRoute(camsim::Route::Scripted("GET", kKeyPress, {Reply::Text(401, "")}));
                },
                "复位键检测失败", nullptr, 1},
        KeyCase{"ResetStoppedByTheOperator", StepThread::ResetKey,
                [](LegacySteps& t, camsim::Camera& cam, CDevTestSession& s) {
                    // The thread sets the continue flag when it starts, so clearing it beforehand
                    // would be lost. The third poll clears it instead, when the step is surely
                    // running.
                    cam.AddRoute(Handled("GET", kResetInfo,
                                         static_cast<LegacyKeySteps&>(t).After(
                                             3, [&s] { s.m_bKeepTesting = 0; }, kNotPressed)));
                },
                "\r\n复位键检测失败,人工终止", nullptr, 1},
        KeyCase{"ResetCountdownOut", StepThread::ResetKey,
                [](LegacySteps& t, camsim::Camera& cam, CDevTestSession& s) {
                    // The third poll puts the countdown below zero, which the step reports as a
                    // time-out and not as a stop by hand.
                    cam.AddRoute(Handled("GET", kResetInfo,
                                         static_cast<LegacyKeySteps&>(t).After(
                                             3, [&s] { s.m_nCountdown = -1; }, kNotPressed)));
                },
                "\r\n复位键检测超时，检测失败", nullptr, 1},
        KeyCase{"ResetStepLost", StepThread::ResetKey,
                [](LegacySteps& t, camsim::Camera& cam, CDevTestSession& s) {
                    // A lost step still fails, but the case looks for its reason in the log and
                    // expects no particular status line.
                    cam.AddRoute(Handled("GET", kResetInfo,
                                         static_cast<LegacyKeySteps&>(t).After(
                                             2, [&s] { s.m_bResetKeyLost = 1; }, kNotPressed)));
                },
                nullptr, "网络断开，复位键线程结束", 1},
        // The main window's close clears the connected flag: its timer
        // stops, so the step must end by itself.
        KeyCase{"ResetCameraDisconnected", StepThread::ResetKey,
                [](LegacySteps& t, camsim::Camera& cam, CDevTestSession& s) {
                    cam.AddRoute(Handled("GET", kResetInfo,
                                         static_cast<LegacyKeySteps&>(t).After(
                                             2, [&s] { s.m_bTestRunning = 0; }, kNotPressed)));
                },
                nullptr, "网络断开，复位键线程结束", 1},
        KeyCase{"Sync404FailsAtOnce", StepThread::SyncKey,
                [](LegacySteps&, camsim::Camera& cam, CDevTestSession&) {
                    // One 404 is enough, with no second interface to turn to. Status and log carry
                    // the same words, the status with a line break in front.
                    cam.AddRoute(camsim::Route::Scripted("GET", kKeyPress, {Reply::Text(404, "")}));
                },
                "\r\n对码键检测失败", "对码键检测失败", 1},
        KeyCase{"RecordKeyPressed", StepThread::RecordKey,
                [](LegacySteps&, camsim::Camera& cam, CDevTestSession&) {
                    cam.AddRoute(
                        Handled("PUT", kKeyPress, [](const Request&, camsim::CameraState& state) {
                            // The record key goes by the name "Video" in the camera's key list.
                            camsim::PressKeyAfterPolls(state, "Video", 2);
                            return Reply::Json(R"({"Result":"Success"})");
                        }));
                },
                "\r\n录像键检测合格", "录像键检测合格", 0},
        KeyCase{"GsensorStoppedByTheOperator", StepThread::GSensor,
                [](LegacySteps&, camsim::Camera&, CDevTestSession& s) {
                    // Nothing answers the angles; the operator ends the step.
                    s.m_bKeepTesting = 0;  // until the thread's start sets it
                    // The flag goes from 0, set above, to 1 when the step thread starts, and back
                    // to 0 from this worker. The worker is needed because the script returns
                    // before the step is started.
                    pl::StartWorker("StopGsensor", [&s] {
                        // Real time: this thread does not drive the clock.
                        RealWait([&s] { return s.m_bKeepTesting.load() == 1; }, 20000);
                        ::usleep(5000);
                        s.m_bKeepTesting = 0;
                    });
                },
                "\r\nG-Sensor检测失败,人工终止", "G-Sensor检测失败,人工终止", 1},
        KeyCase{"GsensorStepLost", StepThread::GSensor,
                [](LegacySteps&, camsim::Camera&, CDevTestSession& s) { s.m_bGSensorLost = 1; },
                nullptr, nullptr, 1}));

// The record key answers to its own key only: a pressed reset key (which
// the reset key's factory interface reports) must not pass it.
TEST_F(LegacySteps, RecordKeyIgnoresTheResetKey) {
    camera_.AddRoute(Handled("PUT", kKeyPress, [](const Request&, camsim::CameraState& state) {
        camsim::PressKey(state, "Reset");
        return Reply::Json(R"({"Result":"Success"})");
    }));
    camera_.AddRoute(Handled(
        "GET", kKeyPress,
        [this, polls = std::make_shared<std::atomic<int>>(0)](const Request&,
                                                              camsim::CameraState&) {
            // The counter is read before it is raised, so the sixth poll sees 5 and ends the
            // countdown. By then five replies have shown the reset key down without passing the
            // step.
            if (polls->fetch_add(1) == 5) {
                s_.m_nCountdown = -1;
            }
            return Reply::Json(
                R"({"KeyStatus":[{"KeyName":"Reset","Status":"down"},{"KeyName":"Video","Status":"up"}]})");
        }));
    RunStep(StepThread::RecordKey, s_.m_bRecKeyDone);
    EXPECT_EQ(s_.m_nRecKeyResult.load(), 1);
    EXPECT_TRUE(Has(out_.Lines(), "\r\n录像键检测超时，检测失败"));
    EXPECT_EQ(Count("GET", kResetInfo), 0) << "never the reset key's interface";
}

// The flow's threads carry its own procedures' names (15 bytes kept).
TEST_F(LegacySteps, ThreadsCarryTheFlowsProcedureNames) {
    camera_.AddRoute(Handled("PUT", kKeyPress, [](const Request&, camsim::CameraState& state) {
        camsim::PressKeyAfterPolls(state, "Reset", 1);
        return Reply::Json(R"({"Result":"Success"})");
    }));
    RunStep(StepThread::ResetKey, s_.m_bResetKeyDone);
    const std::vector<std::string> threads = out_.Threads();
    ASSERT_FALSE(threads.empty());
    // The 15 bytes kept are "DlgResetKeyThre"; the full name would never match.
    EXPECT_EQ(threads.back(), std::string("DlgResetKeyThreadProc").substr(0, 15));
}

// A step thread that cannot start: its creation text, its item failed and
// its done flag set, so the run waits for nothing.
TEST_F(LegacySteps, FailedStartFailsTheItem) {
    // Member pointers let one loop check each step's own verdict and done flags on the same
    // session.
    const struct {
        StepThread kind;
        const char* text;
        CDevTestSession::Flag CDevTestSession::*verdict;
        CDevTestSession::Flag CDevTestSession::*done;
    } cases[] = {
        {StepThread::Pir, "创建人体感应器线程失败\n", &CDevTestSession::m_nPIRResult,
         &CDevTestSession::m_bPIRDone},
        {StepThread::ResetKey, "创建复位键线程失败\n", &CDevTestSession::m_nResetKeyResult,
         &CDevTestSession::m_bResetKeyDone},
        {StepThread::SyncKey, "创建对码键线程失败\n", &CDevTestSession::m_nMCKeyResult,
         &CDevTestSession::m_bMCKeyDone},
        {StepThread::RecordKey, "创建录像键线程失败\n", &CDevTestSession::m_nRecKeyResult,
         &CDevTestSession::m_bRecKeyDone},
        {StepThread::GSensor, "创建G-Sensor线程失败\n", &CDevTestSession::m_nGSensorResult,
         &CDevTestSession::m_bGSensorDone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The case before left this at 1, which would hide a start that failed without setting it.
        s_.m_nLastResult = 0;
        // The hook covers one creation only, so it is armed again before the retest's start.
        pl::test::FailNextThreadCreation();
        EXPECT_FALSE(s_.StartStepThread(c.kind));
        ASSERT_FALSE(out_.Lines().empty());
        EXPECT_EQ(out_.Lines().back(), c.text);
        EXPECT_EQ((s_.*c.verdict).load(), 1);
        EXPECT_EQ((s_.*c.done).load(), 1);
        EXPECT_EQ(s_.m_nLastResult.load(), 1);
        (s_.*c.done) = 0;

        // In a retest the failure is the retest's: its dispatch judges by it.
        s_.m_bRetesting = 1;
        s_.m_bRetestFailed = 0;
        pl::test::FailNextThreadCreation();
        EXPECT_FALSE(s_.StartStepThread(c.kind));
        EXPECT_EQ(s_.m_bRetestFailed.load(), 1);
        s_.m_bRetesting = 0;
        (s_.*c.done) = 0;
    }
    // No request reached the camera, so the verdicts came from the failed start alone.
    EXPECT_EQ(camera_.Log().Count(), 0u);
}

// The PIR step: with iAutoCheckPIR it ends by itself
// after the fourth trigger, any trigger passes, none fails on time-out.
using LegacyPirStep = LegacySteps;

TEST_F(LegacyPirStep, AutomaticModeEndsAfterTheFourthTrigger) {
    WriteIni("[IPCChecParam]\r\niAutoCheckPIR=1\r\n");
    // The test writes the trigger count directly; no sensor event from the camera is needed.
    s_.m_nPIRTriggerCount = 3;
    ASSERT_TRUE(s_.StartStepThread(StepThread::Pir));
    RunFor(5000);
    EXPECT_EQ(s_.m_bPIRDone.load(), 0) << "three triggers are not enough to end it";
    s_.m_nPIRTriggerCount = 4;
    // The step must notice the fourth trigger within 1500 ms of manual time.
    ASSERT_TRUE(RunUntil([this] { return s_.m_bPIRDone.load() != 0; }, 1500));
    EXPECT_EQ(s_.m_nPIRResult.load(), 0);
    EXPECT_TRUE(Has(out_.Lines(), "\r\n人体感应器检测合格，当前触发次数： 4"));
    // The log file's wording differs from the status line: no space before the 4, a bracket in
    // front and a line break at the end.
    EXPECT_NE(qvtest::AllFilesBelow(tmp_.Path("Pelmora_log"))
                  .find("] 人体感应器检测合格，当前触发次数：4\r\n"),
              std::string::npos);
    const std::vector<std::string> events = out_.Events();
    const std::vector<std::string> expected = {
        "enable " + std::to_string(static_cast<int>(Control::NextItemButton)),
        "text " + std::to_string(static_cast<int>(Control::PirText)) + " PIR:", "timer on 2",
        "timer off 2", "disable " + std::to_string(static_cast<int>(Control::NextItemButton))};
    // The whole list is compared, so a missing, extra or misplaced event fails: the button is
    // enabled first and disabled last, after the timer stops.
    EXPECT_EQ(events, expected);
}

TEST_F(LegacyPirStep, ManualModeJudgesTheCountWhenTheOperatorEndsIt) {
    const struct {
        const char* name;
        int triggers;
        bool byOperator;  // else the countdown runs out
        int verdict;
        const char* status;  // nullptr: no verdict line
    } cases[] = {
        {"one trigger passes", 1, true, 0, "\r\n人体感应器检测合格，当前触发次数： 1"},
        {"none, stopped by hand", 0, true, 1, nullptr},
        {"none, time out", 0, false, 1, "\r\n人体感应器检测超时"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one session, so the done flag of the case before must be cleared or the
        // wait below would end at once.
        s_.m_bPIRDone = 0;
        s_.m_nPIRTriggerCount = c.triggers;
        s_.m_nCountdown = 20;
        // Both sizes are taken before the start, to tell this case's lines and events from those
        // of earlier cases.
        const std::size_t before = out_.Lines().size();
        const std::size_t timersBefore = out_.Events().size();
        ASSERT_TRUE(s_.StartStepThread(StepThread::Pir));
        // The thread has set its continue flag once it started its timer.
        ASSERT_TRUE(
            RunUntil([&] { return Has(Since(out_.Events(), timersBefore), "timer on 2"); }));
        RunFor(3000);
        // Even the case with one trigger must still be running: in manual mode a trigger alone
        // does not end the step.
        EXPECT_EQ(s_.m_bPIRDone.load(), 0) << "waits for the operator";
        (c.byOperator ? s_.m_bKeepTesting : s_.m_nCountdown) = c.byOperator ? 0 : -1;
        ASSERT_TRUE(RunUntil([this] { return s_.m_bPIRDone.load() != 0; }, 1500));
        EXPECT_EQ(s_.m_nPIRResult.load(), c.verdict);
        const std::vector<std::string> lines = out_.Lines();
        const std::vector<std::string> shown(lines.begin() + static_cast<long>(before),
                                             lines.end());
        // A null status means that no line at all was shown, not merely that no verdict was found.
        EXPECT_EQ(shown, c.status != nullptr ? std::vector<std::string>{c.status}
                                             : std::vector<std::string>{});
    }
}

// The IR-cut cycle switches night and day every [IPCChecParam]
// nIRcutInterval ms (2000 by default) until the operator's verdict.
TEST_F(LegacyPirStep, IrCutCycleSwitchesAtTheIntervalUntilTheVerdict) {
    // Shared with the camera's handler, which may answer the cycle's last
    // switch after the test body ended.
    struct Switches {
        std::mutex mu;
        std::vector<std::pair<std::string, std::uint64_t>> puts;  // mode, time
        // Takes the lock itself, so it must not be called by code already holding `mu`, which
        // would deadlock.
        std::size_t Count() {
            std::lock_guard<std::mutex> lock(mu);
            return puts.size();
        }
    };
    auto switches = std::make_shared<Switches>();
    camera_.AddRoute(
        Handled("PUT", camsim::kIrCutPath, [switches](const Request& r, camsim::CameraState&) {
            std::lock_guard<std::mutex> lock(switches->mu);
            // The time comes from the installed manual clock, so the gaps checked below do not
            // depend on the machine's speed.
            switches->puts.emplace_back(
                r.body.find("night") != std::string::npos ? "night" : "daylight",
                pl::GetClock().NowMs());
            return Reply::Json(R"({"Result":"Success"})");
        }));
    auto verdictGiven = std::make_shared<std::atomic<bool>>(false);
    OperatorPrompts prompts;
    // The prompt blocks in real time while the test thread moves the clock; waiting on the manual
    // clock here would depend on that thread.
    prompts.irCut = [switches, verdictGiven](CDevTestSession& s) {
        // The operator watches four switches, then passes the filter.
        RealWait([&] { return switches->Count() >= 4; }, 20000);
        s.OnIrCutVerdict(1);
        *verdictGiven = true;
        return pl::IDOK;
    };
    SetOperatorPrompts(prompts);
    ASSERT_TRUE(s_.StartStepThread(StepThread::IrCutCycle));
    RunUntil([&] { return verdictGiven->load(); }, 60000);
    // Prompts are set outside the fixture, so they are reset before the next ASSERT can leave the
    // test and pass them on to a later one.
    SetOperatorPrompts({});
    ASSERT_TRUE(verdictGiven->load());
    EXPECT_EQ(s_.m_nIrCutResult.load(), 0);
    EXPECT_EQ(s_.m_bIrCutDone.load(), 1);
    // A last switch may still be arriving, so the list is read under its lock.
    std::lock_guard<std::mutex> lock(switches->mu);
    ASSERT_GE(switches->puts.size(), 4u);
    // Four switches give three gaps: entries 0 and 2 are night, entry 1 is daylight, and i + 1
    // reaches at most 3.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(switches->puts[i].first, i % 2 == 0 ? "night" : "daylight");
        const std::uint64_t gap = switches->puts[i + 1].second - switches->puts[i].second;
        // One interval between switches (the clock may move on a few steps
        // while a request is under way).
        EXPECT_GE(gap, 2000u);
        // A gap of two intervals would mean a switch was left out.
        EXPECT_LT(gap, 4000u);
    }
}

// The operator's next-item button (1050) of the real main window ends the
// running key step as failed by hand.
class LegacyNextItemButton : public wintest::MainWindowTest {};

TEST_F(LegacyNextItemButton, ClearsTheContinueFlagOfTheRunningStep) {
    camsim::Camera camera;
    camsim::AddFactoryProfile(camera);
    ASSERT_EQ(camera.Start("127.0.0.1"), 0);
    CQuorvexDlg& dlg = Open();
    CDevTestSession& s = dlg.Flow().Session();
    s.SetDeviceAddress("127.0.0.1", camera.PortText());
    dlg.Flow().SetConnected(true);
    s.m_nCountdown = 60;
    s.ShowStatus("请按一下复位键等待程序检测...");
    ASSERT_TRUE(s.StartStepThread(StepThread::ResetKey));
    auto polls = [&] {
        int n = 0;
        for (const Request& r : camera.Log().Snapshot()) {
            n += r.target == kResetInfo ? 1 : 0;
        }
        return n;
    };
    // Three polls prove that the step is past its start. A button pressed earlier could be undone
    // when the thread sets its continue flag.
    for (int i = 0; i < 2000 && polls() < 3; ++i) {
        AdvanceTime(10);
    }
    ASSERT_GE(polls(), 3);
    // The command goes through the window's own message handling, so the button's wiring is tested
    // along with the flag.
    dlg.SendMessage(pl::WM_COMMAND, static_cast<pl::WPARAM>(legacy::IDC_NEXT_ITEM));
    for (int i = 0; i < 2000 && s.m_bResetKeyDone.load() == 0; ++i) {
        AdvanceTime(10);
    }
    ASSERT_EQ(s.m_bResetKeyDone.load(), 1);
    // The verdict line is written to the box on the GUI thread, so that thread must catch up
    // before the text is read.
    Settle();
    EXPECT_EQ(s.m_nResetKeyResult.load(), 1);
    const std::string box = dlg.GetDlgItemText(legacy::IDC_STATUS_BOX);
    EXPECT_NE(box.find("\r\n复位键检测失败,人工终止\r\n"), std::string::npos) << box;
    // The camera is local to this test and is destroyed before the fixture's window, so the flow
    // is disconnected first.
    dlg.Flow().SetConnected(false);
}

}  // namespace
