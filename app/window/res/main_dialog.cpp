// Dialog template 102: a resizable task-bar window with a blank caption; the
// grid takes the place of the hidden group box.
#include "main_dialog.h"

#include "legacy/legacycontrols.h"

namespace window::res {

using namespace pl;
using namespace pl::ui;

// Hidden controls keep a fixed corner place: the flow layout would size
// the window around them.
constexpr DluRect kHidden = {0, 0, 40, 10};
constexpr DWORD kFlowEdit = WS_DISABLED | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL;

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
        // The single-camera flow's controls: hidden and disabled (nothing
        // shows them).
        {legacy::IDC_STATUS_BOX, Ctl::MultiEdit, "", kHidden, kFlowEdit},
        {legacy::IDC_RESULT_BOX, Ctl::LText, "检测结果：", kHidden, WS_DISABLED},
        {legacy::IDC_DEVICE_ID_BOX, Ctl::LText, "设备ID:", kHidden, WS_DISABLED},
        {legacy::IDC_VERSION_BOX, Ctl::LText, "设备版本：", kHidden, WS_DISABLED},
        {legacy::IDC_CURRENT_IP, Ctl::LText, "当前设备IP:", kHidden, WS_DISABLED},
        {legacy::IDC_TEST_CONFIG, Ctl::PushButton, "检测配置", kHidden, WS_DISABLED},
        {legacy::IDC_RETEST_FAILED, Ctl::PushButton, "失败项测试", kHidden, WS_DISABLED},
        {legacy::IDC_DEFAULT_AREA, Ctl::PushButton, "默认有效区域", kHidden, WS_DISABLED},
        {legacy::IDC_APPLY_AREA, Ctl::PushButton, "生效", kHidden, WS_DISABLED},
        {legacy::IDC_NEXT_ITEM, Ctl::PushButton, "检测下一项", kHidden, WS_DISABLED},
        {legacy::IDC_BUTTON_1157, Ctl::PushButton, "", kHidden, WS_DISABLED},
        {legacy::IDC_BUTTON_1163, Ctl::PushButton, "", kHidden, WS_DISABLED},
        {legacy::IDC_PICTURE_TEST, Ctl::PushButton, "图像异常测试", kHidden, WS_DISABLED},
        {legacy::IDC_AREA_TEXT, Ctl::LText, "", kHidden, WS_DISABLED},
        {legacy::IDC_MAKER_TEXT, Ctl::LText, "", kHidden, WS_DISABLED},
        {legacy::IDC_DEALER_TEXT, Ctl::LText, "", kHidden, WS_DISABLED},
        {legacy::IDC_PASS_COUNT, Ctl::LText, "合格数：", kHidden, WS_DISABLED},
        {legacy::IDC_STATIC_1178, Ctl::LText, "", kHidden, WS_DISABLED},
        {legacy::IDC_STATIC_1203, Ctl::LText, "", kHidden, WS_DISABLED},
    }};

}  // namespace window::res
