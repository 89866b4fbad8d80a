// Whole cameras through the real Wi-Fi module tests in the station harness
// (also run under ThreadSanitizer): the real items, finish and module
// threads against the simulated cameras, a loopback test router, the PC
// Wi-Fi backend fake and, for a gateway, the reference plugin loaded from
// the program folder by the real loader. The module threads, the test
// threads and the window timers meet only through the sessions' flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "camsim/camera.h"
#include "camsim/route.h"
#include "pl/secrets.h"
#include "pl/time.h"
#include "qvtest/echostub.h"
#include "qvtest/fakewifibackend.h"
#include "qvtest/files.h"
#include "qvtest/station.h"
#include "realwifimodules.h"
#include "session/moduletestsprovider.h"
#include "wifimodule_fixture.h"

namespace {

using camsim::Reply;
using camsim::Route;

constexpr char kRouterPassword[] = "rt-dummy-pw";
constexpr int kLineUpMs = 60000;  // clock time

class WifiModuleRuns : public qvtest::StationTest {
  protected:
    void SetUp() override {
        StationTest::SetUp();
        wifitest::UseRoomyCameraBudgets();
        qvsession::test::ForgetTestDeviceLibrary();
        ASSERT_TRUE(pl::SetSecret("RouterUser", "admin"));
        ASSERT_TRUE(pl::SetSecret("RouterPassword", kRouterPassword));
        SetModuleTestsProvider(&modules_);
        wifi_->connections["/station/home"] = "HomeNet";
        Switches(true, false);
        for (int w = 0; w < 4; ++w) {
            CameraRoute(w, "GET", "/NetSDK/Network/wireless/Status", {Reply::Text(200, "true")});
        }
    }
    void TearDown() override {
        if (HasFailure()) {
            ShowWhatHappened();
        }
        for (qvtest::StationCell& cell : cells_) {
            if (cell.session) {
                cell.session->m_bTestRunning = 0;
            }
        }
        // A module thread ends within one sample once its camera is gone.
        RunUntil(
            [&] {
                for (qvtest::StationCell& cell : cells_) {
                    if (cell.session && (cell.session->m_bWifiModuleDone.load() == 0 ||
                                         cell.session->m_bNetWifiModuleDone.load() == 0)) {
                        return false;
                    }
                }
                return true;
            },
            60000);
        for (camsim::Camera& router : routers_) {
            router.Stop();
        }
        StationTest::TearDown();
        SetModuleTestsProvider(nullptr);
        qvsession::test::ForgetTestDeviceLibrary();
    }

    // A failed run's station log and the requests each camera received.
    void ShowWhatHappened() {
        std::string seen = MainLog();
        for (int w = 0; w < 4; ++w) {
            for (const camsim::Request& r : Camera(w).Log().Snapshot()) {
                seen += "camera " + std::to_string(w) + ": " + r.method + " " + r.target + "\n";
            }
        }
        std::printf("%s\n", seen.c_str());
    }
    void Switches(bool wifiModule, bool netWifiModule) {
        EditOptions([=](CCheckOptions& o) {
            o.bDevID = 0;
            o.bSDCard = 0;
            o.bLed = 0;
            o.bWIFIModule = wifiModule ? 1 : 0;
            o.bNetWIFIModule = netWifiModule ? 1 : 0;
            o.bwifimac = 0;
        });
    }
    void CameraRoute(int w, const char* method, const char* path, std::vector<Reply> replies) {
        Camera(w).AddRoute(Route::Scripted(method, path, std::move(replies)));
    }
    // The test router's rates for camera `w`, the last repeating. The
    // station asks the router at the camera's port, so each window's router
    // has an address of its own (127.0.0.90 + w): a port that is the
    // camera's here may be another process's on a shared address.
    void RouterRates(int w, const std::vector<int>& rates) {
        const std::string mac = Camera(w).State().GetIdentity().mac;
        std::vector<Reply> replies;
        for (const int rate : rates) {
            replies.push_back(Reply::Json("{\"staInfo\":[{\"mac\":\"" + mac +
                                          "\",\"rate\":" + std::to_string(rate) + "}]}"));
        }
        camsim::Camera& router = routers_[w];
        router.SetAuth(camsim::AuthPolicy::Require("admin", kRouterPassword));
        router.AddRoute(
            Route::Scripted("GET", "/NetSDK/Network/Wireless/Allstainfo", std::move(replies)));
        ASSERT_EQ(router.Start(RouterAddress(w), Camera(w).Port()), 0);
    }
    static std::string RouterAddress(int w) { return "127.0.0." + std::to_string(90 + w); }
    void HotspotList(int w, const char* path, const std::vector<wifitest::Ap>& aps) {
        CameraRoute(w, "GET", path, {Reply::Json(wifitest::ScanList(aps))});
    }
    // Window w's session with the station's Wi-Fi peers: its loopback router,
    // scripted echo, the PC backend fake.
    CDevTestSession& Prepare(int w) {
        CDevTestSession& s = Session(w);
        s.SetEchoSender(echo_);
        s.SetWifiBackend(wifi_);
        s.SetRouterAddress(RouterAddress(w));
        return s;
    }
    // Connects the windows at once and runs them to their finishes.
    void RunWindows(const std::vector<int>& windows, const char* deviceType = "IPC") {
        for (const int w : windows) {
            Prepare(w);
        }
        for (const int w : windows) {
            Connect(w, deviceType);
        }
        ASSERT_TRUE(RunUntil(
            [&] {
                return std::all_of(windows.begin(), windows.end(),
                                   [&](int w) { return Finishes(w) >= 1; });
            },
            120000));
        for (const int w : windows) {
            ASSERT_TRUE(RunUntilIdle(w));
        }
    }
    int Requests(int w, const std::string& method, const std::string& path) {
        int n = 0;
        for (const camsim::Request& r : Camera(w).Log().Snapshot()) {
            n += r.method == method && r.Path() == path ? 1 : 0;
        }
        return n;
    }
    static int Count(const std::vector<std::string>& lines, const std::string& text) {
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }
    bool AnyEventHas(int w, const std::string& text) const {
        const std::vector<std::string> events = cells_[w].Events();
        return std::any_of(events.begin(), events.end(),
                           [&](const std::string& e) { return e.find(text) != std::string::npos; });
    }
    void ExpectStationConnectionKept() {
        EXPECT_EQ(wifi_->Connections().count("/station/home"), 1u);
    }

