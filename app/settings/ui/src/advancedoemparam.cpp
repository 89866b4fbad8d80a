// CAdvancedOEMParam (settings/ui/advancedoemparam.h).
#include "settings/ui/advancedoemparam.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>

#include "advancedoem_dialog.h"
#include "checkedsave.h"
#include "common/logfile.h"
#include "common/windowmessages.h"
#include "pl/file.h"
#include "pl/str.h"
#include "pl/thread.h"
#include "pl/ui/msg.h"
#include "pl/ui/services.h"
#include "prompts/scannedsn.h"
#include "settings/listsections.h"
#include "settings/lp2plist.h"
#include "settings/stationini.h"

using namespace pl;
using namespace pl::ui;
using namespace settings::res;

namespace {

namespace oem = cfg::AdvancedOEM;
namespace af = cfg::AFParamSet;
using cfg::kAdvancedOemWnd;

// Counts the server-list fetches in progress across all windows of this class, not per window. It
// is atomic because the GUI thread adds to it in OnInitDialog while the worker takes its own count
// off when it ends.
std::atomic<int> g_fetchesRunning{0};

constexpr const char* kOemNoStation = "配置文件不存在！请检查后 重启软件重试！";

// Ties one audio check box to its controls and its two settings. OnInitDialog, OnBoxClicked and
// OnOk loop over these rows, so a further audio row needs a table entry here and its box in
// kOptionBoxes, but no code of its own.
struct AudioRow {
    int box, edit, label;
    const cfg::Key* flag;
    const cfg::Key* value;
    const char* refused;
};
// The order of the rows is the order in which OnOk checks and writes them, and so the order of the
// message boxes when several values are refused.
const std::array<AudioRow, 4> kAudioRows = {{
    {IDC_AO_INGAIN, IDC_AO_INGAIN_EDIT, IDC_AO_INGAIN_LBL, &oem::baudioInputGain,
     &oem::audioInputGain, "音频输入增益参数值非法"},
    {IDC_AO_INVOL, IDC_AO_INVOL_EDIT, IDC_AO_INVOL_LBL, &oem::baudioInputVolume,
     &oem::audioInputVolume, "音频输入强度参数值非法"},
    {IDC_AO_OUTGAIN, IDC_AO_OUTGAIN_EDIT, IDC_AO_OUTGAIN_LBL, &oem::baudioOutputGain,
     &oem::audioOutputGain, "音频输出增益参数值非法"},
    {IDC_AO_OUTVOL, IDC_AO_OUTVOL_EDIT, IDC_AO_OUTVOL_LBL, &oem::baudioOutputVolume,
     &oem::audioOutputVolume, "音频输出强度参数值非法"},
}};

// The list rows written as "index, then switch" at OK, in that order.
struct ListRow {
    int box, list;
    const cfg::Key* flag;
    // The zero-based list position is stored, not the entry's text. Reordering the entries of a
    // list section therefore changes what an already saved number selects.
    const cfg::Key* index;
    const char* label;  // the row's caption, named when it has no choice
};
// IRCUT switching and human-detection sensitivity are saved by the same rule but are not in this
// table: OnOk builds their rows on the spot, one before the AF switches and one at the end.
const std::array<ListRow, 7> kIndexRows = {{
    {IDC_AO_HZ, IDC_AO_HZ_LIST, &oem::bhz, &oem::hzindex, "图像采样频率"},
    {IDC_AO_DEVNAME, IDC_AO_DEVNAME_LIST, &oem::bOemDeviceName, &oem::OemDeviceNameindex,
     "设置设备名称"},
    {IDC_AO_LDC, IDC_AO_LDC_LIST, &oem::bOemLDC, &oem::OemLDCindex, "镜头校正"},
    {IDC_AO_MIC, IDC_AO_MIC_LIST, &oem::bMicrophoneType, &oem::MicrophoneTypeindex, "音频定制"},
    {IDC_AO_IMGREV, IDC_AO_IMGREV_LIST, &oem::bImageReversal, &oem::ImageReversalTypeindex,
     "图像翻转功能"},
    {IDC_AO_IRCUTCFG, IDC_AO_IRCUTCFG_LIST, &oem::bIRCutModeConfig, &oem::IRCutModeConfigTypeindex,
     "配置IRCUT模式切换"},
    {IDC_AO_PIR, IDC_AO_PIR_LIST, &oem::bPirTriggerWay, &oem::iPirTriggerWayIndex, "PIR触发方式"},
}};

// A ticked list row whose list shows no entry (an empty list section, a
// stored position beyond the list, a name typed over the entry): the
// session would customise every camera from position -1 (60 Hz, hardware
// IR-cut, microphone type -1, lens correction 0).
std::string NoChoiceText(const char* label) {
    return std::string("请先选择 ") + label + " 的选项";
}

// Every option row's box (the AF sub-boxes are not option rows).
constexpr int kOptionBoxes[] = {
    IDC_AO_INGAIN, IDC_AO_INVOL,    IDC_AO_OUTGAIN, IDC_AO_OUTVOL, IDC_AO_P2P,    IDC_AO_IRCUT,
    IDC_AO_LP2P,   IDC_AO_HZ,       IDC_AO_DEVNAME, IDC_AO_LDC,    IDC_AO_MIC,    IDC_AO_AF,
    IDC_AO_IMGREV, IDC_AO_IRCUTCFG, IDC_AO_PIR,     IDC_AO_HD,     IDC_AO_HDDRAW, IDC_AO_HDSENS};

// The audio value rule: the number of the leading digits (after blanks and
// a sign, as atoi reads it) within 0..100, and a text at all.
bool AudioValueAccepted(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    // A text without leading digits reads as 0 and passes, and "50abc" passes as 50; OnOk then
    // stores the text as typed, not the number.
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    // The int range is tested before the cast because narrowing could turn a huge number into a
    // valid one: 4294967346 is 2^32 + 50 and would become 50. Still longer digit strings stop at
    // the limit of long long and fail the same test.
    return n >= INT_MIN && n <= INT_MAX && IsPercent(static_cast<int>(n));
}

}  // namespace

