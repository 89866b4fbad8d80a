// The real settings window in the start-up (Cancel and the close box end
// the program with nothing left, OK opens the main window), and the window
// itself: every control where its table puts it, no layout problem in the
// locked and unlocked window and for device types 0 and 2, a fit on a
// station screen also with the measured dialog units, and its pictures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/devmnger.h"
#include "main_dialog.h"
#include "pl/path.h"
#include "pl/secrets.h"
#include "pl/ui/app.h"
#include "qvtest/devfakes.h"
#include "qvtest/files.h"
#include "settingswin_fixture.h"
#include "startup/quorvexapp.h"

namespace settingswin {
namespace {

namespace fs = std::filesystem;
using namespace pl;
using namespace settings::res;
using pl::test::ByTemplate;
using pl::ui::Hwnd;

// Runs the program's start with the real settings window, a run directory of its own and a fake
// device client, so that a test sees which window a button leads to.
class StartupWithSettings : public SettingsWindowTest {
  protected:
    void SetUp() override {
        SettingsWindowTest::SetUp();
        const std::string run = tmp_.Path("run");
        fs::create_directories(run);
        ::chmod(run.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        pl::test::SetModuleFileName(tmp_.Path("Quorvex"));
        // The main window's sessions open their serial-number log with the
        // station's secrets.
        ASSERT_TRUE(
            qvtest::WriteFile(tmp_.Path("station-secrets.ini"),
                              "[Secrets]\nSnLogKey=Kq7-dummy#1\nSnLogWord=Wd-dummy-word4\n"));
        // An empty step leaves no substitute for the settings step, so InitInstance opens the real
        // window that the handlers below wait for.
        CQuorvexApp::SetSettingsStep({});
    }
    void TearDown() override {
        pl::test::SetModuleFileName("");
        SettingsWindowTest::TearDown();
    }
    // Declaration order matters: the manager holds a pointer to the client and the installation
    // refers to the manager, so they are built in this order and destroyed in reverse.
    devtest::FakeClient client_;
    CDevMnger manager_{DevMngerDeps{&client_}};
    CDevMnger::ScopedTestInstance installed_{manager_};
};

TEST_F(StartupWithSettings, CancelAndCloseBoxEndTheStart) {
    for (bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Cancel");
        // Each round is a full start, so the login notice is scripted anew; no OK confirmations
        // are, as neither way out should ask for them.
        ExpectLoginFailure();
        bool mainShown = false;
        When(ByTemplate(IDD_PARA_SETUP), [&](Hwnd h) {
            if (closeBox) {
                CloseBox(h);
            } else {
                Click(h, IDCANCEL);
            }
        });
        When(ByTemplate(window::res::IDD_QUORVEX_DIALOG), [&](Hwnd) { mainShown = true; });
        EXPECT_FALSE(CQuorvexApp::InitInstance());
        EXPECT_FALSE(mainShown);
        EXPECT_TRUE(Windows().empty());
        EXPECT_EQ(CQuorvexApp::ExitCode(), 0);
        EXPECT_EQ(client_.InitCalls(), 0) << "no device-manager thread";
        EXPECT_NE(Ini().find("nClickParam=1\r\n"), std::string::npos);
    }
}

TEST_F(StartupWithSettings, OkOpensTheMainWindow) {
    ExpectLoginFailure();
    ExpectOkConfirmations();
    bool mainShown = false;
    When(ByTemplate(IDD_PARA_SETUP), [&](Hwnd h) { Click(h, IDOK); });
    When(ByTemplate(window::res::IDD_QUORVEX_DIALOG), [&](Hwnd h) {
        mainShown = true;
        // Ends the main window so that InitInstance can return.
        Key(h, VK_ESCAPE);
    });
    // False here as after Cancel: only mainShown tells the two ways apart.
    EXPECT_FALSE(CQuorvexApp::InitInstance());
    EXPECT_TRUE(mainShown);
    EXPECT_EQ(CQuorvexApp::ExitCode(), 0);
}

class Layout : public SettingsWindowTest {
  protected:
    void TearDown() override {
        // The dialog units and the secrets path outlive a test.
        // FitsAStationScreenWithTheMeasuredUnits unpins the units, so 6 by 13 is restored here for
        // later tests that compare pixels.
        pl::ui::PinDialogBaseUnits(pl::ui::DialogBaseUnits{6, 13});
        pl::SetSecretsFilePath("");
        SettingsWindowTest::TearDown();
    }
    void ExpectSound(CParaSetup& dlg, const char* what) {
        for (const std::string& p : pl::test::LayoutProblems(dlg)) {
            ADD_FAILURE() << what << ": " << p;
        }
    }
};

TEST_F(Layout, ControlsSitWhereTheTableSaysAndNothingOverlaps) {
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    for (const pl::ui::CtlSpec& spec : kParaSetupDialog.controls) {
        // The expected place is worked out with the pinned units: by the usual dialog-unit rule, x
        // 40 becomes 40 * 6 / 4 = 60 pixels and y 16 becomes 16 * 13 / 8 = 26.
        const RECT px = pl::ui::DluToPixels(spec.rc, pl::ui::DialogBaseUnits{6, 13});
        const RECT got = ControlRect(h, spec.id);
        EXPECT_EQ(got.left, px.left) << spec.id;
        EXPECT_EQ(got.top, px.top) << spec.id;
        // ControlRect carries the width in `right`, hence the difference on the table's side.
        EXPECT_EQ(got.right, px.right - px.left) << spec.id;
    }
    const RECT client = dlg.GetClientRect();
    EXPECT_LE(client.right - client.left, 1900);
    EXPECT_LE(client.bottom - client.top, 1000);
    ExpectSound(dlg, "type 0");
    SelectItem(h, IDC_DEVTYPE, 2);
    ExpectSound(dlg, "type 2");
    dlg.EndModal();
}

TEST_F(Layout, LockedAndUnlockedWindowsAndTheirPictures) {
    pl::SetSecretsFilePath(tmp_.Path("station-secrets.ini"));
    ASSERT_TRUE(pl::SetSecret("SettingsUnlockPassword", pl::HashSecret("pw", 1000)));
    WriteStation(
        With(kStation, "bSettingsDisable=false", "bSettingsDisable=true\r\nbLanguagEnabled=true"));
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    ExpectSound(dlg, "locked");
    SavePng(h, "settings_locked.png");
    // The handler has to be registered before the click that brings up the password dialog. It
    // enters "pw", the text whose hash was stored above.
    When(ByTemplate(162), [&](Hwnd auth) {
        pl::ui::SetWindowText(pl::ui::GetDlgItem(auth, 1374), "pw");
        Click(auth, IDOK);
    });
    Click(h, IDC_UNLOCK);
    // Stops here if unlocking failed, or the next check and picture would show the locked window
    // again.
    ASSERT_TRUE(dlg.Unlocked());
    ExpectSound(dlg, "unlocked");
    SavePng(h, "settings_unlocked.png");
    dlg.EndModal();
}

TEST_F(Layout, FitsAStationScreenWithTheMeasuredUnits) {
    // Drops the pinned 6 by 13 so that the window is built with measured units; this must precede
    // Open.
    pl::ui::PinDialogBaseUnits(std::nullopt);
    CParaSetup dlg;
    Open(dlg);
    const RECT frame = dlg.GetWindowRect();
    EXPECT_LE(frame.right - frame.left, 1920);
    EXPECT_LE(frame.bottom - frame.top, 1080);
    ExpectSound(dlg, "measured units");
    dlg.EndModal();
}

}  // namespace
}  // namespace settingswin
