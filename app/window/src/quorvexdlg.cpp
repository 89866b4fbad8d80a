// The main window (see window/quorvexdlg.h).
#include "window/quorvexdlg.h"

#include "main_dialog.h"

CQuorvexDlg::CQuorvexDlg(pl::ui::Wnd* parent) : pl::ui::Dialog(window::res::kMainDialog, parent) {}

CQuorvexDlg::~CQuorvexDlg() = default;