    wifitest::RealWifiModules modules_;
    std::shared_ptr<sessiontest::EchoStub> echo_ = std::make_shared<sessiontest::EchoStub>();
    std::shared_ptr<sessiontest::FakeWifiBackend> wifi_ =
        std::make_shared<sessiontest::FakeWifiBackend>();
    camsim::Camera routers_[4];
};

// A gateway through the reference plugin, loaded by the run from the
// program folder: the module test asks the plugin to prepare the Wi-Fi and
// for the hotspot SSID, then the PC's card reads that hotspot.
TEST_F(WifiModuleRuns, GatewayReadsItsHotspotThroughThePlugin) {
    const std::optional<std::string> plugin = qvtest::ReadFile(QV_GWSIM_PLUGIN);
    ASSERT_TRUE(plugin.has_value());
    ASSERT_TRUE(qvtest::WriteFile(Work("libVornTestDeviceDLL.so"), *plugin));
    CameraRoute(0, "POST", "/gwsim/PrepareWifi", {Reply::Json("{\"result\":0,\"text\":\"\"}")});
    CameraRoute(0, "POST", "/gwsim/GetHotspotSsid",
                {Reply::Json("{\"result\":0,\"text\":\"GW-1\"}")});
    EditOptions([](CCheckOptions& o) { o.iDeviceTypeIndex = 1; });
    WriteIni({"[IPCChecParam]", "iDeviceTypeIndex=1"});
    camsim::Identity id = Camera(0).State().GetIdentity();
    id.firmware = "3.5.2.0";  // a gateway tested through its test object
    Camera(0).State().SetIdentity(id);
    wifi_->visible = {"GW-1"};
    wifi_->networkDbm = -3;
    RunWindows({0}, "GATEWAY");
    CDevTestSession& s = Session(0);
    EXPECT_EQ(s.m_bUseTestDevice.load(), 1);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
    EXPECT_EQ(s.m_nWIFIModuleResult.load(), 0);
    EXPECT_EQ(Requests(0, "POST", "/gwsim/PrepareWifi"), 1);
    EXPECT_GE(Requests(0, "POST", "/gwsim/GetHotspotSsid"), 1);
    EXPECT_EQ(Requests(0, "GET", "/NetSDK/Network/wireless/Status"), 0);
    EXPECT_EQ(wifi_->Count("ReadNetworkSignal GW-1"), 1);
    EXPECT_EQ(Count(Cell(0).Texts(1), "无线信号检测合格"), 1);
    ExpectStationConnectionKept();
}

// The internet Wi-Fi item, two cameras at once: the module's board status
// ("RetCode" "0") lets the hotspot list judge; "1" fails the item and both
// its verdicts without asking for the list.
TEST_F(WifiModuleRuns, InternetModuleBoardStatusDecidesTheList) {
    Switches(false, true);
    const struct {
        const char* retCode;
        bool passes;
        int verdict;
        int board;
        int listRequests;
        const char* line;  // in the passed (1) or failed (0) list
    } cases[] = {{"0", true, 0, 0, 1, "上网WIFI模块信号强度 检测成功"},
                 {"1", false, 1, 1, 0, "上网WIFI模块检测失败!"}};
    for (int w = 0; w < 2; ++w) {
        CameraRoute(w, "POST", "/netsdk/R/PRODUCE/isWifiNetExist",
                    {Reply::Json(std::string("{\"RetCode\":\"") + cases[w].retCode + "\"}")});
        HotspotList(w, "/netsdk/Wireless/ScanApList", {{"Net", "-20"}});
    }
    RunWindows({0, 1});
    for (int w = 0; w < 2; ++w) {
        const auto& c = cases[w];
        SCOPED_TRACE(c.retCode);
        CDevTestSession& s = Session(w);
        EXPECT_EQ(FinishResults(w), std::vector<bool>{c.passes});
        EXPECT_EQ(s.m_nNetWIFIModuleResult.load(), c.verdict);
        EXPECT_EQ(s.m_nNetWifiFailReason.load(), c.board);
        EXPECT_EQ(s.m_bNetWifiModuleDone.load(), 1);
        EXPECT_EQ(Requests(w, "GET", "/netsdk/Wireless/ScanApList"), c.listRequests);
        EXPECT_EQ(Count(Cell(w).Texts(c.passes ? 1 : 0), c.line), 1);
    }
    ExpectStationConnectionKept();
}

// Four windows in the Wi-Fi module item at once, each a different camera:
// window 0 read through the test router until its rates rise to the
// standard; windows 1 and 2 judged by their hotspot lists, with and without
// the named hotspot; window 3 whose module thread cannot be created. The
// device type is the station's, so each window's is set on its own test
// thread just before its module starts; all four wait there until every
// window has arrived, then window 3 starts (and fails) first, so the one
// injected thread failure is its own.
TEST_F(WifiModuleRuns, FourWindowsAtOnce) {
    WriteIni({"[IPCChecParam]", "bTestWiFiSingalBySearch=TRUE", "nWiFiNameWayIndex=1",
              "szTestWiFiName=StationAP01"});
    RouterRates(0, {85, 88, 92});
    HotspotList(1, "/NetSDK/Wireless/ScanApList", {{"Other", "-70"}, {"StationAP01", "-31"}});
    HotspotList(2, "/NetSDK/Wireless/ScanApList", {{"Station", "-20"}, {"", "-10"}});
    const std::array<int, 4> deviceType{0, 4, 4, 4};
    std::atomic<int> arrived{0};
    std::atomic<bool> thirdStarted{false};
    modules_.beforeStart = [&](CDevTestSession& s) {
        const int w = s.m_nWndIndex;
        s.iDeviceTypeIndex = deviceType[w];
        arrived.fetch_add(1);
        // Bounded: a window that never arrives fails the test, not hangs it.
        for (int waited = 0; waited < kLineUpMs && (w == 3 ? arrived.load() < 4 : !thirdStarted);
             waited += 20) {
            pl::Sleep(20);
        }
        if (w == 3) {
            modules_.failNextStart = true;
        }
    };
    modules_.afterStart = [&](CDevTestSession& s) {
        if (s.m_nWndIndex == 3) {
            thirdStarted = true;
        }
    };
    RunWindows({0, 1, 2, 3});

    CDevTestSession& router = Session(0);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
    EXPECT_EQ(router.m_nWIFIModuleResult.load(), 0);
    EXPECT_EQ(router.m_nWifiTxSignal.load(), -8);
    EXPECT_EQ(routers_[0].Log().Snapshot().size(), 3u);
    EXPECT_EQ(Count(Cell(0).Texts(1), "无线信号检测合格"), 1);
    EXPECT_EQ(LogCount("S8-WIFI模块  信号强度值:TX[ -8 ] dBm"), 1);

    CDevTestSession& listed = Session(1);
    EXPECT_EQ(FinishResults(1), std::vector<bool>{true});
    EXPECT_EQ(listed.m_nWIFIModuleResult.load(), 0);
    EXPECT_EQ(listed.m_nWifiRxSignal.load(), -31);
    EXPECT_EQ(LogCount("S8-WIFI模块  信号强度值:RX[ -31 ] dBm"), 1);  // the passed finish

    CDevTestSession& missing = Session(2);
    EXPECT_EQ(FinishResults(2), std::vector<bool>{false});
    EXPECT_EQ(missing.m_nWIFIModuleResult.load(), 1);
    EXPECT_EQ(missing.m_sWifiScanInfo, "找不到热点:StationAP01");
    EXPECT_TRUE(AnyEventHas(2, "(找不到热点:StationAP01)"));
    EXPECT_EQ(LogCount("S8-WIFI模块  (找不到热点:StationAP01)"), 1);  // the failed finish

    CDevTestSession& noThread = Session(3);
    EXPECT_EQ(FinishResults(3), std::vector<bool>{false});
    EXPECT_EQ(noThread.m_nWIFIModuleResult.load(), 1);
    EXPECT_EQ(Count(Cell(3).Texts(0), "创建WIFI模块测试线程失败"), 1);
    EXPECT_EQ(LogCount("创建WIFI模块测试线程失败"), 1);
    EXPECT_EQ(Requests(3, "GET", "/NetSDK/Network/wireless/Status"), 0);
    ExpectStationConnectionKept();
}

}  // namespace
