// Dialog template 157: the employee login, with its control ids.
#pragma once

#include "pl/ui/templates.h"

namespace production::res {

inline constexpr int IDD_USER_LOGIN = 157;
inline constexpr int IDC_USER_EMPLOYEE = 1334;
inline constexpr int IDC_USER_POSITION_LABEL = 1335;
inline constexpr int IDC_USER_EMPLOYEE_LABEL = 1336;
inline constexpr int IDC_USER_POSITION = 1337;

extern const pl::ui::DialogTemplate kUserLoginDialog;

}  // namespace production::res
