// CCapabilitiesSet (settings/ui/capabilitiesset.h).
#include "settings/ui/capabilitiesset.h"

#include <array>
#include <string>

#include "capabilities_dialog.h"
#include "common/logfile.h"
#include "pl/str.h"
#include "pl/ui/services.h"
#include "settings/stationini.h"
#include "settings/texthelpers.h"

using namespace pl;
using namespace pl::ui;
using namespace settings::res;

namespace {

namespace cap = cfg::Capabilities;
using cfg::kCapabilitiesWnd;

// One row of the window; `valueKey` is nullptr for the model row, whose
// value is the text of the edit.
struct CapabilityRow {
    int box;
    int value;  // choice list, or the model edit
    const char* text;
    // switchKey says whether the station customises this capability; valueKey holds what it is
    // then set to, supported or not.
    const cfg::Key* switchKey;
    const cfg::Key* valueKey;
    const char* noChoice;  // shown when the box is ticked without a choice
};

// Zero-based position of the model row in kRows. OnBnClickedOk picks the model text by this
// number, so it must follow when a row is inserted or moved above it.
constexpr int kModelRow = 5;
constexpr size_t kNewModelMax = 127;

// OnBnClickedOk writes the rows in this order and stops at the first failure. The constructor
// binds the boxes by their position in the table.
const std::array<CapabilityRow, 11> kRows = {{
    {IDC_CAP_PTZ, IDC_CAP_PTZ_LIST, "云台", &cap::bSetPTZ, &cap::bSupportPTZ,
     "请先选择 是否支持云台能力"},
    {IDC_CAP_PTZ_H, IDC_CAP_PTZ_H_LIST, "水平云台", &cap::bSetPTZ_H, &cap::bSupportPTZ_H,
     "请先选择 是否支持水平云台能力"},
    {IDC_CAP_PTZ_V, IDC_CAP_PTZ_V_LIST, "垂直云台", &cap::bSetPTZ_V, &cap::bSupportPTZ_V,
     "请先选择 是否支持垂直云台能力"},
    {IDC_CAP_AF, IDC_CAP_AF_LIST, "AF", &cap::bSetAF, &cap::bSupportAF, "请先选择 是否支持AF能力"},
    {IDC_CAP_PIR, IDC_CAP_PIR_LIST, "PIR", &cap::bSetPIR, &cap::bSupportPIR,
     "请先选择 是否支持PIR能力"},
    {IDC_CAP_MODEL, IDC_CAP_MODEL_EDIT, "设备型号", &cap::bSetModel, nullptr, nullptr},
    {IDC_CAP_LIGHT, IDC_CAP_LIGHT_LIST, "白光灯", &cap::bSetLight, &cap::bSupportLight,
     "请先选择 是否支持白光灯能力"},
    {IDC_CAP_IR, IDC_CAP_IR_LIST, "红外灯", &cap::bSetIR, &cap::bSupportIR,
     "请先选择 是否支持红外灯能力"},
    {IDC_CAP_TWOTALK, IDC_CAP_TWOTALK_LIST, "双向对讲", &cap::bSetTwoTalk, &cap::bSupportTwoTalk,
     "请先选择 是否支持双向对讲能力"},
    {IDC_CAP_CLOUDSIM, IDC_CAP_CLOUDSIM_LIST, "云卡", &cap::bCloudSim, &cap::bSupportCloudSim,
     "请先选择 是否支持云卡能力"},
    // The station's own wording: this message has no "是否".
    {IDC_CAP_APNQR, IDC_CAP_APNQR_LIST, "二维码配置APN", &cap::bAPNQRPair, &cap::bSupportAPNQRPair,
     "请先选择 支持二维码配置APN能力"},
}};

constexpr const char* kNothingChosen = "当前没有任何定制，请先选择";
constexpr const char* kBadModel = "请先输入合法的型号 ( 只允许输入 字母、数字、-号 )";

// The stored model name as the window shows it: at most 127 bytes (never
// half a GBK character), trimmed.
std::string StoredModel() {
    std::string text = cfg::ReadText(cap::NewModel, kCapabilitiesWnd);
    if (text.size() > kNewModelMax) {
        size_t cut = 0;
        // Steps from the start one whole character at a time, because the second byte of a GBK
        // character can also be 0x81 or more and a look back from the limit could not tell the two
        // apart. With 126 ASCII bytes and then a two-byte character, 126 + 2 exceeds 127, so the
        // cut stays at 126.
        while (cut < text.size()) {
            const size_t step = static_cast<unsigned char>(text[cut]) >= 0x81 ? 2 : 1;
            if (cut + step > kNewModelMax) {
                break;
            }
            cut += step;
        }
        text.resize(cut);
    }
    return str::Trim(text);
}

// A write that did not happen keeps the window open: the engineer must not
// take an unsaved choice for a saved one.
void ReportWriteFailure(const cfg::Key& key) {
    const std::string text = cfg::SaveFailedText(key);
    WriteLog(text);
    AfxMessageBox(text, MB_OK | MB_ICONERROR);
}

}  // namespace

