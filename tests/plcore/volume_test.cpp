// Removable volumes from a mountinfo text and a sysfs tree made in a
// temporary folder: a USB card, an SD card, the system disk, a USB disk
// that is not removable and built-in eMMC storage.
#include "pl/volume.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "pl/file.h"
#include "qvtest/files.h"
#include "qvtest/programs.h"
#include "qvtest/temp_dir.h"

namespace {

// Checks how mountinfo text and sysfs become a list of removable volumes, and how file system
// names, labels and hidden files are reported. The first fixture builds a small sysfs below a
// temporary folder: each disk and partition gets a folder and a dev/block link named by its device
// number, so a mount line with 8:17 leads to sdb1. Tables then cover the text conversions. The
// last fixture formats and mounts a real FAT image around its test body.
class VolumeTest : public ::testing::Test {
  protected:
    // A disk folder under sys/devices with its partitions and the
    // dev/block links to them, as sysfs lays them out.
    void AddDisk(const std::string& name, int major, int minor, bool removable, int partitions) {
        const std::string disk = "devices/" + name;
        MakeDirs(disk);
        ASSERT_TRUE(qvtest::WriteFile(Sys(disk + "/removable"), removable ? "1\n" : "0\n"));
        Link(disk, major, minor);
        for (int p = 1; p <= partitions; ++p) {
            // A disk name ending in a digit takes a p before the partition number: mmcblk0p1, but
            // sdb1.
            const std::string part =
                disk + "/" + name + (name.rfind("mmcblk", 0) == 0 ? "p" : "") + std::to_string(p);
            MakeDirs(part);
            ASSERT_TRUE(qvtest::WriteFile(Sys(part + "/partition"), std::to_string(p) + "\n"));
            // Partition minors follow the disk's own: sdb at 8:16 has its first partition at 8:17,
            // the number its mount lines carry.
            Link(part, major, minor + p);
        }
    }
    std::string Sys(const std::string& rel) { return tmp_.Path("sys/" + rel); }
    // Creates each level in turn, so devices/sdb makes sys, sys/devices and sys/devices/sdb. Calls
    // share upper folders, so mkdir failing on an existing one is ignored.
    void MakeDirs(const std::string& rel) {
        std::string path = tmp_.path();
        for (const std::string& part : {std::string("sys"), rel}) {
            std::size_t pos = 0;
            while (pos != std::string::npos) {
                const std::size_t next = part.find('/', pos);
                // For the last component next is npos, and substr cuts the oversized count at the
                // end of the text.
                path += "/" + part.substr(pos, next - pos);
                ::mkdir(path.c_str(), 0755);
                pos = next == std::string::npos ? next : next + 1;
            }
        }
    }
    void Link(const std::string& rel, int major, int minor) {
        MakeDirs("dev/block");
        const std::string link =
            Sys("dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
        // The target is read from the link's own folder: two levels up from sys/dev/block is sys.
        // A device number used twice fails here, because symlink does not replace an existing
        // link.
        ASSERT_EQ(::symlink(("../../" + rel).c_str(), link.c_str()), 0);
    }

    qvtest::TempDir tmp_;
};

TEST_F(VolumeTest, MountInfoFieldsAndEscapes) {
    // One, none or two optional fields stand before the dash, so type and source have no fixed
    // position. The third line has no usable fields, the fourth no numeric device, and the last no
    // newline.
    const std::string text =
        "36 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "40 36 8:17 / /media/op/\\344\\270\\255\\040card rw,nosuid - vfat /dev/sdb1 rw\n"
        "garbage line\n"
        "41 36 x:y / /mnt rw - vfat /dev/sdc1 rw\n"
        "42 36 179:1 / /media/sd rw master:2 unbindable - exfat /dev/mmcblk0p1 rw";
    const std::vector<pl::MountEntry> entries = pl::ParseMountInfo(text);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].mountPath, "/");
    // The octal escapes become raw bytes, \040 being a space. The parser leaves the path in UTF-8;
    // the volume listing turns it into CP936.
    EXPECT_EQ(entries[1].mountPath, "/media/op/\xE4\xB8\xAD card");
    EXPECT_EQ(entries[1].major, 8u);
    EXPECT_EQ(entries[1].minor, 17u);
    EXPECT_EQ(entries[1].fsType, "vfat");
    EXPECT_EQ(entries[2].source, "/dev/mmcblk0p1");
    EXPECT_EQ(entries[2].fsType, "exfat");
}

