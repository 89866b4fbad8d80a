// Dialog template 102: the main window.
#pragma once

#include "pl/ui/templates.h"

namespace window::res {

inline constexpr int IDD_QUORVEX_DIALOG = 102;
inline constexpr int IDC_PREVIEW_GROUP = 1000;     // "预览", hidden: the grid's place
inline constexpr int IDC_VALID_AREA_STATE = 1055;  // the valid-area status line
inline constexpr int IDC_PIR_TEXT = 1227;          // "PIR:", hidden

extern const pl::ui::DialogTemplate kMainDialog;

}  // namespace window::res
