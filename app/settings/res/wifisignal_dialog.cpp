// Dialog template 152: the explanation word-wrapped across the top, the
// rule with the hotspot name beside it, the standard, the hint on two lines
// and the buttons at the bottom right.
#include "wifisignal_dialog.h"

namespace settings::res {

using namespace pl;
using namespace pl::ui;

const DialogTemplate kWifiSignalDialog = {
    .id = IDD_WIFI_SIGNAL_BY_SEARCH,
    .caption = "搜索附近热点 测wifi信号 设置",
    .cx = 300,
    .cy = 146,
    .font = {"MS Shell Dlg", 8},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    .exStyle = 0,
    .controls = {
        {IDC_WS_EXPLAIN, Ctl::LText, "", {10, 8, 280, 42}, WS_VISIBLE},
        {IDC_WS_LBL_RULE, Ctl::LText, "热点要求：", {10, 60, 58, 9}, WS_VISIBLE},
        {IDC_WS_RULE,
         Ctl::DropList,
         "",
         {70, 58, 70, 60},
         WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST},
        {IDC_WS_NAME, Ctl::Edit, "", {148, 58, 142, 12}, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
        {IDC_WS_LBL_STANDARD, Ctl::LText, "信号强度标准：", {10, 78, 58, 9}, WS_VISIBLE},
        {IDC_WS_STANDARD,
         Ctl::Edit,
         "",
         {70, 76, 70, 12},
         WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
        {IDC_WS_HINT, Ctl::LText, "", {10, 96, 280, 20}, WS_VISIBLE},
        {IDOK, Ctl::DefPushButton, "确定", {178, 124, 50, 14}},
        {IDCANCEL, Ctl::PushButton, "取消", {240, 124, 50, 14}},
    }};

}  // namespace settings::res
