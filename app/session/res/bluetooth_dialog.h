// Dialog templates 142 (the Bluetooth and serial-port tool) and 9142 (the
// device picker of its manual search).
#pragma once

#include "pl/ui/templates.h"

namespace session::res {

inline constexpr int IDD_BLUETOOTH = 142;
inline constexpr int IDC_BT_LOG = 1013;
inline constexpr int IDC_BT_TARGET_LABEL = 1219;
inline constexpr int IDC_BT_TARGET = 1176;
inline constexpr int IDC_BT_FILTER = 1536;
inline constexpr int IDC_BT_PORT_LABEL = 1220;
inline constexpr int IDC_BT_PORTS = 1091;
inline constexpr int IDC_BT_PAIR = 1080;
inline constexpr int IDC_BT_SERIAL_TEST = 1082;
inline constexpr int IDC_BT_REMOVE = 1079;

inline constexpr int IDD_BT_PICKER = 9142;
inline constexpr int IDC_PICK_LIST = 9143;
inline constexpr int IDC_PICK_NOTE = 9145;

extern const pl::ui::DialogTemplate kBluetoothDialog;
extern const pl::ui::DialogTemplate kBtPickerDialog;

}  // namespace session::res
