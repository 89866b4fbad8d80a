// The platform login at the settings window's opening and its button: the
// maker the account brings, the dealers of the account (from the platform
// simulator), the title, the logout, and what never reaches a log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform_fixture_win.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"

namespace settingswin {
namespace {

using namespace pl;
using namespace settings::res;
using pl::ui::Hwnd;

// Runs the platform login with scripted dialog results and follows the outcome into the lists, the
// title, the station file and the logs. Opening the window asks for a login; a successful one
// brings a maker and triggers a request for the account's dealers, which the simulator answers.
// Results are queued and the simulator is scripted before OpenModal, because all of this happens
// during opening. An empty queue acts as an abandoned login. New makers and dealers are added to
// the station file, while entries already listed keep their names.
constexpr const char* kToken = "TOKEN-s3cr3t+/=";

// Builds the result of a successful login. The account name is fixed because the title checks
// expect "acc1", and the token is fixed so that the logs can be searched for it afterwards.
CParaSetup::PlatformLoginResult LoggedIn(const char* makerCode, const char* makerName) {
    CParaSetup::PlatformLoginResult r;
    r.endedOk = true;
    r.loggedInMode = true;
    r.account = "acc1";
    r.token = kToken;
    r.makerCode = makerCode;
    r.makerName = makerName;
    return r;
}

class PlatformLogin : public PlatformWindowTest {
  protected:
    // Turns the ownership group on and gives the platform's address as HTTPS or plain HTTP. The
    // address section is put in by replacing the [SystemSet] header with the new section followed
    // by that same header. One maker and one dealer are listed from the start, so a test can tell
    // kept entries from added ones.
    void Station(bool https) {
        WriteStation(
            With(With(kStation, "bRecordIDBelong=false", "bRecordIDBelong=true"), "[SystemSet]\r\n",
                 "[ServerSet]\r\nQMRSeverAddrByToolApi=" +
                     (https ? sim_->HttpsBase() : sim_->HttpAddress()) + "\r\n[SystemSet]\r\n") +
            "[Maker]\r\nm1=Maker One\r\n[Dealer]\r\n1=Dealer One\r\n");
    }
    // Makes the simulator answer the dealer request with the given array. The answer is a JSON
    // text held in a string of the scenario's own JSON, so quotes inside data must arrive escaped.
    // Passing "[]" gives the body {"ack":"200","desc":"","data":[]}.
    void Dealers(const std::string& data) {
        sim_->Script(R"({"dealers": {"body": "{\"ack\":\"200\",\"desc\":\"\",\"data\":)" + data +
                     "}\"}}");
    }
    // Returns one section of the station file, header included, for comparison as a whole.
    std::string Section(const char* name) {
        const std::string ini = Ini();
        const size_t at = ini.find(std::string("[") + name + "]");
        if (at == std::string::npos) {
            return "<none>";
        }
        // A section ends where a line begins with a bracket. A dealer line such as
        // 12=[IPCChecParam] does not end it, as its bracket comes after the equals sign.
        const size_t end = ini.find("\r\n[", at + 1);
        std::string section =
            ini.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Trailing line ends are dropped so that the last section of the file compares the same
        // way as one followed by a blank line or another header.
        while (!section.empty() && (section.back() == '\n' || section.back() == '\r')) {
            section.pop_back();
        }
        return section;
    }
};

// One row per login outcome the station must take apart.
TEST_F(PlatformLogin, MakerAndDealersOfTheAccount) {
    struct Case {
        const char* name;
        bool https;
        const char* makerCode;
        const char* makerName;
        std::string dealers;  // the "data" array, JSON escaped for the scenario
        std::vector<std::string> makerCodes;
        const char* selectedMaker;
        // True exactly in the rows where the login leaves no maker selected; a maker fixed by the
        // account closes the list.
        bool makerListEnabled;
        std::vector<std::string> dealerCodes;
        std::vector<std::string> dealerNames;
    };
    // 4294967297 is 2^32 + 1: cut to 32 bits it would become 1 and be taken for the dealer already
    // listed. Dealer 7 comes without a name and shows its code instead. The name with a line break
    // must lose the break, or its second half would start a new section in the file. A maker code
    // "a=b" would be read back as key a, so it is neither listed nor selected.
    const Case cases[] = {
        {"maker code in another case selects the listed maker",
         true,
         "M1",
         "Other",
         "[]",
         {"m1"},
         "m1",
         false,
         {"1"},
         {"Dealer One"}},
        {"new maker is listed and selected",
         true,
         "m9",
         "Nine",
         "[]",
         {"m1", "m9"},
         "m9",
         false,
         {"1"},
         {"Dealer One"}},
        {"empty maker code leaves the list as it was",
         false,
         "",
         "",
         "[{\\\"ownerId\\\":7}]",
         {"m1"},
         "",
         true,
         {"1", "7"},
         {"Dealer One", "7"}},
        {"dealers: listed one kept, large code exact, injected name flat",
         true,
         "m1",
         "Maker One",
         "[{\\\"ownerId\\\":1,\\\"ownerName\\\":\\\"X\\\"},{\\\"ownerId\\\":4294967297,"
         "\\\"ownerName\\\":"
         "\\\"Big\\\"},{\\\"ownerId\\\":12,\\\"ownerName\\\":\\\"\\\\r\\\\n[IPCChecParam]\\\"}]",
         {"m1"},
         "m1",
         false,
         {"1", "4294967297", "12"},
         {"Dealer One", "Big", "[IPCChecParam]"}},
        {"maker code that would add a key is refused",
         true,
         "a=b",
         "Bad",
         "[]",
         {"m1"},
         "",
         true,
         {"1"},
         {"Dealer One"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station(c.https);
        Dealers(c.dealers);
        // One simulator serves all rows, so its log is emptied here; otherwise the count of one
        // request below would include those of earlier rows.
        sim_->ClearLog();
        ScriptedLoginWindow dlg;
        dlg.results.push_back(LoggedIn(c.makerCode, c.makerName));
        OpenModal(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        ASSERT_EQ(dlg.requests.size(), 1u);
        // The login at opening is marked automatic and for ownership, and starts from a logged-out
        // state. The logout test shows the button asking with autoLogin off.
        EXPECT_TRUE(dlg.requests[0].autoLogin);
        EXPECT_TRUE(dlg.requests[0].ownershipLogin);
        EXPECT_FALSE(dlg.requests[0].loggedInMode);
        EXPECT_EQ(ComboItems(h, IDC_MAKERCODE), c.makerCodes);
        EXPECT_EQ(Text(h, IDC_MAKERCODE), c.selectedMaker);
        EXPECT_EQ(Enabled(h, IDC_MAKER), c.makerListEnabled);
        EXPECT_EQ(ComboItems(h, IDC_DEALERCODE), c.dealerCodes);
        EXPECT_EQ(ComboItems(h, IDC_DEALER), c.dealerNames);
        EXPECT_THAT(dlg.GetWindowText(), ::testing::EndsWith("  (已登录: acc1)"));
        EXPECT_THAT(Text(h, IDC_LOGOUT), qvtest::GbkEq("退出登录"));
        const auto requests = sim_->Requests();
        ASSERT_EQ(requests.size(), 1u) << "the dealer list, also without a maker";
        EXPECT_EQ(requests[0].listener, c.https ? "https" : "http");
        EXPECT_EQ(requests[0].signOk, 1);
        const std::string ini = Ini();
        // The search includes the line break before the bracket, so the dealer name that contains
        // the same text inside a line is not mistaken for a section.
        EXPECT_EQ(ini.find("\n[IPCChecParam]"), std::string::npos) << "no section added";
        // Only the row with m9 ends with two makers. In the first row the account calls its maker
        // "Other", but the listed name Maker One stays in the file.
        EXPECT_EQ(Section("Maker"), c.makerCodes.size() == 2 ? "[Maker]\r\nm1=Maker One\r\nm9=Nine"
                                                             : "[Maker]\r\nm1=Maker One");
        // The expected section is built from the same codes and names as the lists, so window and
        // file must agree in content and in order, with new dealers after the one already there.
        std::string dealerSection = "[Dealer]";
        for (size_t i = 0; i < c.dealerCodes.size(); ++i) {
            dealerSection += "\r\n" + c.dealerCodes[i] + "=" + c.dealerNames[i];
        }
        EXPECT_EQ(Section("Dealer"), dealerSection);
        dlg.EndModal();
    }
}

TEST_F(PlatformLogin, ListedDealerLeavesTheFileAsItWas) {
    Station(true);
    Dealers("[{\\\"ownerId\\\":1,\\\"ownerName\\\":\\\"Renamed\\\"}]");
    // The whole file is compared with this copy, not just the dealer section, so even a rewrite
    // that changes only the layout would fail. The platform's new name for dealer 1 must not
    // replace the stored one.
    const std::string before = Ini();
    ScriptedLoginWindow dlg;
    dlg.results.push_back(LoggedIn("m1", "Maker One"));
    OpenModal(dlg);
    EXPECT_EQ(Ini(), before);
    dlg.EndModal();
}

TEST_F(PlatformLogin, LogoutKeepsTheListsAndLoginAgain) {
    Station(true);
    Dealers("[{\\\"ownerId\\\":5,\\\"ownerName\\\":\\\"Five\\\"}]");
    ScriptedLoginWindow dlg;
    dlg.results.push_back(LoggedIn("m9", "Nine"));
    CParaSetup::PlatformLoginResult logout;
    logout.endedOk = true;
    logout.loggedInMode = false;
    // Results are used in order: the login at opening, then this logout at the first click. The
    // second click finds the queue empty and so gets an abandoned login.
    dlg.results.push_back(logout);
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    EXPECT_TRUE(dlg.LoggedIn());
    Click(h, IDC_LOGOUT);
    ASSERT_EQ(dlg.requests.size(), 2u);
    // The second request must tell the dialog that someone is logged in, and as whom, since the
    // same button and dialog serve both login and logout.
    EXPECT_TRUE(dlg.requests[1].loggedInMode);
    EXPECT_EQ(dlg.requests[1].account, "acc1");
    EXPECT_FALSE(dlg.LoggedIn());
    EXPECT_THAT(dlg.GetWindowText(), ::testing::EndsWith("  (未登录)"));
    EXPECT_THAT(Text(h, IDC_LOGOUT), qvtest::GbkEq("登录"));
    EXPECT_FALSE(Enabled(h, IDC_MAKER)) << "the maker stays fixed";
    // Entries brought by the account, m9 and dealer 5, stay listed after the logout; only the
    // login state and the button's text change back.
    EXPECT_EQ(ComboItems(h, IDC_MAKERCODE), (std::vector<std::string>{"m1", "m9"}));
    EXPECT_EQ(ComboItems(h, IDC_DEALERCODE), (std::vector<std::string>{"1", "5"}));
    // Logged out, the button logs in again (not automatically); abandoned here.
    Boxes().Expect("登录失败，ID归属信息 将会从本地获取！", IDOK);
    Click(h, IDC_LOGOUT);
    ASSERT_EQ(dlg.requests.size(), 3u);
    EXPECT_FALSE(dlg.requests[2].autoLogin);
    EXPECT_NE(Boxes().shown().back().caption, "错误") << "the program's name";
    dlg.EndModal();
    // The logs are read after the window has ended, so what is written while closing is searched
    // for secrets too.
    const std::string logs = Logs();
    EXPECT_THAT(logs, ::testing::HasSubstr("登录状态 = 已退出登录"));
    EXPECT_THAT(logs,
                ::testing::HasSubstr("登录页面 QMR产测接口的服务器域名 = " + sim_->HttpsBase()));
    // Nothing written during the run holds a secret.
    for (const char* secret :
         {kToken, "TOKEN-s3cr3t", platformtest::kSignKey, platformtest::kToolId}) {
        // The token is searched for whole and also without its last three characters. A
        // URL-encoded token would have those changed and slip past the full search, but not past
        // the shorter one.
        EXPECT_THAT(logs, ::testing::Not(::testing::HasSubstr(secret))) << secret;
        EXPECT_THAT(Ini(), ::testing::Not(::testing::HasSubstr(secret))) << secret;
    }
}

TEST_F(PlatformLogin, DealerListFailureIsShownAndTheListsStay) {
    Station(false);
    sim_->Script(R"({"dealers": {"status": 502, "body": "gw"}})");
    ScriptedLoginWindow dlg;
    dlg.results.push_back(LoggedIn("m1", "Maker One"));
    // The failure is at the HTTP level and the body is not JSON, so the box shows the status and
    // the raw body. The login itself has succeeded by then, and only the dealer list is left as
    // the file had it.
    Boxes().Expect("请求经销商列表失败，http错误码:502, 错误提示:gw", IDOK);
    OpenModal(dlg);
    EXPECT_EQ(ComboItems(dlg.GetSafeHwnd(), IDC_DEALERCODE), (std::vector<std::string>{"1"}));
    EXPECT_NE(Boxes().shown().back().caption, "错误");
    dlg.EndModal();
}

TEST_F(PlatformLogin, AbandonedLoginUsesTheLocalLists) {
    Station(true);
    // No result is queued, so the login during opening counts as abandoned. Without an account
    // there is nothing to ask the platform for, hence the empty request log below.
    ScriptedLoginWindow dlg;
    Boxes().Expect("登录失败，ID归属信息 将会从本地获取！", IDOK);
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    // The button stays visible after the failed login and offers to log in, so the user can try
    // again without reopening the window.
    EXPECT_TRUE(Visible(h, IDC_LOGOUT));
    EXPECT_THAT(Text(h, IDC_LOGOUT), qvtest::GbkEq("登录"));
    EXPECT_FALSE(dlg.LoggedIn());
    EXPECT_TRUE(sim_->Requests().empty());
    dlg.EndModal();
}

}  // namespace
}  // namespace settingswin
