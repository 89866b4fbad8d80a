// Dialog template 162. The edit comes first in the table, so the dialog
// opens with the focus in it.
#include "unlock_dialog.h"

namespace session::res {

using namespace pl;
using namespace pl::ui;

const DialogTemplate kUnlockDialog = {
    .id = IDD_AUTH,
    .caption = "解锁设置",
    .cx = 234,
    .cy = 94,
    .font = {"MS Shell Dlg", 8},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    .exStyle = 0,
    .controls = {
        {IDC_AUTH_PASSWORD,
         Ctl::Edit,
         "",
         {65, 15, 89, 14},
         WS_VISIBLE | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL},
        {IDOK, Ctl::DefPushButton, "确定", {34, 53, 50, 14}},
        {IDCANCEL, Ctl::PushButton, "取消", {130, 52, 50, 14}},
        {IDC_AUTH_LABEL, Ctl::LText, "输入密码：", {16, 19, 41, 8}, WS_VISIBLE},
    }};

}  // namespace session::res
