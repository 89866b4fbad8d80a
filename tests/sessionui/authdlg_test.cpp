// The settings-unlock dialog as an engineer meets it: each way of typing
// the password, the two refusals, Cancel and Escape, its geometry and a
// picture of it.
#include <gtest/gtest.h>

#include <cstdio>

#include "pl/secrets.h"
#include "pl/test/uitest.h"
#include "pl/ui/app.h"
#include "qvtest/gbk.h"
#include "qvtest/temp_dir.h"
#include "session/authdlg.h"
#include "unlock_dialog.h"

namespace {

using namespace pl;
using namespace pl::ui;
using pl::test::ByTemplate;
using pl::test::UiTest;
using session::res::IDC_AUTH_LABEL;
using session::res::IDC_AUTH_PASSWORD;

// Drives CAuthDlg through the UI test harness and checks the result, the message boxes and the
// layout. The fixture points the secrets file into a temporary folder, and SetPassword stores a
// hash there for the dialog to compare with. A test sets the password and announces the expected
// box first, then opens the dialog, types and clicks. OpenModal leaves control with the test,
// which reads ModalResult and closes with EndModal, whereas DoModal blocks and needs its input
// arranged beforehand.
constexpr const char* kWrong = "解锁失败，密码错误!";
constexpr const char* kTooLong = "密码超过长度!";
constexpr const char* kMissing = "未配置解锁密码，无法解锁!";

class UnlockDialog : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        // Only the path is set; no file is made. A test that skips SetPassword therefore runs with
        // no entry at all.
        SetSecretsFilePath(tmp_.Path("station-secrets.ini"));
    }
    void TearDown() override {
        SetSecretsFilePath("");
        UiTest::TearDown();
    }
    // Few iterations: the tests check the rules, not the cost.
    void SetPassword(const std::string& plain) {
        ASSERT_TRUE(SetSecret("SettingsUnlockPassword", HashSecret(plain, 1000)));
    }
    qvtest::TempDir tmp_;
};

// A stored value of "" and nullopt are different cases: the first saves the hash of an empty text,
// which empty input matches, and the second saves nothing, so the dialog has no password to
// compare with.
struct TypeCase {
    const char* name;
    std::optional<std::string> stored;  // nullopt: no entry
    std::string typed;
    const char* box;  // nullptr: unlocks
};

