// The main window's single-camera flow run by its test thread against a
// simulated camera: the start of a camera, the main window's table of
// items, its exits, the run's finish, and the stored run total shared with
// the four preview windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "legacy/legacycontrols.h"
#include "pl/thread.h"
#include "pl/time.h"
#include "pl/win.h"
#include "qvtest/stationmainwindow.h"
#include "session/prompts.h"
#include "settings/stationini.h"

namespace {

using qvtest::StationMainWindowTest;

class MainWindowRun : public StationMainWindowTest {
  protected:
    void TearDown() override {
        StationMainWindowTest::TearDown();
        legacy::test::ResetSettingsOpened();
    }

    // Stand-ins for item bodies of the session, by the session's step
    // number: each records its call and passes, unless told to fail.
    void StandIn(CDevTestSession& s, int step, CDevTestSession::Flag CDevTestSession::*verdict) {
        s.SetStepBody(step, [this, step, verdict](CDevTestSession& session) {
            Record(step);
            const bool fail = step == failStep_;
            (session.*verdict) = fail ? 1 : 0;
            if (fail) {
                session.MarkItemFailed();
            }
            return StepEnd::Done;
        });
    }
    // The three items the harness's options switch on: device ID, LED, SD card.
    void StandIns(CDevTestSession& s) {
        StandIn(s, 1, &CDevTestSession::m_nDevIDResult);
        StandIn(s, 17, &CDevTestSession::m_nLedResult);
        StandIn(s, 41, &CDevTestSession::m_nSDCardResult);
    }
    void Record(int step) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(step);
    }
    std::vector<int> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    void ClearCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }
    bool HasLine(const std::string& line) const {
        const std::vector<std::string> lines = StatusLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    int DeviceInfoRequests() {
        int n = 0;
        for (const camsim::Request& r : MainCamera().Log().Snapshot()) {
            n += r.method == "GET" && r.target == "/NetSDK/System/deviceInfo";
        }
        return n;
    }

    int failStep_ = 0;

  private:
    std::mutex mutex_;
    std::vector<int> calls_;
};

// One camera from the start of its test thread to the passed finish: the
// main window's order (the SD card right after the wired network, before
// the LED), its boxes and buttons, the stored total.
TEST_F(MainWindowRun, PassingCameraRunsTheMainWindowOrderAndFinishesPassed) {
    StandIns(MainFlow().Session());
    MainFlow().Session().iDeviceTypeIndex = 1;  // as the main window holds it at the start
    ASSERT_TRUE(StartMainFlow());
    ASSERT_TRUE(RunUntilMainIdle());

    for (int id : {legacy::IDC_AREA_TEXT, legacy::IDC_VALID_AREA_LINE, legacy::IDC_DEFAULT_AREA,
                   legacy::IDC_APPLY_AREA}) {
        EXPECT_TRUE(MainEnabled(id)) << id;
    }

    EXPECT_EQ(Calls(), (std::vector<int>{1, 41, 17}));
    EXPECT_EQ(MainFlow().Finishes(), std::vector<bool>{true});
    EXPECT_EQ(MainFlow().LastRunResult(), 0);
    EXPECT_EQ(MainText(legacy::IDC_RESULT_BOX), "检测合格");
    EXPECT_EQ(MainFlow().ResultState(), 2);
    EXPECT_EQ(MainText(legacy::IDC_CURRENT_IP), "当前设备IP::127.0.0.14");
    EXPECT_EQ(MainText(legacy::IDC_PIR_COUNT), "PIR:");
    EXPECT_EQ(Reloads(), std::vector<int>{1}) << "the reload is sent with wParam 1";
    EXPECT_TRUE(MainEnabled(legacy::IDC_TEST_CONFIG));
    EXPECT_FALSE(MainEnabled(legacy::IDC_RETEST_FAILED)) << "a passed camera: bAllowSucReTest 0";
    EXPECT_TRUE(HasLine("==========第[ 1 ]次测试=========="));
    EXPECT_TRUE(HasLine("有效区域检测合格!")) << "the circle was read";
    EXPECT_EQ(LogCount("==========第[ 1 ]次测试=========="), 1) << "the banner is logged once";
    EXPECT_EQ(IniInt("IPCChecParam", "nTotalNum"), 1);
    // The identity read before the run; the passed record reads the MACs
    // and the identity once more.
    EXPECT_EQ(DeviceInfoRequests(), 3);
    EXPECT_TRUE(MainFlow().Connected()) << "the camera stays connected after its run";
}

