// The operator panel (see window/userctrldlg.h).
#include "window/userctrldlg.h"

#include <cstring>

#include "common/devmnger.h"
#include "common/logfile.h"
#include "common/videostate.h"
#include "pl/str.h"
#include "pl/ui/services.h"
#include "pl/winuser.h"
#include "prompts/qrcodedlg.h"
#include "settings/stationini.h"
#include "settings/stationkeys.h"
#include "userctrl_dialog.h"
#include "window/recordwindows.h"
#include "window/windowtrace.h"

using namespace window::res;

namespace {

// The panel's own queued setters (posted to the panel, applied on the GUI
// thread). lParam: the text (owned payload).
constexpr pl::UINT WM_PANEL_DEVICE_TEXT = pl::WM_APP + 1;   // wParam: window index
constexpr pl::UINT WM_PANEL_CONTROL_TEXT = pl::WM_APP + 2;  // wParam: control id

// The WM_PANEL_DEVICE_TEXT handler writes into this column, so it must match the column
// InitWindowList inserts for the ID.
constexpr int kIdColumn = 1;

// Indexed by window, 0 to 3, in the same order as the list rows and m_nCheck.
const cfg::Key* const kWindowKeys[4] = {
    &cfg::MultChannelSettings::Dev1_Check, &cfg::MultChannelSettings::Dev2_Check,
    &cfg::MultChannelSettings::Dev3_Check, &cfg::MultChannelSettings::Dev4_Check};

// The buttons that run only in the manual pan/tilt mode.
constexpr int kPtzButtons[] = {IDC_PTZ_SELFCHECK, IDC_PTZ_FASTCHECK, IDC_PTZ_UP,
                               IDC_PTZ_DOWN,      IDC_PTZ_LEFT,      IDC_PTZ_RIGHT,
                               IDC_PTZ_ZOOM_IN,   IDC_PTZ_ZOOM_OUT};
// This is the index of the third entry in kPtzModes; reordering those texts means changing it too.
constexpr int kManualPtzMode = 2;

// The direction buttons and their device-manager commands.
struct DirectionButton {
    int id;
    int command;
};
// The order counts: OnInitDialog binds entry i to m_ptzButtons[i], so that array may not have more
// entries than this table. For example, m_ptzButtons[2] becomes the IDC_PTZ_UP button and carries
// command 0.
constexpr DirectionButton kDirections[] = {{IDC_PTZ_LEFT, 2},    {IDC_PTZ_RIGHT, 3},
                                           {IDC_PTZ_UP, 0},      {IDC_PTZ_DOWN, 1},
                                           {IDC_PTZ_ZOOM_IN, 5}, {IDC_PTZ_ZOOM_OUT, 6}};

// The texts the panel gives its controls when it opens.
struct ControlText {
    int id;
    const char* text;
};
constexpr ControlText kTexts[] = {
    {IDC_SELECT_ALL, "全选"},
    {1364, "画面提示控制"},
    {IDC_SHOW_SUCC, "画面显示成功项"},
    {IDC_SHOW_DEVINFO, "画面显示设备信息"},
    {IDC_SHOW_TESTINFO, "画面显示测试信息"},
    {IDC_SHOW_ALL, "显示/隐藏所有"},
    {IDC_QR_SHOW, "显示二维码"},
    {1365, "选择云台测试方式"},
    {1344, "云台测试"},
    {IDC_PTZ_SELFCHECK, "同步自检测试"},
    {IDC_PTZ_FASTCHECK, "快速同步测试"},
    {IDC_PTZ_UP, "上"},
    {IDC_PTZ_DOWN, "下"},
    {IDC_PTZ_LEFT, "左"},
    {IDC_PTZ_RIGHT, "右"},
    {IDC_PTZ_END, "结束"},
    {IDC_PTZ_ZOOM_IN, "+"},
    {IDC_PTZ_ZOOM_OUT, "-"},
    {IDC_VIDEO_COMPATIBLE, "兼容模式(不出图时勾选重启)"},
    {IDC_FACTORY_RESET, "恢复出厂"},
    {IDC_QUERY_EXPORT_ID, "查询导出ID"},
    {IDC_SWITCH_LENS, "切换镜头"},
    {1487, "ID归属"},
    {1481, "未上传："},
    {1488, "上传失败："},
    {1483, "今天已上传："},
    {IDC_BELONG_DOWNLOAD, "下载"},
};

// The position of a text is the number stored under MtltPTZMode, so a new order would change the
// meaning of settings files already written.
constexpr const char* kPtzModes[] = {"自动自检(多路不同步)", "自动快速(多路不同步)",
                                     "人工触发(多路同步)"};

// A box in the indeterminate state counts as not checked.
bool IsChecked(pl::UINT state) {
    return state == pl::BST_CHECKED;
}

}  // namespace

