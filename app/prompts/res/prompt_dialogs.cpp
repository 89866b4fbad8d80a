// Dialog templates of the operator prompts. Texts are those of the
// templates; every dialog sets its own at initialisation.
#include "prompt_dialogs.h"

namespace prompts::res {

using namespace pl;
using namespace pl::ui;

namespace {
// WS_SYSMENU gives these dialogs a close box, so an operator can leave one without pressing any of
// its buttons. A class using this style has to decide what closing means.
constexpr DWORD kPopup = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
// No caption and no system menu, hence no close box: such a prompt ends through its own buttons, a
// timer or a message. Its `.caption` stays empty because there is no title bar to show it.
constexpr DWORD kBare = WS_POPUP | WS_BORDER;
// Carries no WS_TABSTOP, so the texts, group boxes and picture that use it are skipped by the Tab
// key.
constexpr DWORD kShown = WS_VISIBLE;
// Has to be written out where it is meant, because leaving the style off a control selects the
// member's default instead of zero.
constexpr DWORD kHidden = 0;
// Hidden and disabled at once: showing such a control does not make it usable, it must be enabled
// as well.
constexpr DWORD kHiddenOff = WS_DISABLED;
}  // namespace

// The countdown controls have the same ids as in the LED dialog, which works because an id needs
// to be unique only within its dialog. "--" stands until the first countdown value is written.
const DialogTemplate kAudioDialog = {
    .id = 130,
    .caption = " ",
    .cx = 250,
    .cy = 110,
    .font = {"宋体", 9},
    .style = kPopup,
    .controls = {
        {IDC_AUDIO_QUESTION, Ctl::LText, "", {10, 8, 230, 12}, kShown},
        {IDC_AUDIO_NOTE, Ctl::LText, "", {10, 24, 230, 26}, kShown},
        {IDC_COUNTDOWN_LABEL, Ctl::LText, "测试倒计时", {10, 56, 60, 10}, kShown},
        {IDC_COUNTDOWN_VALUE, Ctl::LText, "--", {74, 56, 50, 10}, kShown},
        {IDOK, Ctl::DefPushButton, "是", {10, 86, 60, 16}},
        {IDCANCEL, Ctl::PushButton, "否", {94, 86, 60, 16}},
        {IDC_AUDIO_REPLAY, Ctl::PushButton, "再听一遍", {178, 86, 62, 16}},
    }};

// "不闪烁" sits on IDCANCEL, so cancelling here is an answer about the LED and not a neutral way out.
const DialogTemplate kLedDialog = {
    .id = 134,
    .caption = "提示",
    .cx = 230,
    .cy = 80,
    .font = {"宋体", 9},
    .style = kPopup,
    .controls = {
        {IDC_LED_QUESTION, Ctl::LText, "", {10, 8, 210, 12}, kShown},
        {IDC_COUNTDOWN_LABEL, Ctl::LText, "倒计时：", {10, 28, 50, 10}, kShown},
        {IDC_COUNTDOWN_VALUE, Ctl::LText, "秒", {64, 28, 50, 10}, kShown},
        {IDOK, Ctl::DefPushButton, "闪烁", {30, 56, 60, 16}},
        {IDCANCEL, Ctl::PushButton, "不闪烁", {140, 56, 60, 16}},
    }};

// The countdown value has an id of its own, unlike in the audio and LED dialogs. CountdownTick
// takes the id as `valueId`, so the shared countdown can serve all three.
const DialogTemplate kIrCutDialog = {
    .id = 137,
    .caption = "IRCUT提示",
    .cx = 250,
    .cy = 100,
    .font = {"宋体", 9},
    .style = kPopup,
    .controls = {
        {IDC_IRCUT_NOTE, Ctl::LText, "", {10, 8, 230, 40}, kShown},
        {IDC_IRCUT_LABEL, Ctl::LText, "测试倒计时", {10, 54, 60, 10}, kShown},
        {IDC_IRCUT_VALUE, Ctl::LText, "--", {74, 54, 50, 10}, kShown},
        {IDOK, Ctl::DefPushButton, "确定", {40, 76, 60, 16}},
        {IDCANCEL, Ctl::PushButton, "取消", {150, 76, 60, 16}},
    }};

// "人工测试" is neither IDOK nor IDCANCEL, so it needs its own command handler to end the dialog. The
// one-key button has no text until the dialog sets it.
const DialogTemplate kPtzResultDialog = {
    .id = 156,
    .caption = "",
    .cx = 230,
    .cy = 74,
    .font = {"宋体", 9},
    .style = kBare,
    .controls = {
        {IDC_YT_QUESTION, Ctl::CText, "", {10, 8, 210, 12}, kShown},
        {IDOK, Ctl::DefPushButton, "合格", {10, 28, 60, 16}},
        {IDCANCEL, Ctl::PushButton, "不合格", {85, 28, 60, 16}},
        {IDC_YT_MANUAL, Ctl::PushButton, "人工测试", {160, 28, 60, 16}},
        {IDC_YT_ONEKEY, Ctl::PushButton, "", {10, 50, 210, 16}},
    }};

// The message has a fixed area of 210 by 48 that ends at 56, ten units above the buttons; a longer
// text does not enlarge the dialog.
const DialogTemplate kTipsBoxDialog = {
    .id = 158,
    .caption = "重要提示",
    .cx = 230,
    .cy = 90,
    .font = {"宋体", 9},
    .style = kPopup,
    .controls = {
        {IDC_TIPS_MESSAGE, Ctl::LText, "", {10, 8, 210, 48}, kShown},
        {IDOK, Ctl::DefPushButton, "确定", {40, 66, 60, 16}},
        {IDCANCEL, Ctl::PushButton, "取消", {130, 66, 60, 16}},
    }};

// Both buttons are hidden but not disabled. The picture ends at 7 + 178 = 185, just above their
// row at 190.
const DialogTemplate kQrCodeDialog = {
    .id = 165,
    .caption = " ",
    .cx = 210,
    .cy = 210,
    .font = {"宋体", 9},
    .style = kPopup,
    .controls = {
        {IDC_QR_PICTURE, Ctl::Picture, "", {7, 7, 196, 178}, kShown},
        {IDOK, Ctl::DefPushButton, "确定", {40, 190, 50, 14}, kHidden},
        {IDCANCEL, Ctl::PushButton, "取消", {120, 190, 50, 14}, kHidden},
    }};

// The single text line has to serve for the reconnect countdown too. "次品处理" shares IDCANCEL with
// the other ways this prompt is closed, so the caller sees them all as a reject.
const DialogTemplate kRetestDialog = {
    .id = 155,
    .caption = "",
    .cx = 200,
    .cy = 60,
    .font = {"宋体", 9},
    .style = kBare,
    .controls = {
        {IDC_RETEST_TEXT, Ctl::CText, "", {10, 10, 180, 12}, kShown},
        {IDOK, Ctl::DefPushButton, "重测", {25, 34, 60, 16}},
        {IDCANCEL, Ctl::PushButton, "次品处理", {115, 34, 60, 16}},
    }};

// The reprint button and the hidden notifying text occupy the same rectangle, so at most one of
// them may be visible. IDCANCEL is hidden and disabled, which leaves "已贴好" as the only visible
// button that answers the prompt.
const DialogTemplate kLabelDialog = {
    .id = 154,
    .caption = "",
    .cx = 220,
    .cy = 84,
    .font = {"宋体", 9},
    .style = kBare,
    .controls = {
        {IDC_LABEL_ID, Ctl::CText, "", {10, 8, 200, 12}, kShown},
        {IDC_LABEL_REPRINT, Ctl::PushButton, "", {10, 26, 200, 16}},
        {IDC_LABEL_REPRINT_HIDDEN,
         Ctl::NotifyStatic,
         "请贴标   (双击此处可重打)",
         {10, 26, 200, 16},
         kHidden},
        {IDOK, Ctl::DefPushButton, "已贴好", {10, 60, 60, 16}},
        {IDC_LABEL_FULLSCREEN, Ctl::PushButton, "全屏", {80, 60, 60, 16}},
        {IDCANCEL, Ctl::PushButton, "贴标异常", {150, 60, 60, 16}, kHiddenOff},
    }};

// There is no OK button, as the scanner's Enter ends the entry. ES_AUTOHSCROLL lets the edit take
// text wider than its box; without it a long scan could stop at the edge and never reach the
// length check whole.
const DialogTemplate kCheckLabelIdDialog = {
    .id = 150,
    .caption = "标签ID校验",
    .cx = 200,
    .cy = 44,
    .font = {"宋体", 9},
    .style = kPopup,
    .controls = {
        {IDC_CHECKID_EDIT,
         Ctl::Edit,
         "",
         {50, 14, 140, 14},
         WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL},
        {IDC_CHECKID_LABEL, Ctl::LText, "标签ID:", {8, 17, 40, 10}, kShown},
    }};

// Refusals appear in the message line under the edit instead of in a separate box, so the next
// scan can follow at once. The line is 22 high, leaving room for a wrapped text.
const DialogTemplate kBrandSnDialog = {
    .id = 148,
    .caption = "输入品牌标签SN",
    .cx = 220,
    .cy = 76,
    .font = {"宋体", 9},
    .style = kPopup,
    .controls = {
        {IDC_BRANDSN_EDIT,
         Ctl::Edit,
         "",
         {40, 24, 170, 14},
         WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL},
        {IDC_BRANDSN_PROMPT, Ctl::LText, "", {10, 8, 200, 10}, kShown},
        {IDC_BRANDSN_LABEL, Ctl::LText, "S/N", {10, 27, 26, 10}, kShown},
        {IDC_BRANDSN_MESSAGE, Ctl::LText, "", {10, 46, 200, 22}, kShown},
    }};

// The only button switches the full-screen view and gives no answer; the entry is ended from the
// keyboard. The format hint is hidden and disabled.
const DialogTemplate kSnEntryDialog = {
    .id = 144,
    .caption = "登记S/N",
    .cx = 220,
    .cy = 60,
    .font = {"宋体", 9},
    .style = kPopup,
    .controls = {
        {IDC_SN_EDIT, Ctl::Edit, "", {34, 24, 120, 14}, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL},
        {IDC_SN_HINT,
         Ctl::LText,
         "请输入DOV的标签上的流水号,它的格式936B-0001",
         {10, 6, 200, 10},
         kHiddenOff},
        {IDC_SN_LABEL, Ctl::LText, "S/N", {10, 27, 22, 10}, kShown},
        {IDC_SN_FULLSCREEN, Ctl::PushButton, "全屏", {160, 23, 50, 16}},
    }};

// The second note and the error line share one rectangle, so showing both would draw one over the
// other. "ERRMSG" is a placeholder to be replaced before that line is shown. The white-light texts
// are likewise defaults: LightKindRow holds the caption and button texts for each kind.
const DialogTemplate kLightDialog = {
    .id = 141,
    .caption = "白光灯检测",
    .cx = 250,
    .cy = 118,
    .font = {"宋体", 9},
    .style = kPopup,
    .controls = {
        {IDC_LIGHT_NOTE, Ctl::LText, "", {10, 6, 230, 20}, kShown},
        {IDC_LIGHT_NOTE2, Ctl::LText, "", {10, 30, 230, 12}, kHiddenOff},
        {IDC_LIGHT_ERROR, Ctl::LText, "ERRMSG", {10, 30, 230, 12}, kHiddenOff},
        {IDC_LIGHT_BUTTON, Ctl::PushButton, "点亮白光灯", {10, 48, 230, 16}},
        {IDOK, Ctl::DefPushButton, "合格", {10, 72, 110, 16}},
        {IDCANCEL, Ctl::PushButton, "不合格", {130, 72, 110, 16}},
        {IDC_LIGHT_ONEKEY, Ctl::PushButton, "", {10, 94, 230, 16}},
    }};

// "测试失败" is on IDCANCEL while the frame has a close box. CBatteryTest overrides OnClose with an
// empty body, so closing cannot be taken for a failed verdict.
const DialogTemplate kBatteryDialog = {
    .id = 143,
    .caption = "电池管理芯片",
    .cx = 330,
    .cy = 130,
    .font = {"宋体", 9},
    .style = kPopup,
    .controls = {
        {IDC_BATTERY_TEXT1, Ctl::LText, "", {10, 6, 310, 12}, kShown},
        {IDC_BATTERY_TEXT2, Ctl::LText, "", {10, 20, 310, 22}, kShown},
        {IDC_BATTERY_TEXT3, Ctl::LText, "", {10, 44, 310, 22}, kShown},
        {IDC_BATTERY_RESULT, Ctl::LText, "", {10, 70, 310, 24}, kShown},
        {IDOK, Ctl::DefPushButton, "测试合格", {60, 104, 80, 18}},
        {IDCANCEL, Ctl::PushButton, "测试失败", {190, 104, 80, 18}},
    }};

// This is the expanded layout, in bands from top to bottom: direction buttons, status, sequence
// buttons, AF group (114 to 140), toggle (144 to 156), result group (158 to 192). CYTCtrlDlg has
// rectangle members for the client area, the AF group and what lies below it, so a control moved
// here must still fit its folding. The AF initialise button is hidden but keeps WS_TABSTOP, so
// showing it is enough to make it reachable by Tab.
const DialogTemplate kPtzDialog = {
    .id = 138,
    .caption = "",
    .cx = 200,
    .cy = 196,
    .font = {"宋体", 9},
    .style = kBare,
    .controls = {
        {IDC_PTZ_CTRL_GROUP, Ctl::GroupBox, "控制云台", {6, 4, 188, 72}, kShown},
        {IDC_PTZ_UP, Ctl::PushButton, "上", {80, 16, 40, 16}},
        {IDC_PTZ_LEFT, Ctl::PushButton, "左", {30, 36, 40, 16}},
        {IDC_PTZ_RIGHT, Ctl::PushButton, "右", {130, 36, 40, 16}},
        {IDC_PTZ_DOWN, Ctl::PushButton, "下", {80, 56, 40, 16}},
        {IDC_PTZ_STATUS, Ctl::CText, "", {10, 80, 180, 10}, kShown},
        {IDC_PTZ_QUICK, Ctl::PushButton, "快速测试", {10, 94, 85, 16}},
        {IDC_PTZ_RETEST, Ctl::PushButton, "再测一遍", {105, 94, 85, 16}},
        {IDC_PTZ_AF_GROUP, Ctl::GroupBox, "AF", {6, 114, 188, 26}, kShown},
        {IDC_PTZ_ZOOM_LABEL, Ctl::LText, "倍数", {12, 125, 22, 10}, kShown},
        {IDC_PTZ_ZOOMIN, Ctl::PushButton, "+", {38, 122, 24, 14}},
        {IDC_PTZ_ZOOMOUT, Ctl::PushButton, "-", {66, 122, 24, 14}},
        {IDC_PTZ_AFINIT, Ctl::PushButton, "AF镜头初始化", {100, 122, 88, 14}, kHidden | WS_TABSTOP},
        {IDC_PTZ_TOGGLE, Ctl::PushButton, "︾", {85, 144, 30, 12}},
        {IDC_PTZ_RESULT_GROUP, Ctl::GroupBox, "云台测试", {6, 158, 188, 34}, kShown},
        {IDOK, Ctl::DefPushButton, "检测成功", {16, 170, 70, 16}},
        {IDCANCEL, Ctl::PushButton, "检测失败", {114, 170, 70, 16}},
    }};

}  // namespace prompts::res
