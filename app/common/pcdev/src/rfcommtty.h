// The RFCOMM TTY of a paired Bluetooth module (the kernel's RFCOMM device
// ioctls). Pairing on Linux makes no serial port by itself; binding a TTY to
// the module's serial-port service gives the tool the port Windows made.
// The channel comes from the service's SDP record, else 1.
#pragma once

#include <string>

namespace pcdev {

// 0 and tty = "rfcommN"; kBtNeedCapability without CAP_NET_ADMIN,
// kBtNoRfcomm when the kernel has no RFCOMM, else the errno.
int CreateRfcommTty(const std::string& radioAddress, const std::string& deviceAddress,
                    std::string& tty);
// 0 or the errno; a name that is not "rfcommN" is refused (EINVAL).
int ReleaseRfcommTty(const std::string& tty);

}  // namespace pcdev
