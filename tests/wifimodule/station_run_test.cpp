// Whole cameras through the Wi-Fi module item in the station harness: the
// real item and finish, and behind the item the real module test on its own
// thread, against the simulated camera's scripted Wi-Fi replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "camsim/route.h"
#include "qvtest/echostub.h"
#include "qvtest/fakewifibackend.h"
#include "qvtest/station.h"
#include "realwifimodules.h"
#include "session/moduletestsprovider.h"
#include "wifimodule_fixture.h"

namespace {

using camsim::Reply;
using camsim::Route;

class WifiStation : public qvtest::StationTest {
  protected:
    void SetUp() override {
        StationTest::SetUp();
        wifitest::UseRoomyCameraBudgets();
        SetModuleTestsProvider(&modules_);
        wifi_->connections["/station/home"] = "HomeNet";
        EditOptions([](CCheckOptions& o) {
            o.bDevID = 0;
            o.bSDCard = 0;
            o.bLed = 0;
            o.bWIFIModule = 1;
            o.bNetWIFIModule = 0;
            o.bwifimac = 0;
        });
        CameraRoute("GET", "/NetSDK/Network/wireless/Status", {Reply::Text(200, "true")});
    }
    void TearDown() override {
        for (qvtest::StationCell& cell : cells_) {
            if (cell.session) {
                cell.session->m_bTestRunning = 0;
            }
        }
        // The module thread ends within one sample once the camera is gone.
        RunUntil([&] { return Session(0).m_bWifiModuleDone.load() != 0; }, 60000);
        StationTest::TearDown();
        SetModuleTestsProvider(nullptr);
    }

    void CameraRoute(const char* method, const char* path, std::vector<Reply> replies) {
        Camera(0).AddRoute(Route::Scripted(method, path, std::move(replies)));
    }
    // The camera's own readings (TX and RX), the last repeating.
    void CameraSignals(const std::vector<std::string>& texts) {
        std::vector<Reply> replies;
        for (const std::string& t : texts) {
            replies.push_back(Reply::Text(200, t));
        }
        CameraRoute("GET", "/NetSDK/Network/wireless/stationsignal", std::move(replies));
    }
    void HotspotList(const std::vector<wifitest::Ap>& aps) {
        CameraRoute("GET", "/NetSDK/Wireless/ScanApList", {Reply::Json(wifitest::ScanList(aps))});
    }
    // The session of window 0 with the station's Wi-Fi peers: loopback
    // router, scripted echo, the PC backend fake.
    CDevTestSession& Prepare() {
        CDevTestSession& s = Session(0);
        s.SetEchoSender(echo_);
        s.SetWifiBackend(wifi_);
        s.SetRouterAddress("127.0.0.2");
        return s;
    }
    void Run() {
        Prepare();
        Connect(0);
        ASSERT_TRUE(RunUntil([&] { return Finishes(0) >= 1; }, 120000));
        ASSERT_TRUE(RunUntilIdle(0));
        ASSERT_TRUE(RunUntil([&] { return Session(0).m_bWifiModuleDone.load() != 0; }, 10000));
    }
    bool AnyEventHas(const std::string& text) const {
        const std::vector<std::string> events = cells_[0].Events();
        return std::any_of(events.begin(), events.end(),
                           [&](const std::string& e) { return e.find(text) != std::string::npos; });
    }
    static int Count(const std::vector<std::string>& lines, const std::string& text) {
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }
    void ExpectStationConnectionKept() {
        EXPECT_EQ(wifi_->Connections().count("/station/home"), 1u);
    }