// A failing item fails the camera once; the items after it still run.
TEST_F(MainWindowRun, FailingCameraRunsOnAndFinishesFailedOnce) {
    failStep_ = 1;
    StandIns(MainFlow().Session());
    ASSERT_TRUE(StartMainFlow());
    ASSERT_TRUE(RunUntilMainIdle());

    EXPECT_EQ(Calls(), (std::vector<int>{1, 41, 17}));
    EXPECT_EQ(MainFlow().Finishes(), std::vector<bool>{false});
    EXPECT_EQ(MainText(legacy::IDC_RESULT_BOX), "检测失败");
    EXPECT_EQ(MainFlow().ResultState(), 1);
    EXPECT_EQ(IniInt("IPCChecParam", "nTotalNum"), 1);
}

// A failed RTC runs again with the clock's running check after it, as in the
// run: on an older camera interface that check gives the verdict.
TEST_F(MainWindowRun, RetestOfTheClockRunsItsRunningCheckToo) {
    CDevTestSession& s = MainFlow().Session();
    s.bRTC = 1;
    StandIn(s, 9, &CDevTestSession::m_nRTCResult);
    StandIn(s, 26, &CDevTestSession::m_nRTCResult);
    s.m_nRTCResult = 1;
    s.m_bTestRunning = 1;
    EXPECT_TRUE(s.RerunFailedMainWindowRows());
    EXPECT_EQ(Calls(), (std::vector<int>{9, 26}));
}

// The verdicts of the last camera never reach this one's lists: every item
// starts the run as not run.
TEST_F(MainWindowRun, VerdictsOfTheLastCameraDoNotCarryOver) {
    failStep_ = 41;
    CDevTestSession& s = MainFlow().Session();
    StandIns(s);
    const std::vector<CDevTestSession::Flag*> stale = {
        &s.m_nLabelIDResult, &s.m_nOemWhiteLightResult, &s.m_nOemInFraRedResult,
        &s.m_nYTCustomResult};
    for (CDevTestSession::Flag* f : stale) {
        *f = 0;
    }
    ASSERT_TRUE(StartMainFlow());
    ASSERT_TRUE(RunUntilMainIdle());
    EXPECT_EQ(MainFlow().Finishes(), std::vector<bool>{false});
    for (CDevTestSession::Flag* f : stale) {
        EXPECT_EQ(f->load(), -1);
    }
}

// The last camera's label state stays with it: this camera starts with its
// label allowed, no extended ID for its record, no factory-server failure
// in its failed list and no 4G card for a 4G label to print or upload.
TEST_F(MainWindowRun, LabelStateOfTheLastCameraDoesNotCarryOver) {
    failStep_ = 41;
    CDevTestSession& s = MainFlow().Session();
    StandIns(s);
    s.m_bPrintAllowed = 0;  // the last camera broke a device-type rule
    s.m_sExtendId = "E5000001_ABCDEFGHIJ";
    s.m_bFactoryServerFlag = 1;
    s.m_sFactoryServerText = "从服务器获取SN失败";
    // Its 4G label was not printed, so its card was never used up.
    s.m_sICCID = "89860012345678901234";
    s.m_sIMEI = "861234567890123";
    ASSERT_TRUE(StartMainFlow());
    ASSERT_TRUE(RunUntilMainIdle());

    EXPECT_EQ(MainFlow().Finishes(), std::vector<bool>{false});
    EXPECT_EQ(s.m_bPrintAllowed.load(), 1);
    EXPECT_TRUE(s.m_sExtendId.empty());
    EXPECT_TRUE(s.m_sICCID.empty());
    EXPECT_TRUE(s.m_sIMEI.empty());
    for (const std::string& line : StatusLines()) {
        EXPECT_EQ(line.find("从服务器获取SN失败"), std::string::npos) << line;
    }
}