CAdvancedOEMParam::CAdvancedOEMParam(Wnd* parent)
    : CAdvancedOEMParam(parent, cfg::RecordServerBudgets()) {}

// Takes the time budgets from the caller; the constructor above passes those of the record server.
// The handlers are bound here, before the window and its controls are initialised.
CAdvancedOEMParam::CAdvancedOEMParam(Wnd* parent, const qvcommon::HttpBudgets& budgets)
    : Dialog(kAdvancedOemDialog, parent), budgets_(budgets) {
    for (int box : kOptionBoxes) {
        OnCommand(box, [this, box] { OnBoxClicked(box); });
    }
    // The two AF sub-boxes are bound separately because they must stay out of kOptionBoxes: OnOk
    // uses that list to decide whether an option is ticked at all, and a sub-box alone does not
    // count.
    OnCommand(IDC_AO_AF_CONF, [this] { OnBoxClicked(IDC_AO_AF_CONF); });
    OnCommand(IDC_AO_AF_ON, [this] { OnBoxClicked(IDC_AO_AF_ON); });
    OnCommand(
        IDC_AO_AF_LIST, [this] { OnAfTypeChanged(); }, CBN_SELCHANGE);
    // The worker's entries arrive as messages, so the LP2P list and servers_ are changed by the
    // window's own message handling and need no lock.
    OnMessage(WM_ADD_SERVER_ENTRY, [this](WPARAM w, LPARAM l) { return OnAddServerEntry(w, l); });
}

bool CAdvancedOEMParam::Ticked(int box) const {
    return IsDlgButtonChecked(box) == BST_CHECKED;
}

void CAdvancedOEMParam::Show(int id, bool on) {
    GetDlgItem(id).ShowWindow(on ? SW_SHOW : SW_HIDE);
}

// A position of -1 or one beyond the end leaves the list without a selection. Callers pass stored
// numbers unchecked and rely on this; OnOk later finds the missing choice through Selected.
void CAdvancedOEMParam::Select(int list, int index) {
    ComboBox(GetDlgItem(list).GetSafeHwnd()).SetCurSel(index);
}

int CAdvancedOEMParam::Selected(int list) const {
    return ComboBox(GetDlgItem(list).GetSafeHwnd()).GetCurSel();
}

