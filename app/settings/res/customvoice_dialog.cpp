// Dialog template 167: the language and the folder choice on top, then one
// line per prompt row (box, path box, browse button), the buttons below.
// Path boxes and browse buttons start hidden; path boxes are disabled.
#include "customvoice_dialog.h"

#include "dialog_styles.h"

namespace settings::res {

using namespace pl;
using namespace pl::ui;

namespace {

constexpr short kFirstRow = 32;
constexpr short kRowStep = 16;

constexpr short VoiceRow(int i) {
    return static_cast<short>(kFirstRow + kRowStep * i);
}

// The box texts of the template are the short ones; the window sets the
// long texts at start.
constexpr const char* kShortTexts[17] = {
    "配置文件",     "GSM连接",      "GSM连接完成",  "Gsm连接失败",  "Gsm模块模式", "Gsm没有sim卡",
    "密码错误",     "固件更新失败", "固件更新成功", "恢复出厂设置", "升级",        "WiFi连接已完成",
    "WiFi连接失败", "WiFi设置",     "报警声0",      "报警声1",      "报警声2"};

std::vector<CtlSpec> Controls() {
    std::vector<CtlSpec> c = {
        {IDC_CV_LBL_LANGUAGE, Ctl::LText, "设置语言", {12, 12, 40, 9}, WS_VISIBLE},
        {IDC_CV_LANGUAGE,
         Ctl::DropDown,
         "",
         {56, 10, 120, 80},
         WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN},
        {IDC_CV_ONEKEY,
         Ctl::PushButton,
         "一键选择音频文件",
         {260, 9, 90, 14},
         WS_VISIBLE | WS_TABSTOP},
    };
    for (int r = 0; r < 17; ++r) {
        c.push_back(
            {kVoiceBoxIds[r], Ctl::CheckBox, kShortTexts[r], {12, VoiceRow(r), 110, 10}, kBox});
        c.push_back({VoicePathId(r),
                     Ctl::Edit,
                     "",
                     {126, static_cast<short>(VoiceRow(r) - 1), 176, 12},
                     WS_DISABLED | WS_BORDER | ES_AUTOHSCROLL});
        c.push_back({VoiceBrowseId(r),
                     Ctl::PushButton,
                     "选择文件",
                     {306, static_cast<short>(VoiceRow(r) - 1), 44, 12},
                     WS_TABSTOP});
    }
    c.push_back({IDOK,
                 Ctl::DefPushButton,
                 "确定",
                 {240, static_cast<short>(VoiceRow(17) + 4), 50, 14},
                 WS_VISIBLE | WS_TABSTOP});
    c.push_back({IDCANCEL,
                 Ctl::PushButton,
                 "取消",
                 {300, static_cast<short>(VoiceRow(17) + 4), 50, 14},
                 WS_VISIBLE | WS_TABSTOP});
    return c;
}

}  // namespace

const DialogTemplate kCustomVoiceDialog = {
    .id = IDD_CUSTOM_VOICE,
    .caption = "提示音定制",
    .cx = 362,
    .cy = static_cast<short>(VoiceRow(17) + 26),
    .font = {"MS Shell Dlg", 8},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    .exStyle = 0,
    .controls = Controls(),
};

}  // namespace settings::res
