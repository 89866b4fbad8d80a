// settings/ui/advancedoemparam.h - CAdvancedOEMParam, the advanced OEM
// parameters window "高级参数设置" (template 136).
//
// The settings window opens it modally (GUI thread) when its box
// "高级参数设置" becomes ticked and unticks the box on WM_OEM_PARAM_CLOSED,
// which this window posts to its owner's handle on Cancel (close box and
// Escape included), when OK finds the station file missing and when OK
// finds no option row ticked.
//
// It reads [AdvancedOEM] and [AFParamSet] of Quorvex.ini when it opens and
// writes them on OK; the test session customises every camera from them.
// The LP2P server list comes from the line's record server on a worker
// started with the window (settings/lp2plist.h).
//
// Invariants:
//  (1) The fetch worker keeps only the window's handle: it posts each entry
//      as WM_ADD_SERVER_ENTRY with two owned texts. A window closed before
//      the reply receives nothing (the layer drops the post and frees the
//      texts); the worker never touches the window object and ends within
//      the budgets' hard deadline.
//  (2) The list and the server map change only on the GUI thread.
//  (3) OK writes row by row in the table's order; a row whose value fails
//      its check (an audio value, the P2P address, a ticked list row whose
//      list shows no entry) shows its message and writes nothing of that row
//      (neither value nor switch); the other rows are written and the window
//      stays open. An LP2P row without a choice stops OK before its keys. A write
//      that fails shows "配置保存失败: [section] key", writes nothing more
//      and keeps the window open (no closing notice).
//  (4) The AF choice is written at once when it changes (a failed write
//      shows its box); Cancel keeps it.
//  (5) Cancel writes nothing else.
#pragma once

#include <map>
#include <string>

#include "common/httptransport.h"
#include "pl/ui/dialog.h"

class CAdvancedOEMParam : public pl::ui::Dialog {
  public:
    // `budgets` bound the record server request (tests shorten them).
    explicit CAdvancedOEMParam(pl::ui::Wnd* parent = nullptr);
    CAdvancedOEMParam(pl::ui::Wnd* parent, const qvcommon::HttpBudgets& budgets);

    void OnBoxClicked(int box);
    void OnAfTypeChanged();
    void OnOk();
    pl::LRESULT OnAddServerEntry(pl::WPARAM wParam, pl::LPARAM lParam);

    // The fetch on a worker: asks the record server and posts each entry to
    // `window`. Touches nothing else.
    static void FetchServerList(pl::ui::Hwnd window, qvcommon::HttpBudgets budgets);
    // Fetch workers started and not yet ended (any thread; for tests and
    // diagnostics).
    static int FetchesRunning();

  protected:
    bool OnInitDialog() override;
    void OnOK() override { OnOk(); }
    void OnCancel() override;

  private:
    bool Ticked(int box) const;
    void Show(int id, bool on);
    void Select(int list, int index);
    int Selected(int list) const;
    void PostClosed();

    qvcommon::HttpBudgets budgets_;
    std::map<std::string, std::string> servers_;  // description -> address
};
