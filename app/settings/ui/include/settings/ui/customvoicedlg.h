// settings/ui/customvoicedlg.h - CustomVoiceDlg, the prompt-voice window
// "提示音定制" (template 167).
//
// The settings window opens it modally (GUI thread) when its box
// "提示音定制" becomes ticked and unticks the box on WM_VOICE_DLG_CLOSED,
// which the window posts to its owner's handle on Cancel (close box and
// Escape included) and when OK finds the station file missing.
//
// The engineer chooses the language of the prompts ([ChangeSoundType]) and,
// for each of the seventeen rows of settings/promptvoice.h, whether it is
// customised and from which audio file. Every chosen file is checked at
// once (cfg::CheckPromptFile); a failed check marks its row bad until the
// row is checked again, its file choice is cancelled or a folder choice
// clears the rows.
//
// Invariants:
//  (1) Opening reads [CustomVoicePar]; browsing and the folder choice
//      change only the rows; OK writes; Cancel writes nothing.
//  (2) OK writes nothing while a row is marked bad or no language is
//      chosen; otherwise ComLanguageIndex, then the rows in order. A ticked
//      row with an empty path stops OK before its keys (earlier keys stay
//      written). No row ticked: the flags are written, then the refusal.
//      Only a passing OK writes [Customvoice] bcustomvoice "true". A write
//      that fails shows "配置保存失败: [section] key", writes nothing more
//      and keeps the window open.
//  (3) A cancelled folder choice changes nothing.
#pragma once

#include <array>
#include <string>

#include "pl/ui/dialog.h"
#include "settings/promptvoice.h"

class CustomVoiceDlg : public pl::ui::Dialog {
  public:
    explicit CustomVoiceDlg(pl::ui::Wnd* parent = nullptr);

    void OnPromptToggled(int row);
    void OnPromptBrowse(int row);
    void OnOneKeySelect();
    void OnOk();

  protected:
    bool OnInitDialog() override;
    void OnOK() override { OnOk(); }
    void OnCancel() override;

  private:
    void ClearPrompts();
    void ShowRow(int row, bool on);
    // Checks `path` (the chosen file); true when the row took it.
    bool CheckPromptFile(int row, const std::string& path);
    void PostClosed();

    std::array<bool, cfg::kPromptRowCount> valid_{};
};
