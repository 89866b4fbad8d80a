// The test run of one camera: prologue, the 44 steps as a table, the link
// rule and the final dispatch (see session/sessionrun.h). The step runner
// (RunStep) takes a row of any table (steptable.h); the main window's run
// (testrun_mainwindow.cpp) runs its own table through it.
//
// Runs on the session's test thread. Steps run in table order; a failing
// item never stops the run: only the early exits of the prologue, a lost
// link and the dispatch's own failures end it at once. A run ends in
// exactly one finish, or, for the early exits, in none.
#include <mutex>

#include "common/logfile.h"
#include "common/previewcell.h"
#include "pl/time.h"
#include "pl/usermessage.h"
#include "session/deviceinfo.h"
#include "session/devtestsession.h"
#include "settings/stationcounters.h"
#include "settings/stationini.h"
#include "steptable.h"

namespace {

using Flag = CDevTestSession::Flag;

#define ON(expr)                           \
    [](const CDevTestSession& s) -> bool { \
        (void)s;                           \
        return (expr);                     \
    }

const StepRow kSteps[] = {
    {1, "S1-设备ID", StepLink::None, ON(s.bDevID != 0), &CDevTestSession::m_nDevIDResult},
    {2, nullptr, StepLink::None, ON(true), nullptr},  // lens type
    {3, "S2-设备版本", StepLink::None, ON(s.bDevVersion != 0),
     &CDevTestSession::m_nDevVersionResult},
    {4, "S3-授权校验", StepLink::None, ON(s.bEncryptionChip != 0),
     &CDevTestSession::m_nEncryptionChipResult},
    {5, "S23-DANA验证", StepLink::None, ON(s.bDANA != 0), &CDevTestSession::m_nDANAResult},
    {6, "S4-有线网卡", StepLink::None, ON(s.bNetwork != 0), &CDevTestSession::m_nNetworkResult},
    {7, "41-固件发布日期", StepLink::None, ON(s.m_run.bReleaseDate != 0),
     &CDevTestSession::m_nReleaseDateResult},
    {8, nullptr, StepLink::None, ON(true), nullptr},  // battery-chip test start
    {9, "S6-RTC", StepLink::None, ON(s.bRTC != 0 || s.bRTCTest != 0),
     &CDevTestSession::m_nRTCResult},
    {10, "S32-定制提示音", StepLink::None, ON(s.bcustomvoice != 0),
     &CDevTestSession::m_nCustomVoiceResult},
    {11, "S7-切换声音", StepLink::None, ON(s.m_bUseTestDevice.load() != 0 && s.bChangeSound != 0),
     &CDevTestSession::m_nChangeSoundResult},
    // LP2P vendor: the body reads its own switch.
    {12, "S17-高级参数项", StepLink::None, ON(s.m_bUseTestDevice.load() != 0),
     &CDevTestSession::m_nLp2pResult},
    // Advanced OEM parameters, in place of 11 and 12 for cameras. The
    // operation decides what to change: besides the switches, the IR-cut
    // hardware, a K8 camera, the installation mode and the bulb type.
    {1112, "S17-高级参数项", StepLink::None, ON(s.m_bUseTestDevice.load() == 0),
     &CDevTestSession::m_nAdvancedResult},
    {13, nullptr, StepLink::None, ON(s.m_run.iSetCapabilities != 0),
     &CDevTestSession::m_nCapabilitiesResult},
    {14, nullptr, StepLink::None, ON(s.bCloudShow != 0), &CDevTestSession::m_nCloudSimResult},
    {15, "38-电量显示定制", StepLink::None, ON(s.bPowerShow != 0),
     &CDevTestSession::m_nPowerShowResult},
    {16, "40-录像码流定制", StepLink::None, ON(s.bVideoStreamSet != 0),
     &CDevTestSession::m_nVideoStreamSetResult},
    // The LED, PIR, audio, key, G-sensor, stitching and 4G steps look at
    // the camera themselves before they start and leave by their own exit
    // (most by the failed list's "网络断开，检测退出"), so the table does not
    // check it for them.
    {17, "S9-LED灯", StepLink::None, ON(s.bLed != 0), &CDevTestSession::m_nLedResult},
    {18, "S11-人体感应器", StepLink::None, ON(s.bPIR != 0), &CDevTestSession::m_nPIRResult},
    // The audio body takes the shared audio token also with the item off.
    {19, "S12-音频", StepLink::None, ON(true), &CDevTestSession::m_nAudioResult},
    {20, "S13-录像键", StepLink::None, ON(s.bRecKey != 0), &CDevTestSession::m_nRecKeyResult},
    {21, "S21-对码键", StepLink::None, ON(s.bMCKey != 0), &CDevTestSession::m_nMCKeyResult},
    {22, "S37-通话键", StepLink::None, ON(s.bCallKey != 0), &CDevTestSession::m_nCallKeyResult},
    {23, "S8-WIFI模块", StepLink::Before, ON(s.bWIFIModule != 0),
     &CDevTestSession::m_nWIFIModuleResult},
    {24, "S39-上网WIFI模块", StepLink::Before, ON(s.bNetWIFIModule != 0),
     &CDevTestSession::m_nNetWIFIModuleResult},
    {25, "S27-GSensor", StepLink::None, ON(s.bGSensor.load() != 0),
     &CDevTestSession::m_nGSensorResult},
    {26, nullptr, StepLink::None, ON(s.bRTC != 0), nullptr},  // RTC running check (needs step 9)
    {27, "S14-图像拼接", StepLink::None, ON(s.bStitching != 0),
     &CDevTestSession::m_nStitchingResult},
    {28, "42-无线MAC烧录", StepLink::None, ON(s.m_run.bBurnWMAC != 0),
     &CDevTestSession::m_nBurnWMacResult},
    {29, "S18-WiFi Mac", StepLink::None, ON(s.bwifimac != 0), &CDevTestSession::m_nWifiMacResult},
    {30, "S25-有线Mac地址", StepLink::None,
     ON(!cfg::ReadText(cfg::IPCChecParam::wiredbeginmac, cfg::kSession).empty()),
     &CDevTestSession::m_nWiredMacResult},
    {31, "S24-蓝牙模块", StepLink::None, ON(s.bBluetooth.load() != 0),
     &CDevTestSession::m_nBluetoothResult},
    // The valid-area body reads the circle also without the calibration.
    {32, "S19-有效区域", StepLink::Before, ON(true), &CDevTestSession::m_nValidAreaResult},
    {33, "S20-云台控制", StepLink::Before, ON(s.bYTCtrl != 0), &CDevTestSession::m_nYTCtrlResult},
    {34, "34-红外灯", StepLink::Before, ON(s.bInfraRedLight != 0),
     &CDevTestSession::m_nInfraRedLightResult},
    {35, "S22-白光灯", StepLink::Before, ON(s.bWhiteLight != 0),
     &CDevTestSession::m_nWhiteLightResult},
    {36, "S35-报警灯", StepLink::Before, ON(s.bAlarmLight != 0),
     &CDevTestSession::m_nAlarmLightResult},
    // The battery item checks the camera itself: a lost camera ends its
    // dialog and forgets the dialog's verdict.
    {37, "S26-电池管理芯片", StepLink::None, ON(s.bBatteryChip.load() != 0),
     &CDevTestSession::m_nBatteryChipResult},
    {38, "S34-扫码二维码", StepLink::Before, ON(s.bScanCode != 0),
     &CDevTestSession::m_nScanCodeResult},
    {39, "S15-复位键", StepLink::None, ON(s.bResetKey != 0), &CDevTestSession::m_nResetKeyResult},
    {40, "S28-4G卡测试", StepLink::None, ON(s.m_run.bTest4G != 0), &CDevTestSession::m_n4GResult},
    {41, "S5-SD/TF卡", StepLink::None, ON(s.bSDCard != 0), &CDevTestSession::m_nSDCardResult},
    {42, "S32-删除录像文件", StepLink::None, ON(s.m_run.bSDVideoDel != 0),
     &CDevTestSession::m_nSDVideoDelResult},
    {43, "S33-格式化SD卡", StepLink::None,
     ON(s.m_run.bSDFormat != 0 && s.m_nLastResult.load() == 0),
     &CDevTestSession::m_nSDFormatResult},
};
#undef ON

}  // namespace

