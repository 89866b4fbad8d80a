// common/ui/parent4tipsdlg.h - CParent4TipsDlg, the empty window that parents
// the operator tips of the test sessions.
//
// Dialog 159: a pop-up without caption, no controls, no handlers of its own.
// The main window creates the one instance (modeless, owned by the main
// window) at its first layout and keeps its handle in g_pTipsParentDlg
// (common/videostate.h); it lies over the strip below the device grid. The
// prompts take it as their parent by handle, so a prompt that outlives it
// finds a dead handle and no dangling object. GUI thread.
#pragma once

#include "pl/ui/dialog.h"

class CParent4TipsDlg : public pl::ui::Dialog {
  public:
    static constexpr int kTemplateId = 159;
    explicit CParent4TipsDlg(pl::ui::Wnd* parent);
};
