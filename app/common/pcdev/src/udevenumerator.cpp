// The udev walk behind EnumSerialPorts (see pcdev/serialports.h).
#include <libudev.h>

#include <algorithm>
#include <cerrno>

#include "pcdev/serialports.h"

namespace pcdev {
namespace {

// Lists the tty devices known to udev and appends one record for each to the caller's vector.
// Enumerate opens a udev context, scans the "tty" subsystem, copies the properties of each device
// through Text and sorts the new records by syspath. Text turns a missing property into an empty
// string. The enumerator keeps no state between calls, so the one static instance serves every
// caller.
std::string Text(const char* s) {
    return s != nullptr ? std::string(s) : std::string();
}

class UdevEnumerator : public ISerialPortEnumerator {
  public:
    int Enumerate(std::vector<TtyDevice>& devices) override {
        struct udev* udev = udev_new();
        if (udev == nullptr) {
            // ENOMEM stands in when errno was left at 0, as returning 0 would report success.
            return errno != 0 ? errno : ENOMEM;
        }
        int err = 0;
        struct udev_enumerate* walk = udev_enumerate_new(udev);
        if (walk == nullptr) {
            err = errno != 0 ? errno : ENOMEM;
        } else {
            int rc = udev_enumerate_add_match_subsystem(walk, "tty");
            if (rc >= 0) {
                rc = udev_enumerate_scan_devices(walk);
            }
            if (rc < 0) {
                // libudev reports failures as negative errno values; callers get the positive one.
                // A set err also skips the loop, so `devices` gains nothing.
                err = -rc;
            }
            std::vector<TtyDevice> found;
            struct udev_list_entry* entry = udev_enumerate_get_list_entry(walk);
            for (; err == 0 && entry != nullptr; entry = udev_list_entry_get_next(entry)) {
                const char* path = udev_list_entry_get_name(entry);
                struct udev_device* dev = udev_device_new_from_syspath(udev, path);
                if (dev == nullptr) {
                    continue;  // gone meanwhile
                }
                TtyDevice tty;
                tty.sysPath = Text(path);
                tty.devNode = Text(udev_device_get_devnode(dev));
                tty.sysName = Text(udev_device_get_sysname(dev));
                // The parent is borrowed from `dev` and must not be unreferenced. The strings
                // belong to `dev` too, so they are copied before the unref below.
                tty.hasParent = udev_device_get_parent(dev) != nullptr;
                tty.typeAttr = Text(udev_device_get_sysattr_value(dev, "type"));
                tty.modelFromDatabase =
                    Text(udev_device_get_property_value(dev, "ID_MODEL_FROM_DATABASE"));
                tty.model = Text(udev_device_get_property_value(dev, "ID_MODEL"));
                tty.serial = Text(udev_device_get_property_value(dev, "ID_SERIAL"));
                tty.bus = Text(udev_device_get_property_value(dev, "ID_BUS"));
                found.push_back(std::move(tty));
                udev_device_unref(dev);
            }
            // Just the new records are sorted, as plain text: a path ending in ttyS10 comes before
            // one ending in ttyS2.
            std::sort(found.begin(), found.end(),
                      [](const TtyDevice& a, const TtyDevice& b) { return a.sysPath < b.sysPath; });
            devices.insert(devices.end(), found.begin(), found.end());
            udev_enumerate_unref(walk);
        }
        udev_unref(udev);
        return err;
    }
};

}  // namespace

ISerialPortEnumerator& UdevSerialPortEnumerator() {
    static UdevEnumerator enumerator;
    return enumerator;
}

}  // namespace pcdev
