// CDelRepeatId (see production/ui/delrepeatid.h).
#include "production/ui/delrepeatid.h"

#include "pl/str.h"
#include "pl/thread.h"
#include "pl/ui/services.h"
#include "production/uniquelines.h"
#include "record_dialogs.h"
#include "recordui.h"

using namespace production::res;
using production::ui::Box;

namespace {

// The worker's messages to the dialog: the progress position (wParam) and
// its end. Posted, so the worker never waits for the GUI thread.
constexpr pl::UINT WM_DELREPEAT_PROGRESS = pl::WM_USER + 0x140;
// Posted last by the worker, so the window handles it after the progress posts that went before.
constexpr pl::UINT WM_DELREPEAT_DONE = pl::WM_USER + 0x141;

}  // namespace

// The export button has no OnCommand here because IDOK already reaches OnExport through the OnOK
// override.
CDelRepeatId::CDelRepeatId(pl::ui::Wnd* parent) : Dialog(kDelRepeatIdDialog, parent) {
    OnCommand(IDC_DR_SELECT_FILES, [this] { OnSelectFiles(); });
    OnCommand(IDC_DR_SELECT_FOLDER, [this] { OnSelectFolder(); });
    OnMessage(WM_DELREPEAT_PROGRESS, [this](pl::WPARAM pos, pl::LPARAM) {
        pl::ui::Progress(GetDlgItem(IDC_DR_PROGRESS).GetSafeHwnd()).SetPos(static_cast<int>(pos));
        return 0;
    });
    OnMessage(WM_DELREPEAT_DONE, [this](pl::WPARAM, pl::LPARAM) {
        OnExportDone();
        return 0;
    });
}

CDelRepeatId::~CDelRepeatId() = default;

bool CDelRepeatId::OnInitDialog() {
    SetDlgItemText(IDC_DR_FILES, "");
    SetDlgItemText(IDC_DR_FOLDER, "");
    return true;
}

// Hiding instead of ending keeps the window's handle alive, so the choices remain and a running
// worker's end message still arrives and resets m_exporting.
void CDelRepeatId::OnCancel() {
    ShowWindow(pl::SW_HIDE);
}

void CDelRepeatId::OnClose() {
    ShowWindow(pl::SW_HIDE);
}

void CDelRepeatId::EnableButtons(bool enable) {
    // The cast gives all three ids the type int, without which the braced list could not be
    // deduced.
    for (int id : {IDC_DR_SELECT_FILES, IDC_DR_SELECT_FOLDER, static_cast<int>(pl::IDOK)}) {
        GetDlgItem(id).EnableWindow(enable);
    }
}

void CDelRepeatId::OnSelectFiles() {
    if (m_exporting) {
        return;
    }
    // The old choice goes before the picker opens, so cancelling leaves no files chosen rather
    // than the previous ones.
    m_files.clear();
    SetDlgItemText(IDC_DR_FILES, "");
    pl::ui::FileDialogOptions options;
    options.open = true;
    options.multiSelect = true;
    options.mfcFilter = "All Files (*.*)|*.*||";
    const auto chosen = pl::ui::GetFileName(this, options);
    if (!chosen) {
        return;
    }
    std::string text;
    for (const std::string& path : *chosen) {
        // Tested before adding, so 35 files pass and a 36th discards the whole selection instead
        // of cutting it short.
        if (m_files.size() == kMaxFiles) {
            Box(this, pl::str::Format("最多可选%d个日志！", kMaxFiles));
            m_files.clear();
            SetDlgItemText(IDC_DR_FILES, "");
            return;
        }
        m_files.push_back(path);
        text += path + ";";
    }
    SetDlgItemText(IDC_DR_FILES, text);
    pl::ui::Progress progress(GetDlgItem(IDC_DR_PROGRESS).GetSafeHwnd());
    // One step per file: with 3 files the worker posts 1, 2 and 3, and the last fills the bar.
    progress.SetRange(0, static_cast<int>(m_files.size()));
    progress.SetPos(0);
}

void CDelRepeatId::OnSelectFolder() {
    if (m_exporting) {
        return;
    }
    // After a cancelled browse m_folder still holds the earlier path, but the emptied field makes
    // Validate refuse the export.
    SetDlgItemText(IDC_DR_FOLDER, "");
    const auto folder = pl::ui::BrowseForFolder(this, "请选择需要输出的目录：");
    if (!folder || folder->empty()) {
        Box(this, "无效的目录，请重新选择");
        return;
    }
    m_folder = *folder;
    SetDlgItemText(IDC_DR_FOLDER, m_folder);
}

// Checks the fields, not m_files and m_folder, because OnExport and the pickers empty the fields
// to demand a new choice.
bool CDelRepeatId::Validate() {
    if (GetDlgItemText(IDC_DR_FILES).empty()) {
        Box(this, "请选择要去重的log文件");
        return false;
    }
    if (GetDlgItemText(IDC_DR_FOLDER).empty()) {
        Box(this, "请选择去重文件保存的路径");
        return false;
    }
    return true;
}

void CDelRepeatId::OnExport() {
    if (m_exporting || !Validate()) {
        return;
    }
    // Only the display is emptied; the worker's copies below come from the members. Even if the
    // thread fails to start, both choices must be made again.
    SetDlgItemText(IDC_DR_FILES, "");
    SetDlgItemText(IDC_DR_FOLDER, "");
    m_exporting = true;
    EnableButtons(false);
    const bool started = pl::StartWorker(
        "DelRepeatId", [files = m_files, folder = m_folder, dialog = GetSafeHwnd()]() mutable {
            // The lambda is mutable so that these moves really move; const captures would be
            // copied a second time.
            ExportThread(std::move(files), std::move(folder), dialog);
        });
    if (!started) {
        m_exporting = false;
        EnableButtons(true);
        Box(this, "去重线程创建失败");
    }
}

void CDelRepeatId::OnExportDone() {
    m_exporting = false;
    m_files.clear();
    EnableButtons(true);
}

// The export worker: reads the copied files in turn, then writes the result.
// It waits only on file reads and on its own boxes (which block this thread
// alone), and reaches the window only by posts to its handle (the progress
// and the end), which are dropped once the window is gone.
void CDelRepeatId::ExportThread(std::vector<std::string> files, std::string folder,
                                pl::ui::Hwnd dialog) {
    // One set serves all files, so a line found in the first and again in the third is kept once,
    // at its first place.
    UniqueLines lines;
    int done = 0;
    for (const std::string& path : files) {
        RecordError err;
        // A file that fails is reported and the loop goes on; it still counts as a step, so the
        // bar reaches its end.
        if (ReadLines(path, lines, &err) != kRecordOk) {
            pl::ui::MessageBox(dialog, path + "\r\n" + err.text, std::nullopt, pl::MB_OK);
        }
        pl::ui::PostMessage(dialog, WM_DELREPEAT_PROGRESS, static_cast<pl::WPARAM>(++done));
    }
    RecordError err;
    // Runs even after failed reads, with whatever lines were collected.
    if (WriteResult(folder, lines, &err) != kRecordOk) {
        pl::ui::MessageBox(dialog, err.text, std::nullopt, pl::MB_OK);
    }
    pl::ui::PostMessage(dialog, WM_DELREPEAT_PROGRESS, 0);
    // Must be posted on every way out, since only this message clears m_exporting and enables the
    // buttons after a started export.
    pl::ui::PostMessage(dialog, WM_DELREPEAT_DONE);
}
