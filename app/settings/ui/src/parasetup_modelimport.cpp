// CParaSetup: the import of a model configuration file.
//
// The steps keep their order: each reads its keys from the model file when
// it runs, writes the "at once" keys to Quorvex.ini (they stay after
// Cancel) and sets the window's controls (they reach the file through OK).
// Setting a control never runs its own handling; only the window routines
// a step names run. The import writes no file but Quorvex.ini and the log.
//
// Deviations kept on purpose:
//  - a path that is missing, not a regular file, unreadable, far larger
//    than a model file, not text (UTF-16) or with lines ended by CR alone
//    is refused with a message before anything changes (it would otherwise
//    import every default over the station's settings);
//  - the first "at once" write that fails (or the camera password's) is
//    named in a box and no later key is written; the controls are still
//    set;
//  - a box set straight from a value ticks only for 1: any other value than
//    0 or 1 leaves it clear and is logged with its key;
//  - the camera password is stored protected and never logged.
#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>

#include "checkedsave.h"
#include "common/logfile.h"
#include "modelconf/modelfile.h"
#include "pl/profile.h"
#include "pl/str.h"
#include "pl/ui/services.h"
#include "settings/camerapassword.h"
#include "settings/stationini.h"
#include "settings/texthelpers.h"
#include "settings/ui/parasetup.h"
#include "settings_dialog.h"

using namespace pl;
using namespace pl::ui;
using namespace settings::res;

namespace {

// The four names are sections of the station file and serve only as write targets. The model file
// has its own section names, so one value often changes section on the way: [YTCtrl] SetPZTCtrl is
// read there and stored as [YTParamSet] bYTParam.
constexpr const char* kIPC = "IPCChecParam";
constexpr const char* kNP = "NewParam";
constexpr const char* kOEM = "AdvancedOEM";
constexpr const char* kYT = "YTParamSet";

// The writes of the running import (GUI thread only): the first one that
// fails is named in a box, so the engineer never tests on with settings of
// an earlier model that the import could not replace.
CheckedSave* g_importWrites = nullptr;

// One "at once" write: the station key named so, the text as it stands.
void Put(std::string_view section, std::string_view name, std::string_view text) {
    // A section and name missing from the key table are logged and skipped. Such a pair does not
    // count as a failed write, so the import carries on with the next key; a new target therefore
    // has to be in the table before a step can store it.
    const cfg::Key* key = modelconf::StationKey(section, name);
    if (key == nullptr) {
        WriteLog(str::Format("型号配置导入: 配置项不在键表中 [%.*s] %.*s",
                             static_cast<int>(section.size()), section.data(),
                             static_cast<int>(name.size()), name.data()));
        return;
    }
    // The pointer is set only while ImportModelConf runs, and then every write goes through the
    // one CheckedSave of that import, including those of the helper steps. Without it the text is
    // written directly and the result is not looked at here.
    if (g_importWrites != nullptr) {
        g_importWrites->Verbatim(*key, text);
    } else {
        cfg::WriteVerbatim(*key, text);
    }
}

// Stores the parsed number in plain decimal form, whereas a Put of m.Text passes the model's
// characters on unchanged.
void PutInt(std::string_view section, std::string_view name, int value) {
    Put(section, name, std::to_string(value));
}

// An index outside the list clears the selection instead of keeping the one of an earlier model.
// In a list of three entries, 2 selects the last one, while 3 and -1 both leave nothing selected.
void Select(ComboBox list, int index) {
    list.SetCurSel(index >= 0 && index < list.GetCount() ? index : -1);
}

}  // namespace

// A box set straight from a model value: ticked for 1, clear for 0; any
// other value leaves it clear and is logged. +E: 1 also enables it.
void CParaSetup::ImportBox(int id, int value, std::string_view section, std::string_view key,
                           bool enableOnOne) {
    // The complaint does not stop the import. A value of 2 is logged here and then treated like 0
    // below, so the box ends up clear.
    if (value != 0 && value != 1) {
        WriteLog(str::Format("型号配置文件 [%.*s] %.*s 的值 %d 不是 0 或 1，该项不勾选",
                             static_cast<int>(section.size()), section.data(),
                             static_cast<int>(key.size()), key.data(), value));
    }
    Tick(id, value == 1);
    // Enabling works in one direction only: 1 enables the control, but 0 does not disable it, so a
    // box enabled earlier stays enabled.
    if (enableOnOne && value == 1) {
        Enable(id, true);
    }
}

// Returns true when the import has to stop. It must run before the first write or control change,
// because the import itself has no way to take back what it has already set.
bool CParaSetup::RefuseModelFile(const std::string& path) {
    if (modelconf::CheckModelFile(path) == modelconf::kModelFileReadable) {
        return false;
    }
    const std::string text = str::Format("型号配置文件不存在或无法读取: %s", path.c_str());
    WriteLogPair("选择本地配置 - 型号配置文件", text);
    Afx(text);
    return true;
}

