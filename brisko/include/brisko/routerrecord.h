// brisko/routerrecord.h - one answer of a device to Brisko's search, and
// the rules for what counts as the station's test router.
//
// DiscoveredRouter is a fresh zeroed record per received datagram: fixed
// widths, every field always NUL-terminated within its width. A value that
// does not fit is cut at the width without splitting a GBK character
// (CutTextBytes): answers come from the network and are never trusted to
// fit. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace brisko {

struct DiscoveredRouter {
    char szCloudId[32];
    char szIp[32];
    char szNetmask[32];
    char szHttpPort[16];
    char szGateway[32];
    char szDeviceId[64];
    char szMac[32];
    char szModel[50];
    char szEssid[50];
    char szPsk[50];
};

// Copies at most width-1 bytes of `value` into `field` (never ending inside
// a double-byte character) and terminates it; width 0 writes nothing.
void CutTextBytes(char* field, std::size_t width, std::string_view value);

template <std::size_t N>
void CutTextBytes(char (&field)[N], std::string_view value) {
    CutTextBytes(field, N, value);
}

// The four router types, compared exactly: "REPEATER", "GATEWAY", "T9M-4G",
// "T9M-2".
bool IsRouterModel(std::string_view model);
// The gateway family keeps its channel elsewhere: a model beginning with
// "T9M-4G" or "T9M-2".
bool IsGatewayModel(std::string_view model);

}  // namespace brisko
