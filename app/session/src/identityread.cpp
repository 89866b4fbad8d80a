// The camera's identity read before a run and again before a retest (see
// session/devtestsession.h): the device information of a camera or of a new
// gateway, the comparison with the first camera's batch, and the run.
//
// The main window's flow (InMainWindowMode) reads with these differences,
// each switched at the line it changes:
//  - its process-wide settings-opened flag ends the read as the session's
//    own flag does;
//  - the read writes "测试中..." and result state 0 and disables the
//    settings button; a failed request sets state 1 and enables the
//    settings and retest buttons again;
//  - its questions are Yes/No boxes whose answer is not used, and another
//    batch is a message box instead of a status line;
//  - a camera's MACs go to the collect log ("wirelessMacAddress" only, no
//    release date), and the older RTC interface is taken for every model
//    but the two doorbells (the session takes it only for those two);
//  - the device ID and version go into their boxes, and a camera that
//    passed its last run is tested again only when the operator says so.
// Its log lines go to the main log (through the sink) without an index.
#include <string>

#include "common/httpauth.h"
#include "common/logfile.h"
#include "pl/time.h"
#include "pl/usermessage.h"
#include "production/sessionfields.h"
#include "production/snlog.h"
#include "session/deviceinfo.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "session/testdevice.h"
#include "settings/stationini.h"

namespace {

using Control = SessionOutput::Control;

// A line of the channel log: the window's, or the main log for the flow.
void ChannelLine(CDevTestSession& s, const std::string& text) {
    if (s.InMainWindowMode()) {
        s.Output().ChannelLog(text);
        return;
    }
    WriteChannelLog(s.m_nWndIndex, text.c_str());
}

// A status line that the main window's flow also logs (its status box is
// not a log; a window's status line is).
void ShowAndLog(CDevTestSession& s, const std::string& text) {
    s.ShowStatus(text);
    if (s.InMainWindowMode()) {
        s.Log(text);
    }
}

// A request error of the device-information reads. `endsRead`: the flow's
// identity read ends with it (result state and buttons).
void ShowInfoRequestError(CDevTestSession& s, int rc, bool endsRead) {
    ShowAndLog(s, "获取设备信息失败（错误码：" + std::to_string(rc) + "）");
    if (rc == 404) {
        ShowAndLog(s, "不支持的接口");
    } else if (rc == 401) {
        ShowAndLog(s, "用户名或密码错误，尝试修改为默认后重试");
    }
    if (endsRead && s.InMainWindowMode()) {
        s.m_nResultState = 1;
        s.Output().EnableControl(Control::RetestButton, true);
        s.Output().EnableControl(Control::SettingsButton, true);
    }
}

// True (after the session's pause) when the settings window is still open.
bool SettingsStillOpen(CDevTestSession& s) {
    const bool open =
        s.m_bSettingOpen.load() == 1 || (s.InMainWindowMode() && s.Output().OwnerSettingsOpened());
    if (!open) {
        return false;
    }
    s.m_bTestStarted = 0;
    ChannelLine(s, "配置界面尚未关闭，退出设备信息获取");
    pl::Sleep(1000);
    return true;
}

void BeginIdentityRead(CDevTestSession& s) {
    if (!s.InMainWindowMode()) {
        return;
    }
    s.Output().EnableControl(Control::SettingsButton, false);
    s.Output().ResultLine("测试中...", 0);
    s.m_nResultState = 0;
}

// The question after an unreadable identity. A window's answer decides
// whether its connection starts the test again; the flow's is not used.
void AskRetest(CDevTestSession& s, const char* text) {
    if (s.InMainWindowMode()) {
        s.Output().Box(text, "提示", pl::MB_YESNO);
        return;
    }
    s.m_bTestStarted = pl::ShowUserMessage(text, "提示", pl::MB_OKCANCEL) == pl::IDOK ? 0 : 1;
}

// Another batch than the first camera's: the flow stops the operator with a
// box, a window only notes it.
void NoteOtherBatch(CDevTestSession& s, const std::string& windowText, const char* flowText) {
    if (s.InMainWindowMode()) {
        s.Output().Box(flowText, "", pl::MB_OK);
        return;
    }
    s.ShowStatus(windowText);
}

void NoteFirmware(CDevTestSession& s, const std::string& version) {
    s.m_sFirmwareVersion = version;
    if (s.m_sLastFirmwareVersion.empty()) {
        s.m_sLastFirmwareVersion = version;
    } else if (s.m_sLastFirmwareVersion != version) {
        NoteOtherBatch(s, "该设备与上一次测试的设备版本不同:" + version,
                       "该设备与上一次测试的设备不是同一批设备，版本号不一致，请重启工具!!!");
    }
}

void NoteModel(CDevTestSession& s, const std::string& model) {
    s.m_sDevModel = model;
    s.ShowStatus("设备Model:" + model + "\r\n");
    if (s.m_sLastModel.empty()) {
        s.m_sLastModel = model;
    } else if (s.m_sLastModel != model && s.m_run.bTest4G == 0) {
        NoteOtherBatch(s, "该设备与上一次测试的设备型号不同:" + model,
                       "该设备与上一次测试的设备不是同一批设备，设备Model不一致，请重启工具!!!");
    }
}

void ShowIdentity(CDevTestSession& s, const std::string& deviceId, const std::string& version) {
    if (s.InMainWindowMode()) {
        s.Output().SetControlText(Control::DeviceIdBox, deviceId);
        s.Output().SetControlText(Control::VersionBox, version);
    }
}

bool IsDoorbellModel(const std::string& model) {
    return model == "BEL-KSDT7F-IN" || model == "BEL-KSDT7F-OU";
}

}  // namespace

