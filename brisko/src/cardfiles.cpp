// Card Wi-Fi files, the device-address counter and folder copies
// (brisko/cardfiles.h).
#include "brisko/cardfiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "common/ipv4addr.h"
#include "pl/file.h"
#include "pl/path.h"
#include "pl/profile.h"
#include "pl/str.h"

namespace brisko {
namespace {

// Writes the Wi-Fi settings files of a card, hands out device numbers from a range kept in a
// profile file, and copies folder trees. Both settings writers take the same path: they refuse
// values that would break a line, refuse links, open or create the file, and then ask the
// takeAddress callback for an address. A failure before that point therefore never calls it.
// TakeDeviceNumber and MakeDeviceAddress are the pieces such an address can be made from: the
// first loads, checks and advances the counter in the profile, the second joins the number to the
// router's network part.
constexpr std::size_t kKeyBuffer = 64;  // 63 characters

// Uses lstat, so a link is judged itself and not by what it points to. A path that does not exist
// or cannot be examined gives false, which lets callers go on to create it. Pipes, sockets and
// devices count as special.
bool IsLinkOrSpecial(const std::string& path) {
    struct stat st {};
    if (::lstat(pl::NativePath(path).c_str(), &st) != 0) {
        return false;
    }
    return S_ISLNK(st.st_mode) || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
}

// A link to a folder gives false here, since lstat does not follow it.
bool IsFolderNotLink(const std::string& path) {
    struct stat st {};
    return ::lstat(pl::NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies depth first. The flag ok is only ever cleared, never set again, so one failure anywhere
// in the tree reaches the first caller while the remaining entries are still copied. A refused
// target ends just its own branch.
void CopyTree(const std::string& source, const std::string& target, bool& ok) {
    // A folder of the card that is a link would take the copies out of the
    // card.
    if (IsLinkOrSpecial(target)) {
        ok = false;
        return;
    }
    pl::CreateDirectory(target);
    for (const pl::FindData& entry : pl::FindFiles(source + "\\*")) {
        const std::string from = source + "\\" + entry.name;
        const std::string to = target + "\\" + entry.name;
        if (entry.isDir) {
            // A linked folder in the source is passed over without clearing ok. Following it could
            // leave the source tree, or recurse without end if it pointed to one of its own
            // parents.
            if (IsFolderNotLink(from)) {
                CopyTree(from, to, ok);
            }
            continue;
        }
        if (!pl::CopyFile(from, to, false)) {
            ok = false;
        }
    }
}

// The whole file, or nullopt when it is larger than the cap.
std::optional<std::string> ReadCapped(pl::File& file) {
    std::string content;
    char buf[8192];
    for (;;) {
        const std::size_t n = file.Read(buf, sizeof buf);
        if (n == 0) {
            return content;
        }
        content.append(buf, n);
        // Tested after each append, so memory use stays within the cap plus one 8192-byte buffer.
        // A file of exactly kMaxCardFileBytes is still accepted.
        if (content.size() > kMaxCardFileBytes) {
            return std::nullopt;
        }
    }
}

void LogOpenFailure(const LogSink& log, const pl::FileError& err) {
    log(pl::str::Format("打开配置文件失败，错误码：%s\r\n", err.CauseText().c_str()), false);
}

void LogLinkRefused(const LogSink& log, const std::string& path) {
    log(pl::str::Format("配置文件是链接或特殊文件，未修改：%s", path.c_str()), false);
}

// Replaces a card file whole (a cut write would lose the earlier content);
// on failure logs the cause and removes the file when this write made it.
bool ReplaceCardFile(const std::string& path, const std::string& text, bool existed,
                     const LogSink& log) {
    if (pl::ReplaceFileWhole(path, text)) {
        return true;
    }
    // errno is saved first because building the error object and formatting the message may change
    // it.
    const int e = errno;
    const pl::FileError failure(pl::FileError::CauseFromErrno(e), e, path);
    log(pl::str::Format("写入配置文件失败：%s", failure.CauseText().c_str()), false);
    if (!existed) {
        pl::DeleteFile(path);
    }
    return false;
}

}  // namespace

// Both ends belong to the range, so it must hold at least as many numbers as there are cards: 10
// to 15 serves 6 cards (15 - 10 >= 5) but not 7. Even a single card needs two numbers, as begin
// must be below end. The bounds are tested before the subtraction, which therefore cannot
// overflow.
bool IsIpRangeValid(int begin, int end, int cards) {
    return begin >= 1 && begin < end && end <= 254 && end - begin >= cards - 1;
}

namespace {

// Keeps ipBegin and moves only ipEnd; missing keys start from 10 and 15. With 10 to 12 and 8 cards
// the span is 3, so the end becomes 10 + 7 = 17. When the cards already fit the span, the end is
// set to begin + 5: 200 to 300 with 4 cards becomes 200 to 205.
void ResetIpRange(const std::string& path, int cards) {
    const int a = pl::ProfileInt(path, "Range", "ipBegin", 10);
    const int b = pl::ProfileInt(path, "Range", "ipEnd", 15);
    // In 64 bits: the file may hold any int at either end, and a widened
    // end beyond int is written as the largest int (still no valid range).
    const std::int64_t span = static_cast<std::int64_t>(b) - a + 1;
    const std::int64_t wanted =
        static_cast<std::int64_t>(a) + (cards > span ? static_cast<std::int64_t>(cards) - 1 : 5);
    const int end = static_cast<int>(std::clamp<std::int64_t>(wanted, INT_MIN, INT_MAX));
    pl::WriteProfileString(path, "Range", "ipBegin", std::to_string(a));
    pl::WriteProfileString(path, "Range", "ipEnd", std::to_string(end));
}

// A missing key reads as 0, which IsIpRangeValid refuses, so an absent range leads to the reset.
// The state receives both ends even when the result is false; its counter is left alone.
bool ReadRange(const std::string& path, IpCounter& state, int cards) {
    state.begin = pl::ProfileInt(path, "Range", "ipBegin", 0);
    state.end = pl::ProfileInt(path, "Range", "ipEnd", 0);
    return IsIpRangeValid(state.begin, state.end, cards);
}

}  // namespace

// With a usable range the counter stays as the caller set it. Only the reset path moves it to the
// start of the range.
bool LoadIpRange(const std::string& path, IpCounter& state, int cards) {
    if (ReadRange(path, state, cards)) {
        return true;
    }
    // One reset and one re-check: a range the reset cannot mend (ipBegin 0,
    // or an end past 254) stays invalid instead of resetting for ever.
    ResetIpRange(path, cards);
    const bool valid = ReadRange(path, state, cards);
    state.counter = state.begin;
    return valid;
}

// The stored count is read before the range, because LoadIpRange may replace it with the start of
// a reset range. In the other order the old count would overwrite that start.
bool LoadIpCounter(const std::string& path, IpCounter& state, int cards) {
    state.counter = pl::ProfileInt(path, "Config", "ipCount", 0);
    return LoadIpRange(path, state, cards);
}

void SaveIpCounter(const std::string& path, const IpCounter& state) {
    pl::WriteProfileString(path, "Config", "ipCount", std::to_string(state.counter));
}

// Returns the number to use now and stores the one after it. With the range 10 to 15, a stored 15
// returns 15 and saves 10, while a missing count reads as 0, returns 10 and saves 11. The next
// number is saved before the caller has used this one, so a later failure does not give the number
// back.
std::optional<int> TakeDeviceNumber(const std::string& path, IpCounter& state, int cards) {
    if (!LoadIpCounter(path, state, cards)) {
        return std::nullopt;
    }
    int n = state.counter;
    if (n < state.begin || n > state.end) {
        n = state.begin;
    }
    state.counter = n + 1 > state.end ? state.begin : n + 1;
    SaveIpCounter(path, state);
    return n;
}

// Keeps the first three octets of the router and replaces the last one. An unreadable router
// address gives an empty string, which the file writers treat as no address.
std::string MakeDeviceAddress(std::string_view routerIp, int n, bool compatible) {
    std::uint32_t address = 0;
    if (!ParseDottedIPv4(routerIp, address)) {
        return {};
    }
    // The compatible form depends on the last decimal digit of n alone and gives multiples of 11
    // from 11 to 110: n = 10 gives 0 * 11 + 11 = 11, n = 12 gives 33 and n = 19 gives 110.
    const int last = compatible ? (n % 10) * 11 + 11 : n;
    return pl::str::Format("%d.%d.%d.%d", static_cast<int>(address >> 24),
                           static_cast<int>((address >> 16) & 0xFF),
                           static_cast<int>((address >> 8) & 0xFF), last);
}

bool IsSafeLineValue(std::string_view value) {
    // The length 3 is passed explicitly because a view made from the bare literal would stop at
    // its NUL. A line break in a value would start a new line in the settings file, and a NUL
    // would cut the value where it is passed on through c_str().
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool IsLinkOrSpecialFile(const std::string& path) {
    return IsLinkOrSpecial(path);
}

void WriteProductionTestIni(const std::string& card, const CardWifi& wifi,
                            const std::function<std::optional<std::string>()>& takeAddress,
                            const LogSink& log) {
    if (!IsSafeLineValue(wifi.ssid) || !IsSafeLineValue(wifi.psk)) {
        log("路由器SSID或密码含有换行符，未写入配置文件", false);
        return;
    }
    const std::string path = card + "\\production_test.ini";
    if (IsLinkOrSpecialFile(path)) {
        LogLinkRefused(log, path);
        return;
    }
    // Must be asked before Open, which creates a missing file. The answer decides later whether a
    // failure may delete the file.
    const bool existed = pl::FileExists(path);
    std::string earlier;
    {
        // The block ends the life of the file object before the profile calls and the replacement
        // below work on the same path.
        pl::File file;
        pl::FileError err;
        if (!file.Open(path,
                       pl::File::modeReadWrite | pl::File::modeCreate | pl::File::modeNoTruncate |
                           pl::File::shareDenyNone,
                       &err)) {
            LogOpenFailure(log, err);
            return;
        }
        std::optional<std::string> content;
        try {
            content = ReadCapped(file);
        } catch (const pl::FileError& e) {
            LogOpenFailure(log, e);
            return;
        }
        if (!content) {
            log(pl::str::Format("配置文件过大，未修改：%s", path.c_str()), false);
            return;
        }
        earlier = std::move(*content);
    }

    // Asked for only after the card file has been opened and read, so none of the failures above
    // uses up an address.
    const std::optional<std::string> ip = takeAddress();
    if (!ip || ip->empty()) {
        log("获取设备IP失败，未写入配置文件", false);
        if (!existed) {
            pl::DeleteFile(path);
        }
        return;
    }
    // This is a warning only; the file is still written, with an empty gw.
    if (wifi.gatewayFromCombo && wifi.gateway.empty()) {
        log("获取IP为空，请重启工具！！", false);
    }

    const char* keys[] = {"ssid", "psk", "ip", "gw"};
    bool anyValue = false;
    for (const char* key : keys) {
        // One non-empty value among the four keys is enough to choose the update in place. Only
        // emptiness matters here, so a value cut to the buffer size does no harm.
        anyValue = anyValue || !pl::ProfileString(path, "wifi", key, "", kKeyBuffer).empty();
    }
    // Paired with keys by index, so both arrays must keep the same order and length.
    const std::string values[] = {wifi.ssid, wifi.psk, *ip, wifi.gateway};
    if (anyValue) {
        const bool written = pl::UpdateProfile(path, [&](pl::IniDocument& doc) {
            for (int i = 0; i < 4; ++i) {
                if (!doc.Set("wifi", keys[i], values[i])) {
                    return false;
                }
            }
            return true;
        });
        if (!written) {
            log(pl::str::Format("写入配置文件失败：%s", path.c_str()), false);
            return;
        }
    } else {
        // No key had a value, so a new section is put in front and whatever the file held before
        // follows it unchanged after a blank line.
        const std::string text =
            pl::str::Format("[wifi]\r\nssid=%s\r\npsk=%s\r\nip=%s\r\ngw=%s\r\n", wifi.ssid.c_str(),
                            wifi.psk.c_str(), ip->c_str(), wifi.gateway.c_str()) +
            "\r\n" + earlier;
        if (!ReplaceCardFile(path, text, existed, log)) {
            return;
        }
    }
    log(pl::str::Format("[wifi]\r\nssid=%s\r\npsk=%s\r\nip=%s\r\ngw=%s", wifi.ssid.c_str(),
                        wifi.psk.c_str(), ip->c_str(), wifi.gateway.c_str()),
        true);
}

// Line breaks are added in front of each further key, so the text ends without one. The ip,
// netmask and gateway arguments are used only in the static form.
std::string PtzWifiText(bool staticAddress, std::string_view ssid, std::string_view psk,
                        std::string_view ip, std::string_view netmask, std::string_view gateway) {
    std::string text = staticAddress ? "DHCP=no\r\n" : "DHCP=yes\r\n";
    text += "DHCP_DNS=yes\r\nWIFI_SSID=";
    text.append(ssid);
    text += "\r\nWIFI_PSK=";
    text.append(psk);
    text += "\r\nWIFI_KEY_MGMT=WPA2-PSK";
    if (staticAddress) {
        text += "\r\nIP=";
        text.append(ip);
        text += "\r\nNETMASK=";
        text.append(netmask);
        text += "\r\nGATEWAY=";
        text.append(gateway);
    }
    return text;
}

// Returns false when it stops before asking for an address: bad values, a link, or a file that
// does not open. After that point it returns true, also when no address came or the write failed,
// and those cases are only logged. The show callback gets the settings text only after a
// successful write.
bool WritePtzWifiConfig(const std::string& card, const PtzWifi& wifi,
                        const std::function<std::optional<std::string>()>& takeAddress,
                        const LogSink& log, const std::function<void(std::string_view)>& show) {
    if (!IsSafeLineValue(wifi.ssid) || !IsSafeLineValue(wifi.psk)) {
        log("路由器SSID或密码含有换行符，未写入配置文件", false);
        return false;
    }
    // The netmask comes from the router's answer as well and is a line of
    // the static form.
    if (wifi.staticAddress && !IsSafeLineValue(wifi.netmask)) {
        log("路由器子网掩码含有换行符，未写入配置文件", false);
        return false;
    }
    const std::string folder = card + "\\wifi";
    const std::string path = folder + "\\ifcfg.wlan0";
    // Both are tested because lstat follows links in the leading folders of a path and examines
    // only its last part. The test must come before the folder and file are created.
    if (IsLinkOrSpecialFile(folder) || IsLinkOrSpecialFile(path)) {
        LogLinkRefused(log, path);
        return false;
    }
    pl::CreateDirectory(folder);
    const bool existed = pl::FileExists(path);
    pl::File file;
    pl::FileError err;
    // Opened without truncating: a card that gets no address keeps its file.
    if (!file.Open(path,
                   pl::File::modeReadWrite | pl::File::modeCreate | pl::File::modeNoTruncate |
                       pl::File::shareDenyNone,
                   &err)) {
        show(pl::str::Format("打开配置文件失败，%s\r\n请先格式化", err.CauseText().c_str()));
        return false;
    }
    const std::optional<std::string> ip = takeAddress();
    if (!ip || ip->empty()) {
        file.Close();
        log("获取设备IP失败，未写入配置文件", false);
        if (!existed) {
            pl::DeleteFile(path);
        }
        return true;
    }
    const std::string text =
        PtzWifiText(wifi.staticAddress, wifi.ssid, wifi.psk, *ip, wifi.netmask, wifi.gateway);
    // Closed before the replacement, which writes the same path anew.
    file.Close();
    if (!ReplaceCardFile(path, text, existed, log)) {
        return true;
    }
    show(text);
    return true;
}

// For callers that do not need the outcome: the flag collected by CopyTree is dropped.
void CopyFolder(const std::string& source, const std::string& target) {
    bool ok = true;
    CopyTree(source, target, ok);
}

bool CopyFolderCounted(const std::string& source, const std::string& target) {
    // With an empty source, CopyTree would search from the root, as its pattern is the source
    // followed by a separator and a star.
    if (source.empty() || target.empty()) {
        return false;
    }
    // CopyTree creates the target before listing the source and ok starts as true, so a listing
    // without entries would otherwise count as success.
    if (!pl::IsDirectory(source)) {
        return false;
    }
    bool ok = true;
    CopyTree(source, target, ok);
    return ok;
}

}  // namespace brisko
