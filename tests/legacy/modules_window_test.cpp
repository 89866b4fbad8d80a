// The main window's module tests and hidden buttons through the window
// itself: the Bluetooth tool window and its verdict, the G-sensor note, the
// picture-test, factory-reset, stitching and retest buttons.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../engtools/fakebluetooth.h"
#include "camsim/camera.h"
#include "common/camerarequest.h"
#include "common/windowmessages.h"
#include "legacy/legacycontrols.h"
#include "legacy/legacymodules.h"
#include "modules_clock_driver.h"
#include "pl/thread.h"
#include "pl/ui/msg.h"
#include "qvtest/camerabudgets.h"
#include "session/sessionoutput.h"
#include "session/sessionrun.h"
#include "windowfixture.h"

namespace {

using legacytest::ClockDriver;
using pl::ui::Hwnd;

// Reports success with an empty list, so the Bluetooth tool window finds no serial port whatever
// the machine running the test has attached.
class NoPorts : public pcdev::ISerialPortEnumerator {
  public:
    int Enumerate(std::vector<pcdev::TtyDevice>& out) override {
        out.clear();
        return 0;
    }
};

// Opens the main window with a fake Bluetooth stack of one radio behind the tool window. The
// fixture owns both device fakes and lends them through a hook, so the hook must not be used after
// the fixture is gone.
class LegacyModulesWindow : public wintest::MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        fake_ = std::make_shared<engtest::FakeBluetooth>();
        fake_->AddRadio("/org/bluez/hci0", "00:1A:7D:DA:71:13");
        // The devices are built anew at each call of the hook: the Bluetooth fake is shared, but
        // the port enumerator goes as a plain pointer into this fixture.
        legacy::test::SetBluetoothDevices([this] {
            CBluetoothDlg::Devices devices;
            devices.bluetooth = fake_;
            devices.serialPorts = &ports_;
            return devices;
        });
        budgets_.Set(60000);
    }
    void TearDown() override {
        // The base goes first, so the device hook and the budgets are still in place while it
        // takes the window down.
        MainWindowTest::TearDown();
        budgets_.Restore();
        legacy::test::SetBluetoothDevices(nullptr);
    }
    std::string Status() { return dlg_->GetDlgItemText(legacy::IDC_STATUS_BOX); }
    bool StatusHas(const std::string& text) { return Status().find(text) != std::string::npos; }
    // The message is sent, not posted, so a handler that works on the window's own thread has
    // finished when this returns. Work handed to another thread still needs WaitFor.
    pl::LRESULT Command(int id) {
        return dlg_->SendMessage(pl::WM_COMMAND, static_cast<pl::WPARAM>(id));
    }

    std::shared_ptr<engtest::FakeBluetooth> fake_;
    NoPorts ports_;
    qvtest::CameraBudgets budgets_;
};

constexpr char kBluetoothOn[] = "[Bluetooth]\r\nbTestBluetooth=1\r\n";

