// Dialog template 136: one line per option (box, value control, and the
// range label of the audio rows or the AF sub-boxes), the three
// human-detection rows in their frame, the buttons below. Value controls
// start hidden; the window shows those of ticked rows. Box 1130 is never
// shown and starts disabled, box 1048 starts disabled.
#include "advancedoem_dialog.h"

#include "dialog_styles.h"

namespace settings::res {

using namespace pl;
using namespace pl::ui;

namespace {

// Lays out the advanced parameters window as one constant template whose vertical positions are
// computed from row numbers. OptionRow and HdRow place the rows of the two blocks, Up shifts the
// taller value controls, and kFrameTop and kButtons stack the frame and the buttons under the
// options. The window height ends the same chain. The spacing of 15 is written out in each
// formula, so a change to it has to be made in all of them.
constexpr DWORD kTypedList = WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN;
// ES_NUMBER keeps typed input to digits but sets no range; the 0 to 100 beside the audio edits is
// only label text.
constexpr DWORD kDigits = WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_NUMBER;

// Rows count from 0: row 0 is at 10 and row 14, the last option, at 10 + 15 * 14 = 220.
constexpr short OptionRow(int i) {
    return static_cast<short>(10 + 15 * i);
}
// An edit is 12 units high against 10 for a box, so it starts 2 units higher to sit level: in row
// 0 the box is at 10 and the edit at 8.
constexpr short Up(int i) {
    return static_cast<short>(OptionRow(i) - 2);
}

// This is 235, where a sixteenth option row would start. The row count is written out here, so
// adding an option means raising it, or the new row lands on the frame.
constexpr short kFrameTop = 10 + 15 * 15;  // below the fifteen option rows
// The 12 units leave room for the top edge of the frame; the three rows sit at 247, 262 and 277.
constexpr short HdRow(int i) {
    return static_cast<short>(kFrameTop + 12 + 15 * i);
}
// 235 + 12 + 45 + 10 = 302. The frame ends at 235 + 59 = 294, which leaves 8 units above the
// buttons.
constexpr short kButtons = kFrameTop + 12 + 15 * 3 + 10;

}  // namespace

// The height comes to 302 + 22 = 324, 8 units below the buttons. The 80 or 60 given as a list's
// height includes its dropped part, as in Win32 combo boxes. The LP2P list has CBS_SORT, so an
// item's index follows its text and not the order of adding. The two AF sub-boxes use the column
// that holds the range labels in the audio rows, 208 to 266.
const DialogTemplate kAdvancedOemDialog = {
    .id = IDD_ADVANCED_OEM,
    .caption = "高级参数设置",
    .cx = 276,
    .cy = kButtons + 22,
    .font = {"MS Shell Dlg", 8},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    .exStyle = 0,
    .controls = {
        {IDC_AO_INGAIN, Ctl::CheckBox, "音频输入增益", {10, OptionRow(0), 90, 10}, kBox},
        {IDC_AO_INGAIN_EDIT, Ctl::Edit, "", {104, Up(0), 100, 12}, kDigits},
        {IDC_AO_INGAIN_LBL, Ctl::LText, "(0 ~ 100)", {208, OptionRow(0), 58, 9}, 0},
        {IDC_AO_INVOL, Ctl::CheckBox, "音频输入强度", {10, OptionRow(1), 90, 10}, kBox},
        {IDC_AO_INVOL_EDIT, Ctl::Edit, "", {104, Up(1), 100, 12}, kDigits},
        {IDC_AO_INVOL_LBL, Ctl::LText, "(0 ~ 100)", {208, OptionRow(1), 58, 9}, 0},
        {IDC_AO_OUTGAIN, Ctl::CheckBox, "音频输出增益", {10, OptionRow(2), 90, 10}, kBox},
        {IDC_AO_OUTGAIN_EDIT, Ctl::Edit, "", {104, Up(2), 100, 12}, kDigits},
        {IDC_AO_OUTGAIN_LBL, Ctl::LText, "(0 ~ 100)", {208, OptionRow(2), 58, 9}, 0},
        {IDC_AO_OUTVOL, Ctl::CheckBox, "音频输出强度", {10, OptionRow(3), 90, 10}, kBox},
        {IDC_AO_OUTVOL_EDIT, Ctl::Edit, "", {104, Up(3), 100, 12}, kDigits},
        {IDC_AO_OUTVOL_LBL, Ctl::LText, "(0 ~ 100)", {208, OptionRow(3), 58, 9}, 0},
        {IDC_AO_P2P,
         Ctl::CheckBox,
         "P2P服务器",
         {10, OptionRow(4), 90, 10},
         WS_DISABLED | BS_AUTOCHECKBOX},
        {IDC_AO_P2P_EDIT,
         Ctl::Edit,
         "",
         {104, Up(4), 100, 12},
         WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
        {IDC_AO_P2P_LBL, Ctl::LText, "(IP address)", {208, OptionRow(4), 58, 9}, 0},
        {IDC_AO_IRCUT, Ctl::CheckBox, "IRCUT切换方式", {10, OptionRow(5), 90, 10}, kBox},
        {IDC_AO_IRCUT_LIST, Ctl::DropList, "", {104, Up(5), 100, 80}, kList},
        {IDC_AO_LP2P, Ctl::CheckBox, "LP2P服务器", {10, OptionRow(6), 90, 10}, kBox | WS_DISABLED},
        {IDC_AO_LP2P_LIST, Ctl::DropList, "", {104, Up(6), 100, 80}, kList | CBS_SORT},
        {IDC_AO_HZ, Ctl::CheckBox, "图像采样频率", {10, OptionRow(7), 90, 10}, kBox},
        {IDC_AO_HZ_LIST, Ctl::DropList, "", {104, Up(7), 100, 80}, kList},
        {IDC_AO_DEVNAME, Ctl::CheckBox, "设置设备名称", {10, OptionRow(8), 90, 10}, kBox},
        {IDC_AO_DEVNAME_LIST, Ctl::DropDown, "", {104, Up(8), 100, 80}, kTypedList},
        {IDC_AO_LDC, Ctl::CheckBox, "镜头校正", {10, OptionRow(9), 90, 10}, kBox},
        {IDC_AO_LDC_LIST, Ctl::DropDown, "", {104, Up(9), 100, 80}, kTypedList},
        {IDC_AO_MIC, Ctl::CheckBox, "音频定制", {10, OptionRow(10), 90, 10}, kBox},
        {IDC_AO_MIC_LIST, Ctl::DropList, "", {104, Up(10), 100, 80}, kList},
        {IDC_AO_AF, Ctl::CheckBox, "AF设置", {10, OptionRow(11), 90, 10}, kBox},
        {IDC_AO_AF_LIST, Ctl::DropList, "", {104, Up(11), 100, 80}, kList},
        {IDC_AO_AF_CONF,
         Ctl::CheckBox,
         "配置",
         {208, OptionRow(11), 28, 10},
         WS_TABSTOP | BS_AUTOCHECKBOX},
        {IDC_AO_AF_ON,
         Ctl::CheckBox,
         "开启",
         {238, OptionRow(11), 28, 10},
         WS_TABSTOP | BS_AUTOCHECKBOX},
        {IDC_AO_IMGREV, Ctl::CheckBox, "图像翻转功能", {10, OptionRow(12), 90, 10}, kBox},
        {IDC_AO_IMGREV_LIST, Ctl::DropList, "", {104, Up(12), 100, 80}, kList},
        {IDC_AO_IRCUTCFG, Ctl::CheckBox, "配置IRCUR模式切换", {10, OptionRow(13), 90, 10}, kBox},
        {IDC_AO_IRCUTCFG_LIST, Ctl::DropList, "", {104, Up(13), 100, 80}, kList},
        {IDC_AO_PIR, Ctl::CheckBox, "PIR触发方式", {10, OptionRow(14), 90, 10}, kBox},
        {IDC_AO_PIR_LIST, Ctl::DropList, "", {104, Up(14), 100, 80}, kList},
        {IDC_AO_HD_FRAME, Ctl::GroupBox, "", {6, kFrameTop, 264, 12 + 15 * 3 + 2}, WS_VISIBLE},
        {IDC_AO_HD, Ctl::CheckBox, "人形侦测报警", {10, HdRow(0), 90, 10}, kBox},
        {IDC_AO_HD_LIST,
         Ctl::DropList,
         "",
         {104, static_cast<short>(HdRow(0) - 2), 100, 60},
         kList},
        {IDC_AO_HDDRAW, Ctl::CheckBox, "人形画框", {10, HdRow(1), 90, 10}, kBox},
        {IDC_AO_HDDRAW_LIST,
         Ctl::DropList,
         "",
         {104, static_cast<short>(HdRow(1) - 2), 100, 60},
         kList},
        {IDC_AO_HDSENS, Ctl::CheckBox, "人形侦测灵敏度", {10, HdRow(2), 90, 10}, kBox},
        {IDC_AO_HDSENS_LIST,
         Ctl::DropList,
         "",
         {104, static_cast<short>(HdRow(2) - 2), 100, 80},
         kList},
        {IDOK, Ctl::DefPushButton, "确定", {156, kButtons, 50, 14}, WS_VISIBLE | WS_TABSTOP},
        {IDCANCEL, Ctl::PushButton, "取消", {216, kButtons, 50, 14}, WS_VISIBLE | WS_TABSTOP},
    }};

}  // namespace settings::res
