// production/macwrite.h - the camera's wireless MAC in fuse memory: write,
// read back, bring a bare MAC into colon form, check its head against the
// allowed heads.
//
// Called on a session's thread (the wireless-MAC step, the burn flows).
// Each request builds its own client for the address the caller passes, on
// port 80 with the session's camera account: the factory interface of the
// camera listens there whatever HTTP port the camera is configured with.
//
// Results:
//  - SetWirelessMac: true only for status 200 and a JSON reply whose
//    "Result" is exactly "Success" and whose "Wireless" equals the MAC sent
//    (case ignored); an empty MAC sends nothing. The request line, body,
//    status and reply are logged whatever the outcome.
//  - GetWirelessMac: true with `mac` = "Wireless" for status 200 and a JSON
//    reply holding that text; otherwise false with `mac` unchanged. Nothing
//    is logged.
//  - CheckWirelessMacHead: 0 when the MAC may be written, -1 when its head
//    matches none of the non-empty allowed heads (when either head has 8
//    characters or more).
#pragma once

#include <string>
#include <string_view>

class ProductionSession;

inline constexpr char kSetMacPath[] = "/NetSdk/Factory?cmd=SetMAC";

bool SetWirelessMac(ProductionSession& s, const std::string& ip, const std::string& mac);
bool GetWirelessMac(ProductionSession& s, const std::string& ip, std::string& mac);

// The request body: cJSON's formatted print of {"Wireless": mac}.
std::string SetMacBody(std::string_view mac);
// The reply judges of the two requests (pure; fuzzed).
bool JudgeSetMacReply(int status, std::string_view reply, std::string_view mac);
bool ReadGetMacReply(int status, std::string_view reply, std::string& mac);

// "0EA47D010203" -> "0E:A4:7D:01:02:03"; texts under four characters unchanged.
std::string FormatMacColons(std::string_view bare);
// A MAC as the factory server hands it out: exactly twelve hexadecimal
// digits, no separators. Anything else must never reach fuse memory.
bool IsBareMac(std::string_view text);

int CheckWirelessMacHead(const ProductionSession& s, std::string_view mac);