// The handlers are in place before the window exists, because InitWindowList already sets off
// item-changed notifications while the dialog is opening.
CUserCtrlDlg::CUserCtrlDlg(pl::ui::Wnd* parent) : pl::ui::Dialog(kUserCtrlDialog, parent) {
    RegisterHandlers();
}

// The window is destroyed here, while the object is still a CUserCtrlDlg, so virtual calls made
// during the destruction still reach this class's overrides. DestroyQrCodeWindow may then run a
// second time, which does nothing once the pointer is null.
CUserCtrlDlg::~CUserCtrlDlg() {
    if (pl::ui::IsWindow(GetSafeHwnd())) {
        DestroyWindow();
    }
    DestroyQrCodeWindow();
    // The manager's threads must not reach a panel that is gone.
    if (m_pManager != nullptr) {
        // m_pManager is set in OnInitDialog, so a panel that was never opened has nothing to
        // detach.
        m_pManager->AttachUserCtrl(nullptr);
    }
}

// Goes to the singleton and not through m_pManager, so it does not depend on OnInitDialog having
// run.
void CUserCtrlDlg::StopDeviceThreads() {
    TraceWindowCall("panel StopDeviceThreads");
    CDevMnger::GetInstance().StopThreads();
}

// Returning true marks the message as handled. Enter is swallowed so that it cannot press a
// default button and close the panel; other keys go on to the base class.
bool CUserCtrlDlg::PreTranslateMessage(pl::ui::Msg& msg) {
    if (msg.message == pl::WM_KEYDOWN && msg.wParam == pl::VK_RETURN) {
        return true;
    }
    return Dialog::PreTranslateMessage(msg);
}

void CUserCtrlDlg::RegisterHandlers() {
    // TakeText takes over the payload that PostText packed with OwnText, so each handled message
    // must take it exactly once.
    OnMessage(WM_PANEL_DEVICE_TEXT, [this](pl::WPARAM wParam, pl::LPARAM lParam) -> pl::LRESULT {
        pl::ui::ListCtrl(GetDlgItem(IDC_WINDOW_LIST).GetSafeHwnd())
            .SetItemText(static_cast<int>(wParam), kIdColumn, pl::ui::TakeText(lParam));
        return 0;
    });
    OnMessage(WM_PANEL_CONTROL_TEXT, [this](pl::WPARAM wParam, pl::LPARAM lParam) -> pl::LRESULT {
        SetDlgItemText(static_cast<int>(wParam), pl::ui::TakeText(lParam));
        return 0;
    });
    OnNotify(IDC_WINDOW_LIST, pl::LVN_ITEMCHANGED,
             [this](const pl::ui::Notify& n) { OnWindowListChanged(n); });
    OnCommand(IDC_SELECT_ALL, [this] { OnSelectAll(); });
    // A combo box sends several notifications; only a changed selection is wanted here.
    OnCommand(
        IDC_PTZ_MODE, [this] { OnPtzModeChanged(); }, pl::CBN_SELCHANGE);
    struct ShowSwitch {
        int id;
        std::atomic<int>* value;
        const cfg::Key* key;
    };
    for (const ShowSwitch& s :
         {ShowSwitch{IDC_SHOW_SUCC, &m_nShowSucc, &cfg::MultChannelSettings::ShowSucc},
          ShowSwitch{IDC_SHOW_TESTINFO, &m_nShowTestInfo, &cfg::MultChannelSettings::ShowTestInfo},
          ShowSwitch{IDC_SHOW_DEVINFO, &m_nShowDevInfo, &cfg::MultChannelSettings::ShowDevInfo},
          ShowSwitch{IDC_VIDEO_COMPATIBLE, &m_nVideoCompatible,
                     &cfg::MultChannelSettings::video_compatible}}) {
        // The entry is captured by copy because the list being looped over is gone when the button
        // is clicked. The atomic is updated before the settings file, so readers of the switch do
        // not wait for the write.
        OnCommand(s.id, [this, s] {
            const bool on = IsChecked(IsDlgButtonChecked(s.id));
            s.value->store(on ? 1 : 0);
            cfg::WriteSwitch(*s.key, on);
        });
    }
    OnCommand(IDC_SHOW_ALL, [this] { OnShowAll(); });
    OnCommand(IDC_QR_SHOW, [this] { OnQrShow(); });
    // The pan/tilt results are not shown.
    OnCommand(IDC_PTZ_SELFCHECK, [] { CDevMnger::GetInstance().StartPtzSelfCheck(); });
    OnCommand(IDC_PTZ_FASTCHECK, [] { CDevMnger::GetInstance().StartPtzFastCheck(); });
    // This button is not in kPtzButtons, so EnablePtzButtons leaves it usable in every mode.
    OnCommand(IDC_PTZ_END, [] { CDevMnger::GetInstance().StartPtzDirectionTest(7); });
    OnCommand(IDC_FACTORY_RESET, [] { CDevMnger::GetInstance().StartFactoryResetForChecked(); });
    OnCommand(IDC_SWITCH_LENS, [] { CDevMnger::GetInstance().StartLensSwitchForChecked(); });
    // The openers are looked up at each click, so a set installed later through SetRecordWindows
    // is used without registering the handlers again.
    OnCommand(IDC_QUERY_EXPORT_ID, [this] { GetRecordWindows().OpenTestDataExport(this); });
    OnCommand(IDC_BELONG_DOWNLOAD, [this] { GetRecordWindows().OpenIdBelongDataExport(this); });
    OnCommand(IDC_UPLOAD_DETAILS, [this] { GetRecordWindows().OpenQueryIdBelongUpload(this); });
}

