// The lifecycle of a session in the harness: the check-code gate, the
// device-information reads, the countdown, the stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/devsearchinfo.h"
#include "pl/winuser.h"
#include "qvtest/files.h"
#include "runfixture.h"
#include "session/prompts.h"
#include "settings/stationini.h"

namespace {

class Lifecycle : public runtest::RunTest {
  protected:
    // Ownership recorded, reminders every 200 passes, `passed` today.
    void Gate(int passed, int last) {
        production_.recordIdBelong = true;
        production_.passedToday = passed;
        WriteIni({"[NewParam]", "nLastQTYForPassWin=" + std::to_string(last)});
    }
    int prompts_ = 0;
};

TEST_F(Lifecycle, GateAsksOncePerMultiple) {
    Gate(200, 0);
    std::vector<std::string> seen;
    SetCheckCodePrompt([&](const CheckCodePromptArgs& a) {
        ++prompts_;
        seen.push_back(a.makerCode + "/" + a.dealerCode + "@" + std::to_string(a.window));
        return pl::IDOK;
    });
    InstallStandIns(Session(0));
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(prompts_, 1);
    EXPECT_EQ(seen, std::vector<std::string>{"M01/D01@0"});
    EXPECT_EQ(IniInt("NewParam", "nLastQTYForPassWin"), 200);
    // The next camera runs without the prompt.
    Unplug(0);
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 2; }, 30000));
    EXPECT_EQ(prompts_, 1);
    // No check code reaches a log.
    EXPECT_EQ(qvtest::AllFilesBelow(Work("logs")).find(qvtest::kStationCheckCode),
              std::string::npos);
}

TEST_F(Lifecycle, GateNotShownOffTheMultiple) {
    for (int passed : {0, 199}) {
        SCOPED_TRACE(passed);
        production_.recordIdBelong = true;
        production_.passedToday = passed;
        SetCheckCodePrompt([&](const CheckCodePromptArgs&) {
            ++prompts_;
            return pl::IDOK;
        });
        InstallStandIns(Session(0));
        Connect(0);
        ASSERT_TRUE(RunUntilIdle(0));
        EXPECT_EQ(prompts_, 0);
    }
}

TEST_F(Lifecycle, GateCancelledOrMissingRunsNothing) {
    Gate(400, 200);
    SetCheckCodePrompt([&](const CheckCodePromptArgs&) {
        ++prompts_;
        return pl::IDCANCEL;
    });
    CDevTestSession& s = Session(0);
    InstallStandIns(s);
    Connect(0);
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(prompts_, 1);
    EXPECT_EQ(s.m_bTestRunning.load(), 0);
    EXPECT_EQ(Finishes(0), 0);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(IniInt("NewParam", "nLastQTYForPassWin"), 200);

    // Nothing installed: the default cancels and says what is missing.
    sessiontest::ResetPromptNotices();
    SetCheckCodePrompt({});
    Connect(0);
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(LogCount("校验码窗口未安装"), 1);
    EXPECT_EQ(Finishes(0), 0);

    // Unplugged while the prompt is open: no run even after OK.
    SetCheckCodePrompt([&](const CheckCodePromptArgs&) {
        s.m_bTestRunning = 0;  // the connection thread lost the camera
        return pl::IDOK;
    });
    Connect(0);
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(Finishes(0), 0);
    EXPECT_EQ(s.m_bHaveTestFuncRun.load(), 0);
}

TEST_F(Lifecycle, GatewayRecordsTakeTheGatewayPath) {
    const struct {
        const char* type;
        const char* version;
        bool gatewayPath;
        int isGateway;
    } cases[] = {
        {"GATEWAY", "3.1.0.2", true, 1},
        {"GATEWAY", "2.9", false, 1},
        {"GATEWAY", "V3.0", false, 1},
        {"xGATEWAYx", "3.1.0.2", true, 0},
    };
    CDevTestSession& s = Session(0);
    InstallStandIns(s);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.version);
        Camera(0).Log().Clear();
        SDevSearchInfo record{};
        CopySearchField(record.szDeviceType, c.type);
        CopySearchField(record.szSoftwareVersion, c.version);
        CopySearchField(record.szIpAddr, Camera(0).Address());
        CopySearchField(record.szHttpPort, Camera(0).PortText());
        s.StartTest(&record, 0);
        ASSERT_TRUE(RunUntil([&] { return Camera(0).Log().Count() > 0; }, 10000));
        ASSERT_TRUE(RunUntilIdle(0));
        const std::string first = Camera(0).Log().Snapshot()[0].target;
        EXPECT_EQ(first, c.gatewayPath ? "/netsdk/Stat/DeviceInfo" : "/NetSDK/System/deviceInfo");
        EXPECT_EQ(s.m_bIsGateway.load(), c.isGateway);
        EXPECT_EQ(s.m_bUseTestDevice.load(), c.gatewayPath ? 1 : 0);
    }
}

