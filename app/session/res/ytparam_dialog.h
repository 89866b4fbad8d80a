// Dialog template 146: the pan/tilt parameter dialog.
#pragma once

#include "pl/ui/templates.h"

namespace session::res {

inline constexpr int IDD_YTPARAM = 146;
inline constexpr int IDC_YT_TYPE = 1527;
inline constexpr int IDC_YT_ADDRESS = 1531;
inline constexpr int IDC_YT_BAUDRATE = 1093;
inline constexpr int IDC_YT_DATABIT = 1094;
inline constexpr int IDC_YT_STOPBIT = 1095;
inline constexpr int IDC_YT_HFLIP = 1210;
inline constexpr int IDC_YT_VFLIP = 1211;
inline constexpr int IDC_YT_HANGLE = 1208;
inline constexpr int IDC_YT_VANGLE = 1209;
inline constexpr int IDC_YT_HSTEPS = 1212;
inline constexpr int IDC_YT_VSTEPS = 1213;
inline constexpr int IDC_YT_MOTORBEAT_ON = 1206;
inline constexpr int IDC_YT_MOTORBEAT = 1273;
inline constexpr int IDC_YT_SPEED_ON = 1538;
inline constexpr int IDC_YT_SPEED_GROUP = 1263;
// The four speed labels and their edits run in the same order, each edit 4 above its label: 1264
// belongs to 1268, and 1267 to 1271.
inline constexpr int IDC_YT_HCHECK_SPEED_LABEL = 1264;
inline constexpr int IDC_YT_HDEF_SPEED_LABEL = 1265;
inline constexpr int IDC_YT_VCHECK_SPEED_LABEL = 1266;
inline constexpr int IDC_YT_VDEF_SPEED_LABEL = 1267;
inline constexpr int IDC_YT_HCHECK_SPEED = 1268;
inline constexpr int IDC_YT_HDEF_SPEED = 1269;
inline constexpr int IDC_YT_VCHECK_SPEED = 1270;
inline constexpr int IDC_YT_VDEF_SPEED = 1271;
// First of four consecutive ids. The template forms 1275 and 1276 by adding 1 and 2, so those
// numbers are taken although no constant here names them.
inline constexpr int IDC_YT_SPEED_RANGE1 = 1274;
inline constexpr int IDC_YT_SPEED_RANGE4 = 1277;
inline constexpr int IDC_YT_SPEED_NOTE = 1278;
// In the self-check rows each horizontal id is its vertical one plus 1, as 1422 and 1423 or 1420
// and 1421.
inline constexpr int IDC_YT_VSELF = 1422;
inline constexpr int IDC_YT_VSELF_ON = 1418;
inline constexpr int IDC_YT_VCOUNT_LABEL = 1412;
inline constexpr int IDC_YT_VCOUNT = 1420;
inline constexpr int IDC_YT_HSELF = 1423;
inline constexpr int IDC_YT_HSELF_ON = 1419;
inline constexpr int IDC_YT_HCOUNT_LABEL = 1413;
inline constexpr int IDC_YT_HCOUNT = 1421;

// The extern is needed because a namespace-scope const is otherwise private to its source file.
extern const pl::ui::DialogTemplate kYtParamDialog;

}  // namespace session::res
