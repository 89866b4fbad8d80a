// CParaSetup: the further handlers - keyboard filter, sub-window openers and
// their closing notices, check-box rules, Wi-Fi signal and router rows, the
// unlock button, the colour of the photo-sensor box and the customer name.
#include <memory>

#include "common/logfile.h"
#include "common/windowmessages.h"
#include "pl/ui/services.h"
#include "session/authdlg.h"
#include "session/bluetoothdlg.h"
#include "session/ytcontrolparam.h"
#include "settings/stationini.h"
#include "settings/texthelpers.h"
#include "settings/ui/parasetup.h"
#include "settings/windowrules.h"
#include "settings_dialog.h"

using namespace pl;
using namespace pl::ui;
using namespace settings::res;

namespace ipc = cfg::IPCChecParam;

// Each handler captures this, so the table holds only while the dialog object lives. Where a
// control reports something other than a plain click, the third argument names the notification:
// CBN_SELCHANGE for the lists, EN_CHANGE for the customer name, STN_DBLCLK for the label text.
void CParaSetup::MapHandlers() {
    OnCommand(IDOK, [this] { OnBnClickedOk(); });
    OnCommand(IDCANCEL, [this] { OnBnClickedCancel(); });
    OnCommand(IDC_VERSION, [this] { OnBnClickedVersion(); });
    OnCommand(IDC_WIFIMODULE, [this] { OnBnClickedWifiModule(); });
    OnCommand(IDC_RTC, [this] { OnBnClickedRtc(); });
    OnCommand(IDC_PIRDEBUG, [this] { OnBnClickedPirDebug(); });
    OnCommand(IDC_CHANGESOUND, [this] { OnBnClickedChangeSound(); });
    OnCommand(
        IDC_DEVTYPE, [this] { OnCbnSelchangeDeviceType(); }, CBN_SELCHANGE);
    OnCommand(
        IDC_WIRELESS, [this] { OnCbnSelchangeWirelessConnect(); }, CBN_SELCHANGE);
    OnCommand(IDC_BROWSE, [this] { OnBnClickedBrowse(); });
    OnCommand(IDC_RTCTEST, [this] { OnBnClickedRtcTest(); });
    OnCommand(IDC_WIFIMAC, [this] { OnBnClickedWifiMac(); });
    OnCommand(IDC_WHITELIGHT, [this] { OnBnClickedWhiteLight(); });
    OnCommand(IDC_INFRARED, [this] { OnBnClickedInfrared(); });
    OnCommand(IDC_ALARMLIGHT, [this] { OnBnClickedAlarmLight(); });
    OnCommand(IDC_CARD4G, [this] { OnBnClicked4GCardTest(); });
    OnCommand(IDC_DELRECORDS, [this] { OnBnClickedDeleteRecords(); });
    OnCommand(IDC_FORMATSD, [this] { OnBnClickedFormatSd(); });
    OnCommand(IDC_BATTERYSHOW, [this] { OnBnClickedBatteryDisplay(); });
    OnCommand(IDC_CLOUDSIM, [this] { OnBnClickedCloudSimMode(); });
    OnCommand(IDC_RECORDSTREAM, [this] { OnBnClickedRecordStream(); });
    OnCommand(IDC_RELEASEDATE, [this] { OnBnClickedReleaseDate(); });
    OnCommand(IDC_WMACBURN, [this] { OnBnClickedWmacBurn(); });
    OnCommand(IDC_ADVANCED, [this] { OnBnClickedAdvancedParam(); });
    OnCommand(IDC_PTZSET, [this] { OnBnClickedPtzSet(); });
    OnCommand(IDC_CUSTOMVOICE, [this] { OnBnClickedCustomVoice(); });
    OnCommand(IDC_CAPABILITIES, [this] { OnBnClickedCapabilities(); });
    OnCommand(IDC_WIFISEARCH, [this] { OnBnClickedWifiSearch(); });
    OnCommand(IDC_NETWIFISEARCH, [this] { OnBnClickedNetWifiSearch(); });
    OnCommand(IDC_NETWIFI, [this] { OnBnClickedNetWifiModule(); });
    OnCommand(IDC_QUERYEXPORT, [this] { OnBnClickedQueryExport(); });
    OnCommand(IDC_UNLOCK, [this] { OnBnClickedUnlock(); });
    OnCommand(
        IDC_ANTENNA, [this] { OnSelchangeAntenna(); }, CBN_SELCHANGE);
    OnCommand(
        IDC_ROUTERTYPE, [this] { OnSelchangeRouterType(); }, CBN_SELCHANGE);
    OnCommand(
        IDC_CUSTOMERNAME, [this] { OnEnChangeCustomerName(); }, EN_CHANGE);
    // Hook points of the later parts.
    OnCommand(IDC_IDBELONG, [this] { OnBnClickedIdBelong(); });
    OnCommand(
        IDC_MAKER, [this] { OnSelchangeMaker(); }, CBN_SELCHANGE);
    OnCommand(
        IDC_DEALER, [this] { OnSelchangeDealer(); }, CBN_SELCHANGE);
    OnCommand(IDC_UPLOAD, [this] { OnBnClickedUpload(); });
    OnCommand(IDC_LOGOUT, [this] { OnBnClickedLogin(); });
    OnCommand(IDC_APPDOWNLOAD, [this] { OnBnClickedAppDownload(); });
    OnCommand(
        IDC_APPLIST, [this] { OnSelchangeAppList(); }, CBN_SELCHANGE);
    OnCommand(IDC_EDITLINK, [this] { OnBnClickedEditLink(); });
    OnCommand(IDC_ATI4G, [this] { OnBnClicked4GAti(); });
    OnCommand(
        IDC_LBL_LABELPRINT, [this] { OnTestPrint(); }, STN_DBLCLK);
    OnCommand(IDC_EDITLABEL, [this] { OnEditLabel(); });
    OnCommand(IDC_TAPSTALL, [this] { OnOpenTapstall(); });
    // Closing notices of the sub-windows.
    OnMessage(WM_OEM_PARAM_CLOSED, [this](WPARAM, LPARAM) {
        Tick(IDC_ADVANCED, false);
        return 0;
    });
    OnMessage(WM_PTZ_PARAM_CLOSED, [this](WPARAM, LPARAM) {
        Tick(IDC_PTZSET, false);
        return 0;
    });
    OnMessage(WM_VOICE_DLG_CLOSED, [this](WPARAM, LPARAM) {
        Tick(IDC_CUSTOMVOICE, false);
        return 0;
    });
}

