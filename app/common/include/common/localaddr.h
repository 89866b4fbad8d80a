// common/localaddr.h - the station's usable local IPv4 addresses, as the
// discovery client searches from them.
//
// EnumLocalAddresses lists, through getifaddrs, the IPv4 addresses of the
// interfaces that are up and running and not loopback, keeps those that
// IsValidHostIPv4 accepts (at most kMaxLocalAddresses, in the system's
// order) and returns them head-first: each new entry goes to the front, so
// the list runs in the reverse order of discovery and entry 0 is the last
// address found. Reentrant; any thread; it sees the interfaces of the
// calling thread's network namespace.
#pragma once

#include <string>
#include <vector>

struct LocalAddressEntry {
    char szAddress[16];  // dotted decimal
    char szNetmask[16];
};

inline constexpr int kMaxLocalAddresses = 32;

// 0 with the list (possibly empty), or the errno of getifaddrs with an
// empty list.
int EnumLocalAddresses(std::vector<LocalAddressEntry>& out);

// The address text of the first entry whose first two numbers equal those
// of the device address (entries "0.0.0.0" passed over); "" when none or
// when the device address is not four decimal numbers.
std::string FindLocalIpFor(const std::vector<LocalAddressEntry>& list, const char* deviceIp);