// Loads the stored settings into the controls and writes nothing. A list must be filled before its
// position is selected, since filling starts by emptying it. Rows whose switch is off are hidden,
// and several of them get no stored value here.
bool CAdvancedOEMParam::OnInitDialog() {
    Dialog::OnInitDialog();
    // 1. Texts (the template spells box 1191 "IRCUR").
    SetWindowText("高级参数设置");
    const std::pair<int, const char*> texts[] = {{IDC_AO_INGAIN, "音频输入增益"},
                                                 {IDC_AO_INVOL, "音频输入强度"},
                                                 {IDC_AO_OUTGAIN, "音频输出增益"},
                                                 {IDC_AO_OUTVOL, "音频输出强度"},
                                                 {IDC_AO_P2P, "P2P服务器"},
                                                 {IDC_AO_IRCUT, "IRCUT切换方式"},
                                                 {IDC_AO_LP2P, "LP2P服务器"},
                                                 {IDC_AO_HZ, "图像采样频率"},
                                                 {IDC_AO_DEVNAME, "设置设备名称"},
                                                 {IDC_AO_LDC, "镜头校正"},
                                                 {IDC_AO_MIC, "音频定制"},
                                                 {IDC_AO_AF, "AF设置"},
                                                 {IDC_AO_AF_CONF, "配置"},
                                                 {IDC_AO_AF_ON, "开启"},
                                                 {IDC_AO_IMGREV, "图像翻转功能"},
                                                 {IDC_AO_IRCUTCFG, "配置IRCUT模式切换"},
                                                 {IDC_AO_PIR, "PIR触发方式"},
                                                 {IDC_AO_HD, "人形侦测报警"},
                                                 {IDC_AO_HDDRAW, "人形画框"},
                                                 {IDC_AO_HDSENS, "人形侦测灵敏度"},
                                                 {IDC_AO_INGAIN_LBL, "(0 ~ 100)"},
                                                 {IDC_AO_INVOL_LBL, "(0 ~ 100)"},
                                                 {IDC_AO_OUTGAIN_LBL, "(0 ~ 100)"},
                                                 {IDC_AO_OUTVOL_LBL, "(0 ~ 100)"},
                                                 {IDC_AO_P2P_LBL, "(IP address)"},
                                                 {IDOK, "确定"},
                                                 {IDCANCEL, "取消"}};
    for (const auto& [id, text] : texts) {
        SetDlgItemText(id, text);
    }

    // The seven list sections; those that gave no text are named at the end.
    std::string emptySections;
    // Refills one list from its section of the station file. An empty section does not stop the
    // set-up: its caption is collected in emptySections and shown in a single box once the
    // controls are ready.
    auto fill = [&](int list, const cfg::ListSection& section, const char* label) {
        ComboBox combo(GetDlgItem(list).GetSafeHwnd());
        combo.ResetContent();
        const std::vector<std::string> items = cfg::ReadListItems(section);
        for (const std::string& item : items) {
            combo.InsertString(-1, item);
        }
        if (items.empty()) {
            emptySections += std::string("\"") + label + "\"   ";
        }
    };
    // 2.
    fill(IDC_AO_IRCUT_LIST, cfg::IRCUTmode::kList, "IRCUT切换方式");
    // Selected even when the row is off, because OnBoxClicked merely shows this list on a tick and
    // does not read the file again. The PIR list below is handled the same way.
    Select(IDC_AO_IRCUT_LIST, cfg::ReadInt(oem::iIrcutmodeIndex, kAdvancedOemWnd));
    fill(IDC_AO_AF_LIST, cfg::AFType::kList, "AF设置");
    // Taken wider: a stored smallest int less one would overflow.
    const long long afPosition = cfg::ReadInt(af::CurSelect, kAdvancedOemWnd) - 1LL;
    // CurSelect counts from 1 and the list from 0: a stored 3 selects position 2, while 0 or a
    // negative number gives -1, no selection. The cast cannot overflow, as the result is at most
    // the largest int less one.
    Select(IDC_AO_AF_LIST, afPosition < 0 ? -1 : static_cast<int>(afPosition));
    fill(IDC_AO_PIR_LIST, cfg::PirTriggerWay::kList, "PIR触发方式");
    Select(IDC_AO_PIR_LIST, cfg::ReadInt(oem::iPirTriggerWayIndex, kAdvancedOemWnd));

    // 3. Audio rows and the P2P row.
    for (const AudioRow& row : kAudioRows) {
        const bool on = cfg::IsOn(*row.flag, kAdvancedOemWnd);
        CheckDlgButton(row.box, on ? BST_CHECKED : BST_UNCHECKED);
        Show(row.edit, on);
        Show(row.label, on);
        // The stored value of a row that is off is not loaded, and a later tick does not load it
        // either: OnBoxClicked just shows the edit.
        if (on) {
            SetDlgItemText(row.edit, cfg::ReadText(*row.value, kAdvancedOemWnd));
        }
    }
    const bool p2p = cfg::IsOn(oem::bp2pServerIp, kAdvancedOemWnd);
    CheckDlgButton(IDC_AO_P2P, p2p ? BST_CHECKED : BST_UNCHECKED);
    Show(IDC_AO_P2P_EDIT, p2p);
    Show(IDC_AO_P2P_LBL, p2p);
    if (p2p) {
        SetDlgItemText(IDC_AO_P2P_EDIT, cfg::ReadText(oem::p2pServerIp, kAdvancedOemWnd));
    }

    // 4.
    const bool irCut = cfg::IsOn(oem::birCutControlMode, kAdvancedOemWnd);
    CheckDlgButton(IDC_AO_IRCUT, irCut ? BST_CHECKED : BST_UNCHECKED);
    Show(IDC_AO_IRCUT_LIST, irCut);

    // 5. AF; CurTypeIndex replaces the selection of step 2.
    const bool afOn = cfg::IsOn(af::bAFParam, kAdvancedOemWnd);
    CheckDlgButton(IDC_AO_AF, afOn ? BST_CHECKED : BST_UNCHECKED);
    Show(IDC_AO_AF_LIST, afOn);
    Show(IDC_AO_AF_CONF, afOn);
    Show(IDC_AO_AF_ON, afOn);
    const bool afConf = cfg::IsOn(af::bAFConfEnabled, kAdvancedOemWnd);
    CheckDlgButton(IDC_AO_AF_CONF, afConf ? BST_CHECKED : BST_UNCHECKED);
    // Two boxes govern this list: the AF box decides whether it is visible, the sub-box "配置"
    // whether it can be used. OnBoxClicked keeps the same split.
    GetDlgItem(IDC_AO_AF_LIST).EnableWindow(afConf);
    CheckDlgButton(IDC_AO_AF_ON,
                   cfg::IsOn(af::bAFEnabled, kAdvancedOemWnd) ? BST_CHECKED : BST_UNCHECKED);
    Select(IDC_AO_AF_LIST, cfg::ReadInt(af::CurTypeIndex, kAdvancedOemWnd));

    // 6. The server list, on a worker that keeps only this window's handle.
    const Hwnd self = GetSafeHwnd();
    // Copied to a local so that the worker does not reach into the window object, which may be
    // gone before the fetch ends.
    const qvcommon::HttpBudgets budgets = budgets_;
    // Counted before the start, not inside the worker: FetchesRunning could otherwise miss a
    // worker that has been started but has not yet run.
    g_fetchesRunning.fetch_add(1);
    if (!pl::StartWorker("lp2plist", [self, budgets] {
            FetchServerList(self, budgets);
            g_fetchesRunning.fetch_sub(1);
        })) {
        // The worker's function did not run, so its decrement will not happen; without this one
        // the count would stay above zero for good. The window still opens, with an empty LP2P
        // list.
        g_fetchesRunning.fetch_sub(1);
        WriteLog("LP2P服务器列表线程启动失败");
    }

    // 7. The list is still empty: the stored position selects nothing.
    const bool lp2p = cfg::IsOn(oem::blp2p, kAdvancedOemWnd);
    CheckDlgButton(IDC_AO_LP2P, lp2p ? BST_CHECKED : BST_UNCHECKED);
    GetDlgItem(IDC_AO_LP2P).EnableWindow(true);
    Show(IDC_AO_LP2P_LIST, lp2p);
    if (lp2p) {
        Select(IDC_AO_LP2P_LIST, cfg::ReadInt(oem::lp2pindex, kAdvancedOemWnd));
    }

    // 8. Four list rows from their sections.
    fill(IDC_AO_HZ_LIST, cfg::HZ::kList, "图像采样频率");
    fill(IDC_AO_DEVNAME_LIST, cfg::OemDeviceName::kList, "设置设备名称");
    fill(IDC_AO_LDC_LIST, cfg::OemLDC::kList, "镜头校正");
    fill(IDC_AO_MIC_LIST, cfg::MicrophoneType::kList, "音频定制");
    // 9. Two rows with fixed items.
    ComboBox rev(GetDlgItem(IDC_AO_IMGREV_LIST).GetSafeHwnd());
    rev.ResetContent();
    // These positions are what OnOk stores: 0 is both flips, 1 vertical, 2 horizontal, 3 back to
    // default. New items belong at the end, or saved numbers would change their meaning.
    for (const char* item : {"镜像翻转(垂直+水平)", "垂直翻转", "水平翻转", "恢复默认"}) {
        rev.InsertString(-1, item);
    }
    ComboBox mode(GetDlgItem(IDC_AO_IRCUTCFG_LIST).GetSafeHwnd());
    mode.ResetContent();
    // Stored by position as well, from 0 for "智能" to 4 for "夜晚".
    for (const char* item : {"智能", "全彩", "红外", "白天", "夜晚"}) {
        mode.InsertString(-1, item);
    }
    for (const ListRow& row : kIndexRows) {
        const bool on = cfg::IsOn(*row.flag, kAdvancedOemWnd);
        CheckDlgButton(row.box, on ? BST_CHECKED : BST_UNCHECKED);
        Show(row.list, on);
        // The PIR position was already selected in step 2, whether the row is on or off, so it is
        // left out here.
        if (on && row.box != IDC_AO_PIR) {
            Select(row.list, cfg::ReadInt(*row.index, kAdvancedOemWnd));
        }
    }

    // 10. Human detection.
    for (int list : {IDC_AO_HD_LIST, IDC_AO_HDDRAW_LIST}) {
        ComboBox combo(GetDlgItem(list).GetSafeHwnd());
        combo.ResetContent();
        combo.InsertString(-1, "开启");
        combo.InsertString(-1, "关闭");
        // Position 0 is "开启" and 1 is "关闭". "关闭" is preset, so a row ticked for the first time
        // starts as off; OnOk turns position 0 back into an on switch.
        combo.SetCurSel(1);
    }
    ComboBox sens(GetDlgItem(IDC_AO_HDSENS_LIST).GetSafeHwnd());
    sens.ResetContent();
    for (const char* item : {"最低", "低", "正常", "高", "最高"}) {
        sens.InsertString(-1, item);
    }
    // Presets "正常", so that ticking the row later finds a valid choice. The stored position
    // replaces it below when the row is on.
    sens.SetCurSel(2);
    const bool hd = cfg::IsOn(oem::bHD, kAdvancedOemWnd);
    CheckDlgButton(IDC_AO_HD, hd ? BST_CHECKED : BST_UNCHECKED);
    Show(IDC_AO_HD_LIST, hd);
    if (hd) {
        Select(IDC_AO_HD_LIST, cfg::IsOn(oem::bHDOpen, kAdvancedOemWnd) ? 0 : 1);
    }
    const bool draw = cfg::IsOn(oem::bHDDrawRegion, kAdvancedOemWnd);
    CheckDlgButton(IDC_AO_HDDRAW, draw ? BST_CHECKED : BST_UNCHECKED);
    Show(IDC_AO_HDDRAW_LIST, draw);
    if (draw) {
        Select(IDC_AO_HDDRAW_LIST, cfg::IsOn(oem::bHDDrawRegionOpen, kAdvancedOemWnd) ? 0 : 1);
    }
    const bool hdSens = cfg::IsOn(oem::bHDSensitivity, kAdvancedOemWnd);
    CheckDlgButton(IDC_AO_HDSENS, hdSens ? BST_CHECKED : BST_UNCHECKED);
    Show(IDC_AO_HDSENS_LIST, hdSens);
    if (hdSens) {
        Select(IDC_AO_HDSENS_LIST, cfg::ReadInt(oem::HDSensitivityIndex, kAdvancedOemWnd));
    }

    // 11.
    GetDlgItem(IDC_AO_P2P).EnableWindow(false);
    Show(IDC_AO_P2P, false);

    // 12.
    if (!emptySections.empty()) {
        // Trim removes the three blanks that fill puts after the last caption.
        AfxMessageBox(str::Trim(emptySections) + "\r\n\r\n下拉选项 获取失败 !!!");
    }
    return true;
}

