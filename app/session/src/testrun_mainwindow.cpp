// The main window's test run of its one camera: the same step runner as the
// preview windows' run (testrun.cpp) over the main window's own table, with
// its own prologue and finish (see session/mainwindowflow.h).
//
// The main window's run is the older of the two: it lacks several items of
// the windows' run, orders some differently (the SD card right after the
// wired network, the factory reset inside the run, the 4G item before the
// reset key) and, after each step that waits for a dialog or a step thread,
// ends the run when the camera is no longer connected. Each row runs the
// item body of the windows' run that performs the same operation; the few
// rows with no such body carry their own.
#include <iterator>
#include <string>

#include "common/logfile.h"
#include "pl/time.h"
#include "production/idbelongexport.h"
#include "production/recorderror.h"
#include "session/devtestsession.h"
#include "session/mainwindowflow.h"
#include "session/sessionoutput.h"
#include "session/testdevice.h"
#include "settings/stationcounters.h"
#include "settings/stationini.h"
#include "steptable.h"

namespace {

using Flag = CDevTestSession::Flag;

// Rows that run no installed body.
constexpr int kOwnBody = -1;

#define ON(expr)                           \
    [](const CDevTestSession& s) -> bool { \
        (void)s;                           \
        return (expr);                     \
    }

StepEnd AudioStreamSetting(CDevTestSession& s) {
    if (s.DisableAudioEncoder(s.m_nAudioStreamMode) == 0) {
        const char* text = s.m_nAudioStreamMode == 1 ? "打开音频解码" : "关闭音频解码";
        s.ShowStatus(text);
        s.Log(text);
    }
    return StepEnd::Done;
}

StepEnd SettleBeforeItems(CDevTestSession&) {
    pl::Sleep(2500);
    return StepEnd::Done;
}

// The valid-area item judges the read of the circle; no calibration
// verdict is awaited here.
StepEnd ValidAreaRead(CDevTestSession& s) {
    const bool passed = s.GetValidAreaParams() == 0;
    s.ReportItem(passed ? "有效区域检测合格!" : "有效区域检测失败!", passed, s.m_nValidAreaResult);
    return StepEnd::Done;
}

// The factory reset runs inside the main window's run: a gateway through
// its test-device object, a camera by its reset request.
StepEnd FactoryReset(CDevTestSession& s) {
    const int rc = s.m_bUseTestDevice.load() != 0
                       ? s.WithTestDevice([](ITestDevice& device) { return device.FactoryReset(); })
                       : s.ResetToDefaults();
    s.ReportItem(rc == 0 ? "恢复出厂设置成功!" : "恢复出厂设置失败!", rc == 0,
                 s.m_nRecoveryFactoryResult);
    return StepEnd::Done;
}

// The Bluetooth row: the operator's verdict from the main window's
// Bluetooth tool window, not the camera's own result.
StepEnd BluetoothByDialog(CDevTestSession& s) {
    IMainWindowFlow* flow = s.MainWindowFlow();
    const int rc = flow != nullptr ? flow->TestBluetoothByDialog() : 1;
    if (rc == -2) {
        return StepEnd::Done;
    }
    if (rc == 0) {
        s.m_nBluetoothResult = 0;
        return StepEnd::Done;
    }
    s.m_nBluetoothResult = 1;
    s.MarkItemFailed();
    return rc == -1 ? StepEnd::LinkLost : StepEnd::Done;
}

bool WiredMacModel(const CDevTestSession& s) {
    return s.m_sDevModel == "TR-58-3";
}

// The main window's table, in its order. Rows name the body of the
// windows' run that performs their operation (its step number).
const StepRow kMainWindowSteps[] = {
    {1, nullptr, StepLink::None, ON(s.m_nAudioStreamMode != 0), nullptr, kOwnBody,
     AudioStreamSetting},
    {2, nullptr, StepLink::None, ON(s.iDeviceTypeIndex == 2), nullptr, kOwnBody, SettleBeforeItems},
    {3, "设备ID", StepLink::None, ON(s.bDevID != 0), &CDevTestSession::m_nDevIDResult, 1},
    {4, nullptr, StepLink::None, ON(true), nullptr, 2},  // lens type
    {5, "设备版本", StepLink::None, ON(s.bDevVersion != 0), &CDevTestSession::m_nDevVersionResult,
     3},
    {6, "授权校验", StepLink::None, ON(s.bEncryptionChip != 0),
     &CDevTestSession::m_nEncryptionChipResult, 4},
    {7, "DANA验证", StepLink::None, ON(s.bDANA != 0), &CDevTestSession::m_nDANAResult, 5},
    {8, "有线网卡", StepLink::None, ON(s.bNetwork != 0), &CDevTestSession::m_nNetworkResult, 6},
    {9, "SD/TF卡", StepLink::None, ON(s.bSDCard != 0), &CDevTestSession::m_nSDCardResult, 41},
    // The battery chip's start opens its window; the chip's verdict (row
    // 31) is the operator's answer there, so a retest of the chip starts here.
    {10, nullptr, StepLink::None, ON(true), &CDevTestSession::m_nBatteryChipResult, 8},
    {11, "RTC", StepLink::None, ON(s.bRTC != 0 || s.bRTCTest != 0), &CDevTestSession::m_nRTCResult,
     9},
    // The clock's running check that an older camera interface leaves for later.
    {11, nullptr, StepLink::None, ON(s.bRTC != 0), nullptr, 26},
    {12, "切换声音", StepLink::None, ON(s.m_bUseTestDevice.load() != 0 && s.bChangeSound != 0),
     &CDevTestSession::m_nChangeSoundResult, 11},
    {13, "LP2P定制", StepLink::None, ON(s.m_bUseTestDevice.load() != 0),
     &CDevTestSession::m_nLp2pResult, 12},
    // The operation decides what to change, as in the windows' run.
    {14, "高级参数项", StepLink::None, ON(s.m_bUseTestDevice.load() == 0),
     &CDevTestSession::m_nAdvancedResult, 1112},
    {15, "LED灯", StepLink::After, ON(s.bLed != 0), &CDevTestSession::m_nLedResult, 17},
    {16, "人体感应器", StepLink::After, ON(s.bPIR.load() != 0), &CDevTestSession::m_nPIRResult, 18},
    {17, "音频", StepLink::After, ON(s.bAudio != 0), &CDevTestSession::m_nAudioResult, 19},
    {18, "录像键", StepLink::After, ON(s.bRecKey != 0), &CDevTestSession::m_nRecKeyResult, 20},
    {19, "对码键", StepLink::After, ON(s.bMCKey != 0), &CDevTestSession::m_nMCKeyResult, 21},
    {20, "WIFI模块", StepLink::After, ON(s.bWIFIModule != 0), &CDevTestSession::m_nWIFIModuleResult,
     23},
    {21, "GSensor", StepLink::After, ON(s.bGSensor.load() != 0), &CDevTestSession::m_nGSensorResult,
     25},
    {22, "图像拼接", StepLink::After, ON(s.bStitching != 0), &CDevTestSession::m_nStitchingResult,
     27},
    {23, "WiFi Mac", StepLink::None, ON(s.bwifimac != 0 && !WiredMacModel(s)),
     &CDevTestSession::m_nWifiMacResult, 29},
    {24, "有线Mac地址", StepLink::None,
     ON(WiredMacModel(s) &&
        !cfg::ReadText(cfg::IPCChecParam::wiredbeginmac, cfg::kMainWnd).empty()),
     &CDevTestSession::m_nWiredMacResult, 30},
    {25, "蓝牙模块", StepLink::After, ON(s.bBluetooth.load() != 0),
     &CDevTestSession::m_nBluetoothResult, kOwnBody, BluetoothByDialog},
    {26, "有效区域", StepLink::None, ON(s.iShowAreaIndex == 0),
     &CDevTestSession::m_nValidAreaResult, kOwnBody, ValidAreaRead, "有效区域"},
    {27, "云台控制", StepLink::After, ON(s.bYTCtrl != 0), &CDevTestSession::m_nYTCtrlResult, 33},
    {28, "红外灯", StepLink::After, ON(s.bInfraRedLight != 0),
     &CDevTestSession::m_nInfraRedLightResult, 34},
    {29, "白光灯", StepLink::After, ON(s.bWhiteLight != 0), &CDevTestSession::m_nWhiteLightResult,
     35},
    {30, "恢复出厂设置", StepLink::None, ON(s.bRecoveryFactory != 0),
     &CDevTestSession::m_nRecoveryFactoryResult, kOwnBody, FactoryReset, "恢复出厂设置"},
    {31, "电池管理芯片", StepLink::After, ON(s.bBatteryChip.load() != 0),
     &CDevTestSession::m_nBatteryChipResult, 37},
    {32, "4G卡测试", StepLink::After, ON(s.m_run.bTest4G != 0), &CDevTestSession::m_n4GResult, 40},
    {33, "复位键", StepLink::After, ON(s.bResetKey != 0), &CDevTestSession::m_nResetKeyResult, 39},
    {34, "删除录像文件", StepLink::None, ON(s.m_run.bSDVideoDel != 0),
     &CDevTestSession::m_nSDVideoDelResult, 42},
    {35, "格式化SD卡", StepLink::None, ON(s.m_run.bSDFormat != 0 && s.m_nLastResult.load() == 0),
     &CDevTestSession::m_nSDFormatResult, 43},
};
#undef ON

}  // namespace

