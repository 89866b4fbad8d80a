// The retest of failed items (see session/devtestsession.h): started only
// from the failed finish's retest prompt, on a thread of its own; it runs
// again the items whose verdict is failed (a few also when never run), in
// the retest's own order, then dispatches to one finish.
#include <mutex>

#include "common/logfile.h"
#include "common/previewcell.h"
#include "pl/thread.h"
#include "pl/time.h"
#include "production/idbelongexport.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "session/sessionrun.h"
#include "settings/stationini.h"

namespace {

using S = CDevTestSession;

struct RetestRow {
    int step;  // the run's step number (its body)
    const char* label;
    // Whether the retest looks at the camera before the step. The LED, PIR,
    // key, G-sensor, battery-chip and 4G steps look themselves and leave by
    // their own exit (the battery step also ends its open dialog).
    bool link;
    bool (*runs)(S&);
};

#define WHEN(expr) [](S& s) -> bool { return (expr); }

// Block A, in the retest's order (sync and talk keys after the Wi-Fi
// steps, Bluetooth after the alarm light).
const RetestRow kBlockA[] = {
    {1, "S1-设备ID", false,
     WHEN(s.bDevID != 0 && (s.m_nDevIDResult == 1 || s.m_nDevVersionResult == 1))},
    {3, "S2-设备版本", false,
     WHEN(s.bDevVersion != 0 && (s.m_nDevIDResult == 1 || s.m_nDevVersionResult == 1))},
    {4, "S3-授权校验", false,
     WHEN(s.m_nEncryptionChipResult == 1 && s.bEncryptionChip != 0 && s.m_bUseTestDevice == 0)},
    {5, "S23-DANA验证", false, WHEN(s.m_nDANAResult == 1 && s.bDANA != 0)},
    {6, "S4-有线网卡", false, WHEN(s.m_nNetworkResult == 1 && s.bNetwork != 0)},
    {7, "41-固件发布日期", false, WHEN(s.m_run.bReleaseDate != 0 && s.m_nReleaseDateResult == 1)},
    {8, nullptr, false, WHEN(s.bBatteryChip != 0 && s.m_nBatteryChipResult == 1)},
    {9, "S6-RTC", false, WHEN((s.bRTC != 0 || s.bRTCTest != 0) && s.m_nRTCResult == 1)},
    {10, "S32-定制提示音", false, WHEN(s.bcustomvoice != 0 && s.m_nCustomVoiceResult == 1)},
    {11, "S7-切换声音", false,
     WHEN(s.m_bUseTestDevice != 0 && s.m_nAdvancedResult == 1 && s.bChangeSound != 0)},
    {12, "S17-高级参数项", false,
     WHEN(s.m_bUseTestDevice != 0 && s.m_nAdvancedResult == 1 && s.m_nLp2pResult != -1 &&
          s.m_nLp2pResult != 0)},
    {1112, "S17-高级参数项", false, WHEN(s.m_bUseTestDevice == 0 && s.m_nAdvancedResult == 1)},
    {13, nullptr, false, WHEN(s.m_run.iSetCapabilities != 0 && s.m_nCapabilitiesResult != 0)},
    {14, nullptr, false, WHEN(s.bCloudShow != 0 && s.m_nCloudSimResult == 1)},
    {15, "38-电量显示定制", false, WHEN(s.bPowerShow != 0 && s.m_nPowerShowResult != 0)},
    {16, "40-录像码流定制", false, WHEN(s.bVideoStreamSet != 0 && s.m_nVideoStreamSetResult != 0)},
    {17, "S9-LED灯", false, WHEN(s.m_nLedResult == 1 && s.bLed != 0)},
    {18, "S11-人体感应器", false, WHEN(s.m_nPIRResult == 1 && s.bPIR != 0)},
    // Always: the audio body takes the audio token also when the item is
    // not retested, and checks the camera itself.
    {19, "S12-音频", false, [](S&) { return true; }},
    {20, "S13-录像键", false, WHEN(s.m_nRecKeyResult == 1 && s.bRecKey != 0)},
    {23, "S8-WIFI模块", true, WHEN(s.m_nWIFIModuleResult == 1)},
    {24, "S39-上网WIFI模块", true, WHEN(s.m_nNetWIFIModuleResult == 1)},
    {21, "S21-对码键", false, WHEN(s.bMCKey != 0 && s.m_nMCKeyResult == 1)},
    {22, "S37-通话键", false, WHEN(s.bCallKey != 0 && s.m_nCallKeyResult == 1)},
    {25, "S27-GSensor", false,
     WHEN(cfg::ReadInt(cfg::NewParam::bTestGSensor, cfg::kSession) != 0 &&
          s.m_nGSensorResult == 1)},
    {26, nullptr, false, WHEN(s.bRTC != 0)},
    {27, "S14-图像拼接", false, WHEN(s.m_nStitchingResult == 1)},  // no camera check
    {32, "S19-有效区域", true, WHEN(s.iShowAreaIndex == 0 && s.m_nValidAreaResult == 1)},
    {33, "S20-云台控制", true, WHEN(s.bYTCtrl != 0 && s.m_nYTCtrlResult == 1)},
    {34, "34-红外灯", true, WHEN(s.bInfraRedLight != 0 && s.m_nInfraRedLightResult == 1)},
    {35, "S22-白光灯", true, WHEN(s.bWhiteLight != 0 && s.m_nWhiteLightResult == 1)},
    {36, "S35-报警灯", true, WHEN(s.bAlarmLight != 0 && s.m_nAlarmLightResult == 1)},
    {31, "S24-蓝牙模块", false, WHEN(s.bBluetooth != 0 && s.m_nBluetoothResult == 1)},
    {28, "42-无线MAC烧录", false, WHEN(s.m_run.bBurnWMAC != 0 && s.m_nBurnWMacResult != 0)},
    {29, "S18-WiFi Mac", false, WHEN(s.bwifimac != 0 && s.m_nWifiMacResult != 0)},
    {30, "S25-有线Mac地址", false,
     WHEN(!cfg::ReadText(cfg::IPCChecParam::wiredbeginmac, cfg::kSession).empty() &&
          s.m_nWiredMacResult != 0)},
};

// Block B, always after block A.
const RetestRow kBlockB[] = {
    {37, "S26-电池管理芯片", false, WHEN(s.bBatteryChip != 0)},
    {38, "S34-扫码二维码", true, WHEN(s.m_nScanCodeResult == 1 && s.bScanCode != 0)},
    {39, "S15-复位键", false, WHEN(s.m_nResetKeyResult == 1 && s.bResetKey != 0)},
    {40, "S28-4G卡测试", false, WHEN(s.m_run.bTest4G != 0 && s.m_n4GResult == 1)},
    {41, "S5-SD/TF卡", false, WHEN(s.m_nSDCardResult == 1 && s.bSDCard != 0)},
    {42, "S32-删除录像文件", false, WHEN(s.m_run.bSDVideoDel != 0 && s.m_nSDVideoDelResult == 1)},
    {43, "S33-格式化SD卡", false,
     WHEN(s.m_bRetestFailed == 0 && s.m_run.bSDFormat != 0 &&
          (s.m_nSDFormatResult == 1 || s.m_nSDFormatResult == -1))},
};
#undef WHEN

std::mutex g_mainWindowRowsLock;
MainWindowRetestRows g_mainWindowRows;  // g_mainWindowRowsLock

// The main window's retest: its failed items again in the order of its own
// run, then one finish. 1 after the retest, 0 when the camera was lost or
// the ID-belonging line could not be written.
int MainWindowRetest(S& s) {
    s.ShowStatus("\r\n\r\n正在进行失败项测试:");
    if (s.iShowAreaIndex == 0) {
        s.GetValidAreaParams();  // the main window shows the area it read
    }
    for (S::Flag* f :
         {&s.m_bResetKeyDone, &s.m_bCallKeyDone, &s.m_bPIRDone, &s.m_bScanCodeDone,
          &s.m_bRecKeyDone, &s.m_bAudioDone, &s.m_bLedDone, &s.m_bMCKeyDone, &s.m_bGSensorDone,
          &s.m_bWifiModuleDone, &s.m_nPIRTriggerCount, &s.m_bRetestFailed}) {
        *f = 0;
    }
    s.Output().ResultLine("测试中...", 0);
    // The identity is read again below; one retest at a time.
    SessionOutput& out = s.Output();
    out.SetControlText(SessionOutput::Control::DeviceIdBox, "");
    out.SetControlText(SessionOutput::Control::VersionBox, "");
    out.EnableControl(SessionOutput::Control::SettingsButton, false);
    out.EnableControl(SessionOutput::Control::RetestButton, false);
    std::string version, id, model;
    if (s.m_bUseTestDevice.load() != 0) {
        s.QueryGatewayInfo(version, id, model);
    } else {
        s.QueryDeviceInfo(version, id, model);
    }

    if (s.m_nLastResult.load() == 1) {
        MainWindowRetestRows rows;
        {
            std::lock_guard<std::mutex> lock(g_mainWindowRowsLock);
            rows = g_mainWindowRows;
        }
        // The failed rows of the run's own table (tests may stand in).
        const bool linked = rows ? rows(s) : s.RerunFailedMainWindowRows();
        if (!linked) {
            return 0;  // the camera was lost: the rows finished it
        }
    } else {
        s.ShowStatus("没有失败项!");
        s.Output().ChannelLog("没有失败项");
    }

    const int format = s.m_nSDFormatResult.load();
    if (s.m_bRetestFailed.load() == 0 && s.m_run.bSDFormat != 0 && (format == 1 || format == -1)) {
        s.ShowStatus("\r\n开始格式化SD卡");
        const bool formatted = s.DeleteRecordFiles("format") == 0;
        s.m_nSDFormatResult = formatted ? 0 : 1;
        if (!formatted) {
            s.m_bRetestFailed = 1;  // a card left unformatted does not pass
        }
        pl::Sleep(500);
    }

    if (s.m_bTestRunning.load() == 0) {
        s.FinishFailed();
        return 0;
    }
    if (s.m_bRetestFailed.load() != 0) {
        s.m_nLastResult = 1;
        s.FinishFailed();
        return 1;
    }
    if (s.bRecordIDBelong != 0 &&
        IdBelongExport::GetInstance().BuildUploadText(
            s.m_sDevSerial, s.m_sMakerCode, s.m_sDealerCode, s.m_sDevModel) != kRecordOk) {
        s.ShowStatus("\r\n保存设备ID归属 失败 ");
        s.Output().ChannelLog("保存设备ID归属 失败，ID归属文件创建失败");
        s.FinishFailed();
        return 0;
    }
    s.m_nLastResult = 0;
    s.FinishPassed();
    const std::string& deviceId = s.m_sDevSerial;
    s.ShowStatus("\r\n保存ID号 " + deviceId + (s.SaveIdFile(deviceId) == 1 ? " 成功" : " 失败"));
    return 1;
}

}  // namespace

