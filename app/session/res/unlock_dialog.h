// Dialog template 162: the settings-unlock dialog.
#pragma once

#include "pl/ui/templates.h"

namespace session::res {

inline constexpr int IDD_AUTH = 162;
inline constexpr int IDC_AUTH_PASSWORD = 1374;
inline constexpr int IDC_AUTH_LABEL = 1390;

extern const pl::ui::DialogTemplate kUnlockDialog;

}  // namespace session::res
