// The main window's battery-chip window: a whole camera through the flow's
// run opens it modeless (the run goes on to its later rows while it is
// open), the operator's answer in it decides the battery row, a lost camera
// closes it and ends the run failed once, and a window that cannot be shown
// fails the chip instead of leaving the row waiting. Waits run on the
// manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "camsim/factory.h"
#include "custom/singlechecks.h"
#include "pl/ui/msg.h"
#include "qvtest/sessionfakes.h"
#include "qvtest/stationmainwindow.h"
#include "session/moduletestsprovider.h"

namespace {

constexpr int kBatteryText = 1177;  // the window's finding line

// The fake module tests with the real battery-chip start for the flow's
// session.
class BatteryModules : public sessiontest::FakeModuleTests {
  public:
    void TestBatteryChip(CDevTestSession& s) override {
        if (s.InMainWindowMode()) {
            custom::TestBatteryChip(s);
        } else {
            FakeModuleTests::TestBatteryChip(s);
        }
    }
};

class MainWindowBattery : public qvtest::StationMainWindowTest {
  protected:
    void SetUp() override {
        StationMainWindowTest::SetUp();
        SetModuleTestsProvider(&modules_);
    }
    void TearDown() override {
        if (HasFailure()) {
            std::printf("%s\n", MainLog().c_str());
            for (const std::string& line : StatusLines()) {
                std::printf("status: %s\n", line.c_str());
            }
        }
        StationMainWindowTest::TearDown();
        SetModuleTestsProvider(nullptr);
    }
    // The device ID, the battery chip and, between the chip's start (row
    // 10) and its verdict (row 31), the factory reset (row 30).
    void BatteryCamera() {
        WriteIni({"[IPCChecParam]", "sDevType=Wire", "iDeviceTypeIndex=1", "[NewParam]",
                  "bTestBattery=1"});
        EditOptions([](CCheckOptions& o) {
            o.bLed = o.bSDCard = 0;
            o.bRecoveryFactory = 1;
            o.iDeviceTypeIndex = 1;
        });
    }
    int Lines(const std::string& text) {
        const std::vector<std::string> lines = StatusLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }
    int Resets() {
        int n = 0;
        for (const camsim::Request& r : MainCamera().Log().Snapshot()) {
            n += r.method == "PUT" && r.target == "/NetSDK/System/operation/default" ? 1 : 0;
        }
        return n;
    }
    // Runs the camera until its battery window is shown and the run waits
    // in the battery row; the window.
    pl::ui::Hwnd OpenWindowAndReachTheBatteryRow() {
        MainFlow();
        if (!StartMainFlow()) {
            return pl::ui::Hwnd::Null;
        }
        // Modeless: the reset row after the window's start runs while the
        // window is still open.
        if (!RunUntil(
                [&] { return Resets() == 1 && MainFlow().BatteryWindow() != pl::ui::Hwnd::Null; },
                60000)) {
            return pl::ui::Hwnd::Null;
        }
        AdvanceTime(3000);  // the battery row polls its verdict meanwhile
        Settle();
        return MainFlow().BatteryWindow();
    }

