// Picture sizes from the parameter sets of ffmpeg-made clips and of crafted
// bit strings; hostile sets yield no size and are never read past their end.
#include "media/parametersets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "clips.h"

namespace {

using mediatest::Bytes;

struct ClipCase {
    const char* clip;
    bool ok;
    int width;
    int height;
};

TEST(ParameterSets, SizesOfTheClips) {
    // 1080 rows are coded as 68 macroblock rows in H.264; H.265 codes 1080.
    const ClipCase cases[] = {
        {"h264_640x480.h264", true, 640, 480},
        {"h264_1280x720.h264", true, 1280, 720},
        {"h264_1920x1080.h264", true, 1920, 1088},
        {"h264_cqm.h264", true, 320, 240},
        {"h264_422.h264", true, 320, 240},
        {"h265_1280x720.h265", true, 1280, 720},
        {"h265_1920x1080.h265", true, 1920, 1080},
        {"h265_temporal.h265", true, 320, 240},
        {"h265_422.h265", false, 0, 0},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.clip);
        const Bytes clip = mediatest::ReadClip(c.clip);
        ASSERT_FALSE(clip.empty());
        int w = 0;
        int h = 0;
        const bool hevc = std::strstr(c.clip, ".h265") != nullptr;
        const int n = static_cast<int>(clip.size());
        const bool ok = hevc ? media::FindH265Size(clip.data(), n, &w, &h)
                             : media::FindH264Size(clip.data(), n, &w, &h);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
        }
    }
}

// Writes u(n), ue(v) and se(v) most significant bit first.
class BitWriter {
  public:
    BitWriter& U(uint64_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            Bit((value >> i) & 1);
        }
        return *this;
    }
    BitWriter& Ue(uint64_t value) {
        const uint64_t v = value + 1;
        int len = 0;
        while ((v >> len) > 1) {
            ++len;
        }
        U(0, len);
        return U(v, len + 1);
    }
    BitWriter& Se(int64_t value) { return Ue(value > 0 ? 2 * value - 1 : -2 * value); }
    // The bits so far without a stop bit, the last byte filled with zeros.
    Bytes Raw() const { return bytes_; }
    Bytes Done() {
        Bytes out = bytes_;
        if (bits_ % 8 != 0) {
            out.back() |= static_cast<uint8_t>(1u << (7 - bits_ % 8));  // stop bit
        } else {
            out.push_back(0x80);
        }
        return out;
    }

  private:
    void Bit(uint64_t b) {
        if (bits_ % 8 == 0) {
            bytes_.push_back(0);
        }
        if (b) {
            bytes_.back() |= static_cast<uint8_t>(1u << (7 - bits_ % 8));
        }
        ++bits_;
    }
    Bytes bytes_;
    size_t bits_ = 0;
};

struct H264Sps {
    int profile = 100;
    uint64_t chroma = 1;
    int separatePlanes = 0;
    uint64_t lumaDepth8 = 0;
    uint64_t chromaDepth8 = 0;
    bool scaling = false;
    uint64_t widthMbs1 = 39;
    uint64_t heightMaps1 = 29;
    int pocCycle = -1;  // -1: picture order count type 0; else type 1 with this cycle
};

Bytes MakeH264Sps(const H264Sps& s) {
    BitWriter w;
    w.U(0x67, 8).U(s.profile, 8).U(0, 8).U(40, 8).Ue(0);
    if (s.profile == 100) {
        w.Ue(s.chroma);
        if (s.chroma == 3) {
            w.U(s.separatePlanes, 1);
        }
        w.Ue(s.lumaDepth8).Ue(s.chromaDepth8).U(0, 1).U(s.scaling ? 1 : 0, 1);
        if (s.scaling) {
            for (int i = 0; i < 8; ++i) {
                w.U(1, 1);
                for (int j = 0; j < (i < 6 ? 16 : 64); ++j) {
                    w.Se(j == 0 ? 8 : 1);
                }
            }
        }
    }
    w.Ue(0);  // log2_max_frame_num_minus4
    if (s.pocCycle < 0) {
        w.Ue(0).Ue(4);
    } else {
        w.Ue(1).U(0, 1).Se(0).Se(0).Ue(static_cast<uint64_t>(s.pocCycle));
        for (int i = 0; i < s.pocCycle; ++i) {
            w.Se(1);
        }
    }
    w.Ue(1).U(0, 1).Ue(s.widthMbs1).Ue(s.heightMaps1).U(1, 1);
    return w.Done();
}

struct H265Sps {
    int subLayers1 = 0;
    uint64_t spsId = 0;
    uint64_t chroma = 1;
    uint64_t width = 1280;
    uint64_t height = 720;
    int padBits = 0;  // extra sub-layer profile bits to lengthen the set
};