void CDevTestSession::SetStepBody(int step, StepBody body) {
    if (body) {
        m_stepBodies[step] = std::move(body);
    } else {
        m_stepBodies.erase(step);
    }
}

void CDevTestSession::ReadRunSettings() {
    using namespace cfg;
    auto readInt = [](const Key& key) { return ReadInt(key, kSession); };
    auto text = [](const Key& key) { return ReadText(key, kSession); };
    auto sameNoCase = [](std::string t, const char* want) {
        for (char& c : t) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return t == want;
    };
    auto trimmed = [](std::string t) {
        const size_t a = t.find_first_not_of(" \t");
        const size_t b = t.find_last_not_of(" \t");
        return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
    };
    bMCKey = readInt(NewParam::bMCKey);
    bYTCtrl = readInt(NewParam::bYTCtrl);
    bWhiteLight = readInt(NewParam::bWhiteLight);
    bAlarmLight = readInt(NewParam::bAlarmLight);
    bInfraRedLight = readInt(NewParam::bInfraRedLight);
    bDANA = readInt(NewParam::bDANA);
    bGSensor = readInt(NewParam::bTestGSensor) != 0 ? 1 : 0;
    bBatteryChip = readInt(NewParam::bTestBattery) != 0 ? 1 : 0;
    bBluetooth = readInt(Bluetooth::bTestBluetooth) != 0 ? 1 : 0;
    m_run.bTest4G = readInt(IPCChecParam::bTest4G) != 0;
    m_run.bOldDevice = readInt(IPCChecParam::bOldDevice) != 0;
    m_sICCID.clear();
    m_sIMEI.clear();
    m_s4GModuleMaker.clear();
    m_4GInfo.Reset();
    m_run.bSDVideoDel = readInt(IPCChecParam::bSDVideoDel) != 0;
    m_run.bSDFormat = readInt(IPCChecParam::bSDFormat) != 0;
    m_run.bUseExtendUID = readInt(IPCChecParam::bUseExtendUID);
    CheckOdmAppLink();
    m_run.bLinkvisualDev = readInt(IPCChecParam::bLinkvisualDev) != 0;
    m_run.bOnOffModeWhiteLight = readInt(NewParam::bOnOffModeWhiteLight) != 0;
    m_run.bOpenFirstWhiteLight = readInt(NewParam::bOpenFirstWhiteLight) != 0;
    m_run.bOpenFirstIRedLight = readInt(NewParam::bOpenFirstIRedLight) != 0;
    m_run.bIRMustToNightMode = readInt(NewParam::bIRMustToNightMode) != 0;
    m_run.bOpenFirstAlarmLight = readInt(NewParam::bOpenFirstAlarmLight) != 0;
    bRTCTest = text(IPCChecParam::bRTCTest) == "true" ? 1 : 0;
    bIRToAlarm = sameNoCase(text(IPCChecParam::bIRToAlarm), "true") ? 1 : 0;
    iIRToAlarmIndex = readInt(IPCChecParam::iIRToAlarmIndex) == 1 ? 1 : 0;
    RunSettings& r = m_run;
    r.iSetCapabilities = readInt(Capabilities::iSetCapabilities) == 1;
    r.bSetPTZ = readInt(Capabilities::bSetPTZ) == 1;
    r.bSupportPTZ = readInt(Capabilities::bSupportPTZ) == 1;
    r.bSetPTZ_H = readInt(Capabilities::bSetPTZ_H) == 1;
    r.bSupportPTZ_H = readInt(Capabilities::bSupportPTZ_H) == 1;
    r.bSetPTZ_V = readInt(Capabilities::bSetPTZ_V) == 1;
    r.bSupportPTZ_V = readInt(Capabilities::bSupportPTZ_V) == 1;
    r.bSetAF = readInt(Capabilities::bSetAF) == 1;
    r.bSupportAF = readInt(Capabilities::bSupportAF) == 1;
    r.bSetPIR = readInt(Capabilities::bSetPIR) == 1;
    r.bSupportPIR = readInt(Capabilities::bSupportPIR) == 1;
    r.bSetModel = readInt(Capabilities::bSetModel) == 1;
    r.NewModel = trimmed(text(Capabilities::NewModel));
    r.bSetLight = readInt(Capabilities::bSetLight) == 1;
    r.bSupportLight = readInt(Capabilities::bSupportLight) == 1;
    r.bSetIR = readInt(Capabilities::bSetIR) == 1;
    r.bSupportIR = readInt(Capabilities::bSupportIR) == 1;
    r.bSetTwoTalk = readInt(Capabilities::bSetTwoTalk) == 1;
    r.bSupportTwoTalk = readInt(Capabilities::bSupportTwoTalk) == 1;
    r.bCloudSim = readInt(Capabilities::bCloudSim) == 1;
    r.bSupportCloudSim = readInt(Capabilities::bSupportCloudSim) == 1;
    r.bAPNQRPair = readInt(Capabilities::bAPNQRPair) == 1;
    r.bSupportAPNQRPair = readInt(Capabilities::bSupportAPNQRPair) == 1;
    r.bReleaseDate = text(NewParam::bReleaseDate) == "true";
    r.ReleaseDate = r.bReleaseDate ? trimmed(text(NewParam::ReleaseDate)) : std::string();
    r.bBurnWMAC = sameNoCase(text(IPCChecParam::bBurnWMAC), "true");
    r.WMacBatchNo = text(IPCChecParam::WMacBatchNo);
    r.lablePrintIndex = readInt(NewParam::lablePrintIndex);
}

