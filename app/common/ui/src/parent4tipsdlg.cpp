// The parent window of the operator tips (see common/ui/parent4tipsdlg.h).
#include "common/ui/parent4tipsdlg.h"

#include "tips_parent_dialog.h"

CParent4TipsDlg::CParent4TipsDlg(pl::ui::Wnd* parent)
    : pl::ui::Dialog(commonui::res::kTipsParentDialog, parent) {}