    BatteryModules modules_;
};

struct BatteryAnswer {
    const char* name;
    int button;  // 1 测试合格, 2 测试失败
    bool doorbell;
    bool passed;
};

class MainWindowBatteryAnswers : public MainWindowBattery,
                                 public testing::WithParamInterface<BatteryAnswer> {};

// The doorbell case goes through the window's own camera test (key down,
// the charger's 16 s, the finding) before the operator answers.
TEST_P(MainWindowBatteryAnswers, OperatorsAnswerReachesTheBatteryRow) {
    const BatteryAnswer& c = GetParam();
    BatteryCamera();
    if (c.doorbell) {
        camsim::SetKeyResetResult(MainCamera().State(), "true");
    }
    const pl::ui::Hwnd window = OpenWindowAndReachTheBatteryRow();
    ASSERT_NE(window, pl::ui::Hwnd::Null);
    EXPECT_TRUE(pl::ui::IsWindowVisible(window));
    EXPECT_EQ(Lines("开始检测电池管理芯片-充放电功能"), 1);
    EXPECT_TRUE(MainFlow().TestThreadRunning()) << "the battery row waits for the answer";
    EXPECT_EQ(MainFlow().Session().m_nBatteryChipResult.load(), -1);
    if (c.doorbell) {
        // The window's reset releases every key; the operator presses after it.
        ASSERT_TRUE(WaitFor([&] {
            for (const camsim::Request& r : MainCamera().Log().Snapshot()) {
                if (r.method == "PUT" && r.target == "/NetSDK/Factory?cmd=KeyPressStatus") {
                    return true;
                }
            }
            return false;
        }));
        camsim::PressKey(MainCamera().State(), "Door");
        ASSERT_TRUE(
            WaitFor([&] { return Text(window, kBatteryText) == "门铃按键被按下，请等待..."; }));
        // The charger's 16 s on the clock, then the finding.
        ASSERT_TRUE(RunUntil(
            [&] {
                return Text(window, kBatteryText) ==
                       "电池管理芯片-充电功能运行正常！(V:4100mv,A:120ma)";
            },
            30000));
    } else {
        // The window's own camera test ends at once: the key reset is refused.
        EXPECT_TRUE(WaitFor([&] { return Text(window, kBatteryText) == "重置门铃按键状态失败"; }));
    }
    Click(window, c.button);
    ASSERT_TRUE(RunUntilMainIdle());

    EXPECT_FALSE(pl::ui::IsWindow(window));
    EXPECT_EQ(MainFlow().Session().m_nBatteryChipResult.load(), c.passed ? 0 : 1);
    EXPECT_EQ(Lines(c.passed ? "电池管理芯片检测合格" : "电池管理芯片检测失败"), 1);
    EXPECT_EQ(MainFlow().Finishes(), std::vector<bool>{c.passed});
    EXPECT_EQ(IniInt("IPCChecParam", c.passed ? "nSuccessNum" : "nFailNum"), 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, MainWindowBatteryAnswers,
                         testing::Values(BatteryAnswer{"DoorbellPassed", 1, true, true},
                                         BatteryAnswer{"Failed", 2, false, false}),
                         [](const testing::TestParamInfo<BatteryAnswer>& info) {
                             return std::string(info.param.name);
                         });

// The camera lost while the window is open: the battery row closes the
// window without a verdict and the run ends in one failed finish.
TEST_F(MainWindowBattery, UnplugClosesTheWindowAndFailsOnce) {
    BatteryCamera();
    const pl::ui::Hwnd window = OpenWindowAndReachTheBatteryRow();
    ASSERT_NE(window, pl::ui::Hwnd::Null);
    MainFlow().SetConnected(false);
    ASSERT_TRUE(RunUntilMainIdle());
    Settle();

    EXPECT_FALSE(pl::ui::IsWindow(window));
    EXPECT_EQ(MainFlow().BatteryWindow(), pl::ui::Hwnd::Null);
    EXPECT_EQ(Lines("网络断开，检测退出"), 1);
    EXPECT_EQ(MainFlow().Finishes(), std::vector<bool>{false});
    EXPECT_EQ(IniInt("IPCChecParam", "nFailNum"), 1);
    EXPECT_EQ(IniInt("IPCChecParam", "nSuccessNum"), 0);
}

// A session whose main window cannot show the battery window fails the
// chip at once: the battery row judges it instead of waiting for ever.
TEST_F(MainWindowBattery, WindowThatCannotBeShownFailsTheChip) {
    BatteryCamera();
    CDevTestSession& s = MainFlow().Session();
    s.SetMainWindowFlow(nullptr);
    s.m_nBatteryChipResult = -1;
    custom::TestBatteryChip(s);
    s.SetMainWindowFlow(&MainFlow());
    EXPECT_EQ(s.m_nBatteryChipResult.load(), 1);
    EXPECT_EQ(LogCount("电池管理芯片测试窗口创建失败"), 1);
    EXPECT_EQ(MainFlow().BatteryWindow(), pl::ui::Hwnd::Null);
}

}  // namespace
