// Dialog template 102: a resizable task-bar window with a blank caption; the
// grid takes the place of the hidden group box.
#include "main_dialog.h"

namespace window::res {

using namespace pl;
using namespace pl::ui;

const DialogTemplate kMainDialog = {
    .id = IDD_QUORVEX_DIALOG,
    .caption = " ",
    .cx = 544,
    .cy = 396,
    .font = {"MS Shell Dlg", 9},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
    .exStyle = WS_EX_APPWINDOW,
    .controls = {
        {IDC_PREVIEW_GROUP, Ctl::GroupBox, "预览", {0, 0, 543, 373}, 0},
        {IDC_VALID_AREA_STATE, Ctl::LText, "当前有效区域参数已生效", {162, 381, 82, 8}, WS_VISIBLE},
        {IDC_PIR_TEXT, Ctl::LText, "PIR:", {432, 383, 111, 8}, 0},
    }};

}  // namespace window::res