Bytes MakeH265Sps(const H265Sps& s) {
    BitWriter w;
    w.U(0, 4).U(s.subLayers1, 3).U(1, 1);
    w.U(0, 32).U(0, 32).U(0, 32);
    for (int i = 0; i < s.subLayers1; ++i) {
        w.U(1, 1).U(1, 1);
    }
    if (s.subLayers1 > 0) {
        for (int i = s.subLayers1; i < 8; ++i) {
            w.U(0, 2);
        }
    }
    for (int i = 0; i < s.subLayers1; ++i) {
        w.U(0, 32).U(0, 32).U(0, 24).U(0, 8);
    }
    w.Ue(s.spsId).Ue(s.chroma);
    if (s.chroma == 3) {
        w.U(0, 1);
    }
    return w.Ue(s.width).Ue(s.height).Done();
}

// Every prefix of a parameter set in a buffer of its exact size: ASan sees
// any read past the end.
template <typename Parse>
void EveryPrefixFails(const Bytes& whole, Parse parse) {
    for (size_t n = 0; n < whole.size(); ++n) {
        auto copy = std::make_unique<uint8_t[]>(n + 1);
        std::memcpy(copy.get(), whole.data(), n);
        int w = 0;
        int h = 0;
        // A prefix may still hold the size when only the stop bit is cut.
        if (n + 1 < whole.size()) {
            EXPECT_FALSE(parse(copy.get(), static_cast<int>(n), &w, &h)) << "prefix " << n;
        }
    }
}

