// stun_msg.h - classic STUN (RFC 3489) messages: the decoded form, the
// decoder and the encoder.
//
// Used by the NAT type detection (stun.h) and by the test STUN server.
// Pure functions on caller memory; any thread.
//
// Decoding rules:
//  1. A datagram shorter than 20 bytes, or whose header length plus 20
//     differs from its size, is no message.
//  2. Attributes are walked in order; each needs its whole value inside the
//     message. Values are not padded (every RFC 3489 attribute has a length
//     that is a multiple of 4).
//  3. Address attributes (MAPPED-ADDRESS, RESPONSE-ADDRESS, SOURCE-ADDRESS,
//     CHANGED-ADDRESS, REFLECTED-FROM, 0x8020, 0x8050) have length 8 and
//     family 1. CHANGE-REQUEST has length 4, MESSAGE-INTEGRITY 20; USERNAME,
//     PASSWORD and the server text 0x8022 are below 256 bytes and a multiple
//     of 4; ERROR-CODE holds 4 bytes and a reason below 256 bytes;
//     UNKNOWN-ATTRIBUTES up to 8 types of 2 bytes; 0x0021 is a flag of any
//     length.
//  4. An unknown type below 0x8000 fails the decoding; one from 0x8000 up is
//     skipped. Fields decoded before a failure stay set.
#ifndef PEERDOCK_STUN_MSG_H
#define PEERDOCK_STUN_MSG_H

#include <cstddef>
#include <cstdint>

constexpr uint16_t kStunBindingRequest = 0x0001;
constexpr uint16_t kStunBindingResponse = 0x0101;
constexpr uint16_t kStunBindingError = 0x0111;

constexpr uint16_t kStunMappedAddress = 0x0001;
constexpr uint16_t kStunResponseAddress = 0x0002;
constexpr uint16_t kStunChangeRequest = 0x0003;
constexpr uint16_t kStunSourceAddress = 0x0004;
constexpr uint16_t kStunChangedAddress = 0x0005;
constexpr uint16_t kStunUsername = 0x0006;
constexpr uint16_t kStunPassword = 0x0007;
constexpr uint16_t kStunMessageIntegrity = 0x0008;
constexpr uint16_t kStunErrorCode = 0x0009;
constexpr uint16_t kStunUnknownAttributes = 0x000A;
constexpr uint16_t kStunReflectedFrom = 0x000B;
constexpr uint16_t kStunXorOnly = 0x0021;
constexpr uint16_t kStunXorMappedAddress = 0x8020;
constexpr uint16_t kStunServerName = 0x8022;
constexpr uint16_t kStunSecondaryAddress = 0x8050;

// CHANGE-REQUEST flags.
constexpr uint32_t kStunChangeIp = 0x04;
constexpr uint32_t kStunChangePort = 0x02;

constexpr size_t kStunHeaderSize = 20;
constexpr size_t kStunTextMax = 256;  // texts are shorter than this
constexpr int kStunUnknownMax = 8;

// An IPv4 address attribute; port and address in host order.
struct StunAddr4 {
    uint8_t family = 0;
    uint16_t port = 0;
    uint32_t addr = 0;
};

struct StunText {
    uint16_t len = 0;
    char text[kStunTextMax] = {};  // len bytes, then a zero
};

struct StunMessage {
    uint16_t type = 0;
    uint16_t length = 0;
    uint8_t id[16] = {};

    bool has_mapped = false;
    bool has_response = false;
    bool has_source = false;
    bool has_changed = false;
    bool has_reflected = false;
    bool has_xor_mapped = false;
    bool has_secondary = false;
    StunAddr4 mapped, response, source, changed, reflected, xor_mapped, secondary;

    bool has_change_request = false;
    uint32_t change_request = 0;

    bool has_username = false;
    bool has_password = false;
    bool has_server_name = false;
    StunText username, password, server_name;

    bool has_integrity = false;
    uint8_t integrity[20] = {};

    bool has_error = false;
    uint8_t error_class = 0;
    uint8_t error_number = 0;
    StunText reason;

    bool has_unknown = false;
    int32_t unknown_count = 0;
    uint16_t unknown[kStunUnknownMax] = {};

    bool has_xor_only = false;
};

// Decodes len bytes into out (reset first): true for a whole valid message.
bool StunDecode(const void* data, size_t len, StunMessage* out);

// Encodes msg (header, then every present attribute in a fixed order) into
// buf: the bytes written, or 0 when they do not fit or a text breaks the
// rules above. MESSAGE-INTEGRITY is written as the 20-byte filler
// "hmac-not-implemented": the device never signs its requests.
size_t StunEncode(const StunMessage& msg, uint8_t* buf, size_t size);

// A binding request for a NAT test: transaction ID byte 0 = test, bytes 1-3
// zero, bytes 4-15 the caller's random bytes; one CHANGE-REQUEST attribute
// with flags (kStunChangeIp, kStunChangePort or 0).
void StunBindingRequest(uint8_t test, uint32_t flags, const uint8_t random[12], StunMessage* out);

// Number of attributes present in msg.
int32_t StunAttributeCount(const StunMessage& msg);

#endif  // PEERDOCK_STUN_MSG_H
