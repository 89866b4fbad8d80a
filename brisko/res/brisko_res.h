// Brisko's resources: dialog templates 102 (the main dialog) and 100 (the
// about box), icon 125 and string 101 (in brisko.qrc), and the control ids.
#pragma once

#include "pl/ui/templates.h"

namespace brisko::res {

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_BRISKO_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 125;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDM_ABOUTBOX = 16;

// Buttons with the framework's ids.
inline constexpr int IDC_GENERATE_GENERAL = 1;  // IDOK
inline constexpr int IDC_EXIT = 2;              // IDCANCEL
inline constexpr int IDC_CHANGE_PC_IP = 3;
inline constexpr int IDC_SWITCH_CHANNEL = 4;
inline constexpr int IDC_GENERATE_BATTERY = 5;

inline constexpr int IDC_UNUSED_MASK = 1000;
inline constexpr int IDC_ROUTER_IP = 1001;
inline constexpr int IDC_ROUTER_PORT = 1002;
inline constexpr int IDC_ROUTER_MASK = 1003;
inline constexpr int IDC_ROUTER_SSID = 1004;
inline constexpr int IDC_ROUTER_PSK = 1005;
inline constexpr int IDC_FORMAT_CARDS = 1011;
inline constexpr int IDC_OPEN_CONFIG = 1012;
inline constexpr int IDC_GENERATE_PTZ = 1013;
inline constexpr int IDC_OPEN_PTZ = 1014;
inline constexpr int IDC_IMPORT_CONFIG = 1015;
inline constexpr int IDC_OPEN_CARD = 1016;
inline constexpr int IDC_OPEN_PLACEMENT = 1017;
inline constexpr int IDC_VIEW_SCREEN_FILE = 1018;
inline constexpr int IDC_SCREEN_MODE = 1019;
inline constexpr int IDC_LOG = 1020;
inline constexpr int IDC_CHANNEL_COMBO = 1022;
inline constexpr int IDC_ROUTER_CLOUD_ID = 1023;
inline constexpr int IDC_ROUTER_MODEL = 1024;
inline constexpr int IDC_ROUTER_CHANNEL = 1026;
inline constexpr int IDC_NELTO_MODE = 1027;
inline constexpr int IDC_NELTO_PROCESS = 1028;
inline constexpr int IDC_PC_IP_COMBO = 1029;
inline constexpr int IDC_APPEND_IMPORT = 1030;
inline constexpr int IDC_FILE_SYSTEM = 1031;
inline constexpr int IDC_PTZ_IP_MODE = 1032;
inline constexpr int IDC_ALLOC_MODE = 1033;
inline constexpr int IDC_NELTO_PROCESS_LABEL = 1035;

// Labels and group boxes have no id of their own.
inline constexpr int IDC_STATIC = -1;

extern const pl::ui::DialogTemplate kBriskoDialog;
extern const pl::ui::DialogTemplate kAboutDialog;

}  // namespace brisko::res