// An enabled item whose operation is not built fails with its label, and
// the camera ends in exactly one failed finish.
TEST_F(MainWindowRun, UnbuiltItemFailsWithItsLabelAndOneFailedFinish) {
    CDevTestSession& s = MainFlow().Session();
    StandIns(s);
    s.SetStepBody(41, nullptr);
    ASSERT_TRUE(StartMainFlow());
    ASSERT_TRUE(RunUntilMainIdle());

    EXPECT_TRUE(HasLine("SD/TF卡 测试项未实现"));
    EXPECT_EQ(s.m_nSDCardResult.load(), 1);
    EXPECT_EQ(Calls(), (std::vector<int>{1, 17})) << "the run goes on after it";
    EXPECT_EQ(MainFlow().Finishes(), std::vector<bool>{false});
}

// The camera lost while a step waits: the run ends there with one failed
// finish, and no later item runs.
TEST_F(MainWindowRun, CameraLostInAWaitingStepEndsTheRun) {
    CDevTestSession& s = MainFlow().Session();
    StandIns(s);
    s.SetStepBody(17, [this](CDevTestSession& session) {
        Record(17);
        session.m_bTestRunning = 0;  // the main window closed meanwhile
        session.m_nLedResult = 0;
        return StepEnd::Done;
    });
    GetCheckOptions()->bResetKey = 1;  // a later item that must not run
    StandIn(s, 39, &CDevTestSession::m_nResetKeyResult);
    ASSERT_TRUE(StartMainFlow());
    ASSERT_TRUE(RunUntilMainIdle());

    EXPECT_TRUE(HasLine("网络断开，检测退出"));
    EXPECT_EQ(Calls(), (std::vector<int>{1, 41, 17}));
    EXPECT_EQ(MainFlow().Finishes(), std::vector<bool>{false});
}

// A refused pass check ends the start: the flag cleared, nothing asked of
// the camera, nothing counted.
TEST_F(MainWindowRun, RefusedPassCheckClearsTheFlagAndRunsNothing) {
    CDevTestSession& s = MainFlow().Session();
    s.bRecordIDBelong = 1;
    s.nRemindQTY = 5;
    s.m_nPassedToday = 10;
    int asked = 0;
    int owner = 0;
    SetCheckCodePrompt([&](const CheckCodePromptArgs& args) {
        ++asked;
        owner = args.window;
        return pl::IDCANCEL;
    });
    ASSERT_TRUE(StartMainFlow());
    ASSERT_TRUE(RunUntilMainIdle());

    EXPECT_EQ(asked, 1);
    EXPECT_EQ(owner, -1) << "the main window owns it, no preview window";
    EXPECT_FALSE(MainFlow().Connected());
    EXPECT_EQ(MainFlow().LastRunResult(), 0);
    EXPECT_EQ(DeviceInfoRequests(), 0);
    EXPECT_TRUE(MainFlow().Finishes().empty());
    EXPECT_EQ(IniInt("IPCChecParam", "nTotalNum"), 0);
}

// The test thread that cannot be created starts nothing.
TEST_F(MainWindowRun, TestThreadThatCannotBeCreatedStartsNothing) {
    MainFlow();
    pl::test::FailNextThreadCreation();
    EXPECT_FALSE(StartMainFlow());
    Settle();
    EXPECT_FALSE(MainFlow().TestThreadRunning());
    EXPECT_EQ(DeviceInfoRequests(), 0);
    EXPECT_EQ(MainFlow().LastRunResult(), -1);
}

// A step's countdown started on a flow thread runs on the main window's
// timer: the last status line counts down, then the timer dies.
TEST_F(MainWindowRun, CountdownFromAFlowThreadTicksOnTheMainWindow) {
    CDevTestSession& s = MainFlow().Session();
    MainFlow().SetConnected(true);
    std::thread step([&s] {
        s.ShowStatus("请按复位键");
        s.StartCountdown(1, 2);
    });
    step.join();
    ASSERT_TRUE(RunUntil([&] { return s.m_nCountdown.load() < 0; }, 10000));
    AdvanceTime(2000);
    Settle();
    EXPECT_EQ(StatusLines(), (std::vector<std::string>{"请按复位键", "剩余  0 秒"}));
    EXPECT_EQ(s.m_nCountdown.load(), -1) << "a dead timer counts no further";
}

