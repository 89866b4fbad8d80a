// pcdev/bluetoothbackend.h - IBluetoothBackend, the PC's Bluetooth as the
// station's tool window uses it: radios, the devices the system knows,
// pairing, removal, discovery for the manual search, and the RFCOMM serial
// port of a paired module.
//
// Who calls it: the Bluetooth tool window on the GUI thread and its pairing
// threads, at the same time. Every function may be called from any thread;
// each call of the BlueZ backend runs on a D-Bus connection of its own, so
// replies and agent requests arrive on the calling thread and nothing is
// shared between calls. No function touches a window.
//
// Invariants:
//  (1) Pair answers authentication requests only for the address it pairs:
//      a request for any other device is rejected.
//  (2) RemoveDevice removes exactly the device named; the backend never
//      walks and removes on its own.
//
// Results: 0 for success, else one of the codes below or, for Pair, the
// error number of PairErrorCode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pcdev {

struct BtRadio {
    std::string path;  // "/org/bluez/hci0"
    std::string address;
};

struct BtDevice {
    std::string address;  // "AA:BB:CC:DD:EE:FF"
    std::string name;     // Name, else Alias ("" when neither)
    bool paired = false;
    bool connected = false;
};

enum BtResult {
    kBtOk = 0,
    kBtNoService = -1,       // no system bus or no Bluetooth daemon
    kBtCallFailed = -2,      // a call was refused (its D-Bus error name is lost)
    kBtAgentFailed = -3,     // Pair: the authentication agent could not be registered
    kBtNeedCapability = -4,  // CreateSerialPort: CAP_NET_ADMIN missing
    kBtNoRfcomm = -5,        // CreateSerialPort: no RFCOMM support in the kernel
};

class IBluetoothBackend {
  public:
    virtual ~IBluetoothBackend() = default;
    // The radios of the PC (empty: no radio).
    virtual int ListRadios(std::vector<BtRadio>& radios) = 0;
    // The devices the system knows on that radio (no inquiry).
    virtual int ListDevices(const BtRadio& radio, std::vector<BtDevice>& devices) = 0;
    // Pairs with the device under an agent that answers only for it; blocks
    // until the pairing ends. 0, kBtAgentFailed, or a PairErrorCode number.
    virtual int Pair(const BtRadio& radio, const std::string& address) = 0;
    virtual int RemoveDevice(const BtRadio& radio, const std::string& address) = 0;
    virtual int StartDiscovery(const BtRadio& radio) = 0;
    virtual int StopDiscovery(const BtRadio& radio) = 0;
    // Binds an RFCOMM TTY to the device's serial-port service; tty gets its
    // name ("rfcomm0"). 0, kBtNeedCapability, kBtNoRfcomm or an errno.
    virtual int CreateSerialPort(const BtRadio& radio, const std::string& address,
                                 std::string& tty) = 0;
    virtual int ReleaseSerialPort(const std::string& tty) = 0;
};

// The error number the tool window shows for a failed pairing, from the
// D-Bus error name (the numbers the Windows stations showed for the same
// failures: 1244 not authenticated, 1223 cancelled, 1460 time-out, ...).
int PairErrorCode(std::string_view dbusErrorName);

// "AA:BB:CC:DD:EE:FF" <-> the 48-bit address in a 64-bit value (0: none).
std::uint64_t ParseBtAddress(std::string_view text);
std::string FormatBtAddress(std::uint64_t address);

// BlueZ over the system bus (the bus address comes from the environment, so
// tests point it at a daemon of their own).
std::unique_ptr<IBluetoothBackend> MakeBluezBackend();

}  // namespace pcdev