// Returning true swallows the message before a control sees it; what is not handled here goes on
// to the base class.
bool CParaSetup::PreTranslateMessage(Msg& msg) {
    const bool keyDown = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    // Enter would press the default button of a dialog and Escape would cancel it. Both are
    // dropped, so neither key can end the window while somebody is still typing in a field.
    if (msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE)) {
        return true;
    }
    // With Alt held, Windows sends WM_SYSKEYDOWN instead of WM_KEYDOWN, so either the modifier
    // flag or the message kind counts as Alt. wParam is a virtual key code, which for letters
    // equals the capital, so 'K' matches whatever the Shift or Caps Lock state is.
    const bool alt = (msg.keyMods & kAltMod) != 0 || msg.message == WM_SYSKEYDOWN;
    if (keyDown && alt && msg.wParam == 'K') {
        // The window is made on the first Alt+K and kept, so later presses show the same one
        // again. The factory may return null; the key is then swallowed and nothing opens.
        if (!m_pDelRepeatId) {
            m_pDelRepeatId = CreateDelRepeatId();
            if (m_pDelRepeatId) {
                m_pDelRepeatId->Create(this);
            }
        }
        if (m_pDelRepeatId) {
            m_pDelRepeatId->ShowWindow(SW_SHOW);
        }
        return true;
    }
    if (keyDown && alt && msg.wParam == 'L') {
        // Same pattern as Alt+K, but make_unique never yields null, so no second test is needed
        // before ShowWindow.
        if (!m_pBluetooth) {
            m_pBluetooth = std::make_unique<CBluetoothDlg>(this);
            m_pBluetooth->Create(this);
        }
        m_pBluetooth->ShowWindow(SW_SHOW);
        return true;
    }
    return Dialog::PreTranslateMessage(msg);
}

// Closing the window from its frame takes the same path as Cancel, so the closing signal is sent
// in both cases.
void CParaSetup::OnClose() {
    OnBnClickedCancel();
}

// Both pointers stay null until their shortcut is used, hence the tests. The sub-windows go before
// the base class tears down the dialog they were created under.
void CParaSetup::OnDestroy() {
    if (m_pDelRepeatId) {
        m_pDelRepeatId->DestroyWindow();
    }
    if (m_pBluetooth) {
        m_pBluetooth->DestroyWindow();
    }
    Dialog::OnDestroy();
}

// --- openers ------------------------------------------------------------------------------------

void CParaSetup::OnBnClickedAdvancedParam() {
    // The openers test their box because the click handler runs for ticking and for unticking
    // alike; only ticking opens the window.
    if (Checked(IDC_ADVANCED)) {
        OpenAdvancedOemWindow();
    }
}

