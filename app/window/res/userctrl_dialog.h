// Dialog template 160: the operator panel.
#pragma once

#include "pl/ui/templates.h"

namespace window::res {

inline constexpr int IDD_USERCTRL_DIALOG = 160;
inline constexpr int IDC_WINDOW_LIST = 1342;
inline constexpr int IDC_SELECT_ALL = 1540;
inline constexpr int IDC_QR_SHOW = 1206;
inline constexpr int IDC_PTZ_SELFCHECK = 1345;

extern const pl::ui::DialogTemplate kUserCtrlDialog;

}  // namespace window::res
