// brisko/cardfiles.h - the Wi-Fi configuration files a camera reads from
// its memory card, the device-address counter behind them, and folder
// copies onto cards.
//
// The counter and its range live in "config.ini" ([Config] ipCount,
// [Range] ipBegin, ipEnd) and are re-read before every address and written
// back after it, so the numbering goes on across runs. Callers run these on
// the UI thread only.
//
// Card files:
//  (1) "production_test.ini" keeps every byte of a file that already had
//      [wifi] values except the four keys; a file without them gets a new
//      [wifi] section, a blank line and its whole earlier content (at most
//      kMaxCardFileBytes; a larger file is left untouched).
//  (2) A card gets no address when its file cannot be opened, and a file
//      this step created is removed again when no address can be made.
//  (3) SSID or PSK (and, in the static form of "ifcfg.wlan0", the netmask)
//      holding CR, LF or NUL is refused: it would add lines to the camera's
//      file.
//  (4) A card file (or the "wifi" folder) that is a symbolic link, a pipe
//      or a device is refused: a stick with a Linux file system may hold
//      one, and following it would read or write a file outside the card
//      (or wait for ever on a pipe).
//  (5) A rewritten file replaces the old one whole (a temporary file beside
//      it, renamed over it): a write that fails half-way, on a full card
//      say, leaves the earlier file as it was.
// Paths are CP936 texts with either separator.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "brisko/routerchannel.h"

namespace brisko {

inline constexpr std::size_t kMaxCardFileBytes = 1024 * 1024;

// 1 <= begin < end <= 254 and end - begin >= cards - 1.
bool IsIpRangeValid(int begin, int end, int cards);

struct IpCounter {
    int counter = 0;
    int begin = 0;
    int end = 0;
};

// The counter and range of the settings file at `path`; `cards` is the
// number of inserted cards. An invalid range is reset once ([Range] ipBegin
// default 10, ipEnd a+cards-1 when the cards do not fit, else a+5) and the
// counter restarts at its begin; false when the range is still invalid.
bool LoadIpRange(const std::string& path, IpCounter& state, int cards);
bool LoadIpCounter(const std::string& path, IpCounter& state, int cards);
void SaveIpCounter(const std::string& path, const IpCounter& state);
// Takes the next number of the range and writes the counter back; nullopt
// when the range is invalid.
std::optional<int> TakeDeviceNumber(const std::string& path, IpCounter& state, int cards);

// The router's first three octets and `n` (classic), or with last octet
// (n mod 10) * 11 + 11 (compatible); empty when `routerIp` is no address.
std::string MakeDeviceAddress(std::string_view routerIp, int n, bool compatible);

// True when the text may go into a key=value line.
bool IsSafeLineValue(std::string_view value);

// True when `path` names a symbolic link or an entry that is neither a
// regular file nor a folder; false when it names nothing.
bool IsLinkOrSpecialFile(const std::string& path);

struct CardWifi {
    std::string ssid, psk;
    std::string gateway;
    bool gatewayFromCombo = false;  // an empty one gets its red line
};

// Writes "<card>\production_test.ini". `takeAddress` is called once the file
// is open and gives the device address, or nullopt.
void WriteProductionTestIni(const std::string& card, const CardWifi& wifi,
                            const std::function<std::optional<std::string>()>& takeAddress,
                            const LogSink& log);

// The text of "wifi\ifcfg.wlan0": DHCP, or a static address.
std::string PtzWifiText(bool staticAddress, std::string_view ssid, std::string_view psk,
                        std::string_view ip, std::string_view netmask, std::string_view gateway);

struct PtzWifi {
    bool staticAddress = false;
    std::string ssid, psk, netmask, gateway;
};
// Writes "<card>\wifi\ifcfg.wlan0"; `show` replaces the log's text. False
// when the card was refused or its file could not be opened: the caller
// stops there for that card.
bool WritePtzWifiConfig(const std::string& card, const PtzWifi& wifi,
                        const std::function<std::optional<std::string>()>& takeAddress,
                        const LogSink& log, const std::function<void(std::string_view)>& show);

// Copies the tree of `source` into `target` (created when missing),
// overwriting files; never follows a link to a folder, in the source or in
// the target (a target folder that is a link is a failed copy). CopyFolder
// ignores failed copies; CopyFolderCounted returns false when any failed (or
// when either path is empty).
void CopyFolder(const std::string& source, const std::string& target);
bool CopyFolderCounted(const std::string& source, const std::string& target);

}  // namespace brisko