    wifitest::RealWifiModules modules_;
    std::shared_ptr<sessiontest::EchoStub> echo_ = std::make_shared<sessiontest::EchoStub>();
    std::shared_ptr<sessiontest::FakeWifiBackend> wifi_ =
        std::make_shared<sessiontest::FakeWifiBackend>();
};

// Readings through the camera: rising to the standards passes the camera;
// stuck below them, the countdown runs out and the camera fails.
TEST_F(WifiStation, CameraReadingsRisingPass) {
    WriteIni({"[IPCChecParam]", "nCheckRSSIDevice=1"});
    CameraSignals({"-30", "-20", "-5"});
    Run();
    CDevTestSession& s = Session(0);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
    EXPECT_EQ(s.m_nWIFIModuleResult.load(), 0);
    EXPECT_EQ(Count(Cell(0).Texts(0), "WIFI模块检测超时，检测失败"), 0);
    ExpectStationConnectionKept();
}

TEST_F(WifiStation, CameraReadingsStuckBelowTheStandardFail) {
    WriteIni({"[IPCChecParam]", "nCheckRSSIDevice=1"});
    CameraSignals({"-80"});
    Run();
    CDevTestSession& s = Session(0);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    EXPECT_EQ(s.m_nWIFIModuleResult.load(), 1);
    EXPECT_EQ(Count(Cell(0).Texts(0), "WIFI模块检测超时，检测失败"), 1);
    ExpectStationConnectionKept();
}

// A camera that never gives a reading: its failed finish reports no signal
// and no TX-RX difference, least of all the one an earlier camera of the
// window left behind.
TEST_F(WifiStation, NoReadingsReportNoEarlierCamerasDifference) {
    WriteIni({"[IPCChecParam]", "nCheckRSSIDevice=1"});
    CameraSignals({"150"});  // 50 after the reader's -100: no reading
    CDevTestSession& s = Prepare();
    s.bWiFiRxSignalCheck = 1;
    s.bWiFiTxRxDiffCheck = 1;
    s.m_nWifiDiffTxSignal = -30;  // the earlier camera's last difference sample
    s.m_nWifiDiffRxSignal = -5;
    Run();
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    EXPECT_EQ(s.m_nWIFIModuleResult.load(), 1);
    EXPECT_TRUE(AnyEventHas("(未获得信号强度)"));
    EXPECT_FALSE(AnyEventHas("信号差值")) << "a difference this camera never gave";
    EXPECT_FALSE(AnyEventHas("TX[ 101 ]"));
}

// Judged by the hotspot list the camera scanned: a hotspot at the standard
// passes and the passed finish shows the saved signal; a list without the
// named hotspot fails and the failed finish names it.
TEST_F(WifiStation, HotspotListPasses) {
    EditOptions([](CCheckOptions& o) { o.iDeviceTypeIndex = 4; });
    WriteIni({"[IPCChecParam]", "iDeviceTypeIndex=4", "bTestWiFiSingalBySearch=TRUE"});
    HotspotList({{"Other", "-70"}, {"StationAP01", "-31"}});
    Run();
    CDevTestSession& s = Session(0);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
    EXPECT_EQ(s.m_nWIFIModuleResult.load(), 0);
    EXPECT_EQ(s.m_nWifiRxSignal.load(), -31);
    EXPECT_TRUE(AnyEventHas("-31"));
    ExpectStationConnectionKept();
}

TEST_F(WifiStation, HotspotListWithoutTheNamedHotspotFails) {
    EditOptions([](CCheckOptions& o) { o.iDeviceTypeIndex = 4; });
    WriteIni({"[IPCChecParam]", "iDeviceTypeIndex=4", "bTestWiFiSingalBySearch=TRUE",
              "nWiFiNameWayIndex=1", "szTestWiFiName=StationAP01"});
    HotspotList({{"Station", "-20"}, {"", "-10"}});
    Run();
    CDevTestSession& s = Session(0);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    EXPECT_EQ(s.m_nWIFIModuleResult.load(), 1);
    EXPECT_EQ(s.m_sWifiScanInfo, "找不到热点:StationAP01");
    EXPECT_TRUE(AnyEventHas("(找不到热点:StationAP01)"));
    ExpectStationConnectionKept();
}

// A module thread that cannot be created fails its item once, through the
// item's own line.
TEST_F(WifiStation, ThreadThatCannotStartFailsTheItemOnce) {
    modules_.failNextStart = true;
    Run();
    CDevTestSession& s = Session(0);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    EXPECT_EQ(s.m_nWIFIModuleResult.load(), 1);
    EXPECT_EQ(Count(Cell(0).Texts(0), "创建WIFI模块测试线程失败"), 1);
    EXPECT_EQ(LogCount("创建WIFI模块测试线程失败"), 1);
}

// The camera lost while its module test samples: whichever of the module
// thread and the waiting item notices first, the camera is finished once,
// as failed, after the module thread has ended.
TEST_F(WifiStation, UnpluggedDuringTheModuleTestFinishesOnce) {
    WriteIni({"[IPCChecParam]", "nCheckRSSIDevice=1"});
    CameraSignals({"-80"});
    CDevTestSession& s = Prepare();
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return s.m_bWifiModuleDone.load() == 0; }, 60000));
    RunUntil([] { return false; }, 3000);  // a few samples
    EXPECT_EQ(Finishes(0), 0);
    // The connection thread's loss: the camera is gone before the stop.
    s.m_bTestRunning = 0;
    RunUntil([] { return false; }, 2000);
    Unplug(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) >= 1; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    RunUntil([] { return false; }, 5000);
    EXPECT_EQ(s.m_bWifiModuleDone.load(), 1);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    EXPECT_EQ(LogCount("设备退出，已提前结束WiFi模块信号强度测试线程"), 1);
    ExpectStationConnectionKept();
}

}  // namespace