void CParaSetup::ImportModelConf(const std::string& path) {
    if (RefuseModelFile(path)) {
        return;
    }
    const modelconf::ModelFile m(path);
    CheckedSave writes;
    // The free function Put reaches the CheckedSave through the global pointer, and the member
    // gives the class's own routines the same object. Both point at a local variable, so neither
    // may outlive this call.
    g_importWrites = &writes;
    m_pImportWrites = &writes;
    // Clears both pointers on every way out, an exception included. It is declared after the
    // CheckedSave and so is destroyed before it, which means no pointer is left on a dead object;
    // keep that order of declaration.
    struct Reset {
        CheckedSave*& member;
        ~Reset() {
            g_importWrites = nullptr;
            member = nullptr;
        }
    } reset{m_pImportWrites};
    // Shorthand for the common case where a box takes its value from one integer key. A missing
    // key reads as 0 and clears the box, so a tick left by an earlier model does not survive.
    auto box = [&](int id, const char* section, const char* key, bool e) {
        ImportBox(id, m.Int(section, key, 0), section, key, e);
    };
    // 1.
    WriteLogPair("选择本地配置 - 型号配置文件", path);
    // 2.
    Put("MultChannelSettings", "bFastDisconnectMode",
        m.Text("MultChannelSettings", "bFastDisconnectMode", "0"));
    // Reduced to a strict switch: only 1 is stored as "1"; 0, 2 or a missing key is stored as "0".
    Put("BurnSNSet", "bReCustomOEMAfterBurnSN",
        m.Int("BurnSNSet", "bReCustomOEMAfterBurnSN", 0) == 1 ? "1" : "0");
    // 3.
    ImportIdBelongSet(path);
    // 4.
    const char* cone = "DeviceConeConf";
    Select(m_cbDevType, m.Int(cone, "DeviceType", 0));
    Enable(IDC_LBL_DEVIP, m.Int(cone, "Deviceipshow", 0) == 1);
    SetDlgItemText(IDC_DEVPORT, m.Text(cone, "DevicePort", ""));
    {
        const bool on = m.Int(cone, "Deviceportshow", 0) == 1;
        Enable(IDC_LBL_DEVPORT, on);
        Enable(IDC_DEVPORT, on);
    }
    Select(m_cbWireless, m.Int(cone, "PureWirelessDeviceconnect", 0));
    {
        const bool on = m.Int(cone, "PureWirelessshow", 0) == 1;
        Enable(IDC_LBL_WIRELESS, on);
        Enable(IDC_WIRELESS, on);
    }
    // Both boxes are hidden as well as cleared unless the model asks for them. They are set with
    // Tick, not ImportBox, so a value such as 2 counts as off without a log line.
    for (auto [id, key] : {std::pair{IDC_WKB, "NeltoWKBModel"}, std::pair{IDC_TUYA, "bTUYA"}}) {
        const bool on = m.Int(cone, key, 0) == 1;
        Tick(id, on);
        Show(id, on);
    }
    // 5. The password is stored protected and never logged.
    {
        const std::string account = m.Text("DeviceAuthCode", "account", "admin");
        Put(kIPC, "account", account);
        WriteLogPairText("当前型号配置文件设置的 设备用户名", account.c_str());
        // A model file without a password yields an empty one, which is handed to the save like
        // any other value.
        std::string password = m.Text("DeviceAuthCode", "password", "");
        if (cfg::WriteCameraPassword(password) != cfg::kPasswordOk) {
            WriteLog("型号配置导入: 设备密码保存失败");
            // The password has its own writer and bypasses Put, so its failure is reported to the
            // CheckedSave by hand. Without this call the failure would reach the log only, and the
            // later keys would still be written.
            writes.Done(kIPC, "password", false);
        }
        std::fill(password.begin(), password.end(), '\0');
    }
    // 6.
    const char* fn = "DeviceFunction";
    {
        // Read once and used twice, so the stored bYTCtrl and the box come from the same number.
        // With 2 the file keeps 2 while the box stays clear.
        const int v = m.Int(fn, "CheckPZT", 0);
        PutInt(kNP, "bYTCtrl", v);
        ImportBox(IDC_YTCTRL, v, fn, "CheckPZT", false);
    }
    box(IDC_DEVID, fn, "DeviceID", false);
    box(IDC_LABELID, fn, "LabelID", false);
    box(IDC_VERSION, fn, "DeviceVersion", false);
    box(IDC_ENCRYPTION, fn, "Deviceauthorize", false);
    box(IDC_WIREDNIC, fn, "Devicenetwork", true);
    box(IDC_SDCARD, fn, "DeviceSDCard", true);
    {
        // The clock box and the clock test box exclude each other, so 1 here clears the test box.
        // Step 16 applies the same rule the other way round and runs later: if DeviceTime and
        // DeviceRTCTesr are both 1, the test box ends up ticked and this one clear.
        const int v = m.Int(fn, "DeviceTime", 0);
        if (v == 1) {
            Tick(IDC_RTCTEST, false);
        }
        ImportBox(IDC_RTC, v, fn, "DeviceTime", true);
    }
    box(IDC_WIFIMODULE, fn, "DeviceWirelessMode", true);
    Put(kNP, "bTestSignalByConIpcWifi", m.Text(fn, "WifiSignalCollect", "0"));
    Tick(IDC_NETWIFI, m.Int(fn, "DeviceNetWirelessMode", 0) == 1);
    // Ticking a box does not run its handling, so the controls that depend on it are brought into
    // line by this explicit call, which has to come after the tick.
    UpdateNetWifiControls();
    Put(kIPC, "iWifiRSSI", m.Text(fn, "DeviceRSSI", "-20"));
    Put(kIPC, "iDeviceRate", m.Text(fn, "DeviceRate", "75"));
    box(IDC_LED, fn, "DeviceLED", true);
    box(IDC_WHITELIGHTTEST, fn, "DeviceWhiteLight", true);
    box(IDC_ALARMLIGHTTEST, fn, "DeviceAlarmLight", true);
    box(IDC_PIR, fn, "DevicePIR", true);
    box(IDC_AUDIO, fn, "DeviceAudio", true);
    Put(kIPC, "nAudioSleep", m.Text(fn, "AudioSleep", "0"));
    box(IDC_RECKEY, fn, "DeviceRecKey", true);
    box(IDC_RESETKEY, fn, "DeviceResetKey", true);
    box(IDC_CALLKEY, fn, "DeviceCallKey", true);
    box(IDC_SCANCODE, fn, "ScanQRCode", true);
    {
        const int stitching = m.Int(fn, "DeviceStitingImage", 0);
        ImportBox(IDC_MCKEY, pl::str::AtoI(m.Text(fn, "DeviceMCKey", "0")), fn, "DeviceMCKey",
                  false);
        ImportBox(IDC_STITCHING, stitching, fn, "DeviceStitingImage", true);
    }
    box(IDC_WIFIMAC, fn, "DeviceWiFiMac", true);
    box(IDC_BLUETOOTH, fn, "DeviceBluetooth", true);
    ImportBox(IDC_BATTERY, pl::str::AtoI(m.Text(fn, "bTestBattery", "0")), fn, "bTestBattery",
              false);
    box(IDC_GSENSOR, fn, "DeviceG_Sensor", true);
    // Kept for step 8, where the version check also depends on 4G. The 4G box itself is only ever
    // enabled here, while the ICCID box is enabled or disabled to follow the value.
    const bool f4 = m.Int(fn, "Device4G", 0) == 1;
    if (f4) {
        Enable(IDC_CARD4G, true);
    }
    Tick(IDC_CARD4G, f4);
    Enable(IDC_ICCID, f4);
    // 7.
    for (auto [key, def] : {std::pair{"Sleep", "2000"}, std::pair{"Count", "3"},
                            std::pair{"WorkSleep", "3000"}, std::pair{"WorkCount", "4"},
                            std::pair{"SIMErrSleep", "3000"}, std::pair{"SIMErrCount", "0"}}) {
        Put("4GSleep", key, m.Text("4GSleep", key, def));
    }
    // 8.
    {
        // The version check needs both a version text and a 4G model. A file that names a version
        // but has Device4G=0 gets the box clear, both controls disabled and the list text emptied.
        const std::string version = m.Text(fn, "4GVersionCheck", "");
        const bool a = !version.empty() && f4;
        Enable(IDC_ATI4G, a);
        Tick(IDC_ATI4G, a);
        Enable(IDC_ATI4GLIST, a);
        ComboBox list(GetDlgItem(IDC_ATI4GLIST).GetSafeHwnd());
        // The selection is dropped before the text is set, because clearing a combo box's
        // selection also clears its edit field. In the other order the version would be wiped
        // again.
        list.SetCurSel(-1);
        list.SetWindowText(a ? version : std::string());
    }
    // A missing key counts as 1 and ticks the box. The tick is independent of 4G; whether the box
    // is enabled was already decided in step 6.
    Tick(IDC_ICCID, m.Int(fn, "bUploadICCIDIMEI", 1) == 1);
    box(IDC_DELRECORDS, fn, "DeviceSDVideoFile", true);
    box(IDC_FORMATSD, fn, "DeviceFormatSD", true);
    box(IDC_ALIYUN, fn, "DeviceLinkvisual", true);
    box(IDC_IRLIGHTTEST, fn, "DeviceInfraRedLight", true);
    Put(kNP, "bIRMustToNightMode", m.Text(fn, "bIRMustToNightMode", "0"));
    // The sense is inverted: the box is ticked when the key is not 1. A missing key defaults to 1
    // and leaves it clear, while 0 ticks it.
    Tick(IDC_WLIGHTAUTOOFF, m.Int(fn, "bOnOffModeWhiteLight", 1) != 1);
    Put(kNP, "bOpenFirstWhiteLight", m.Text(fn, "bOpenFirstWhiteLight", "1"));
    Put(kNP, "bOpenFirstAlarmLight", m.Text(fn, "bOpenFirstAlarmLight", "1"));
    // 9.
    const char* para = "DevicePara";
    // One row ties together a prompt's switch key, its box, its list and the key holding the
    // list's index, so that all four prompts run through the same code.
    struct Prompt {
        const char* sw;
        int boxId;
        ComboBox list;
        const char* type;
    };
    for (const Prompt& p :
         {Prompt{"DevicepromptSound", IDC_CHANGESOUND, m_cbSoundType, "promptSoundType"},
          Prompt{"DevicepromptWhiteLight", IDC_WHITELIGHT, m_cbWhiteLightType,
                 "promptWhiteLightType"},
          Prompt{"DevicepromptInFraRed", IDC_INFRARED, m_cbInfraredType, "promptInFraRedType"},
          Prompt{"DevicepromptAlarmLight", IDC_ALARMLIGHT, m_cbAlarmLightType,
                 "promptAlarmLightType"}}) {
        const int v = m.Int(para, p.sw, 0);
        ImportBox(p.boxId, v, para, p.sw, false);
        // Visibility follows any non-zero value, while the box ticks for 1 only. The list's index
        // is set even when the list is hidden, so no choice of an earlier model remains in it.
        p.list.ShowWindow(v != 0 ? SW_SHOW : SW_HIDE);
        Select(p.list, m.Int(para, p.type, 0));
    }
    // 10.
    const char* wav = "DeviceWavPara";
    box(IDC_CUSTOMVOICE, wav, "DeviceadCustomvoice", false);
    Put("CustomVoicePar", "ComLanguageIndex", m.Text(wav, "DeviceWavComLanguageIndex", "0"));
    for (const char* p :
         {"Cfgfile", "GSMConnect", "GSMConnectOk", "GSMConnectFail", "GSMMod", "GSMNoSIM",
          "PasswordErr", "UpFail", "UpSuccess", "RestoreSet", "Up", "WifiConnectOk",
          "WifiConnectFail", "WifiSet", "Alarm0", "Alarm1", "Alarm2"}) {
        // Each name builds four keys. "Alarm0" reads DeviceWavbAlarm0 and DeviceWavAlarm0Path from
        // the model and stores them as bAlarm0 and Alarm0Path, so a new voice file needs only its
        // name in the list, provided the key table knows both targets.
        const std::string name(p);
        Put("CustomVoicePar", "b" + name, m.Text(wav, "DeviceWavb" + name, "false"));
        Put("CustomVoicePar", name + "Path", m.Text(wav, "DeviceWav" + name + "Path", ""));
    }
    // 11.
    box(IDC_RECOVERY, para, "DeviceFactory", false);
    box(IDC_ADVANCED, para, "Deviceadvanced", false);
    // One row is one text copied from [DevicePara] to a station key. The source and target names
    // are listed separately because many differ by more than a prefix, and the default is text
    // because nothing is parsed on the way.
    struct Copy {
        const char* from;
        const char* section;
        const char* to;
        const char* def;
    };
    const Copy copies[] = {
        {"DeviceProductType", kOEM, "bproducttype", "false"},
        {"ProductType", kOEM, "iProductIndex", "0"},
        {"DeviceAudioinputgain", kOEM, "baudioInputGain", "false"},
        {"Audioinputgain", kOEM, "audioInputGain", "0"},
        {"DeviceAudioinputvolume", kOEM, "baudioInputVolume", "false"},
        {"Audioinputvolume", kOEM, "audioInputVolume", "0"},
        {"DeviceAudiooutputgain", kOEM, "baudioOutputGain", "false"},
        {"Audiooutputgain", kOEM, "audioOutputGain", "0"},
        {"DeviceAudiooutputvolume", kOEM, "baudioOutputVolume", "false"},
        {"Audiooutputvolume", kOEM, "audioOutputVolume", "0"},
        {"Devicep2pServer", kOEM, "bp2pServerIp", "false"},
        {"p2pServer", kOEM, "p2pServerIp", "0"},
        {"blp2p", kOEM, "blp2p", "false"},
        {"lp2pindex", kOEM, "lp2pindex", "0"},
        {"bhz", kOEM, "bhz", "false"},
        {"hzindex", kOEM, "hzindex", "0"},
        {"bOemDeviceName", kOEM, "bOemDeviceName", "false"},
        {"OemDeviceNameindex", kOEM, "OemDeviceNameindex", "0"},
        {"bOemLDC", kOEM, "bOemLDC", "false"},
        {"OemLDCindex", kOEM, "OemLDCindex", "0"},
        {"bMicrophoneType", kOEM, "bMicrophoneType", "false"},
        {"MicrophoneTypeindex", kOEM, "MicrophoneTypeindex", "0"},
        {"bAFParam", "AFParamSet", "bAFParam", "false"},
        {"bAFEnabled", "AFParamSet", "bAFEnabled", "false"},
        {"bAFConfEnabled", "AFParamSet", "bAFConfEnabled", "false"},
        {"CurSelect", "AFParamSet", "CurSelect", "1"},
        {"CurTypeIndex", "AFParamSet", "CurTypeIndex", "0"},
        // One blank, which the profile functions drop as a trailing blank of
        // a default: a missing CurType is written empty.
        {"CurType", "AFParamSet", "CurType", " "},
        {"DeviceIrcutmode", kOEM, "birCutControlMode", "false"},
        {"Ircutmode", kOEM, "iIrcutmodeIndex", "0"},
        {"DeviceImageReversal", kOEM, "bImageReversal", "false"},
        {"ImageReversal", kOEM, "ImageReversalTypeindex", "0"},
        {"DeviceIRCutModeConfig", kOEM, "bIRCutModeConfig", "false"},
        {"IRCutModeConfig", kOEM, "IRCutModeConfigTypeindex", "0"},
        {"DevicePIRTouch", kOEM, "bPirTriggerWay", "false"},
        {"PIRTouch", kOEM, "iPirTriggerWayIndex", "0"},
        {"DeviceHD", kOEM, "bHD", "false"},
        {"DeviceHDOpen", kOEM, "bHDOpen", "false"},
        {"DeviceHDDrawRegion", kOEM, "bHDDrawRegion", "false"},
        {"HDDrawRegionOpen", kOEM, "bHDDrawRegionOpen", "false"},
        {"DeviceHDSensitivity", kOEM, "bHDSensitivity", "false"},
        {"HDSensitivityIndex", kOEM, "HDSensitivityIndex", "2"},
    };
    // A key the model lacks is written with its default, not skipped, so an option set by an
    // earlier model is replaced. A file without HDSensitivityIndex, for example, stores "2".
    for (const Copy& c : copies) {
        Put(c.section, c.to, m.Text(para, c.from, c.def));
    }
    // 12.
    Put(kIPC, "sdovbeginmac", m.Text("VersionAndMac", "macHead", "0a:6e:c3"));
    // The wireless MAC box was set in step 6 without its handling. It runs here, once the MAC head
    // is stored; the version box gets the same treatment after the version head below.
    OnBnClickedWifiMac();
    {
        // An empty head is still written, which replaces the one of an earlier model, and it hides
        // both the label and the field.
        const std::string wired = m.Text("VersionAndMac", "wiredMacHead", "");
        Put(kIPC, "wiredbeginmac", wired);
        SetDlgItemText(IDC_WIREDMAC, wired);
        Show(IDC_LBL_WIREDMAC, !wired.empty());
        Show(IDC_WIREDMAC, !wired.empty());
    }
    Put(kIPC, "sDeviceVersion", m.Text("VersionAndMac", "verHead", ""));
    OnBnClickedVersion();
    Put(kNP, "btestingByWifi", m.Text(para, "TestingByWIFI", "0"));
    {
        const std::string son = m.Text("DeviceSonType", "sonType", "0");
        Put(kNP, "deviceSonType", son);
        m_nDeviceSonType = pl::str::AtoI(son);
        const std::string install = m.Text("InstallType", "InstallTypeIndex", "0");
        Put(kNP, "installType", install);
        // The station key keeps the model's text even when the list has no such entry. The list
        // then shows no selection, because Select rejects the index. The light control below
        // behaves alike.
        Select(m_cbInstallType, pl::str::AtoI(install));
        const std::string light = m.Text("LightCtrlType", "LightCtrlTypeIndex", "0");
        Put(kNP, "lightCtrlType", light);
        Select(m_cbLightCtrl, pl::str::AtoI(light));
        const std::string pr = m.Text("bHavePR", "prValue", "0");
        Put(kOEM, "bHavePR", pr);
        ImportBox(IDC_PHOTOSENSOR, pl::str::AtoI(pr), "bHavePR", "prValue", false);
    }
    ImportPanTilt(m);
    // 14.
    {
        // The number saturates at the int range; s - 100 is taken wider so
        // the smallest one never wraps round to a large positive RSSI.
        const int s = pl::str::AtoI(m.Text("SignalStandard", "signal", "0"));
        // Step 6 has already written these two keys from DeviceRSSI and DeviceRate; this step runs
        // later, so its values stand. A signal of "40" stores an RSSI of -60 and a rate of 40; a
        // missing signal stores -100 and 0.
        Put(kIPC, "iWifiRSSI", std::to_string(static_cast<long long>(s) - 100));
        PutInt(kIPC, "iDeviceRate", s);
    }
    // The helper steps must be called from within this function: their Put calls depend on the
    // write pointer set above, and ImportTail reads back boxes that the earlier steps have set.
    ImportDisplayItems(m);
    ImportTail(m);
}

