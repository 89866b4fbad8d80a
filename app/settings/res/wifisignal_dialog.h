// Dialog template 152: the Wi-Fi signal standard window
// (CWiFiSingnalBySearchSet).
#pragma once

#include "pl/ui/templates.h"

namespace settings::res {

// Numbers the window's template and its seven controls so that code can address them by ID; the
// template object itself is only declared here.
inline constexpr int IDD_WIFI_SIGNAL_BY_SEARCH = 152;
inline constexpr int IDC_WS_EXPLAIN = 1323;
inline constexpr int IDC_WS_LBL_RULE = 1324;
inline constexpr int IDC_WS_RULE = 1529;
inline constexpr int IDC_WS_NAME = 1322;
inline constexpr int IDC_WS_LBL_STANDARD = 1325;
inline constexpr int IDC_WS_STANDARD = 1326;
inline constexpr int IDC_WS_HINT = 1327;

// Without extern, a namespace-scope const would be private to each including file.
extern const pl::ui::DialogTemplate kWifiSignalDialog;

}  // namespace settings::res
