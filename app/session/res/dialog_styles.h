// dialog_styles.h - the control styles the session's dialog templates share,
// and the id of their unnamed static controls.
#pragma once

#include "pl/win.h"

namespace session::res {

inline constexpr pl::DWORD kLabel = pl::WS_VISIBLE;
inline constexpr pl::DWORD kTab = pl::WS_VISIBLE | pl::WS_TABSTOP;
inline constexpr int kStatic = -1;

}  // namespace session::res
