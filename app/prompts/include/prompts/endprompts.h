// prompts/endprompts.h - the two prompts that end a camera's test in its
// window: the retest prompt of the failed finish (CRetestTipsDlg) and the
// label prompt of the passed finish (CLabelTipsDialog).
//
// Both run modally on the session's test thread, sit over the window's
// picture (client size, nothing added) and close on NewTestMessage for
// their window with IDCANCEL.
#pragma once

#include <string>

#include "prompts/tipsdialog.h"

// IDOK: retest; IDCANCEL: reject ("次品处理", the reconnect countdown's
// end, NewTestMessage). With `connected` 0 it counts "连接断开，等待重连...%d"
// from 10 down to 0, one second apart, then ends as a reject.
class CRetestTipsDlg : public CTipsDialog {
  public:
    CRetestTipsDlg(pl::ui::Hwnd owner, CDevTestSession* session, int windowIndex,
                   std::string deviceId, bool connected);

  protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    void OnTimer(pl::UINT_PTR id) override;

  private:
    std::string deviceId_;
    bool connected_;
};

// IDOK "已贴好"; IDCANCEL on NewTestMessage or cancel. The label line
// reprints through the session when [SystemSet] bAllowSucRePrint is 1; the
// full-screen button posts the grid's two cell messages in turn.
class CLabelTipsDialog : public CTipsDialog {
  public:
    CLabelTipsDialog(pl::ui::Hwnd owner, CDevTestSession* session, int windowIndex,
                     std::string deviceId);

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

  private:
    void Reprint();
    void ToggleFullScreen();
    std::string deviceId_;
    bool fullScreenNext_ = true;
    bool reprintAllowed_ = true;
};

// Posts the grid's full-screen (`full`) or restore message for the window
// (wParam 0, lParam the window index) to g_pDisplayArea, not waiting.
void PostCellFullScreen(bool full, int windowIndex);
