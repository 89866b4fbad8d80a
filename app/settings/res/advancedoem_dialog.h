// Dialog template 136: the advanced OEM parameters window
// (CAdvancedOEMParam).
#pragma once

#include "pl/ui/templates.h"

namespace settings::res {

// Numbers the controls that the template in advancedoem_dialog.cpp places, so that code can refer
// to them by name. The numbers are unique within this template but follow no common rule from a
// box to its value control, so one ID must not be computed from another.
inline constexpr int IDD_ADVANCED_OEM = 136;
inline constexpr int IDC_AO_INGAIN = 1010;
inline constexpr int IDC_AO_INGAIN_EDIT = 1017;
// The labels run from 1133 to 1137 in row order, unlike the boxes and edits they belong to.
inline constexpr int IDC_AO_INGAIN_LBL = 1133;
inline constexpr int IDC_AO_INVOL = 1209;
inline constexpr int IDC_AO_INVOL_EDIT = 1127;
inline constexpr int IDC_AO_INVOL_LBL = 1134;
inline constexpr int IDC_AO_OUTGAIN = 1217;
inline constexpr int IDC_AO_OUTGAIN_EDIT = 1037;
inline constexpr int IDC_AO_OUTGAIN_LBL = 1135;
inline constexpr int IDC_AO_OUTVOL = 1128;
inline constexpr int IDC_AO_OUTVOL_EDIT = 1129;
inline constexpr int IDC_AO_OUTVOL_LBL = 1136;
inline constexpr int IDC_AO_P2P = 1130;
inline constexpr int IDC_AO_P2P_EDIT = 1132;
inline constexpr int IDC_AO_P2P_LBL = 1137;
inline constexpr int IDC_AO_IRCUT = 1131;
inline constexpr int IDC_AO_IRCUT_LIST = 1213;
inline constexpr int IDC_AO_LP2P = 1048;
inline constexpr int IDC_AO_LP2P_LIST = 1096;
inline constexpr int IDC_AO_HZ = 1537;
inline constexpr int IDC_AO_HZ_LIST = 1526;
inline constexpr int IDC_AO_DEVNAME = 1206;
inline constexpr int IDC_AO_DEVNAME_LIST = 1210;
inline constexpr int IDC_AO_LDC = 1207;
inline constexpr int IDC_AO_LDC_LIST = 1211;
inline constexpr int IDC_AO_MIC = 1214;
inline constexpr int IDC_AO_MIC_LIST = 1182;
inline constexpr int IDC_AO_AF = 1188;
inline constexpr int IDC_AO_AF_LIST = 1215;
// The two extra boxes of the AF row stand beside its list and have no value control of their own.
inline constexpr int IDC_AO_AF_CONF = 1155;
inline constexpr int IDC_AO_AF_ON = 1189;
inline constexpr int IDC_AO_IMGREV = 1190;
inline constexpr int IDC_AO_IMGREV_LIST = 1216;
inline constexpr int IDC_AO_IRCUTCFG = 1191;
inline constexpr int IDC_AO_IRCUTCFG_LIST = 1218;
inline constexpr int IDC_AO_PIR = 1192;
inline constexpr int IDC_AO_PIR_LIST = 1219;
inline constexpr int IDC_AO_HD_FRAME = 1397;
// In these three rows the list is the box plus 3, for example 1398 and 1401.
inline constexpr int IDC_AO_HD = 1398;
inline constexpr int IDC_AO_HD_LIST = 1401;
inline constexpr int IDC_AO_HDDRAW = 1399;
inline constexpr int IDC_AO_HDDRAW_LIST = 1402;
inline constexpr int IDC_AO_HDSENS = 1400;
inline constexpr int IDC_AO_HDSENS_LIST = 1403;

extern const pl::ui::DialogTemplate kAdvancedOemDialog;

}  // namespace settings::res