void CDevTestSession::ReadMainWindowRunSettings() {
    using namespace cfg;
    auto readInt = [](const Key& key) { return ReadInt(key, kMainWnd); };
    bMCKey = readInt(NewParam::bMCKey);
    bYTCtrl = readInt(NewParam::bYTCtrl);
    bAutoYTCtrlByDev = readInt(NewParam::bAutoYTCtrlByDev);
    bAutoTestYTCtrl = readInt(NewParam::bAutoTestYTCtrl);
    bWhiteLight = readInt(NewParam::bWhiteLight);
    bInfraRedLight = readInt(NewParam::bInfraRedLight);
    bDANA = readInt(NewParam::bDANA);
    // The serial registration's switch: the finish lists it as the run
    // step registers by it.
    bDov = readInt(NewParam::bDov);
    bGSensor = readInt(NewParam::bTestGSensor) != 0 ? 1 : 0;
    bBatteryChip = readInt(NewParam::bTestBattery) != 0 ? 1 : 0;
    bBluetooth = readInt(Bluetooth::bTestBluetooth) != 0 ? 1 : 0;
    RunSettings& r = m_run;
    r.bTest4G = readInt(IPCChecParam::bTest4G) != 0;
    r.bUploadICCIDIMEI = readInt(IPCChecParam::bUploadICCIDIMEI);
    r.bSDVideoDel = readInt(IPCChecParam::bSDVideoDel) != 0;
    r.bSDFormat = readInt(IPCChecParam::bSDFormat) != 0;
    r.bAllowSucReTest = readInt(IPCChecParam::bAllowSucReTest);
    r.bUseExtendUID = readInt(IPCChecParam::bUseExtendUID);
    CheckOdmAppLink();
    r.bLinkvisualDev = readInt(IPCChecParam::bLinkvisualDev) != 0;
    r.bOnOffModeWhiteLight = readInt(NewParam::bOnOffModeWhiteLight) != 0;
    r.bOpenFirstWhiteLight = readInt(NewParam::bOpenFirstWhiteLight) != 0;
    r.bOpenFirstIRedLight = readInt(NewParam::bOpenFirstIRedLight) != 0;
    // On only for exactly "true" ("TRUE" leaves the RTC item off).
    bRTCTest = IsOn(IPCChecParam::bRTCTest, kMainWnd) ? 1 : 0;
}

