// media/parametersets.h: picture sizes from H.264 and H.265 sequence
// parameter sets, and the start-code scan of Annex B payloads.
//
// Callable from any thread; pure functions over the bytes given.
//
// Invariants:
//  (1) No function reads outside [data, data + length).
//  (2) Sizes are computed in 64 bits; a width or height above kMaxPictureSide
//      is no size (false), so a hostile parameter set cannot overflow the
//      int32 arithmetic of the picture layout.
#pragma once

#include <cstdint>
#include <vector>

namespace media {
inline constexpr int64_t kMaxPictureSide = 16384;
// The most pixels a decoder allocates for one picture.
inline constexpr int64_t kMaxDecodedPixels = int64_t{4096} * 4096;
}  // namespace media

// The bytes of an H.264 NAL unit (from its header byte, emulation-prevention
// bytes left in place). True with the coded size (whole macroblocks) when the
// unit is a usable sequence parameter set: type 7; for profiles 100, 110, 122
// and 144 chroma_format_idc at most 3, no separate colour planes, equal bit
// depths of at most 14; scaling lists read and dropped.
bool H264ParseSps(const uint8_t* data, int length, int* width, int* height);

// The RBSP of an H.265 sequence parameter set (header bytes dropped,
// emulation-prevention bytes removed). True with pic_width/height_in_luma_
// samples for a 4:2:0 SPS with fewer than 8 sub-layers and an id below 32.
bool H265ParseSps(const uint8_t* rbsp, int length, int* width, int* height);

namespace media {

// The first H.264 SPS of a payload that parses (four- or three-byte start
// codes, scanned while fewer than 4 bytes are left), as the decoder looks.
// Each candidate is read only up to the end of its own NAL unit (the next
// start code), so a payload costs one pass however many candidates it holds.
bool FindH264Size(const uint8_t* data, int length, int* width, int* height);

// The first H.265 SPS (type 33) of a payload: at most 256 bytes from its
// header and none past the end of its NAL unit, the 2 header bytes dropped,
// 00 00 03 turned into 00 00.
bool FindH265Size(const uint8_t* data, int length, int* width, int* height);

// One access unit of an Annex B payload: [offset, offset + length).
struct AccessUnit {
    int offset = 0;
    int length = 0;
};
// The access units of an H.265 payload: a new unit starts at a VPS, SPS,
// PPS, access-unit delimiter or prefix SEI that follows a slice, and at a
// slice whose first_slice_segment_in_pic_flag is set when a slice came
// before. Bytes before the first start code belong to the first unit.
std::vector<AccessUnit> SplitH265AccessUnits(const uint8_t* data, int length);
// The same for H.264 (SPS, PPS, AUD, SEI after a slice; a slice with
// first_mb_in_slice 0 after a slice).
std::vector<AccessUnit> SplitH264AccessUnits(const uint8_t* data, int length);

}  // namespace media
