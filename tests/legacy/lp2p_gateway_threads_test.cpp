// The P2P vendor row of the main window's run: a gateway read by the flow,
// its test-device object made by the real loader from the reference plugin
// in the program folder, and the vendor document sent through the object
// to the simulated gateway. The row's text names the vendor; a refused
// document fails the camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "camsim/route.h"
#include "pl/secrets.h"
#include "qvtest/files.h"
#include "qvtest/stationmainwindow.h"
#include "session/devtestsession.h"
#include "simulatedgateway.h"

namespace {

using camsim::Reply;
using camsim::Route;

class GatewayVendorRow : public qvtest::StationMainWindowTest {
  protected:
    void SetUp() override {
        StationMainWindowTest::SetUp();
        // The flow's object logs in with the station's gateway account.
        ASSERT_NO_FATAL_FAILURE(
            legacytest::MakeSimulatedGateway(MainCamera(), Work("libVornTestDeviceDLL.so")));
    }
    void TearDown() override {
        if (HasFailure()) {
            for (const std::string& line : StatusLines()) {
                std::printf("status: %s\n", line.c_str());
            }
            for (const camsim::Request& r : MainCamera().Log().Snapshot()) {
                std::printf("gateway: %s %s %s\n", r.method.c_str(), r.target.c_str(),
                            r.body.c_str());
            }
        }
        MainFlow().Session().DeleteTestDevice();
        qvsession::test::ForgetTestDeviceLibrary();
        StationMainWindowTest::TearDown();
    }
    // A gateway run with the vendor row on and the device ID as its one
    // other item; the gateway answers the vendor document with `result`.
    void RunGateway(const std::string& blp2p, const std::string& vendor, int result) {
        MainCamera().AddRoute(
            Route::Scripted("POST", "/gwsim/SetParameters",
                            {Reply::Json("{\"result\":" + std::to_string(result) + "}")}));
        WriteIni({"[IPCChecParam]", "sDevType=Wire", "iDeviceTypeIndex=1", "[AdvancedOEM]",
                  "blp2p=" + blp2p, "lp2pserver=" + vendor});
        EditOptions([](CCheckOptions& o) {
            o.bLed = o.bSDCard = 0;
            o.bDevID = 1;
            o.iDeviceTypeIndex = 1;
        });
        MainFlow();
        MainCamera().Log().Clear();
        ASSERT_TRUE(StartMainFlow("GATEWAY"));
        ASSERT_TRUE(RunUntilMainIdle());
    }
    std::vector<std::string> VendorBodies() {
        std::vector<std::string> bodies;
        for (const camsim::Request& r : MainCamera().Log().Snapshot()) {
            if (r.Path() == "/gwsim/SetParameters") {
                bodies.push_back(r.body);
            }
        }
        return bodies;
    }
    int StatusCount(const std::string& line) {
        const std::vector<std::string> lines = StatusLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
};

struct VendorCase {
    const char* name;
    const char* blp2p;
    const char* vendor;
    int answer;
    const char* body;  // nullptr: no document sent
    const char* text;
    bool passed;
};

void PrintTo(const VendorCase& c, std::ostream* os) {
    *os << c.name;
}

class GatewayVendorTexts : public GatewayVendorRow,
                           public testing::WithParamInterface<VendorCase> {};

TEST_P(GatewayVendorTexts, DocumentThroughTheObjectAndTheVendorsText) {
    const VendorCase& c = GetParam();
    RunGateway(c.blp2p, c.vendor, c.answer);
    CDevTestSession& s = MainFlow().Session();
    ASSERT_EQ(s.m_bUseTestDevice.load(), 1) << "read as a gateway";

    if (c.body == nullptr) {
        EXPECT_TRUE(VendorBodies().empty());
        EXPECT_EQ(StatusCount("开始定制LP2P:"), 0);
        EXPECT_EQ(s.m_nLp2pResult.load(), -1);
    } else {
        EXPECT_EQ(VendorBodies(), std::vector<std::string>{c.body});
        EXPECT_EQ(StatusCount("开始定制LP2P:"), 1);
        EXPECT_EQ(StatusCount(c.text), 1) << c.text;
        EXPECT_EQ(s.m_nLp2pResult.load(), c.passed ? 0 : 1);
    }
    EXPECT_EQ(MainFlow().Finishes(), std::vector<bool>{c.passed});
    if (!c.passed) {
        EXPECT_EQ(s.m_nAdvancedResult.load(), 1);
        EXPECT_TRUE(s.lp2pserver.empty());
        EXPECT_EQ(IniInt("IPCChecParam", "nFailNum"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Vendors, GatewayVendorTexts,
    testing::Values(VendorCase{"Brand", "true", "VORN_BRAND", 0, R"({"P2PVendor":"VORN_BRAND"})",
                               "品牌LP2P定制成功", true},
                    VendorCase{"Neutral", "true", "VORN@GZ", 0, R"({"P2PVendor":"VORN@GZ"})",
                               "中性LP2P定制成功", true},
                    VendorCase{"Us", "true", "MOSK_US", 0, R"({"P2PVendor":"MOSK_US"})",
                               "美国LP2P定制成功", true},
                    VendorCase{"Korea", "true", "NQF", 0, R"({"P2PVendor":"NQF"})",
                               "韩国LP2P定制成功", true},
                    // Codes compare exactly; the switch compares in any case.
                    VendorCase{"LowerCaseBrand", "TRUE", "vorn_brand", 0,
                               R"({"P2PVendor":"vorn_brand"})", "LP2P定制成功", true},
                    // A quote in the code stays inside the JSON string.
                    VendorCase{"QuoteEscaped", "true", "A\"B", 0, R"({"P2PVendor":"A\"B"})",
                               "LP2P定制成功", true},
                    VendorCase{"Refused", "true", "VORN_BRAND", 3, R"({"P2PVendor":"VORN_BRAND"})",
                               "LP2P定制失败", false},
                    VendorCase{"SwitchedOff", "false", "VORN_BRAND", 0, nullptr, "", true}),
    [](const testing::TestParamInfo<VendorCase>& info) { return std::string(info.param.name); });

// A camera is no gateway: the row sends nothing even with the switch on.
TEST_F(GatewayVendorRow, CameraRunsNoVendorRow) {
    WriteIni({"[IPCChecParam]", "sDevType=Wire", "iDeviceTypeIndex=1", "[AdvancedOEM]",
              "blp2p=true", "lp2pserver=VORN_BRAND"});
    EditOptions([](CCheckOptions& o) {
        o.bLed = o.bSDCard = 0;
        o.bDevID = 1;
        o.iDeviceTypeIndex = 1;
    });
    MainFlow();
    ASSERT_TRUE(StartMainFlow());
    ASSERT_TRUE(RunUntilMainIdle());
    EXPECT_EQ(MainFlow().Session().m_bUseTestDevice.load(), 0);
    EXPECT_TRUE(VendorBodies().empty());
    EXPECT_EQ(StatusCount("开始定制LP2P:"), 0);
    EXPECT_EQ(MainFlow().Finishes(), std::vector<bool>{true});
}

}  // namespace
