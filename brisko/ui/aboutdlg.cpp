// The about box (brisko/ui/aboutdlg.h).
#include "brisko/ui/aboutdlg.h"

#include "brisko_res.h"
#include "pl/ui/resources.h"

namespace brisko {

// Shows the about box from its dialog resource and, once the base initialisation has run, puts the
// application icon into its icon control.
CAboutDlg::CAboutDlg(pl::ui::Wnd* parent) : Dialog(res::kAboutDialog, parent) {}

bool CAboutDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    pl::ui::Static(GetDlgItem(res::IDR_MAINFRAME).GetSafeHwnd())
        .SetBitmap(pl::ui::LoadIcon(res::IDR_MAINFRAME));
    return true;
}

}  // namespace brisko