int CDevTestSession::RunTestsAfterIdentity() {
    const int result = m_runTestsSeam ? m_runTestsSeam() : RunTests();
    if (InMainWindowMode()) {
        // The finish left the result state: the verdict the next read of
        // the same camera asks about.
        m_bLastTestedPassed = m_nResultState.load() == 2 ? 1 : 0;
    }
    return result;
}

int CDevTestSession::FetchGatewayInfoAndRun() {
    if (SettingsStillOpen(*this)) {
        return -1;
    }
    BeginIdentityRead(*this);
    m_sReleaseDate.clear();
    std::string reply;
    const int rc = HttpGet("/netsdk/Stat/DeviceInfo", GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        ShowInfoRequestError(*this, rc, true);
        return -1;
    }
    const DeviceInfoFields info = ParseGatewayDeviceInfo(reply);
    if (!info.parsed) {
        ChannelLine(*this, "获取设备信息时返回信息为空");
        return -1;
    }
    if (!info.serial) {
        ChannelLine(*this, "获取设备ID为空,未检测到UID字段");
    }
    if (!info.firmware) {
        ChannelLine(*this, "获取版本信息为空,未检测到FWVersion字段");
    }
    if (info.serial) {
        LogSerialNumber(Fields(), *info.serial);
    }
    if (info.firmware) {
        NoteFirmware(*this, *info.firmware);
    }
    if (info.model) {
        NoteModel(*this, *info.model);
    }
    ShowIdentity(*this, info.serial.value_or(""), info.firmware.value_or(""));
    m_bKeepTesting = 1;
    m_nLastResult = 0;
    pl::Sleep(1000);
    m_sDevSerial = info.serial.value_or("");
    m_bTestEnabled = 1;
    CreateTestDevice();
    RunTestsAfterIdentity();
    return 0;
}

