// The main window's two finish lists, byte for byte: every item switched on
// with each verdict, every item switched off, the wired-MAC item's model
// rule and the Wi-Fi module's details.
#include <string>

#include "legacy/legacyflow.h"
#include "session_fixture.h"

namespace sessiontest {
namespace {

// In the failed finish's order; the passed finish orders S21 to S33
// differently, names the infrared item without its number and lists the
// label ID only after its check.
const std::string kFailedOrder =
    "\r\nS1-设备ID\r\nS2-设备版本\r\nS3-授权校验\r\nS4-有线网卡\r\nS5-SD/TF卡\r\nS6-RTC"
    "\r\nS7-切换声音\r\nS8-WIFI模块  \r\nS9-LED灯\r\nS11-人体感应器\r\nS12-音频\r\nS13-录像键"
    "\r\nS14-图像拼接\r\nS15-复位键\r\nS17-高级参数项\r\nS18-WiFi Mac\r\nS19-有效区域"
    "\r\nS20-云台控制\r\nS29-定制白光灯\r\nS30-定制红外\r\nS21-对码键\r\nS22-白光灯"
    "\r\nS23-DANA验证\r\nS24-蓝牙模块\r\nS26-电池管理芯片\r\nS27-GSensor\r\nS27-云台定制"
    "\r\nS28-4G卡测试\r\nS31-标签ID\r\nS25-有线Mac地址\r\nS32-删除录像文件\r\nS33-格式化SD卡"
    "\r\n34-红外灯\r\n流水号信息登记";
// Compared with kFailedOrder, S21 to S28 come ahead of S29 and S30, the 4G item precedes 云台定制, and
// S25 moves behind the infrared item. Two items share the number S27 in both lists, so a number
// alone does not identify an item. The two spaces after S8 belong to the text: the module's detail
// is appended right behind them.
const std::string kPassedOrder =
    "\r\nS1-设备ID\r\nS2-设备版本\r\nS3-授权校验\r\nS4-有线网卡\r\nS5-SD/TF卡\r\nS6-RTC"
    "\r\nS7-切换声音\r\nS8-WIFI模块  \r\nS9-LED灯\r\nS11-人体感应器\r\nS12-音频\r\nS13-录像键"
    "\r\nS14-图像拼接\r\nS15-复位键\r\nS17-高级参数项\r\nS18-WiFi Mac\r\nS19-有效区域"
    "\r\nS20-云台控制\r\nS21-对码键\r\nS22-白光灯\r\nS23-DANA验证\r\nS24-蓝牙模块"
    "\r\nS26-电池管理芯片\r\nS27-GSensor\r\nS28-4G卡测试\r\nS27-云台定制\r\nS29-定制白光灯"
    "\r\nS30-定制红外\r\nS32-删除录像文件\r\nS33-格式化SD卡\r\n红外灯\r\nS25-有线Mac地址"
    "\r\n流水号信息登记";

// Calls the flow's list builders directly on a session, so switches, verdicts, begin MAC and model
// are set by hand and no finish has to run.
class MainWindowFinishLists : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        s_ = std::make_unique<CDevTestSession>(SessionMode::MainWindow);
        // The Wi-Fi module's details stay empty unless a case asks for them.
        s_->m_nWifiFailReason = 0;
        // With 0 here, a failed S8 would carry the detail (不是AP模式) and the byte-for-byte
        // comparison with kFailedOrder would break.
        s_->m_bWifiApMode = 1;
        // The wired-MAC item S25 depends on this model, so the full lists need it; SwitchRules
        // changes it to show the item vanish.
        s_->m_sDevModel = "TR-58-3";
    }
    void TearDown() override {
        // The session goes first, while what the base fixture set up for it still stands.
        s_.reset();
        SessionTest::TearDown();
    }
    // Covers 33 of the 34 items in kFailedOrder. The wired-MAC item has no switch here: it follows
    // the begin MAC handed to the builders and the model. The second RTC switch, bRTCTest, is not
    // touched either, so a test that sets it must clear it itself. A new item needs its switch
    // here, its verdict in SetVerdicts and its text in the expected lists.
    void SwitchAll(int on) {
        CDevTestSession& s = *s_;
        for (int* sw : {&s.bDevID,
                        &s.bDevVersion,
                        &s.bEncryptionChip,
                        &s.bNetwork,
                        &s.bSDCard,
                        &s.bRTC,
                        &s.bChangeSound,
                        &s.bWIFIModule,
                        &s.bLed,
                        &s.bAudio,
                        &s.bRecKey,
                        &s.bStitching,
                        &s.bResetKey,
                        &s.badvanced,
                        &s.bwifimac,
                        &s.bYTCtrl,
                        &s.bOemWhiteLight,
                        &s.bOemInFraRed,
                        &s.bMCKey,
                        &s.bWhiteLight,
                        &s.bDANA,
                        &s.bYTParam,
                        &s.m_run.bTest4G,
                        &s.bLabelID,
                        &s.m_run.bSDVideoDel,
                        &s.m_run.bSDFormat,
                        &s.bInfraRedLight,
                        &s.bDov}) {
            *sw = on;
        }
        s.bPIR = on;
        // The byte-sized switches cannot be reached through the int pointers of the list above; on
        // is 0 or 1, so the cast loses nothing.
        s.bBluetooth = static_cast<std::uint8_t>(on);
        s.bBatteryChip = static_cast<std::uint8_t>(on);
        s.bGSensor = static_cast<std::uint8_t>(on);
        // The valid-area item works the other way round: index 0 lists S19 and index 1 leaves it
        // out.
        s.iShowAreaIndex = on != 0 ? 0 : 1;
    }
    // Gives all 34 items of kFailedOrder the same verdict: 0 passed, 1 failed, -1 not run. The
    // wired-MAC verdict is set as well, although SwitchAll has no switch for that item.
    void SetVerdicts(int v) {
        CDevTestSession& s = *s_;
        for (CDevTestSession::Flag* f : {&s.m_nDevIDResult,
                                         &s.m_nDevVersionResult,
                                         &s.m_nEncryptionChipResult,
                                         &s.m_nNetworkResult,
                                         &s.m_nSDCardResult,
                                         &s.m_nRTCResult,
                                         &s.m_nChangeSoundResult,
                                         &s.m_nWIFIModuleResult,
                                         &s.m_nLedResult,
                                         &s.m_nPIRResult,
                                         &s.m_nAudioResult,
                                         &s.m_nRecKeyResult,
                                         &s.m_nStitchingResult,
                                         &s.m_nResetKeyResult,
                                         &s.m_nAdvancedResult,
                                         &s.m_nWifiMacResult,
                                         &s.m_nValidAreaResult,
                                         &s.m_nYTCtrlResult,
                                         &s.m_nOemWhiteLightResult,
                                         &s.m_nOemInFraRedResult,
                                         &s.m_nMCKeyResult,
                                         &s.m_nWhiteLightResult,
                                         &s.m_nDANAResult,
                                         &s.m_nBluetoothResult,
                                         &s.m_nBatteryChipResult,
                                         &s.m_nGSensorResult,
                                         &s.m_nYTCustomResult,
                                         &s.m_n4GResult,
                                         &s.m_nLabelIDResult,
                                         &s.m_nWiredMacResult,
                                         &s.m_nSDVideoDelResult,
                                         &s.m_nSDFormatResult,
                                         &s.m_nInfraRedLightResult,
                                         &s.m_nSnRegisterResult}) {
            *f = v;
        }
    }
    // `wired` is the begin MAC, and an empty one drops S25. The builder must replace both strings
    // rather than append to them: SwitchRules passes the same pair again and expects just the
    // newest item.
    void Failed(const std::string& wired, std::string& passed, std::string& failed) {
        LegacyFlow::BuildFailedLists(*s_, wired, passed, failed);
    }