void CParaSetup::OnBnClickedPtzSet() {
    if (Checked(IDC_PTZSET)) {
        // DoModal returns only when the dialog has been closed, so the object can live on the
        // stack.
        CYTControlParam dlg(this);
        dlg.DoModal();
    }
}

void CParaSetup::OnBnClickedCustomVoice() {
    if (Checked(IDC_CUSTOMVOICE)) {
        OpenCustomVoiceWindow();
    }
}

void CParaSetup::OnBnClickedCapabilities() {
    if (Checked(IDC_CAPABILITIES)) {
        OpenCapabilitiesWindow();
    }
}

void CParaSetup::OnBnClickedWifiSearch() {
    // With the search ticked, the signal label and edit are hidden, and unticking brings them
    // back. UpdateWifiSearchControls applies the same rule when the device type or the Wi-Fi box
    // changes, so keep the two in step.
    const bool on = Checked(IDC_WIFISEARCH);
    Show(IDC_LBL_SIGNAL, !on);
    Show(IDC_SIGNAL, !on);
    if (on) {
        OpenWifiSignalWindow();
    }
}

void CParaSetup::OnBnClickedNetWifiSearch() {
    // The test is on the network Wi-Fi box, not on the clicked one: the search opens only when
    // that module is to be checked.
    if (Checked(IDC_NETWIFI)) {
        OpenWifiSignalWindow();
    }
    // The click may just have removed the tick, so it is put back. The box thereby works like a
    // button that always looks ticked.
    Tick(IDC_NETWIFISEARCH, true);
}

void CParaSetup::OnBnClickedQueryExport() {
    OpenTestDataExport();
}

void CParaSetup::OnBnClickedUnlock() {
    CAuthDlg dlg(this);
    // Any result other than IDOK leaves the lock as it was. The flag is set before ApplyLockRules
    // runs, and the button is disabled last, so that state stands whatever the rules did to it.
    if (dlg.DoModal() == IDOK) {
        m_bUnlocked = true;
        ApplyLockRules();
        Enable(IDC_UNLOCK, false);
    }
}

// --- check-box rules ----------------------------------------------------------------------------

void CParaSetup::OnBnClickedRtcTest() {
    // Ticking the RTC test clears the plain RTC box; unticking it leaves that box alone.
    if (Checked(IDC_RTCTEST)) {
        Tick(IDC_RTC, false);
    }
}

void CParaSetup::OnBnClickedWifiMac() {
    const bool on = Checked(IDC_WIFIMAC);
    Show(IDC_LBL_MACCHECK, on);
    Show(IDC_MACCHECK, on);
    // The stored MAC head is read back at each click, ticking or unticking, so text typed but not
    // yet saved is replaced.
    SetDlgItemText(IDC_MACCHECK, cfg::ReadText(ipc::sdovbeginmac, cfg::kSettingsWnd));
}

namespace {

// Hiding a list does not clear its selection, and the save stores the index of a hidden list as
// well. With selectFirst, each new tick goes back to entry 0 and an earlier choice is lost;
// without it the earlier choice reappears.
void ShowListOfBox(CParaSetup& /*dlg*/, bool on, ComboBox list, bool selectFirst) {
    list.ShowWindow(on ? SW_SHOW : SW_HIDE);
    if (on && selectFirst) {
        list.SetCurSel(0);
    }
}

}  // namespace

void CParaSetup::OnBnClickedWhiteLight() {
    ShowListOfBox(*this, Checked(IDC_WHITELIGHT), m_cbWhiteLightType, true);
}

void CParaSetup::OnBnClickedInfrared() {
    ShowListOfBox(*this, Checked(IDC_INFRARED), m_cbInfraredType, true);
}

void CParaSetup::OnBnClickedAlarmLight() {
    ShowListOfBox(*this, Checked(IDC_ALARMLIGHT), m_cbAlarmLightType, true);
}

void CParaSetup::OnBnClicked4GCardTest() {
    // A 4G test brings the extension code and the ICCID upload with it, so both get ticked here.
    // OK ticks the extension code once more in case it was removed in between.
    if (Checked(IDC_CARD4G)) {
        Tick(IDC_EXTENDCODE, true);
        Enable(IDC_ICCID, true);
        Tick(IDC_ICCID, true);
        Enable(IDC_ATI4G, true);
        Enable(IDC_ATI4GLIST, true);
    } else {
        // Unticking only disables the ICCID box; its tick stays, and SaveRest leaves the upload
        // switch alone while the 4G box is off.
        Enable(IDC_ICCID, false);
        Enable(IDC_ATI4G, false);
        Enable(IDC_ATI4GLIST, false);
        // An index of -1 removes the selection from the list.
        ComboBox(GetDlgItem(IDC_ATI4GLIST).GetSafeHwnd()).SetCurSel(-1);
    }
}

