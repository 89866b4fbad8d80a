// Dialog template 166: the installer-tool platform login, with its control ids.
#pragma once

#include "pl/ui/templates.h"

namespace production::res {

inline constexpr int IDD_QMR_LOGIN = 166;
inline constexpr int IDC_QMR_ACCOUNT = 1497;
inline constexpr int IDC_QMR_PASSWORD = 1498;
inline constexpr int IDC_QMR_ACCOUNT_LABEL = 1499;
inline constexpr int IDC_QMR_PASSWORD_LABEL = 1500;
inline constexpr int IDC_QMR_LOGIN = 1501;
inline constexpr int IDC_QMR_REMEMBER = 1502;
inline constexpr int IDC_QMR_HINT = 2100;  // the hidden label (IDC_STATIC in the table)

extern const pl::ui::DialogTemplate kQmrLoginDialog;

}  // namespace production::res