TEST_F(UnlockDialog, PasswordTable) {
    const std::string p127(127, 'x');
    // The length limit is tested on both sides, 127 and 128 bytes. In the 128-byte case the stored
    // password equals the typed one, so the refusal can only come from the length, not from a
    // mismatch.
    const TypeCase cases[] = {
        {"right password unlocks", "123456", "123456", nullptr},
        {"wrong password is refused", "123456", "654321", kWrong},
        {"a difference of letter case is refused", "AbCdEf", "abcdef", kWrong},
        {"empty text against an empty entry unlocks", "", "", nullptr},
        {"empty text against a password is refused", "123456", "", kWrong},
        {"127 bytes are compared", p127, p127, nullptr},
        {"128 bytes are too long", p127 + "x", p127 + "x", kTooLong},
        {"Chinese text counts in GBK bytes", std::string(63, 'a') + "中",
         std::string(63, 'a') + "中", nullptr},
        {"no entry: the dialog stays locked", std::nullopt, "123456", kMissing},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the hash of the case before would survive, and the last case, which needs a
        // missing entry, would be refused as a wrong password instead.
        std::remove(tmp_.Path("station-secrets.ini").c_str());
        if (c.stored) {
            SetPassword(*c.stored);
        }
        // The box is announced before the click that raises it, together with the answer it is to
        // get.
        if (c.box != nullptr) {
            Boxes().Expect(c.box, IDOK);
        }
        CAuthDlg dlg;
        OpenModal(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        TypeText(h, IDC_AUTH_PASSWORD, c.typed);
        Click(h, IDOK);
        if (c.box == nullptr) {
            EXPECT_EQ(ModalResult(dlg), IDOK);
        } else {
            // No result yet means the dialog is still running, so the user can correct the text
            // and try again.
            EXPECT_EQ(ModalResult(dlg), std::nullopt) << "a refusal leaves the dialog open";
            EXPECT_EQ(Text(h, IDC_AUTH_PASSWORD), c.typed) << "the text stays as typed";
            ASSERT_FALSE(Boxes().shown().empty());
            EXPECT_EQ(Boxes().shown().back().caption, "") << "no title";
            EXPECT_EQ(Boxes().shown().back().flags, MB_OK);
        }
        // After a refusal the dialog is still open, so it is closed here before dlg goes out of
        // scope.
        dlg.EndModal();
    }
}

TEST_F(UnlockDialog, EnterChecksAndCancelOrEscapeLeaveItLocked) {
    SetPassword("123456");
    {
        CAuthDlg dlg;
        OpenModal(dlg);
        TypeText(dlg.GetSafeHwnd(), IDC_AUTH_PASSWORD, "123456", true);
        EXPECT_EQ(ModalResult(dlg), IDOK) << "Enter is OK";
        dlg.EndModal();
    }
    {
        // The wrong password is sent with Enter, which raises the box; Cancel must still work
        // afterwards and must not be taken for an unlock.
        Boxes().Expect(kWrong, IDOK);
        CAuthDlg dlg;
        OpenModal(dlg);
        TypeText(dlg.GetSafeHwnd(), IDC_AUTH_PASSWORD, "000000", true);
        Click(dlg.GetSafeHwnd(), IDCANCEL);
        EXPECT_EQ(ModalResult(dlg), IDCANCEL) << "Cancel after a wrong password";
        dlg.EndModal();
    }
    {
        CAuthDlg dlg;
        OpenModal(dlg);
        Key(dlg.GetSafeHwnd(), VK_ESCAPE);
        EXPECT_EQ(ModalResult(dlg), IDCANCEL);
        dlg.EndModal();
    }
    {
        CAuthDlg dlg;
        OpenModal(dlg);
        // Closing the window by its title bar has to count as Cancel, just as Escape does.
        CloseBox(dlg.GetSafeHwnd());
        EXPECT_EQ(ModalResult(dlg), IDCANCEL);
        dlg.EndModal();
    }
}

TEST_F(UnlockDialog, ModalRunOnTheGuiThreadReturnsOk) {
    SetPassword("246810");
    // DoModal does not return until the dialog ends, so the typing and the click are registered
    // first and run once a dialog of this template appears.
    When(ByTemplate(session::res::IDD_AUTH), [this](Hwnd h) {
        TypeText(h, IDC_AUTH_PASSWORD, "246810");
        Click(h, IDOK);
    });
    CAuthDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST_F(UnlockDialog, TextsGeometryAndPicture) {
    // Dialog units become pixels through these base units, so they are fixed before the dialog
    // opens. By the usual Windows mapping, 50 units across give 50 * 6 / 4 = 75 pixels, and 14
    // down give 14 * 13 / 8 = 22.75, rounded to 23, the button size checked below.
    App::SetDialogBaseUnits(6, 13);
    CAuthDlg dlg;
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    EXPECT_THAT(dlg.GetWindowText(), qvtest::GbkEq("解锁设置"));
    EXPECT_THAT(Text(h, IDOK), qvtest::GbkEq("确定"));
    EXPECT_THAT(Text(h, IDCANCEL), qvtest::GbkEq("取消"));
    EXPECT_THAT(Text(h, IDC_AUTH_LABEL), qvtest::GbkEq("输入密码")) << "without the colon";
    EXPECT_EQ(FocusId(h), IDC_AUTH_PASSWORD) << "the edit is the first tab stop";
    EXPECT_EQ(ControlRect(h, IDOK), (RECT{51, 86, 75, 23}));
    RECT client = dlg.GetClientRect();
    EXPECT_EQ(client.Width(), 351);
    EXPECT_EQ(client.Height(), 153);
    TypeText(h, IDC_AUTH_PASSWORD, "secret");
    SavePng(h, "unlock_dialog.png");
    dlg.EndModal();
}

TEST_F(UnlockDialog, TheTypedPasswordReachesNoLog) {
    SetPassword("987654");
    // One box is expected although OK is clicked twice: the first click is refused, the second
    // unlocks.
    Boxes().Expect(kWrong, IDOK);
    // Capturing starts before the dialog exists, so output from opening it is searched as well.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    CAuthDlg dlg;
    OpenModal(dlg);
    TypeText(dlg.GetSafeHwnd(), IDC_AUTH_PASSWORD, "tYp3d-Pa55");
    Click(dlg.GetSafeHwnd(), IDOK);
    TypeText(dlg.GetSafeHwnd(), IDC_AUTH_PASSWORD, "");
    // Sets the correct password directly, so that the accepting path also runs while the output is
    // captured.
    dlg.SetDlgItemText(IDC_AUTH_PASSWORD, "987654");
    Click(dlg.GetSafeHwnd(), IDOK);
    EXPECT_EQ(ModalResult(dlg), IDOK);
    dlg.EndModal();
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    // Both the refused text and the accepted password are searched for, in the two streams and in
    // the text of the boxes shown.
    for (const char* secret : {"tYp3d-Pa55", "987654"}) {
        EXPECT_EQ(err.find(secret), std::string::npos);
        EXPECT_EQ(out.find(secret), std::string::npos);
        for (const auto& box : Boxes().shown()) {
            EXPECT_EQ(box.text.find(secret), std::string::npos);
        }
    }
}

}  // namespace
