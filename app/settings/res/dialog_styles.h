// dialog_styles.h - the control styles the customisation templates share.
#pragma once

#include "pl/ui/templates.h"

namespace settings::res {

// A visible tick box in the tab order.
inline constexpr pl::DWORD kBox = pl::WS_VISIBLE | pl::WS_TABSTOP | pl::BS_AUTOCHECKBOX;
// A choice list that drops down; the window shows it.
inline constexpr pl::DWORD kList = pl::WS_TABSTOP | pl::WS_VSCROLL | pl::CBS_DROPDOWNLIST;

}  // namespace settings::res