TEST_F(LegacyModulesWindow, BluetoothVerdictFromTheToolWindow) {
    const struct {
        const char* name;
        int answer;  // 0: the window goes without asking
        bool connected;
        // A pass leaves the flag at its starting -1; every failing row sets 1.
        int verdict;
        const char* status;
        std::vector<bool> finishes;
    } cases[] = {
        {"yes", pl::IDYES, true, -1, "蓝牙模块检测合格", {}},
        {"no", pl::IDNO, true, 1, "蓝牙模块检测失败", {}},
        {"no verdict", 0, true, 1, "蓝牙模块检测失败", {}},
        {"unplugged", 0, false, 1, "网络断开，检测退出", {false}},
    };
    CQuorvexDlg& dlg = Open(kBluetoothOn);
    dlg.Flow().Session().m_sDevSerial = "QVSIM0000000000000003";
    int answer = 0;
    int windows = 0;
    // Registered once for all rows. The handler reads `answer` by reference, so each row picks its
    // way of closing by setting that variable before the call.
    When(pl::test::ByTitle("蓝牙模块测试"), [&](Hwnd h) {
        ++windows;
        if (answer != 0) {
            // An ordinary close brings up the question whose answer the row has queued below.
            CloseBox(h);
        } else {
            // Destroying the window skips the question, so no box is expected and the flow gets no
            // verdict from the user.
            pl::ui::DestroyWindow(h);
        }
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flow keeps its finishes over all rows; the old size marks where this row's own
        // begin.
        const std::size_t finishesBefore = dlg.Flow().Finishes().size();
        dlg.SetDlgItemText(legacy::IDC_STATUS_BOX, "");
        dlg.Flow().SetConnected(c.connected);
        answer = c.answer;
        if (answer != 0) {
            Boxes().Expect("蓝牙模块检测是否合格", answer);
        }
        const int windowsBefore = windows;
        CDevTestSession::Flag verdict{-1};
        const std::uint64_t start = Clock().NowMs();
        {
            // The driver lives only around the call, so the flow's waits pass on the test clock
            // and the clock is no longer driven when the checks read it.
            ClockDriver driver(Clock());
            dlg.Flow().TestBluetoothByDialog(verdict);
        }
        EXPECT_EQ(windows, windowsBefore + 1);
        EXPECT_EQ(verdict.load(), c.verdict);
        EXPECT_TRUE(StatusHas("开始检测蓝牙模块\r\n"));
        EXPECT_TRUE(StatusHas(std::string(c.status) + "\r\n"));
        const std::vector<bool> all = dlg.Flow().Finishes();
        EXPECT_EQ(std::vector<bool>(all.begin() + static_cast<long>(finishesBefore), all.end()),
                  c.finishes);
        // Only a connected camera with no verdict has to sit out the full wait. For the unplugged
        // row no duration is checked.
        if (c.answer == 0 && c.connected) {
            EXPECT_GE(Clock().NowMs() - start, legacy::kBluetoothVerdictWaitMs);
        }
    }
    // The log text starts with a line break that the status checks above do not ask for.
    const std::string log = qvtest::AllFilesBelow(tmp_.Path("Pelmora_log"));
    EXPECT_NE(log.find("\r\n蓝牙模块检测合格"), std::string::npos);
    EXPECT_NE(log.find("\r\n蓝牙模块检测失败"), std::string::npos);
}

// The untouched -1 is also what a pass leaves, so the empty status box and the missing window are
// what prove that nothing ran.
TEST_F(LegacyModulesWindow, BluetoothSwitchedOffShowsNoWindow) {
    CQuorvexDlg& dlg = Open();
    CDevTestSession::Flag verdict{-1};
    dlg.Flow().TestBluetoothByDialog(verdict);
    EXPECT_EQ(verdict.load(), -1);
    EXPECT_EQ(Status(), "");
    EXPECT_EQ(pl::ui::FindWindow("蓝牙模块测试"), Hwnd::Null);
}

TEST_F(LegacyModulesWindow, NoteShowsTheAnglesAndHides) {
    CQuorvexDlg& dlg = Open();
    const std::string angles = "anglesX=1.000000\nanglesY=2.000000,anglesZ=3.000000";
    // From a thread of the flow, as the G-sensor step reports.
    std::thread step([&dlg, &angles] { dlg.Flow().Session().Output().Note(true, angles); });
    // Joining blocks the window's thread, so Note must hand its text over without waiting for the
    // window. Settle then lets the window take it.
    step.join();
    Settle();
    EXPECT_EQ(dlg.GetDlgItemText(legacy::IDC_STATIC_1178), angles);
    EXPECT_TRUE(Visible(dlg.GetSafeHwnd(), legacy::IDC_STATIC_1178));
    // A first parameter of 0 hides the control and carries no text; 1 shows it with the text
    // passed along.
    pl::ui::PostMessage(dlg.GetSafeHwnd(), WM_SHOW_NOTE, 0, 0);
    Settle();
    EXPECT_FALSE(Visible(dlg.GetSafeHwnd(), legacy::IDC_STATIC_1178));

    // A note for a window that is gone is dropped with its text.
    const Hwnd gone = dlg.GetSafeHwnd();
    Close();
    EXPECT_FALSE(pl::ui::PostMessage(gone, WM_SHOW_NOTE, 1, pl::ui::OwnText(angles)));
}

TEST_F(LegacyModulesWindow, HiddenButtonsThatCannotStartAThread) {
    CQuorvexDlg& dlg = Open();
    pl::test::FailNextThreadCreation();
    Command(legacy::IDC_PICTURE_TEST);
    Settle();
    EXPECT_EQ(Status(), "") << "nothing happens";

    // Each call fails one thread creation only, so it is armed again for the direct start.
    pl::test::FailNextThreadCreation();
    EXPECT_EQ(dlg.Flow().StartRetestThread(), 0);
    // A start that failed must not stay in the count, or the flow would look busy and the waits
    // for zero would not end.
    EXPECT_EQ(dlg.Flow().m_nOwnThreads.load(), 0);

    // The picture test switched off says so from its own thread.
    Command(legacy::IDC_PICTURE_TEST);
    // The text comes from another thread, so messages are pumped on every try.
    EXPECT_TRUE(WaitFor([this] {
        Settle();
        return StatusHas("请在配置中开启该功能！！！\r\n");
    }));
}

// A second press of 1081 while the retest still runs (before the retest
// has disabled the button) starts no second retest over the same session.
TEST_F(LegacyModulesWindow, RetestButtonRunsOneRetestAtATime) {
    CQuorvexDlg& dlg = Open();
    LegacyFlow& flow = dlg.Flow();
    flow.Session().iShowAreaIndex = 1;  // no valid-area read
    flow.Session().m_nLastResult = 1;   // the rows run again
    std::atomic<int> rowRuns{0};
    std::atomic<bool> release{false};
    // The rows wait for the test (bounded in real time), then end as after
    // a lost camera: no finish.
    SetMainWindowRetestRows([&rowRuns, &release](CDevTestSession&) {
        // Counted before the wait, so the test can tell that the rows are running while they are
        // still held.
        rowRuns.fetch_add(1);
        for (int i = 0; i < 30000 && !release.load(); ++i) {
            ::usleep(1000);
        }
        return false;
    });
    // Also runs when an ASSERT leaves the test early. It frees the rows, waits for the threads and
    // only then removes the hook. It is declared after the two atomics, so it is destroyed before
    // them while the hook still refers to them.
    struct Cleanup {
        std::atomic<bool>& release;
        LegacyFlow& flow;
        ~Cleanup() {
            release = true;
            for (int i = 0; i < 30000 && flow.m_nOwnThreads.load() != 0; ++i) {
                pl::ui::PumpWaitingMessages();  // a retest may wait for a control
                ::usleep(1000);
            }
            SetMainWindowRetestRows(nullptr);
        }
    } cleanup{release, flow};

    Command(legacy::IDC_RETEST_FAILED);
    ASSERT_TRUE(WaitFor([&rowRuns] { return rowRuns.load() == 1; }));
    // Both ways in are tried while the first retest is held: the direct call, which reports 0, and
    // the button.
    EXPECT_EQ(flow.StartRetestThread(), 0);
    Command(legacy::IDC_RETEST_FAILED);
    release = true;
    ASSERT_TRUE(WaitFor([&flow] { return flow.m_nOwnThreads.load() == 0; }));
    EXPECT_EQ(rowRuns.load(), 1);

    // Once it has ended, the next press starts the next retest.
    EXPECT_EQ(flow.StartRetestThread(), 1);
    ASSERT_TRUE(WaitFor([&flow] { return flow.m_nOwnThreads.load() == 0; }));
    EXPECT_EQ(rowRuns.load(), 2);
    EXPECT_TRUE(flow.Finishes().empty());
}

TEST_F(LegacyModulesWindow, FactoryResetAndStitchingButtons) {
    camsim::Camera camera;
    ASSERT_EQ(camera.Start("127.0.0.1"), 0);
    camera.AddRoute(camsim::Route::Scripted("PUT", "/NetSDK/System/operation/default",
                                            {camsim::Reply::Json(R"({"statusCode":0})")}));
    CQuorvexDlg& dlg = Open();
    dlg.Flow().Session().SetDeviceAddress("127.0.0.1", camera.PortText());
    Command(legacy::IDC_BUTTON_1163);
    // Read straight after the command, so the request has to be made before the button's handler
    // returns.
    EXPECT_EQ(camera.Log().Count(), 1u);
    EXPECT_EQ(Status(), "开始进行恢复出厂设置:\r\n恢复出厂设置成功!\r\n");
    const std::vector<std::string> log = LogLines();
    // The status box shows the text with an exclamation mark, the log without it.
    EXPECT_NE(wintest::IndexOf(log, "恢复出厂设置成功"), -1);
    EXPECT_EQ(wintest::IndexOf(log, "恢复出厂设置成功!"), -1);

    // Stitching without a connected camera fails the run at once.
    Command(legacy::IDC_BUTTON_1157);
    EXPECT_EQ(dlg.Flow().Session().m_nStitchingResult.load(), 1);
    EXPECT_EQ(dlg.GetDlgItemText(legacy::IDC_RESULT_BOX), "检测失败");
    // The one finish comes from stitching; the factory reset before it adds none.
    EXPECT_EQ(dlg.Flow().Finishes(), std::vector<bool>{false});
}

}  // namespace
