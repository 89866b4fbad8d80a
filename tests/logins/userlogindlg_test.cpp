// The employee login dialog under Qt's offscreen platform against the
// factory simulator: where it opens and what it shows, what Enter does in
// each field, what an accepted, refused or failed login leaves behind, and
// that the employee number shows in no box and no log line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "emplogin_env.h"
#include "pl/test/uitest.h"
#include "pl/ui/wnd.h"
#include "production/emplogin.h"
#include "production/ui/userlogindlg.h"
#include "qvtest/gbk.h"
#include "qvtest/refused_port.h"
#include "userlogin_dialog.h"

namespace logintest {
namespace {

using namespace production::res;
using pl::ui::Hwnd;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test builds its own dialogs on position_ and employee_ and reads them afterwards to see
// what was handed back. The checks in TearDown run after every test here, so a new test gets the
// privacy check without asking for it.
class UserLoginDialogTest : public pl::test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        UseRealClock();  // the simulator answers in real time
        env_.SetUp();
        // This pair is the only one the simulator is told to accept; the same employee at another
        // position, such as P-8, is refused.
        env_.server.AcceptLogin(kEmployee, "P-7");
    }
    // Logs and shown boxes are read before env_ and the base fixture are torn down.
    void TearDown() override {
        const std::string logs = env_.Logs();
        EXPECT_THAT(logs, Not(HasSubstr("E-4711")));
        EXPECT_THAT(logs, Not(HasSubstr(kFactoryPassword)));
        for (const auto& box : Boxes().shown()) {
            EXPECT_THAT(box.text, Not(HasSubstr("E-4711")));
        }
        env_.TearDown();
        UiTest::TearDown();
    }
    // ASSERT_TRUE leaves only this helper, so after a failed write the test is marked as failed
    // but its body still runs on.
    void SetOperatingNum(const std::string& value) {
        ASSERT_TRUE(pl::WriteProfileString(env_.IniPath(), "RecordInfo", "OperatingNum", value));
    }
    std::string OperatingNum() const {
        return pl::ProfileString(env_.IniPath(), "RecordInfo", "OperatingNum", "<none>", 600);
    }

    EmpLoginEnv env_;
    // Neither start value is a number a test types, so finding "<unset>" later proves that the
    // dialog handed nothing back.
    std::string position_ = "<unset>";
    std::string employee_ = "<unset>";
};

// With a stored position the first field is already filled, so the focus starts in the employee
// field; without one it starts in the position field, as the next test shows.
TEST_F(UserLoginDialogTest, OpensCentredWithTheLastPositionAtItsPlaces) {
    SetOperatingNum("P-7");
    CUserLoginDlg dlg(position_, employee_);
    OpenModal(dlg);
    const Hwnd h = dlg.GetSafeHwnd();
    EXPECT_THAT(pl::ui::GetWindowText(h), qvtest::GbkEq("员工登录"));
    EXPECT_EQ(Text(h, IDC_USER_POSITION), "P-7");
    EXPECT_EQ(FocusId(h), IDC_USER_EMPLOYEE);
    EXPECT_THAT(Text(h, IDC_USER_POSITION_LABEL), qvtest::GbkEq("工位号："));
    EXPECT_THAT(Text(h, IDC_USER_EMPLOYEE_LABEL), qvtest::GbkEq("员工号："));
    struct Place {
        int id, x, y, cx, cy;
    };
    const Place places[] = {{IDC_USER_POSITION_LABEL, 40, 55, 50, 20},
                            {IDC_USER_POSITION, 100, 55, 135, 20},
                            {IDC_USER_EMPLOYEE_LABEL, 40, 95, 50, 20},
                            {IDC_USER_EMPLOYEE, 100, 95, 135, 20}};
    for (const Place& p : places) {
        SCOPED_TRACE(p.id);
        const pl::RECT r = ControlRect(h, p.id);  // x, y, width, height
        EXPECT_EQ(r.left, p.x);
        EXPECT_EQ(r.top, p.y);
        EXPECT_EQ(r.right, p.cx);
        EXPECT_EQ(r.bottom, p.cy);
    }
    // GetWindowRect gives edges, unlike ControlRect above, so the size is a difference here.
    // Centring subtracts half of 280 by 190: on a 1920 by 1080 screen left is 960 - 140 = 820 and
    // top is 540 - 95 = 445.
    const pl::RECT screen = pl::ui::GetDesktopRect();
    const pl::RECT win = dlg.GetWindowRect();
    EXPECT_EQ(win.left, screen.Width() / 2 - 140);
    EXPECT_EQ(win.top, screen.Height() / 2 - 95);
    EXPECT_EQ(win.right - win.left, 280);
    EXPECT_EQ(win.bottom - win.top, 190);
    // No Enter follows the text, so no login starts and the picture shows the employee field
    // filled.
    TypeText(h, IDC_USER_EMPLOYEE, "secret");
    SavePng(h, "userlogin_dialog.png");
    Key(h, pl::VK_ESCAPE);  // swallowed: the dialog stays
    EXPECT_FALSE(ModalResult(dlg).has_value());
    // With Escape swallowed, closing the window is what ends the dialog as cancelled.
    CloseBox(h);
    EXPECT_EQ(ModalResult(dlg), pl::IDCANCEL);
}

