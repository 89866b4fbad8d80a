// common/discoverymsg.h - the datagrams the discovery client sends: the
// HDS/1.1 search, the older HDS/1.0 and DNVR searches and the three
// "CMD * HDS/1.0" network set-up commands, byte for byte.
//
// Pure functions over their arguments; any thread. No datagram carries a
// terminating NUL, and no header has a blank after its colon.
//
// Set-up commands put the caller's values into the camera's own command
// line ("netconf set -ipaddr %s ...") and header lines, so every value is
// checked first: address, netmask and gateway as dotted IPv4, the MAC as six
// hexadecimal pairs, the port as digits, the device ID present and without
// blanks or control bytes, the credentials and Digest fields without control
// bytes (and the Digest fields without a double quote). A value that fails
// is refused and nothing is built.
#pragma once

#include <cstdint>
#include <random>
#include <string>

// The multicast group and ports of the discovery protocol.
inline constexpr char kDiscoveryGroup[] = "239.255.255.250";
inline constexpr std::uint16_t kDiscoveryMulticastPort = 8002;
inline constexpr std::uint16_t kDiscoveryBroadcastPort = 18002;

// The fixed Client-ID of the set-up commands (32 letters) and the host of
// the Digest variant's uri (a reserved name that never resolves).
inline constexpr char kSetupClientId[] = "QuorvexStationSetupCommandClient";
inline constexpr char kSetupDigestUriHost[] = "setup.quorvex.invalid";

// "Vorn" and 28 letters, each upper or lower case by a second draw.
std::string MakeClientId(std::mt19937& random);

// The lower-case MD5 of "++session++<seq>++content++{"Ver":"1.1"}++".
std::string SearchV11Checksum(int seq);
// The HDS/1.1 search (197 bytes with a 32-letter Client-ID).
std::string BuildSearchV11(const std::string& clientId, int seq);
// "SEARCH * HDS/1.0" with CSeq `seq`.
std::string BuildSearchV10(const std::string& clientId, int seq);
// The DNVR search, always CSeq 1.
std::string BuildSearchDnvr(const std::string& clientId);

// The set-up request: texts of fixed widths, NUL-terminated, zero-filled
// when built with `SModifyNetRequest request{}`.
struct SModifyNetRequest {
    char szReserved[32];  // not sent ("Admin" from the fixed-address move)
    char szIpAddr[32];
    char szNetmask[32];
    char szGateway[32];
    char szHttpPort[16];
    char szMac[32];
    char szDeviceId[64];
    char szUser[32];
    char szPassword[32];
};

// The Digest fields a caller supplies besides the request's user name (uri
// is kSetupDigestUriHost).
struct SDigestFields {
    std::string realm;
    std::string nonce;
    std::string response;
};

enum class SetupCommandKind {
    Basic,   // ModifyNetwork
    Soft,    // ModifyNetworkSoft: adds "X-Modify-Type: soft"
    Digest,  // ModifyNetworkDigest
};

// Results of BuildSetupCommand.
inline constexpr int kSetupBuilt = 0;
inline constexpr int kSetupNothing = 1;   // no value given: nothing to send
inline constexpr int kSetupRefused = -1;  // a value failed its check, or the body is too long

// The body: "netconf set" and " -ipaddr %s", " -netmask %s", " -gateway %s",
// " -hwaddr %s" for each value given, then "\r\nhttpport set -httpport %s"
// when a port is given (the body starts with it when only the port is
// given). It must fit the 256-byte buffer of the cameras' firmware with its
// NUL (255 characters at most).
inline constexpr std::size_t kSetupBodyMax = 255;
int BuildSetupBody(const SModifyNetRequest& request, std::string& body);
// The whole message, CSeq 0. `digest` is used by the Digest kind only.
int BuildSetupCommand(SetupCommandKind kind, const SModifyNetRequest& request,
                      const SDigestFields& digest, std::string& message);