// Shows or hides the controls that belong to a box; nothing is written to the file until OnOk.
// Hidden controls keep their content, so an audio text typed before an untick is there again after
// the next tick.
void CAdvancedOEMParam::OnBoxClicked(int box) {
    const bool on = Ticked(box);
    for (const AudioRow& row : kAudioRows) {
        if (row.box == box) {
            Show(row.edit, on);
            Show(row.label, on);
            return;
        }
    }
    switch (box) {
        case IDC_AO_P2P:
            Show(IDC_AO_P2P_EDIT, on);
            Show(IDC_AO_P2P_LBL, on);
            return;
        case IDC_AO_IRCUT:
            Show(IDC_AO_IRCUT_LIST, on);
            return;
        // PIR also stands in kIndexRows, but returning here keeps it from the loop below, so the
        // choice made in its list survives an untick.
        case IDC_AO_PIR:
            Show(IDC_AO_PIR_LIST, on);
            return;
        case IDC_AO_LP2P:
            Show(IDC_AO_LP2P_LIST, on);
            return;
        case IDC_AO_AF:
            Show(IDC_AO_AF_LIST, on);
            Show(IDC_AO_AF_CONF, on);
            Show(IDC_AO_AF_ON, on);
            // Worked out anew from the sub-box, which keeps its tick while the AF group is hidden.
            GetDlgItem(IDC_AO_AF_LIST).EnableWindow(Ticked(IDC_AO_AF_CONF));
            return;
        case IDC_AO_AF_CONF:
            GetDlgItem(IDC_AO_AF_LIST).EnableWindow(on);
            return;
        case IDC_AO_AF_ON:
            return;
        case IDC_AO_HD:
            Show(IDC_AO_HD_LIST, on);
            return;
        case IDC_AO_HDDRAW:
            Show(IDC_AO_HDDRAW_LIST, on);
            return;
        case IDC_AO_HDSENS:
            Show(IDC_AO_HDSENS_LIST, on);
            return;
        // The boxes left over are those of kIndexRows other than PIR; the loop after the switch
        // handles them.
        default:
            break;
    }
    for (const ListRow& row : kIndexRows) {
        if (row.box != box) {
            continue;
        }
        Show(row.list, on);
        // Four rows select the stored position on tick and on untick, two
        // only on tick.
        const bool always =
            box == IDC_AO_HZ || box == IDC_AO_DEVNAME || box == IDC_AO_LDC || box == IDC_AO_MIC;
        // Reselecting drops a choice not yet saved: with position 1 stored and 3 picked, an untick
        // and a new tick of the frequency row show 1 again.
        if (always || (on && (box == IDC_AO_IMGREV || box == IDC_AO_IRCUTCFG))) {
            Select(row.list, cfg::ReadInt(*row.index, kAdvancedOemWnd));
        }
        return;
    }
}

