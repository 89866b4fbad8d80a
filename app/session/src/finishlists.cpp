// The finish's lists as data (see session/finishlists.h). Each table row is
// one entry: its label, when the entry is made, and how it is judged. Rows
// with details (Wi-Fi, 4G, server check) name a detail rule.
#include "session/finishlists.h"

#include <cstdlib>

#include "common/urlencode.h"
#include "pl/str.h"
#include "session/devtestsession.h"

namespace {

using S = CDevTestSession;
// Every entry starts with this break instead of ending with one, so a list that isn't empty begins
// with a line break and further entries need no separator logic.
constexpr char kCrLf[] = "\r\n";

// Both 0 and -100 count as no reading here, so -55 is a value while an untouched 0 is not.
bool HasValue(int v) {
    return v != 0 && v != -100;
}

// The search switch is not part of this test: callers that print a level found by search check
// bTestWiFiSingalBySearch themselves.
bool SignalCheckOn(const S& s) {
    return s.bWiFiSignalCheck != 0 || s.bWiFiRxSignalCheck != 0;
}

// The passed details of a Wi-Fi entry: signal text, then the difference
// text (after the label once more when a signal check is on).
std::string WifiPassedDetails(const S& s, const std::string& label, bool passedFinish) {
    // The caller has already written the label once, so this text continues that line and stays
    // empty when neither a signal check nor the difference check is on.
    std::string out;
    if (SignalCheckOn(s)) {
        out += FinishSignalText(s, passedFinish);
    }
    if (s.bWiFiTxRxDiffCheck != 0) {
        // The label begins with a line break, so repeating it puts the difference on a line of its
        // own. With levels -40 and -45 in both readings, the entry is the label with "TX[ -40 ]
        // RX[ -45 ]", then the label again with "信号差值:5 dBm". Without a signal check the
        // difference follows the caller's label directly.
        if (SignalCheckOn(s)) {
            out += label;
        }
        out += FinishDiffText(s);
    }
    return out;
}

// The causes are tried from the most basic to the most specific and the first match ends the
// search: module missing, not in AP mode, search result, and only then measured levels. Reordering
// them would print levels for a module that does not exist.
std::string WifiFailedDetails(const S& s, const std::string& label) {
    if (s.m_nWifiFailReason.load() != 0) {
        return "(不存在)";
    }
    if (s.m_bWifiApMode.load() == 0) {
        return "(不是AP模式)";
    }
    // A search leaves its finding as text, so that text replaces both the signal levels and the
    // difference.
    if (s.bTestWiFiSingalBySearch.load() != 0) {
        return "(" + s.m_sWifiScanInfo + ")";
    }
    std::string out;
    if (SignalCheckOn(s)) {
        // One usable reading is enough for the signal text, which then prints each direction that
        // is switched on. With both switches on, TX -60 and RX 0 give "TX[ -60 ] RX[ 0 ]"; 0 and
        // -100 together give the "not obtained" text instead.
        out += HasValue(s.m_nWifiTxSignal) || HasValue(s.m_nWifiRxSignal)
                   ? FinishSignalText(s, false)
                   : std::string("(未获得信号强度)");
    }
    // The difference has its own pair of readings, apart from the signal levels above. With
    // neither reading present it is left out, because |0 - 0| would print as a measured difference
    // of 0 dBm.
    if (s.bWiFiTxRxDiffCheck != 0 &&
        (HasValue(s.m_nWifiDiffTxSignal) || HasValue(s.m_nWifiDiffRxSignal))) {
        if (SignalCheckOn(s)) {
            out += label;
        }
        out += FinishDiffText(s);
    }
    // Can be empty when no check is on; the failed entry is then the bare label.
    return out;
}

// How a row of the failed finish is judged.
enum class Judge {
    NonZero,    // failed unless the verdict is 0 (-1 counts as failed)
    ZeroOrOne,  // 1 failed, 0 passed, no entry otherwise
};
// Wifi and NetWifi add details to passed and failed entries alike, while FourG and Server matter
// only when the row has failed.
enum class Detail { None, Wifi, NetWifi, FourG, Server };

// The two members are plain function pointers, so a row's lambdas cannot capture anything; all
// they know comes in through the session and the wired MAC text.
struct FailedRow {
    const char* label;
    bool (*made)(const S&, const std::string& wiredBeginMac);
    int (*verdict)(const S&);
    Judge judge = Judge::NonZero;
    Detail detail = Detail::None;
};

// The expression sees the session as s and the configured wired MAC start as wired. The void casts
// keep rows that use only one of them free of unused-parameter warnings.
#define WHEN(expr)                                     \
    [](const S& s, const std::string& wired) -> bool { \
        (void)s;                                       \
        (void)wired;                                   \
        return (expr);                                 \
    }
// The int return type lets one macro read plain ints and atomics, the latter through their
// implicit conversion, which is a load.
#define V(field) [](const S& s) -> int { return s.field; }

// Row order is the order in the operator's list. Labels are display text and not keys, since
// numbers such as S27 occur twice. Rows made with WHEN(true) have no switch, so they use
// ZeroOrOne: a test that left neither 0 nor 1 stays out of both lists. A new test needs a row here
// and one in kPassedRows, or one of the finishes will not mention it.
const FailedRow kFailedRows[] = {
    {"S1-设备ID", WHEN(s.bDevID != 0), V(m_nDevIDResult)},
    {"S2-设备版本", WHEN(s.bDevVersion != 0), V(m_nDevVersionResult)},
    {"S3-授权校验", WHEN(s.bEncryptionChip != 0), V(m_nEncryptionChipResult)},
    {"S4-有线网卡", WHEN(s.bNetwork != 0), V(m_nNetworkResult)},
    {"S5-SD/TF卡", WHEN(s.bSDCard != 0), V(m_nSDCardResult)},
    {"S6-RTC", WHEN(s.bRTC != 0 || s.bRTCTest != 0), V(m_nRTCResult)},
    {"S7-切换声音", WHEN(s.bChangeSound != 0), V(m_nChangeSoundResult)},
    {"S8-WIFI模块  ", WHEN(s.bWIFIModule != 0), V(m_nWIFIModuleResult), Judge::NonZero,
     Detail::Wifi},
    {"S9-LED灯", WHEN(s.bLed != 0), V(m_nLedResult)},
    {"S11-人体感应器", WHEN(s.bPIR != 0), V(m_nPIRResult)},
    {"S12-音频", WHEN(s.bAudio != 0), V(m_nAudioResult)},
    {"S13-录像键", WHEN(s.bRecKey != 0), V(m_nRecKeyResult)},
    {"S14-图像拼接", WHEN(s.bStitching != 0), V(m_nStitchingResult)},
    {"S15-复位键", WHEN(s.bResetKey != 0), V(m_nResetKeyResult)},
    {"S34-扫码二维码", WHEN(s.bScanCode != 0), V(m_nScanCodeResult)},
    {"S17-高级参数项", WHEN(s.badvanced != 0), V(m_nAdvancedResult)},
    {"S18-WiFi Mac", WHEN(s.bwifimac != 0), V(m_nWifiMacResult)},
    {"S19-有效区域", WHEN(s.iShowAreaIndex == 0), V(m_nValidAreaResult), Judge::ZeroOrOne},
    {"S20-云台控制", WHEN(s.bYTCtrl != 0), V(m_nYTCtrlResult)},
    {"S29-定制白光灯", WHEN(s.bOemWhiteLight != 0), V(m_nOemWhiteLightResult)},
    {"S30-定制红外", WHEN(s.bOemInFraRed != 0), V(m_nOemInFraRedResult)},
    {"S31-定制报警灯", WHEN(s.bOemAlarmLight != 0), V(m_nOemAlarmLightResult)},
    {"S32-定制提示音", WHEN(s.bcustomvoice != 0), V(m_nCustomVoiceResult)},
    {"S21-对码键", WHEN(s.bMCKey != 0), V(m_nMCKeyResult)},
    {"S22-白光灯", WHEN(s.bWhiteLight != 0), V(m_nWhiteLightResult)},
    {"S35-报警灯", WHEN(s.bAlarmLight != 0), V(m_nAlarmLightResult)},
    {"S23-DANA验证", WHEN(s.bDANA != 0), V(m_nDANAResult)},
    {"S24-蓝牙模块", WHEN(s.bBluetooth.load() != 0), V(m_nBluetoothResult)},
    {"S26-电池管理芯片", WHEN(s.bBatteryChip.load() != 0), V(m_nBatteryChipResult)},
    {"S27-GSensor", WHEN(s.bGSensor.load() != 0), V(m_nGSensorResult)},
    {"S27-云台定制", WHEN(s.bYTParam != 0), V(m_nYTCustomResult)},
    {"S28-4G卡测试", WHEN(s.m_run.bTest4G != 0), V(m_n4GResult), Judge::NonZero, Detail::FourG},
    {"S31-标签ID", WHEN(s.bLabelID != 0 && s.m_run.lablePrintIndex != 0), V(m_nLabelIDResult)},
    {"S29-老化检测", WHEN(s.m_run.bOldDevice != 0), V(m_nAgingResult)},
    {"S30-服务器校验成功", WHEN(s.bWKB != 0), V(m_nServerCheckCode), Judge::NonZero,
     Detail::Server},
    {"S32-远焦测试", WHEN(true), V(m_nFarFocusResult), Judge::ZeroOrOne},
    {"S33-近焦测试", WHEN(true), V(m_nNearFocusResult), Judge::ZeroOrOne},
    {"S34-夜视测试", WHEN(true), V(m_nNightVisionResult), Judge::ZeroOrOne},
    {"S35-黑点测试", WHEN(true), V(m_nBlackSpotResult), Judge::ZeroOrOne},
    {"S25-有线Mac地址", WHEN(!wired.empty()), V(m_nWiredMacResult)},
    {"S32-删除录像文件", WHEN(s.m_run.bSDVideoDel != 0), V(m_nSDVideoDelResult)},
    {"S33-格式化SD卡", WHEN(s.m_run.bSDFormat != 0), V(m_nSDFormatResult)},
    {"34-红外灯", WHEN(s.bInfraRedLight != 0), V(m_nInfraRedLightResult)},
    {"36-红外灯定制为报警灯", WHEN(s.bIRToAlarm != 0), V(m_nIRToAlarmResult)},
    {"S37-通话键", WHEN(s.bCallKey != 0), V(m_nCallKeyResult)},
    {"38-电量显示定制", WHEN(s.bPowerShow != 0), V(m_nPowerShowResult)},
    {"S39-上网WIFI模块 ", WHEN(s.bNetWIFIModule != 0), V(m_nNetWIFIModuleResult), Judge::NonZero,
     Detail::NetWifi},
    {"40-录像码流定制", WHEN(s.bVideoStreamSet != 0), V(m_nVideoStreamSetResult)},
    {"41-固件发布日期", WHEN(s.m_run.bReleaseDate != 0), V(m_nReleaseDateResult)},
    {"42-无线MAC烧录", WHEN(s.m_run.bBurnWMAC != 0), V(m_nBurnWMacResult)},
    {"流水号信息登记", WHEN(s.bDov != 0), V(m_nSnRegisterResult)},
};

// The passed finish: an entry when the switch is on and the verdict is 0.
enum class PassedDetail { None, Wifi, NetWifi };
// No Judge is needed, as only verdict 0 makes an entry, and no 4G or server detail, as those texts
// explain failures.
struct PassedRow {
    const char* label;
    bool (*made)(const S&, const std::string& wiredBeginMac);
    int (*verdict)(const S&);
    PassedDetail detail = PassedDetail::None;
};

// Labels and order belong to this table alone: 报警灯 is S35 among the failed rows and S39 here, so
// text from one finish cannot be matched against the other by label.
const PassedRow kPassedRows[] = {
    {"S1-设备ID", WHEN(s.bDevID != 0), V(m_nDevIDResult)},
    {"S2-设备版本", WHEN(s.bDevVersion != 0), V(m_nDevVersionResult)},
    {"S3-授权校验", WHEN(s.bEncryptionChip != 0), V(m_nEncryptionChipResult)},
    {"S4-有线网卡", WHEN(s.bNetwork != 0), V(m_nNetworkResult)},
    {"S5-SD/TF卡", WHEN(s.bSDCard != 0), V(m_nSDCardResult)},
    {"S6-RTC", WHEN(s.bRTC != 0 || s.bRTCTest != 0), V(m_nRTCResult)},
    {"S7-切换声音", WHEN(s.bChangeSound != 0), V(m_nChangeSoundResult)},
    {"S8-WIFI模块  ", WHEN(s.bWIFIModule != 0), V(m_nWIFIModuleResult), PassedDetail::Wifi},
    {"S9-LED灯", WHEN(s.bLed != 0), V(m_nLedResult)},
    {"S11-人体感应器", WHEN(s.bPIR != 0), V(m_nPIRResult)},
    {"S12-音频", WHEN(s.bAudio != 0), V(m_nAudioResult)},
    {"S13-录像键", WHEN(s.bRecKey != 0), V(m_nRecKeyResult)},
    {"S14-图像拼接", WHEN(s.bStitching != 0), V(m_nStitchingResult)},
    {"S15-复位键", WHEN(s.bResetKey != 0), V(m_nResetKeyResult)},
    {"S34-扫码二维码", WHEN(s.bScanCode != 0), V(m_nScanCodeResult)},
    {"S17-高级参数项", WHEN(s.badvanced != 0), V(m_nAdvancedResult)},
    {"S18-WiFi Mac", WHEN(s.bwifimac != 0), V(m_nWifiMacResult)},
    {"S19-有效区域", WHEN(s.iShowAreaIndex == 0), V(m_nValidAreaResult)},
    {"S20-云台控制", WHEN(s.bYTCtrl != 0), V(m_nYTCtrlResult)},
    {"S21-对码键", WHEN(s.bMCKey != 0), V(m_nMCKeyResult)},
    {"S22-白光灯", WHEN(s.bWhiteLight != 0), V(m_nWhiteLightResult)},
    {"S23-DANA验证", WHEN(s.bDANA != 0), V(m_nDANAResult)},
    {"S24-蓝牙模块", WHEN(s.bBluetooth.load() != 0), V(m_nBluetoothResult)},
    {"S26-电池管理芯片", WHEN(s.bBatteryChip.load() != 0), V(m_nBatteryChipResult)},
    {"S27-GSensor", WHEN(s.bGSensor.load() != 0), V(m_nGSensorResult)},
    {"S28-4G卡测试", WHEN(s.m_run.bTest4G != 0), V(m_n4GResult)},
    {"S29-老化检测", WHEN(s.m_run.bOldDevice != 0), V(m_nAgingResult)},
    {"S30-服务器校验", WHEN(s.bWKB != 0), V(m_nServerCheckCode)},
    {"S27-云台定制", WHEN(s.bYTParam != 0), V(m_nYTCustomResult)},
    {"S32-远焦测试", WHEN(true), V(m_nFarFocusResult)},
    {"S33-近焦测试", WHEN(true), V(m_nNearFocusResult)},
    {"S34-夜视测试", WHEN(true), V(m_nNightVisionResult)},
    {"S35-黑点测试", WHEN(true), V(m_nBlackSpotResult)},
    {"S36-红外灯定制为报警灯", WHEN(s.bIRToAlarm != 0), V(m_nIRToAlarmResult)},
    {"S29-定制白光灯", WHEN(s.bOemWhiteLight != 0), V(m_nOemWhiteLightResult)},
    {"S30-定制红外", WHEN(s.bOemInFraRed != 0), V(m_nOemInFraRedResult)},
    {"S31-定制报警灯", WHEN(s.bOemAlarmLight != 0), V(m_nOemAlarmLightResult)},
    {"S32-定制提示音", WHEN(s.bcustomvoice != 0), V(m_nCustomVoiceResult)},
    {"S32-删除录像文件", WHEN(s.m_run.bSDVideoDel != 0), V(m_nSDVideoDelResult)},
    {"S33-格式化SD卡", WHEN(s.m_run.bSDFormat != 0), V(m_nSDFormatResult)},
    {"S34-红外灯", WHEN(s.bInfraRedLight != 0), V(m_nInfraRedLightResult)},
    {"S39-报警灯", WHEN(s.bAlarmLight != 0), V(m_nAlarmLightResult)},
    {"S35-通话键", WHEN(s.bCallKey != 0), V(m_nCallKeyResult)},
    {"S36-电量显示定制", WHEN(s.bPowerShow != 0), V(m_nPowerShowResult)},
    {"S25-有线Mac地址", WHEN(!wired.empty()), V(m_nWiredMacResult)},
    {"流水号信息登记", WHEN(s.bDov != 0), V(m_nSnRegisterResult)},
    {"S39-上网WIFI模块 ", WHEN(s.bNetWIFIModule != 0), V(m_nNetWIFIModuleResult),
     PassedDetail::NetWifi},
    {"S40-录像码流定制", WHEN(s.bVideoStreamSet != 0), V(m_nVideoStreamSetResult)},
    {"S41-固件发布日期", WHEN(s.m_run.bReleaseDate != 0), V(m_nReleaseDateResult)},
    {"S42-无线MAC烧录", WHEN(s.m_run.bBurnWMAC != 0), V(m_nBurnWMacResult)},
};
#undef WHEN
#undef V

}  // namespace