    std::unique_ptr<CDevTestSession> s_;
};

// Builds the lists of both finishes from the same session state, so a change in one builder's
// order or wording shows up without touching the other.
TEST_F(MainWindowFinishLists, EveryItemForEachVerdict) {
    struct Case {
        int verdict;
        std::string failedFinishPassed, failedFinishFailed, passedFinish;
    };
    // With verdict 0 the label ID appears in the failed finish's passed list but not in the passed
    // finish's list, although its verdict is 0 for both; hence the two constants.
    const Case cases[] = {
        {0, kFailedOrder, "", kPassedOrder},
        {1, "", kFailedOrder, ""},
        {-1, "", kFailedOrder, ""},  // not run counts as failed, never as passed
    };
    SwitchAll(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verdict);
        SetVerdicts(c.verdict);
        std::string passed, failed;
        Failed("AA:BB", passed, failed);
        EXPECT_EQ(passed, c.failedFinishPassed);
        EXPECT_EQ(failed, c.failedFinishFailed);
        EXPECT_EQ(LegacyFlow::BuildPassedList(*s_, "AA:BB"), c.passedFinish);
    }
    // Off: the switches, and the wired-MAC item without a begin MAC.
    SwitchAll(0);
    // With its switch off an item must stay out whatever its verdict. Joining the three lists
    // checks them at once, since the sum is empty just when each part is.
    for (int v : {-1, 0, 1}) {
        SetVerdicts(v);
        std::string passed, failed;
        Failed("", passed, failed);
        EXPECT_EQ(passed + failed + LegacyFlow::BuildPassedList(*s_, ""), "");
    }
}

