// brisko/systemactions.h - what Brisko asks of the PC beyond its own files:
// the memory cards that are inserted.
//
// A card is a mounted file system on a removable device (pl/volume.h). Cards
// are known by their device node: after a remount the mount path may differ,
// so callers list the cards again at each use. A card whose mount folder the
// path calls would read as another folder (a backslash in its label) is not
// listed, nor (among the PC's own) one whose mount folder, as those calls
// name it, is not on the card's device (MountFolderIsOnDevice).
//
// No command interpreter: formatting, the PC address and the open actions
// are argument vectors or library calls, every path one argument. Only a
// device that ListCards() offers, still at the mount path the caller
// names, is ever formatted. ListCards,
// FileSystemName and FreeBytes may be called from any thread; the others
// from the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisko {

struct Card {
    std::string device;     // "/dev/sdb1"
    std::string mountPath;  // CP936
    std::string label;      // the volume label, as the file system holds it
};

enum class FileSystem { Fat32, ExFat };

// The PC's new address on its network connection.
struct PcAddress {
    std::string connection;  // the network connection's name; empty: the one on `interfaceName`
    std::string interfaceName;
    std::string ip, gateway;
    int prefix = 24;
};

struct ActionResult {
    bool ok = false;
    std::string why;  // the program's first error line, or our own text
};

// Runs the dialog's messages until done() or the time-out (ms); true when
// done.
using PumpingWait = std::function<bool(const std::function<bool()>& done, unsigned timeoutMs)>;

class ISystemActions {
  public:
    virtual ~ISystemActions() = default;
    // The inserted cards, by device node.
    virtual std::vector<Card> ListCards() = 0;
    // "FAT32", "FAT", "exFAT", "NTFS" ...; empty when unknown.
    virtual std::string FileSystemName(const Card& card) = 0;
    virtual std::optional<std::uint64_t> FreeBytes(const Card& card) = 0;
    // Formats the card; `done` runs once, on any thread.
    virtual void StartFormat(const Card& card, FileSystem fs,
                             std::function<void(bool ok, std::string why)> done) = 0;
    // Reads the connection's ipv4 method, addresses and gateway, stores the
    // new ones and brings the connection up; when that fails (or nmcli was
    // cut off), the read settings are stored and brought up again, and `why`
    // says whether they were.
    virtual ActionResult SetPcAddress(const PcAddress& address, const PumpingWait& wait) = 0;
    // Opens a file or folder (CP936) in the desktop.
    virtual bool Open(std::string_view path) = 0;
};

struct SystemActionsOptions {
    // The inserted cards; empty: the removable volumes of this PC. Tests
    // name a device of their udisks mock here.
    std::function<std::vector<Card>()> listCards;
    std::string nmcliPath = "/usr/bin/nmcli";
    unsigned nmcliTimeoutMs = 30000;
    std::function<bool(std::string_view)> open;  // the desktop's opener
};

// The PC's own: cards from the mount table and sysfs (labels from udev),
// formatting through udisks2 on a worker (the card keeps a label that the
// new file system can hold), the address through nmcli.
std::shared_ptr<ISystemActions> MakeSystemActions(SystemActionsOptions options = {});

// True when the card's mount folder, as the path calls name it, is a folder
// of the file system on the card's device. The mount folder is named after
// the card's label: a label with a character the station's code page lacks
// reads back with a "?" in its place, which names another folder (that of a
// card labelled "?", say), and every file meant for this card would go
// there. The PC's own cards are offered only when this holds.
bool MountFolderIsOnDevice(const Card& card);

// A contiguous netmask's prefix length, or -1.
int NetmaskPrefix(std::string_view netmask);

}  // namespace brisko
