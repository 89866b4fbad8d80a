// Dialog template 161: one row per capability, its box on the left and its
// choice list (or the model edit) on the right, in the window's order; the
// buttons below. Lists and edit start hidden.
#include "capabilities_dialog.h"

namespace settings::res {

using namespace pl;
using namespace pl::ui;

namespace {

constexpr DWORD kBox = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kList = WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;

constexpr short Row(int i) {
    return static_cast<short>(10 + 16 * i);
}

}  // namespace

const DialogTemplate kCapabilitiesDialog = {
    .id = IDD_CAPABILITIES_SET,
    .caption = "能力集定制",
    .cx = 196,
    .cy = 212,
    .font = {"MS Shell Dlg", 8},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    .exStyle = 0,
    .controls = {
        {IDC_CAP_PTZ, Ctl::CheckBox, "云台", {12, Row(0), 84, 10}, kBox},
        {IDC_CAP_PTZ_LIST, Ctl::DropList, "", {104, Row(0) - 2, 80, 60}, kList},
        {IDC_CAP_PTZ_H, Ctl::CheckBox, "水平云台", {12, Row(1), 84, 10}, kBox},
        {IDC_CAP_PTZ_H_LIST, Ctl::DropList, "", {104, Row(1) - 2, 80, 60}, kList},
        {IDC_CAP_PTZ_V, Ctl::CheckBox, "垂直云台", {12, Row(2), 84, 10}, kBox},
        {IDC_CAP_PTZ_V_LIST, Ctl::DropList, "", {104, Row(2) - 2, 80, 60}, kList},
        {IDC_CAP_AF, Ctl::CheckBox, "AF", {12, Row(3), 84, 10}, kBox},
        {IDC_CAP_AF_LIST, Ctl::DropList, "", {104, Row(3) - 2, 80, 60}, kList},
        {IDC_CAP_PIR, Ctl::CheckBox, "PIR", {12, Row(4), 84, 10}, kBox},
        {IDC_CAP_PIR_LIST, Ctl::DropList, "", {104, Row(4) - 2, 80, 60}, kList},
        {IDC_CAP_MODEL, Ctl::CheckBox, "设备型号", {12, Row(5), 84, 10}, kBox},
        {IDC_CAP_MODEL_EDIT,
         Ctl::Edit,
         "",
         {104, Row(5) - 2, 80, 12},
         WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
        {IDC_CAP_LIGHT, Ctl::CheckBox, "白光灯", {12, Row(6), 84, 10}, kBox},
        {IDC_CAP_LIGHT_LIST, Ctl::DropList, "", {104, Row(6) - 2, 80, 60}, kList},
        {IDC_CAP_IR, Ctl::CheckBox, "红外灯", {12, Row(7), 84, 10}, kBox},
        {IDC_CAP_IR_LIST, Ctl::DropList, "", {104, Row(7) - 2, 80, 60}, kList},
        {IDC_CAP_TWOTALK, Ctl::CheckBox, "双向对讲", {12, Row(8), 84, 10}, kBox},
        {IDC_CAP_TWOTALK_LIST, Ctl::DropList, "", {104, Row(8) - 2, 80, 60}, kList},
        {IDC_CAP_CLOUDSIM, Ctl::CheckBox, "云卡", {12, Row(9), 84, 10}, kBox},
        {IDC_CAP_CLOUDSIM_LIST, Ctl::DropList, "", {104, Row(9) - 2, 80, 60}, kList},
        {IDC_CAP_APNQR, Ctl::CheckBox, "二维码配置APN", {12, Row(10), 84, 10}, kBox},
        {IDC_CAP_APNQR_LIST, Ctl::DropList, "", {104, Row(10) - 2, 80, 60}, kList},
        {IDOK, Ctl::DefPushButton, "确定", {76, 190, 50, 14}, WS_VISIBLE | WS_TABSTOP},
        {IDCANCEL, Ctl::PushButton, "取消", {134, 190, 50, 14}, WS_VISIBLE | WS_TABSTOP},
    }};

}  // namespace settings::res