TEST_F(VolumeTest, OnlyRemovableDisksWithoutSystemMountsInDeviceOrder) {
    AddDisk("sda", 8, 0, false, 2);        // the system disk
    AddDisk("sdb", 8, 16, true, 1);        // a USB card reader
    AddDisk("mmcblk0", 179, 0, false, 1);  // the built-in SD slot
    AddDisk("mmcblk1", 179, 8, false, 1);  // built-in eMMC storage
    AddDisk("sdc", 8, 32, false, 1);       // a USB disk
    AddDisk("sdd", 8, 48, true, 2);        // a removable disk holding /home
    // Both mmc disks have 0 in removable, so only the type file, SD or MMC, tells them apart.
    MakeDirs("devices/mmcblk0/device");
    MakeDirs("devices/mmcblk1/device");
    ASSERT_TRUE(qvtest::WriteFile(Sys("devices/mmcblk0/device/type"), "SD\n"));
    ASSERT_TRUE(qvtest::WriteFile(Sys("devices/mmcblk1/device/type"), "MMC\n"));
    const std::string text =
        "36 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
        "37 36 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
        "50 36 179:1 / /media/op/SD rw - exfat /dev/mmcblk0p1 rw\n"
        "57 36 179:9 / /media/op/data rw - ext4 /dev/mmcblk1p1 rw\n"
        "51 36 8:17 / /media/op/\\344\\270\\255\\040card rw - vfat /dev/sdb1 rw\n"
        "52 36 8:17 / /mnt/again rw - vfat /dev/sdb1 rw\n"
        "53 36 8:33 / /media/op/disk rw - ext4 /dev/sdc1 rw\n"
        "54 36 8:49 / /home rw - ext4 /dev/sdd1 rw\n"
        "55 36 8:50 / /media/op/other rw - vfat /dev/sdd2 rw\n"
        "56 36 0:5 / /proc rw - proc proc rw\n";
    // sda and sdc are not removable, mmcblk1 is MMC, and sdd drops out whole because one partition
    // holds /home, so sdd2 goes too. The /proc line's device number has no dev/block link. sdb1 is
    // mounted twice but gives one entry, with the first path.
    const std::vector<pl::RemovableVolume> cards = pl::ListRemovableVolumes(text, Sys(""), {});
    ASSERT_EQ(cards.size(), 2u);
    // The SD card comes first although 179:1 is above 8:17, so the order is not that of the device
    // numbers.
    EXPECT_EQ(cards[0].device, "/dev/mmcblk0p1");
    EXPECT_EQ(cards[0].mountPath, "/media/op/SD");
    EXPECT_EQ(cards[1].device, "/dev/sdb1");
    EXPECT_EQ(cards[1].mountPath, "/media/op/\xD6\xD0 card");  // CP936
}

TEST_F(VolumeTest, TheRealListingHoldsNoSystemDisk) {
    // The machine's disks are unknown, so only what must be absent is checked, and an empty list
    // passes.
    for (const pl::RemovableVolume& v : pl::ListRemovableVolumes()) {
        EXPECT_NE(v.mountPath, "/");
        EXPECT_NE(v.mountPath, "/home");
    }
}

}  // namespace

