// Removable volumes from the mount table and sysfs (pl/volume.h).
#include "pl/volume.h"

#include <libudev.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "pl/path.h"
#include "pl/str.h"

namespace pl {
namespace {

// Undoes the escapes in which the kernel writes blanks and backslashes inside mount table fields.
// `\040` becomes 0 * 64 + 4 * 8 + 0 = 32, a space. A backslash without three octal digits after it
// is copied unchanged, so malformed input is kept rather than rejected.
std::string DecodeOctal(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The bound leaves room for three digits: in the four characters of `\040`, i = 0 passes
        // as 3 < 4. A backslash nearer to the end falls through to the plain copy.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(),
                                                  [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) |
                                         (digits[2] - '0'));
                // Together with the loop's own increment this steps over the backslash and its
                // three digits.
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// Splits at spaces; a tab stays part of its field. Runs of spaces yield no empty fields. The parts
// are views into `line`, so the text behind it must outlive the result.
std::vector<std::string_view> SplitBlanks(std::string_view line) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ') {
            ++i;
        }
        // Trailing spaces bring the scan here with start == i, which must not add an empty field.
        if (i > start) {
            parts.push_back(line.substr(start, i - start));
        }
    }
    return parts;
}

// The first line without its newline, so a sysfs value stored as "1\n" compares equal to "1". A
// file that cannot be read gives an empty string, which the callers' comparisons take as a no.
std::string ReadSmall(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// The sysfs folder of the whole disk of block device M:m, or empty.
std::string DiskFolder(const std::string& sysRoot, unsigned major, unsigned minor) {
    // Sysfs keeps a link for each block device under its number, such as /sys/dev/block/8:17.
    // Resolving it leads to the device's real folder, where the parent folders show which disk it
    // belongs to.
    const std::string link =
        sysRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    char resolved[4096];
    if (::realpath(link.c_str(), resolved) == nullptr) {
        return {};
    }
    std::string folder = resolved;
    struct stat st {};
    // Partition folders hold a file named `partition`; whole disks do not. For a partition the
    // last path component is cut, so .../block/sdb/sdb1 becomes .../block/sdb, and two partitions
    // of one disk give the same string.
    if (::stat((folder + "/partition").c_str(), &st) == 0) {
        folder = folder.substr(0, folder.rfind('/'));
    }
    return folder;
}

// Compares whole paths, not prefixes: "/home" counts, "/home/media" does not.
bool IsSystemMount(std::string_view path) {
    static const char* const kSystem[] = {"/", "/boot", "/boot/efi", "/usr", "/var", "/home"};
    return std::any_of(std::begin(kSystem), std::end(kSystem),
                       [&](const char* p) { return path == p; });
}

// Calls `read` with udev's record of `device` when it is a block device
// udev knows.
template <typename Read>
void WithBlockDeviceRecord(const std::string& device, Read read) {
    struct stat st {};
    // st_rdev names a device just for device nodes, so the type is checked before the number is
    // used.
    if (::stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) {
        return;
    }
    udev* context = udev_new();
    if (context == nullptr) {
        return;
    }
    if (udev_device* dev = udev_device_new_from_devnum(context, 'b', st.st_rdev)) {
        // The record and the strings it returns live until the unref below. `read` must copy what
        // it wants to keep.
        read(dev);
        udev_device_unref(dev);
    }
    udev_unref(context);
}

}  // namespace

// Gives one entry for each line that parses, in table order, and skips malformed lines instead of
// failing the whole table.
std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::vector<std::string_view> f = SplitBlanks(text.substr(pos, end - pos));
        // Moves on before the checks below, so a skipped line cannot be read again. After a last
        // line without a newline, pos passes the end and stops the loop.
        pos = end + 1;
        // id parent major:minor root mount options [optional...] - type source superopts
        const auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
        // The number of optional fields varies, so the type and source are found from the dash. In
        // "40 25 8:17 / /media/a rw shared:5 - vfat /dev/sdb1 rw" the dash has index 7 and four
        // fields run from it to the end, which passes.
        if (f.size() < 6 || dash == f.end() || f.end() - dash < 3 || dash - f.begin() < 6) {
            continue;
        }
        const std::string_view devno = f[2];
        const std::size_t colon = devno.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        MountEntry entry;
        try {
            // stoul throws on text that is no number or is out of range; the catch then drops this
            // one line. "8:17" gives major 8 and minor 17.
            entry.major = static_cast<unsigned>(std::stoul(std::string(devno.substr(0, colon))));
            entry.minor = static_cast<unsigned>(std::stoul(std::string(devno.substr(colon + 1))));
        } catch (...) {
            continue;
        }
        entry.mountPath = DecodeOctal(f[4]);
        entry.fsType = std::string(dash[1]);
        entry.source = DecodeOctal(dash[2]);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Works in two passes: first it collects the disks the system runs from, then it keeps the mounts