// Fills the controls from the settings file and keeps a copy of each switch in an atomic, which
// other threads can read without touching the controls. Texts and list rows come first, and the
// manager is attached once the window checks, pan/tilt mode and show switches are loaded.
bool CUserCtrlDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    for (const ControlText& t : kTexts) {
        SetDlgItemText(t.id, t.text);
    }
    m_strIniPath = cfg::StationIniPath();
    InitWindowList();
    InitBelongLabel();
    InitPtzMode();

    m_nShowSucc.store(cfg::IsOn(cfg::MultChannelSettings::ShowSucc, cfg::kUserCtrl) ? 1 : 0);
    m_nShowDevInfo.store(cfg::IsOn(cfg::MultChannelSettings::ShowDevInfo, cfg::kUserCtrl) ? 1 : 0);
    m_nShowTestInfo.store(cfg::IsOn(cfg::MultChannelSettings::ShowTestInfo, cfg::kUserCtrl) ? 1
                                                                                            : 0);
    CheckDlgButton(IDC_SHOW_SUCC, m_nShowSucc.load() != 0 ? pl::BST_CHECKED : pl::BST_UNCHECKED);
    CheckDlgButton(IDC_SHOW_DEVINFO,
                   m_nShowDevInfo.load() != 0 ? pl::BST_CHECKED : pl::BST_UNCHECKED);
    CheckDlgButton(IDC_SHOW_TESTINFO,
                   m_nShowTestInfo.load() != 0 ? pl::BST_CHECKED : pl::BST_UNCHECKED);

    m_pManager = &CDevMnger::GetInstance();
    // From here on the manager holds a pointer to this panel, which the destructor takes back by
    // attaching null.
    m_pManager->AttachUserCtrl(this);

    for (std::size_t i = 0; i < m_ptzButtons.size(); ++i) {
        // The command is set only if the template's control could be taken over by the button
        // object.
        if (SubclassDlgItem(kDirections[i].id, m_ptzButtons[i])) {
            m_ptzButtons[i].SetChannel(kDirections[i].command);
        }
    }

    const bool compatible = cfg::IsOn(cfg::MultChannelSettings::video_compatible, cfg::kUserCtrl);
    m_nVideoCompatible.store(compatible ? 1 : 0);
    CheckDlgButton(IDC_VIDEO_COMPATIBLE, compatible ? pl::BST_CHECKED : pl::BST_UNCHECKED);

    // Only the number 1 turns this on; any other stored value counts as off.
    const bool fast =
        cfg::ReadInt(cfg::MultChannelSettings::bFastDisconnectMode, cfg::kUserCtrl) == 1;
    m_nFastDisconnect.store(fast ? 1 : 0);
    WriteLogPairText("是否快速断开模式，没码流就断链", fast ? "是" : "否");

    InitQrCodeWindow();
    for (int id : {IDC_NOT_UPLOADED, IDC_UPLOAD_FAILED, IDC_UPLOADED_TODAY}) {
        SetDlgItemText(id, "0");
    }
    return true;
}