TEST_F(UserLoginDialogTest, EnterMovesFromPositionAndRefusesAnEmptyField) {
    CUserLoginDlg dlg(position_, employee_);
    OpenModal(dlg);
    const Hwnd h = dlg.GetSafeHwnd();
    EXPECT_EQ(FocusId(h), IDC_USER_POSITION);  // nothing stored yet
    // Both filled, Enter in the position field: only the focus moves.
    dlg.SetDlgItemText(IDC_USER_EMPLOYEE, kEmployee);
    // The last argument adds Enter after the text.
    TypeText(h, IDC_USER_POSITION, "P-7", true);
    EXPECT_EQ(FocusId(h), IDC_USER_EMPLOYEE);
    EXPECT_FALSE(ModalResult(dlg).has_value());
    // An empty (or blank) position: the employee field is emptied, nothing sent.
    dlg.SetDlgItemText(IDC_USER_POSITION, "  ");
    // The focus moved to the employee field above, so this Enter asks for a login. Two blanks
    // count as an empty position because the text is trimmed before it is tested.
    Key(h, pl::VK_RETURN);
    EXPECT_EQ(Text(h, IDC_USER_EMPLOYEE), "");
    EXPECT_EQ(FocusId(h), IDC_USER_EMPLOYEE);
    EXPECT_FALSE(ModalResult(dlg).has_value());
    // The check comes before any request: the simulator saw nothing, and position_ is still
    // untouched.
    EXPECT_TRUE(env_.server.Logins().empty());
    EXPECT_EQ(position_, "<unset>");
    CloseBox(h);
}

TEST_F(UserLoginDialogTest, AcceptedLoginHandsBackTrimmedNumbersAndStoresThePosition) {
    // An older value is stored first, so finding P-7 at the end proves that the setting was
    // replaced.
    SetOperatingNum("OLD");
    CUserLoginDlg dlg(position_, employee_);
    OpenModal(dlg);
    const Hwnd h = dlg.GetSafeHwnd();
    dlg.SetDlgItemText(IDC_USER_POSITION, "  P-7 ");
    TypeText(h, IDC_USER_EMPLOYEE, std::string(" ") + kEmployee + "\t", true);
    EXPECT_EQ(ModalResult(dlg), pl::IDOK);
    EXPECT_EQ(employee_, kEmployee);
    EXPECT_EQ(position_, "P-7");
    // Trimming happens before the request goes out: the simulator receives the bare numbers, not
    // just the caller. Exactly one request also shows that a single Enter does not send twice.
    const auto logins = env_.server.Logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].userId, kEmployee);
    EXPECT_EQ(logins[0].positionId, "P-7");
    EXPECT_EQ(logins[0].host, env_.HostText());
    EXPECT_EQ(logins[0].authorization, EmpLoginEnv::Authorization());
    EXPECT_EQ(OperatingNum(), "P-7");
    EXPECT_TRUE(Boxes().shown().empty());
}

