// The check-code gate of a test session with the real window: the session's
// test thread runs the window modally, as at the station. OK (the right code
// scanned) records the count in nLastQTYForPassWin and the camera is tested;
// the close box leaves the camera untested and the count as it was.
#include <gtest/gtest.h>

#include "passcheck_dialog.h"
#include "pl/test/uitest.h"
#include "pl/ui/controls.h"
#include "pl/ui/msg.h"
#include "qvtest/files.h"
#include "runfixture.h"
#include "session/prompts.h"
#include "settings/ui/passcheck.h"

namespace checkgate {
namespace {

using pl::ui::Hwnd;

// The harness is the window layer's test driver too: its clock drives the
// sessions and the window.
class CheckCodeGate : public runtest::RunTest {
  protected:
    void SetUp() override {
        RunTest::SetUp();
        InstallCheckCodeWindow();
        // Ownership recorded, reminders every 200 passes, 200 passed today.
        production_.recordIdBelong = true;
        production_.passedToday = 200;
        WriteIni({"[NewParam]", "nLastQTYForPassWin=0"});
    }
    void TearDown() override {
        SetCheckCodePrompt({});
        RunTest::TearDown();
    }
    Hwnd Window() { return WaitForWindow(pl::test::ByTemplate(settings::res::IDD_PASSCHECK)); }
};

TEST_F(CheckCodeGate, RightCodeTestsTheCamera) {
    InstallStandIns(Session(0));
    Connect(0);
    const Hwnd w = Window();
    TypeText(w, settings::res::IDC_PC_CODE, qvtest::kStationCheckCode);
    // OK as Enter gives it, posted: the session thread then goes on testing
    // on the harness's clock.
    pl::ui::PostMessage(w, pl::WM_COMMAND, pl::IDOK);
    // The window ends on the GUI thread, then the gate records the count.
    ASSERT_TRUE(WaitFor(
        [&] { return !pl::ui::Control(w) && IniInt("NewParam", "nLastQTYForPassWin") == 200; }));
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(IniInt("NewParam", "nLastQTYForPassWin"), 200);
    EXPECT_FALSE(Calls().empty());
    EXPECT_EQ(qvtest::AllFilesBelow(Work("logs")).find(qvtest::kStationCheckCode),
              std::string::npos);
}

TEST_F(CheckCodeGate, CloseBoxLeavesTheCameraUntested) {
    CDevTestSession& s = Session(0);
    InstallStandIns(s);
    Connect(0);
    CloseBox(Window());
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(Finishes(0), 0);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(s.m_bTestRunning.load(), 0);
    EXPECT_EQ(IniInt("NewParam", "nLastQTYForPassWin"), 0);
}

}  // namespace
}  // namespace checkgate