// Builds four rows whose index is also the window index used by kWindowKeys, m_nCheck and
// WM_PANEL_DEVICE_TEXT. The select-all box starts checked only if all four keys are on.
void CUserCtrlDlg::InitWindowList() {
    const pl::ui::ListCtrl list(GetDlgItem(IDC_WINDOW_LIST).GetSafeHwnd());
    list.SetExtendedStyle(pl::LVS_EX_CHECKBOXES | pl::LVS_EX_FULLROWSELECT | pl::LVS_EX_GRIDLINES);
    list.InsertColumn(0, "选取", pl::LVCFMT_LEFT, 70);
    list.InsertColumn(kIdColumn, "ID", pl::LVCFMT_LEFT, 125);
    for (int row = 0; row < 4; ++row) {
        list.InsertItem(row, pl::str::Format("窗口%d", row + 1));
    }
    bool all = true;
    for (int row = 0; row < 4; ++row) {
        const bool on = cfg::IsOn(*kWindowKeys[row], cfg::kUserCtrl);
        // Stored directly for both states: a row that is off gets no SetCheck call, so no
        // notification would set its value.
        m_nCheck[static_cast<std::size_t>(row)].store(on ? 1 : 0);
        all = all && on;
        if (on) {
            // The item-changed handling writes the key again, as on a station.
            list.SetCheck(row, true);
        }
    }
    CheckDlgButton(IDC_SELECT_ALL, all ? pl::BST_CHECKED : pl::BST_UNCHECKED);
}

void CUserCtrlDlg::InitBelongLabel() {
    m_belongLabel.Attach(*this, IDC_BELONG_LABEL);
    // Hidden first, so that the early return below leaves no empty banner on the panel.
    m_belongLabel.ShowWindow(pl::SW_HIDE);
    // The banner shows only for exactly "1" ("01" and "1 " leave it hidden).
    const std::string check = cfg::ReadText(cfg::DeviceBelongCheck::DevBelongCheck, cfg::kUserCtrl);
    const std::string name = cfg::ReadText(cfg::DeviceBelongCheck::BelongCNName, cfg::kUserCtrl);
    const std::string field =
        cfg::ReadText(cfg::DeviceBelongCheck::BelongFieldName, cfg::kUserCtrl);
    if (check != "1" || name.empty()) {
        return;
    }
    m_belongLabel.SetBackColor(pl::RGB(240, 240, 240));
    m_belongLabel.SetTextColor(pl::RGB(0, 0, 255));
    m_belongLabel.SetPointFont(180, "黑体");
    // A name of A and a field of B are shown as A(B).
    m_belongLabel.SetWindowText(name + "(" + field + ")");
    m_belongLabel.ShowWindow(pl::SW_SHOW);
}

void CUserCtrlDlg::InitPtzMode() {
    const pl::ui::ComboBox modes(GetDlgItem(IDC_PTZ_MODE).GetSafeHwnd());
    for (const char* mode : kPtzModes) {
        modes.AddString(mode);
    }
    // The stored number is used directly as the combo box index, so 2 selects the manual mode and
    // enables the pan/tilt buttons.
    const int mode = cfg::ReadInt(cfg::MultChannelSettings::MtltPTZMode, cfg::kUserCtrl);
    m_nPtzMode.store(mode);
    modes.SetCurSel(mode);
    EnablePtzButtons(mode == kManualPtzMode);
}

