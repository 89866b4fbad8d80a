// Dialog template 151: the maker and dealer on two rows, the notice across
// the window, the code edit below it and OK under the edit. Cancel exists
// (Escape and the close box end the window) but is never shown.
#include "passcheck_dialog.h"

namespace settings::res {

using namespace pl;
using namespace pl::ui;

const DialogTemplate kPassCheckDialog = {
    .id = IDD_PASSCHECK,
    .caption = "提示",
    .cx = 260,
    .cy = 108,
    .font = {"MS Shell Dlg", 8},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    .exStyle = 0,
    .controls = {
        {IDC_PC_LBL_MAKER, Ctl::LText, "当前的 装机商：", {12, 12, 66, 9}, WS_VISIBLE},
        {IDC_PC_MAKER, Ctl::LText, "", {80, 12, 168, 9}, WS_VISIBLE},
        {IDC_PC_LBL_DEALER, Ctl::LText, "当前的 经销商：", {12, 27, 66, 9}, WS_VISIBLE},
        {IDC_PC_DEALER, Ctl::LText, "", {80, 27, 168, 9}, WS_VISIBLE},
        {IDC_PC_NOTICE,
         Ctl::CText,
         "请重新核对 装机商、经销商，并扫描验证 二维码验证码 !",
         {6, 46, 248, 9},
         WS_VISIBLE | SS_CENTER},
        {IDC_PC_CODE,
         Ctl::Edit,
         "",
         {12, 62, 236, 14},
         WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
        {IDOK, Ctl::DefPushButton, "确定", {105, 86, 50, 14}},
        {IDCANCEL, Ctl::PushButton, "取消", {198, 86, 50, 14}, WS_TABSTOP},
    }};

}  // namespace settings::res
