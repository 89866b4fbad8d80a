// Dialog template 160: the operator panel, a column 200 pixels wide beside
// the device grid (133 dialog units at the station's base units).
#include "userctrl_dialog.h"

namespace window::res {

using namespace pl;
using namespace pl::ui;

namespace {
// BS_AUTOCHECKBOX makes the box flip its own check mark on a click, so a click handler has to read
// the new state; flipping it again would undo the click.
constexpr DWORD kBox = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
// No button type is given here because the row's Ctl::PushButton names the kind; the style adds
// only visibility and the Tab stop.
constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP;
}  // namespace

// Each row gives id, kind, text, place and style. Many ids are bare numbers that must match the
// constants in userctrl_dialog.h: 1383 is IDC_SHOW_SUCC, 1083 is IDC_PTZ_UP, so a changed id has
// to be changed in both places. Places are in dialog units, and the full-width rows span 4 to 129
// of the 133. Rows are placed by hand from top to bottom, the last group ending at 432 + 84 = 516
// of 520, so a new row means moving those below it or raising cy. Row 1356 has style 0 and
// therefore starts hidden.
const DialogTemplate kUserCtrlDialog = {
    .id = IDD_USERCTRL_DIALOG,
    .caption = "",
    .cx = 133,
    .cy = 520,
    .font = {"MS Shell Dlg", 9},
    // Sizing border: the main window gives the panel its height.
    .style = WS_POPUP | WS_THICKFRAME,
    .controls = {
        {IDC_WINDOW_LIST, Ctl::ListCtrl, "", {4, 4, 125, 100}, WS_VISIBLE | WS_TABSTOP | WS_BORDER},
        {IDC_SELECT_ALL, Ctl::CheckBox, "全选", {6, 108, 60, 10}, kBox},
        {1364, Ctl::GroupBox, "画面提示控制", {4, 122, 125, 84}, WS_VISIBLE},
        {1383, Ctl::CheckBox, "画面显示成功项", {10, 134, 110, 10}, kBox},
        {1214, Ctl::CheckBox, "画面显示设备信息", {10, 148, 110, 10}, kBox},
        {1155, Ctl::CheckBox, "画面显示测试信息", {10, 162, 110, 10}, kBox},
        {1191, Ctl::CheckBox, "显示/隐藏所有", {10, 176, 110, 10}, kBox},
        {IDC_QR_SHOW, Ctl::CheckBox, "显示二维码", {10, 190, 110, 10}, kBox},
        {1365, Ctl::LText, "选择云台测试方式", {6, 212, 120, 9}, WS_VISIBLE},
        {1530, Ctl::DropList, "", {4, 223, 125, 60}, WS_VISIBLE | WS_TABSTOP},
        {1344, Ctl::GroupBox, "云台测试", {4, 242, 125, 112}, WS_VISIBLE},
        {IDC_PTZ_SELFCHECK, Ctl::PushButton, "同步自检测试", {10, 254, 54, 14}, kButton},
        {1346, Ctl::PushButton, "快速同步测试", {69, 254, 54, 14}, kButton},
        {1083, Ctl::PushButton, "上", {49, 274, 34, 14}, kButton},
        {1090, Ctl::PushButton, "左", {10, 292, 34, 14}, kButton},
        {1348, Ctl::PushButton, "结束", {49, 292, 34, 14}, kButton},
        {1095, Ctl::PushButton, "右", {89, 292, 34, 14}, kButton},
        {1087, Ctl::PushButton, "下", {49, 310, 34, 14}, kButton},
        {1406, Ctl::PushButton, "+", {10, 332, 34, 14}, kButton},
        {1407, Ctl::PushButton, "-", {89, 332, 34, 14}, kButton},
        {1349, Ctl::CheckBox, "兼容模式(不出图时勾选重启)", {6, 360, 125, 10}, kBox},
        {1350, Ctl::PushButton, "恢复出厂", {4, 376, 60, 14}, kButton},
        {1409, Ctl::PushButton, "切换镜头", {69, 376, 60, 14}, kButton},
        {1385, Ctl::PushButton, "查询导出ID", {4, 394, 125, 14}, kButton},
        {1356, Ctl::CText, "", {4, 414, 125, 14}, 0},
        {1487, Ctl::GroupBox, "ID归属", {4, 432, 125, 84}, WS_VISIBLE},
        {1481, Ctl::LText, "未上传：", {10, 446, 60, 9}, WS_VISIBLE},
        {1482, Ctl::LText, "0", {72, 446, 50, 9}, WS_VISIBLE},
        {1488, Ctl::LText, "上传失败：", {10, 460, 60, 9}, WS_VISIBLE},
        {1485, Ctl::LText, "0", {72, 460, 50, 9}, WS_VISIBLE},
        {1483, Ctl::LText, "今天已上传：", {10, 474, 60, 9}, WS_VISIBLE},
        {1484, Ctl::LText, "0", {72, 474, 50, 9}, WS_VISIBLE},
        {1486, Ctl::PushButton, "下载", {10, 492, 40, 14}, kButton},
        {1504, Ctl::PushButton, "查询上传详情", {56, 492, 67, 14}, kButton},
    }};

}  // namespace window::res
