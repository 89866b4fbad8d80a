// production/ui/delrepeatid.h - CDelRepeatId, the repeated-ID removal tool
// (dialog 140): up to 35 ID log files merged into "DelRepeat.txt" in a chosen
// folder, every distinct non-empty line once, in order of first appearance.
//
// The settings window creates it modeless on the first Alt+K, shows it again
// on later ones and destroys it with itself; "取消" and the close box only
// hide it. GUI thread, except the export worker.
//
// The export worker (ExportThread) gets copies of the chosen files and the
// folder and the dialog's handle; it never touches this object and only
// posts to the handle (progress, end), so the window stays usable, and closing or destroying it
// lets the worker finish on its copies (its posts to a dead window are dropped). While it runs,
// both "选择" buttons and "导出记录" are disabled and their handlers do nothing; the worker's end
// message enables them again.
#pragma once

#include <string>
#include <vector>

#include "pl/ui/dialog.h"

class CDelRepeatId : public pl::ui::Dialog {
  public:
    static constexpr int kMaxFiles = 35;

    explicit CDelRepeatId(pl::ui::Wnd* parent = nullptr);
    ~CDelRepeatId() override;

    void OnSelectFiles();   // button 1085
    void OnSelectFolder();  // button 1088
    void OnExport();        // "导出记录"
    bool Validate();
    bool Exporting() const { return m_exporting; }

  protected:
    bool OnInitDialog() override;
    void OnOK() override { OnExport(); }
    void OnCancel() override;
    void OnClose() override;

  private:
    static void ExportThread(std::vector<std::string> files, std::string folder,
                             pl::ui::Hwnd dialog);
    void OnExportDone();
    void EnableButtons(bool enable);

    std::vector<std::string> m_files;
    std::string m_folder;
    bool m_exporting = false;
};
