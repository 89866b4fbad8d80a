// session/bluetoothdlg.h - CBluetoothDlg, the engineer's Bluetooth and
// serial-port tool window.
//
// The settings window creates it modeless on the first Alt+L (template 142,
// "蓝牙模块测试") and shows it again on later presses; closing hides it. It
// finds the camera's Bluetooth module by name, pairs with it (and binds an
// RFCOMM TTY, the serial port Windows made by itself), exchanges a test line
// over that port, and removes the pairings it made. The single-camera flow
// sets a target name and a notify window; the settings window sets neither.
//
// Threads: the window and its handlers belong to the GUI thread. The
// automatic search starts one pairing thread per matching device; those
// threads touch no widget: their log lines reach the window as posted
// messages with owned texts, and their state (running count, abort flag,
// the pairings and TTYs made) lives in a shared record that outlives the
// window object. Button 1080 pairs on the GUI thread and blocks the window
// while it pairs (up to 30 s).
//
// Invariants:
//  (1) Removal (button 1079 and closing) touches only devices this window
//      paired, and the TTYs it made; the station's other Bluetooth devices
//      (keyboards, scanners, headsets) stay.
//  (2) Pairing answers authentication requests only for the device being
//      paired (the backend's agent).
//  (3) Closing while a pairing runs is refused ("当前正在配对蓝牙，请稍后再
//      退出") and asks the pairing to stop at its next round; showing the
//      window again clears that request, so a later pairing runs.
//  (4) The serial test opens only "/dev/" + a plain port name taken from the
//      list text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pcdev/bluetoothbackend.h"
#include "pcdev/serialports.h"
#include "pl/ui/dialog.h"

// WM_BLUETOOTH_RESULT (common/windowmessages.h) goes to the notify window.

class CBluetoothDlg : public pl::ui::Dialog {
  public:
    // What the window works with; the defaults are BlueZ, udev and "/dev/".
    struct Devices {
        std::shared_ptr<pcdev::IBluetoothBackend> bluetooth;
        pcdev::ISerialPortEnumerator* serialPorts = nullptr;
        std::string deviceFolder = "/dev/";
    };

    explicit CBluetoothDlg(pl::ui::Wnd* parent = nullptr);
    CBluetoothDlg(Devices devices, pl::ui::Wnd* parent = nullptr);
    ~CBluetoothDlg() override;

    // Before the window is created.
    void SetTargetName(std::string_view name);
    void SetNotifyWindow(pl::ui::Hwnd window);
    // True when no pairing is under way (any thread).
    bool IsIdle() const;

    struct Shared;  // the record the pairing threads share with the window

  protected:
    bool OnInitDialog() override;
    void OnOK() override;      // button 1 and Enter: manual search
    void OnCancel() override;  // Escape: the closing steps
    void OnClose() override;   // the close box: the closing steps
    void OnShowWindow(bool show, pl::UINT status) override;

  private:
    void AppendLog(std::string_view text);
    void AutoSearch();
    void PairStoredAddress();
    void ManualSearch();
    void RemovePairedDevices();
    void RefillPortList();
    void SerialTest();
    void Closing();

    Devices devices_;
    std::shared_ptr<Shared> shared_;
    std::string targetName_;
    pl::ui::Hwnd notifyWindow_ = pl::ui::Hwnd::Null;
    bool autoSearch_ = false;
    pcdev::BtRadio storedRadio_;  // the radio of the stored address
};