// In a passed finish a search drops TX and forces RX, whatever the RX switch says; a failed finish
// follows the switches alone. With search and both switches on, TX -40 and RX -52, the passed text
// holds only "RX[ -52 ]" and the failed one holds both.
std::string FinishSignalText(const CDevTestSession& s, bool passedFinish) {
    const bool bySearch = s.bTestWiFiSingalBySearch.load() != 0;
    const bool tx = passedFinish ? s.bWiFiSignalCheck != 0 && !bySearch : s.bWiFiSignalCheck != 0;
    const bool rx =
        passedFinish ? s.bWiFiRxSignalCheck != 0 || bySearch : s.bWiFiRxSignalCheck != 0;
    std::string parts;
    if (tx) {
        parts += pl::str::Format("TX[ %d ] ", s.m_nWifiTxSignal.load());
    }
    if (rx) {
        parts += pl::str::Format("RX[ %d ] ", s.m_nWifiRxSignal.load());
    }
    return "信号强度值:" + parts + "dBm";
}

// Gives the details of one Wi-Fi entry without its label. The entry and the finish are judged
// apart because a passed entry can stand in a failed finish; for a failed entry passedFinish has
// no effect.
std::string FinishWifiDetail(const CDevTestSession& s, const std::string& label, bool passedEntry,
                             bool passedFinish) {
    if (!passedEntry) {
        return WifiFailedDetails(s, label);
    }
    // Same choice as in BuildPassedFinishList: after a search only the RX level is shown and the
    // difference is left out, even with its check on.
    if (passedFinish && s.bTestWiFiSingalBySearch.load() != 0) {
        return FinishSignalText(s, true);
    }
    return WifiPassedDetails(s, label, passedFinish);
}

