// Sequence parameter sets of H.264 and H.265, read only as far as the
// picture size, and the Annex B scans the decoders and tests share.
#include "media/parametersets.h"

#include <algorithm>

#include "bitreader.h"

namespace {

using media::BitReader;
using media::kMaxPictureSide;

bool StoreSize(uint64_t widthUnits, uint64_t heightUnits, uint64_t unit, int* width, int* height) {
    // ue(v) values are below 2^33, so the products fit 64 bits.
    const uint64_t w = widthUnits * unit;
    const uint64_t h = heightUnits * unit;
    if (w == 0 || h == 0 || w > static_cast<uint64_t>(kMaxPictureSide) ||
        h > static_cast<uint64_t>(kMaxPictureSide)) {
        return false;
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

// scaling_list(): the values are dropped, only the bits are consumed.
void SkipScalingList(BitReader& bits, int size) {
    int lastScale = 8;
    int nextScale = 8;
    for (int j = 0; j < size && !bits.Failed(); ++j) {
        if (nextScale != 0) {
            const int64_t delta = bits.Se();
            nextScale = static_cast<int>(((lastScale + delta) % 256 + 256) % 256);
        }
        lastScale = nextScale == 0 ? lastScale : nextScale;
    }
}

bool IsHighProfile(uint32_t profile) {
    return profile == 100 || profile == 110 || profile == 122 || profile == 144;
}

}  // namespace

bool H264ParseSps(const uint8_t* data, int length, int* width, int* height) {
    if (data == nullptr || length <= 0 || width == nullptr || height == nullptr) {
        return false;
    }
    BitReader bits(data, length);
    bits.Skip(3);  // forbidden_zero_bit, nal_ref_idc
    if (bits.Bits(5) != 7 || bits.Failed()) {
        return false;
    }
    const uint32_t profile = bits.Bits(8);
    bits.Skip(8);  // six constraint flags, two reserved bits
    bits.Skip(8);  // level_idc
    bits.Ue();     // seq_parameter_set_id
    if (IsHighProfile(profile)) {
        const uint64_t chroma = bits.Ue();
        if (chroma > 3) {
            return false;
        }
        if (chroma == 3 && bits.Bit() == 1) {
            return false;  // separate colour planes
        }
        const uint64_t lumaDepth = bits.Ue() + 8;
        const uint64_t chromaDepth = bits.Ue() + 8;
        if (lumaDepth > 14 || chromaDepth > 14 || lumaDepth != chromaDepth) {
            return false;
        }
        bits.Bit();  // qpprime_y_zero_transform_bypass_flag
        if (bits.Bit() == 1) {
            const int lists = chroma == 3 ? 12 : 8;
            for (int i = 0; i < lists && !bits.Failed(); ++i) {
                if (bits.Bit() == 1) {
                    SkipScalingList(bits, i < 6 ? 16 : 64);
                }
            }
        }
    }
    bits.Ue();  // log2_max_frame_num_minus4
    const uint64_t pocType = bits.Ue();
    if (pocType == 0) {
        bits.Ue();
    } else if (pocType == 1) {
        bits.Bit();
        bits.Se();
        bits.Se();
        // At most 255 by the standard: a larger count is no parameter set,
        // and reading it out would cost a hostile stream's whole payload.
        const uint64_t cycle = bits.Ue();
        if (cycle > 255) {
            return false;
        }
        for (uint64_t i = 0; i < cycle && !bits.Failed(); ++i) {
            bits.Se();
        }
    }
    bits.Ue();   // max_num_ref_frames
    bits.Bit();  // gaps_in_frame_num_value_allowed_flag
    const uint64_t widthMbs = bits.Ue() + 1;
    const uint64_t heightMaps = bits.Ue() + 1;
    if (bits.Failed()) {
        return false;
    }
    return StoreSize(widthMbs, heightMaps, 16, width, height);
}

bool H265ParseSps(const uint8_t* rbsp, int length, int* width, int* height) {
    if (rbsp == nullptr || length <= 0 || width == nullptr || height == nullptr) {
        return false;
    }
    BitReader bits(rbsp, length);
    bits.Skip(4);  // sps_video_parameter_set_id
    const uint32_t subLayers = bits.Bits(3) + 1;
    if (subLayers >= 8) {
        return false;
    }
    bits.Bit();     // sps_temporal_id_nesting_flag
    bits.Skip(96);  // general profile, tier and level
    bool profilePresent[8] = {};
    bool levelPresent[8] = {};
    for (uint32_t i = 0; i + 1 < subLayers; ++i) {
        profilePresent[i] = bits.Bit() == 1;
        levelPresent[i] = bits.Bit() == 1;
    }
    if (subLayers >= 2) {
        for (uint32_t i = subLayers - 1; i < 8; ++i) {
            bits.Skip(2);
        }
    }
    for (uint32_t i = 0; i + 1 < subLayers; ++i) {
        if (profilePresent[i]) {
            bits.Skip(88);
        }
        if (levelPresent[i]) {
            bits.Skip(8);
        }
    }
    if (bits.Ue() >= 32) {
        return false;  // sps_seq_parameter_set_id
    }
    if (bits.Ue() != 1) {
        return false;  // only 4:2:0 gives a size
    }
    const uint64_t w = bits.Ue();
    const uint64_t h = bits.Ue();
    if (bits.Failed()) {
        return false;
    }
    return StoreSize(w, h, 1, width, height);
}

namespace {

// The end of the NAL unit whose bytes begin at `from`: the next start code
// 00 00 01, or the payload's end. (Zero bytes that lead a four-byte start code
// stay with the unit before it, as the decoder library keeps them.)
int UnitEnd(const uint8_t* data, int length, int from) {
    for (int k = from; k + 2 < length; ++k) {
        if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 1) {
            return k;
        }
    }
    return length;
}

// A candidate set read only as far as its own unit: the units after it are
// no part of it, and a payload of many hostile candidates costs no more than
// one pass over its bytes.
bool ParseH264Unit(const uint8_t* data, int length, int from, int* width, int* height) {
    if ((data[from] & 0x1F) != 7) {
        return false;
    }
    return H264ParseSps(data + from, UnitEnd(data, length, from + 1) - from, width, height);
}

}  // namespace

namespace media {

bool FindH264Size(const uint8_t* data, int length, int* width, int* height) {
    if (data == nullptr) {
        return false;
    }
    for (int i = 0; i < length - 4; ++i) {
        if (data[i] != 0 || data[i + 1] != 0) {
            continue;
        }
        if (data[i + 2] == 0 && data[i + 3] == 1 &&
            ParseH264Unit(data, length, i + 4, width, height)) {
            return true;
        }
        if (data[i + 2] == 1 && ParseH264Unit(data, length, i + 3, width, height)) {
            return true;
        }
    }
    return false;
}

bool FindH265Size(const uint8_t* data, int length, int* width, int* height) {
    if (data == nullptr) {
        return false;
    }
    for (int i = 0; i + 3 <= length; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) {
            continue;
        }
        const int header = i + 3;
        if (length - header < 2) {
            break;  // a header needs two bytes
        }
        if (((data[header] >> 1) & 63) != 33) {
            continue;
        }
        const int scanEnd = length - header > 256 ? header + 256 : length;
        const int unit = UnitEnd(data, scanEnd, header + 2) - header;
        uint8_t rbsp[256];
        int n = 0;
        int zeros = 0;
        for (int k = 2; k < unit; ++k) {
            const uint8_t b = data[header + k];
            if (zeros >= 2 && b == 3) {
                zeros = 0;  // emulation-prevention byte
                continue;
            }
            zeros = b == 0 ? zeros + 1 : 0;
            rbsp[n++] = b;
        }
        return H265ParseSps(rbsp, n, width, height);
    }
    return false;
}

namespace {

struct Nal {
    int start = 0;   // the first byte of its start code
    int header = 0;  // its header byte
};

std::vector<Nal> ScanNals(const uint8_t* data, int length) {
    std::vector<Nal> nals;
    for (int i = 0; i + 3 <= length; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            const int start = (i > 0 && data[i - 1] == 0) ? i - 1 : i;
            nals.push_back(Nal{start, i + 3});
            i += 2;
        }
    }
    return nals;
}

template <typename StartsUnit>
std::vector<AccessUnit> Split(const uint8_t* data, int length, StartsUnit startsUnit) {
    std::vector<AccessUnit> units;
    if (data == nullptr || length <= 0) {
        return units;
    }
    int unitStart = 0;
    bool sliceSeen = false;
    for (const Nal& nal : ScanNals(data, length)) {
        const int left = length - nal.header;
        int kind =
            0;  // 1: a slice that opens a picture, 2: other slice, 3: a unit before a picture
        if (left > 0) {
            kind = startsUnit(data + nal.header, left);
        }
        if (sliceSeen && (kind == 1 || kind == 3)) {
            units.push_back(AccessUnit{unitStart, nal.start - unitStart});
            unitStart = nal.start;
            sliceSeen = false;
        }
        if (kind == 1 || kind == 2) {
            sliceSeen = true;
        }
    }
    units.push_back(AccessUnit{unitStart, length - unitStart});
    return units;
}

}  // namespace

std::vector<AccessUnit> SplitH265AccessUnits(const uint8_t* data, int length) {
    return Split(data, length, [](const uint8_t* nal, int left) {
        const int type = (nal[0] >> 1) & 63;
        if (type < 32) {
            return (left >= 3 && (nal[2] & 0x80) != 0) ? 1 : 2;
        }
        return (type <= 35 || type == 39) ? 3 : 0;
    });
}

std::vector<AccessUnit> SplitH264AccessUnits(const uint8_t* data, int length) {
    return Split(data, length, [](const uint8_t* nal, int left) {
        const int type = nal[0] & 31;
        if (type == 1 || type == 5) {
            return (left >= 2 && (nal[1] & 0x80) != 0) ? 1 : 2;
        }
        return (type >= 6 && type <= 9) ? 3 : 0;
    });
}

}  // namespace media
