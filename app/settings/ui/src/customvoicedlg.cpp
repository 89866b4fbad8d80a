// CustomVoiceDlg (settings/ui/customvoicedlg.h).
#include "settings/ui/customvoicedlg.h"

#include "checkedsave.h"
#include "common/windowmessages.h"
#include "customvoice_dialog.h"
#include "pl/file.h"
#include "pl/ui/msg.h"
#include "pl/ui/services.h"
#include "settings/listsections.h"
#include "settings/stationini.h"

using namespace pl;
using namespace pl::ui;
using namespace settings::res;

namespace {

using cfg::kSettingsWnd;
// Shown by OnOk when the station file is missing at the moment of saving; the window then closes
// as cancelled.
constexpr const char* kVoiceNoStation = "配置文件不存在！请检查后 重启软件重试！";

}  // namespace

// Binds one pair of handlers per prompt row. Each lambda captures row by value, because the loop
// variable is gone by the time a click arrives. The same row number indexes kVoiceBoxIds,
// cfg::kPromptRows, valid_ and the path and browse controls, so these must keep one order.
CustomVoiceDlg::CustomVoiceDlg(Wnd* parent) : Dialog(kCustomVoiceDialog, parent) {
    valid_.fill(true);
    for (int row = 0; row < cfg::kPromptRowCount; ++row) {
        OnCommand(kVoiceBoxIds[row], [this, row] { OnPromptToggled(row); });
        OnCommand(VoiceBrowseId(row), [this, row] { OnPromptBrowse(row); });
    }
    OnCommand(IDC_CV_ONEKEY, [this] { OnOneKeySelect(); });
}

bool CustomVoiceDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    SetWindowText("提示音定制");
    for (int row = 0; row < cfg::kPromptRowCount; ++row) {
        SetDlgItemText(kVoiceBoxIds[row], cfg::kPromptRows[row].text);
        SetDlgItemText(VoiceBrowseId(row), "选择文件");
    }
    SetDlgItemText(IDC_CV_LBL_LANGUAGE, "设置语言");
    SetDlgItemText(IDC_CV_ONEKEY, "一键选择音频文件");
    SetDlgItemText(IDOK, "确定");
    SetDlgItemText(IDCANCEL, "取消");

    ComboBox language(GetDlgItem(IDC_CV_LANGUAGE).GetSafeHwnd());
    language.ResetContent();
    for (const std::string& item : cfg::ReadListItems(cfg::ChangeSoundType::kList)) {
        language.AddString(item);
    }
    language.SetCurSel(cfg::ReadInt(cfg::CustomVoicePar::ComLanguageIndex, kSettingsWnd));

    for (int row = 0; row < cfg::kPromptRowCount; ++row) {
        const cfg::PromptRow& r = cfg::kPromptRows[row];
        const bool on = cfg::IsOn(*r.flag, kSettingsWnd);
        CheckDlgButton(kVoiceBoxIds[row], on ? BST_CHECKED : BST_UNCHECKED);
        // The stored path is loaded only for a row that is on. A row that is off gets no path
        // here, even if the file still holds one, so after ticking it the engineer has to choose a
        // file.
        if (on) {
            SetDlgItemText(VoicePathId(row), cfg::ReadText(*r.path, kSettingsWnd));
        }
        ShowRow(row, on);
    }
    // Stored paths are taken as they are; only files chosen in this window go through
    // CheckPromptFile.
    valid_.fill(true);
    return true;
}

// Changes visibility only. The path text and valid_ stay, so a row that is unticked and ticked
// again shows the same path.
void CustomVoiceDlg::ShowRow(int row, bool on) {
    GetDlgItem(VoicePathId(row)).ShowWindow(on ? SW_SHOW : SW_HIDE);
    GetDlgItem(VoiceBrowseId(row)).ShowWindow(on ? SW_SHOW : SW_HIDE);
}

void CustomVoiceDlg::OnPromptToggled(int row) {
    ShowRow(row, IsDlgButtonChecked(kVoiceBoxIds[row]) == BST_CHECKED);
}

// Records the result in valid_[row], which OnOk reads for every row, ticked or not. A false entry
// is reset by a file that passes, by a cancelled browse of the row or by ClearPrompts; toggling
// the box does not touch it.
bool CustomVoiceDlg::CheckPromptFile(int row, const std::string& path) {
    std::string message;
    if (cfg::CheckPromptFile(path, message) != cfg::kPromptFileOk) {
        AfxMessageBox(message);
        valid_[row] = false;  // the path box keeps the previous file
        return false;
    }
    SetDlgItemText(VoicePathId(row), path);
    valid_[row] = true;
    return true;
}

