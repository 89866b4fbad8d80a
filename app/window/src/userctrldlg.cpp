// The operator panel's shell (see window/userctrldlg.h).
#include "window/userctrldlg.h"

#include "common/devmnger.h"
#include "userctrl_dialog.h"
#include "window/windowtrace.h"

CUserCtrlDlg::CUserCtrlDlg(pl::ui::Wnd* parent)
    : pl::ui::Dialog(window::res::kUserCtrlDialog, parent) {}

void CUserCtrlDlg::StopDeviceThreads() {
    TraceWindowCall("panel StopDeviceThreads");
    CDevMnger::GetInstance().StopThreads();
}

bool CUserCtrlDlg::PreTranslateMessage(pl::ui::Msg& msg) {
    if (msg.message == pl::WM_KEYDOWN && msg.wParam == pl::VK_RETURN) {
        return true;
    }
    return Dialog::PreTranslateMessage(msg);
}
