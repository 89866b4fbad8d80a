// brisko/ui/aboutdlg.h - CAboutDlg, Brisko's about box (template 100),
// opened from the main dialog's system-menu item. No handlers of its own.
#pragma once

#include "pl/ui/dialog.h"

namespace brisko {

class CAboutDlg : public pl::ui::Dialog {
  public:
    explicit CAboutDlg(pl::ui::Wnd* parent = nullptr);

  protected:
    bool OnInitDialog() override;
};

}  // namespace brisko