std::string CDevTestSession::WithoutClosingMark(std::string_view text) {
    std::string out(text);
    static const std::string kWide = "！";
    if (out.size() >= kWide.size() &&
        out.compare(out.size() - kWide.size(), kWide.size(), kWide) == 0) {
        out.resize(out.size() - kWide.size());
    } else if (!out.empty() && out.back() == '!') {
        out.pop_back();
    }
    return out;
}

void CDevTestSession::MarkItemFailed() {
    if (m_bRetesting.load() != 0) {
        m_bRetestFailed = 1;
    } else {
        m_nLastResult = 1;
    }
}

void CDevTestSession::ReportItem(std::string_view text, bool passed, Flag& verdict) {
    ShowStatus(text);
    const std::string first =
        m_bRetesting.load() != 0 ? WithoutClosingMark(text) : std::string(text);
    WriteChannelLog(m_nWndIndex, first.c_str());
    verdict = passed ? 0 : 1;
    ListResult(text, passed ? 1 : 0);
    if (!passed) {
        MarkItemFailed();
    }
}

bool CDevTestSession::EndRunLinkLost(bool& ended) {
    ShowStatus("网络断开，检测退出");
    FinishFailed();
    ended = true;
    return false;
}

bool CDevTestSession::RunStep(const StepRow& row, bool& ended) {
    if (!row.enabled(*this)) {
        return true;
    }
    if (row.link == StepLink::Before && m_bTestRunning.load() == 0) {
        return EndRunLinkLost(ended);
    }
    if (row.start != nullptr) {
        ShowStatus(std::string("\r\n开始检测") + row.start + ":");
        Log(std::string("开始检测") + row.start);
    }
    StepEnd end = StepEnd::Done;
    const auto found = m_stepBodies.find(row.body != 0 ? row.body : row.number);
    if (found != m_stepBodies.end()) {
        end = found->second(*this);
    } else if (row.own != nullptr) {
        end = row.own(*this);
    } else {
        if (row.label == nullptr) {
            return true;  // nothing of its own to judge
        }
        // An enabled item that nobody implements fails, so no camera passes
        // an item it was never tested for.
        const std::string text = std::string(row.label) + " 测试项未实现";
        ShowStatus(text);
        ListResult(text, 0);
        if (row.verdict != nullptr) {
            (this->*row.verdict) = 1;
        }
        MarkItemFailed();
        return true;
    }
    if (end == StepEnd::LinkLost || (row.link == StepLink::After && m_bTestRunning.load() == 0)) {
        return EndRunLinkLost(ended);
    }
    return true;
}

