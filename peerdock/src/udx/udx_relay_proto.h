// udx_relay_proto.h - what an engine and a relay server say to each other.
//
// A relay link is an ENet peer of the engine connected to the relay server
// with the connect data kUdxRelayMagic and 3 channels:
//  - channel 2, engine to relay: one packet kUdxRelayRegister followed by
//    the channel name (1 to kUdxRelayMaxName bytes, no terminator), sent
//    once the link is up;
//  - channel 2, relay to engine: one packet kUdxRelayPaired when a second
//    link registered the same name; from then on the relay forwards every
//    packet of channels 0 and 1 of one link to the other, as it came;
//  - the relay ends a link with an ENet disconnect whose data is one of the
//    reasons below; the engine reports the reason as the connect error of a
//    link that was never paired.
// A name is paired at most once: a third link with a name in use is refused.
#ifndef PEERDOCK_UDX_RELAY_PROTO_H
#define PEERDOCK_UDX_RELAY_PROTO_H

#include <cstddef>
#include <cstdint>

constexpr uint32_t kUdxStreamMagic = 0x50445331;  // "PDS1": a direct stream
constexpr uint32_t kUdxRelayMagic = 0x50445231;   // "PDR1": a relay link
constexpr size_t kUdxChannels = 3;
constexpr uint8_t kUdxChannelBytes = 0;
constexpr uint8_t kUdxChannelMsg = 1;
constexpr uint8_t kUdxChannelControl = 2;

constexpr uint8_t kUdxRelayRegister = 1;
constexpr uint8_t kUdxRelayPaired = 2;
constexpr size_t kUdxRelayMaxName = 127;

enum UdxRelayReason : uint32_t {
    kUdxRelayUnpaired = 0x10,  // no partner within the relay's time-out
    kUdxRelayBadName = 0x11,   // empty, too long, or registered twice
    kUdxRelayBusy = 0x12,      // the name is already paired
    kUdxRelayFull = 0x13,      // the relay holds its maximum of links
    kUdxRelayPeerGone = 0x14,  // the partner left
    kUdxRelayOverflow = 0x15,  // the partner does not take the data fast enough
    kUdxRelayRefused = 0x16,   // not a relay link
    kUdxRelayShutdown = 0x17,  // the relay stops
};

#endif  // PEERDOCK_UDX_RELAY_PROTO_H