// 13. [YTCtrl], pan/tilt, and the protocol looked up in the station file.
void CParaSetup::ImportPanTilt(const modelconf::ModelFile& m) {
    const char* yt = "YTCtrl";
    {
        // The model writes this switch as a number, but the station key holds the words true and
        // false. Only 1 becomes "true".
        const int v = pl::str::AtoI(m.Text(yt, "SetPZTCtrl", "0"));
        ImportBox(IDC_PTZSET, v, yt, "SetPZTCtrl", false);
        Put(kYT, "bYTParam", v == 1 ? "true" : "false");
    }
    // When the beat is off only its switch is written, and CurMotorBeat keeps whatever the station
    // had. The speed block below works the same way with its four values.
    if (pl::str::AtoI(m.Text(yt, "SetMotorBeat", "0")) == 1) {
        Put(kYT, "bMotorBeat", "true");
        Put(kYT, "CurMotorBeat", m.Text(yt, "nMotorBeat", "(4)"));
    } else {
        Put(kYT, "bMotorBeat", "false");
    }
    if (pl::str::AtoI(m.Text(yt, "SetPTZSpeed", "0")) == 1) {
        Put(kYT, "bSpeedSet", "true");
        Put(kYT, "CurSCheckSpeed_H", m.Text(yt, "nHSCheckSpeed", "0"));
        Put(kYT, "CurDefSpeed_H", m.Text(yt, "nHDefSpeed", "0"));
        Put(kYT, "CurSCheckSpeed_V", m.Text(yt, "nVSCheckSpeed", "0"));
        Put(kYT, "CurDefSpeed_V", m.Text(yt, "nVDefSpeed", "0"));
    } else {
        Put(kYT, "bSpeedSet", "false");
    }
    for (auto [key, def] :
         {std::pair{"CurHorizontalOverturn", "0"}, std::pair{"CurVerticalOverturn", "0"},
          std::pair{"CurHorizontalAngle", "1"}, std::pair{"CurVerticalAngle", "1"},
          std::pair{"CurHorizontalSteps", "0"}, std::pair{"CurVerticalSteps", "0"},
          std::pair{"PTZMtVSelfCheck", "false"}, std::pair{"PTZMtVSelfCheckEnable", "false"},
          std::pair{"PTZMtVCnt", "0"}, std::pair{"PTZMtHSelfCheck", "false"},
          std::pair{"PTZMtHSelfCheckEnable", "false"}, std::pair{"PTZMtHCnt", "0"}}) {
        Put(kYT, key, m.Text(yt, key, def));
    }
    const int sel = m.Int(yt, "CurSel", 0);
    PutInt(kYT, "CurSel", sel);
    // CurSel counts from 0 while the station file numbers its protocol entries from 1. A CurSel of
    // 2 gives "3" and so looks up Custom3, Address3, Baudrate3, Databit3 and Stopbit3. The sum is
    // taken wider so that the largest int does not overflow.
    const std::string n = std::to_string(static_cast<long long>(sel) + 1);
    const std::string ini = cfg::StationIniPath();
    Put(kYT, "CurCustom", pl::ProfileString(ini, "Custom", "Custom" + n, ""));
    for (auto [section, target] :
         {std::pair{"Address", "CurAddress"}, std::pair{"Baudrate", "CurBaudrate"},
          std::pair{"Databit", "CurDatabit"}, std::pair{"Stopbit", "CurStopbit"}}) {
        // The section name doubles as the key's prefix. An entry that is missing or empty leaves
        // the current value alone, unlike CurCustom above, which is written even when empty.
        const std::string value = pl::ProfileString(ini, section, section + n, "");
        if (!value.empty()) {
            Put(kYT, target, value);
        }
    }
}

