// pl/volume.h - the removable volumes (memory cards, USB sticks) mounted on
// this PC.
//
// A removable volume is a mounted file system on a block device whose disk
// reports removable in sysfs or is an SD card on the SD/MMC bus ("mmcblk*"
// whose device type is "SD"; built-in eMMC is not), and whose
// disk holds no system mount (/, /boot, /boot/efi, /usr, /var, /home, or
// swap). Mount paths come from /proc/self/mountinfo with its octal escapes
// ("\040") decoded. The list is ordered by device node, the first mount of
// each device only. Any thread; nothing is cached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pl {

struct MountEntry {
    unsigned major = 0, minor = 0;
    std::string mountPath;  // native, decoded
    std::string fsType;
    std::string source;  // "/dev/sdb1"
};

// The lines of a mountinfo text; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

struct RemovableVolume {
    std::string device;     // "/dev/sdb1"
    std::string mountPath;  // CP936
};

std::vector<RemovableVolume> ListRemovableVolumes();
// The same over a mountinfo text, a sysfs root holding "dev/block/M:m" and
// the names of swap devices ("/proc/swaps" sources); for tests.
std::vector<RemovableVolume> ListRemovableVolumes(std::string_view mountInfo,
                                                  const std::string& sysRoot,
                                                  const std::vector<std::string>& swapDevices);

// The file-system name as Windows gives it, from udev's ID_FS_TYPE and
// ID_FS_VERSION: vfat with FAT32 "FAT32", vfat with FAT16 or FAT12 "FAT",
// exfat "exFAT", ntfs "NTFS", others their type; empty when unknown. A vfat
// without version is "FAT" at most, never "FAT32".
std::string FileSystemDisplayName(std::string_view type, std::string_view version);
// The name for the block device node (udev's database); empty when unknown.
std::string GetVolumeFileSystem(const std::string& device);
// The volume label of the block device node (udev's ID_FS_LABEL_ENC, its
// "\xHH" escapes decoded, else ID_FS_LABEL); empty when none or unknown.
// The bytes are as the file system holds them (UTF-8 on FAT and exFAT).
std::string GetVolumeLabel(const std::string& device);
// udev's "\xHH" encoding of a label undone; a malformed escape stays as it is.
std::string DecodeUdevLabel(std::string_view encoded);
// Bytes free for this user on the file system holding `path` (CP936).
std::optional<std::uint64_t> GetDiskFreeSpace(std::string_view path);

}  // namespace pl
