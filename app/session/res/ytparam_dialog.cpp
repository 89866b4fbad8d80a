// Dialog template 146. Two columns: the serial line, flips and switches on
// the left; angles, steps and the speed group on the right; the two
// self-check rows and the buttons below.
#include "ytparam_dialog.h"

#include "dialog_styles.h"

namespace session::res {

using namespace pl;
using namespace pl::ui;

namespace {

// There is no ES_NUMBER here, so letters, signs and an empty text can all be entered; ranges have
// to be checked when the values are saved.
constexpr DWORD kEdit = WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
// Shared by the editable and the fixed lists; CBS_AUTOHSCROLL matters only for the editable ones,
// where it lets typed text run past the box width. CBS_SORT is left out on purpose of order: lists
// with this style alone keep the sequence in which they are filled, and only the type list adds
// sorting for itself.
constexpr DWORD kCombo = WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_AUTOHSCROLL;
// An automatic check box flips its own mark on a click, so a click handler reads the new state and
// must not toggle it again.
constexpr DWORD kCheck = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;

}  // namespace

// The table order is also the tab order, so a moved row changes keyboard travel. The type list is
// sorted, so its row number is not the position in the file and each entry must carry that
// position itself. The second and third speed range texts use computed ids, 1274 + 1 = 1275 and
// 1274 + 2 = 1276, which lets the speed controls be addressed one by one; texts with kStatic share
// -1 and cannot be. In both self-check rows only the leading box starts enabled. The switch, label
// and count carry WS_DISABLED until code enables them.
const DialogTemplate kYtParamDialog = {
    .id = IDD_YTPARAM,
    .caption = "云台控制",
    .cx = 336,
    .cy = 246,
    .font = {"MS Shell Dlg", 8},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    .exStyle = 0,
    .controls = {
        {kStatic, Ctl::LText, "云台类型", {10, 12, 50, 8}, kLabel},
        {IDC_YT_TYPE, Ctl::DropDown, "", {62, 10, 98, 120}, kCombo | CBS_SORT},
        {kStatic, Ctl::LText, "地址", {10, 30, 50, 8}, kLabel},
        {IDC_YT_ADDRESS, Ctl::DropDown, "", {62, 28, 98, 100}, kCombo},
        {kStatic, Ctl::LText, "波特率", {10, 48, 50, 8}, kLabel},
        {IDC_YT_BAUDRATE, Ctl::DropDown, "", {62, 46, 98, 100}, kCombo},
        {kStatic, Ctl::LText, "数据位", {10, 66, 50, 8}, kLabel},
        {IDC_YT_DATABIT, Ctl::DropDown, "", {62, 64, 98, 100}, kCombo},
        {kStatic, Ctl::LText, "停止位", {10, 84, 50, 8}, kLabel},
        {IDC_YT_STOPBIT, Ctl::DropDown, "", {62, 82, 98, 100}, kCombo},
        {kStatic, Ctl::LText, "左右翻转", {10, 102, 50, 8}, kLabel},
        {IDC_YT_HFLIP, Ctl::DropList, "", {62, 100, 98, 100}, kCombo},
        {kStatic, Ctl::LText, "上下翻转", {10, 120, 50, 8}, kLabel},
        {IDC_YT_VFLIP, Ctl::DropList, "", {62, 118, 98, 100}, kCombo},
        {IDC_YT_MOTORBEAT_ON, Ctl::CheckBox, "电机拍数", {10, 138, 50, 10}, kCheck},
        {IDC_YT_MOTORBEAT, Ctl::DropList, "", {62, 136, 98, 100}, kCombo},
        {IDC_YT_SPEED_ON, Ctl::CheckBox, "速度定制", {10, 156, 80, 10}, kCheck},

        {kStatic, Ctl::LText, "左右转动角度", {172, 12, 56, 8}, kLabel},
        {IDC_YT_HANGLE, Ctl::Edit, "", {230, 10, 44, 12}, kEdit},
        {kStatic, Ctl::LText, "(1 ~ 360)", {278, 12, 50, 8}, kLabel},
        {kStatic, Ctl::LText, "上下转动角度", {172, 30, 56, 8}, kLabel},
        {IDC_YT_VANGLE, Ctl::Edit, "", {230, 28, 44, 12}, kEdit},
        {kStatic, Ctl::LText, "(1 ~ 360)", {278, 30, 50, 8}, kLabel},
        {kStatic, Ctl::LText, "左右转动步数", {172, 48, 56, 8}, kLabel},
        {IDC_YT_HSTEPS, Ctl::Edit, "", {230, 46, 44, 12}, kEdit},
        {kStatic, Ctl::LText, "上下转动步数", {172, 66, 56, 8}, kLabel},
        {IDC_YT_VSTEPS, Ctl::Edit, "", {230, 64, 44, 12}, kEdit},
        {IDC_YT_SPEED_GROUP, Ctl::GroupBox, "速度定制", {168, 82, 162, 78}, kLabel},
        {IDC_YT_HCHECK_SPEED_LABEL, Ctl::LText, "水平自检速度", {174, 96, 54, 8}, kLabel},
        {IDC_YT_HCHECK_SPEED, Ctl::Edit, "", {230, 94, 44, 12}, kEdit},
        {IDC_YT_SPEED_RANGE1, Ctl::LText, "(0 ~ 1000)", {278, 96, 48, 8}, kLabel},
        {IDC_YT_HDEF_SPEED_LABEL, Ctl::LText, "水平默认速度", {174, 112, 54, 8}, kLabel},
        {IDC_YT_HDEF_SPEED, Ctl::Edit, "", {230, 110, 44, 12}, kEdit},
        {IDC_YT_SPEED_RANGE1 + 1, Ctl::LText, "(0 ~ 1000)", {278, 112, 48, 8}, kLabel},
        {IDC_YT_VCHECK_SPEED_LABEL, Ctl::LText, "垂直自检速度", {174, 128, 54, 8}, kLabel},
        {IDC_YT_VCHECK_SPEED, Ctl::Edit, "", {230, 126, 44, 12}, kEdit},
        {IDC_YT_SPEED_RANGE1 + 2, Ctl::LText, "(0 ~ 1000)", {278, 128, 48, 8}, kLabel},
        {IDC_YT_VDEF_SPEED_LABEL, Ctl::LText, "垂直默认速度", {174, 144, 54, 8}, kLabel},
        {IDC_YT_VDEF_SPEED, Ctl::Edit, "", {230, 142, 44, 12}, kEdit},
        {IDC_YT_SPEED_RANGE4, Ctl::LText, "(0 ~ 1000)", {278, 144, 48, 8}, kLabel},
        {IDC_YT_SPEED_NOTE,
         Ctl::LText,
         "( 速度值不能大于电机牵出频率 )",
         {172, 164, 156, 8},
         kLabel},

        {IDC_YT_VSELF, Ctl::CheckBox, "移动跟踪垂直方向自检开关", {10, 182, 118, 10}, kCheck},
        {IDC_YT_VSELF_ON, Ctl::CheckBox, "开启", {132, 182, 34, 10}, kCheck | WS_DISABLED},
        {IDC_YT_VCOUNT_LABEL,
         Ctl::LText,
         "垂直方向转动次数",
         {172, 183, 70, 8},
         kLabel | WS_DISABLED},
        {IDC_YT_VCOUNT, Ctl::Edit, "", {244, 180, 44, 12}, kEdit | WS_DISABLED},
        {IDC_YT_HSELF, Ctl::CheckBox, "移动跟踪水平方向自检开关", {10, 200, 118, 10}, kCheck},
        {IDC_YT_HSELF_ON, Ctl::CheckBox, "开启", {132, 200, 34, 10}, kCheck | WS_DISABLED},
        {IDC_YT_HCOUNT_LABEL,
         Ctl::LText,
         "水平方向转动次数",
         {172, 201, 70, 8},
         kLabel | WS_DISABLED},
        {IDC_YT_HCOUNT, Ctl::Edit, "", {244, 198, 44, 12}, kEdit | WS_DISABLED},

        {IDOK, Ctl::DefPushButton, "确定", {214, 224, 50, 14}, kTab},
        {IDCANCEL, Ctl::PushButton, "取消", {274, 224, 50, 14}, kTab},
    }};

}  // namespace session::res
