// The main window's Wi-Fi module test: the sampling loop of a main-window
// session against the camera and router simulators on the manual clock,
// beside a preview window's session where the two differ (which
// device-type index takes the hotspot list, the texts, the not-AP box, a
// gateway's SSID).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "custom/wifimodule.h"
#include "qvtest/sessionfakes.h"
#include "session/testdevice.h"
#include "wifimodule_fixture.h"

namespace wifitest {
namespace {

constexpr char kApList[] = "/NetSDK/Wireless/ScanApList";
constexpr char kNotApMode[] = "当前设备无线模块 不是AP模式，无法获取SSID !";

// The fixture's session, or one of the main window in its place.
class MainWindowWifi : public WifiModuleTest {
  protected:
    void TearDown() override {
        if (HasFailure()) {
            for (const std::string& l : out_.lines) {
                std::printf("sink: %s\n", l.c_str());
            }
            for (const camsim::Request& r : camera_.Log().Snapshot()) {
                std::printf("camera: %s %s\n", r.method.c_str(), r.target.c_str());
            }
        }
        WifiModuleTest::TearDown();
    }
    void UseMainWindowSession() {
        session_ = std::make_unique<CDevTestSession>(SessionMode::MainWindow);
        session_->SetDevMnger(manager_.get());
        session_->SetDeviceAddress("127.0.0.1", camera_.PortText());
        session_->SetWifiBackend(wifi_);
        session_->SetEchoSender(echo_);
        session_->SetRouterAddress("127.0.0.2");
        session_->SetOutput(&out_);
        session_->m_bTestRunning = 1;
        session_->m_nWIFIModuleResult = -1;
        session_->bWIFIModule = 1;
    }
    void Prepare(bool mainWindow) {
        if (mainWindow) {
            UseMainWindowSession();
        }
        session_->bWiFiSignalCheck = 1;
        out_.lines.clear();
        camera_.Log().Clear();
    }
    int Samples() { return static_cast<int>(Lines("session:无线信号值 TX signal:").size()); }
    void AccessPoint(const char* mode) {
        Camera("GET", "/NetSDK/Network/interface/4/wireless",
               {camsim::Reply::Json(std::string("{\"wirelessMode\":\"") + mode +
                                    "\",\"accessPointMode\":{\"wirelessEssId\":\"IPCVRN1\"}}")});
        wifi_->visible = {"IPCVRN1"};
        wifi_->networkDbm = -5;
    }
};

// Which device-type index takes the hotspot list with the search switch
// on: the main window only for 1 and 4, the windows also for 2. Index 2
// in the main window samples through the PC's card instead.
TEST_F(MainWindowWifi, HotspotListOnlyForIndexesOneAndFour) {
    const struct {
        const char* name;
        bool mainWindow;
        int index;
        bool byList;
        const char* target;  // the list request, when by list
        const char* shown;   // the verdict's status line
    } cases[] = {
        {"window, index 2 lists", false, 2, true, kApList, "status:\r\nWIFI模块信号强度 检测成功"},
        {"main window, index 2 samples", true, 2, false, "",
         "status:\r\nWIFI模块发送信号检测合格!"},
        {"main window, index 4 lists", true, 4, true, kApList,
         "status:\r\n无线模块信号强度 检测成功"},
        {"main window, index 1 lists", true, 1, true, kApList,
         "status:\r\n无线模块信号强度 检测成功"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string list = ScanList({{"QVTest", "-40"}});
        Camera("GET", kApList, {camsim::Reply::Json(list)});
        WriteIni({"[IPCChecParam]", "bTestWiFiSingalBySearch=true", "nWiFiNameWayIndex=0",
                  "nWiFiSingnalStdBySearch=-70"});
        Prepare(c.mainWindow);
        session_->iDeviceTypeIndex = c.index;
        session_->iWifiSSIDisTrue = 1;
        AccessPoint("accessPoint");
        RunWifiStep();
        EXPECT_EQ(session_->m_nWIFIModuleResult.load(), 0);
        EXPECT_EQ(CountLine(c.shown), 1);
        if (c.byList) {
            EXPECT_EQ(Samples(), 0);
            EXPECT_EQ(Requests("GET", c.target), 1);
        } else {
            EXPECT_EQ(Samples(), 1);
            EXPECT_EQ(Requests("GET", kApList), 0);
            EXPECT_EQ(wifi_->Count("ReadNetworkSignal IPCVRN1"), 1);
        }
    }
}

// A list that shows nothing fails with the main window's texts and logs
// them without the line break.
TEST_F(MainWindowWifi, HotspotListFailureTexts) {
    Camera("GET", kApList, {camsim::Reply::Json(R"({"APs":[]})")});
    WriteIni({"[IPCChecParam]", "bTestWiFiSingalBySearch=true", "nWiFiNameWayIndex=0",
              "nWiFiSingnalStdBySearch=-70"});
    Prepare(true);
    session_->iDeviceTypeIndex = 4;
    RunWifiStep();
    EXPECT_EQ(session_->m_nWIFIModuleResult.load(), 1);
    EXPECT_EQ(session_->m_nLastResult.load(), 1);
    EXPECT_EQ(CountLine("status:\r\n无线模块信号强度 检测失败!!!"), 1);
    EXPECT_EQ(CountLine("session:无线模块信号强度 检测失败!!!"), 1);
    EXPECT_TRUE(Lines("failed:").empty()) << "the main window keeps no failed list";
}

// A module in client mode: the main window shows its own text and a box,
// and lists nothing; the window lists it and shows no box.
TEST_F(MainWindowWifi, NotAnAccessPointShowsTheMainWindowsBox) {
    for (const bool mainWindow : {false, true}) {
        SCOPED_TRACE(mainWindow);
        Prepare(mainWindow);
        session_->iDeviceTypeIndex = 1;
        const std::size_t boxesBefore = Boxes().size();
        AccessPoint("client");
        RunWifiStep();
        EXPECT_EQ(session_->m_nWIFIModuleResult.load(), 1);
        EXPECT_EQ(session_->m_bWifiApMode.load(), 0);
        EXPECT_EQ(Samples(), 1);
        const std::vector<sessiontest::Box> boxes = Boxes();
        if (mainWindow) {
            EXPECT_EQ(CountLine(std::string("status:") + kNotApMode), 1);
            ASSERT_EQ(boxes.size(), boxesBefore + 1);
            EXPECT_EQ(boxes.back().text, kNotApMode);
            EXPECT_TRUE(Lines("failed:").empty());
            EXPECT_EQ(CountLine("session:已结束WiFi模块信号强度测试线程"), 0);
        } else {
            EXPECT_EQ(CountLine("failed:WIFI模块不是AP模式,无法SSID"), 1);
            EXPECT_EQ(boxes.size(), boxesBefore);
            EXPECT_EQ(CountLine("session:已结束WiFi模块信号强度测试线程"), 1);
        }
    }
}

// A gateway in the main window is read like a camera: no separate SSID
// step (no Wi-Fi preparation, no SSID before the reading); the reading
// itself takes the hotspot's name from the object, once a sample.
TEST_F(MainWindowWifi, GatewayReadLikeACamera) {
    sessiontest::FakeTestDevice device;
    device.ssid = "GW-1";
    const struct {
        bool mainWindow;
        int prepares, ssidReads;
    } cases[] = {{false, 1, 2}, {true, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mainWindow);
        Prepare(c.mainWindow);
        session_->iDeviceTypeIndex = 1;
        session_->m_bUseTestDevice = 1;
        session_->m_pTestDevice = &device;
        wifi_->visible = {"GW-1"};
        wifi_->networkDbm = -5;
        const std::vector<int> before = device.Positions();
        const int readsBefore = wifi_->Count("ReadNetworkSignal GW-1");
        RunWifiStep();
        session_->m_pTestDevice = nullptr;
        EXPECT_EQ(session_->m_nWIFIModuleResult.load(), 0);
        const std::vector<int> after = device.Positions();
        const std::vector<int> asked(after.begin() + static_cast<long>(before.size()), after.end());
        EXPECT_EQ(std::count(asked.begin(), asked.end(), kTestDeviceWifiPrepare), c.prepares);
        EXPECT_EQ(std::count(asked.begin(), asked.end(), kTestDeviceHotspotSsid), c.ssidReads);
        EXPECT_EQ(wifi_->Count("ReadNetworkSignal GW-1") - readsBefore, 1);
    }
}

}  // namespace
}  // namespace wifitest
