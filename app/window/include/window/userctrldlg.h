// window/userctrldlg.h - CUserCtrlDlg, the operator panel: a modeless
// dialog (160) that the main window creates, owned by it, when
// [MultChannelSettings] ShowUserCtrl is 1, and places in the column left of
// the device grid.
//
// This is the panel's shell: its controls, StopDeviceThreads and its keys
// (Enter does nothing: the panel is its own top-level window, so the main
// window's filter never sees its keys). The switches, the window list and
// the buttons' actions come with the panel's own module. GUI thread.
#pragma once

#include "pl/ui/dialog.h"

class CUserCtrlDlg : public pl::ui::Dialog {
  public:
    explicit CUserCtrlDlg(pl::ui::Wnd* parent);

    // Stops the device manager's search and upload threads (at close).
    void StopDeviceThreads();

    bool PreTranslateMessage(pl::ui::Msg& msg) override;

  protected:
    void OnOK() override {}
    void OnCancel() override {}
};