// Saves the chosen AF type at once, so Cancel does not take it back; OnOk writes the three AF
// switches but not this choice. CurTypeIndex, written last, is what OnInitDialog selects when the
// window opens again.
void CAdvancedOEMParam::OnAfTypeChanged() {
    // Type and TypeIndex entries are numbered from 1, so list position 0 reads entry 1.
    // OnInitDialog takes the 1 off again when it reads CurSelect.
    const int n = Selected(IDC_AO_AF_LIST) + 1;
    // Written now, not at OK: a choice that did not reach the file is named
    // in a box, never left for a saved one.
    CheckedSave w;
    w.Int(af::CurSelect, n);
    const std::string type = cfg::ReadText(cfg::AFType::Type, n, kAdvancedOemWnd);
    // An entry without text in the file leaves the earlier CurType as it is instead of blanking
    // it; the same holds for CurTypeIndex below.
    if (!type.empty()) {
        w.Text(af::CurType, type);
    }
    const std::string index = cfg::ReadText(cfg::AFTypeIndex::TypeIndex, n, kAdvancedOemWnd);
    if (!index.empty()) {
        w.Text(af::CurTypeIndex, index);
    }
}

// Receives one server from FetchServerList. The list shows the description alone, and servers_
// keeps the address under that description for OnOk to look up.
LRESULT CAdvancedOEMParam::OnAddServerEntry(WPARAM wParam, LPARAM lParam) {
    // Takes over the two texts that the worker packed with OwnText. Both must be taken exactly
    // once, whatever is done with the entry afterwards.
    const std::string description = TakeText(wParam);
    const std::string address = TakeText(lParam);
    ComboBox(GetDlgItem(IDC_AO_LP2P_LIST).GetSafeHwnd()).AddString(description);
    // Two servers with the same description give two lines in the list, and either line then leads
    // to the address that came last.
    servers_[description] = address;  // a later entry of the same name wins
    return 0;
}

