// Dialog templates 142 and 9142. The tool keeps its Windows size (253 x 145
// dialog units): the log on top, the target and port rows, the four
// buttons in one row.
#include "bluetooth_dialog.h"

#include "dialog_styles.h"

namespace session::res {

using namespace pl;
using namespace pl::ui;

// The search button carries IDOK and is the default button, and no control has IDCANCEL, so code
// behind this template has to take IDOK as the search command, not as a confirmation that ends the
// dialog. The button row fills the width between margins of 7 with gaps of 6: 7 + 54 = 61, then 67
// to 127, 133 to 189 and 195 to 246, so a wider caption must take its space from a neighbour.
// CBS_SORT orders the port list by text, so a position in it need not match the order of filling.
const DialogTemplate kBluetoothDialog = {
    .id = IDD_BLUETOOTH,
    .caption = "蓝牙模块测试",
    .cx = 253,
    .cy = 145,
    .font = {"MS Shell Dlg", 8},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
    .exStyle = 0,
    .controls = {
        {IDC_BT_LOG,
         Ctl::MultiEdit,
         "",
         {7, 7, 239, 70},
         WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL},
        {IDC_BT_TARGET_LABEL, Ctl::LText, "目标蓝牙热点", {7, 85, 52, 8}, kLabel},
        {IDC_BT_TARGET, Ctl::Edit, "", {62, 83, 112, 12}, kTab | ES_AUTOHSCROLL},
        {IDC_BT_FILTER, Ctl::CheckBox, "蓝牙过滤", {182, 84, 64, 10}, kTab | BS_AUTOCHECKBOX},
        {IDC_BT_PORT_LABEL, Ctl::LText, "蓝牙串口", {7, 103, 52, 8}, kLabel},
        {IDC_BT_PORTS, Ctl::DropList, "", {62, 101, 184, 100}, kTab | WS_VSCROLL | CBS_SORT},
        {IDOK, Ctl::DefPushButton, "手动搜索", {7, 124, 54, 14}, kTab},
        {IDC_BT_PAIR, Ctl::PushButton, "设备配对连接", {67, 124, 60, 14}, kTab},
        {IDC_BT_SERIAL_TEST, Ctl::PushButton, "串口数据收发", {133, 124, 56, 14}, kTab},
        {IDC_BT_REMOVE, Ctl::PushButton, "删除配对设备", {195, 124, 51, 14}, kTab},
    }};

// Unlike the tool's own template this one lacks WS_VISIBLE. The note has an id of its own instead
// of the shared static one, so its text can be replaced while the dialog is open.
const DialogTemplate kBtPickerDialog = {
    .id = IDD_BT_PICKER,
    .caption = "选择蓝牙设备",
    .cx = 260,
    .cy = 160,
    .font = {"MS Shell Dlg", 8},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    .exStyle = 0,
    .controls = {
        {IDC_PICK_NOTE, Ctl::LText, "正在搜索附近的蓝牙设备...", {7, 7, 246, 8}, kLabel},
        {IDC_PICK_LIST, Ctl::ListCtrl, "", {7, 19, 246, 114}, kTab},
        {IDOK, Ctl::DefPushButton, "配对", {146, 140, 50, 14}, kTab},
        {IDCANCEL, Ctl::PushButton, "关闭", {203, 140, 50, 14}, kTab},
    }};

}  // namespace session::res