// 15 to 17: display items, wireless-MAC burning, device control, release
// date, label print and the extended identity.
void CParaSetup::ImportDisplayItems(const modelconf::ModelFile& m) {
    const char* para = "DevicePara";
    {
        const bool on = m.Flag(para, "DevicePowerShow");
        Tick(IDC_BATTERYSHOW, on);
        Show(IDC_BATTERYSHOWLIST, on);
        // The first list entry stands for the flag being set and the second for it being clear,
        // hence 0 for true. The same mapping serves the cloud SIM and infrared alarm lists.
        Select(m_cbBatteryShow, m.Flag(para, "DevicePowerShowOpen") ? 0 : 1);
    }
    {
        const bool on = m.Flag(para, "CloudSimShow");
        Tick(IDC_CLOUDSIM, on);
        Show(IDC_CLOUDSIMLIST, on);
        Select(m_cbCloudSim, m.Flag(para, "CloudSimShowOpen") ? 0 : 1);
    }
    Tick(IDC_IRTOALARM, m.Int(para, "DeviceIRToAlarm", 0) == 1);
    Select(ComboBox(GetDlgItem(IDC_IRTOALARMLIST).GetSafeHwnd()),
           m.Flag(para, "DeviceIRToAlarmOpen") ? 0 : 1);
    {
        const bool on = m.Flag(para, "DeviceVideoStreamSet");
        Tick(IDC_RECORDSTREAM, on);
        Show(IDC_RECORDSTREAMLIST, on);
        // The list is set to one of its first two entries: 0 picks the first and any other index
        // the second, so a large or negative number does not clear the selection.
        Select(m_cbRecordStream, m.Int(para, "DeviceVideoStreamIndex", 0) == 0 ? 0 : 1);
    }
    Tick(IDC_WMACBURN, m.Flag(para, "DeviceBurnWMAC"));
    // Runs the box's handling by hand after the tick. The batch number is filled in afterwards,
    // and the log line asks the box, not the model file, so it reports the state that handling
    // left.
    OnBnClickedWmacBurn();
    {
        const std::string batch = m.Text(para, "WMacBatchNo", "");
        SetDlgItemText(IDC_BATCHNO, batch);
        WriteLogPair("选择本地型号配置 - 无线MAC烧录",
                     str::Format("%s, 批次号：%s", Checked(IDC_WMACBURN) ? "需要烧录" : "不烧录",
                                 batch.c_str()));
    }
    // 16.
    const char* ctl = "Devicecontrol";
    // Device type index 2 forces the second entry whatever DeviceValidArea says; for other types
    // the model's index is used.
    Select(m_cbShowArea, DeviceTypeIndex() == 2 ? 1 : m.Int(ctl, "DeviceValidArea", 0));
    Select(m_cbAudioStream, m.Int(ctl, "DeviceAudioandVideo", 0));
    Select(m_cbPirTrigger, m.Int(ctl, "DevicePIRtrigger", 0));
    ImportBox(IDC_PIRDEBUG, m.Int(ctl, "DevicePIRdebug", 0), ctl, "DevicePIRdebug", false);
    {
        // The counterpart of the clock rule in step 6. Only a 1 clears the clock box, so with 0
        // here a tick made from DeviceTime stays.
        const int v = m.Int(ctl, "DeviceRTCTesr", 0);
        ImportBox(IDC_RTCTEST, v, ctl, "DeviceRTCTesr", false);
        if (v == 1) {
            Tick(IDC_RTC, false);
        }
    }
    if (m.Int("DeviceFunction", "bReleaseDate", 0) == 1) {
        Tick(IDC_RELEASEDATE, true);
        Show(IDC_RELEASEDATETEXT, true);
        SetDlgItemText(IDC_RELEASEDATETEXT, m.Text("DeviceFunction", "ReleaseDate", ""));
    } else {
        Tick(IDC_RELEASEDATE, false);
    }
    {
        const int v = m.Int(ctl, "DevicePrint", 0);
        ImportBox(IDC_PRINT, v, ctl, "DevicePrint", false);
        // Without printing the label index goes back to 0, even if the model names one in
        // DevicePrintSel. Any non-zero value takes the model's index.
        if (v == 0) {
            Put(kNP, "lablePrintIndex", "0");
        } else {
            PutInt(kNP, "lablePrintIndex", m.Int(ctl, "DevicePrintSel", 0));
        }
    }
    // 17.
    {
        const int v = m.Int("PrintModel", "UseExtendUID", 0);
        PutInt(kIPC, "bUseExtendUID", v);
        Tick(IDC_EXTENDCODE, v == 1);
        // Defaults to on: a missing key stores "1", and any non-zero number is reduced to "1".
        Put(kIPC, "bMustExtendIDBy3630",
            m.Int("PrintModel", "bMustExtendIDBy3630", 1) != 0 ? "1" : "0");
    }
}