void CParaSetup::OnBnClickedDeleteRecords() {
    // Deleting the records and formatting the card exclude each other: ticking one clears the
    // other, and both may be off.
    if (Checked(IDC_DELRECORDS)) {
        Tick(IDC_FORMATSD, false);
    }
}

void CParaSetup::OnBnClickedFormatSd() {
    if (Checked(IDC_FORMATSD)) {
        Tick(IDC_DELRECORDS, false);
    }
}

void CParaSetup::OnBnClickedBatteryDisplay() {
    ShowListOfBox(*this, Checked(IDC_BATTERYSHOW), m_cbBatteryShow, false);
}

void CParaSetup::OnBnClickedCloudSimMode() {
    ShowListOfBox(*this, Checked(IDC_CLOUDSIM), m_cbCloudSim, false);
}

void CParaSetup::OnBnClickedRecordStream() {
    ShowListOfBox(*this, Checked(IDC_RECORDSTREAM), m_cbRecordStream, false);
}

void CParaSetup::OnBnClickedReleaseDate() {
    Show(IDC_RELEASEDATETEXT, Checked(IDC_RELEASEDATE));
}

void CParaSetup::OnBnClickedWmacBurn() {
    // The batch number can be typed only while burning is ticked; OK then refuses an empty one.
    const bool on = m_chkWmacBurn.GetCheck() == BST_CHECKED;
    Enable(IDC_LBL_BATCHNO, on);
    m_edBatchNo.EnableWindow(on);
}

// --- Wi-Fi signal and router rows ---------------------------------------------------------------

int CParaSetup::ShowSignalStandard() {
    // Index 1 reads signalOut and index 2 reads signalIn; any other index empties the edit and
    // returns 0. With index 1 and a stored -55, the edit shows "-55" and the result is -55. The
    // edit is overwritten, so a caller that needs the typed text must read it first.
    const int antenna = m_cbAntenna.GetCurSel();
    int value = 0;
    if (antenna == 1) {
        value = cfg::ReadInt(cfg::SignalStanard::signalOut, cfg::kSettingsWnd);
    } else if (antenna == 2) {
        value = cfg::ReadInt(cfg::SignalStanard::signalIn, cfg::kSettingsWnd);
    }
    if (antenna == 1 || antenna == 2) {
        SetDlgItemText(IDC_SIGNAL, std::to_string(value));
    } else {
        SetDlgItemText(IDC_SIGNAL, "");
    }
    return value;
}

void CParaSetup::OnSelchangeAntenna() {
    ShowSignalStandard();
}

bool CParaSetup::CheckSignalStandard() {
    // Without the Wi-Fi module check the standard is not used, so an empty or wrong edit does not
    // stop OK.
    if (!Checked(IDC_WIFIMODULE)) {
        return true;
    }
    const int antenna = m_cbAntenna.GetCurSel();
    if (antenna == 0) {
        MessageBox(this, "请选择设备的天线类型", std::nullopt);
        return false;
    }
    // Must be read before ShowSignalStandard below, which replaces the text in the edit with the
    // stored value.
    const std::string typed = GetDlgItemText(IDC_SIGNAL);
    const int entered = cfg::ParseSignalStandard(typed);
    if (typed.empty() || !cfg::SignalStandardAccepted(entered)) {
        MessageBox(this, "信号强度标准值 只允许输入 -1 到 -99，请检查后重试", std::nullopt);
        return false;
    }
    const int stored = ShowSignalStandard();
    // Example: -55 is stored and -60 typed. The edit already shows -55 while the question is open;
    // No leaves it so and stops OK, Yes goes on to write -60. Equal values pass without a
    // question.
    if (stored != entered) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "当前新输入的信号强度标准值是 %d (原信号强度标准值 %d) \r\n\r\n"
                      "是否确认无误，保存当前设置 ？ ",
                      entered, stored);
        if (MessageBox(this, text, std::string_view("警告！"), MB_YESNO) != IDYES) {
            return false;
        }
    }
    // Only indexes 1 and 2 have a key of their own, so for another selection there is nothing to
    // write.
    if (antenna != 1 && antenna != 2) {
        return true;
    }
    const cfg::Key& key =
        antenna == 1 ? cfg::SignalStanard::signalOut : cfg::SignalStanard::signalIn;
    if (!cfg::WriteVerbatim(key, typed)) {
        return WriteFailed(key.section, key.name);
    }
    // The edit shows the stored standard again: the accepted one, not the
    // one it replaced. Otherwise a later stop of the same OK would leave the
    // old value in the edit, and the next OK would offer to write it back.
    SetDlgItemText(IDC_SIGNAL, typed);
    return true;
}

