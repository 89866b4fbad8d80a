// Dialog template 163: the MES's employee-barcode check, with its control ids.
#pragma once

#include "pl/ui/templates.h"

namespace production::res {

inline constexpr int IDD_MES_CHECK_EMP = 163;
inline constexpr int IDC_MES_EMP_BARCODE = 1389;
inline constexpr int IDC_MES_EMP_LABEL = 1391;

extern const pl::ui::DialogTemplate kMesCheckEmpDialog;

}  // namespace production::res
