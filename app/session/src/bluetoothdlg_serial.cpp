// CBluetoothDlg (session/bluetoothdlg.h): the port list and the serial test.
#include <vector>

#include "bluetooth_dialog.h"
#include "pcdev/serialtest.h"
#include "pl/ui/controls.h"
#include "pl/ui/services.h"
#include "session/bluetoothdlg.h"

using namespace pl;
using namespace pl::ui;
using namespace session::res;

// This runs each time the combo box drops down, so ports that appeared since the last opening are
// listed. The first match becomes the selection, replacing an earlier choice.
void CBluetoothDlg::RefillPortList() {
    ComboBox ports(GetDlgItem(IDC_BT_PORTS).GetSafeHwnd());
    ports.ResetContent();
    std::vector<pcdev::SSerInfo> found;
    pcdev::EnumSerialPorts(*devices_.serialPorts, found, false);
    for (const pcdev::SSerInfo& port : found) {
        // The match is case-sensitive and may sit anywhere in the friendly name.
        if (port.strFriendlyName.find("Bluetooth") != std::string::npos) {
            ports.AddString(port.strFriendlyName);
        }
    }
    ports.SetCurSel(0);
}

// The test reaches the window only through these two callbacks, and the port is whatever text the
// combo box shows.
void CBluetoothDlg::SerialTest() {
    pcdev::SerialTestIo io;
    io.log = [this](std::string_view line) { AppendLog(line); };
    io.box = [this](std::string_view text) { MessageBox(this, text, std::nullopt, MB_OK); };
    io.deviceFolder = devices_.deviceFolder;
    pcdev::RunSerialPortTest(GetDlgItemText(IDC_BT_PORTS), io);
}
