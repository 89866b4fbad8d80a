// Dialog template 151: the check-code window (CPASSCHECK).
#pragma once

#include "pl/ui/templates.h"

namespace settings::res {

// Numbers the controls of the check-code window: two caption and value pairs, the notice and the
// code edit. 1359 to 1361 also occur in the capability window.
inline constexpr int IDD_PASSCHECK = 151;
inline constexpr int IDC_PC_LBL_MAKER = 1359;
inline constexpr int IDC_PC_MAKER = 1314;
inline constexpr int IDC_PC_LBL_DEALER = 1360;
inline constexpr int IDC_PC_DEALER = 1315;
inline constexpr int IDC_PC_NOTICE = 1361;
inline constexpr int IDC_PC_CODE = 1313;

extern const pl::ui::DialogTemplate kPassCheckDialog;

}  // namespace settings::res
