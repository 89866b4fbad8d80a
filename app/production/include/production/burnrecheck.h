// production/burnrecheck.h - after an identity burn, what the camera
// reports compared with the factory server's record of its serial number.
//
// Called on a session's test thread. Every mismatch is shown in the status
// line (and so logged) with UIDs and RTMP SNs masked (production/
// secretmask.h); nothing retries.
//
// Results:
//  - RecheckBurnedIds: 1 all checks passed; 0 a value was missing or not
//    read (also an RTMP SN that is empty or differs, and a UID or wired MAC
//    the server's record lacks: "服务器uid错误", "服务器mac错误"); 18 UID mismatch;
//    17 wired MAC mismatch; 16 wireless MAC mismatch. On success the UID
//    and wired MAC read are kept in label.burned, the wireless MAC read in
//    fields.wirelessMac.
//  - CompareBurnedUid (pure; fuzzed): 0 equal, else 18 with the mismatch's
//    text in `problem`. With decoding on both UIDs are "id:imei:password";
//    one without two colons is a mismatch, and neither is read past its end.
#pragma once

#include <string>
#include <string_view>

class ProductionSession;
struct SnServerRecord;
struct BurnFlags;

inline constexpr char kDeviceInfoPath[] = "/NetSDK/System/deviceInfo";

int RecheckBurnedIds(ProductionSession& s, const SnServerRecord& record, const BurnFlags& flags);
int CompareBurnedUid(bool decode, std::string_view camera, std::string_view server,
                     std::string_view imei, std::string& problem);