void CustomVoiceDlg::OnPromptBrowse(int row) {
    FileDialogOptions options;
    options.open = true;
    options.mfcFilter = "音频文件(*.aac;*.mp3)|*.aac;*.mp3|";
    std::optional<std::vector<std::string>> chosen = GetFileName(this, options);
    if (!chosen || chosen->empty()) {
        // A cancelled choice empties the row: OK then asks for a file.
        SetDlgItemText(VoicePathId(row), "");
        valid_[row] = true;
        return;
    }
    CheckPromptFile(row, chosen->front());
}

// Brings every row back to unticked, empty, hidden and valid, so results of an earlier choice
// cannot mix with the matches of a new folder.
void CustomVoiceDlg::ClearPrompts() {
    valid_.fill(true);
    for (int row = 0; row < cfg::kPromptRowCount; ++row) {
        CheckDlgButton(kVoiceBoxIds[row], BST_UNCHECKED);
        SetDlgItemText(VoicePathId(row), "");
        ShowRow(row, false);
    }
}

void CustomVoiceDlg::OnOneKeySelect() {
    const std::optional<std::string> folder = BrowseForFolder(this, "请选择音频文件夹");
    if (!folder) {
        return;  // nothing chosen: the rows stay as they are
    }
    const std::vector<std::string> names = cfg::FindAudioFiles(*folder);
    if (names.empty()) {
        AfxMessageBox("选择文件夹里找不到音频文件");
        return;
    }
    // Clearing waits until the folder is known to hold audio files; a cancelled choice or a folder
    // without any leaves the rows untouched.
    ClearPrompts();
    for (const cfg::PromptMatch& match : cfg::MatchPromptFiles(names)) {
        const std::string path = *folder + "\\" + match.name;
        CheckDlgButton(kVoiceBoxIds[match.row], BST_CHECKED);
        // The path is set before the check, so a file that fails still shows in its box while
        // valid_ holds OK back.
        SetDlgItemText(VoicePathId(match.row), path);
        // Ticking a box from code sends no click notification, so the handler is called directly
        // to show the row.
        OnPromptToggled(match.row);
        CheckPromptFile(match.row, path);
    }
}

// Posted rather than sent, so the owner handles the message later from its queue. Only the cancel
// path comes here; a successful save ends with IDOK and posts nothing.
void CustomVoiceDlg::PostClosed() {
    const Hwnd owner = GetOwner();
    if (owner != Hwnd::Null) {
        pl::ui::PostMessage(owner, WM_VOICE_DLG_CLOSED);
    }
}

void CustomVoiceDlg::OnCancel() {
    PostClosed();
    EndDialog(IDCANCEL);
}

void CustomVoiceDlg::OnOk() {
    if (!pl::FileExists(cfg::StationIniPath())) {
        AfxMessageBox(kVoiceNoStation);
        OnCancel();
        return;
    }
    for (bool ok : valid_) {
        if (!ok) {
            AfxMessageBox("提示音文件MD5或base64计算有问题,请确认无误再点击确定!");
            return;
        }
    }
    const int language = ComboBox(GetDlgItem(IDC_CV_LANGUAGE).GetSafeHwnd()).GetCurSel();
    if (language < 0) {
        AfxMessageBox("没有选定制语言!");
        return;
    }
    // Each write is checked: a save that did not happen keeps the window
    // open and is never taken for a finished one.
    CheckedSave w;
    w.Int(cfg::CustomVoicePar::ComLanguageIndex, language);
    bool any = false;
    // The loop also ends at a failed write, so no empty-path message follows the box that
    // CheckedSave has already shown.
    for (int row = 0; row < cfg::kPromptRowCount && w.ok(); ++row) {
        const cfg::PromptRow& r = cfg::kPromptRows[row];
        if (IsDlgButtonChecked(kVoiceBoxIds[row]) != BST_CHECKED) {
            // Only the flag is written for an unticked row; its stored path stays in the file.
            w.Switch(*r.flag, false);
            continue;
        }
        const std::string path = GetDlgItemText(VoicePathId(row));
        if (path.empty()) {
            AfxMessageBox("文件框为空!");
            return;
        }
        // Path before flag: if the path cannot be written, CheckedSave skips the switch, and the
        // row is not turned on for a path that was not saved.
        w.Text(*r.path, path);
        w.Switch(*r.flag, true);
        any = true;
    }
    // Must come before the test of any: a write that fails on the first row leaves any false and
    // would otherwise bring up a second, misleading message.
    if (!w.ok()) {
        return;
    }
    if (!any) {
        AfxMessageBox("请选择至少1个提示音文件");
        return;
    }
    // The overall switch goes last, once the language and all rows are written and at least one
    // prompt is on.
    w.Switch(cfg::Customvoice::bcustomvoice, true);
    if (w.ok()) {
        EndDialog(IDOK);
    }
}
