// legacy/legacymodules.h - what tests replace of the main window's module
// tests (legacy/legacyflow.h): the devices of its Bluetooth tool window and
// the bound of the wait for that window's verdict.
#pragma once

#include <functional>

#include "pl/win.h"
#include "session/bluetoothdlg.h"

namespace legacy {

// How long (clock time) the flow waits for the tool window's verdict after
// the window has closed; none by then fails the Bluetooth item.
inline constexpr pl::DWORD kBluetoothVerdictWaitMs = 10000;
inline constexpr pl::DWORD kBluetoothPollMs = 1000;

}  // namespace legacy

namespace legacy::test {
// The devices the Bluetooth tool window works with (an empty function: the
// window's defaults, BlueZ and udev).
void SetBluetoothDevices(std::function<CBluetoothDlg::Devices()> devices);
}  // namespace legacy::test
