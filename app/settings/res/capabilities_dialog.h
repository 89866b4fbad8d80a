// Dialog template 161: the capability switches window (CCapabilitiesSet).
// Box ids repeat numbers of other templates: ids are per template.
#pragma once

#include "pl/ui/templates.h"

namespace settings::res {

// Numbers the window's controls, a box and a value control for each capability. No single offset
// leads from box to value control, so code has to pair them by name.
inline constexpr int IDD_CAPABILITIES_SET = 161;
// The list number comes before its box here, 1354 and 1355, while the vertical row has box 1356
// and list 1357.
inline constexpr int IDC_CAP_PTZ = 1355;
inline constexpr int IDC_CAP_PTZ_LIST = 1354;
inline constexpr int IDC_CAP_PTZ_H = 1359;
inline constexpr int IDC_CAP_PTZ_H_LIST = 1358;
inline constexpr int IDC_CAP_PTZ_V = 1356;
inline constexpr int IDC_CAP_PTZ_V_LIST = 1357;
inline constexpr int IDC_CAP_AF = 1360;
inline constexpr int IDC_CAP_AF_LIST = 1361;
inline constexpr int IDC_CAP_PIR = 1362;
inline constexpr int IDC_CAP_PIR_LIST = 1363;
inline constexpr int IDC_CAP_MODEL = 1364;
inline constexpr int IDC_CAP_MODEL_EDIT = 1365;
inline constexpr int IDC_CAP_LIGHT = 1366;
inline constexpr int IDC_CAP_LIGHT_LIST = 1367;
inline constexpr int IDC_CAP_IR = 1368;
inline constexpr int IDC_CAP_IR_LIST = 1369;
inline constexpr int IDC_CAP_TWOTALK = 1370;
inline constexpr int IDC_CAP_TWOTALK_LIST = 1371;
// The last two boxes, 1541 and 1543, leave the run of numbers that their lists continue at 1372
// and 1373.
inline constexpr int IDC_CAP_CLOUDSIM = 1541;
inline constexpr int IDC_CAP_CLOUDSIM_LIST = 1372;
inline constexpr int IDC_CAP_APNQR = 1543;
inline constexpr int IDC_CAP_APNQR_LIST = 1373;

extern const pl::ui::DialogTemplate kCapabilitiesDialog;

}  // namespace settings::res
