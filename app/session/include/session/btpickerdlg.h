// session/btpickerdlg.h - CBtPickerDlg, the device picker of the Bluetooth
// tool's manual search (template 9142, "选择蓝牙设备").
//
// Modal on the GUI thread. While it is open every radio discovers, and the
// list (known and discovered devices) is refreshed each second through the
// tool's filter: a device is listed when the target name is empty or equals
// its name ignoring case, and, with "蓝牙过滤" ticked, only when its name
// contains "IPC" (case-sensitive). "配对" pairs the chosen device through
// the tool's own pairing; the selection is not used otherwise.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pcdev/bluetoothbackend.h"
#include "pl/ui/dialog.h"

// The filter of the manual search; the target counts up to 49 bytes.
bool BtPickerShows(std::string_view deviceName, std::string_view target, bool ipcOnly);

class CBtPickerDlg : public pl::ui::Dialog {
  public:
    using PairFn = std::function<void(const pcdev::BtRadio&, const std::string& address)>;
    CBtPickerDlg(std::shared_ptr<pcdev::IBluetoothBackend> bluetooth, std::string target,
                 bool ipcOnly, PairFn pair, pl::ui::Wnd* parent = nullptr);

  protected:
    bool OnInitDialog() override;
    void OnOK() override;  // "配对"
    void OnDestroy() override;
    void OnTimer(pl::UINT_PTR id) override;

  private:
    struct Row {
        pcdev::BtRadio radio;
        pcdev::BtDevice device;
    };
    void Refresh();

    std::shared_ptr<pcdev::IBluetoothBackend> bluetooth_;
    std::string target_;
    bool ipcOnly_;
    PairFn pair_;
    std::vector<pcdev::BtRadio> radios_;
    std::vector<Row> rows_;
};