void CAdvancedOEMParam::FetchServerList(Hwnd window, qvcommon::HttpBudgets budgets) {
    // Waits only on the record server, within the budgets' hard deadline;
    // never stopped; touches nothing but the window's handle.
    if (cfg::ReadText(cfg::RecordServer::Host, kAdvancedOemWnd).empty()) {
        WriteLog("LP2P服务器列表: 未配置记录服务器 [RecordServer] Host");
        return;
    }
    std::string text;
    // A failed request ends the fetch without a message box; the LP2P list just stays empty.
    if (cfg::HttpGetServerText(cfg::kLp2pListPath, text, budgets) != 0) {
        return;
    }
    for (const cfg::Lp2pServer& entry : cfg::ParseLp2pList(text)) {
        // One message per server, posted in the order of the parsed list. Posting does not wait
        // for the window, so a busy GUI thread does not hold up the worker.
        pl::ui::PostMessage(window, WM_ADD_SERVER_ENTRY, OwnText(entry.description),
                            OwnText(entry.address));
    }
}

// May be above zero after a window has closed, because closing it does not stop its fetch.
int CAdvancedOEMParam::FetchesRunning() {
    return g_fetchesRunning.load();
}

// The message is posted, not sent, so the owner handles it from its queue after the current call
// has gone on. Without an owner nobody is told.
void CAdvancedOEMParam::PostClosed() {
    const Hwnd owner = GetOwner();
    if (owner != Hwnd::Null) {
        pl::ui::PostMessage(owner, WM_OEM_PARAM_CLOSED);
    }
}

