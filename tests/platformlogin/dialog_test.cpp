// The platform login dialog under Qt's offscreen platform against the
// platform simulator: automatic login, keys, logout confirmation and the
// remembered password as the station file keeps it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/base64.h"
#include "common/logfile.h"
#include "pl/dataprotect.h"
#include "pl/profile.h"
#include "pl/test/uitest.h"
#include "platform/rememberedpassword.h"
#include "platform_fixture.h"
#include "production/ui/qmrlogindlg.h"
#include "qmrlogin_dialog.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/temp_dir.h"
#include "settings/stationini.h"

namespace {

using namespace production::res;
using pl::ui::Hwnd;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// TearDown searches the logs for this plain text, and the password field of a login request must
// equal kDigest, so the two constants change together. The table of RememberedPassword at the end
// holds the same text as Base64, cHcrJj0x.
constexpr const char* kPassword = "pw+&=1";
constexpr const char* kDigest = "c61b8ecb1e6258c7b63935b7d826c519";
// 302 and bad are the ack and msg of the reply that
// FailedAutomaticLoginShowsTheBoxThenAnEmptyPassword scripts; a change there changes this text.
constexpr const char* kWrongPasswordBox =
    "登录QMR产测接口账号失败，账号或密码错误! (Errcode:302,bad,)";

// The tests steer the dialog through the station file: Station and Remember write it before the
// dialog opens, Stored reads back what the dialog left in it, and sim_ tells which requests were
// sent.
class LoginDialogTest : public pl::test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        UseRealClock();  // the simulator answers in real time
        cfg::test::SetProgramFolder(tmp_.path());
        SetLogDir(tmp_.Path("log"));
        pl::SetDataKeyPath(tmp_.Path("account/datakey"));
        // The peer has to run before Station is called, because Station writes the simulator's
        // address into the file. A fatal failure here ends SetUp, and the test body is then
        // skipped.
        ASSERT_NO_FATAL_FAILURE(platformtest::StartPlatformPeer(tmp_, sim_));
        Station("");
        // Records how many message boxes had been shown by the time the login window became
        // visible. 0 means the window came up with no box before it, 1 that one box preceded it; a
        // dialog that ends without ever being visible leaves -1.
        When(
            [](const pl::test::WindowInfo& w) {
                return w.templateId == IDD_QMR_LOGIN && w.visible;
            },
            [this](Hwnd) { boxesWhenShown_ = static_cast<int>(Boxes().shown().size()); });
    }
    void TearDown() override {
        // Whatever a test did, nothing secret reached the log folder.
        const std::string logs = qvtest::AllFilesBelow(tmp_.Path("log"));
        EXPECT_THAT(logs, Not(HasSubstr(kPassword)));
        EXPECT_THAT(logs, Not(HasSubstr(kDigest)));
        // The token that the simulator's unscripted login reply hands out, as the first test reads
        // it from m_strLoginToken.
        EXPECT_THAT(logs, Not(HasSubstr("sim-owner-token-1")));
        platformtest::StopPlatformPeer(sim_);
        pl::SetDataKeyPath("");
        cfg::test::SetProgramFolder("");
        UiTest::TearDown();
    }

    // The station file: the platform's address, then `login` lines of [QMRLoginInfo].
    void Station(const std::string& login) {
        ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("Quorvex.ini"),
                                      "[ServerSet]\r\nQMRSeverAddrByToolApi=" + sim_->HttpsBase() +
                                          "\r\n[QMRLoginInfo]\r\n" + login));
    }
    std::string Stored(const char* key) {
        return pl::ProfileString(tmp_.Path("Quorvex.ini"), "QMRLoginInfo", key, "<none>", 1024);
    }
    std::string Logs() { return qvtest::AllFilesBelow(tmp_.Path("log")); }
    void Remember() {
        // The password is added after the file's text, since that text has no PWNum line.
        // RecordPW=1 together with a readable PWNum is what makes the dialog log in by itself.
        Station("Account=13800000000\r\nRecordPW=1\r\n");
        ASSERT_EQ(cfg::WriteRememberedPassword(kPassword), 0);
    }
    static void OwnershipMode(CQMRLoginDlg& dlg) { dlg.m_bOwnershipMode = true; }

    // Holds the station file, the logs and the data keys. Declared before sim_, so the folder is
    // destroyed after the simulator.
    qvtest::TempDir tmp_;
    std::unique_ptr<platformtest::PlatformSim> sim_;
    int boxesWhenShown_ = -1;  // -1: never shown
};