int CDevTestSession::RunTestsInMainWindow() {
    IMainWindowFlow* flow = MainWindowFlow();
    ReadMainWindowRunSettings();
    // Each camera starts with its label allowed; the device-type rules may
    // block it again during this run. Nothing of the last camera's print
    // (its extended ID, its factory-server failure, a 4G card its label did
    // not use up) reaches this camera's label, lists or record.
    m_bPrintAllowed = 1;
    m_sExtendId.clear();
    m_bFactoryServerFlag = 0;
    m_sFactoryServerText.clear();
    m_sICCID.clear();
    m_sIMEI.clear();
    m_s4GModuleMaker.clear();

    EnableRunButtons(false, false);
    if (flow != nullptr) {
        flow->SetResult("测试中...", 0);
    }
    for (Flag* f : {&m_nDevIDResult,         &m_nDevVersionResult,  &m_nEncryptionChipResult,
                    &m_nDANAResult,          &m_nNetworkResult,     &m_nSDCardResult,
                    &m_nRTCResult,           &m_nChangeSoundResult, &m_nLp2pResult,
                    &m_nAdvancedResult,      &m_nLedResult,         &m_nPIRResult,
                    &m_nAudioResult,         &m_nRecKeyResult,      &m_nMCKeyResult,
                    &m_nWIFIModuleResult,    &m_nWifiFailReason,    &m_nGSensorResult,
                    &m_nStitchingResult,     &m_nWifiMacResult,     &m_nWiredMacResult,
                    &m_nBluetoothResult,     &m_nValidAreaResult,   &m_nYTCtrlResult,
                    &m_nInfraRedLightResult, &m_nWhiteLightResult,  &m_nRecoveryFactoryResult,
                    &m_nBatteryChipResult,   &m_nResetKeyResult,    &m_nSDVideoDelResult,
                    &m_nSDFormatResult,      &m_nSnRegisterResult,  &m_nLabelIDResult,
                    &m_nOemWhiteLightResult, &m_nOemInFraRedResult, &m_nYTCustomResult}) {
        *f = -1;
    }
    for (Flag* f :
         {&m_nLastResult, &m_nPIRTriggerCount, &m_bResetKeyDone, &m_bPIRDone, &m_bRecKeyDone,
          &m_bAudioDone, &m_bLedDone, &m_bMCKeyDone, &m_bGSensorDone, &m_bManualYTTest}) {
        *f = 0;
    }
    m_bWifiModuleDone = 1;
    if (flow != nullptr) {
        flow->ClearRunDisplay();
    }

    // The main window's sixteen main item switches.
    const bool anyItem = bDevID || bDevVersion || bSDCard || bNetwork || bWIFIModule || bRTC ||
                         bResetKey || bAudio || bEncryptionChip || bRecoveryFactory || bLed ||
                         bChangeSound || bPIR || bLabelID || m_run.bSDVideoDel || m_run.bSDFormat;
    if (!anyItem) {
        ShowStatus("未选择测试项");
        EnableRunButtons(true, false);
        return 0;
    }
    if (bPIRdebug != 0) {
        ShowStatus("开启人体感应调试，请尝试触发......");
        EnableRunButtons(true, true);
        return 1;
    }

    // Counted in the stored total: the four windows count into it too.
    cfg::DailyCounts counts;
    cfg::AddToCounter(cfg::IPCChecParam::nTotalNum, 1, counts);
    nTotalNum = counts.total;
    const std::string banner =
        "==========第[ " + std::to_string(counts.total) + " ]次测试==========";
    ShowStatus(banner);
    Log(banner);

    bool ended = false;
    for (const StepRow& row : kMainWindowSteps) {
        if (!RunStep(row, ended)) {
            return 0;
        }
    }

    if (m_bTestRunning.load() == 0) {
        ShowStatus("网络断开，检测退出");
        FinishFailed();
        return 0;
    }
    if (m_nLastResult.load() != 0) {
        FinishFailed();
        return 0;
    }
    if (bRecordIDBelong != 0) {
        // The export shows its own box when no day file is open.
        const int rc = IdBelongExport::GetInstance().BuildUploadText(m_sDevSerial, m_sMakerCode,
                                                                     m_sDealerCode, m_sDevModel);
        if (rc != kRecordOk) {
            FinishFailed();
            ShowStatus("\r\n保存设备ID归属 失败 ");
            Log("保存设备ID归属 失败，ID归属文件创建失败");
            return 0;
        }
    }
    if (flow != nullptr && !flow->SaveIdAndRegisterSerial()) {
        return 0;
    }
    FinishPassed();
    return 1;
}