void CParaSetup::UpdateWifiSearchControls(bool load) {
    const int t = DeviceTypeIndex();
    // Types 1, 2 and 4 offer the search, and only with the Wi-Fi module ticked. The stored switch
    // is loaded only when load is set, so a mere refresh keeps the user's tick.
    const bool shown = (t == 1 || t == 2 || t == 4) && Checked(IDC_WIFIMODULE);
    Show(IDC_WIFISEARCH, shown);
    if (shown && load) {
        Tick(IDC_WIFISEARCH, cfg::IsOn(ipc::bTestWiFiSingalBySearch, cfg::kSettingsWnd));
    }
    // The tick counts only while the box is shown. After a change to type 3 a leftover tick is
    // ignored and the signal edit is visible again.
    const bool hideSignal = shown && Checked(IDC_WIFISEARCH);
    Show(IDC_LBL_SIGNAL, !hideSignal);
    Show(IDC_SIGNAL, !hideSignal);
}

void CParaSetup::UpdateNetWifiControls() {
    if (DeviceTypeIndex() == 2) {
        Show(IDC_NETWIFI, true);
        Show(IDC_NETWIFISEARCH, true);
        Enable(IDC_NETWIFI, true);
    } else {
        // The box is hidden but keeps its tick, which is why SaveChecks tests for type 2 again
        // before it stores the switch.
        Enable(IDC_NETWIFI, false);
        Show(IDC_NETWIFI, false);
        Show(IDC_NETWIFISEARCH, false);
    }
    Enable(IDC_NETWIFISEARCH, Checked(IDC_NETWIFI));
    Tick(IDC_NETWIFISEARCH, true);
}

void CParaSetup::OnBnClickedNetWifiModule() {
    UpdateNetWifiControls();
}

void CParaSetup::UpdateRouterControls() {
    const int t = DeviceTypeIndex();
    const bool enabled = t == 0 || t == 3;
    for (int id : {IDC_LBL_ROUTERTYPE, IDC_ROUTERTYPE, IDC_LBL_ROUTERIP, IDC_ROUTERIP}) {
        Enable(id, enabled);
    }
    // Visibility follows the router list and enabling follows the device type, independently: type
    // 1 with the first router shows the address row greyed out.
    const bool factoryRouter = m_cbRouterType.GetCurSel() == 0;
    Show(IDC_LBL_ROUTERIP, factoryRouter);
    Show(IDC_ROUTERIP, factoryRouter);
}

void CParaSetup::OnSelchangeRouterType() {
    UpdateRouterControls();
}

// --- colour and customer name -------------------------------------------------------------------

bool CParaSetup::OnCtlColor(CtlColor& color, Control control, int ctlType) {
    // The base class goes first: its answer stands for the other controls, and for the
    // photo-sensor box only the text colour and the font are replaced.
    const bool base = Dialog::OnCtlColor(color, control, ctlType);
    if (control.GetDlgCtrlID() == IDC_PHOTOSENSOR) {
        color.textColor = RGB(255, 0, 0);
        FontSpecPx font;
        font.face = "MS Shell Dlg(8)";
        font.height = 15;
        font.weight = 900;
        color.font = font;
        return true;
    }
    return base;
}

void CParaSetup::OnEnChangeCustomerName() {
    const std::string name = GetDlgItemText(IDC_CUSTOMERNAME);
    if (cfg::HasForbiddenNameChars(name)) {
        MessageBox(this, "客户名称必须符合文件命名规则", std::string_view("信息"),
                   MB_OK | MB_ICONINFORMATION);
        // The name becomes a folder name, so forbidden characters are cleaned out at once. This
        // pass returns without touching the folder field, which therefore never shows the rejected
        // name.
        SetDlgItemText(IDC_CUSTOMERNAME, cfg::CleanCustomerName(name));
        return;
    }
    // An empty name gives the plain log folder; "ABC" gives the program folder plus "\log\ABC".
    std::string folder = cfg::ProgramFolder() + "\\log";
    if (!name.empty()) {
        folder += "\\" + name;
    }
    SetDlgItemText(IDC_SNFOLDER, folder);
}
