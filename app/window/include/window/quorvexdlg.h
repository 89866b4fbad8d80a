// window/quorvexdlg.h - CQuorvexDlg, the station's main window.
//
// Built by the start-up without a parent once the settings are confirmed,
// made the application's main window and run modally on the GUI thread; its
// modal loop is the program's user-interface loop. It is one class for the
// program's whole main window: the device grid, the operator panel and the
// message handlers join it here. The members of the older single-camera
// flow come from CQuorvexLegacy.
//
// Keys: Escape ends the modal loop with IDCANCEL (the start-up then ends
// the program); Enter never closes the window.
#pragma once

#include "legacy/quorvexlegacy.h"
#include "pl/ui/dialog.h"

class CQuorvexDlg : public pl::ui::Dialog, public CQuorvexLegacy {
  public:
    explicit CQuorvexDlg(pl::ui::Wnd* parent = nullptr);
    ~CQuorvexDlg() override;

  protected:
    void OnOK() override {}
};
