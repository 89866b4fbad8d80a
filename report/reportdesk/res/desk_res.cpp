// Reportdesk's dialog templates (see desk_res.h). Geometry in dialog units.
#include "desk_res.h"

namespace reportdesk::res {

using namespace pl;
using namespace pl::ui;

namespace {

// Describes three dialogs as constant data: for each one its id, caption, size, font and styles,
// and for each control its id, kind, text, rectangle and style. A rectangle is left, top, width
// and height, so a control's right edge is its left plus its width. Nothing runs here; a dialog
// and its controls are reached through the ids of desk_res.h, which each entry must name. The
// style sets below decide whether the Tab key stops at a control. Texts left empty belong to
// controls whose content is known only at run time.
constexpr DWORD kLabel = WS_VISIBLE;
// ES_AUTOHSCROLL lets a one-line field scroll sideways while typing; without it the field takes no
// more characters than fit its width. The multi-line content box has a style of its own instead,
// because it scrolls vertically and must not run on to the right.
constexpr DWORD kEdit = WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
// For controls that take the focus but need no edit style: buttons, check boxes and lists. A new
// control that the keyboard should reach needs this set or kEdit, since kLabel has no WS_TABSTOP.
constexpr DWORD kTab = WS_VISIBLE | WS_TABSTOP;

}  // namespace

// WS_EX_ACCEPTFILES is what makes the window a target for dropped files; without it the hint asks
// for something the form cannot receive. The hint leaves 8 units free on every side: 8 + 144 + 8 =
// 160 across and 8 + 44 + 8 = 60 down, so a change of the form's size needs a matching change
// here.
const DialogTemplate kMainForm = {.id = IDD_MAIN_FORM,
                                  .caption = "Form1",
                                  .cx = 160,
                                  .cy = 60,
                                  .font = {"MS Shell Dlg", 9},
                                  .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                  .exStyle = WS_EX_ACCEPTFILES,
                                  .controls = {
                                      {IDC_FORM_HINT,
                                       Ctl::LText,
                                       "把标签模板文件（.fr3）拖到这里打开。",
                                       {8, 8, 144, 44},
                                       kLabel},
                                  }};

// The tool row lies above y = 22; below it the property panel fills x 4 to 176 and the canvas x
// 182 to 616, which leaves 4 of the 620 units at the right. WS_THICKFRAME lets the user resize the
// window, so these rectangles are only the starting layout. The font is a DropDown, where a name
// can also be typed, while the DropLists accept listed entries only. The canvas has no WS_TABSTOP:
// it gets the focus by a click. The error text ends at y = 320, inside the group that ends at 324.
const DialogTemplate kDesigner = {
    .id = IDD_DESIGNER,
    .caption = "标签设计器",
    .cx = 620,
    .cy = 356,
    .font = {"MS Shell Dlg", 9},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
    .exStyle = 0,
    .controls = {
        // Tool row.
        {IDC_OPEN, Ctl::PushButton, "打开...", {4, 4, 36, 14}, kTab},
        {IDC_SAVE, Ctl::PushButton, "保存", {42, 4, 32, 14}, kTab},
        {IDC_SAVEAS, Ctl::PushButton, "另存为...", {76, 4, 40, 14}, kTab},
        {IDC_UNDO, Ctl::PushButton, "撤销", {122, 4, 30, 14}, kTab},
        {IDC_REDO, Ctl::PushButton, "重做", {154, 4, 30, 14}, kTab},
        {IDC_ADD_TEXT, Ctl::PushButton, "文本", {190, 4, 30, 14}, kTab},
        {IDC_ADD_BARCODE, Ctl::PushButton, "条码", {222, 4, 30, 14}, kTab},
        {IDC_ADD_QR, Ctl::PushButton, "二维码", {254, 4, 34, 14}, kTab},
        {IDC_ADD_LINE, Ctl::PushButton, "直线", {290, 4, 30, 14}, kTab},
        {IDC_ADD_RECT, Ctl::PushButton, "矩形", {322, 4, 30, 14}, kTab},
        {IDC_ADD_PICTURE, Ctl::PushButton, "图片...", {354, 4, 34, 14}, kTab},
        {IDC_DELETE, Ctl::PushButton, "删除", {394, 4, 30, 14}, kTab},
        {IDC_PAGE_SETUP, Ctl::PushButton, "页面设置...", {430, 4, 52, 14}, kTab},
        {IDC_ZOOM_LABEL, Ctl::LText, "缩放", {490, 7, 18, 8}, kLabel},
        {IDC_ZOOM, Ctl::DropList, "", {510, 4, 44, 120}, kTab},
        {IDC_FRAMES, Ctl::CheckBox, "显示边框", {560, 5, 56, 10}, kTab},

        // Property panel.
        {IDC_PANEL_GROUP, Ctl::GroupBox, "对象属性", {4, 22, 172, 302}, kLabel},
        {IDC_PAGE_LABEL, Ctl::LText, "页", {10, 36, 10, 8}, kLabel},
        {IDC_PAGE, Ctl::DropList, "", {22, 34, 38, 80}, kTab},
        {IDC_OBJECT_LABEL, Ctl::LText, "对象", {66, 36, 18, 8}, kLabel},
        {IDC_OBJECT, Ctl::DropList, "", {86, 34, 84, 150}, kTab},
        {IDC_BOX_LABEL, Ctl::LText, "位置和大小（毫米）", {10, 52, 160, 8}, kLabel},
        {IDC_LEFT_LABEL, Ctl::LText, "左", {10, 66, 14, 8}, kLabel},
        {IDC_LEFT, Ctl::Edit, "", {26, 64, 52, 12}, kEdit},
        {IDC_TOP_LABEL, Ctl::LText, "上", {94, 66, 14, 8}, kLabel},
        {IDC_TOP, Ctl::Edit, "", {110, 64, 60, 12}, kEdit},
        {IDC_WIDTH_LABEL, Ctl::LText, "宽", {10, 82, 14, 8}, kLabel},
        {IDC_WIDTH, Ctl::Edit, "", {26, 80, 52, 12}, kEdit},
        {IDC_HEIGHT_LABEL, Ctl::LText, "高", {94, 82, 14, 8}, kLabel},
        {IDC_HEIGHT, Ctl::Edit, "", {110, 80, 60, 12}, kEdit},
        {IDC_TEXT_LABEL, Ctl::LText, "内容", {10, 98, 24, 8}, kLabel},
        {IDC_TEXT,
         Ctl::MultiEdit,
         "",
         {36, 96, 134, 30},
         WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL},
        {IDC_IS_EXPR, Ctl::CheckBox, "数据是表达式", {36, 129, 134, 10}, kTab},
        {IDC_FONT_LABEL, Ctl::LText, "字体", {10, 146, 24, 8}, kLabel},
        {IDC_FONT, Ctl::DropDown, "", {36, 144, 134, 120}, kTab},
        {IDC_SIZE_LABEL, Ctl::LText, "字号", {10, 162, 24, 8}, kLabel},
        {IDC_FONT_SIZE, Ctl::Edit, "", {36, 160, 34, 12}, kEdit},
        {IDC_BOLD, Ctl::CheckBox, "粗体", {78, 161, 40, 10}, kTab},
        {IDC_ITALIC, Ctl::CheckBox, "斜体", {122, 161, 48, 10}, kTab},
        {IDC_HALIGN_LABEL, Ctl::LText, "水平", {10, 178, 24, 8}, kLabel},
        {IDC_HALIGN, Ctl::DropList, "", {36, 176, 50, 80}, kTab},
        {IDC_VALIGN_LABEL, Ctl::LText, "垂直", {94, 178, 20, 8}, kLabel},
        {IDC_VALIGN, Ctl::DropList, "", {116, 176, 54, 80}, kTab},
        {IDC_ROTATION_LABEL, Ctl::LText, "旋转", {10, 194, 24, 8}, kLabel},
        {IDC_ROTATION, Ctl::DropList, "", {36, 192, 50, 80}, kTab},
        {IDC_WORDWRAP, Ctl::CheckBox, "自动换行", {94, 193, 76, 10}, kTab},
        {IDC_CODE_LABEL, Ctl::LText, "码制", {10, 210, 24, 8}, kLabel},
        {IDC_CODE_TYPE, Ctl::DropList, "", {36, 208, 134, 120}, kTab},
        {IDC_SHOW_TEXT, Ctl::CheckBox, "显示文字", {36, 225, 56, 10}, kTab},
        {IDC_HIDE_EMPTY, Ctl::CheckBox, "为空时隐藏", {96, 225, 74, 10}, kTab},
        {IDC_LEVEL_LABEL, Ctl::LText, "纠错", {10, 242, 24, 8}, kLabel},
        {IDC_ERROR_LEVEL, Ctl::DropList, "", {36, 240, 50, 80}, kTab},
        {IDC_CODE_ZOOM_LABEL, Ctl::LText, "放大", {94, 242, 20, 8}, kLabel},
        {IDC_CODE_ZOOM, Ctl::Edit, "", {116, 240, 54, 12}, kEdit},
        {IDC_APPLY, Ctl::DefPushButton, "应用", {120, 258, 50, 14}, kTab},
        {IDC_OBJECT_ERROR, Ctl::LText, "", {10, 276, 160, 44}, kLabel},
        {IDC_STATUS, Ctl::LText, "", {4, 328, 172, 24}, kLabel},

        // The label as it prints, with frames and handles.
        {IDC_CANVAS, Ctl::Custom, "", {182, 22, 434, 330}, WS_VISIBLE},
    }};

// Paper and print settings stand side by side, variables below them, and the buttons under all
// groups; Cancel ends at 244 + 50 = 294, flush with the groups above. Input rows in the upper
// groups are 14 units apart with fields 12 high, and each label sits 2 units lower than its field
// so that the texts line up. The printer is a DropList, so a queue must be offered to be chosen,
// but the variable name is a DropDown, because a variable that does not exist yet is created by
// typing its name. OK and Cancel use the platform's IDOK and IDCANCEL.
const DialogTemplate kPageSetup = {
    .id = IDD_PAGE_SETUP,
    .caption = "页面设置",
    .cx = 300,
    .cy = 236,
    .font = {"MS Shell Dlg", 9},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    .exStyle = 0,
    .controls = {
        {IDC_PAPER_GROUP, Ctl::GroupBox, "纸张（毫米）", {6, 6, 140, 98}, kLabel},
        {IDC_PAPER_W_LABEL, Ctl::LText, "宽", {12, 20, 42, 8}, kLabel},
        {IDC_PAPER_W, Ctl::Edit, "", {58, 18, 50, 12}, kEdit},
        {IDC_PAPER_H_LABEL, Ctl::LText, "高", {12, 34, 42, 8}, kLabel},
        {IDC_PAPER_H, Ctl::Edit, "", {58, 32, 50, 12}, kEdit},
        {IDC_MARGIN_L_LABEL, Ctl::LText, "左边距", {12, 48, 42, 8}, kLabel},
        {IDC_MARGIN_L, Ctl::Edit, "", {58, 46, 50, 12}, kEdit},
        {IDC_MARGIN_T_LABEL, Ctl::LText, "上边距", {12, 62, 42, 8}, kLabel},
        {IDC_MARGIN_T, Ctl::Edit, "", {58, 60, 50, 12}, kEdit},
        {IDC_MARGIN_R_LABEL, Ctl::LText, "右边距", {12, 76, 42, 8}, kLabel},
        {IDC_MARGIN_R, Ctl::Edit, "", {58, 74, 50, 12}, kEdit},
        {IDC_MARGIN_B_LABEL, Ctl::LText, "下边距", {12, 90, 42, 8}, kLabel},
        {IDC_MARGIN_B, Ctl::Edit, "", {58, 88, 50, 12}, kEdit},

        {IDC_PRINT_GROUP, Ctl::GroupBox, "打印", {152, 6, 142, 98}, kLabel},
        {IDC_PRINTER_LABEL, Ctl::LText, "打印机", {158, 20, 40, 8}, kLabel},
        {IDC_PRINTER, Ctl::DropList, "", {200, 18, 88, 100}, kTab},
        {IDC_DPI_LABEL, Ctl::LText, "精度(dpi)", {158, 34, 40, 8}, kLabel},
        {IDC_DPI, Ctl::Edit, "", {200, 32, 40, 12}, kEdit},
        {IDC_OFFSET_X_LABEL, Ctl::LText, "横向偏移", {158, 48, 40, 8}, kLabel},
        {IDC_OFFSET_X, Ctl::Edit, "", {200, 46, 40, 12}, kEdit},
        {IDC_OFFSET_Y_LABEL, Ctl::LText, "纵向偏移", {158, 62, 40, 8}, kLabel},
        {IDC_OFFSET_Y, Ctl::Edit, "", {200, 60, 40, 12}, kEdit},
        {IDC_COPIES_LABEL, Ctl::LText, "份数", {158, 76, 40, 8}, kLabel},
        {IDC_COPIES, Ctl::Edit, "", {200, 74, 40, 12}, kEdit},
        {IDC_PRINTER_NOTE, Ctl::LText, "", {158, 89, 132, 14}, kLabel},

        {IDC_VAR_GROUP, Ctl::GroupBox, "变量", {6, 108, 288, 104}, kLabel},
        {IDC_PREVIEW_SN_LABEL, Ctl::LText, "SN 预览值", {12, 122, 60, 8}, kLabel},
        {IDC_PREVIEW_SN, Ctl::Edit, "", {76, 120, 212, 12}, kEdit},
        {IDC_PREVIEW_MODEL_LABEL, Ctl::LText, "Model 预览值", {12, 138, 60, 8}, kLabel},
        {IDC_PREVIEW_MODEL, Ctl::Edit, "", {76, 136, 212, 12}, kEdit},
        {IDC_VAR_NAME_LABEL, Ctl::LText, "变量名", {12, 156, 60, 8}, kLabel},
        {IDC_VAR_NAME, Ctl::DropDown, "", {76, 154, 110, 100}, kTab},
        {IDC_VAR_VALUE_LABEL, Ctl::LText, "值表达式", {12, 172, 60, 8}, kLabel},
        {IDC_VAR_VALUE, Ctl::Edit, "", {76, 170, 212, 12}, kEdit},
        {IDC_VAR_SET, Ctl::PushButton, "设置变量", {238, 188, 50, 14}, kTab},
        {IDC_VAR_NOTE,
         Ctl::LText,
         "预览值只用于设计时显示，打印时由工位程序给出。",
         {12, 188, 222, 20},
         kLabel},

        {IDOK, Ctl::DefPushButton, "确定", {190, 216, 50, 14}, kTab},
        {IDCANCEL, Ctl::PushButton, "取消", {244, 216, 50, 14}, kTab},
    }};

}  // namespace reportdesk::res
