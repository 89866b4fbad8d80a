// media_split.cpp - see media_split.h.
#include "media_split.h"

#include <cstdint>

namespace pdhost {

namespace {

// Offsets of every "00 00 01" start code prefix.
std::vector<size_t> StartCodes(const std::string& s) {
    // The bound is written as i + 3 so that an input shorter than three bytes can't wrap the
    // unsigned size.
    std::vector<size_t> at;
    for (size_t i = 0; i + 3 <= s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            at.push_back(i);
            // With the loop's own ++i this moves past all three bytes. For 00 00 00 01 the offset
            // stored is 1, and SplitAnnexB deals with the extra leading zero.
            i += 2;
        }
    }
    return at;
}

struct Nal {
    bool vcl;
    bool first_slice;      // a slice that begins a picture
    bool starts_new_unit;  // a unit that may only open an access unit
};

Nal Classify(const std::string& s, size_t payload, VideoCodec codec) {
    Nal nal{false, false, false};
    // A stream may end right after a start code. Such a unit has no header to read, so it neither
    // opens an access unit nor counts as a picture.
    if (payload >= s.size()) {
        return nal;
    }
    // Reads past the end give 0, so a slice cut off before its first payload bit isn't taken as
    // the start of a picture.
    auto byte = [&](size_t i) { return static_cast<uint8_t>(i < s.size() ? s[i] : 0); };
    if (codec == VideoCodec::kH264) {
        int type = byte(payload) & 0x1F;
        nal.vcl = type >= 1 && type <= 5;
        // first_mb_in_slice is ue(v): 0 is the single bit 1.
        nal.first_slice = nal.vcl && (byte(payload + 1) & 0x80) != 0;
        nal.starts_new_unit =
            type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18);
    } else {
        // H.265 has a two-byte header with the type in bits 1 to 6 of the first byte: 0x40 gives
        // 32, a parameter set. The first-slice flag is therefore looked for at payload + 2.
        int type = (byte(payload) >> 1) & 0x3F;
        nal.vcl = type <= 31;
        nal.first_slice = nal.vcl && (byte(payload + 2) & 0x80) != 0;
        nal.starts_new_unit = (type >= 32 && type <= 35) || type == 39 ||
                              (type >= 41 && type <= 44) || (type >= 48 && type <= 55);
    }
    return nal;
}

}  // namespace

std::vector<std::string> SplitAnnexB(const std::string& stream, VideoCodec codec) {
    std::vector<std::string> units;
    std::vector<size_t> codes = StartCodes(stream);
    size_t unit_start = 0;
    // True once the current unit holds a slice. Until then nothing is cut, so SPS, PPS and the IDR
    // slice after them share one unit, and the next first slice begins another.
    bool picture_seen = false;
    for (size_t code : codes) {
        Nal nal = Classify(stream, code + 3, codec);
        bool boundary = picture_seen && (nal.starts_new_unit || nal.first_slice);
        if (boundary) {
            // A four-byte start code's zero belongs to the unit it opens.
            size_t cut = code > unit_start && stream[code - 1] == 0 ? code - 1 : code;
            units.push_back(stream.substr(unit_start, cut - unit_start));
            unit_start = cut;
            picture_seen = false;
        }
        picture_seen = picture_seen || nal.vcl;
    }
    // The tail has no later boundary to close it. A stream without start codes comes back whole,
    // an empty one gives no units.
    if (unit_start < stream.size()) {
        units.push_back(stream.substr(unit_start));
    }
    return units;
}

std::vector<std::string> SplitAdts(const std::string& stream) {
    std::vector<std::string> frames;
    size_t at = 0;
    while (at < stream.size()) {
        size_t len = stream.size() - at;
        if (len >= 7 && static_cast<uint8_t>(stream[at]) == 0xFF &&
            (static_cast<uint8_t>(stream[at + 1]) & 0xF0) == 0xF0) {
            // The 13-bit length spans three bytes: 0x80, 0x2E, 0x7F give 0 + 368 + 3 = 371, header
            // included.
            size_t frame =
                (static_cast<size_t>(static_cast<uint8_t>(stream[at + 3]) & 0x03) << 11) |
                (static_cast<size_t>(static_cast<uint8_t>(stream[at + 4])) << 3) |
                (static_cast<size_t>(static_cast<uint8_t>(stream[at + 5])) >> 5);
            // A length below the 7-byte header is ignored, since 0 would stop the loop from
            // advancing. Then, as without a sync word, the whole rest becomes one frame.
            if (frame >= 7 && frame < len) {
                len = frame;
            }
        }
        frames.push_back(stream.substr(at, len));
        at += len;
    }
    return frames;
}

std::vector<std::string> SplitFixed(const std::string& stream, size_t size) {
    std::vector<std::string> blocks;
    // Testing size here also prevents an endless loop. 400 bytes in blocks of 160 give 160, 160
    // and 80.
    for (size_t at = 0; size != 0 && at < stream.size(); at += size) {
        blocks.push_back(stream.substr(at, size));
    }
    return blocks;
}

}  // namespace pdhost
