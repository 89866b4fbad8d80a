// The Wi-Fi module test's sampling loop against the camera and router
// simulators on the manual clock: what the operator sees, the verdict, the
// failure flags, the saved values, and how many samples were taken. The
// body runs on its own thread while this one ticks timer 2, stops the
// session or unplugs the camera, so the ThreadSanitizer build runs it too.
#include <gtest/gtest.h>

#include "session/finishlists.h"
#include "wifimodule_fixture.h"

namespace wifitest {
namespace {

class Sampling : public WifiModuleTest {
  protected:
    int Samples() { return static_cast<int>(Lines("session:无线信号值 TX signal:").size()); }
    void ExpectFailed() {
        EXPECT_EQ(session_->m_nWIFIModuleResult.load(), 1);
        EXPECT_EQ(session_->m_nLastResult.load(), 1);
        EXPECT_EQ(session_->m_bRetestFailed.load(), 1);
        EXPECT_EQ(session_->m_bWifiModuleDone.load(), 1);
    }
};

// Defaults: TX through the router every 500 ms against -9 dBm.
TEST_F(Sampling, RouterRatesRiseUntilTxPasses) {
    RouterRates({85, 88, 92});
    RunWifiStep();
    EXPECT_EQ(result_, 0);
    EXPECT_EQ(session_->m_nWIFIModuleResult.load(), 0);
    EXPECT_EQ(session_->m_bWifiModuleDone.load(), 1);
    EXPECT_EQ(Samples(), 3);
    EXPECT_EQ(session_->m_nWifiTxSignal.load(), -8);
    EXPECT_TRUE(InOrder({"status:\r\n开始检测WIFI模块:", "session:开始检测无线模块",
                         "status:WIFI模块主板状态检测合格!", "passed:WIFI模块主板状态检测合格!",
                         "status:信号强度标准 TX:-9 dbm", "status:获取方式: 产测路由器",
                         "caption:TX:-15 dbm", "caption:TX:-12 dbm", "caption:TX:-8 dbm",
                         "status:\r\nWIFI模块发送信号检测合格!", "passed:无线信号检测合格",
                         "caption-off:", "session:已结束WiFi模块信号强度测试线程"}));
    EXPECT_EQ(Requests("GET", "/NetSDK/Network/wireless/stationsignal"), 0);
    // The station's own connection is left alone.
    EXPECT_EQ(wifi_->Count("Delete"), 0);
    EXPECT_EQ(cells_[0].Events().front(), "StartTimer:2");
}

TEST_F(Sampling, StuckRateTimesOut) {
    RouterRates({80});
    const int ticks = RunWifiStep();
    ExpectFailed();
    // 31 ticks take the countdown of 30 below 0; one more falls in the
    // closing 1000 ms pause.
    EXPECT_EQ(ticks, 32);
    EXPECT_EQ(session_->m_nWifiTxSignal.load(), -20);
    EXPECT_EQ(CountLine("status:WIFI模块检测超时，检测失败"), 1);
    EXPECT_EQ(CountLine("failed:WIFI模块检测超时，检测失败"), 1);
    EXPECT_GE(Samples(), 60);
}

TEST_F(Sampling, ReadingsFromTheCameraWhenConfigured) {
    WriteIni({"[IPCChecParam]", "nCheckRSSIDevice=1"});
    StationSignals({"-30", "-5"});
    RouterRates({99});
    RunWifiStep();
    EXPECT_EQ(session_->m_nWIFIModuleResult.load(), 0);
    EXPECT_EQ(Samples(), 2);
    EXPECT_EQ(router_.Log().Count(), 0u);
    EXPECT_EQ(CountLine("status:获取方式: 摄像头"), 1);
}

// 10 samples aimed at, 3 failing allowed: passes after 7 good ones, fails
// at the 4th bad one. The router reports TX -30 (below the trigger -20).
TEST_F(Sampling, DifferenceCheck) {
    const struct {
        const char* name;
        std::vector<std::string> rx;
        int verdict;
        int samples;
        const char* listLine;
    } cases[] = {
        {"one bad then seven good",
         {"-5", "-35"},
         0,
         8,
         "session:TX-RX差值 标准绝对值:10, 获取次数:8, 值: 25, 5, 5, 5, 5, 5, 5, 5, "},
        {"four bad",
         {"-5"},
         1,
         4,
         "session:TX-RX差值 标准绝对值:10, 获取次数:4, 值: 25, 25, 25, 25, "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session_ = MakeSession();
        session_->SetOutput(&out_);
        session_->SetEchoSender(echo_);
        session_->SetRouterAddress("127.0.0.2");
        session_->SetWifiBackend(wifi_);
        session_->m_bTestRunning = 1;
        session_->bWiFiRxSignalCheck = 1;
        session_->bWiFiTxRxDiffCheck = 1;
        out_.lines.clear();
        WriteIni({"[IPCChecParam]", "iWifiRSSI=-40", "iWifiRxRSSI=-40"});
        RouterRates({70});
        StationSignals(c.rx);
        RunWifiStep();
        EXPECT_EQ(session_->m_nWIFIModuleResult.load(), c.verdict);
        EXPECT_EQ(static_cast<int>(Lines("session:TX-RX差值 TX:").size()), c.samples);
        EXPECT_EQ(CountLine(c.listLine), 1);
        EXPECT_EQ(session_->m_nWifiDiffTxSignal.load(), -30);
        EXPECT_EQ(CountLine("status:WIFI模块检测超时，检测失败"), 0);
        if (c.verdict == 1) {
            EXPECT_EQ(CountLine("status:\r\n\r\nWIFI模块TX-RX差值检测失败!!!"), 1);
            EXPECT_EQ(session_->m_bRetestFailed.load(), 1);
        } else {
            EXPECT_EQ(CountLine("status:\r\n\r\nWIFI模块TX-RX差值检测合格!"), 1);
            EXPECT_EQ(session_->m_nWifiDiffRxSignal.load(), -35);
        }
    }
}

// TX and RX passed with TX at or above the trigger: no difference sample,
// the operator is asked once to move the camera away.
TEST_F(Sampling, TooCloseIsPromptedOnce) {
    session_->bWiFiRxSignalCheck = 1;
    session_->bWiFiTxRxDiffCheck = 1;
    WriteIni({"[IPCChecParam]", "iWifiRSSI=-20", "iWifiRxRSSI=-40"});
    RouterRates({85});
    StationSignals({"-35"});
    RunWifiStep();
    ExpectFailed();
    EXPECT_EQ(CountLine("status:\r\n请将 摄像机 远离 产测路由器 30CM以上!"), 1);
    EXPECT_EQ(Lines("session:TX-RX差值 TX:").size(), 0u);
    EXPECT_GT(Samples(), 10);
}

// The camera lost: the body ends at once and leaves the one failed finish
// to the waiting item's run.
TEST_F(Sampling, CameraUnpluggedEndsWithoutFinishing) {
    RouterRates({80});
    RunWifiStep([this](int step) {
        if (step == 3) {
            session_->m_bTestRunning = 0;
        }
    });
    EXPECT_EQ(result_, 0);
    EXPECT_EQ(session_->m_bWifiModuleDone.load(), 1);
    EXPECT_EQ(CountLine("status:网络断开，检测退出"), 1);
    EXPECT_EQ(CountLine("status:检测失败"), 0);
    EXPECT_EQ(CountLine("session:设备退出，已提前结束WiFi模块信号强度测试线程"), 1);
    EXPECT_EQ(CountLine("session:已结束WiFi模块信号强度测试线程"), 0);
}

TEST_F(Sampling, StopTestEndsWithoutTimeOutText) {
    RouterRates({80});
    RunWifiStep([this](int step) {
        if (step == 4) {
            session_->StopTest();
        }
    });
    ExpectFailed();
    EXPECT_EQ(CountLine("session:测试WIFI模块时网络断开"), 1);
    EXPECT_EQ(CountLine("status:WIFI模块检测超时，检测失败"), 0);
}

TEST_F(Sampling, ClientModeIsNotAnAccessPoint) {
    session_->iDeviceTypeIndex = 1;
    Camera("GET", "/NetSDK/Network/interface/4/wireless",
           {camsim::Reply::Json("{\"wirelessMode\":\"client\"}")});
    RunWifiStep();
    ExpectFailed();
    EXPECT_EQ(Samples(), 1);
    EXPECT_EQ(CountLine("failed:WIFI模块不是AP模式,无法SSID"), 1);
    EXPECT_EQ(CountLine("status:当前设备WIFI模块 不是AP模式，无法获取SSID !"), 1);
    EXPECT_EQ(session_->m_bWifiApMode.load(), 0);
}

// Readings through the PC's card switch RX and the difference check off in
// the session: the finish reports no RX value that was never read.
TEST_F(Sampling, RxSwitchedOffForTheSession) {
    session_->bWiFiRxSignalCheck = 1;
    session_->bWiFiTxRxDiffCheck = 1;
    session_->iDeviceTypeIndex = 1;
    session_->iWifiSSIDisTrue = 1;
    Camera("GET", "/NetSDK/Network/interface/4/wireless",
           {camsim::Reply::Json("{\"wirelessMode\":\"accessPoint\",\"accessPointMode\":{"
                                "\"wirelessEssId\":\"IPCVRN1\"}}")});
    wifi_->visible = {"IPCVRN1"};
    wifi_->networkDbm = -5;
    StationSignals({"-5"});
    RunWifiStep();
    EXPECT_EQ(session_->m_nWIFIModuleResult.load(), 0);
    EXPECT_EQ(Requests("GET", "/NetSDK/Network/wireless/stationsignal"), 0);
    EXPECT_EQ(CountLine("status:获取方式: 电脑无线网卡"), 1);
    EXPECT_EQ(wifi_->Count("ReadNetworkSignal IPCVRN1"), 1);
    EXPECT_EQ(session_->bWiFiRxSignalCheck, 0);
    EXPECT_EQ(session_->bWiFiTxRxDiffCheck, 0);
    const std::string report = FinishSignalText(*session_, false);
    EXPECT_EQ(report.find("RX["), std::string::npos) << report;
    EXPECT_EQ(FinishDiffText(*session_), "");
}

// A value above 0 is a reader's "no reading" code: the failed finish shows
// the last real reading, or "(未获得信号强度)", never the code as dBm.
TEST_F(Sampling, NoReadingIsNeverReportedAsAFigure) {
    const struct {
        const char* name;
        bool rxAndDiff;
        bool routerAnswers;
        int loseRouterAtStep;  // 0 never
        const char* detail;    // the failed finish's Wi-Fi detail
        int savedTx, savedRx;
    } cases[] = {
        {"router never answers", false, false, 0, "(未获得信号强度)", 0, 0},
        {"router lost after readings", false, true, 4, "信号强度值:TX[ -20 ] dBm", -20, 0},
        // TX passes at -30; the camera's RX is never a reading.
        {"RX never read", true, true, 0, "信号强度值:TX[ -30 ] RX[ 0 ] dBm", -30, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        out_.lines.clear();
        session_->m_nWIFIModuleResult = -1;
        session_->m_nWifiTxSignal = 0;
        session_->m_nWifiRxSignal = 0;
        session_->m_nWifiDiffTxSignal = 0;
        session_->m_nWifiDiffRxSignal = 0;
        session_->bWiFiRxSignalCheck = c.rxAndDiff ? 1 : 0;
        session_->bWiFiTxRxDiffCheck = c.rxAndDiff ? 1 : 0;
        echo_->answer = c.routerAnswers;
        if (c.rxAndDiff) {
            WriteIni({"[IPCChecParam]", "iWifiRSSI=-40", "iWifiRxRSSI=-40"});
            RouterRates({70});
            StationSignals({"150"});  // 50 after the reader's -100: no reading
        } else {
            WriteIni({"[IPCChecParam]"});
            RouterRates({80});
        }
        RunWifiStep([this, &c](int step) {
            if (step == c.loseRouterAtStep) {
                echo_->answer = false;
            }
        });
        ExpectFailed();
        EXPECT_EQ(CountLine("failed:WIFI模块检测超时，检测失败"), 1);
        EXPECT_EQ(session_->m_nWifiTxSignal.load(), c.savedTx);
        EXPECT_EQ(session_->m_nWifiRxSignal.load(), c.savedRx);
        // The detail holds the difference text too whenever a difference was saved.
        EXPECT_EQ(FinishWifiDetail(*session_, "S8-WIFI模块  ", false, false), c.detail);
    }
}

TEST_F(Sampling, EndsWithoutSampling) {
    const struct {
        const char* name;
        const char* board;
        bool tx, rx;
        int verdict;
        const char* line;  // "" none
    } cases[] = {
        {"board status false", "false", true, false, 1, "failed:WIFI模块检测失败!"},
        {"both checks off", "true", false, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        out_.lines.clear();
        session_->m_nWIFIModuleResult = -1;
        session_->bWiFiSignalCheck = c.tx ? 1 : 0;
        session_->bWiFiRxSignalCheck = c.rx ? 1 : 0;
        session_->bWiFiTxRxDiffCheck = 1;
        BoardStatus(c.board);
        RunWifiStep();
        EXPECT_EQ(session_->m_nWIFIModuleResult.load(), c.verdict);
        EXPECT_EQ(session_->m_bWifiModuleDone.load(), 1);
        EXPECT_EQ(Samples(), 0);
        if (*c.line != '\0') {
            EXPECT_EQ(CountLine(c.line), 1);
            EXPECT_EQ(session_->m_nWifiFailReason.load(), 1);
        }
    }
    EXPECT_EQ(router_.Log().Count(), 0u);
}

TEST_F(Sampling, TestModeStartsNoTimer) {
    session_->iTestMode = 1;
    RouterRates({95});
    RunWifiStep();
    EXPECT_EQ(session_->m_nWIFIModuleResult.load(), 0);
    for (const std::string& e : cells_[0].Events()) {
        EXPECT_EQ(e.find("Timer:2"), std::string::npos) << e;
    }
}

// Gateways through their test-device object, read through the PC's card.
class GatewaySampling : public Sampling {
  protected:
    void SetUp() override {
        Sampling::SetUp();
        session_->iDeviceTypeIndex = 1;
        session_->m_bUseTestDevice = 1;
        session_->m_pTestDevice = &device_;
    }
    void TearDown() override {
        session_->m_pTestDevice = nullptr;
        Sampling::TearDown();
    }
    sessiontest::FakeTestDevice device_;
    int Prepared() const {
        int n = 0;
        for (const int p : device_.Positions()) {
            n += p == kTestDeviceWifiPrepare ? 1 : 0;
        }
        return n;
    }
};

TEST_F(GatewaySampling, PreparationAddsTwentySecondsOnce) {
    device_.ssid = "GW-1";
    wifi_->visible = {"GW-1"};
    wifi_->networkDbm = -50;  // never reaches -9
    // Ticks as in StuckRateTimesOut: the countdown, one more in the closing pause.
    const struct { int prepare, ticks; } cases[] = {{0, 32}, {1, 52}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prepare);
        device_.result = c.prepare;
        const int before = Prepared();
        EXPECT_EQ(RunWifiStep(), c.ticks);
        EXPECT_EQ(Prepared(), before + 1);
        EXPECT_EQ(session_->m_nWIFIModuleResult.load(), 1);
    }
    EXPECT_GE(wifi_->Count("ReadNetworkSignal GW-1"), 60);
    EXPECT_EQ(Requests("GET", "/NetSDK/Network/wireless/Status"), 0);  // no board status
}

TEST_F(GatewaySampling, NoSsidFailsTheItem) {
    device_.ssid = "";
    RunWifiStep();
    EXPECT_EQ(result_, 101);
    ExpectFailed();
    EXPECT_EQ(CountLine("failed:未能获得设备WiFi的SSID"), 1);
    EXPECT_EQ(CountLine("session:已结束WiFi模块信号强度测试线程"), 1);
    EXPECT_EQ(cells_[0].Events().back(), "KillTimer:2");
}

// A gateway's module is not asked for its board status, so its failed
// finish tells why it failed instead of reporting a missing module.
TEST_F(GatewaySampling, FailedFinishIsNotAMissingModule) {
    const struct {
        const char* ssid;
        const char* detail;
    } cases[] = {
        {"GW-1", "信号强度值:TX[ -50 ] dBm"},
        {"", "(未获得信号强度)"},
    };
    wifi_->visible = {"GW-1"};
    wifi_->networkDbm = -50;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ssid);
        session_->m_nWifiFailReason = -1;  // as the run leaves it
        session_->m_nWifiTxSignal = 0;
        device_.ssid = c.ssid;
        RunWifiStep();
        ExpectFailed();
        EXPECT_EQ(session_->m_nWifiFailReason.load(), 0);
        EXPECT_EQ(FinishWifiDetail(*session_, "S8-WIFI模块  ", false, false), c.detail);
    }
}

TEST_F(GatewaySampling, SsidReadThroughThePcCard) {
    device_.ssid = "GW-1";
    wifi_->visible = {"GW-1"};
    wifi_->networkDbm = -3;
    RunWifiStep();
    EXPECT_EQ(session_->m_nWIFIModuleResult.load(), 0);
    EXPECT_EQ(CountLine("session:当前设备SSID: GW-1"), 1);
    EXPECT_EQ(wifi_->Count("ReadNetworkSignal GW-1"), 1);
}

}  // namespace
}  // namespace wifitest
