// CParaSetup: the small handlers - version, RTC, PIR debug, start-up voice,
// device type and connection mode, the device-control rows, the model-file
// chooser and the label-print fields.
#include "pl/path.h"
#include "pl/ui/services.h"
#include "settings/printsettings.h"
#include "settings/stationini.h"
#include "settings/ui/parasetup.h"
#include "settings_dialog.h"

using namespace pl;
using namespace pl::ui;
using namespace settings::res;

// The number is read from the station file again on every click, ticking or unticking, so text
// typed but not saved is replaced by the stored value.
void CParaSetup::OnBnClickedVersion() {
    const bool on = Checked(IDC_VERSION);
    Show(IDC_LBL_VERSIONNO, on);
    Show(IDC_VERSIONNO, on);
    SetDlgItemText(IDC_VERSIONNO,
                   cfg::ReadText(cfg::IPCChecParam::sDeviceVersion, cfg::kSettingsWnd));
}

void CParaSetup::OnBnClickedWifiModule() {
    ShowSignalStandard();
    UpdateWifiSearchControls(false);
}

// Works one way: ticking RTC clears the RTC test, while unticking it leaves the test box as it is.
void CParaSetup::OnBnClickedRtc() {
    if (Checked(IDC_RTC)) {
        Tick(IDC_RTCTEST, false);
    }
}

void CParaSetup::OnBnClickedPirDebug() {
    if (Checked(IDC_PIRDEBUG)) {
        Afx("选择\"PIR调试\"功能后，将只进行PIR调试功能检测");
    }
}

void CParaSetup::OnBnClickedChangeSound() {
    Show(IDC_SOUNDTYPE, Checked(IDC_CHANGESOUND));
}

// Resets the dependent boxes to the defaults of the chosen device type, overwriting ticks the
// engineer made before. The type and connection indexes decide everything, so the order of entries
// in both lists matters here.
void CParaSetup::OnCbnSelchangeDeviceType() {
    const int t = DeviceTypeIndex();
    const int w = m_cbWireless.GetCurSel();
    // Type 0 with connection 1 gives false, as does type 3 with any connection; type 0 with
    // connection 0 gives true.
    const bool ipPort = !((t == 0 && w == 1) || t == 3);
    Enable(IDC_LBL_DEVIP, ipPort);
    Enable(IDC_LBL_DEVPORT, ipPort);
    Enable(IDC_DEVPORT, ipPort);
    const bool router = t == 0 || t == 3;
    Enable(IDC_LBL_ROUTERTYPE, router);
    Enable(IDC_ROUTERTYPE, router);
    Enable(IDC_ROUTERIP, router);
    // Types 0 and 1 get the SD card box ticked. Types 3 and 4 only have it enabled further down
    // and keep their tick; type 2 leaves the box alone.
    if (t == 0 || t == 1) {
        Enable(IDC_SDCARD, true);
        Tick(IDC_SDCARD, true);
    }
    Tick(IDC_WIFIMODULE, true);
    if (t == 2) {
        Enable(IDC_LBL_WIRELESS, false);
        Enable(IDC_WIRELESS, false);
        Enable(IDC_WIREDNIC, true);
        Tick(IDC_WIREDNIC, true);
        Tick(IDC_PRINT, false);
        // Unticked as well as disabled, so a greyed box cannot carry a tick from the previous
        // type.
        for (int id : {IDC_PIR, IDC_RECKEY, IDC_STITCHING}) {
            Tick(id, false);
            Enable(id, false);
        }
        Tick(IDC_LED, true);
        Enable(IDC_LED, true);
        Tick(IDC_WIREDNIC, true);
        Tick(IDC_RESETKEY, true);
        EnableDeviceControlGroup(false);
    } else {
        // Types 1 and 4 are wired: the NIC box is ticked and the wireless list locked. Types 0 and
        // 3 get the reverse.
        if (t == 1 || t == 4) {
            Enable(IDC_LBL_WIRELESS, false);
            Enable(IDC_WIRELESS, false);
            Enable(IDC_WIREDNIC, true);
            Tick(IDC_WIREDNIC, true);
        } else {
            Enable(IDC_LBL_WIRELESS, true);
            Enable(IDC_WIRELESS, true);
            Tick(IDC_WIREDNIC, false);
            Enable(IDC_WIREDNIC, false);
        }
        Tick(IDC_PRINT, true);
        // Enabled only, ticks are not restored: after a change from type 2 to type 0, PIR, RECKEY
        // and STITCHING are usable again but still clear.
        for (int id : {IDC_LED, IDC_RECKEY, IDC_STITCHING, IDC_PIR}) {
            Enable(id, true);
        }
        EnableDeviceControlGroup(true);
        Enable(IDC_SDCARD, true);
        Tick(IDC_AUDIO, true);
        Enable(IDC_AUDIO, true);
        // Ticked and then locked, so the engineer cannot turn encryption off for these types.
        Tick(IDC_ENCRYPTION, true);
        Enable(IDC_ENCRYPTION, false);
        Enable(IDC_PRINT, true);
        Tick(IDC_RESETKEY, true);
    }
    UpdateRouterControls();
    UpdateNetWifiControls();
    UpdateWifiSearchControls(false);
}