CCapabilitiesSet::CCapabilitiesSet(Wnd* parent) : Dialog(kCapabilitiesDialog, parent) {
    for (int row = 0; row < static_cast<int>(kRows.size()); ++row) {
        OnCommand(kRows[row].box, [this, row] { OnBoxClicked(row); });
    }
}

bool CCapabilitiesSet::OnInitDialog() {
    Dialog::OnInitDialog();
    for (const CapabilityRow& row : kRows) {
        SetDlgItemText(row.box, row.text);
    }
    SetDlgItemText(IDOK, "确定");
    SetDlgItemText(IDCANCEL, "取消");
    for (int row = 0; row < static_cast<int>(kRows.size()); ++row) {
        // A stored value other than 1 counts as off. Such a row is not filled until its box is
        // ticked.
        const bool on = cfg::ReadInt(*kRows[row].switchKey, kCapabilitiesWnd) == 1;
        CheckDlgButton(kRows[row].box, on ? BST_CHECKED : BST_UNCHECKED);
        if (on) {
            FillRow(row);
        }
    }
    return true;
}

// Shows a row's control and loads it from the file on each tick, so a choice that was not saved is
// lost by an untick and a new tick. The model row is recognised by its missing valueKey.
void CCapabilitiesSet::FillRow(int row) {
    const CapabilityRow& r = kRows[row];
    GetDlgItem(r.value).ShowWindow(SW_SHOW);
    if (r.valueKey == nullptr) {
        SetDlgItemText(r.value, StoredModel());
        return;
    }
    ComboBox list(GetDlgItem(r.value).GetSafeHwnd());
    // Without this, a second tick would add the two entries again and the list would hold four.
    list.ResetContent();
    list.AddString("不支持");
    list.AddString("支持");
    // Position 0 is "不支持" and 1 is "支持"; a stored number other than 1 shows as not supported.
    list.SetCurSel(cfg::ReadInt(*r.valueKey, kCapabilitiesWnd) == 1 ? 1 : 0);
}

void CCapabilitiesSet::OnBoxClicked(int row) {
    if (IsDlgButtonChecked(kRows[row].box) == BST_CHECKED) {
        FillRow(row);
    } else {
        GetDlgItem(kRows[row].value).ShowWindow(SW_HIDE);
    }
}

// Refuses an empty form and a bad model name before the first write, then saves row by row. The
// window closes once the whole table has been written.
void CCapabilitiesSet::OnBnClickedOk() {
    bool any = false;
    for (const CapabilityRow& row : kRows) {
        any = any || IsDlgButtonChecked(row.box) == BST_CHECKED;
    }
    if (!any) {
        AfxMessageBox(kNothingChosen);
        return;
    }
    const bool modelOn = IsDlgButtonChecked(IDC_CAP_MODEL) == BST_CHECKED;
    // Trimmed before the checks, so a name of blanks alone counts as empty and the name is stored
    // without outer blanks.
    const std::string model = str::Trim(GetDlgItemText(IDC_CAP_MODEL_EDIT));
    if (modelOn) {
        // The name rule accepts an empty name; a customised model needs one.
        if (model.empty()) {
            AfxMessageBox(kNothingChosen);
            return;
        }
        if (!IsValidModelName(model)) {
            AfxMessageBox(kBadModel);
            return;
        }
    }
    for (int i = 0; i < static_cast<int>(kRows.size()); ++i) {
        const CapabilityRow& row = kRows[i];
        const bool on = IsDlgButtonChecked(row.box) == BST_CHECKED;
        int choice = -1;
        if (on && row.valueKey != nullptr) {
            choice = ComboBox(GetDlgItem(row.value).GetSafeHwnd()).GetCurSel();
            // Tested before this row's switch is written, so a row without a choice is not
            // switched on. Rows above it have already been saved.
            if (choice < 0) {
                AfxMessageBox(row.noChoice);
                return;
            }
        }
        if (!cfg::WriteSwitch(*row.switchKey, on)) {
            ReportWriteFailure(*row.switchKey);
            return;
        }
        // The stored value of a row that is off stays in the file, and FillRow shows it again at
        // the next tick.
        if (!on) {
            continue;
        }
        const bool written = i == kModelRow ? cfg::WriteText(cap::NewModel, model)
                                            : cfg::WriteSwitch(*row.valueKey, choice == 1);
        if (!written) {
            ReportWriteFailure(i == kModelRow ? cap::NewModel : *row.valueKey);
            return;
        }
    }
    EndDialog(IDOK);
}
