// Dialog template 157: two labelled fields, the position number above the
// hidden employee number, and no button (Enter logs in). The dialog places
// its window and controls in pixels when it is shown; the template's units
// are the same places at the standard base units.
#include "userlogin_dialog.h"

namespace production::res {

using namespace pl;
using namespace pl::ui;

const DialogTemplate kUserLoginDialog = {
    .id = IDD_USER_LOGIN,
    .caption = "登入",
    .cx = 180,
    .cy = 100,
    .font = {"MS Shell Dlg", 9},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    .controls = {
        {IDC_USER_POSITION_LABEL, Ctl::LText, "工位号：", {27, 34, 33, 12}, WS_VISIBLE},
        {IDC_USER_POSITION,
         Ctl::Edit,
         "",
         {67, 34, 90, 12},
         WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
        {IDC_USER_EMPLOYEE_LABEL, Ctl::LText, "员工号：", {27, 58, 33, 12}, WS_VISIBLE},
        {IDC_USER_EMPLOYEE,
         Ctl::Edit,
         "",
         {67, 58, 90, 12},
         WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD},
    }};

}  // namespace production::res