TEST_F(LoginDialogTest, RememberedPasswordLogsInBeforeTheWindowIsShown) {
    Remember();
    CQMRLoginDlg dlg;
    OwnershipMode(dlg);
    // DoModal can be called directly because the automatic login ends the dialog without a key or
    // a click.
    EXPECT_EQ(dlg.DoModal(), pl::IDOK);
    EXPECT_EQ(boxesWhenShown_, -1);
    EXPECT_EQ(dlg.m_strAccount, "13800000000");
    EXPECT_EQ(dlg.m_strLoginToken, "sim-owner-token-1");
    EXPECT_EQ(dlg.m_strMakerCode, "7001");
    EXPECT_THAT(dlg.m_strMakerName, qvtest::GbkEq("测试厂"));
    const auto requests = sim_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Field("password"), kDigest);
    EXPECT_THAT(Logs(), HasSubstr("登录页面 QMR产测接口的服务器域名 = https://127.0.0.1:"));
}

TEST_F(LoginDialogTest, FailedAutomaticLoginShowsTheBoxThenAnEmptyPassword) {
    Remember();
    sim_->Script(R"({"ownerLogin": {"body": "{\"ack\":\"302\",\"msg\":\"bad\"}"}})");
    // The answer is registered before the dialog opens, as the box already comes up during the
    // automatic login, ahead of the window.
    Boxes().Expect(kWrongPasswordBox, pl::IDOK);
    CQMRLoginDlg dlg;
    OwnershipMode(dlg);
    OpenModal(dlg);
    const Hwnd h = dlg.GetSafeHwnd();
    ASSERT_TRUE(WaitFor([&] { return boxesWhenShown_ >= 0; }, 3000));
    EXPECT_EQ(boxesWhenShown_, 1);  // the box came first
    EXPECT_EQ(Text(h, IDC_QMR_PASSWORD), "");
    EXPECT_EQ(Text(h, IDC_QMR_ACCOUNT), "13800000000");
    EXPECT_EQ(FocusId(h), IDC_QMR_PASSWORD);
    EXPECT_FALSE(ModalResult(dlg).has_value());
    EXPECT_TRUE(dlg.m_strLoginToken.empty());
    SavePng(h, "qmrlogin_dialog.png");
    EXPECT_THAT(pl::test::LayoutProblems(dlg), ::testing::IsEmpty());
    CloseBox(h);
    EXPECT_EQ(ModalResult(dlg), pl::IDCANCEL);
}

TEST_F(LoginDialogTest, KeysOfTheLoginWindow) {
    CQMRLoginDlg dlg;
    OwnershipMode(dlg);
    OpenModal(dlg);
    const Hwnd h = dlg.GetSafeHwnd();
    EXPECT_THAT(Text(h, IDC_QMR_LOGIN), qvtest::GbkEq("确认"));
    EXPECT_EQ(FocusId(h), IDC_QMR_ACCOUNT);
    // Escape leaves the dialog open; closing it by the window's close box is what yields IDCANCEL.
    Key(h, pl::VK_ESCAPE);
    EXPECT_FALSE(ModalResult(dlg).has_value());
    // An empty password sends nothing and asks for it.
    TypeText(h, IDC_QMR_ACCOUNT, "13800000000");
    Click(h, IDC_QMR_LOGIN);
    EXPECT_TRUE(sim_->Requests().empty());
    EXPECT_EQ(FocusId(h), IDC_QMR_PASSWORD);
    // Enter in the account field moves on; in the password field it logs in.
    TypeText(h, IDC_QMR_ACCOUNT, "", true);
    EXPECT_EQ(FocusId(h), IDC_QMR_PASSWORD);
    EXPECT_FALSE(ModalResult(dlg).has_value());
    TypeText(h, IDC_QMR_PASSWORD, kPassword, true);
    EXPECT_EQ(ModalResult(dlg), pl::IDOK);
    EXPECT_EQ(dlg.m_strAccount, "13800000000");
    EXPECT_EQ(dlg.m_strPassword, kPassword);
    // Not remembered: the account is kept, the password is not.
    EXPECT_EQ(Stored("Account"), "13800000000");
    EXPECT_EQ(Stored("RecordPW"), "0");
    EXPECT_EQ(Stored("PWNum"), "<none>");
}

