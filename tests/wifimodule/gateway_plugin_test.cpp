// A gateway through the reference plugin and the session's real loader: the
// plugin is copied into the test's program folder, asked for its Wi-Fi
// preparation and hotspot SSID over the simulator's "/gwsim/" routes, and
// keeps the account to its requests' authorisation.
#include <gtest/gtest.h>

#include <unistd.h>

#include "common/base64.h"
#include "qvtest/files.h"
#include "wifimodule_fixture.h"

namespace wifitest {
namespace {

constexpr char kPassword[] = "Gw-Pass-7731";

class GatewayPlugin : public WifiModuleTest {
  protected:
    void SetUp() override {
        WifiModuleTest::SetUp();
        qvsession::test::ForgetTestDeviceLibrary();
        std::optional<std::string> bytes = qvtest::ReadFile(QV_GWSIM_PLUGIN);
        ASSERT_TRUE(bytes.has_value());
        ASSERT_TRUE(qvtest::WriteFile(Work("libVornTestDeviceDLL.so"), *bytes));
        session_->account = "gwuser";
        session_->password = kPassword;
        session_->iDeviceTypeIndex = 1;
        session_->m_bUseTestDevice = 1;
        session_->CreateTestDevice();
    }
    void TearDown() override {
        if (session_ != nullptr) {
            session_->DeleteTestDevice();
        }
        qvsession::test::ForgetTestDeviceLibrary();
        WifiModuleTest::TearDown();
    }
    void Operation(const char* name, const std::string& answer) {
        Camera("POST", (std::string("/gwsim/") + name).c_str(), {camsim::Reply::Json(answer)});
    }
};

TEST_F(GatewayPlugin, SsidPathThroughTheRealLoader) {
    ASSERT_NE(session_->m_pTestDevice.load(), nullptr);
    Operation("PrepareWifi", "{\"result\":1,\"text\":\"\"}");
    Operation("GetHotspotSsid", "{\"result\":0,\"text\":\"GW-1\"}");
    wifi_->visible = {"GW-1"};
    wifi_->networkDbm = -3;
    RunWifiStep();
    EXPECT_EQ(session_->m_nWIFIModuleResult.load(), 0);
    EXPECT_EQ(wifi_->Count("ReadNetworkSignal GW-1"), 1);
    EXPECT_EQ(Requests("POST", "/gwsim/PrepareWifi"), 1);
    EXPECT_GE(Requests("POST", "/gwsim/GetHotspotSsid"), 1);
    const std::string basic = "Basic " + Base64Encode(std::string("gwuser:") + kPassword);
    for (const camsim::Request& r : camera_.Log().Snapshot()) {
        if (r.Path().rfind("/gwsim/", 0) == 0) {
            EXPECT_EQ(r.HeaderValue("Authorization").value_or(""), basic) << r.target;
        }
    }
    EXPECT_EQ(qvtest::AllFilesBelow(Work("logs")).find(kPassword), std::string::npos);
}

// An unreadable answer is an empty SSID: the item fails with its reason.
TEST_F(GatewayPlugin, UnreadableSsidFailsTheItem) {
    Operation("PrepareWifi", "{\"result\":0}");
    Operation("GetHotspotSsid", "not json");
    RunWifiStep();
    EXPECT_EQ(result_, 101);
    EXPECT_EQ(session_->m_nWIFIModuleResult.load(), 1);
    EXPECT_EQ(CountLine("failed:未能获得设备WiFi的SSID"), 1);
}

}  // namespace
}  // namespace wifitest