// Also the way out of OnOk when the station file is missing, so the owner learns of the closing
// there too.
void CAdvancedOEMParam::OnCancel() {
    PostClosed();
    EndDialog(IDCANCEL);
}

// Checks and writes row by row instead of checking everything first: accepted rows are in the file
// even when another row is refused and the window stays open. The next OK writes them again.
void CAdvancedOEMParam::OnOk() {
    if (!pl::FileExists(cfg::StationIniPath())) {
        AfxMessageBox(kOemNoStation);
        OnCancel();
        return;
    }
    // Cleared by a refused input, while w keeps track of failed writes. Most refusals carry on
    // with the next row, so one press of OK names several mistakes.
    bool valid = true;
    // Each write is checked: a save that did not happen keeps the window
    // open and is never taken for a finished one.
    CheckedSave w;
    // A refused value writes nothing of its row: the session never
    // customises a camera with it.
    for (const AudioRow& row : kAudioRows) {
        if (!Ticked(row.box)) {
            // An unticked row turns just its switch off; the stored value stays in the file.
            w.Switch(*row.flag, false);
            continue;
        }
        const std::string text = GetDlgItemText(row.edit);
        if (!AudioValueAccepted(text)) {
            AfxMessageBox(row.refused);
            valid = false;
            continue;
        }
        // The value goes first and the switch second, so a row is not switched on before its value
        // has been written.
        w.Text(*row.value, text);
        w.Switch(*row.flag, true);
    }
    if (Ticked(IDC_AO_P2P)) {
        const std::string ip = GetDlgItemText(IDC_AO_P2P_EDIT);
        if (!IsValidIpv4(ip)) {
            AfxMessageBox("IP值非法");
            valid = false;
        } else {
            w.Text(oem::p2pServerIp, ip);
            w.Switch(oem::bp2pServerIp, true);
        }
    } else {
        w.Switch(oem::bp2pServerIp, false);
    }
    // A ticked row writes its list position and switch; one without a
    // choice is named and writes neither.
    const auto writeListRow = [&](const ListRow& row) {
        if (!Ticked(row.box)) {
            w.Switch(*row.flag, false);
            return;
        }
        const int sel = Selected(row.list);
        if (sel < 0) {
            AfxMessageBox(NoChoiceText(row.label));
            valid = false;
            return;
        }
        w.Int(*row.index, sel);
        w.Switch(*row.flag, true);
    };
    writeListRow({IDC_AO_IRCUT, IDC_AO_IRCUT_LIST, &oem::birCutControlMode, &oem::iIrcutmodeIndex,
                  "IRCUT切换方式"});
    // The three switches are written independently: unticking AF hides the sub-boxes but does not
    // clear them, and their ticks are still saved.
    w.Switch(af::bAFParam, Ticked(IDC_AO_AF));
    w.Switch(af::bAFConfEnabled, Ticked(IDC_AO_AF_CONF));
    w.Switch(af::bAFEnabled, Ticked(IDC_AO_AF_ON));
    if (Ticked(IDC_AO_LP2P)) {
        const int sel = Selected(IDC_AO_LP2P_LIST);
        const std::string name =
            sel >= 0 ? ComboBox(GetDlgItem(IDC_AO_LP2P_LIST).GetSafeHwnd()).GetLBText(sel) : "";
        // The list starts empty and the arriving entries select nothing, so a ticked LP2P row
        // needs a new choice each time the window is opened. This refusal ends the save here,
        // before the rows below.
        if (name.empty()) {
            AfxMessageBox("请选择LP2P服务器!!!");
            return;
        }
        w.Int(oem::lp2pindex, sel);
        // Position, name and address are stored together, and the switch follows after them.
        w.Text(oem::lp2pname, name);
        const auto found = servers_.find(name);
        // The names in the list and in servers_ come from the same handler, so the lookup normally
        // succeeds; an unknown name would store an empty address.
        w.Text(oem::lp2pserver, found != servers_.end() ? found->second : "");
        w.Switch(oem::blp2p, true);
    } else {
        w.Switch(oem::blp2p, false);
    }
    for (const ListRow& row : kIndexRows) {
        writeListRow(row);
    }
    if (Ticked(IDC_AO_HD)) {
        w.Switch(oem::bHD, true);
        // Two separate switches: bHD says that the station sets human detection at all, bHDOpen
        // whether it sets it to on or to off.
        w.Switch(oem::bHDOpen, Selected(IDC_AO_HD_LIST) == 0);
    } else {
        w.Switch(oem::bHD, false);
    }
    if (Ticked(IDC_AO_HDDRAW)) {
        w.Switch(oem::bHDDrawRegion, true);
        w.Switch(oem::bHDDrawRegionOpen, Selected(IDC_AO_HDDRAW_LIST) == 0);
    } else {
        w.Switch(oem::bHDDrawRegion, false);
    }
    writeListRow({IDC_AO_HDSENS, IDC_AO_HDSENS_LIST, &oem::bHDSensitivity, &oem::HDSensitivityIndex,
                  "人形侦测灵敏度"});
    bool any = false;
    // Hidden boxes count here, so a P2P tick loaded from the file is enough. The AF sub-boxes are
    // not in the list.
    for (int box : kOptionBoxes) {
        any = any || Ticked(box);
    }
    if (any) {
        w.Switch(oem::badvanced, true);
    } else if (w.ok()) {
        PostClosed();
    }
    // Closes when no input was refused and no write failed. Otherwise the window stays open with
    // its controls unchanged, so the engineer can correct the row and press OK again.
    if (valid && w.ok()) {
        EndDialog(IDOK);
    }
}