void CParaSetup::OnCbnSelchangeWirelessConnect() {
    const int t = DeviceTypeIndex();
    const int w = m_cbWireless.GetCurSel();
    const bool ipPort = !(t == 0 && w == 1);
    Enable(IDC_LBL_DEVIP, ipPort);
    Enable(IDC_LBL_DEVPORT, ipPort);
    Enable(IDC_DEVPORT, ipPort);
    EnableConnectionControls(t);
    // EnableConnectionControls only clears the wired NIC box for type 0; the tick for the other
    // types is set here.
    if (t != 0) {
        Tick(IDC_WIREDNIC, true);
    }
}

void CParaSetup::EnableConnectionControls(int deviceType) {
    const bool wireless = deviceType == 0;
    Enable(IDC_LBL_WIRELESS, wireless);
    Enable(IDC_WIRELESS, wireless);
    if (wireless) {
        Tick(IDC_WIREDNIC, false);
    }
    Enable(IDC_WIREDNIC, !wireless);
}

// Switches the show-area, audio-stream and PIR controls together. Switching off also clears the
// PIR debug box, so it cannot stay ticked while disabled.
void CParaSetup::EnableDeviceControlGroup(bool on) {
    for (int id : {IDC_LBL_SHOWAREA, IDC_SHOWAREA, IDC_LBL_AUDIOSTREAM, IDC_AUDIOSTREAM,
                   IDC_LBL_PIRTRIGGER, IDC_PIRTRIGGER}) {
        Enable(id, on);
    }
    if (on) {
        Enable(IDC_PIRDEBUG, true);
    } else {
        Tick(IDC_PIRDEBUG, false);
        Enable(IDC_PIRDEBUG, false);
    }
    // Runs last so that it wins over the loop above: for type 2 the audio stream stays disabled
    // even when on is true, and the show area is set to entry 1.
    if (DeviceTypeIndex() == 2) {
        Enable(IDC_LBL_AUDIOSTREAM, false);
        Enable(IDC_AUDIOSTREAM, false);
        m_cbShowArea.SetCurSel(1);
    }
}

void CParaSetup::OnBnClickedBrowse() {
    FileDialogOptions options;
    options.open = true;
    options.defExt = "conf";  // a typed name without extension gets ".conf"
    options.initialDir = m_strConfDir;
    options.mfcFilter = "conf(*.conf)|*.conf|";
    options.hideReadOnly = true;
    options.overwritePrompt = true;
    std::optional<std::vector<std::string>> chosen = GetFileName(this, options);
    if (!chosen || chosen->empty()) {
        return;
    }
    const std::string& path = chosen->front();
    // A refused file returns before anything is stored, so the path box, the remembered folder and
    // the current model stay as they were.
    if (RefuseModelFile(path)) {
        return;
    }
    SetDlgItemText(IDC_MODELCONF, path);
    // Keeps the folder for the next browse: for D:\conf\a.conf the cut is 7 and D:\conf is stored,
    // without the trailing separator.
    const std::size_t cut = pl::LastSeparator(path);
    if (cut != std::string::npos) {
        m_strConfDir = path.substr(0, cut);
    }
    m_strConfPath = path;
    ImportModelConf(path);
}

void CParaSetup::LoadPrintSettings(CCheckOptions& options) {
    // The cfg:: prefix is needed: the bare name would find this member and call it again without
    // end.
    cfg::LoadPrintSettings(options);
}
