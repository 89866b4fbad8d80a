// pcdev/serialports.h - EnumSerialPorts, the PC's serial ports with readable
// names.
//
// Who calls it: the Bluetooth and serial-port tool window (GUI thread) to
// offer the virtual serial ports a paired Bluetooth module brings; any
// thread may call it. Nothing is logged; the caller gets an error text.
//
// The ports come from an enumerator: the real one walks udev's "tty"
// subsystem, tests give property tables. Of its devices only those with a
// parent device are ports (real, USB and RFCOMM ports; virtual consoles and
// ptys have none), and an 8250 port without hardware (its sysfs "type" is
// 0) is left out. Entries keep the enumerator's order (the real one sorts by
// device path, so the order is stable).
//
// Invariants:
//  (1) The array is emptied first; entries found before an error stay.
//  (2) A port whose kernel name holds "/", "\" or ".." is never listed: the
//      name becomes a path below "/dev/".
//  (3) With ignoreBusyPorts, a port is listed only when it can be opened
//      read-write at that moment, is not in exclusive mode (TIOCEXCL) and no
//      other open file holds its flock lock. The probe sets no mode of its
//      own and closes the port again.
//
// Results: true without error; false with the error text
// "udev enumeration failed. (err=%lx)" (errno in hexadecimal).
#pragma once

#include <string>
#include <vector>

#include "pl/win.h"

namespace pcdev {

struct SSerInfo {
    std::string strDevPath;           // "/dev/ttyUSB0"
    std::string strPortName;          // "ttyUSB0"
    std::string strFriendlyName;      // "USB-Serial Controller (ttyUSB0)"
    pl::BOOL bUsbDevice = pl::FALSE;  // the port comes through USB
    std::string strPortDesc;          // "USB-Serial Controller"
};

// One tty device as an enumerator reports it.
struct TtyDevice {
    std::string sysPath;  // "/sys/devices/.../tty/ttyUSB0": the sort key
    std::string devNode;  // DEVNAME, "/dev/ttyUSB0"
    std::string sysName;  // the kernel name, "ttyUSB0"
    bool hasParent = false;
    std::string typeAttr;  // sysfs "type" of a serial-core port ("" when none)
    std::string modelFromDatabase, model, serial, bus;  // ID_* properties
};

class ISerialPortEnumerator {
  public:
    virtual ~ISerialPortEnumerator() = default;
    // Appends the tty devices; 0, or an errno when the walk stopped (the
    // devices found before stay).
    virtual int Enumerate(std::vector<TtyDevice>& devices) = 0;
};

// The udev enumerator of the machine.
ISerialPortEnumerator& UdevSerialPortEnumerator();

bool EnumSerialPorts(std::vector<SSerInfo>& ports, bool ignoreBusyPorts,
                     std::string* error = nullptr);
bool EnumSerialPorts(ISerialPortEnumerator& source, std::vector<SSerInfo>& ports,
                     bool ignoreBusyPorts, std::string* error = nullptr);

// True when the port cannot be opened read-write now, is in exclusive mode
// or is locked by another open file (see invariant 3).
bool IsPortBusy(const std::string& devPath);

}  // namespace pcdev
