// Local IPv4 addresses (see common/localaddr.h).
#include "common/localaddr.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "common/devsearchinfo.h"
#include "common/ipv4addr.h"
#include "pl/str.h"

// Collects the station's usable IPv4 addresses and picks the one that fits a given device.
// EnumLocalAddresses filters the system's interface list into entries of address and netmask text,
// and FindLocalIpFor later searches such a list by comparing the first two numbers of each
// address. The output is emptied first and filled only at the end, so a failure returns an error
// number with an empty list. FourNumbers does the strict text parsing for both sides of that
// comparison.
int EnumLocalAddresses(std::vector<LocalAddressEntry>& out) {
    out.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        // EIO stands in when errno is 0, because a return of 0 means success to the caller.
        return errno != 0 ? errno : EIO;
    }
    std::vector<LocalAddressEntry> found;
    for (ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
        if (ifa->ifa_addr == nullptr || ifa->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        const unsigned flags = ifa->ifa_flags;
        if ((flags & IFF_UP) == 0 || (flags & IFF_RUNNING) == 0 || (flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        const auto* addr = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr);
        if (!IsValidHostIPv4(ntohl(addr->sin_addr.s_addr))) {
            continue;
        }
        if (static_cast<int>(found.size()) >= kMaxLocalAddresses) {
            break;
        }
        LocalAddressEntry entry{};
        CopySearchField(entry.szAddress, FormatIPv4(ntohl(addr->sin_addr.s_addr)));
        std::uint32_t mask = 0;
        // An interface without an IPv4 netmask keeps mask 0 and is still listed.
        if (ifa->ifa_netmask != nullptr && ifa->ifa_netmask->sa_family == AF_INET) {
            mask = ntohl(reinterpret_cast<const sockaddr_in*>(ifa->ifa_netmask)->sin_addr.s_addr);
        }
        CopySearchField(entry.szNetmask, FormatIPv4(mask));
        found.push_back(entry);
    }
    freeifaddrs(list);
    // The list is handed over in reverse: the last interface accepted comes first, which matters
    // to callers that take the front entry.
    out.assign(found.rbegin(), found.rend());
    return 0;
}

namespace {

// Four decimal numbers separated by dots and nothing after them, each read
// as the stations' sscanf "%d.%d.%d.%d" would; a number beyond int makes the
// text no address (sscanf's result would be undefined; a wrapped
// "4294967488" would read as 192).
bool FourNumbers(const char* text, int n[4]) {
    if (text == nullptr) {
        return false;
    }
    const std::string_view s(text);
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && (pos >= s.size() || s[pos++] != '.')) {
            return false;
        }
        pl::str::ScannedNumber v;
        // The limit is one above INT_MAX so that -2147483648 still fits; a positive 2147483648 is
        // refused by the last condition.
        if (!pl::str::ScanNumber(s, pos, 10, static_cast<uint64_t>(INT_MAX) + 1, v) || v.beyond ||
            (!v.negative && v.value > static_cast<uint64_t>(INT_MAX))) {
            return false;
        }
        // Negating in long long keeps 2147483648 from overflowing before it becomes INT_MIN.
        const auto magnitude = static_cast<long long>(v.value);
        n[i] = static_cast<int>(v.negative ? -magnitude : magnitude);
    }
    return pos == s.size();
}

}  // namespace

std::string FindLocalIpFor(const std::vector<LocalAddressEntry>& list, const char* deviceIp) {
    int dev[4];
    if (!FourNumbers(deviceIp, dev)) {
        return {};
    }
    for (const LocalAddressEntry& entry : list) {
        if (std::strcmp(entry.szAddress, "0.0.0.0") == 0) {
            continue;
        }
        int local[4];
        if (FourNumbers(entry.szAddress, local) && local[0] == dev[0] && local[1] == dev[1]) {
            return entry.szAddress;
        }
    }
    return {};
}
