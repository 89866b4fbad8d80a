// Dialog template 160: the operator panel.
#pragma once

#include "pl/ui/templates.h"

namespace window::res {

inline constexpr int IDD_USERCTRL_DIALOG = 160;
inline constexpr int IDC_WINDOW_LIST = 1342;
inline constexpr int IDC_SELECT_ALL = 1540;
inline constexpr int IDC_QR_SHOW = 1206;
inline constexpr int IDC_PTZ_SELFCHECK = 1345;
// The template row carries the plain number 1346, so the two must be kept equal by hand.
inline constexpr int IDC_PTZ_FASTCHECK = 1346;
inline constexpr int IDC_PTZ_UP = 1083;
inline constexpr int IDC_PTZ_DOWN = 1087;
inline constexpr int IDC_PTZ_LEFT = 1090;
inline constexpr int IDC_PTZ_RIGHT = 1095;
inline constexpr int IDC_PTZ_ZOOM_IN = 1406;
inline constexpr int IDC_PTZ_ZOOM_OUT = 1407;
inline constexpr int IDC_PTZ_END = 1348;
// The template gives this list no entries; they have to be added at run time.
inline constexpr int IDC_PTZ_MODE = 1530;
inline constexpr int IDC_SHOW_SUCC = 1383;
inline constexpr int IDC_SHOW_DEVINFO = 1214;
inline constexpr int IDC_SHOW_TESTINFO = 1155;
inline constexpr int IDC_SHOW_ALL = 1191;
inline constexpr int IDC_VIDEO_COMPATIBLE = 1349;
inline constexpr int IDC_FACTORY_RESET = 1350;
inline constexpr int IDC_QUERY_EXPORT_ID = 1385;
inline constexpr int IDC_SWITCH_LENS = 1409;
// Its template row has no WS_VISIBLE, so setting a text alone does not bring it into view.
inline constexpr int IDC_BELONG_LABEL = 1356;
// This and the next two are the number fields, which start as "0"; their captions are the separate
// controls 1481, 1488 and 1483.
inline constexpr int IDC_NOT_UPLOADED = 1482;
inline constexpr int IDC_UPLOAD_FAILED = 1485;
inline constexpr int IDC_UPLOADED_TODAY = 1484;
inline constexpr int IDC_BELONG_DOWNLOAD = 1486;
inline constexpr int IDC_UPLOAD_DETAILS = 1504;

// The extern matters: a const object at namespace scope would otherwise be private to its own
// source file.
extern const pl::ui::DialogTemplate kUserCtrlDialog;

}  // namespace window::res
