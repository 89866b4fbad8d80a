// frame_info.cpp - see frame_info.h.
#include "frame_info.h"

#include <cstring>

namespace {

// Stored low byte first, so it lies in memory as 00 50 32 50.
constexpr uint32_t kMagic = 0x50325000u;
constexpr uint32_t kLayout1 = 0x01000000u;
constexpr uint32_t kLayout2 = 0x02000000u;

// Builds the value from single bytes, so neither the alignment of the block nor the byte order of
// the machine matters: 10 27 00 00 gives 0x2710, which is 10000.
uint32_t GetU32(const unsigned char* p, size_t at) {
    return static_cast<uint32_t>(p[at]) | static_cast<uint32_t>(p[at + 1]) << 8 |
           static_cast<uint32_t>(p[at + 2]) << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
}

uint64_t GetU64(const unsigned char* p, size_t at) {
    return static_cast<uint64_t>(GetU32(p, at)) | static_cast<uint64_t>(GetU32(p, at + 4)) << 32;
}

float GetFloat(const unsigned char* p, size_t at) {
    uint32_t bits = GetU32(p, at);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void PutU32(unsigned char* p, size_t at, uint32_t value) {
    p[at] = static_cast<unsigned char>(value);
    p[at + 1] = static_cast<unsigned char>(value >> 8);
    p[at + 2] = static_cast<unsigned char>(value >> 16);
    p[at + 3] = static_cast<unsigned char>(value >> 24);
}

void PutU64(unsigned char* p, size_t at, uint64_t value) {
    PutU32(p, at, static_cast<uint32_t>(value));
    PutU32(p, at + 4, static_cast<uint32_t>(value >> 32));
}

// Field offsets of one layout.
struct Offsets {
    size_t kind, length, time_stamp, codec, sample_rate, sample_width, channels, compress, flag,
        extra;
};

// The order follows the fields of Offsets, not the order in memory. The layouts differ in more
// than a shift: kind comes before length in the first and after the time stamp in the second.
constexpr Offsets kLayout1Offsets = {12, 16, 24, 32, 40, 44, 48, 52, 56, 60};
constexpr Offsets kLayout2Offsets = {24, 12, 16, 28, 36, 40, 44, 48, 52, 56};

}  // namespace

// The caller must supply the whole block, as no size is passed: extra ends at byte 64 in layout 1
// and at byte 60 in layout 2.
void FrameInfoRead(const void* info, FrameFields* out) {
    const auto* p = static_cast<const unsigned char*>(info);
    *out = FrameFields{};
    // Any value other than kLayout2 is read as layout 1, and the magic at offset 0 is not looked
    // at.
    out->layout = GetU32(p, 4) == kLayout2 ? 2 : 1;
    const Offsets& at = out->layout == 2 ? kLayout2Offsets : kLayout1Offsets;
    out->kind = GetU32(p, at.kind);
    out->length = GetU32(p, at.length);
    out->time_stamp = GetU64(p, at.time_stamp);
    // The name may fill all eight bytes without a terminator.
    size_t codec_len = 0;
    while (codec_len < 8 && p[at.codec + codec_len] != 0) {
        ++codec_len;
    }
    std::memcpy(out->codec, p + at.codec, codec_len);
    out->codec[codec_len] = '\0';
    out->sample_rate = GetU32(p, at.sample_rate);
    out->sample_width = GetU32(p, at.sample_width);
    out->channels = GetU32(p, at.channels);
    out->compress = GetFloat(p, at.compress);
    out->flag = p[at.flag];
    out->extra = GetU32(p, at.extra);
}

void FrameInfoWriteClientAudio(void* block, uint32_t length, uint64_t time_stamp, const char* enc,
                               uint32_t sample_rate, uint32_t sample_width, uint32_t channels,
                               float compress) {
    auto* p = static_cast<unsigned char*>(block);
    // Clears the block first, so the flag, extra, the unused codec bytes and the gaps go out as
    // zeros, not as old memory.
    std::memset(p, 0, kClientAudioInfoSize);
    const Offsets& at = kLayout1Offsets;
    PutU32(p, 0, kMagic);
    PutU32(p, 4, kLayout1);
    // Kind 0 is audio, the same test LiveHeadWrite makes.
    PutU32(p, at.kind, 0);
    PutU32(p, at.length, length);
    PutU64(p, at.time_stamp, time_stamp);
    if (enc != nullptr) {
        std::memcpy(p + at.codec, enc, strnlen(enc, 7));  // byte 7 stays the NUL
    }
    PutU32(p, at.sample_rate, sample_rate);
    PutU32(p, at.sample_width, sample_width);
    PutU32(p, at.channels, channels);
    uint32_t bits;
    std::memcpy(&bits, &compress, sizeof(bits));
    PutU32(p, at.compress, bits);
}

// Fills exactly 40 bytes of head, which the caller must provide.
void LiveHeadWrite(unsigned char* head, const FrameFields& frame, int32_t time_offset) {
    static const unsigned char kHeadMagic[4] = {0xFF, 0x55, 0x4F, 0x53};
    std::memcpy(head, kHeadMagic, 4);
    PutU32(head, 4, kLayout1);
    PutU32(head, 8, frame.kind);
    PutU32(head, 12, frame.length);
    // Splits the time stamp into whole thousands and a rest scaled by 1000: 12345 gives 345000
    // here and 12 in the next word. A negative offset works through unsigned wrap-around: 12 with
    // -2 gives 10.
    PutU32(head, 16, static_cast<uint32_t>(frame.time_stamp % 1000) * 1000);
    PutU32(head, 20,
           static_cast<uint32_t>(frame.time_stamp / 1000) + static_cast<uint32_t>(time_offset));
    PutU32(head, 24, 0);
    bool audio = frame.kind == 0;
    // These two words depend on the kind: audio sends rate and width, anything else sends width
    // and channels, so a reader has to look at the kind first.
    PutU32(head, 28, audio ? frame.sample_rate : frame.sample_width);
    PutU32(head, 32, audio ? frame.sample_width : frame.channels);
    std::memset(head + 36, 0, 4);
    // Only four characters fit: "ABCDE" goes out as "ABCD" with no terminator, while a shorter
    // name is padded with the zeros set above.
    std::memcpy(head + 36, frame.codec, strnlen(frame.codec, 4));
}