TEST_F(LoginDialogTest, LogoutAsksFirst) {
    CQMRLoginDlg dlg;
    OwnershipMode(dlg);
    // A dialog opened as logged in offers only the logout: both fields are disabled and the
    // button's text changes.
    dlg.m_bLoggedIn = true;
    dlg.m_strAccount = "13800000000";
    OpenModal(dlg);
    const Hwnd h = dlg.GetSafeHwnd();
    EXPECT_FALSE(Enabled(h, IDC_QMR_ACCOUNT));
    EXPECT_FALSE(Enabled(h, IDC_QMR_PASSWORD));
    EXPECT_THAT(Text(h, IDC_QMR_LOGIN), qvtest::GbkEq("取消登录"));
    const std::string question = "确定退出当前已登录的账号 (13800000000) ？";
    Boxes().Expect(question, pl::IDNO);
    Click(h, IDC_QMR_LOGIN);
    EXPECT_FALSE(ModalResult(dlg).has_value());
    EXPECT_TRUE(dlg.m_bLoggedIn);
    Boxes().Expect(question, pl::IDYES);
    Click(h, IDC_QMR_LOGIN);
    // A logout ends with IDOK just as a login does, so a caller can't tell them apart by the
    // result; the cleared m_bLoggedIn marks the logout. It is local, no request is sent.
    EXPECT_EQ(ModalResult(dlg), pl::IDOK);
    EXPECT_FALSE(dlg.m_bLoggedIn);
    EXPECT_EQ(Boxes().shown().back().caption, "登录");
    EXPECT_TRUE(sim_->Requests().empty());
}

TEST_F(LoginDialogTest, RememberedPasswordIsStoredProtected) {
    CQMRLoginDlg dlg;
    OwnershipMode(dlg);
    OpenModal(dlg);
    const Hwnd h = dlg.GetSafeHwnd();
    TypeText(h, IDC_QMR_ACCOUNT, "13800000000");
    TypeText(h, IDC_QMR_PASSWORD, kPassword);
    Click(h, IDC_QMR_REMEMBER);
    // Ticking the box writes nothing yet, whereas clearing it is stored at once, as
    // ClearingTheBoxForgetsAtOnceAndKeepsTheStoredValue checks.
    EXPECT_EQ(Stored("RecordPW"), "<none>");  // written by the login
    Click(h, IDC_QMR_LOGIN);
    ASSERT_EQ(ModalResult(dlg), pl::IDOK);
    const std::string stored = Stored("PWNum");
    EXPECT_THAT(stored, StartsWith("DP1:"));
    EXPECT_NE(stored, kPassword);
    // Plain Base64 is the earlier stored form, which anyone could decode, so the new value must
    // not contain it either.
    EXPECT_THAT(stored, Not(HasSubstr(Base64Encode(kPassword))));
    EXPECT_EQ(Stored("RecordPW"), "1");
    struct stat st {};
    ASSERT_EQ(::stat(tmp_.Path("Quorvex.ini").c_str(), &st), 0);
    // The mask drops the file type bits; 0600 lets only the owner read and write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(cfg::ReadRememberedPassword(), kPassword);
}