std::string FinishDiffText(const CDevTestSession& s) {
    if (s.bWiFiTxRxDiffCheck == 0) {
        return {};
    }
    // Each level is loaded once, so the printed difference agrees with the two levels beside it
    // even if a test thread stores new ones meanwhile. TX -40 and RX -52 give |-52 + 40| = 12.
    const int tx = s.m_nWifiDiffTxSignal.load();
    const int rx = s.m_nWifiDiffRxSignal.load();
    return pl::str::Format("信号差值:%d dBm (TX:%d RX:%d)", std::abs(rx - tx), tx, rx);
}

// Codes 10 to 15 and 21 have a text in either position; the other texts are for the first code
// only. The result carries no line break, so the caller adds it.
std::string ServerCheckFailedEntry(int code, bool first) {
    switch (code) {
        case 10:
            return "S30-服务器校验（调焦未测试）";
        case 11:
            return "S30-服务器校验（调焦测试失败）";
        case 12:
            return "S30-服务器校验（气密性未测试）";
        case 13:
            return "S30-服务器校验（气密性测试失败）";
        case 14:
            return "S30-服务器校验（吞吐量未测试）";
        case 15:
            return "S30-服务器校验（吞吐量测试失败）";
        case 21:
            return "S30-服务器校验（SN类型与设备类型不匹配）";
        default:
            break;
    }
    // A second code outside the group above adds nothing: 12 gives its text, while 17 or 0 gives
    // an empty string.
    if (!first) {
        return {};
    }
    switch (code) {
        case 16:
            return "S30-服务器校验失败（无线MAC 不匹配）";
        case 17:
            return "S30-服务器校验失败（有线MAC 不匹配）";
        case 18:
            return "S30-服务器校验失败（UID 不匹配）";
        case 19:
            return "S30-服务器访问失败，连接失败";
        default:
            // Catches codes without a text of their own, -1 included, so a failed first code never
            // yields an empty entry.
            return "S30-服务器校验失败";
    }
}