TEST_F(Lifecycle, MissingSerialNumberAsksToTestAgain) {
    Camera(0).AddRoute(camsim::Route::Scripted("GET", "/NetSDK/System/deviceInfo",
                                               {camsim::Reply::Json("{\"model\":\"QV\"}")}));
    // The question is a real message box, asked on the session's thread.
    const std::string question = "未能获得设备序列号数据，是否重新测试？";
    Boxes().Expect(question, pl::IDOK);
    CDevTestSession& s = Session(0);
    Connect(0);
    ASSERT_TRUE(RunUntilIdle(0));
    ASSERT_EQ(Boxes().shown().size(), 1u);
    EXPECT_EQ(Boxes().shown()[0].caption, "提示");
    EXPECT_EQ(Boxes().shown()[0].flags & 0xF, static_cast<unsigned>(pl::MB_OKCANCEL));
    EXPECT_EQ(s.m_bTestStarted.load(), 0) << "OK: the connection thread tries again";
    EXPECT_EQ(Finishes(0), 0);

    // Cancel keeps the connection marked started; results-refresh mode asks nothing.
    Boxes().Expect(question, pl::IDCANCEL);
    Connect(0);
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(s.m_bTestStarted.load(), 1);
    ASSERT_TRUE(cfg::WriteInt(cfg::IPCChecParam::iDeviceTypeIndex, 2));
    Connect(0);
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(Boxes().shown().size(), 2u);
}

// Guards the identity of one camera against the next in the same window: a
// doorbell with a version (and a chip serial from its chip item), then a
// camera whose reply has no version. The second run must see no version,
// the new clock interface and no chip serial.
TEST_F(Lifecycle, OneCamerasIdentityNeverStandsForTheNext) {
    WriteIni({"[NewParam]", "doRtcOldInterface=1"});
    Camera(0).AddRoute(camsim::Route::Scripted(
        "GET", "/NetSDK/System/deviceInfo",
        {camsim::Reply::Json("{\"serialNumber\":\"VRN10000000001\",\"firmwareVersion\":\"V5.1\","
                             "\"model\":\"BEL-KSDT7F-IN\"}"),
         camsim::Reply::Json("{\"serialNumber\":\"VRN20000000002\",\"model\":\"QV-C2\"}")}));
    struct Seen {
        std::string serial, version, chip;
        int oldRtc;
    };
    std::vector<Seen> seen;
    CDevTestSession& s = Session(0);
    s.SetRunTestsSeam([&] {
        seen.push_back(
            {s.m_sDevSerial, s.m_sFirmwareVersion, s.m_sChipSerial, s.m_bRtcOldInterface.load()});
        s.m_sChipSerial = "CHIP-SN-1";  // what the chip item reads from this camera
        return 0;
    });
    for (int camera = 0; camera < 2; ++camera) {
        Connect(0);
        ASSERT_TRUE(RunUntilIdle(0));
        Unplug(0);
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].serial, "VRN10000000001");
    EXPECT_EQ(seen[0].version, "V5.1");
    EXPECT_EQ(seen[0].oldRtc, 1);
    EXPECT_EQ(seen[1].serial, "VRN20000000002");
    EXPECT_EQ(seen[1].version, "");
    EXPECT_EQ(seen[1].oldRtc, 0);
    EXPECT_EQ(seen[1].chip, "");
}

TEST_F(Lifecycle, CountdownTicksOncePerSecondOnTheWindowTimer) {
    CDevTestSession& s = Session(0);
    s.m_bTestRunning = 1;
    s.StartCountdown(1, 5);
    EXPECT_EQ(Cell(0).Timers(), std::set<int>{1});
    ASSERT_TRUE(RunUntil([] { return false; }, 3000) == false);
    EXPECT_EQ(s.m_nCountdown.load(), 2);
    s.OnCountdownTimer(3);  // other ids change nothing
    EXPECT_EQ(s.m_nCountdown.load(), 2);
    s.m_bTestRunning = 0;  // the camera is gone: the timer dies
    s.OnCountdownTimer(1);
    EXPECT_TRUE(Cell(0).Timers().empty());

    s.iTestMode = 1;  // no countdown at all
    s.m_bTestRunning = 1;
    s.StartCountdown(2, 5);
    EXPECT_TRUE(Cell(0).Timers().empty());
    s.OnCountdownTimer(2);
    EXPECT_EQ(s.m_nCountdown.load(), 5);

    s.m_bTestRunning = 1;
    EXPECT_EQ(s.StopTest(0, 0), 1);
    EXPECT_EQ(s.m_nCountdown.load(), -2);
    EXPECT_EQ(s.m_bTestRunning.load(), 1) << "the connection thread clears it";
    EXPECT_EQ(s.m_bAudioDone.load(), 1);
    EXPECT_EQ(s.m_bTestStarted.load(), 0);
}

}  // namespace
