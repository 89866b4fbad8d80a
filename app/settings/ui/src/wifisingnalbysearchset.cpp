// CWiFiSingnalBySearchSet (settings/ui/wifisingnalbysearchset.h).
#include "settings/ui/wifisingnalbysearchset.h"

#include <string>

#include "common/logfile.h"
#include "pl/str.h"
#include "pl/ui/services.h"
#include "settings/stationini.h"
#include "settings/wifisignalrule.h"
#include "settings/windowrules.h"
#include "wifisignal_dialog.h"

using namespace pl;
using namespace pl::ui;
using namespace settings::res;

namespace {

namespace ipc = cfg::IPCChecParam;
using cfg::kSettingsWnd;
// Edits the station's Wi-Fi signal rule: any hotspot or a named one, plus the required signal
// strength. OnInitDialog loads the stored settings into the controls; after that, rule changes and
// typing refresh a hint computed from what the controls hold at that moment. OK checks the input,
// asks for confirmation and writes the settings one after another.
constexpr UINT_PTR kHintTimer = 123;
constexpr UINT kHintDelayMs = 200;

}  // namespace

CWiFiSingnalBySearchSet::CWiFiSingnalBySearchSet(Wnd* parent) : Dialog(kWifiSignalDialog, parent) {
    OnCommand(
        IDC_WS_RULE, [this] { OnSelchangeRule(); }, CBN_SELCHANGE);
}

void CWiFiSingnalBySearchSet::ApplyTexts() {
    SetDlgItemText(
        IDC_WS_EXPLAIN,
        "说明：只要附近有任意热点 或者 指定的某个热点的信号强度达标，就认为wifi信号测试合"
        "格。建议选择\"指定热点\"，输入工位上的路由热点名称。要求路由器离设备50CM左右，"
        "信号强度标准-40db。(不是网口连接的设备请不要使用该测试方式)");
    SetDlgItemText(IDC_WS_LBL_RULE, "热点要求：");
    SetDlgItemText(IDC_WS_LBL_STANDARD, "信号强度标准：");
    SetDlgItemText(IDC_WS_HINT, "");
    SetDlgItemText(IDOK, "确定");
    SetDlgItemText(IDCANCEL, "取消");
}

bool CWiFiSingnalBySearchSet::OnInitDialog() {
    Dialog::OnInitDialog();
    ApplyTexts();
    ComboBox rule(GetDlgItem(IDC_WS_RULE).GetSafeHwnd());
    rule.ResetContent();
    rule.InsertString(0, "任意热点");
    rule.InsertString(1, "指定热点");
    // Any nonzero stored value counts as the named rule, so a stored 5 also selects row 1.
    const bool named = cfg::ReadInt(ipc::nWiFiNameWayIndex, kSettingsWnd) != 0;
    rule.SetCurSel(named ? 1 : 0);
    if (named) {
        SetDlgItemText(IDC_WS_NAME, cfg::ReadText(ipc::szTestWiFiName, kSettingsWnd));
        GetDlgItem(IDC_WS_NAME).ShowWindow(SW_SHOW);
    }
    const int standard =
        cfg::ShownWifiSignalStandard(cfg::ReadInt(ipc::nWiFiSingnalStdBySearch, kSettingsWnd));
    SetDlgItemText(IDC_WS_STANDARD, std::to_string(standard));
    UpdateResultHint();
    return true;
}

int CWiFiSingnalBySearchSet::RuleIndex() const {
    return ComboBox(GetDlgItem(IDC_WS_RULE).GetSafeHwnd()).GetCurSel();
}

void CWiFiSingnalBySearchSet::UpdateResultHint() {
    SetDlgItemText(IDC_WS_HINT, cfg::WifiSignalHint(RuleIndex(), GetDlgItemText(IDC_WS_NAME),
                                                    GetDlgItemText(IDC_WS_STANDARD)));
}

bool CWiFiSingnalBySearchSet::PreTranslateMessage(Msg& msg) {
    // The key is seen here before the edit field has handled it, so the hint can't be computed
    // yet: the field still holds the old text. With keys at 0 ms and 150 ms, the hint is refreshed
    // once, at about 350 ms.
    if (msg.message == WM_KEYDOWN) {
        const Hwnd focus = GetFocus();
        if (focus != Hwnd::Null && (focus == GetDlgItem(IDC_WS_NAME).GetSafeHwnd() ||
                                    focus == GetDlgItem(IDC_WS_STANDARD).GetSafeHwnd())) {
            // Setting the timer again restarts its wait: the hint follows
            // the typing once the keys pause.
            SetTimer(kHintTimer, kHintDelayMs);
        }
    }
    return Dialog::PreTranslateMessage(msg);
}

void CWiFiSingnalBySearchSet::OnTimer(UINT_PTR id) {
    if (id == kHintTimer) {
        // A window timer repeats until it is killed; stopping it here gives one refresh per typing
        // pause.
        KillTimer(kHintTimer);
        UpdateResultHint();
        return;
    }
    Dialog::OnTimer(id);
}

void CWiFiSingnalBySearchSet::OnSelchangeRule() {
    if (RuleIndex() == 1) {
        // Typed text is dropped: the named hotspot starts from the stored name.
        SetDlgItemText(IDC_WS_NAME, cfg::ReadText(ipc::szTestWiFiName, kSettingsWnd));
        GetDlgItem(IDC_WS_NAME).ShowWindow(SW_SHOW);
    } else {
        GetDlgItem(IDC_WS_NAME).ShowWindow(SW_HIDE);
    }
    UpdateResultHint();
}

void CWiFiSingnalBySearchSet::OnBnClickedOk() {
    const std::string name = str::Trim(GetDlgItemText(IDC_WS_NAME));
    const std::string typed = str::Trim(GetDlgItemText(IDC_WS_STANDARD));
    // An empty field becomes 0 without reaching the parser; SignalStandardAccepted then judges it
    // like a typed number.
    const int standard = typed.empty() ? 0 : cfg::ParseSignalStandard(typed);
    // Anything but row 1 is stored as 0, including the -1 that GetCurSel returns when no row is
    // selected.
    const int rule = RuleIndex() == 1 ? 1 : 0;
    if (rule == 1 && name.empty()) {
        AfxMessageBox("指定的热点名称不能为空");
        return;
    }
    if (!cfg::SignalStandardAccepted(standard)) {
        AfxMessageBox("请输入合法的信号强度值 (-1 至 -99)");
        return;
    }
    if (MessageBox(this, "是否保存当前设置？", std::string_view(""), MB_YESNO) != IDYES) {
        return;
    }
    // Each write is checked: a save that did not happen is never taken for
    // a finished one.
    const cfg::Key* failed = nullptr;
    // The chain stops at the first write that fails, and that key is the one named in the message.
    // For rule 0 the name is not written, so the stored one comes back when the named rule is
    // chosen again.
    if (!cfg::WriteInt(ipc::nWiFiNameWayIndex, rule)) {
        failed = &ipc::nWiFiNameWayIndex;
    } else if (rule == 1 && !cfg::WriteText(ipc::szTestWiFiName, name)) {
        failed = &ipc::szTestWiFiName;
    } else if (!cfg::WriteInt(ipc::nWiFiSingnalStdBySearch, standard)) {
        failed = &ipc::nWiFiSingnalStdBySearch;
    }
    if (failed != nullptr) {
        const std::string text = cfg::SaveFailedText(*failed);
        WriteLog(text);
        AfxMessageBox(text, MB_OK | MB_ICONERROR);
        // The dialog stays open with the input intact, so the operator can try OK again.
        return;
    }
    EndDialog(IDOK);
}