TEST_F(LoginDialogTest, EarlierBase64PasswordLogsInAndIsProtectedAtOnce) {
    Station("Account=13800000000\r\nRecordPW=1\r\nPWNum=" + Base64Encode(kPassword) + "\r\n");
    CQMRLoginDlg dlg;
    OwnershipMode(dlg);
    EXPECT_EQ(dlg.DoModal(), pl::IDOK);
    // One run both uses the old value and replaces it. The colon of DP1: is outside the Base64
    // alphabet, so the two forms can't be confused.
    EXPECT_THAT(Stored("PWNum"), StartsWith("DP1:"));
    EXPECT_EQ(sim_->Requests().at(0).Field("password"), kDigest);
}

TEST_F(LoginDialogTest, ClearingTheBoxForgetsAtOnceAndKeepsTheStoredValue) {
    Remember();
    const std::string before = Stored("PWNum");
    CQMRLoginDlg dlg;
    OwnershipMode(dlg);
    // With automatic login on, the remembered password would end the dialog before the box could
    // be cleared.
    dlg.m_bAutoLogin = false;
    OpenModal(dlg);
    const Hwnd h = dlg.GetSafeHwnd();
    EXPECT_EQ(Check(h, IDC_QMR_REMEMBER), pl::BST_CHECKED);
    EXPECT_EQ(Text(h, IDC_QMR_PASSWORD), kPassword);
    Click(h, IDC_QMR_REMEMBER);
    EXPECT_EQ(Stored("RecordPW"), "0");
    EXPECT_EQ(Stored("PWNum"), before);
    CloseBox(h);
    EXPECT_EQ(ModalResult(dlg), pl::IDCANCEL);

    // Automatic login stays at its default here: RecordPW=0 alone must keep the PWNum still in the
    // file from being filled in or sent.
    CQMRLoginDlg next;
    OwnershipMode(next);
    OpenModal(next);
    EXPECT_EQ(Text(next.GetSafeHwnd(), IDC_QMR_PASSWORD), "");
    EXPECT_EQ(Check(next.GetSafeHwnd(), IDC_QMR_REMEMBER), pl::BST_UNCHECKED);
    CloseBox(next.GetSafeHwnd());
    EXPECT_TRUE(sim_->Requests().empty());
}

TEST_F(LoginDialogTest, PasswordOfAnotherKeyIsNoPassword) {
    Remember();
    // Switched only after Remember, so that PWNum is protected under the first key and can't be
    // read with the second.
    pl::SetDataKeyPath(tmp_.Path("other/datakey"));
    ASSERT_FALSE(pl::ProtectData("make the other key").empty());
    CQMRLoginDlg dlg;
    OwnershipMode(dlg);
    OpenModal(dlg);
    EXPECT_EQ(Text(dlg.GetSafeHwnd(), IDC_QMR_PASSWORD), "");
    EXPECT_THAT(Logs(), HasSubstr("[QMRLoginInfo] PWNum 无法解密"));
    EXPECT_TRUE(sim_->Requests().empty());
    CloseBox(dlg.GetSafeHwnd());
}

TEST(RememberedPassword, EarlierFormsAcceptedOnlyWhole) {
    struct Case {
        const char* stored;
        bool ok;
        const char* password;
    };
    // YWI= gives the two bytes of ab. In YWJ= the J is 9, binary 001001, and its last two bits
    // belong to no byte; they must be zero, as in I, 001000.
    const Case cases[] = {
        {"cHcrJj0x", true, "pw+&=1"}, {"YWI=", true, "ab"}, {"YWI", false, ""},  // cut group
        {"YW=I", false, ""},                                                     // padding inside
        {"YW!I", false, ""},      // outside the alphabet
        {"AAAA", false, ""},      // NUL bytes
        {"YWJ=", false, ""},      // non-canonical padding bits
        {"DP2:abcd", false, ""},  // not Base64 at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Starts non-empty so that the refused rows prove the old text is cleared, not just left
        // alone.
        std::string password = "old";
        EXPECT_EQ(cfg::DecodeEarlierPassword(c.stored, password), c.ok);
        EXPECT_EQ(password, c.password);
    }
}

}  // namespace
