// brisko/udisksformat.h - formatting a memory card through udisks2 on the
// system D-Bus (sd-bus), the station's only way to make a file system.
//
// Built without the GBK charset and holding no Chinese text: the caller
// words the operator's line; the detail here is udisks' or D-Bus' own
// (ASCII) message.
//
// FormatBlockDevice blocks the calling thread (a worker of the caller) for
// the whole job: Filesystem.Unmount (a card that is not mounted is fine),
// Block.Format with the type and label, Filesystem.Mount. Every call says
// "no user interaction", so a missing authorisation fails instead of
// waiting for a password prompt nobody sees. The bus is the system bus
// (DBUS_SYSTEM_BUS_ADDRESS when set, as tests set it). The caller decides
// which device may be formatted; this layer formats what it is given.
//
// Results (FormatResult::code):
//   kFormatOk        formatted and mounted again
//   kNoService       no system bus, or no udisks2 on it
//   kUnknownDevice   udisks knows no block device of that name
//   kUnmountFailed   the card could not be unmounted (busy, refused)
//   kFormatFailed    Block.Format failed or timed out
//   kMountFailed     formatted, but not mounted again
#pragma once

#include <string>

namespace brisko::udisks {

enum : int {
    kFormatOk = 0,
    kNoService = -1,
    kUnknownDevice = -2,
    kUnmountFailed = -3,
    kFormatFailed = -4,
    kMountFailed = -5,
};

struct FormatResult {
    int code = kNoService;
    std::string detail;  // the D-Bus error's message; empty on success
};

// `device` "/dev/sdb1"; `type` "vfat" or "exfat"; `label` empty for none.
FormatResult FormatBlockDevice(const std::string& device, const std::string& type,
                               const std::string& label, unsigned formatTimeoutSeconds);

// The udisks object of a device node: "/dev/sdb1" gives
// "/org/freedesktop/UDisks2/block_devices/sdb1"; a byte that is not a
// letter or digit becomes "_" and two hex digits, as udisks names them.
std::string BlockObjectPath(const std::string& device);

}  // namespace brisko::udisks
