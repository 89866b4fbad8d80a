// stream/packet.h - the live stream's packets and what the stream thread
// reads from their payloads.
//
// A packet: 4 prefix bytes (not read), N (big-endian 32 bits: RTP header
// plus payload), a 12-byte RTP header whose byte 1 holds the payload type
// under the marker bit, then L = N - 12 payload bytes.
//
// Promises:
//  (1) L is computed in 64 bits; a head is accepted only for
//      0 <= L <= kMaxPayload (the receive buffer's size).
//  (2) The predicates and the metadata walk read only inside [0, length).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvstream {

inline constexpr size_t kPacketHeadSize = 20;
inline constexpr int64_t kMaxPayload = 2097152;  // 2 MiB, the receive buffer

enum PayloadType {
    kPayloadPcma = 8,
    kPayloadH264 = 96,
    kPayloadH265 = 97,
    kPayloadMetadata = 102,
    kPayloadAac = 104,
};

struct PacketHead {
    uint32_t length = 0;      // N
    int payloadType = 0;      // byte 9 & 0x7F
    int64_t payloadSize = 0;  // L = N - 12
    bool Accepted() const { return payloadSize >= 0 && payloadSize <= kMaxPayload; }
};

PacketHead ParsePacketHead(const uint8_t (&head)[kPacketHeadSize]);

// Byte 4 (after a four-byte start code) is an SPS or PPS; false under 5 bytes.
bool IsH264ParameterSet(const uint8_t* payload, size_t length);
// 3 or 4 (the start code's length) for an IDR picture, VPS, SPS or PPS;
// else 0.
int IsH265KeyUnit(const uint8_t* payload, size_t length);
// Type-2 records of a metadata payload whose word 1 has bit 0 set.
int CountMetadataEvents(const uint8_t* payload, size_t length);

}  // namespace qvstream