// The RTC item counts when either switch is on; the wired-MAC item only
// with a begin MAC set and the model "TR-58-3".
TEST_F(MainWindowFinishLists, SwitchRules) {
    SwitchAll(0);
    // A failing verdict sends each item that counts into the failed list, so that list alone shows
    // which rule let an item in.
    SetVerdicts(1);
    std::string passed, failed;
    // bRTC is still 0 from SwitchAll, so S6 can come only from this second switch.
    s_->bRTCTest = 1;
    Failed("", passed, failed);
    EXPECT_EQ(failed, "\r\nS6-RTC");
    s_->bRTCTest = 0;
    Failed("AA:BB", passed, failed);
    EXPECT_EQ(failed, "\r\nS25-有线Mac地址");
    s_->m_sDevModel = "TR-58-2";
    Failed("AA:BB", passed, failed);
    EXPECT_EQ(failed, "");
    // The model fits again, so the empty begin MAC is the sole reason S25 is missing from the next
    // list.
    s_->m_sDevModel = "TR-58-3";
    Failed("", passed, failed);
    EXPECT_EQ(failed, "");
}

// Each row fixes one text behind S8. The rows on a missing module, AP mode and the scan list also
// carry a TX check with -40 dBm, yet show no signal value: those reasons take precedence over the
// measurement.
TEST_F(MainWindowFinishLists, WifiDetails) {
    // Only the Wi-Fi item is left on, so the expected list is one S8 entry and the other verdicts
    // need no setting.
    SwitchAll(0);
    s_->bWIFIModule = 1;
    struct Case {
        const char* name;
        int verdict;
        int failReason, apMode, bySearch, txCheck, rxCheck, diffCheck;
        int tx, rx, diffTx, diffRx;
        const char* detail;
    };
    // The difference has its own pair of readings, apart from the TX and RX values. In the last
    // row TX -45 and RX -50 are printed as measured, while the difference comes from -40 and -43,
    // giving 3 and not 5, on a second S8 line. In the TX row the RX value of -100 does no harm
    // because its check is off.
    const Case cases[] = {
        {"missing module", 1, 1, 1, 0, 1, 0, 0, -40, 0, 0, 0, "(不存在)"},
        {"not AP mode", 1, 0, 0, 0, 1, 0, 0, -40, 0, 0, 0, "(不是AP模式)"},
        {"scan list", 1, 0, 1, 1, 1, 0, 0, -40, 0, 0, 0, "(没有找到热点)"},
        {"-100 is no value", 1, 0, 1, 0, 1, 1, 0, -100, -100, 0, 0, "(未获得信号强度)"},
        {"TX measured", 1, 0, 1, 0, 1, 0, 0, -45, -100, 0, 0, "信号强度值:TX[ -45 ] dBm"},
        {"difference only", 1, 0, 1, 0, 0, 0, 1, 0, 0, -40, -50, "信号差值:10 dBm (TX:-40 RX:-50)"},
        {"passed, both", 0, 0, 1, 0, 1, 1, 0, -45, -50, 0, 0, "信号强度值:TX[ -45 ] RX[ -50 ] dBm"},
        {"passed, both and difference", 0, 0, 1, 0, 1, 1, 1, -45, -50, -40, -43,
         "信号强度值:TX[ -45 ] RX[ -50 ] dBm\r\nS8-WIFI模块  信号差值:3 dBm (TX:-40 RX:-43)"},
    };
    // One session serves all rows, so each field a row depends on is written again; one left out
    // would carry over from the row before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_->m_nWIFIModuleResult = c.verdict;
        s_->m_nWifiFailReason = c.failReason;
        s_->m_bWifiApMode = c.apMode;
        s_->bTestWiFiSingalBySearch = static_cast<std::uint8_t>(c.bySearch);
        // Set for every row but expected in the scan-list row alone, where the builder puts it in
        // brackets.
        s_->m_sWifiScanInfo = "没有找到热点";
        s_->bWiFiSignalCheck = c.txCheck;
        s_->bWiFiRxSignalCheck = c.rxCheck;
        s_->bWiFiTxRxDiffCheck = c.diffCheck;
        s_->m_nWifiTxSignal = c.tx;
        s_->m_nWifiRxSignal = c.rx;
        s_->m_nWifiDiffTxSignal = c.diffTx;
        s_->m_nWifiDiffRxSignal = c.diffRx;
        std::string passed, failed;
        Failed("", passed, failed);
        // The verdict picks the list to look at: 0 puts the item and its detail among the passed,
        // 1 among the failed.
        EXPECT_EQ(c.verdict == 0 ? passed : failed, std::string("\r\nS8-WIFI模块  ") + c.detail);
    }
}

}  // namespace
}  // namespace sessiontest