void SetMainWindowRetestRows(MainWindowRetestRows rows) {
    std::lock_guard<std::mutex> lock(g_mainWindowRowsLock);
    g_mainWindowRows = std::move(rows);
}

bool CDevTestSession::RetestStep(int step, const char* label, bool link) {
    if (link && m_bTestRunning.load() == 0) {
        ShowStatus("网络断开，检测退出");
        m_nLastResult = 1;
        FinishFailed();
        return false;
    }
    if (step == 8) {
        m_nBatteryChipResult = -1;
    }
    const auto body = m_stepBodies.find(step);
    if (body == m_stepBodies.end()) {
        if (label != nullptr) {
            const std::string text = std::string(label) + " 测试项未实现";
            ShowStatus(text);
            ListResult(text, 0);
            m_bRetestFailed = 1;
        }
        return true;
    }
    if (body->second(*this) == StepEnd::LinkLost) {
        ShowStatus("网络断开，检测退出");
        m_nLastResult = 1;
        FinishFailed();
        return false;
    }
    return true;
}

int CDevTestSession::RetestFailedItems() {
    if (InMainWindowMode()) {
        m_bRetesting = 1;
        const int rc = MainWindowRetest(*this);
        m_bRetesting = 0;
        return rc;
    }
    const int generation = m_nRetestStarts.load();
    m_bHaveTestFuncRun = 1;
    m_bRetesting = 1;
    IPreviewCell* cell = Cell();
    if (cell != nullptr) {
        cell->AddOverlayResult("正在进行失败项测试:", 5);
    }
    WriteChannelLog(m_nWndIndex, "正在进行失败项测试:");
    ShowStatus("正在进行失败项测试:");
    if (iShowAreaIndex == 0 && GetValidAreaParams() == 0) {
        OnValidAreaChanged();
    }
    for (Flag* f : {&m_bResetKeyDone, &m_bCallKeyDone, &m_bPIRDone, &m_bScanCodeDone,
                    &m_bRecKeyDone, &m_bAudioDone, &m_bLedDone, &m_bMCKeyDone, &m_bGSensorDone,
                    &m_nPIRTriggerCount, &m_bRetestFailed}) {
        *f = 0;
    }
    auto end = [this, generation](int rc) {
        // A failed finish that started the next retest leaves it retesting.
        if (m_nRetestStarts.load() == generation) {
            m_bRetesting = 0;
        }
        return rc;
    };

    if (CapabilitiesRefused(cell)) {
        m_bRetestFailed = 1;
        return end(0);
    }
    std::string version, id, model;
    if (m_bUseTestDevice.load() != 0) {
        QueryGatewayInfo(version, id, model);
    } else {
        QueryDeviceInfo(version, id, model);
    }

    if (m_nLastResult.load() == 1) {
        for (const RetestRow& row : kBlockA) {
            if (row.runs(*this) && !RetestStep(row.step, row.label, row.link)) {
                return end(0);
            }
        }
    } else {
        ShowStatus("没有失败项!");
        ListResult("没有失败项!", 1);
    }

    if (bLed != 0 && m_nLedResult.load() == -1) {
        pl::Sleep(1000);
    }
    if (bAudio != 0 && m_nAudioResult.load() == -1) {
        pl::Sleep(1000);
    }
    for (const RetestRow& row : kBlockB) {
        if (row.runs(*this) && !RetestStep(row.step, row.label, row.link)) {
            return end(0);
        }
    }
    if (CapabilityFlagsRefreshFailed()) {
        m_bRetestFailed = 1;
    }

    // The retest's dispatch.
    if (m_bTestRunning.load() == 0) {
        m_nLastResult = 1;
        FinishFailed();
        return end(0);
    }
    if (m_bRetestFailed.load() != 0) {
        m_nLastResult = 1;
        FinishFailed();
        return end(0);
    }
    if (bRecordIDBelong != 0 &&
        !InsertIdBelongRecord(m_sDevSerial, m_sMakerName, m_sMakerCode, m_sDealerName,
                              m_sDealerCode, m_sDevModel, "")) {
        ShowStatus("保存设备ID归属 失败 ");
        WriteChannelLog(m_nWndIndex, "保存设备ID归属 失败，保存到数据库失败");
        ListResult("保存设备ID归属 失败 ", 0);
        FinishFailed();
        return end(0);
    }
    m_nLastResult = 0;
    if (m_sDevSerial.empty()) {
        m_nLastResult = 1;
        ListResult("ID为空", 0);
        FinishFailed();
        return end(0);
    }
    if (!FinishPassed()) {
        m_nLastResult = 1;
    }
    return end(0);
}

void CDevTestSession::StartRetestThread() {
    m_nLiveThreads.fetch_add(1);
    // Counted before the thread exists: the thread that asks (test or
    // retest) sees the hand-over when it ends. Only that thread counts.
    const int generation = m_nRetestStarts.fetch_add(1) + 1;
    m_bHaveTestFuncRun = 1;
    // RetestThreadProc: the retest, then the window may start tests again
    // (unless the retest handed over to the next retest).
    const bool started = pl::StartWorker("Retest", [this, generation] {
        RetestFailedItems();
        if (m_nRetestStarts.load() == generation) {
            m_bHaveTestFuncRun = 0;
        }
        m_nLiveThreads.fetch_sub(1);
    });
    if (!started) {
        m_nRetestStarts.fetch_sub(1);
        m_nLiveThreads.fetch_sub(1);  // nothing is reported
    }
}
