// Dialog templates 102 and 100. Template 102: router data on the left
// above the basic settings, the log on the right above the card groups.
#include "brisko_res.h"

namespace brisko::res {

using namespace pl;
using namespace pl::ui;

namespace {

// These styles are combined into the two templates below. The kind of control comes from its Ctl
// value and these words only add behaviour, so kLabel serves group boxes, texts and the about
// box's picture alike. It has no WS_TABSTOP, so the keyboard passes these controls by.
constexpr DWORD kLabel = WS_VISIBLE;
// ES_AUTOHSCROLL lets a value longer than the box scroll inside it. ES_READONLY is not set, so the
// router fields accept typing, unlike the log, which sets it.
constexpr DWORD kEdit = WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
// CBS_SORT orders entries by their text, not by when they were added: "10" comes before "2". Code
// that fills the channel or PC address list must therefore find an entry by its text or by the
// index returned on adding it, not by counting insertions.
constexpr DWORD kSortedList = WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL;
// Without CBS_SORT an entry stays at the position where it was added, so here the order of filling
// is the order shown.
constexpr DWORD kList = WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL;
constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP;

}  // namespace

// Rectangles are x, y, width, height. The left column spans x 7 to 237 and the right one 244 to
// 469, which leaves a margin of 7 in the width of 476. Groups are stacked by hand: the router box
// ends at 5 + 86 = 91 and the next starts at 95, so a taller group means moving all those below
// it. Labels share IDC_STATIC and cannot be told apart by id. The Nelto process label has its own
// id because it and its list start without WS_VISIBLE and must be shown at run time.
const DialogTemplate kBriskoDialog = {
    .id = IDD_BRISKO_DIALOG,
    .caption = "窗体",
    .cx = 476,
    .cy = 240,
    .font = {"MS Shell Dlg", 9},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME,
    .exStyle = WS_EX_APPWINDOW,
    .controls = {
        {IDC_STATIC, Ctl::GroupBox, "路由器信息", {7, 5, 230, 86}, kLabel},
        {IDC_STATIC, Ctl::LText, "ID：", {14, 20, 26, 8}, kLabel},
        {IDC_ROUTER_CLOUD_ID, Ctl::Edit, "", {40, 18, 78, 12}, kEdit},
        {IDC_STATIC, Ctl::LText, "型号：", {124, 20, 26, 8}, kLabel},
        {IDC_ROUTER_MODEL, Ctl::Edit, "", {150, 18, 80, 12}, kEdit},
        {IDC_STATIC, Ctl::LText, "IP：", {14, 37, 26, 8}, kLabel},
        {IDC_ROUTER_IP, Ctl::Edit, "", {40, 35, 78, 12}, kEdit},
        {IDC_STATIC, Ctl::LText, "端口：", {124, 37, 26, 8}, kLabel},
        {IDC_ROUTER_PORT, Ctl::Edit, "", {150, 35, 80, 12}, kEdit},
        {IDC_STATIC, Ctl::LText, "帐号：", {14, 54, 26, 8}, kLabel},
        {IDC_ROUTER_SSID, Ctl::Edit, "", {40, 52, 78, 12}, kEdit},
        {IDC_STATIC, Ctl::LText, "掩码：", {124, 54, 26, 8}, kLabel},
        {IDC_ROUTER_MASK, Ctl::Edit, "", {150, 52, 80, 12}, kEdit},
        {IDC_STATIC, Ctl::LText, "密码：", {14, 71, 26, 8}, kLabel},
        {IDC_ROUTER_PSK, Ctl::Edit, "", {40, 69, 78, 12}, kEdit},
        {IDC_STATIC, Ctl::LText, "信道：", {124, 71, 26, 8}, kLabel},
        {IDC_ROUTER_CHANNEL, Ctl::Edit, "", {150, 69, 80, 12}, kEdit},

        {IDC_STATIC, Ctl::GroupBox, "基础设置", {7, 95, 230, 50}, kLabel},
        {IDC_STATIC, Ctl::LText, "路由器信道：", {14, 110, 50, 8}, kLabel},
        {IDC_CHANNEL_COMBO, Ctl::DropList, "", {66, 108, 60, 12}, kSortedList},
        {IDC_SWITCH_CHANNEL, Ctl::PushButton, "切换路由器信道", {132, 107, 98, 14}, kButton},
        {IDC_STATIC, Ctl::LText, "电脑IP：", {14, 128, 50, 8}, kLabel},
        {IDC_PC_IP_COMBO, Ctl::DropList, "", {66, 126, 60, 12}, kSortedList},
        {IDC_CHANGE_PC_IP, Ctl::PushButton, "修改电脑IP", {132, 125, 98, 14}, kButton},

        {IDC_STATIC, Ctl::GroupBox, "格式化SD卡", {7, 149, 230, 32}, kLabel},
        {IDC_STATIC, Ctl::LText, "文件系统:", {14, 164, 50, 8}, kLabel},
        {IDC_FILE_SYSTEM, Ctl::DropList, "", {66, 162, 60, 12}, kList},
        {IDC_FORMAT_CARDS, Ctl::PushButton, "一键格式化SD卡", {132, 161, 98, 14}, kButton},

        {IDC_STATIC, Ctl::GroupBox, "全局设置", {7, 185, 230, 32}, kLabel},
        {IDC_APPEND_IMPORT, Ctl::CheckBox, "追加导入", {14, 200, 56, 10}, kButton},
        {IDC_STATIC, Ctl::LText, "IP分配模式:", {76, 201, 50, 8}, kLabel},
        {IDC_ALLOC_MODE, Ctl::DropList, "", {128, 198, 102, 12}, kList},

        {IDC_LOG,
         Ctl::RichEdit,
         "",
         {244, 9, 225, 90},
         WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY},

        {IDC_STATIC, Ctl::GroupBox, "生成SD卡测配置", {244, 101, 225, 30}, kLabel},
        {IDC_GENERATE_GENERAL, Ctl::PushButton, "生成通用配置", {250, 112, 70, 14}, kButton},
        {IDC_GENERATE_BATTERY, Ctl::PushButton, "生成电池机配置", {324, 112, 70, 14}, kButton},
        {IDC_OPEN_CONFIG, Ctl::PushButton, "打开配置文件", {398, 112, 66, 14}, kButton},

        {IDC_STATIC, Ctl::GroupBox, "七寸屏和Nelto", {244, 133, 225, 66}, kLabel},
        {IDC_SCREEN_MODE, Ctl::CheckBox, "七寸屏", {250, 146, 40, 10}, kButton},
        {IDC_NELTO_MODE, Ctl::CheckBox, "Nelto", {294, 146, 40, 10}, kButton},
        {IDC_NELTO_PROCESS_LABEL, Ctl::LText, "Nelto工序:", {338, 147, 42, 8}, 0},
        {IDC_NELTO_PROCESS, Ctl::DropList, "", {382, 144, 82, 12}, WS_TABSTOP | CBS_DROPDOWNLIST},
        {IDC_OPEN_PLACEMENT, Ctl::PushButton, "打开文件放置处", {250, 162, 104, 14}, kButton},
        {IDC_VIEW_SCREEN_FILE, Ctl::PushButton, "查看七寸屏文件", {360, 162, 104, 14}, kButton},
        {IDC_IMPORT_CONFIG, Ctl::PushButton, "一键导入配置", {250, 180, 104, 14}, kButton},
        {IDC_OPEN_CARD, Ctl::PushButton, "打开SD卡", {360, 180, 104, 14}, kButton},

        {IDC_STATIC, Ctl::GroupBox, "富瀚DOV", {244, 201, 225, 32}, kLabel},
        {IDC_STATIC, Ctl::LText, "IP模式:", {250, 216, 30, 8}, kLabel},
        {IDC_PTZ_IP_MODE, Ctl::DropList, "", {282, 214, 50, 12}, kList},
        {IDC_GENERATE_PTZ, Ctl::PushButton, "生成配置", {338, 213, 60, 14}, kButton},
        {IDC_OPEN_PTZ, Ctl::PushButton, "打开配置", {404, 213, 60, 14}, kButton},

        {IDC_EXIT, Ctl::PushButton, "退出程序", {177, 221, 60, 14}, kButton},
        {IDC_UNUSED_MASK, Ctl::LText, "255.255.255.255", {0, 0, 0, 0}, WS_DISABLED},
    }};

// The version stands here as fixed text in both the caption and the group box title, so the two
// must be changed together. The six notes are one label broken by CR LF; it ends at y 110, inside
// the box that ends at 115, so more lines need a taller label, box and dialog. The button is the
// default one and carries IDOK, so Enter closes the box without a handler of its own.
const DialogTemplate kAboutDialog = {
    .id = IDD_ABOUTBOX,
    .caption = "版本信息 V1.0.0.9",
    .cx = 230,
    .cy = 140,
    .font = {"MS Shell Dlg", 9},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    .exStyle = 0,
    .controls = {
        {IDC_STATIC, Ctl::GroupBox, "关于一键配置工具 V1.0.0.9", {7, 5, 216, 110}, kLabel},
        {IDR_MAINFRAME, Ctl::Picture, "", {14, 20, 20, 20}, kLabel},
        {IDC_STATIC,
         Ctl::LText,
         "1. 启动后自动搜索测试路由器并显示其信息\r\n"
         "2. 路由器断开后自动重新搜索，无应答时轮换网卡\r\n"
         "3. 支持按 config.ini 的信道列表切换路由器信道\r\n"
         "4. 网关型号切换信道后读回核对\r\n"
         "5. 路由器密码加密保存在 config.ini\r\n"
         "6. 日志中失败与拒绝以红色显示",
         {40, 20, 178, 90},
         kLabel},
        {IDOK, Ctl::DefPushButton, "确定", {173, 120, 50, 14}, kButton},
    }};

}  // namespace brisko::res
