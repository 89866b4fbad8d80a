// common/devsearchinfo.h - the record of one camera found by discovery, the
// list the discovery client collects them in, and the small text rules that
// fill it.
//
// SDevSearchInfo is a plain record of fixed char arrays (704 bytes) that the
// device manager queues, the preview windows take and the test session
// copies. Every field is a NUL-terminated 8-bit text that fits in its width;
// the texts are the bytes the camera sent, never converted. A record built
// with `SDevSearchInfo info{}` is zero-filled (all texts empty).
//
// Promises:
//  (1) CopySearchField writes at most min(limit, width - 1) bytes of the
//      value, stops at an embedded NUL and always terminates the field, so
//      no value from the network can leave a field unterminated.
//  (2) CloudIdFromDeviceId changes the cloud ID only for a device ID of
//      exactly 14 characters (see there).
//  (3) SSearchReplyNode lists run newest first (PushSearchReply puts a node
//      at the head); FreeSearchReplyList frees a whole list and empties the
//      caller's head.
// Everything here is reentrant; a list belongs to the thread that built it.
#pragma once

#include <cstddef>
#include <string_view>

struct SDevSearchInfo {
    char szDeviceType[32];  // "Device-Type" (JSON) or "Device-Name=" (key=value)
    char szDeviceModel[32];
    char szCloudId[32];
    char szIpAddr[32];
    char szNetmask[32];
    char szGateway[32];
    char szHttpPort[16];
    char szChannelCnt[16];
    char szMac[32];
    char szDeviceId[64];
    char szSoftwareVersion[160];
    // Capabilities as the JSON text of their value: true, false, 12, "text".
    char spLte[16];
    char spWifiPair[16];
    char spSoundPair[16];
    char spQRPair[16];
    char spFisheye[16];
    char spLinkvisual[16];
    char spOneNet[16];
    char spMatchCode[16];
    char spLimitMatch[16];
    char spMultiNet[16];
    char spWiFi5[16];
    char spCloudSim[16];
    char spAPNQRPair[16];
    char spBlueTooth[16];
};
static_assert(sizeof(SDevSearchInfo) == 704, "the record keeps its widths and order");

struct SSearchReplyNode {
    SSearchReplyNode* next;
    SSearchReplyNode* prev;
    SDevSearchInfo info;
};

// Longest texts a JSON reply may put in a field: 31 for the 32-byte fields,
// 63 for the device ID and for the (160-byte) software version, 15 for the
// capability texts. A key=value reply fills each field up to its width - 1.
inline constexpr std::size_t kSearchTextLimit = 31;
inline constexpr std::size_t kSearchIdLimit = 63;
inline constexpr std::size_t kSearchCapLimit = 15;

// Copies at most `limit` bytes of `value` (and never more than width - 1)
// into the field, stopping at an embedded NUL, then terminates it. The rest
// of the field is zero-filled.
void CopySearchField(char* field, std::size_t width, std::string_view value, std::size_t limit);
template <std::size_t N>
void CopySearchField(char (&field)[N], std::string_view value, std::size_t limit = N - 1) {
    CopySearchField(field, N, value, limit);
}

// A device ID of exactly 14 characters replaces the cloud ID: when its fifth
// character (index 4) is '0', with the 9 characters from index 5, otherwise
// with the 10 characters from index 4. Any other device ID (or none) leaves
// the field as it is.
void CloudIdFromDeviceId(const char* deviceId, char cloudId[32]);

// The byte value of a text of exactly two hexadecimal digits (either case),
// else -1 (empty, one digit, more than two characters, another character).
int HexPairToByte(const char* text);

// Puts `node` at the head of the list.
void PushSearchReply(SSearchReplyNode*& head, SSearchReplyNode* node);
// Frees every node of the list and sets head to nullptr.
void FreeSearchReplyList(SSearchReplyNode*& head);