namespace {

TEST(VolumeNames, AsWindowsGivesThem) {
    // FAT16 and FAT12 share the name FAT, and vfat without a version gives no name rather than a
    // guess. A type without a special name, such as ext4, comes back unchanged.
    const struct {
        const char* type;
        const char* version;
        const char* name;
    } cases[] = {{"vfat", "FAT32", "FAT32"}, {"vfat", "FAT16", "FAT"},
                 {"vfat", "FAT12", "FAT"},   {"vfat", "", ""},
                 {"exfat", "1.0", "exFAT"},  {"ntfs", "", "NTFS"},
                 {"ext4", "1.0", "ext4"},    {"", "", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(pl::FileSystemDisplayName(c.type, c.version), c.name) << c.type << c.version;
    }
    EXPECT_EQ(pl::GetVolumeFileSystem("/dev/null"), "");
    EXPECT_EQ(pl::GetVolumeFileSystem("/no/such/device"), "");
    EXPECT_TRUE(pl::GetDiskFreeSpace("/").has_value());
    EXPECT_FALSE(pl::GetDiskFreeSpace("/no/such/folder").has_value());
}

}  // namespace

namespace {

TEST(VolumeLabels, UdevEscapesAreUndone) {
    // An escape is \x with two hex digits and gives one byte. One cut short or with other
    // characters stays as written. The bytes are not converted to CP936.
    const struct {
        const char* encoded;
        const char* label;
    } cases[] = {{"CARD", "CARD"},
                 {"MY\\x20CARD", "MY CARD"},
                 {"\\xe5\\x8d\\xa1", "\xe5\x8d\xa1"},  // UTF-8 bytes of a CJK label
                 {"bad\\x2", "bad\\x2"},
                 {"bad\\xzz", "bad\\xzz"},
                 {"", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(pl::DecodeUdevLabel(c.encoded), c.label) << c.encoded;
    }
    EXPECT_EQ(pl::GetVolumeLabel("/dev/null"), "");
    EXPECT_EQ(pl::GetVolumeLabel("/no/such/device"), "");
}

// A card written by a camera or by Windows hides files with the DOS hidden
// attribute, not with a leading dot: FindFiles must mark both, or an empty
// card holding only hidden system files would count as holding files. Needs
// root, mkfs.vfat and a loop device; skips visibly elsewhere (CI containers).
class FatHiddenAttribute : public ::testing::Test {
  protected:
    // What the machine may lack skips the test, while a failing truncate is an error. After a skip
    // the body does not run, but TearDown still does.
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to loop-mount a FAT image";
        }
        image_ = tmp_.Path("card.img");
        mountPath_ = tmp_.Path("mnt");
        ::mkdir(mountPath_.c_str(), 0755);
        qvtest::ProgramResult r = qvtest::RunProgram({"/usr/bin/truncate", "-s", "8M", image_});
        ASSERT_EQ(r.status, 0) << r.err;
        r = qvtest::RunProgram({"/usr/sbin/mkfs.vfat", "-n", "QVCARD", image_});
        if (r.status != 0) {
            GTEST_SKIP() << "mkfs.vfat is not available: " << r.err;
        }
        r = qvtest::RunProgram({"/usr/bin/mount", "-o", "loop", "-t", "vfat", image_, mountPath_});
        if (r.status != 0) {
            GTEST_SKIP() << "no loop mount here: " << r.err;
        }
        // Set only once the mount has succeeded, so TearDown after a skip does not try to unmount.
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) {
            // Must come before tmp_ is destroyed, since a mount point in use cannot be removed. A
            // file still open on the card makes this fail.
            EXPECT_EQ(::umount2(mountPath_.c_str(), 0), 0);
        }
    }
    // Creates a file or folder on the card and gives it the DOS attributes.
    void Make(const std::string& name, bool folder, __u32 attributes) {
        const std::string path = mountPath_ + "/" + name;
        if (folder) {
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << name;
        } else {
            ASSERT_TRUE(qvtest::WriteFile(path, "x")) << name;
        }
        if (attributes != 0) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0) << name;
            // EXPECT rather than ASSERT, so the descriptor is closed even on failure; left open,
            // it would block the unmount.
            EXPECT_EQ(::ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &attributes), 0) << name;
            ::close(fd);
        }
    }
    qvtest::TempDir tmp_;
    std::string image_, mountPath_;
    bool mounted_ = false;
};

TEST_F(FatHiddenAttribute, FindFilesMarksDosHiddenEntries) {
    Make("visible.txt", false, 0);
    Make("hidden.txt", false, ATTR_HIDDEN);
    Make("system.bin", false, ATTR_SYS | ATTR_RO);
    Make("HIDDIR", true, ATTR_HIDDEN | ATTR_DIR);
    Make(".dotted", false, 0);
    std::map<std::string, bool> hidden;
    for (const pl::FindData& fd : pl::FindFiles(mountPath_ + "\\*")) {
        hidden[fd.name] = fd.isHidden;
    }
    // The whole map is compared, so an extra entry such as . or .. fails too, and the listing
    // order does not matter.
    const std::map<std::string, bool> expected = {{".dotted", true},
                                                  {"hidden.txt", true},
                                                  {"HIDDIR", true},
                                                  {"system.bin", false},
                                                  {"visible.txt", false}};
    EXPECT_EQ(hidden, expected);
    // Outside a FAT volume the attribute plays no part.
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("plain.txt"), "x"));
    EXPECT_FALSE(pl::FindFiles(tmp_.Path("plain.txt")).at(0).isHidden);
}

}  // namespace
