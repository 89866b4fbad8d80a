// production/uidfetch.h - the identities the factory server allocates to a
// scanned serial number before they are burned: the cloud UID and, as the
// model's burn switches ask, the wired MAC, the wireless MAC and the device
// code (the RTMP SN of Tuya cameras).
//
// Called on a session's test thread. The request follows ServerGet's
// convention (production/factory.h); every query value is percent-encoded.
//
// Results:
//  - GetUidFromServer: 1 with the allocation filled; -1 after three failed
//    requests (each logged "请求三码失败 ErrCode"), for a reply without a
//    "data" object, and when a required member is missing, has the wrong
//    type or is longer than its field (nothing is ever stored cut), or a
//    "mac"/"wmac" is not twelve hexadecimal digits ("三码数据mac无效"); the
//    members read before the failing one stay filled. With the session's
//    decoding switch on, a UID longer than 32 characters is a token and is
//    replaced by its decoding; a token that does not decode leaves the UID
//    empty.
//  - ReadUidAllocation (pure; fuzzed): the reply judge of the above, 1 or
//    -1, `problem` naming the member at fault.
//  - DecodeUidWithPublicKey: the number of bytes recovered from a Base64
//    token signed with the factory server's private key, checked with
//    "formal_pub.pem" of the program folder (its first 512 bytes); -1 when
//    the token has 512 characters or more, the key file is missing or holds
//    no key, the module cannot be loaded or the token does not verify. The
//    failure lines go to the main log; nothing to standard output or error.
//    The RSA work is done by the UID key module (libqvuidkey.so in the
//    program folder), loaded for the call only.
//  - GetSystemErrorText: the Windows wording of a system error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class ProductionSession;
struct BurnFlags;

// What the factory server allocated; the sizes are limits.
struct UidAllocation {
    static constexpr size_t kUidMax = 1023, kMacMax = 31, kDeviceCodeMax = 63;
    std::string uid;
    std::string mac;         // colon form
    std::string wmac;        // colon form
    std::string deviceCode;  // as delivered
    int32_t uid_number = 0;
    int32_t mac_number = 0;
    int32_t wmac_number = 0;
    int32_t deviceCode_number = 0;
};

// Which members a request asked for (0 or 1 each).
struct UidRequestFlags {
    int mac = 0;
    int wmac = 0;
    int deviceCode = 0;
};

inline constexpr char kGetUidPath[] = "ProductionApi/getUid";
inline constexpr char kUidPublicKeyFile[] = "formal_pub.pem";
inline constexpr size_t kUidTokenMax = 511;  // characters of a token that can be decoded

UidRequestFlags UidFlagsFor(const BurnFlags& flags);
int GetUidFromServer(ProductionSession& s, std::string_view sn, UidAllocation& out,
                     BurnFlags flags);
int ReadUidAllocation(std::string_view reply, const UidRequestFlags& flags, UidAllocation& out,
                      std::string& problem);
int DecodeUidWithPublicKey(std::string_view token, std::string& uid);
std::string GetSystemErrorText(int code);