// on other disks that are removable. A removable disk that holds a system mount or active swap is
// therefore left out.
std::vector<RemovableVolume> ListRemovableVolumes(std::string_view mountInfo,
                                                  const std::string& sysRoot,
                                                  const std::vector<std::string>& swapDevices) {
    const std::vector<MountEntry> mounts = ParseMountInfo(mountInfo);
    // Holds whole-disk folders, not partitions: with "/" on sda2, a mount from sda5 is excluded as
    // well.
    std::set<std::string> systemDisks;
    for (const MountEntry& m : mounts) {
        if (IsSystemMount(m.mountPath)) {
            const std::string disk = DiskFolder(sysRoot, m.major, m.minor);
            if (!disk.empty()) {
                systemDisks.insert(disk);
            }
        }
    }
    for (const std::string& swap : swapDevices) {
        struct stat st {};
        // A swap file is no block device and is passed over here.
        if (::stat(swap.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
            const std::string disk = DiskFolder(sysRoot, major(st.st_rdev), minor(st.st_rdev));
            if (!disk.empty()) {
                systemDisks.insert(disk);
            }
        }
    }
    std::vector<RemovableVolume> volumes;
    // A source mounted at several places is listed once, with the first mount in table order that
    // qualifies.
    std::set<std::string> seen;
    for (const MountEntry& m : mounts) {
        // Mounts such as proc or tmpfs name no device node, so the prefix test drops them before
        // sysfs is asked.
        if (m.source.rfind("/dev/", 0) != 0 || seen.count(m.source) != 0) {
            continue;
        }
        const std::string disk = DiskFolder(sysRoot, m.major, m.minor);
        if (disk.empty() || systemDisks.count(disk) != 0) {
            continue;
        }
        const std::string diskName = disk.substr(disk.rfind('/') + 1);
        // An SD/MMC disk counts only when it is an SD card: built-in eMMC
        // storage sits on the same bus and must never be offered as a card.
        const bool sdCard =
            diskName.rfind("mmcblk", 0) == 0 && ReadSmall(disk + "/device/type") == "SD";
        // The order of the tests matters to no result, but an SD card is accepted even where sysfs
        // reports its disk as not removable.
        const bool removable = ReadSmall(disk + "/removable") == "1" || sdCard;
        if (!removable) {
            continue;
        }
        seen.insert(m.source);
        volumes.push_back({m.source, FromNativePath(m.mountPath)});
    }
    // Plain string order, so /dev/sdb10 comes before /dev/sdb2.
    std::sort(
        volumes.begin(), volumes.end(),
        [](const RemovableVolume& a, const RemovableVolume& b) { return a.device < b.device; });
    return volumes;
}

// Feeds the live kernel tables to the overload above. If the mount table cannot be read the text
// is empty, and so is the result.
std::vector<RemovableVolume> ListRemovableVolumes() {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> swaps;
    std::ifstream swapFile("/proc/swaps");
    std::string line;
    std::getline(swapFile, line);  // heading
    while (std::getline(swapFile, line)) {
        const std::size_t blank = line.find_first_of(" \t");
        // The device name is the first column, with blanks escaped in octal as in the mount table.
        // A line without a blank is taken whole, as substr accepts npos as a length.
        swaps.push_back(DecodeOctal(line.substr(0, blank)));
    }
    return ListRemovableVolumes(text.str(), "/sys", swaps);
}

// Maps udev's type and version to a display name. A vfat volume of unknown version gives an empty
// string, while types not named here, such as ext4, pass through unchanged.
std::string FileSystemDisplayName(std::string_view type, std::string_view version) {
    if (type == "vfat") {
        if (version == "FAT32") {
            return "FAT32";
        }
        return version == "FAT16" || version == "FAT12" ? "FAT" : "";
    }
    if (type == "exfat") {
        return "exFAT";
    }
    if (type == "ntfs") {
        return "NTFS";
    }
    return std::string(type);
}

// Empty when `device` is no block device, udev has no record of it, or the record has no usable
// type.
std::string GetVolumeFileSystem(const std::string& device) {
    std::string name;
    WithBlockDeviceRecord(device, [&name](udev_device* dev) {
        const char* type = udev_device_get_property_value(dev, "ID_FS_TYPE");
        const char* version = udev_device_get_property_value(dev, "ID_FS_VERSION");
        // A missing property comes back as a null pointer, from which a string_view must not be
        // built; it is passed on as an empty string.
        name =
            FileSystemDisplayName(type != nullptr ? type : "", version != nullptr ? version : "");
    });
    return name;
}

// Undoes udev's hex escapes: `\x20` becomes 2 * 16 + 0 = 32, a space. If either digit is not
// hexadecimal the backslash is copied, and the characters after it follow as ordinary text.
std::string DecodeUdevLabel(std::string_view encoded) {
    std::string out;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const bool escape = encoded[i] == '\\' && i + 3 < encoded.size() && encoded[i + 1] == 'x';
        const int high = escape ? str::HexDigit(encoded[i + 2]) : -1;
        const int low = escape ? str::HexDigit(encoded[i + 3]) : -1;
        if (high >= 0 && low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 3;
        } else {
            out += encoded[i];
        }
    }
    return out;
}

std::string GetVolumeLabel(const std::string& device) {
    std::string label;
    WithBlockDeviceRecord(device, [&label](udev_device* dev) {
        // The encoded property comes first because it keeps blanks and special characters as
        // escapes, where the plain one has them replaced.
        if (const char* enc = udev_device_get_property_value(dev, "ID_FS_LABEL_ENC")) {
            label = DecodeUdevLabel(enc);
        } else if (const char* plain = udev_device_get_property_value(dev, "ID_FS_LABEL")) {
            label = plain;
        }
    });
    return label;
}

// nullopt means the question failed, which keeps it apart from a full disk, where the answer is 0.
std::optional<std::uint64_t> GetDiskFreeSpace(std::string_view path) {
    struct statvfs st {};
    if (::statvfs(NativePath(path).c_str(), &st) != 0) {
        return std::nullopt;
    }
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize rather than f_bsize:
    // 1000 blocks of 4096 bytes give 4096000. The cast comes before the product so that it is
    // formed in 64 bits.
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace pl