// Sorts each row whose test applies into one of the two lists. Both strings are emptied first, so
// the caller must pass two different ones and append its own text afterwards.
void BuildFailedFinishLists(const CDevTestSession& s, const std::string& wiredBeginMac,
                            std::string& passed, std::string& failed) {
    passed.clear();
    failed.clear();
    for (const FailedRow& row : kFailedRows) {
        if (!row.made(s, wiredBeginMac)) {
            continue;
        }
        // Read once, so both comparisons below judge the same value even while another thread
        // writes it.
        const int verdict = row.verdict(s);
        const std::string label = std::string(kCrLf) + row.label;
        // With verdict -1 such a row lands in neither list, whereas a NonZero row with -1 goes on
        // to the failed list.
        if (row.judge == Judge::ZeroOrOne) {
            if (verdict == 0) {
                passed += label;
            } else if (verdict == 1) {
                failed += label;
            }
            continue;
        }
        if (verdict == 0) {
            passed += label;
            if (row.detail == Detail::Wifi || row.detail == Detail::NetWifi) {
                // The false marks a failed finish, so TX is kept even after a search. NetWifi
                // entries get the same levels and switches as the S8 row.
                passed += WifiPassedDetails(s, label, false);
            }
            continue;
        }
        // There is no default: each case appends the whole entry, label included, so a new Detail
        // value without a case would drop its failed row from the list.
        switch (row.detail) {
            case Detail::None:
                failed += label;
                break;
            case Detail::Wifi:
                failed += label + WifiFailedDetails(s, label);
                break;
            case Detail::NetWifi:
                // The second module has its own failure reason and scan text; the AP-mode test of
                // WifiFailedDetails does not apply to it.
                failed +=
                    label + (s.m_nNetWifiFailReason.load() != 0 ? std::string("(不存在)")
                                                                : "(" + s.m_sNetWifiScanInfo + ")");
                break;
            case Detail::FourG:
                // The module's text goes on a second line marked "> ", under the label.
                failed += label + kCrLf + "> " + pl::str::Trim(s.m_s4GFailInfo, " \t");
                break;
            // The row's label is not used here because it says the check succeeded; the texts by
            // code bring their own S30 prefix.
            case Detail::Server: {
                const int first = s.m_nServerCheckCode.load();
                const int second = s.m_nServerCheckCode2.load();
                // Equal codes are reported once. Otherwise the second code comes first, if it has
                // a text: first 19 and second 12 list the airtightness entry, then the connection
                // failure.
                if (second != first) {
                    const std::string extra = ServerCheckFailedEntry(second, false);
                    if (!extra.empty()) {
                        failed += kCrLf + extra;
                    }
                }
                failed += kCrLf + ServerCheckFailedEntry(first, true);
                break;
            }
        }
    }
}

