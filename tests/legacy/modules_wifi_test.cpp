// The main window's Wi-Fi module test: which device kinds judge the
// camera's hotspot list (1 and 4 only, whatever the preview window does with
// kind 2), the request it takes for a gateway too, and its texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "custom/wifimodule.h"
#include "custom_fixture.h"

namespace customtest {
namespace {

using camsim::Reply;
using camsim::Route;

class MainWindowWifi : public CustomTest {
  protected:
    void SetUp() override {
        CustomTest::SetUp();
        const std::string list = R"({"APs":[{"essid":"UVZUZXN0","dBm":-40}]})";  // "QVTest"
        camera_.AddRoute(
            Route::Scripted("GET", "/NetSDK/Wireless/ScanApList", {Reply::Json(list)}));
        camera_.AddRoute(
            Route::Scripted("POST", "/netsdk/R/IpcWifiScanApList", {Reply::Json(list)}));
        WriteIni({"[IPCChecParam]", "bTestWiFiSingalBySearch=true", "nWiFiNameWayIndex=0",
                  "nWiFiSingnalStdBySearch=-70"});
    }
    // A gateway's session of that mode; no signal, RX or difference checks,
    // so only the hotspot list can judge the module.
    std::unique_ptr<CDevTestSession> Gateway(SessionMode mode) {
        auto s = std::make_unique<CDevTestSession>(mode);
        s->SetDevMnger(manager_.get());
        s->SetDeviceAddress("127.0.0.1", camera_.PortText());
        s->SetOutput(&out_);
        s->m_bUseTestDevice = 1;
        s->m_bTestRunning = 1;
        s->bWiFiSignalCheck = s->bWiFiRxSignalCheck = s->bWiFiTxRxDiffCheck = 0;
        return s;
    }

    // Log lines (not status lines) equal to `text`, whichever log takes them.
    int Logged(const std::string& text) {
        int n = 0;
        for (const std::string& l : out_.lines) {
            n += !l.starts_with("status:") && l.substr(l.find(':') + 1) == text ? 1 : 0;
        }
        return n;
    }

    RecordingOutput out_;
};

TEST_F(MainWindowWifi, HotspotListOnlyForKindsOneAndFour) {
    const struct {
        const char* name;
        SessionMode mode;
        int kind;
        std::vector<std::string> requests;
    } cases[] = {
        {"main window, kind 1", SessionMode::MainWindow, 1, {"GET /NetSDK/Wireless/ScanApList"}},
        {"main window, kind 4", SessionMode::MainWindow, 4, {"GET /NetSDK/Wireless/ScanApList"}},
        {"main window, kind 2", SessionMode::MainWindow, 2, {}},
        {"main window, kind 0", SessionMode::MainWindow, 0, {}},
        {"preview window, kind 2",
         SessionMode::PreviewWindow,
         2,
         {"POST /netsdk/R/IpcWifiScanApList"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera_.Log().Clear();
        out_.lines.clear();
        auto s = Gateway(c.mode);
        s->iDeviceTypeIndex = c.kind;
        EXPECT_EQ(custom::TestWifiModuleSignal(*s), 0);
        EXPECT_EQ(s->m_nWIFIModuleResult.load(), 0);
        EXPECT_EQ(s->m_bWifiModuleDone.load(), 1);
        EXPECT_EQ(Requests(), c.requests);
        const bool mainList = c.mode == SessionMode::MainWindow && !c.requests.empty();
        EXPECT_EQ(out_.Count("status:\r\n无线模块信号强度 检测成功"), mainList ? 1 : 0);
        EXPECT_EQ(Logged("无线模块信号强度 检测成功"), c.requests.empty() ? 0 : 1);
        if (c.mode == SessionMode::MainWindow) {
            EXPECT_EQ(Logged("已结束WiFi模块信号强度测试线程"), 0);
        }
    }
}

TEST_F(MainWindowWifi, EmptyHotspotListFailsTheMainWindowsItem) {
    camera_.ClearRoutes();
    camera_.AddRoute(
        Route::Scripted("GET", "/NetSDK/Wireless/ScanApList", {Reply::Json(R"({"APs":[]})")}));
    auto s = Gateway(SessionMode::MainWindow);
    s->iDeviceTypeIndex = 4;
    EXPECT_EQ(custom::TestWifiModuleSignal(*s), 0);
    EXPECT_EQ(s->m_nWIFIModuleResult.load(), 1);
    EXPECT_EQ(s->m_nLastResult.load(), 1);
    EXPECT_EQ(out_.Count("status:\r\n无线模块信号强度 检测失败!!!"), 1);
    EXPECT_EQ(Logged("无线模块信号强度 检测失败!!!"), 1);
}

}  // namespace
}  // namespace customtest