// With the settings opened from the main window, the device information is
// not read and no run starts.
TEST_F(MainWindowRun, SettingsOpenedStopsBeforeTheDeviceInformation) {
    LegacyFlow::SettingsOpened().store(1);
    StandIns(MainFlow().Session());
    ASSERT_TRUE(StartMainFlow());
    ASSERT_TRUE(RunUntilMainIdle());

    EXPECT_EQ(LogCount("配置界面尚未关闭，退出设备信息获取"), 1);
    EXPECT_EQ(DeviceInfoRequests(), 0);
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(MainFlow().Finishes().empty());
}

// The run's early exits, called as the device information calls it: no
// item selected, and the motion-sensor debug mode.
TEST_F(MainWindowRun, EarlyExitsCountNothing) {
    struct Case {
        const char* name;
        bool debug;
        int result;
        const char* line;
        bool retestEnabled;
    };
    const Case cases[] = {
        {"no item", false, 0, "未选择测试项", false},
        {"PIR debug", true, 1, "开启人体感应调试，请尝试触发......", true},
    };
    CDevTestSession& s = MainFlow().Session();
    StandIns(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.bDevID = s.bLed = s.bSDCard = 0;
        if (c.debug) {
            s.bLed = 1;
            s.bPIRdebug = 1;
        }
        MainFlow().SetConnected(true);
        EXPECT_EQ(s.RunTests(), c.result);
        Settle();
        EXPECT_EQ(StatusLines(), std::vector<std::string>{c.line});
        EXPECT_TRUE(MainEnabled(legacy::IDC_TEST_CONFIG));
        EXPECT_EQ(MainEnabled(legacy::IDC_RETEST_FAILED), c.retestEnabled);
    }
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(MainFlow().Finishes().empty());
    EXPECT_EQ(IniInt("IPCChecParam", "nTotalNum"), 0);
}

// Switches the main window reads at each run: the RTC test only for exactly
// "true"; the SD card formatted only when nothing failed before.
TEST_F(MainWindowRun, RunSwitchesReadAtEachRun) {
    struct Case {
        const char* rtcTest;
        int failStep;
        std::vector<int> calls;
    };
    const Case cases[] = {
        {"true", 0, {1, 41, 9, 17, 43}},
        {"TRUE", 0, {1, 41, 17, 43}},
        {"false", 1, {1, 41, 17}},
    };
    CDevTestSession& s = MainFlow().Session();
    StandIns(s);
    StandIn(s, 9, &CDevTestSession::m_nRTCResult);
    StandIn(s, 43, &CDevTestSession::m_nSDFormatResult);
    s.iShowAreaIndex = 1;  // no valid-area item: the flow has no camera address here
    ASSERT_TRUE(cfg::WriteVerbatim(cfg::IPCChecParam::bSDFormat, "1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rtcTest);
        ASSERT_TRUE(cfg::WriteVerbatim(cfg::IPCChecParam::bRTCTest, c.rtcTest));
        failStep_ = c.failStep;
        ClearCalls();
        MainFlow().SetConnected(true);
        s.RunTests();
        EXPECT_EQ(Calls(), c.calls);
    }
}

// The main window's run and the four windows' runs count into one stored
// total: none is lost while all five test at once.
TEST_F(MainWindowRun, RunTotalIsExactWithTheFourWindowsTestingAtOnce) {
    for (int w = 0; w < 4; ++w) {
        CDevTestSession& s = Session(w);
        s.SetStepBody(1, [](CDevTestSession& session) {
            session.m_nDevIDResult = 0;
            return StepEnd::Done;
        });
        PassLedAndSdCard(s);
    }
    StandIns(MainFlow().Session());
    for (int w = 0; w < 4; ++w) {
        Connect(w);
    }
    ASSERT_TRUE(StartMainFlow());
    ASSERT_TRUE(
        RunUntil([&] { return EachWindowFinished(1) && !MainFlow().TestThreadRunning(); }, 60000));
    for (int w = 0; w < 4; ++w) {
        ASSERT_TRUE(RunUntilIdle(w));
    }
    EXPECT_EQ(MainFlow().Finishes(), std::vector<bool>{true});
    EXPECT_EQ(IniInt("IPCChecParam", "nTotalNum"), 5);
}

}  // namespace
