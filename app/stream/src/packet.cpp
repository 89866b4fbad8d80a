// Packet heads, the NAL predicates and the metadata walk. Every read here is
// of camera bytes, so each one is checked against the payload's length.
#include "stream/packet.h"

namespace qvstream {

namespace {
// Turns raw camera bytes into packet fields, key-unit answers and an event count. ParsePacketHead
// gives the type and size, and the other functions then examine a payload of that size; none of
// them keeps state between calls.
uint32_t ReadBe32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Records start at this offset, so a payload under 48 bytes has no room for a record head.
constexpr size_t kMetadataSkip = 40;
constexpr uint32_t kRecordEnd = 0xFFFFFFFFu;
}  // namespace

PacketHead ParsePacketHead(const uint8_t (&head)[kPacketHeadSize]) {
    PacketHead h;
    h.length = ReadBe32(head + 4);
    h.payloadType = head[9] & 0x7F;
    // Signed 64-bit arithmetic keeps a length below 12 negative instead of wrapping to a huge
    // size.
    h.payloadSize = static_cast<int64_t>(h.length) - 12;
    return h;
}

bool IsH264ParameterSet(const uint8_t* payload, size_t length) {
    if (payload == nullptr || length < 5) {
        return false;
    }
    // The NAL header is read behind a four-byte start code: 0x67 gives 7 (SPS), 0x68 gives 8
    // (PPS).
    int type = payload[4] & 0x1F;
    return type == 7 || type == 8;
}

int IsH265KeyUnit(const uint8_t* payload, size_t length) {
    if (payload == nullptr || length < 4 || payload[0] != 0 || payload[1] != 0) {
        return 0;
    }
    int startCode = 0;
    if (payload[2] == 1) {
        startCode = 3;
    } else if (payload[2] == 0 && payload[3] == 1) {
        startCode = 4;
    }
    // A payload of just 00 00 00 01 has no header byte to read.
    if (startCode == 0 || static_cast<size_t>(startCode) >= length) {
        return 0;
    }
    // H.265 keeps the type in bits 1 to 6: 0x40 gives 32 (VPS).
    int type = (payload[startCode] >> 1) & 0x3F;
    bool key = type == 19 || type == 20 || type == 32 || type == 33 || type == 34;
    return key ? startCode : 0;
}

int CountMetadataEvents(const uint8_t* payload, size_t length) {
    if (payload == nullptr) {
        return 0;
    }
    int events = 0;
    size_t bodySize = 0;  // the previous record's, for unknown types
    size_t pos = kMetadataSkip;
    // Testing pos first keeps the unsigned subtraction from wrapping.
    while (pos < length && length - pos >= 8) {
        uint32_t type = ReadBe32(payload + pos);
        if (type == kRecordEnd) {
            break;
        }
        switch (type) {
            case 1:
                bodySize = 12;
                break;
            case 2:
                bodySize = 16;
                break;
            case 4:
                bodySize = 76;
                break;
            case 0x20000000:
                bodySize = 12;
                break;
            case 0x40000000:
                bodySize = 12;
                break;
            default:
                break;
        }
        size_t body = pos + 8;
        // A record whose body would pass the payload ends the walk unread.
        if (body > length || length - body < bodySize) {
            break;
        }
        if (type == 2 && (ReadBe32(payload + body + 4) & 1u) != 0) {
            ++events;
        }
        // Even with a body size of 0 this moves on by 8 bytes, so the walk ends.
        pos = body + bodySize;
    }
    return events;
}

}  // namespace qvstream
