// production/chipwrite.h - the identity record written into a camera's
// encryption chip: SN, UID, device ID, wired MAC, key and the maker and
// model marks, sent in one PUT that the camera checks with a digest of the
// SN.
//
// Called on a session's test thread. The record's settings are [User] of
// Quorvex.ini (the session's settings path): MdlMark1/2 and ODMMark1/2
// (hexadecimal, empty or unreadable 0), UserKey, bNewSnGetUid (1), UserUid
// and UserDid. UserKey is kept protected ("DP1:...") like the camera
// password: a plain value is rewritten protected when read (the file made
// 0600). The digest's salt is the secret ChipDigestSalt (10 characters) of
// the station's secrets file. Neither the salt, UserKey nor the digest is
// ever logged or printed, also not when the camera's answer repeats the
// record's key, the digest or the password of its UID ("identity:IMEI:
// password"; each written "******" there).
//
// Results of SetEncryptionChip (in `result`):
//    0 the camera answered 200 (its last reply line logged "writeSNResult:");
//   -3 no request could be made;
//   -4 no digest or no key: a missing or wrong-length salt, an SN that
//      makes the digest text longer than 127 characters, an unreadable
//      protected UserKey (logged with the cause, nothing sent);
//   -5 the camera answered another status ("返回值不等于 200，Value：");
//   -6 a transport failure, a refused or silent camera included
//      ("http request err, errCode:").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/httptransport.h"

class ProductionSession;

inline constexpr char kChipWritePath[] = "/Netsdk/Production/SetEncryptionChip";
inline constexpr char kChipDigestSaltSecret[] = "ChipDigestSalt";
inline constexpr size_t kChipDigestSaltLength = 10;

// What the chip record holds, before it is printed.
struct ChipRecord {
    uint32_t userMac[8] = {};
    uint32_t odmMark[2] = {};
    uint32_t mdlMark[2] = {};
    std::string sn, key, uid, deviceId;
};

// The MD5 (32 lower-case hex digits) of SN + "_" + salt; false with
// `problem` (naming the cause, never the value) when it cannot be made.
bool MakeChipDigest(std::string_view sn, std::string& digest, std::string& problem);
// "%x:%x:%x:%x:%x:%x" into the first six numbers; parsing stops at the
// first field that fails, the rest stay 0.
void ParseChipMac(std::string_view mac, uint32_t out[8]);
// A hexadecimal mark; empty or unreadable text gives 0.
uint32_t ParseChipMark(std::string_view text);
// cJSON's formatted print of {"SnNumberDate":{...}}.
std::string ChipRequestBody(const ChipRecord& record);
// [User] UserKey opened (see above); false with `problem` naming the key.
bool ReadUserKey(const std::string& iniPath, std::string& key, std::string& problem);

void SetEncryptionChip(ProductionSession& s, const std::string& ip, std::string_view port,
                       uint32_t word, std::string_view sn, std::string_view uid, int& result,
                       std::string_view mac, std::string_view key);

namespace production::test {
// Other budgets for the chip request (nullptr: 10000/6000/10000 ms, 3
// connect attempts).
void SetChipClientBudgets(const qvcommon::HttpBudgets* budgets);
}  // namespace production::test