bool CDevTestSession::RerunFailedMainWindowRows() {
    // Which rows run again is decided on the verdicts the last run left: a
    // row run again (the battery chip's start clears the chip's verdict)
    // neither drops nor adds a later row.
    constexpr size_t kRows = std::size(kMainWindowSteps);
    bool rerun[kRows] = {};
    // The device ID and the version are judged together: either failing
    // runs both again.
    const bool identityFailed = m_nDevIDResult.load() == 1 || m_nDevVersionResult.load() == 1;
    int rerunNumber = -1;
    for (size_t i = 0; i < kRows; ++i) {
        const StepRow& row = kMainWindowSteps[i];
        if (row.verdict == nullptr) {
            // A row without a verdict of its own ends the item of the row
            // before it (the clock's running check, which gives the RTC
            // verdict on an older interface): it runs again with that row.
            rerun[i] = row.number == rerunNumber;
            continue;
        }
        const bool identityRow = row.verdict == &CDevTestSession::m_nDevIDResult ||
                                 row.verdict == &CDevTestSession::m_nDevVersionResult;
        if ((this->*row.verdict).load() == 1 || (identityRow && identityFailed)) {
            rerun[i] = true;
            rerunNumber = row.number;
        }
    }
    bool ended = false;
    for (size_t i = 0; i < kRows; ++i) {
        if (rerun[i] && !RunStep(kMainWindowSteps[i], ended)) {
            return false;
        }
    }
    return true;
}

void CDevTestSession::EnableRunButtons(bool settings, bool retest) {
    Output().EnableControl(SessionOutput::Control::SettingsButton, settings);
    Output().EnableControl(SessionOutput::Control::RetestButton, retest);
}
