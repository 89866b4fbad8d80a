// The settings window with the real login dialog behind its login hook: a
// remembered password logs the window in at its opening (the dialog never
// shows), and the maker of the account and its dealers arrive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pl/dataprotect.h"
#include "platform/rememberedpassword.h"
#include "platform_fixture_win.h"
#include "qvtest/gbk.h"
#include "settings_dialog.h"

namespace settingswin {
namespace {

using namespace settings::res;
using pl::ui::Hwnd;

// Keeps the data key in the test's temporary folder, so the remembered password is written and
// read back with a key of this test's own. The log checks run here as well, since this login
// starts without an operator typing anything.
class LoginWindowTest : public PlatformWindowTest {
  protected:
    void SetUp() override {
        PlatformWindowTest::SetUp();
        pl::SetDataKeyPath(tmp_.Path("account/datakey"));
    }
    void TearDown() override {
        const std::string logs = Logs();
        EXPECT_THAT(logs, ::testing::Not(::testing::HasSubstr("pw+&=1")));
        EXPECT_THAT(logs, ::testing::Not(::testing::HasSubstr("sim-owner-token-1")));
        // The key path is global, so it must not go on pointing into this test's folder once the
        // test is over.
        pl::SetDataKeyPath("");
        PlatformWindowTest::TearDown();
    }
};

TEST_F(LoginWindowTest, RememberedPasswordLogsTheWindowInAtItsOpening) {
    // The outer replacement puts the two new sections in front of [SystemSet] and repeats that
    // header at the end, so the keys that followed it stay in their section.
    WriteStation(With(With(kStation, "bRecordIDBelong=false", "bRecordIDBelong=true"),
                      "[SystemSet]\r\n",
                      "[ServerSet]\r\nQMRSeverAddrByToolApi=" + sim_->HttpsBase() +
                          "\r\n[QMRLoginInfo]\r\nAccount=13800000000\r\nRecordPW=1\r\n"
                          "[SystemSet]\r\n"));
    // Has to be stored before the window opens, because the automatic login happens during the
    // opening.
    ASSERT_EQ(cfg::WriteRememberedPassword("pw+&=1"), 0);
    sim_->Script(
        R"({"dealers": {"body": "{\"ack\":\"200\",\"data\":[{\"ownerId\":3,\"ownerName\":\"D3\"}]}"}})");
    CParaSetup dlg;
    OpenModal(dlg);
    const Hwnd h = dlg.GetSafeHwnd();
    EXPECT_THAT(dlg.GetWindowText(), ::testing::EndsWith("  (已登录: 13800000000)"));
    EXPECT_THAT(Text(h, IDC_LOGOUT), qvtest::GbkEq("退出登录"));
    EXPECT_THAT(ComboItems(h, IDC_MAKERCODE), ::testing::Contains("7001"));
    EXPECT_THAT(ComboItems(h, IDC_DEALERCODE), ::testing::Contains("3"));
    const auto requests = sim_->Requests();
    // Exactly two requests in this order: the dealer list can only be asked for with the token
    // that the login returned.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "//CollectDeviceOwnership/toolLogin");
    EXPECT_EQ(requests[1].target, "//CollectDeviceOwnership/getDeviceOwnerList");
    EXPECT_EQ(requests[1].Field("loginToken"), "sim-owner-token-1");
    EXPECT_TRUE(ShownBoxes().empty());
    dlg.EndModal();
}

}  // namespace
}  // namespace settingswin