// Creates the QR window only if the setting reads "true" in any letter case; "1" leaves it off.
// The check box is enabled and checked to match the setting, and the handlers test m_pQrCodeDlg
// before they use the window.
void CUserCtrlDlg::InitQrCodeWindow() {
    const std::string scan = cfg::ReadText(cfg::IPCChecParam::bScanCode, cfg::kUserCtrl);
    const bool on = pl::str::EqualsNoCase(scan, "true");
    if (on) {
        m_pQrCodeDlg = std::make_unique<CDlgPrctrueQrCode>(nullptr);
        if (m_pQrCodeDlg->Create(nullptr)) {
            // Publishes the handle for code outside the panel; DestroyQrCodeWindow withdraws it
            // before the window goes.
            g_pQrCodeDlg.store(static_cast<std::uint32_t>(m_pQrCodeDlg->GetSafeHwnd()));
            m_pQrCodeDlg->SetWindowText("扫描二维码");
            const pl::RECT panel = GetWindowRect();
            const pl::RECT qr = m_pQrCodeDlg->GetWindowRect();
            // With panel.bottom at 900 and qr.bottom at 600, the top edge lands at 900 - 400 =
            // 500.
            const int top = panel.bottom - static_cast<int>(qr.bottom / 1.5);
            m_pQrCodeDlg->SetWindowPos(pl::ui::ZOrder::TopMost, panel.left + 5, top, 0, 0,
                                       pl::SWP_NOSIZE);
        } else {
            // Dropping the object after a failed Create keeps the rule that a non-null pointer
            // means a window exists.
            m_pQrCodeDlg.reset();
        }
    }
    const pl::ui::Button box(GetDlgItem(IDC_QR_SHOW).GetSafeHwnd());
    box.EnableWindow(on);
    box.SetCheck(on ? pl::BST_CHECKED : pl::BST_UNCHECKED);
}

void CUserCtrlDlg::EnablePtzButtons(bool enable) {
    for (int id : kPtzButtons) {
        GetDlgItem(id).EnableWindow(enable);
    }
}

// Reacts only to real changes between unchecked and checked. The check state sits in the
// state-image bits: image 1 (0x1000) is unchecked and image 2 (0x2000) is checked. A newly
// inserted row goes from 0 to 0x1000, matches neither branch and so writes nothing; selection and
// focus changes fall through in the same way.
void CUserCtrlDlg::OnWindowListChanged(const pl::ui::Notify& n) {
    // Windows reports item -1 for a change to all items; that and any row past the fourth would
    // index outside the arrays.
    if (n.item < 0 || n.item > 3) {
        return;
    }
    constexpr pl::UINT kOff = 0x1000;
    constexpr pl::UINT kOn = 0x2000;
    const pl::UINT before = n.oldState & pl::LVIS_STATEIMAGEMASK;
    const pl::UINT after = n.newState & pl::LVIS_STATEIMAGEMASK;
    const auto row = static_cast<std::size_t>(n.item);
    if (before == kOff && after == kOn) {
        cfg::WriteSwitch(*kWindowKeys[row], true);
        m_nCheck[row].store(1);
    } else if (before == kOn && after == kOff) {
        cfg::WriteSwitch(*kWindowKeys[row], false);
        m_nCheck[row].store(0);
        // Only unchecking touches the select-all box: one row off means "all" no longer holds.
        // Checking the last open row does not check the box.
        CheckDlgButton(IDC_SELECT_ALL, pl::BST_UNCHECKED);
    }
}

// The atomics are set here, while the settings keys are written by OnWindowListChanged, which
// SetCheck triggers for rows whose state changes.
void CUserCtrlDlg::OnSelectAll() {
    const bool on = IsChecked(IsDlgButtonChecked(IDC_SELECT_ALL));
    const pl::ui::ListCtrl list(GetDlgItem(IDC_WINDOW_LIST).GetSafeHwnd());
    for (int row = 0; row < 4; ++row) {
        // The flag must be read before the loop, as it is: unchecking a row makes
        // OnWindowListChanged clear the select-all box.
        m_nCheck[static_cast<std::size_t>(row)].store(on ? 1 : 0);
        list.SetCheck(row, on);
    }
}

void CUserCtrlDlg::OnPtzModeChanged() {
    const int mode = pl::ui::ComboBox(GetDlgItem(IDC_PTZ_MODE).GetSafeHwnd()).GetCurSel();
    // The exchange stores the new mode and yields the old one, so choosing the current entry again
    // shows no message, though the key is still written.
    const int previous = m_nPtzMode.exchange(mode);
    cfg::WriteInt(cfg::MultChannelSettings::MtltPTZMode, mode);
    EnablePtzButtons(mode == kManualPtzMode);
    if (mode != previous) {
        pl::ui::MessageBox(this, "云台模式切换成功，下一轮设备通电后生效。", "云台测试模式切换",
                           pl::MB_OK);
    }
}

