// Dialog template 166. Labels sit left of their fields; the hidden hint keeps
// its place under the password, where an older layout showed it.
#include "qmrlogin_dialog.h"

namespace production::res {

using namespace pl;
using namespace pl::ui;

const DialogTemplate kQmrLoginDialog = {
    .id = IDD_QMR_LOGIN,
    .caption = "用户登录",
    .cx = 250,
    .cy = 96,
    .font = {"MS Shell Dlg", 9},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    .controls = {
        {IDC_QMR_ACCOUNT,
         Ctl::Edit,
         "",
         {118, 10, 122, 14},
         WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
        {IDC_QMR_PASSWORD,
         Ctl::Edit,
         "",
         {118, 31, 122, 14},
         WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD},
        {IDC_QMR_ACCOUNT_LABEL,
         Ctl::LText,
         "QMR 账号 (绑定的手机号)：",
         {10, 13, 106, 9},
         WS_VISIBLE},
        {IDC_QMR_PASSWORD_LABEL, Ctl::LText, "密码：", {10, 34, 106, 9}, WS_VISIBLE},
        {IDC_QMR_HINT, Ctl::LText, "( 与App扫码归属工具的登录账号密码 相同 )", {10, 49, 230, 9}, 0},
        {IDC_QMR_LOGIN, Ctl::PushButton, "确认", {95, 72, 60, 16}, WS_VISIBLE | WS_TABSTOP},
        {IDC_QMR_REMEMBER,
         Ctl::CheckBox,
         "记住密码",
         {118, 52, 80, 10},
         WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
    }};

}  // namespace production::res