TEST_F(UserLoginDialogTest, RefusedLoginsKeepThePositionAndEmptyTheEmployee) {
    using factorysim::Answer;
    struct Case {
        const char* name;
        std::vector<Answer> script;  // empty: the simulator's own judgement
    };
    // Status 200 alone is no acceptance: both scripted answers carry it and are refused, one for
    // not being the expected JSON and one for having no ack.
    const Case cases[] = {
        {"unknown pair", {}},
        {"error page with status 200", {Answer{200, "<html>oops</html>", "text/html"}}},
        {"200 without ack", {Answer{200, R"({"data":{}})"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A script left from the previous case could otherwise answer this one.
        env_.server.ClearScripts();
        if (!c.script.empty()) {
            env_.server.Script("GET", kEmpLoginPath, c.script);
        }
        CUserLoginDlg dlg(position_, employee_);
        OpenModal(dlg);
        const Hwnd h = dlg.GetSafeHwnd();
        dlg.SetDlgItemText(IDC_USER_POSITION, "P-8");
        // The answer must be queued before Enter is typed, since the box opens while that key is
        // being handled.
        Boxes().Expect(kEmpLoginRefused, pl::IDOK);
        TypeText(h, IDC_USER_EMPLOYEE, kEmployee, true);
        EXPECT_FALSE(ModalResult(dlg).has_value());
        EXPECT_EQ(Text(h, IDC_USER_EMPLOYEE), "");
        EXPECT_EQ(FocusId(h), IDC_USER_EMPLOYEE);
        EXPECT_EQ(Text(h, IDC_USER_POSITION), "P-8");
        // An empty list proves the expected box really came up; without this check a silent
        // refusal would pass.
        EXPECT_TRUE(Boxes().Unused().empty());
        CloseBox(h);
        EXPECT_EQ(ModalResult(dlg), pl::IDCANCEL);
    }
    // Neither a refusal nor closing the dialog afterwards writes the position.
    EXPECT_EQ(OperatingNum(), "<none>");
}

TEST_F(UserLoginDialogTest, UnreachableServerIsARequestFailure) {
    const uint16_t refused = qvtest::RefusedPort();
    env_.SetHost("127.0.0.1:" + std::to_string(refused));
    CUserLoginDlg dlg(position_, employee_);
    OpenModal(dlg);
    const Hwnd h = dlg.GetSafeHwnd();
    dlg.SetDlgItemText(IDC_USER_POSITION, "P-7");
    Boxes().Expect(kEmpLoginRequestFailed, pl::IDOK);
    TypeText(h, IDC_USER_EMPLOYEE, kEmployee, true);
    EXPECT_FALSE(ModalResult(dlg).has_value());
    EXPECT_EQ(Text(h, IDC_USER_EMPLOYEE), "");
    // The first expectation was used up by the Enter above; the direct call below shows a box of
    // its own and reports the failure as -2.
    Boxes().Expect(kEmpLoginRequestFailed, pl::IDOK);
    EXPECT_EQ(dlg.ProductionLogin(kEmployee, "P-7"), -2);
    EXPECT_TRUE(Boxes().Unused().empty());
    EXPECT_THAT(env_.Logs(), HasSubstr("IP:127.0.0.1, PORT:" + std::to_string(refused) +
                                       ", SendRequest Error = "));
    CloseBox(h);
}

// The framework's OK (Enter while neither field has the focus) stores the
// position as it stands and ends the dialog without a login.
TEST_F(UserLoginDialogTest, FrameworkOkStoresThePosition) {
    CUserLoginDlg dlg(position_, employee_);
    OpenModal(dlg);
    dlg.SetDlgItemText(IDC_USER_POSITION, "P-9");
    // Sending the command directly goes round the Enter handling of the two fields, so the empty
    // employee field does not stop it.
    dlg.SendMessage(pl::WM_COMMAND, pl::IDOK);
    EXPECT_EQ(ModalResult(dlg), pl::IDOK);
    EXPECT_EQ(OperatingNum(), "P-9");
    EXPECT_TRUE(env_.server.Logins().empty());
    EXPECT_EQ(position_, "<unset>");
}

// A position longer than the setting holds is cut to 520 bytes, never
// inside a double-byte character (whose second byte may be 0x5C).
TEST_F(UserLoginDialogTest, LongPositionIsCutAtAWholeCharacter) {
    // 519 single bytes leave room for exactly one more, so the cut falls on the character that
    // follows.
    const std::string a519(519, 'A');
    // Worked through: B5 5C would need bytes 520 and 521, so the whole pair goes and 519 bytes
    // stay. C4 E3 goes the same way, and the B after it is not pulled forward. In the last case B
    // is byte 520 and stays, while C is dropped.
    const struct {
        std::string typed;
        std::string stored;
    } cases[] = {
        {a519 + "\xB5\x5C", a519},
        {a519 + "\xC4\xE3" + "B", a519},
        {a519 + "BC", a519 + "B"},
    };
    for (const auto& c : cases) {
        // The first 518 bytes are the same in every case, so the trace shows only the last A and
        // the tail.
        SCOPED_TRACE(c.typed.substr(518));
        CUserLoginDlg dlg(position_, employee_);
        OpenModal(dlg);
        dlg.SetDlgItemText(IDC_USER_POSITION, c.typed);
        dlg.SendMessage(pl::WM_COMMAND, pl::IDOK);
        EXPECT_EQ(ModalResult(dlg), pl::IDOK);
        EXPECT_EQ(OperatingNum(), c.stored);
    }
}

}  // namespace
}  // namespace logintest
