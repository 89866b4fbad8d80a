// EnumSerialPorts (see pcdev/serialports.h).
#include "pcdev/serialports.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "pcdev/serialtext.h"

namespace pcdev {

// Lists the serial terminals a user can pick and tells whether one is in use. The enumerator's
// devices are first filtered into ports, then a second pass optionally drops busy ones and fills
// in the display texts. An enumeration error is reported only at the end, so ports may hold
// entries even when the result is false.
bool IsPortBusy(const std::string& devPath) {
    int fd = ::open(devPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // Any open failure counts as busy, including a missing node or denied permission.
    if (fd < 0) {
        return true;
    }
    bool busy = false;
    // Root may open a port in exclusive mode anyway, so the mode is asked
    // for rather than trusted to refuse the open.
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        busy = true;
    }
    // This detects only programs that also take an flock; terminal exclusivity is a separate
    // mechanism, hence both checks.
    if (!busy && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        busy = true;
    }
    ::close(fd);  // also drops our lock
    return busy;
}

bool EnumSerialPorts(std::vector<SSerInfo>& ports, bool ignoreBusyPorts, std::string* error) {
    return EnumSerialPorts(UdevSerialPortEnumerator(), ports, ignoreBusyPorts, error);
}

bool EnumSerialPorts(ISerialPortEnumerator& source, std::vector<SSerInfo>& ports,
                     bool ignoreBusyPorts, std::string* error) {
    ports.clear();
    std::vector<TtyDevice> devices;
    const int err = source.Enumerate(devices);
    for (const TtyDevice& dev : devices) {
        // A bound RFCOMM port is a virtual device while its link is down;
        // other parentless terminals are consoles.
        const bool rfcomm = dev.sysName.starts_with("rfcomm");
        // "rfcomm0" passes without a parent, but still needs a type other than "0" and a safe
        // name, as the name may become a path.
        if ((!dev.hasParent && !rfcomm) || dev.typeAttr == "0" || !IsSafeNamePart(dev.sysName)) {
            continue;
        }
        SSerInfo info;
        info.strDevPath = dev.devNode.empty() ? "/dev/" + dev.sysName : dev.devNode;
        info.strPortName = dev.sysName;
        info.strFriendlyName =
            FriendlyName(TtyNameProps{dev.sysName, dev.modelFromDatabase, dev.model, dev.serial});
        info.bUsbDevice = dev.bus == "usb" ? pl::TRUE : pl::FALSE;
        ports.push_back(std::move(info));
    }
    for (auto it = ports.begin(); it != ports.end();) {
        if (ignoreBusyPorts && IsPortBusy(it->strDevPath)) {
            it = ports.erase(it);
            continue;
        }
        // Must precede the description, which is built from the friendly name.
        if (it->strFriendlyName.empty()) {
            it->strFriendlyName = it->strPortName;
        }
        it->strPortDesc = PortDescription(it->strFriendlyName, it->strPortName);
        ++it;
    }
    if (err != 0) {
        if (error != nullptr) {
            char text[64];
            // The code is printed in hex: 13 appears as "err=d".
            std::snprintf(text, sizeof text, "udev enumeration failed. (err=%lx)",
                          static_cast<unsigned long>(err));
            *error = text;
        }
        return false;
    }
    if (error != nullptr) {
        error->clear();
    }
    return true;
}

}  // namespace pcdev