// 18 to 27.
void CParaSetup::ImportTail(const modelconf::ModelFile& m) {
    Put(kIPC, "sDevType", m.Text("DeviceConeConf", "ConfType", ""));
    // 19.
    if (m.Int("DeviceFunction", "bNeedODMAPP", 0) == 1) {
        Tick(IDC_APPDOWNLOAD, true);
        const int index = m.Int("DeviceFunction", "nODMAPPIndex", 0);
        // This does not follow Select. A negative index clears the selection, but one past the end
        // of the list leaves the current entry in place. The link is shown afterwards because it
        // belongs to the selected entry.
        if (index < 0) {
            m_cbAppList.SetCurSel(-1);
        } else if (index < m_cbAppList.GetCount()) {
            m_cbAppList.SetCurSel(index);
        }
        ShowSelectedAppLink();
    } else {
        Tick(IDC_APPDOWNLOAD, false);
    }
    {
        // The box is read back so that one piece of code serves both branches above and the three
        // controls always match the tick.
        const bool on = Checked(IDC_APPDOWNLOAD);
        Enable(IDC_APPLIST, on);
        Enable(IDC_APPLINK, on);
        Enable(IDC_EDITLINK, on);
        if (m_bLinkEditing) {
            SetLinkEditing(true, false);
        }
    }
    // 20.
    const char* capsSection = "DeviceCapabilities";
    Tick(IDC_CAPABILITIES, m.Int(capsSection, "DeviceCapabilities", 0) == 1);
    // These two carry the new-model request from the loop below to the check in step 27, which
    // therefore judges the values just imported.
    bool setModel = false;
    std::string newModel;
    // The pairs are spelled out because the names follow no single rule: DeviceSetCloudCard
    // becomes bCloudSim and SupportTwoTalk has no Device prefix. The Set switches default to 0 and
    // the Support ones to 1, so a missing section requests no change.
    for (auto [from, to, def] : {std::tuple{"DeviceSetPTZ", "bSetPTZ", "0"},
                                 std::tuple{"DeviceSupportPTZ", "bSupportPTZ", "1"},
                                 std::tuple{"DeviceSetPTZ_H", "bSetPTZ_H", "0"},
                                 std::tuple{"DeviceSupportPTZ_H", "bSupportPTZ_H", "1"},
                                 std::tuple{"DeviceSetPTZ_V", "bSetPTZ_V", "0"},
                                 std::tuple{"DeviceSupportPTZ_V", "bSupportPTZ_V", "1"},
                                 std::tuple{"DeviceSetAF", "bSetAF", "0"},
                                 std::tuple{"DeviceSupportAF", "bSupportAF", "1"},
                                 std::tuple{"DeviceSetPIR", "bSetPIR", "0"},
                                 std::tuple{"DeviceSupportPIR", "bSupportPIR", "1"},
                                 std::tuple{"DeviceSetModel", "bSetModel", "0"},
                                 std::tuple{"DeviceNewModel", "NewModel", ""},
                                 std::tuple{"DeviceSetLight", "bSetLight", "0"},
                                 std::tuple{"DeviceSupportLight", "bSupportLight", "1"},
                                 std::tuple{"DeviceSetIR", "bSetIR", "0"},
                                 std::tuple{"DeviceSupportIR", "bSupportIR", "1"},
                                 std::tuple{"DeviceSetTwoTalk", "bSetTwoTalk", "0"},
                                 std::tuple{"SupportTwoTalk", "bSupportTwoTalk", "1"},
                                 std::tuple{"DeviceSetCloudCard", "bCloudSim", "0"},
                                 std::tuple{"SupportCloudCard", "bSupportCloudSim", "1"},
                                 std::tuple{"DeviceSetAPNQRPair", "bAPNQRPair", "0"},
                                 std::tuple{"SupportAPNQRPair", "bSupportAPNQRPair", "1"}}) {
        // The model name is read through Utf8Text and leaves the loop early, so the default in its
        // row is not used.
        if (std::string_view(from) == "DeviceNewModel") {
            newModel = m.Utf8Text(capsSection, from);
            Put("Capabilities", to, newModel);
            continue;
        }
        const std::string value = m.Text(capsSection, from, def);
        if (std::string_view(from) == "DeviceSetModel") {
            setModel = pl::str::AtoI(value) == 1;
        }
        Put("Capabilities", to, value);
    }
    // 21.
    Put("DeviceBelongCheck", "DevBelongCheck", m.Text("DeviceBelongCheck", "DevBelongCheck", "0"));
    Put("DeviceBelongCheck", "BelongCNName", m.Utf8Text("DeviceBelongCheck", "BelongCNName"));
    Put("DeviceBelongCheck", "BelongFieldName", m.Text("DeviceBelongCheck", "BelongFieldName", ""));
    // The banner reads its switch and both names from the station file, not from the model, so it
    // must follow the three writes above or it would show the previous model's region.
    ShowBelongCheckBanner();
    // 22.
    for (auto [key, def] : {std::pair{"OneKeyCall", "0"}, std::pair{"OneKeyCallState", "false"},
                            std::pair{"DoubleLed", "0"}, std::pair{"DoubleLedState", "false"}}) {
        // ConfirmCapabilityChecks reads these keys back from the station file before testing and
        // builds the operator's question from them.
        Put("CapabilitiesCheck", key, m.Text("CapabilitiesCheck", key, def));
    }
    // 23.
    {
        const char* fn = "DeviceFunction";
        const int search = m.Int(fn, "bTestWiFiSingalBySearch", 0);
        Tick(IDC_WIFISEARCH, search != 0);
        // With the search off none of its keys is written, and the station keeps its earlier
        // values. The WiFi name is likewise stored only when the search goes by name.
        if (search != 0) {
            const bool byName = m.Int(fn, "nWiFiNameWayIndex", 0) != 0;
            Put(kIPC, "nWiFiNameWayIndex", byName ? "1" : "0");
            if (byName) {
                Put(kIPC, "szTestWiFiName", m.Text(fn, "szTestWiFiName", ""));
            }
            int standard = m.Int(fn, "nWiFiSingnalStdBySearch", -39);
            // Accepts -99 to -1 and replaces anything else by the default: -60 is stored as it is,
            // while 0, 20 and -100 all become -39.
            if (standard >= 0 || standard < -99) {
                standard = -39;
            }
            PutInt(kIPC, "nWiFiSingnalStdBySearch", standard);
        }
    }
    // 24.
    ShowSignalStandard();
    UpdateWifiSearchControls(false);
    // A 4G model ticks the extended code box even if UseExtendUID was 0 in step 17. Only the box
    // changes here; the bUseExtendUID already stored keeps the model's number.
    if (Checked(IDC_CARD4G)) {
        Tick(IDC_EXTENDCODE, true);
    }
    // Formatting the card takes precedence over deleting its recordings: a model asking for both
    // ends with only the format box ticked. This has to come after step 8, which sets the two
    // boxes independently.
    if (Checked(IDC_FORMATSD)) {
        Tick(IDC_DELRECORDS, false);
    }
    LoadLabelList();
    // 25.
    EnableDeviceControlGroup(m.Int("Devicecontrol", "Deviceconshow", 0) == 1);
    // 26.
    if (pl::ProfileString(cfg::StationIniPath(), "SystemSet", "bSettingsDisable", "true", 128) ==
        "true") {
        // Runs after the last step that enables or ticks a control, so nothing later in the import
        // changes what it sets. A station file without the key counts as "true"; other spellings
        // such as "1" do not match.
        ApplyLockRules();
    }
    // 27.
    if (Checked(IDC_CAPABILITIES) && setModel &&
        (newModel.empty() || !IsValidModelName(newModel))) {
        // The name is only reported. It was already stored in step 20 and the import is not
        // undone, so the operator has to correct the model file or the setting. An empty name is
        // reported too, but only if a new model was requested and the capabilities box is ticked.
        const std::string text = str::Format(
            "当前选择的型号配置文件中 需要定制的设备新型号 输入不合法:%s  (型号 只允许包含 "
            "数字、字母、-号)",
            newModel.c_str());
        WriteLogPair("UpdateWholePara", text);
        Afx(text);
    }
}