int CDevTestSession::FetchDeviceInfoAndRun() {
    if (SettingsStillOpen(*this)) {
        return -1;
    }
    BeginIdentityRead(*this);
    const bool mainWindow = InMainWindowMode();
    m_sReleaseDate.clear();
    std::string reply;
    const int rc = HttpGet("/NetSDK/System/deviceInfo", GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        ShowInfoRequestError(*this, rc, true);
        return -1;
    }
    const bool refreshMode = iDeviceTypeIndex == 2;
    const DeviceInfoFields info = ParseCameraDeviceInfo(reply);
    if (!info.parsed) {
        if (!refreshMode) {
            AskRetest(*this, "未能获得设备信息数据，是否重新测试？");
        }
        ChannelLine(*this, "获取设备信息时返回信息为空");
        return -1;
    }
    if (!info.serial) {
        if (!refreshMode) {
            AskRetest(*this, "未能获得设备序列号数据，是否重新测试？");
        }
        ChannelLine(*this, "获取设备ID为空,未检测到serialNumber字段");
        return -1;
    }
    if (!info.firmware) {
        ChannelLine(*this, "获取版本信息为空,未检测到firmwareVersion字段");
    }
    LogSerialNumber(Fields(), *info.serial);
    if (info.firmware) {
        NoteFirmware(*this, *info.firmware);
    }
    if (mainWindow) {
        m_sWiredMac = info.wiredMac;
        m_sWirelessMac = info.wirelessMacOnly;
        WriteCollectLog(m_sWiredMac + "," + m_sWirelessMac);
    } else {
        if (!info.releaseDate) {
            ChannelLine(*this, "获取固件发布日期为空,未检测到firmwareReleaseDate字段");
        }
        m_sReleaseDate = info.releaseDate.value_or("");
        Log("当前设备固件发布日期：" + m_sReleaseDate);
        m_sWiredMac = info.wiredMac;
        m_sWirelessMac = info.wirelessMac;
        Log(*info.serial + "," + m_sFirmwareVersion + "," + m_sWiredMac + "," + m_sWirelessMac);
    }
    if (info.model) {
        NoteModel(*this, *info.model);
    }
    const bool rtcSetting = cfg::ReadInt(cfg::NewParam::doRtcOldInterface,
                                         mainWindow ? cfg::kMainWnd : cfg::kSession) != 0;
    if (mainWindow) {
        // The flow's rule is the session's turned round: every model but
        // the two doorbells.
        if (!IsDoorbellModel(info.model.value_or("")) && rtcSetting) {
            m_bRtcOldInterface = 1;
        }
    } else if (info.model && IsDoorbellModel(*info.model) && rtcSetting) {
        m_bRtcOldInterface = 1;
    }
    m_sDevSerial = *info.serial;
    ShowIdentity(*this, *info.serial, info.firmware.value_or(""));
    if (mainWindow && !refreshMode) {
        if (*info.serial != m_sLastTestedId) {
            m_sLastTestedId = *info.serial;
            m_bLastTestedPassed = 0;
        } else if (m_bLastTestedPassed.load() != 0 &&
                   Output().Box("该设备已检测合格，是否重新检测？", "提示", pl::MB_YESNO) !=
                       pl::IDYES) {
            Output().ResultLine("检测合格", 0);
            m_nResultState = 2;
            Output().EnableControl(Control::SettingsButton, true);
            return 0;
        }
    }
    m_bKeepTesting = 1;
    m_nLastResult = 0;
    pl::Sleep(refreshMode ? 1000 : 2000);
    m_bTestEnabled = 1;
    // m_sDevSerial was set above: a retest the run's finish started may be
    // reading it on its own thread by now.
    RunTestsAfterIdentity();
    return 0;
}

int CDevTestSession::QueryGatewayInfo(std::string& version, std::string& deviceId,
                                      std::string& model) {
    const std::string text =
        WithTestDeviceText([](ITestDevice& device) { return device.GetDeviceInfo(); });
    if (text.empty()) {
        return -1;
    }
    const DeviceInfoFields info = ParseGatewayDeviceInfo(text);
    if (!info.parsed) {
        ChannelLine(*this, "获取设备信息时返回信息为空");
        return -1;
    }
    if (!info.serial) {
        ChannelLine(*this, "获取设备ID为空,未检测到UID字段");
        return -1;
    }
    if (!info.firmware) {
        ChannelLine(*this, "获取版本信息为空,未检测到FWVersion字段");
        return -1;
    }
    if (!info.model) {
        ChannelLine(*this, "获取版本信息为空,未检测到DeviceModel字段");
    }
    deviceId = *info.serial;
    version = *info.firmware;
    model = info.model.value_or("");
    ShowIdentity(*this, deviceId, version);
    return 0;
}

int CDevTestSession::QueryDeviceInfo(std::string& version, std::string& deviceId,
                                     std::string& model) {
    std::string reply;
    const int rc = HttpGet("/NetSDK/System/deviceInfo", GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        ShowInfoRequestError(*this, rc, false);
        return -1;
    }
    const DeviceInfoFields info = ParseCameraDeviceInfo(reply);
    if (!info.parsed) {
        ChannelLine(*this, "获取设备信息时返回信息为空");
        return -1;
    }
    if (!info.serial) {
        ChannelLine(*this, "获取设备ID为空,未检测到serialNumber字段");
        return -1;
    }
    if (!info.firmware) {
        ChannelLine(*this, "获取版本信息为空,未检测到firmwareVersion字段");
        return -1;
    }
    if (!info.model) {
        ChannelLine(*this, "获取版本信息为空,未检测到model字段");
    }
    deviceId = *info.serial;
    version = *info.firmware;
    model = info.model.value_or("");
    ShowIdentity(*this, deviceId, version);
    return 0;
}