TEST(ParameterSets, CraftedH264Sets) {
    struct Case {
        const char* name;
        H264Sps sps;
        bool ok;
        int width;
        int height;
    };
    H264Sps base;
    const Case cases[] = {
        {"plain high profile", base, true, 640, 480},
        {"scaling lists", {100, 1, 0, 0, 0, true, 39, 29}, true, 640, 480},
        {"4:4:4 without separate planes", {100, 3, 0, 0, 0, false, 39, 29}, true, 640, 480},
        {"separate colour planes", {100, 3, 1, 0, 0, false, 39, 29}, false, 0, 0},
        {"chroma above 3", {100, 4, 0, 0, 0, false, 39, 29}, false, 0, 0},
        {"unequal depths", {100, 1, 0, 2, 0, false, 39, 29}, false, 0, 0},
        {"15-bit depths", {100, 1, 0, 7, 7, false, 39, 29}, false, 0, 0},
        {"huge width", {100, 1, 0, 0, 0, false, (1ull << 32) - 2, 29}, false, 0, 0},
        {"width just at the cap", {100, 1, 0, 0, 0, false, 1023, 29}, true, 16384, 480},
        {"width past the cap", {100, 1, 0, 0, 0, false, 1024, 29}, false, 0, 0},
        {"baseline", {66, 1, 0, 0, 0, false, 79, 44}, true, 1280, 720},
        {"order-count cycle of 255", {100, 1, 0, 0, 0, false, 39, 29, 255}, true, 640, 480},
        // A longer cycle is no parameter set: a hostile one would be read
        // out at every start code of a payload.
        {"order-count cycle of 256", {100, 1, 0, 0, 0, false, 39, 29, 256}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes sps = MakeH264Sps(c.sps);
        int w = 0;
        int h = 0;
        EXPECT_EQ(H264ParseSps(sps.data(), static_cast<int>(sps.size()), &w, &h), c.ok);
        if (c.ok) {
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
            EveryPrefixFails(sps, H264ParseSps);
        }
    }
    const Bytes notSps = {0x68, 0xEE, 0x3C, 0x80};
    int w = 0;
    int h = 0;
    EXPECT_FALSE(H264ParseSps(notSps.data(), 4, &w, &h));
    EXPECT_FALSE(H264ParseSps(nullptr, 0, &w, &h));
}

TEST(ParameterSets, H264SetIsParsedWithItsEmulationBytesInPlace) {
    // A width ue(v) with a long run of zero bits: once written into the
    // payload an encoder inserts 03 into 00 00 00; read as it stands the 03
    // shifts the fields, so the size is not the one written.
    const Bytes sps = MakeH264Sps({66, 1, 0, 0, 0, false, 1, 1});
    int w = 0;
    int h = 0;
    ASSERT_TRUE(H264ParseSps(sps.data(), static_cast<int>(sps.size()), &w, &h));
    EXPECT_EQ(w, 32);
    Bytes payload = {0, 0, 0, 1};
    payload.insert(payload.end(), sps.begin(), sps.end());
    EXPECT_TRUE(media::FindH264Size(payload.data(), static_cast<int>(payload.size()), &w, &h));
}

TEST(ParameterSets, CraftedH265Sets) {
    struct Case {
        const char* name;
        H265Sps sps;
        bool ok;
    };
    const Case cases[] = {
        {"one sub-layer", {}, true},
        {"seven sub-layers", {6, 0, 1, 1280, 720, 0}, true},
        {"sub-layer count 8", {7, 0, 1, 1280, 720, 0}, false},
        {"sps id 31", {0, 31, 1, 1280, 720, 0}, true},
        {"sps id 32", {0, 32, 1, 1280, 720, 0}, false},
        {"chroma 0", {0, 0, 0, 1280, 720, 0}, false},
        {"chroma 3", {0, 0, 3, 1280, 720, 0}, false},
        {"huge width", {0, 0, 1, (1ull << 32) - 2, 720, 0}, false},
        {"width at the cap", {0, 0, 1, 16384, 720, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes sps = MakeH265Sps(c.sps);
        int w = 0;
        int h = 0;
        EXPECT_EQ(H265ParseSps(sps.data(), static_cast<int>(sps.size()), &w, &h), c.ok);
        if (c.ok) {
            EXPECT_EQ(w, static_cast<int>(c.sps.width));
            EXPECT_EQ(h, static_cast<int>(c.sps.height));
            EveryPrefixFails(sps, H265ParseSps);
        }
    }
}

Bytes AsH265Payload(const Bytes& rbsp, bool insertEmulation) {
    Bytes out = {0, 0, 1, 0x42, 0x01};
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (insertEmulation && zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

TEST(ParameterSets, H265SetIsReadWithoutEmulationBytesAndFromItsFirst256Bytes) {
    // The profile bits are all zero, so the payload form holds 00 00 03.
    const Bytes rbsp = MakeH265Sps({});
    const Bytes payload = AsH265Payload(rbsp, true);
    ASSERT_NE(payload.size(), rbsp.size() + 5);
    int w = 0;
    int h = 0;
    EXPECT_FALSE(H265ParseSps(payload.data() + 5, static_cast<int>(payload.size() - 5), &w, &h))
        << "the emulation bytes shift the fields";
    ASSERT_TRUE(media::FindH265Size(payload.data(), static_cast<int>(payload.size()), &w, &h));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);

    // A set longer than 256 bytes is parsed from its first 256.
    Bytes padded = payload;
    padded.insert(padded.end(), 400, 0xAA);
    EXPECT_TRUE(media::FindH265Size(padded.data(), static_cast<int>(padded.size()), &w, &h));
}

// A set cut short inside its height, followed by the next NAL unit: the
// zero bits of that unit's start code would complete the height (511 + 1
// units), so a reader that goes on past the set's own unit finds a size the
// camera never sent. Each candidate is read up to the end of its own unit.
TEST(ParameterSets, SetCutShortTakesNoSizeFromTheUnitAfterIt) {
    BitWriter h264;
    // Baseline, order-count type 0, one reference frame, 40 macroblocks
    // wide, then the height's prefix of nine zeros and its marker bit.
    h264.U(0x67, 8).U(66, 8).U(0, 8).U(40, 8).Ue(0).Ue(0).Ue(0).Ue(4).Ue(1).U(0, 1).Ue(39);
    h264.U(0, 9).U(1, 1);
    BitWriter h265;
    h265.U(0, 4).U(0, 3).U(1, 1).U(0, 32).U(0, 32).U(0, 32).Ue(0).Ue(1).Ue(1280);
    h265.U(0, 9).U(1, 1);
    const Bytes slice = {0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33, 0xFF};
    Bytes payload264 = {0, 0, 0, 1};
    const Bytes raw264 = h264.Raw();
    payload264.insert(payload264.end(), raw264.begin(), raw264.end());
    payload264.insert(payload264.end(), slice.begin(), slice.end());
    Bytes payload265 = {0, 0, 1, 0x42, 0x01};
    const Bytes raw265 = h265.Raw();
    payload265.insert(payload265.end(), raw265.begin(), raw265.end());
    payload265.insert(payload265.end(), {0, 0, 1, 0x26, 0x01, 0xAF, 0x00, 0x33, 0xFF});
    int w = 0;
    int h = 0;
    EXPECT_FALSE(
        media::FindH264Size(payload264.data(), static_cast<int>(payload264.size()), &w, &h))
        << w << "x" << h;
    EXPECT_FALSE(
        media::FindH265Size(payload265.data(), static_cast<int>(payload265.size()), &w, &h))
        << w << "x" << h;

    // The same sets whole, with the unit after them, still give their sizes.
    Bytes whole264 = {0, 0, 0, 1};
    const Bytes sps264 = MakeH264Sps({66, 1, 0, 0, 0, false, 39, 29});
    whole264.insert(whole264.end(), sps264.begin(), sps264.end());
    whole264.insert(whole264.end(), slice.begin(), slice.end());
    ASSERT_TRUE(media::FindH264Size(whole264.data(), static_cast<int>(whole264.size()), &w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    Bytes whole265 = AsH265Payload(MakeH265Sps({}), true);
    whole265.insert(whole265.end(), slice.begin(), slice.end());
    ASSERT_TRUE(media::FindH265Size(whole265.data(), static_cast<int>(whole265.size()), &w, &h));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
}

TEST(ParameterSets, H265ScanNeedsTwoHeaderBytes) {
    const Bytes cut = {0, 0, 1, 0x42};
    int w = 0;
    int h = 0;
    EXPECT_FALSE(media::FindH265Size(cut.data(), static_cast<int>(cut.size()), &w, &h));
}

}  // namespace