// CheckDlgButton sends no click command, so the per-switch handlers do not run. That is why the
// atomics are stored here directly, and why nothing reaches the settings file.
void CUserCtrlDlg::OnShowAll() {
    // For this run only: the file keeps the stored switches.
    const bool on = IsChecked(IsDlgButtonChecked(IDC_SHOW_ALL));
    const int value = on ? 1 : 0;
    const pl::UINT state = on ? pl::BST_CHECKED : pl::BST_UNCHECKED;
    m_nShowAll.store(value);
    m_nShowSucc.store(value);
    m_nShowDevInfo.store(value);
    m_nShowTestInfo.store(value);
    CheckDlgButton(IDC_SHOW_SUCC, state);
    CheckDlgButton(IDC_SHOW_DEVINFO, state);
    CheckDlgButton(IDC_SHOW_TESTINFO, state);
    if (m_pQrCodeDlg != nullptr) {
        CheckDlgButton(IDC_QR_SHOW, state);
        m_pQrCodeDlg->ShowWindow(on ? pl::SW_SHOW : pl::SW_HIDE);
    }
}

void CUserCtrlDlg::OnQrShow() {
    if (m_pQrCodeDlg != nullptr) {
        m_pQrCodeDlg->ShowWindow(IsChecked(IsDlgButtonChecked(IDC_QR_SHOW)) ? pl::SW_SHOW
                                                                            : pl::SW_HIDE);
    }
}

// The QR window was created without a parent, so it does not go away with the panel and has to be
// destroyed explicitly.
void CUserCtrlDlg::OnDestroy() {
    DestroyQrCodeWindow();
    Dialog::OnDestroy();
}

void CUserCtrlDlg::DestroyQrCodeWindow() {
    if (m_pQrCodeDlg == nullptr) {
        return;
    }
    auto mine = static_cast<std::uint32_t>(m_pQrCodeDlg->GetSafeHwnd());
    // Clears the shared handle only while it still holds this panel's window, so a handle
    // published since by another panel survives. The handle must be read before the reset, after
    // which the window is gone.
    g_pQrCodeDlg.compare_exchange_strong(mine, 0);
    m_pQrCodeDlg.reset();  // destroys the window
}

// Reads the atomic and not the list control, so it can be called off the GUI thread. A window
// outside 0 to 3 counts as unchecked.
int CUserCtrlDlg::CheckValue(int window) {
    if (window < 0 || window > 3) {
        return 0;
    }
    return m_nCheck[static_cast<std::size_t>(window)].load();
}

// Lets any thread change the panel: the text travels with the message, and the control is touched
// only when the GUI thread runs the handler.
void CUserCtrlDlg::PostText(pl::UINT message, int target, const std::string& text) {
    pl::ui::PostMessage(GetSafeHwnd(), message, static_cast<pl::WPARAM>(target),
                        pl::ui::OwnText(text));
}

void CUserCtrlDlg::SetDeviceText(int window, const SDevSearchInfo& record) {
    if (window < 0 || window > 3) {
        return;
    }
    // The length is capped at the field's size, so an ID that fills the whole array without a
    // closing zero is still copied correctly.
    const std::size_t n = strnlen(record.szCloudId, sizeof(record.szCloudId));
    PostText(WM_PANEL_DEVICE_TEXT, window, std::string(record.szCloudId, n));
}

// Uses the same queue as SetDeviceText, so a clear that follows a set on one thread is also
// applied after it.
void CUserCtrlDlg::ClearDeviceText(int window) {
    if (window < 0 || window > 3) {
        return;
    }
    PostText(WM_PANEL_DEVICE_TEXT, window, "");
}

// Three separate messages, so the panel can briefly show a new count next to an old one.
void CUserCtrlDlg::SetUploadCounts(const std::string& notUploaded, const std::string& failed,
                                   const std::string& uploadedToday) {
    PostText(WM_PANEL_CONTROL_TEXT, IDC_NOT_UPLOADED, notUploaded);
    PostText(WM_PANEL_CONTROL_TEXT, IDC_UPLOAD_FAILED, failed);
    PostText(WM_PANEL_CONTROL_TEXT, IDC_UPLOADED_TODAY, uploadedToday);
}