bool CDevTestSession::CapabilitiesRefused(IPreviewCell* cell) {
    std::string reason;
    const int capabilities = CheckCapabilities(reason);
    if (capabilities == 0) {
        return false;
    }
    WriteChannelLog(m_nWndIndex, "能力集校验失败");
    Log(reason);
    if (cell != nullptr) {
        cell->AddOverlayText(reason, 0);
    }
    if (capabilities == 1) {
        const std::string text = "不是【" + BelongCNName + " (" + BelongFieldName + ")】版";
        if (cell != nullptr) {
            cell->AddOverlayText(text, 0);
        }
        Log(text);
    }
    return true;
}

bool CDevTestSession::CapabilityFlagsRefreshFailed() {
    if (m_bTestRunning.load() == 0 || (iDeviceTypeIndex == 2 && m_run.iSetCapabilities == 0)) {
        return false;
    }
    const auto body = m_stepBodies.find(kRunStepCount);
    const bool refreshed = body != m_stepBodies.end() ? body->second(*this) == StepEnd::Done
                                                      : RefreshCapabilityFlags();
    if (refreshed) {
        return false;
    }
    ListResult("刷新能力集标识失败", 0);
    WriteChannelLog(m_nWndIndex, "刷新设备的部分能力集标识时 获取能力集请求失败");
    return true;
}

