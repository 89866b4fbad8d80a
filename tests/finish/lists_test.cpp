// The finish's lists: every entry of both lists under its switch and each
// verdict, the Wi-Fi details, the 4G detail and the server-check entries.
// The labels here are written out, not taken from the code, so a changed
// byte (a lost trailing blank, a swapped label) shows.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "session/devtestsession.h"
#include "session/finishlists.h"

namespace {

using S = CDevTestSession;
using Flag = CDevTestSession::Flag;

// One table row ties a list entry to the session field that decides it. The two "EveryEntry" tests
// walk the tables, prepare a blank session through the row, store each verdict in turn and compare
// the whole text the builder returns. A new list entry is therefore covered by adding a row, as
// long as it has no detail text and no switch of an unusual kind.
struct Row {
    // Held without the leading "\r\n", which the tests put in front before they compare.
    const char* label;
    // Turns the entry's switch on in the session it is given. It must leave the verdict alone,
    // because the test writes that itself afterwards.
    std::function<void(S&)> enable;
    // A pointer to member, so the table names a field without being bound to a session; each test
    // applies it to its own fresh object.
    Flag S::*verdict;
    bool zeroOrOne = false;  // -1 gives no entry
};

// Marks rows that have no switch of their own. The failed-list test recognises them by the stored
// function pointer, so an empty lambda in its place would not do: std::function would then hold a
// closure type, target() would return null, and the row would be expected to vanish when "off".
void On(S&) {}

// The failed finish's rows without details (Wi-Fi, 4G and server check are
// tested below).
const Row kFailedRows[] = {
    {"S1-设备ID", [](S& s) { s.bDevID = 1; }, &S::m_nDevIDResult},
    {"S2-设备版本", [](S& s) { s.bDevVersion = 1; }, &S::m_nDevVersionResult},
    {"S3-授权校验", [](S& s) { s.bEncryptionChip = 1; }, &S::m_nEncryptionChipResult},
    {"S4-有线网卡", [](S& s) { s.bNetwork = 1; }, &S::m_nNetworkResult},
    {"S5-SD/TF卡", [](S& s) { s.bSDCard = 1; }, &S::m_nSDCardResult},
    {"S6-RTC", [](S& s) { s.bRTCTest = 1; }, &S::m_nRTCResult},
    {"S7-切换声音", [](S& s) { s.bChangeSound = 1; }, &S::m_nChangeSoundResult},
    {"S9-LED灯", [](S& s) { s.bLed = 1; }, &S::m_nLedResult},
    {"S11-人体感应器", [](S& s) { s.bPIR = 1; }, &S::m_nPIRResult},
    {"S12-音频", [](S& s) { s.bAudio = 1; }, &S::m_nAudioResult},
    {"S13-录像键", [](S& s) { s.bRecKey = 1; }, &S::m_nRecKeyResult},
    {"S14-图像拼接", [](S& s) { s.bStitching = 1; }, &S::m_nStitchingResult},
    {"S15-复位键", [](S& s) { s.bResetKey = 1; }, &S::m_nResetKeyResult},
    {"S34-扫码二维码", [](S& s) { s.bScanCode = 1; }, &S::m_nScanCodeResult},
    {"S17-高级参数项", [](S& s) { s.badvanced = 1; }, &S::m_nAdvancedResult},
    {"S18-WiFi Mac", [](S& s) { s.bwifimac = 1; }, &S::m_nWifiMacResult},
    {"S19-有效区域", [](S& s) { s.iShowAreaIndex = 0; }, &S::m_nValidAreaResult, true},
    {"S20-云台控制", [](S& s) { s.bYTCtrl = 1; }, &S::m_nYTCtrlResult},
    {"S29-定制白光灯", [](S& s) { s.bOemWhiteLight = 1; }, &S::m_nOemWhiteLightResult},
    {"S30-定制红外", [](S& s) { s.bOemInFraRed = 1; }, &S::m_nOemInFraRedResult},
    {"S31-定制报警灯", [](S& s) { s.bOemAlarmLight = 1; }, &S::m_nOemAlarmLightResult},
    {"S32-定制提示音", [](S& s) { s.bcustomvoice = 1; }, &S::m_nCustomVoiceResult},
    {"S21-对码键", [](S& s) { s.bMCKey = 1; }, &S::m_nMCKeyResult},
    {"S22-白光灯", [](S& s) { s.bWhiteLight = 1; }, &S::m_nWhiteLightResult},
    {"S35-报警灯", [](S& s) { s.bAlarmLight = 1; }, &S::m_nAlarmLightResult},
    {"S23-DANA验证", [](S& s) { s.bDANA = 1; }, &S::m_nDANAResult},
    {"S24-蓝牙模块", [](S& s) { s.bBluetooth = 1; }, &S::m_nBluetoothResult},
    {"S26-电池管理芯片", [](S& s) { s.bBatteryChip = 1; }, &S::m_nBatteryChipResult},
    {"S27-GSensor", [](S& s) { s.bGSensor = 1; }, &S::m_nGSensorResult},
    {"S27-云台定制", [](S& s) { s.bYTParam = 1; }, &S::m_nYTCustomResult},
    {"S31-标签ID",
     [](S& s) {
         s.bLabelID = 1;
         s.m_run.lablePrintIndex = 1;
     },
     &S::m_nLabelIDResult},
    {"S29-老化检测", [](S& s) { s.m_run.bOldDevice = 1; }, &S::m_nAgingResult},
    {"S32-远焦测试", On, &S::m_nFarFocusResult, true},
    {"S33-近焦测试", On, &S::m_nNearFocusResult, true},
    {"S34-夜视测试", On, &S::m_nNightVisionResult, true},
    {"S35-黑点测试", On, &S::m_nBlackSpotResult, true},
    {"S25-有线Mac地址", On, &S::m_nWiredMacResult},  // with wiredbeginmac set
    {"S32-删除录像文件", [](S& s) { s.m_run.bSDVideoDel = 1; }, &S::m_nSDVideoDelResult},
    {"S33-格式化SD卡", [](S& s) { s.m_run.bSDFormat = 1; }, &S::m_nSDFormatResult},
    {"34-红外灯", [](S& s) { s.bInfraRedLight = 1; }, &S::m_nInfraRedLightResult},
    {"36-红外灯定制为报警灯", [](S& s) { s.bIRToAlarm = 1; }, &S::m_nIRToAlarmResult},
    {"S37-通话键", [](S& s) { s.bCallKey = 1; }, &S::m_nCallKeyResult},
    {"38-电量显示定制", [](S& s) { s.bPowerShow = 1; }, &S::m_nPowerShowResult},
    {"40-录像码流定制", [](S& s) { s.bVideoStreamSet = 1; }, &S::m_nVideoStreamSetResult},
    {"41-固件发布日期", [](S& s) { s.m_run.bReleaseDate = 1; }, &S::m_nReleaseDateResult},
    {"42-无线MAC烧录", [](S& s) { s.m_run.bBurnWMAC = 1; }, &S::m_nBurnWMacResult},
    {"流水号信息登记", [](S& s) { s.bDov = 1; }, &S::m_nSnRegisterResult},
};

// The passed finish's rows, with its own labels.
const Row kPassedRows[] = {
    {"S1-设备ID", [](S& s) { s.bDevID = 1; }, &S::m_nDevIDResult},
    {"S2-设备版本", [](S& s) { s.bDevVersion = 1; }, &S::m_nDevVersionResult},
    {"S3-授权校验", [](S& s) { s.bEncryptionChip = 1; }, &S::m_nEncryptionChipResult},
    {"S4-有线网卡", [](S& s) { s.bNetwork = 1; }, &S::m_nNetworkResult},
    {"S5-SD/TF卡", [](S& s) { s.bSDCard = 1; }, &S::m_nSDCardResult},
    {"S6-RTC", [](S& s) { s.bRTC = 1; }, &S::m_nRTCResult},
    {"S7-切换声音", [](S& s) { s.bChangeSound = 1; }, &S::m_nChangeSoundResult},
    {"S8-WIFI模块  ", [](S& s) { s.bWIFIModule = 1; }, &S::m_nWIFIModuleResult},
    {"S9-LED灯", [](S& s) { s.bLed = 1; }, &S::m_nLedResult},
    {"S11-人体感应器", [](S& s) { s.bPIR = 1; }, &S::m_nPIRResult},
    {"S12-音频", [](S& s) { s.bAudio = 1; }, &S::m_nAudioResult},
    {"S13-录像键", [](S& s) { s.bRecKey = 1; }, &S::m_nRecKeyResult},
    {"S14-图像拼接", [](S& s) { s.bStitching = 1; }, &S::m_nStitchingResult},
    {"S15-复位键", [](S& s) { s.bResetKey = 1; }, &S::m_nResetKeyResult},
    {"S34-扫码二维码", [](S& s) { s.bScanCode = 1; }, &S::m_nScanCodeResult},
    {"S17-高级参数项", [](S& s) { s.badvanced = 1; }, &S::m_nAdvancedResult},
    {"S18-WiFi Mac", [](S& s) { s.bwifimac = 1; }, &S::m_nWifiMacResult},
    {"S19-有效区域", [](S& s) { s.iShowAreaIndex = 0; }, &S::m_nValidAreaResult},
    {"S20-云台控制", [](S& s) { s.bYTCtrl = 1; }, &S::m_nYTCtrlResult},
    {"S21-对码键", [](S& s) { s.bMCKey = 1; }, &S::m_nMCKeyResult},
    {"S22-白光灯", [](S& s) { s.bWhiteLight = 1; }, &S::m_nWhiteLightResult},
    {"S23-DANA验证", [](S& s) { s.bDANA = 1; }, &S::m_nDANAResult},
    {"S24-蓝牙模块", [](S& s) { s.bBluetooth = 1; }, &S::m_nBluetoothResult},
    {"S26-电池管理芯片", [](S& s) { s.bBatteryChip = 1; }, &S::m_nBatteryChipResult},
    {"S27-GSensor", [](S& s) { s.bGSensor = 1; }, &S::m_nGSensorResult},
    {"S28-4G卡测试", [](S& s) { s.m_run.bTest4G = 1; }, &S::m_n4GResult},
    {"S29-老化检测", [](S& s) { s.m_run.bOldDevice = 1; }, &S::m_nAgingResult},
    {"S30-服务器校验", [](S& s) { s.bWKB = 1; }, &S::m_nServerCheckCode},
    {"S27-云台定制", [](S& s) { s.bYTParam = 1; }, &S::m_nYTCustomResult},
    {"S32-远焦测试", On, &S::m_nFarFocusResult},
    {"S33-近焦测试", On, &S::m_nNearFocusResult},
    {"S34-夜视测试", On, &S::m_nNightVisionResult},
    {"S35-黑点测试", On, &S::m_nBlackSpotResult},
    {"S36-红外灯定制为报警灯", [](S& s) { s.bIRToAlarm = 1; }, &S::m_nIRToAlarmResult},
    {"S29-定制白光灯", [](S& s) { s.bOemWhiteLight = 1; }, &S::m_nOemWhiteLightResult},
    {"S30-定制红外", [](S& s) { s.bOemInFraRed = 1; }, &S::m_nOemInFraRedResult},
    {"S31-定制报警灯", [](S& s) { s.bOemAlarmLight = 1; }, &S::m_nOemAlarmLightResult},
    {"S32-定制提示音", [](S& s) { s.bcustomvoice = 1; }, &S::m_nCustomVoiceResult},
    {"S32-删除录像文件", [](S& s) { s.m_run.bSDVideoDel = 1; }, &S::m_nSDVideoDelResult},
    {"S33-格式化SD卡", [](S& s) { s.m_run.bSDFormat = 1; }, &S::m_nSDFormatResult},
    {"S34-红外灯", [](S& s) { s.bInfraRedLight = 1; }, &S::m_nInfraRedLightResult},
    {"S39-报警灯", [](S& s) { s.bAlarmLight = 1; }, &S::m_nAlarmLightResult},
    {"S35-通话键", [](S& s) { s.bCallKey = 1; }, &S::m_nCallKeyResult},
    {"S36-电量显示定制", [](S& s) { s.bPowerShow = 1; }, &S::m_nPowerShowResult},
    {"S25-有线Mac地址", On, &S::m_nWiredMacResult},
    {"流水号信息登记", [](S& s) { s.bDov = 1; }, &S::m_nSnRegisterResult},
    {"S39-上网WIFI模块 信号强度值:dBm", [](S& s) { s.bNetWIFIModule = 1; },
     &S::m_nNetWIFIModuleResult},
    {"S40-录像码流定制", [](S& s) { s.bVideoStreamSet = 1; }, &S::m_nVideoStreamSetResult},
    {"S41-固件发布日期", [](S& s) { s.m_run.bReleaseDate = 1; }, &S::m_nReleaseDateResult},
    {"S42-无线MAC烧录", [](S& s) { s.m_run.bBurnWMAC = 1; }, &S::m_nBurnWMacResult},
};

// A session whose every switch is off and every verdict "not run".
std::unique_ptr<S> Blank() {
    // Each caller gets a new session, so no switch or verdict set for one case can reach the next.
    auto s = std::make_unique<S>(S::RequestsOnly{});
    // The valid-area rows switch their entry on with index 0, so "off" needs another value here.
    // Left at 0, the area entry could join the lists of unrelated rows as soon as its verdict was
    // 0 or 1.
    s->iShowAreaIndex = 1;
    return s;
}

// Stands in for a configured wired MAC start. Passing it instead of "" is what switches the S25
// entry on; the text itself does not show up in the expected entry.
const std::string kWired = "00:11:22";

// Guards each entry of the failed finish's lists: made only under its
// switch, failed for 1 and for "not run", passed for 0; the four focus and
// vision entries and the valid area only for 0 or 1.
TEST(FinishLists, FailedFinishEveryEntryBySwitchAndVerdict) {
    // Six runs per row: three verdicts, each with the switch off and on. The off runs show that a
    // stored verdict alone makes no entry.
    for (const Row& row : kFailedRows) {
        for (int verdict : {-1, 0, 1}) {
            for (bool on : {false, true}) {
                SCOPED_TRACE(std::string(row.label) + " verdict " + std::to_string(verdict) +
                             (on ? " on" : " off"));
                auto s = Blank();
                if (on) {
                    row.enable(*s);
                }
                (*s).*row.verdict = verdict;
                std::string passed, failed;
                // Found by its label, so a change to that label in the table has to be made here
                // too; otherwise the builder gets "" and the entry is missing.
                const bool wiredRow = std::string(row.label) == "S25-有线Mac地址";
                // For the wired row this argument takes the place of a session switch, so it is
                // filled only in the "on" run. All other rows pass "", which keeps the S25 entry
                // out of their lists.
                BuildFailedFinishLists(*s, on && wiredRow ? kWired : "", passed, failed);
                const std::string entry = std::string("\r\n") + row.label;
                // Non-null only when the row stores the plain function On; rows with a lambda give
                // null.
                const bool always = row.enable.target<void (*)(S&)>() != nullptr;
                // The wired row also uses On but still depends on its argument, hence the
                // exception. With the switch off, S32-远焦测试 is made (always true, not wired), while
                // S25 is not.
                const bool made = on || (always && !wiredRow);
                // Drops the "not run" case for rows marked zeroOrOne: S19 switched on with verdict
                // -1 is made but not listed, so both texts must be empty. S1 with -1 stays listed
                // and counts as failed.
                const bool listed = made && (!row.zeroOrOne || verdict != -1);
                // Equality on the full text also proves that no other item slipped in. This works
                // because the blank session's remaining items are off or, for the switchless focus
                // and vision entries, still "not run".
                EXPECT_EQ(passed, listed && verdict == 0 ? entry : "");
                EXPECT_EQ(failed, listed && verdict != 0 ? entry : "");
            }
        }
    }
}

// Guards the passed finish's list: its own labels, an entry only for a
// switched-on item that passed (never for "not run" or failed).
TEST(FinishLists, PassedFinishEveryEntryBySwitchAndVerdict) {
    // Each row is switched on here, and zeroOrOne is not consulted, since -1 gives no entry in
    // this list for any row.
    for (const Row& row : kPassedRows) {
        for (int verdict : {-1, 0, 1}) {
            SCOPED_TRACE(std::string(row.label) + " verdict " + std::to_string(verdict));
            auto s = Blank();
            row.enable(*s);
            (*s).*row.verdict = verdict;
            const bool wiredRow = std::string(row.label) == "S25-有线Mac地址";
            const std::string list = BuildPassedFinishList(*s, wiredRow ? kWired : "");
            // No signal check is on in these sessions, so the S8 row ends after its two blanks and
            // the S39 network row shows the signal text with no values in it.
            EXPECT_EQ(list, verdict == 0 ? std::string("\r\n") + row.label : "");
        }
    }
    // The label ID gets the same switches and passing verdict as in the failed-list table, so the
    // empty result comes from this list having no such entry, not from a missing setting.
    auto s = Blank();
    s->bLabelID = 1;
    s->m_run.lablePrintIndex = 1;
    s->m_nLabelIDResult = 0;
    EXPECT_EQ(BuildPassedFinishList(*s, ""), "") << "no label-ID entry";
}

// Guards the Wi-Fi module details of the failed finish, in their order of
// precedence, and its passed details.
TEST(FinishLists, WifiDetailCascade) {
    struct Case {
        const char* name;
        // Applied after the module has been switched on and marked failed, so a case sets only
        // what selects its detail.
        std::function<void(S&)> set;
        const char* failed;  // the failed entry after "\r\nS8-WIFI模块  "
    };
    // The cases run from the highest precedence down. Each later one sets the fields that would
    // trigger an earlier text to values that let the builder pass on, such as fail reason 0 and AP
    // mode 1.
    const Case cases[] = {
        {"module missing", [](S& s) { s.m_nWifiFailReason = 1; }, "(不存在)"},
        {"not AP mode",
         [](S& s) {
             s.m_nWifiFailReason = 0;
             s.m_bWifiApMode = 0;
         },
         "(不是AP模式)"},
        {"by scan list",
         [](S& s) {
             s.m_nWifiFailReason = 0;
             s.m_bWifiApMode = 1;
             // The signal check is on as well, yet only the scan text is expected: a scan-list
             // measurement comes before the TX and RX values.
             s.bTestWiFiSingalBySearch = 1;
             s.bWiFiSignalCheck = 1;
             s.m_sWifiScanInfo = "scan -70";
         },
         "(scan -70)"},
        {"no signal values",
         [](S& s) {
             s.m_nWifiFailReason = 0;
             s.m_bWifiApMode = 1;
             s.bWiFiSignalCheck = 1;
             // A TX value of -100 is reported as no signal strength obtained instead of being
             // printed as a number.
             s.m_nWifiTxSignal = -100;
         },
         "(未获得信号强度)"},
        {"TX and RX",
         [](S& s) {
             s.m_nWifiFailReason = 0;
             s.m_bWifiApMode = 1;
             s.bWiFiSignalCheck = 1;
             s.bWiFiRxSignalCheck = 1;
             s.m_nWifiTxSignal = -45;
             s.m_nWifiRxSignal = -50;
         },
         "信号强度值:TX[ -45 ] RX[ -50 ] dBm"},
        {"difference after the signal",
         [](S& s) {
             s.m_nWifiFailReason = 0;
             s.m_bWifiApMode = 1;
             // Only the RX check is on, so TX is left out of the signal text. The difference is
             // -40 - (-52) = 12 and gets an entry of its own, with the S8 label repeated.
             s.bWiFiRxSignalCheck = 1;
             s.bWiFiTxRxDiffCheck = 1;
             s.m_nWifiRxSignal = -60;
             s.m_nWifiDiffTxSignal = -40;
             s.m_nWifiDiffRxSignal = -52;
         },
         "信号强度值:RX[ -60 ] dBm\r\nS8-WIFI模块  信号差值:12 dBm (TX:-40 RX:-52)"},
        {"difference alone",
         [](S& s) {
             s.m_nWifiFailReason = 0;
             s.m_bWifiApMode = 1;
             s.bWiFiTxRxDiffCheck = 1;
             // The RX side is not set and is expected to show as 0. The difference -40 - 0 = -40
             // appears as 40, so the size is shown without its sign.
             s.m_nWifiDiffTxSignal = -40;
         },
         "信号差值:40 dBm (TX:-40 RX:0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Blank();
        s->bWIFIModule = 1;
        s->m_nWIFIModuleResult = 1;
        c.set(*s);
        std::string passed, failed;
        BuildFailedFinishLists(*s, "", passed, failed);
        EXPECT_EQ(failed, std::string("\r\nS8-WIFI模块  ") + c.failed);
    }

    auto s = Blank();
    s->bWIFIModule = 1;
    s->m_nWIFIModuleResult = 0;
    // The RX check stays off, so the passed text carries TX alone. The difference is -40 - (-41) =
    // 1, and both finishes must give the same two lines.
    s->bWiFiSignalCheck = 1;
    s->bWiFiTxRxDiffCheck = 1;
    s->m_nWifiTxSignal = -45;
    s->m_nWifiDiffTxSignal = -40;
    s->m_nWifiDiffRxSignal = -41;
    std::string passed, failed;
    BuildFailedFinishLists(*s, "", passed, failed);
    const std::string expected =
        "\r\nS8-WIFI模块  信号强度值:TX[ -45 ] dBm\r\nS8-WIFI模块  信号差值:1 dBm (TX:-40 RX:-41)";
    EXPECT_EQ(passed, expected);
    EXPECT_EQ(BuildPassedFinishList(*s, ""), expected);
    // Measured from the scan list: the passed finish shows the RX value only.
    s->bTestWiFiSingalBySearch = 1;
    // The TX value and the difference check are still set from above, but both disappear from the
    // passed list. RX is shown even though its own check was never switched on.
    s->m_nWifiRxSignal = -58;
    EXPECT_EQ(BuildPassedFinishList(*s, ""), "\r\nS8-WIFI模块  信号强度值:RX[ -58 ] dBm");

    auto net = Blank();
    net->bNetWIFIModule = 1;
    net->m_nNetWIFIModuleResult = 1;
    net->m_nNetWifiFailReason = 0;
    net->m_sNetWifiScanInfo = "no AP";
    BuildFailedFinishLists(*net, "", passed, failed);
    EXPECT_EQ(failed, "\r\nS39-上网WIFI模块 (no AP)");
    // The strings still hold the previous result, so this second call also shows that the builder
    // replaces its output instead of appending to it.
    net->m_nNetWifiFailReason = 1;
    BuildFailedFinishLists(*net, "", passed, failed);
    EXPECT_EQ(failed, "\r\nS39-上网WIFI模块 (不存在)");
}

TEST(FinishLists, FourGDetailIsTrimmed) {
    auto s = Blank();
    s->m_run.bTest4G = 1;
    s->m_n4GResult = 1;
    // Blanks and a tab on both ends, to be cut off before the detail goes on its own line after ">
    // ".
    s->m_s4GFailInfo = "  SIM卡未插入 \t";
    std::string passed, failed;
    BuildFailedFinishLists(*s, "", passed, failed);
    EXPECT_EQ(failed, "\r\nS28-4G卡测试\r\n> SIM卡未插入");
}

// Guards the server-check entries: the second code first (only its own
// codes), the "first code only" texts, and the initial codes with bWKB.
TEST(FinishLists, ServerCheckEntries) {
    struct Case {
        int first, second;
        const char* failed;
    };
    // With 19/10 and 21/15 both codes contribute a line, the second code's line first. With 16/19
    // the second code adds nothing, although 19 does add a line as a first code. Equal codes,
    // 13/13, give one line and not two. A first code without a text of its own, such as 20, falls
    // back to the general failure, and a second code of 0 does not turn that into a pass.
    const Case cases[] = {
        {19, 10, "\r\nS30-服务器校验（调焦未测试）\r\nS30-服务器访问失败，连接失败"},
        {16, 19, "\r\nS30-服务器校验失败（无线MAC 不匹配）"},
        {13, 13, "\r\nS30-服务器校验（气密性测试失败）"},
        {21, 15,
         "\r\nS30-服务器校验（吞吐量测试失败）\r\nS30-服务器校验（SN类型与设备类型不匹配）"},
        {-1, -1, "\r\nS30-服务器校验失败"},
        {20, 0, "\r\nS30-服务器校验失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "/" + std::to_string(c.second));
        auto s = Blank();
        s->bWKB = 1;
        s->m_nServerCheckCode = c.first;
        s->m_nServerCheckCode2 = c.second;
        std::string passed, failed;
        BuildFailedFinishLists(*s, "", passed, failed);
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(passed, "");
        EXPECT_EQ(BuildPassedFinishList(*s, ""), "");
    }
    // A first code of 0 is enough for a pass while the second keeps its initial value. The two
    // finishes word it differently: only the failed finish's passed list adds "成功".
    auto s = Blank();
    s->bWKB = 1;
    s->m_nServerCheckCode = 0;
    std::string passed, failed;
    BuildFailedFinishLists(*s, "", passed, failed);
    EXPECT_EQ(passed, "\r\nS30-服务器校验成功");
    EXPECT_EQ(BuildPassedFinishList(*s, ""), "\r\nS30-服务器校验");
}

TEST(FinishLists, SignalTextsFollowEachFinishsRules) {
    auto s = Blank();
    // With no check on, the signal text keeps its frame without values, while the difference text
    // is empty.
    EXPECT_EQ(FinishSignalText(*s, false), "信号强度值:dBm");
    EXPECT_EQ(FinishDiffText(*s), "");
    s->bWiFiSignalCheck = 1;
    // Measured from the scan list, the flag decides the value shown: false follows the TX check,
    // true gives RX only, as the passed list does for such a session.
    s->bTestWiFiSingalBySearch = 1;
    s->m_nWifiTxSignal = -30;
    s->m_nWifiRxSignal = -31;
    EXPECT_EQ(FinishSignalText(*s, false), "信号强度值:TX[ -30 ] dBm");
    EXPECT_EQ(FinishSignalText(*s, true), "信号强度值:RX[ -31 ] dBm");
}

// Guards the record server's form: values percent-encoded so a serial
// holding "&" or "=" stays one value, MACs only when present.
TEST(FinishLists, SerialFormEncodesEveryValue) {
    // The serial is the last argument but the second field of the form. Its blank becomes %20, "&"
    // becomes %26 and "=" becomes %3D; the colons of the MAC become %3A. The empty wireless MAC
    // leaves out "w_mac" altogether.
    EXPECT_EQ(MakeSnMacForm("VRN10000000000000001", "00:11:22:33:44:55", "", "SN 001&x=1"),
              "UID=VRN10000000000000001&sn=SN%20001%26x%3D1&mac=00%3A11%3A22%3A33%3A44%3A55");
    // The reverse case: no wired MAC, so "mac" is missing, while an empty serial still keeps its
    // "sn=" field.
    EXPECT_EQ(MakeSnMacForm("ID1", "", "AA", ""), "UID=ID1&sn=&w_mac=AA");
    // Four columns parted by tabs, with no line break at the end. Each tab, CR or LF inside a
    // value turns into one blank, so "ID\r\nX\tY" becomes "ID", two blanks, "X", one blank, "Y".
    EXPECT_EQ(MakeIdRecordLine("M", "ID", "S", "T"), "M\tID\tS\tT");
    // The camera's texts never shift a column or start a line of their own.
    EXPECT_EQ(MakeIdRecordLine("M\t1", "ID\r\nX\tY", "S", "T"), "M 1\tID  X Y\tS\tT");
}

}  // namespace
