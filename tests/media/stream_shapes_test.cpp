// The H.264 and H.265 decoders on camera streams of other shapes than one
// access unit per payload: every NAL unit in a payload of its own, odd
// picture sizes, and payloads cut short or damaged on the way. Clips are made
// by the ffmpeg CLI at build time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "clips.h"
#include "media/h264decoder.h"
#include "media/h265decoder.h"
#include "media/mediatest.h"
#include "media/parametersets.h"
#include "qvtest/temp_dir.h"
#include "settings/stationini.h"

namespace {

using mediatest::Bytes;

// Every picture's size, with all three planes read over their visible area
// (the sanitizer builds catch a plane shorter than the record says).
struct PlaneSink {
    std::vector<std::pair<int, int>> sizes;
    unsigned long sum = 0;
    std::vector<unsigned long> pictureSums;  // each picture's own sum

    static int OnPicture(DecodedPicture* p, int, void* context) {
        auto* self = static_cast<PlaneSink*>(context);
        self->sizes.emplace_back(p->width, p->height);
        const unsigned long before = self->sum;
        const int cw = (p->width + 1) / 2;
        const int ch = (p->height + 1) / 2;
        for (int row = 0; row < p->height; ++row) {
            for (int col = 0; col < p->width; ++col) {
                self->sum += p->y[static_cast<ptrdiff_t>(row) * p->lumaStride + col];
            }
        }
        for (int row = 0; row < ch; ++row) {
            for (int col = 0; col < cw; ++col) {
                const ptrdiff_t at = static_cast<ptrdiff_t>(row) * p->chromaStride + col;
                self->sum += p->u[at] + p->v[at];
            }
        }
        self->pictureSums.push_back(self->sum - before);
        return 0;
    }
};

// The clip's NAL units, each with its own start code.
std::vector<Bytes> NalPayloads(const std::string& name) {
    const Bytes clip = mediatest::ReadClip(name);
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= clip.size(); ++i) {
        if (clip[i] == 0 && clip[i + 1] == 0 && clip[i + 2] == 1) {
            starts.push_back(i > 0 && clip[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    std::vector<Bytes> out;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : clip.size();
        out.emplace_back(clip.begin() + static_cast<long>(starts[k]),
                         clip.begin() + static_cast<long>(end));
    }
    return out;
}

class StreamShapes : public ::testing::Test {
  protected:
    void SetUp() override {
        cfg::test::SetProgramFolder(dir_.path());
        media::test::FailNextVideoCreates(0);
    }
    void TearDown() override { cfg::test::SetProgramFolder(""); }

    template <typename Decoder>
    static void Feed(Decoder& d, const std::vector<Bytes>& payloads) {
        for (const Bytes& p : payloads) {
            d.Decode(p.data(), static_cast<int>(p.size()));
        }
    }

    qvtest::TempDir dir_;
};

TEST_F(StreamShapes, EveryNalUnitInAPayloadOfItsOwnGivesEveryPicture) {
    {
        CH264Decoder d;
        PlaneSink sink;
        d.SetFrameCallback(&PlaneSink::OnPicture, &sink);
        d.SetMode(1);
        Feed(d, NalPayloads("h264_640x480.h264"));
        EXPECT_EQ(sink.sizes.size(), 12u);
    }
    {
        CH265Decoder d;
        PlaneSink sink;
        d.SetFrameCallback(&PlaneSink::OnPicture, &sink);
        Feed(d, NalPayloads("h265_640x480.h265"));
        EXPECT_EQ(sink.sizes.size(), 6u);
    }
}

// Pictures of several slices, each slice in a payload of its own: every
// picture is shown once and whole, as when its slices come together.
TEST_F(StreamShapes, H264SlicesInPayloadsOfTheirOwnGiveWholePictures) {
    auto decode = [](const std::vector<Bytes>& payloads) {
        CH264Decoder d;
        PlaneSink sink;
        d.SetFrameCallback(&PlaneSink::OnPicture, &sink);
        d.SetMode(1);
        Feed(d, payloads);
        return sink;
    };
    const PlaneSink whole = decode(mediatest::Payloads("h264_slices.h264"));
    const PlaneSink sliced = decode(NalPayloads("h264_slices.h264"));
    ASSERT_EQ(whole.sizes.size(), 6u);
    EXPECT_EQ(sliced.sizes.size(), whole.sizes.size());
    EXPECT_EQ(sliced.sum, whole.sum);
}

// The same for H.265, whose library takes a picture's slices from one packet
// only: once a payload begins with a later slice, each picture's units are
// gathered and sent when the next picture begins. The pictures before the
// next key frame refer to one whose slices came apart; from that key frame
// on every picture is whole, one payload late (the last one waits).
TEST_F(StreamShapes, H265SlicesInPayloadsOfTheirOwnGiveWholePictures) {
    auto decode = [](const std::vector<Bytes>& payloads) {
        CH265Decoder d;
        PlaneSink sink;
        d.SetFrameCallback(&PlaneSink::OnPicture, &sink);
        Feed(d, payloads);
        return sink;
    };
    // Key frames at pictures 0, 5 and 10, four slices a picture.
    const PlaneSink whole = decode(mediatest::Payloads("h265_slices.h265"));
    ASSERT_EQ(whole.pictureSums.size(), 12u);
    const PlaneSink sliced = decode(NalPayloads("h265_slices.h265"));
    ASSERT_GE(sliced.pictureSums.size(), 11u);
    EXPECT_EQ(sliced.pictureSums.size(), 11u) << "the last picture waits for a next one";
    for (size_t i = 5; i < 11; ++i) {
        EXPECT_EQ(sliced.pictureSums[i], whole.pictureSums[i]) << "picture " << i;
    }
}

// A camera that sends nothing but later slices gathers at most the bound.
TEST_F(StreamShapes, H265GatheringOfSlicesApartIsBounded) {
    const std::vector<Bytes> nals = NalPayloads("h265_slices.h265");
    CH265Decoder d;
    d.Decode(nals[0].data(), static_cast<int>(nals[0].size()));  // VPS
    d.Decode(nals[1].data(), static_cast<int>(nals[1].size()));  // SPS: opens
    ASSERT_TRUE(d.IsOpen());
    // A later slice of a picture: header type 1, first_slice_segment_in_pic_flag 0.
    Bytes later = {0, 0, 0, 1, 0x02, 0x01, 0x00};
    later.resize(size_t{1} << 20, 0x55);
    for (int i = 0; i < 20; ++i) {
        d.Decode(later.data(), static_cast<int>(later.size()));
        ASSERT_LE(d.GatheredBytes(), CH265Decoder::kMaxGatheredBytes) << i;
    }
    EXPECT_GT(d.GatheredBytes(), 0u);
    d.Destroy();
    EXPECT_EQ(d.GatheredBytes(), 0u);
}

TEST_F(StreamShapes, H265OfOneNalUnitAPayloadShowsTheNewSizeAfterAChange) {
    // The VPS of the new size reaches the context of the old one, the SPS
    // after it closes that context and opens another.
    std::vector<Bytes> payloads = NalPayloads("h265_640x480.h265");
    for (Bytes& p : NalPayloads("h265_1280x720.h265")) {
        payloads.push_back(std::move(p));
    }
    CH265Decoder d;
    PlaneSink sink;
    d.SetFrameCallback(&PlaneSink::OnPicture, &sink);
    Feed(d, payloads);
    ASSERT_EQ(sink.sizes.size(), 10u);
    EXPECT_EQ(sink.sizes.front(), std::make_pair(640, 480));
    EXPECT_EQ(sink.sizes.back(), std::make_pair(1280, 720));
}

// Sizes that are no multiple of a macroblock or coding block: H.264 hands
// on the cropped size, H.265 the coded one; every plane holds what the
// record says.
TEST_F(StreamShapes, OddSizesKeepEveryPlaneInsideItsPicture) {
    {
        CH264Decoder d;
        PlaneSink sink;
        d.SetFrameCallback(&PlaneSink::OnPicture, &sink);
        d.SetMode(1);
        Feed(d, mediatest::Payloads("h264_322x242.h264"));
        ASSERT_EQ(sink.sizes.size(), 3u);
        EXPECT_EQ(sink.sizes[0], std::make_pair(322, 242));
    }
    {
        CH265Decoder d;
        PlaneSink sink;
        d.SetFrameCallback(&PlaneSink::OnPicture, &sink);
        Feed(d, mediatest::Payloads("h265_322x242.h265"));
        ASSERT_EQ(sink.sizes.size(), 3u);
        EXPECT_EQ(sink.sizes[0], std::make_pair(328, 248));
    }
}

// Payloads cut short or with bytes overwritten in the first pictures: the
// decoders take them without harm and show the pictures of the next clean
// key frame (the clips repeat their parameter sets at every key frame).
TEST_F(StreamShapes, DamagedPayloadsAreSurvivedAndTheNextKeyFrameShows) {
    struct Damage {
        const char* name;
        void (*apply)(Bytes&);
    };
    const Damage damages[] = {
        {"cut to half", [](Bytes& p) { p.resize(p.size() / 2); }},
        {"cut to the start code", [](Bytes& p) { p.resize(std::min<size_t>(p.size(), 5)); }},
        {"bytes overwritten",
         [](Bytes& p) {
             for (size_t i = 6; i < p.size(); i += 7) {
                 p[i] = static_cast<uint8_t>(p[i] ^ 0x5A);
             }
         }},
        {"start codes inserted",
         [](Bytes& p) {
             for (size_t i = 8; i + 3 < p.size(); i += 50) {
                 p[i] = 0;
                 p[i + 1] = 0;
                 p[i + 2] = 1;
             }
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        // The first five pictures damaged; 640x480 H.264 has a key frame
        // every 10 of 12 pictures, so pictures 10 and 11 are clean.
        std::vector<Bytes> h264 = mediatest::Payloads("h264_640x480.h264");
        ASSERT_EQ(h264.size(), 12u);
        for (size_t i = 0; i < 5; ++i) {
            damage.apply(h264[i]);
        }
        CH264Decoder d264;
        PlaneSink sink264;
        d264.SetFrameCallback(&PlaneSink::OnPicture, &sink264);
        d264.SetMode(1);
        Feed(d264, h264);
        EXPECT_GE(sink264.sizes.size(), 2u);
        EXPECT_EQ(sink264.sizes.back(), std::make_pair(640, 480));

        std::vector<Bytes> h265 = mediatest::Payloads("h265_long.h265");
        ASSERT_EQ(h265.size(), 12u);
        for (size_t i = 0; i < 5; ++i) {
            damage.apply(h265[i]);
        }
        CH265Decoder d265;
        PlaneSink sink265;
        d265.SetFrameCallback(&PlaneSink::OnPicture, &sink265);
        Feed(d265, h265);
        EXPECT_GE(sink265.sizes.size(), 2u);
        if (!sink265.sizes.empty()) {
            EXPECT_EQ(sink265.sizes.back(), std::make_pair(320, 240));
        }
    }
}

}  // namespace