// A row that applies but has a nonzero verdict is skipped without a trace, so this list alone does
// not show that a test was left undone.
std::string BuildPassedFinishList(const CDevTestSession& s, const std::string& wiredBeginMac) {
    std::string list;
    for (const PassedRow& row : kPassedRows) {
        if (!row.made(s, wiredBeginMac) || row.verdict(s) != 0) {
            continue;
        }
        const std::string label = std::string(kCrLf) + row.label;
        list += label;
        // Only the signal text is added for this module, never the difference.
        if (row.detail == PassedDetail::NetWifi) {
            list += FinishSignalText(s, true);
        } else if (row.detail == PassedDetail::Wifi) {
            list += s.bTestWiFiSingalBySearch.load() != 0 ? FinishSignalText(s, true)
                                                          : WifiPassedDetails(s, label, true);
        }
    }
    return list;
}

namespace {

// A field of the record line: the camera's texts come as they are, and a TAB
// or line break among them would shift the columns or add a line of its own.
std::string RecordField(std::string field) {
    // One space replaces one byte, so the length stays the same: "a\tb\r\n" becomes "a b" and two
    // spaces.
    for (char& c : field) {
        if (c == '\t' || c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return field;
}

}  // namespace

// The line always has four columns and three TABs, as an empty field keeps its place. It has no
// line end of its own. FinishPassed still refuses an id or model with control bytes; the
// replacement here protects the columns for any caller.
std::string MakeIdRecordLine(const std::string& model, const std::string& deviceId,
                             const std::string& shortId, const std::string& time) {
    return RecordField(model) + "\t" + RecordField(deviceId) + "\t" + RecordField(shortId) + "\t" +
           RecordField(time);
}

// UID and sn are sent even when empty, while an empty MAC leaves out its whole field. Only the
// values are encoded: the & and = between them must stay literal, and a raw & inside a value would
// start a new field. All four parameters are strings, so swapped arguments compile unnoticed.
std::string MakeSnMacForm(const std::string& deviceId, const std::string& wiredMac,
                          const std::string& wirelessMac, const std::string& serial) {
    std::string form = "UID=" + PercentEncode(deviceId) + "&sn=" + PercentEncode(serial);
    if (!wiredMac.empty()) {
        form += "&mac=" + PercentEncode(wiredMac);
    }
    if (!wirelessMac.empty()) {
        form += "&w_mac=" + PercentEncode(wirelessMac);
    }
    return form;
}