int CDevTestSession::RunTests() {
    if (InMainWindowMode()) {
        return RunTestsInMainWindow();
    }
    if (m_nWndIndex == -1) {
        return -1;
    }
    if (m_run.bConfigValid == 0) {
        WriteLog("配置文件有误，无法开始产测，请检查后重试!");
        pl::ShowUserMessage("配置文件有误，无法开始产测，请检查后重试!", "", pl::MB_OK);
        return -1;
    }
    // Prologue: verdicts of this run, flags, settings re-read. The session
    // lives as long as its window and tests camera after camera: every
    // verdict a run can write starts undecided, so one this run does not
    // write (a step the camera was lost before, an OEM document that could
    // not be read, the label check that only a passed finish makes) never
    // stands in this camera's lists and uploaded result with the value the
    // last camera left, and a light whose prompt takes the first verdict it
    // sees (the alarm light) never finds the last camera's answer there.
    for (Flag* f : {&m_nValidAreaResult,
                    &m_nYTCtrlResult,
                    &m_nWhiteLightResult,
                    &m_nInfraRedLightResult,
                    &m_nBluetoothResult,
                    &m_nBatteryChipResult,
                    &m_nSnRegisterResult,
                    &m_nWIFIModuleResult,
                    &m_nNetWIFIModuleResult,
                    &m_nWifiFailReason,
                    &m_nNetWifiFailReason,
                    &m_nSDFormatResult,
                    &m_nSDVideoDelResult,
                    &m_nScanCodeResult,
                    &m_nWifiMacResult,
                    &m_nResetKeyResult,
                    &m_nRecKeyResult,
                    &m_nAudioResult,
                    &m_nPIRResult,
                    &m_nLedResult,
                    &m_nWiredMacResult,
                    &m_nMCKeyResult,
                    &m_nGSensorResult,
                    &m_nDANAResult,
                    &m_nCallKeyResult,
                    &m_nPowerShowResult,
                    &m_nVideoStreamSetResult,
                    &m_nRecoveryFactoryResult,
                    &m_nDevIDResult,
                    &m_nDevVersionResult,
                    &m_nEncryptionChipResult,
                    &m_nNetworkResult,
                    &m_nSDCardResult,
                    &m_nRTCResult,
                    &m_nReleaseDateResult,
                    &m_nCustomVoiceResult,
                    &m_nChangeSoundResult,
                    &m_nOemWhiteLightResult,
                    &m_nOemInFraRedResult,
                    &m_nOemAlarmLightResult,
                    &m_nIRToAlarmResult,
                    &m_nYTCustomResult,
                    &m_nStitchingResult,
                    &m_nBurnWMacResult,
                    &m_nLabelIDResult,
                    &m_nAlarmLightResult,
                    &m_nAdvancedResult,
                    &m_nLp2pResult,
                    &m_nCapabilitiesResult,
                    &m_nCloudSimResult}) {
        *f = -1;
    }
    for (Flag* f : {&m_nLastResult, &m_nPIRTriggerCount, &m_nWifiTxSignal, &m_nWifiRxSignal,
                    &m_nWifiDiffTxSignal, &m_nWifiDiffRxSignal, &m_bResetKeyDone, &m_bCallKeyDone,
                    &m_bPIRDone, &m_bScanCodeDone, &m_bRecKeyDone, &m_bAudioDone, &m_bLedDone,
                    &m_bMCKeyDone, &m_bGSensorDone, &m_bManualYTTest}) {
        *f = 0;
    }
    m_bWifiModuleDone = 1;
    m_bNetWifiModuleDone = 1;
    // How the Wi-Fi signal was measured and why a scan failed belong to one
    // camera: only this camera's Wi-Fi test sets them again, so the lists
    // never take the last camera's route or reason for this one.
    bTestWiFiSingalBySearch = 0;
    m_sWifiScanInfo.clear();
    m_sNetWifiScanInfo.clear();
    // Only the Wi-Fi module test's AP-mode question clears it; a camera
    // judged another way is not reported as "not in AP mode".
    m_bWifiApMode = 1;
    ReadRunSettings();
    // Labels allowed, no extended ID, no factory-server failure of the
    // camera before: a camera failing early must not carry its text.
    m_bPrintAllowed = 1;
    m_sExtendId.clear();
    m_bFactoryServerFlag = 0;
    m_sFactoryServerText.clear();

    IPreviewCell* cell = Cell();
    if (cell != nullptr) {
        cell->ClearOverlay();
    }

    if (CapabilitiesRefused(cell)) {
        m_nLastResult = 1;
        return 0;
    }

    const bool anyItem = bDevID || bDevVersion || bSDCard || bNetwork || bWIFIModule || bRTC ||
                         bResetKey || bAudio || bEncryptionChip || bRecoveryFactory || bLed ||
                         bChangeSound || bPIR || bLabelID || m_run.bSDVideoDel || m_run.bSDFormat ||
                         bYTCtrl || m_run.bTest4G || bWhiteLight || bInfraRedLight || bCallKey ||
                         bNetWIFIModule || bScanCode || bAlarmLight;
    if (!anyItem) {
        ShowStatus("未选择测试项");
        return 0;
    }
    if (bPIRdebug != 0) {
        ShowStatus("开启人体感应调试，请尝试触发......");
        return 0;
    }

    cfg::DailyCounts counts;
    cfg::AddToCounter(cfg::IPCChecParam::nTotalNum, 1, counts);
    nTotalNum = counts.total;
    ShowStatus("==========第[ " + std::to_string(counts.total) + " ]次测试==========");

    auto infoLine = [&](const std::string& text) {
        if (cell != nullptr) {
            cell->AddOverlayResult(text, 5);
        }
        Log(text);
    };
    infoLine("窗口号:" + std::to_string(m_nWndIndex + 1));
    for (const std::string& line : DeviceIdOverlayLines(m_sDevSerial)) {
        infoLine(line);
    }
    infoLine("版本:" + m_sFirmwareVersion);
    infoLine("型号:" + m_sDevModel);
    if (m_run.bReleaseDate != 0) {
        infoLine("日期:" + m_sReleaseDate);
    }
    if (m_nAudioStreamMode != 0) {
        if (DisableAudioEncoder(m_nAudioStreamMode) == 0) {
            const char* text = m_nAudioStreamMode == 1 ? "打开音频解码" : "关闭音频解码";
            ShowStatus(text);
            WriteChannelLog(m_nWndIndex, text);
        }
    }
    if (iDeviceTypeIndex == 2) {
        pl::Sleep(2500);
    }

    // The steps, in table order.
    bool ended = false;
    for (const StepRow& row : kSteps) {
        if (row.number == 32) {
            // Grace for a pending LED or audio verdict.
            if (bLed != 0 && m_nLedResult.load() == -1) {
                pl::Sleep(1000);
            }
            if (bAudio != 0 && m_nAudioResult.load() == -1) {
                pl::Sleep(1000);
            }
        }
        if (!RunStep(row, ended)) {
            return 0;
        }
    }
    // Step 44: the capability flags refresh.
    if (CapabilityFlagsRefreshFailed()) {
        m_nLastResult = 1;
    }

    // Final dispatch.
    if (m_bTestRunning.load() == 0) {
        ListResult("网络断开，检测退出", 0);
        FinishFailed();
        return 0;
    }
    if (m_nLastResult.load() != 0) {
        ShowStatus("检测不合格");
        FinishFailed();
        return 0;
    }
    if (bRecordIDBelong != 0) {
        if (!InsertIdBelongRecord(m_sDevSerial, m_sMakerName, m_sMakerCode, m_sDealerName,
                                  m_sDealerCode, m_sDevModel, "")) {
            ShowStatus("保存设备ID归属 失败 ");
            WriteChannelLog(m_nWndIndex, "保存设备ID归属 失败，保存到数据库失败");
            ListResult("保存设备ID归属 失败 ", 0);
            FinishFailed();
            return 0;
        }
    }
    if (bDov != 0 && !RegisterSerialNumber()) {
        return 0;
    }
    if (!FinishPassed()) {
        m_nLastResult = 1;
    }
    return 0;
}
