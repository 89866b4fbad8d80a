// The H.264 and H.265 decoders on ffmpeg-made clips, cut into the payloads a
// camera sends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "clips.h"
#include "common/videostate.h"
#include "media/h264decoder.h"
#include "media/h265decoder.h"
#include "media/mediatest.h"
#include "qvtest/temp_dir.h"
#include "settings/stationini.h"

namespace {

using mediatest::Bytes;
using mediatest::Payloads;

// Records every picture (its record and a copy of its visible luma rows).
struct Sink {
    // The struct copy takes the plane pointers, not the pixels behind them, so tests read only
    // sizes, strides and null checks from here and compare pixels through luma.
    std::vector<DecodedPicture> records;
    // Entry i belongs to entry i of records. Rows are packed without stride padding, so a 640x480
    // picture takes 640 * 480 = 307200 bytes whatever its stride.
    std::vector<Bytes> luma;
    int lastSize = 0;

    // Static so that it fits a plain function pointer; the sink itself comes back through context
    // and must outlive the feeding.
    static int OnPicture(DecodedPicture* p, int size, void* context) {
        auto* self = static_cast<Sink*>(context);
        self->records.push_back(*p);
        self->lastSize = size;
        Bytes y;
        for (int row = 0; row < p->height; ++row) {
            // Rows start lumaStride bytes apart, but only width bytes are picture. Leaving the
            // padding out lets pictures be compared with each other and with a raw file.
            y.insert(y.end(), p->y + static_cast<ptrdiff_t>(row) * p->lumaStride,
                     p->y + static_cast<ptrdiff_t>(row) * p->lumaStride + p->width);
        }
        self->luma.push_back(std::move(y));
        return 0;
    }
};

// Gives each test a program folder of its own and resets the state that outlives a single decoder:
// the count of openings and the armed failures.
class Decoders : public ::testing::Test {
  protected:
    void SetUp() override {
        cfg::test::SetProgramFolder(dir_.path());
        // Tests compare the count with absolute numbers, so openings left from an earlier test
        // would shift them.
        media::test::ResetVideoOpenCount();
        media::test::FailNextVideoCreates(0);
    }
    void TearDown() override { cfg::test::SetProgramFolder(""); }
    // Replaces the whole ini file. The temporary stream closes at the end of the statement, so the
    // text is written out before a decoder built afterwards could read it.
    void SetNopt(const char* value) {
        std::ofstream(dir_.Path("Quorvex.ini"), std::ios::binary)
            << "[IPCChecParam]\r\nnopt=" << value << "\r\n";
    }
    // Feeds the half-open range [from, to), clipped to the clip's length. Only the last payload's
    // result comes back, 0 for an empty range, so an earlier error has to be checked by calling
    // Decode directly.
    template <typename Decoder>
    int Feed(Decoder& d, const std::vector<Bytes>& payloads, size_t from = 0,
             size_t to = SIZE_MAX) {
        int last = 0;
        for (size_t i = from; i < payloads.size() && i < to; ++i) {
            last = d.Decode(payloads[i].data(), static_cast<int>(payloads[i].size()));
        }
        return last;
    }

    qvtest::TempDir dir_;
};

// ---- H.264 ------------------------------------------------------------------------------------

TEST_F(Decoders, H264DropsPayloadsBeforeTheParameterSetAndOpensNothing) {
    CH264Decoder d;
    Sink sink;
    d.SetFrameCallback(&Sink::OnPicture, &sink);
    // H.264 decodes nothing until the mode is set. Without this call the checks below would hold
    // because of the mode and not because of the absent parameter set.
    d.SetMode(1);
    const auto payloads = Payloads("h264_640x480.h264");
    ASSERT_GT(payloads.size(), 3u);
    for (size_t i = 1; i < 4; ++i) {  // P pictures without a parameter set
        EXPECT_EQ(d.Decode(payloads[i].data(), static_cast<int>(payloads[i].size())), 0);
    }
    EXPECT_FALSE(d.IsOpen());
    // IsOpen alone would miss a decoder that was opened and closed again in between.
    EXPECT_EQ(media::test::VideoOpenCount(), 0);
    EXPECT_TRUE(sink.records.empty());
}

TEST_F(Decoders, H264ReopensOnceWhenTheSizeChangesAndCropsTheRecord) {
    CH264Decoder d;
    Sink sink;
    d.SetFrameCallback(&Sink::OnPicture, &sink);
    d.SetMode(1);
    Feed(d, Payloads("h264_640x480.h264"));
    EXPECT_EQ(media::test::VideoOpenCount(), 1);
    const size_t small = sink.records.size();
    EXPECT_EQ(small, 12u);
    Feed(d, Payloads("h264_1920x1080.h264"));
    EXPECT_EQ(media::test::VideoOpenCount(), 2) << "one reopening, not one per key frame";
    ASSERT_EQ(sink.records.size(), small + 3);
    for (size_t i = 0; i < sink.records.size(); ++i) {
        const DecodedPicture& p = sink.records[i];
        const int w = i < small ? 640 : 1920;
        const int h = i < small ? 480 : 1080;
        EXPECT_EQ(p.width, w);
        EXPECT_EQ(p.height, h);
        // A stride may exceed the width through padding, so only the lower bound is checked: 640
        // and 320 for the first clip, 1920 and 960 for the second.
        EXPECT_GE(p.lumaStride, w);
        EXPECT_GE(p.chromaStride, w / 2);
        EXPECT_NE(p.u, nullptr);
        EXPECT_NE(p.v, nullptr);
    }
    EXPECT_EQ(sink.lastSize, static_cast<int>(sizeof(DecodedPicture)));
    EXPECT_EQ(d.Width(), 1920);
    // 1080 rows are 67.5 macroblocks of 16, so the stream codes 68 of them, 68 * 16 = 1088. The
    // records above carry the cropped 1080.
    EXPECT_EQ(d.Height(), 1088) << "the coded size, equal to the parameter set's";
}

TEST_F(Decoders, H264BFramesArriveInDisplayOrder) {
    CH264Decoder d;
    Sink sink;
    d.SetFrameCallback(&Sink::OnPicture, &sink);
    d.SetMode(1);
    Feed(d, Payloads("h264_bframes.h264"));
    const Bytes raw = mediatest::ReadClip("h264_bframes.yuv");
    // One 4:2:0 frame is 76800 luma bytes plus two chroma planes of 19200, 115200 in all.
    const size_t frame = 320 * 240 * 3 / 2;
    ASSERT_EQ(raw.size(), 20 * frame);
    // Nothing is flushed here, so up to four of the 20 pictures may still wait inside the decoder.
    ASSERT_GE(sink.luma.size(), 16u) << "at most the reorder delay is held back";
    for (size_t i = 0; i < sink.luma.size(); ++i) {
        SCOPED_TRACE(i);
        // Picture i is held against raw frame i, so output in decoding order would fail. Only the
        // luma, which leads each raw frame, is compared.
        EXPECT_EQ(0, std::memcmp(sink.luma[i].data(), raw.data() + i * frame, 320 * 240));
    }
}

TEST_F(Decoders, H264ModeZeroDecodesNothing) {
    CH264Decoder d;
    Sink sink;
    d.SetFrameCallback(&Sink::OnPicture, &sink);
    EXPECT_EQ(Feed(d, Payloads("h264_640x480.h264")), 0);
    EXPECT_FALSE(d.IsOpen());
    EXPECT_TRUE(sink.records.empty());
    // Both setters answer with the value held before the call: 0 and then 1 here, and the same for
    // the stitch request below.
    EXPECT_EQ(d.SetMode(1), 0);
    EXPECT_EQ(d.SetMode(1), 1);
    EXPECT_EQ(d.RequestStitch(1), 0);
    EXPECT_EQ(d.RequestStitch(0), 1);
}

TEST_F(Decoders, H264FlushIsFourWhenClosedAndEndsWhenOpen) {
    CH264Decoder d;
    EXPECT_EQ(d.Flush(), 4);
    d.SetMode(1);
    Feed(d, Payloads("h264_bframes.h264"));
    EXPECT_EQ(d.Flush(), 0);
    // The clip is fed again from its first payload, so the decoder starts from a parameter set and
    // not in the middle of a stream.
    EXPECT_EQ(Feed(d, Payloads("h264_bframes.h264")), 0) << "decodes again after the flush";
    EXPECT_EQ(d.Destroy(), 0);
    EXPECT_EQ(d.Flush(), 4);
}

TEST_F(Decoders, H264FailedOpeningGivesThreeAndRecoversAtTheNextParameterSet) {
    CH264Decoder d;
    Sink sink;
    d.SetFrameCallback(&Sink::OnPicture, &sink);
    d.SetMode(1);
    const auto payloads = Payloads("h264_640x480.h264");
    // Arms exactly one failure, which the first payload uses up; the later opening at payload 10
    // then succeeds.
    media::test::FailNextVideoCreates(1);
    EXPECT_EQ(d.Decode(payloads[0].data(), static_cast<int>(payloads[0].size())), 3);
    EXPECT_EQ(d.Decode(payloads[1].data(), static_cast<int>(payloads[1].size())), 0)
        << "no parameter set: dropped";
    // A failed opening is not counted.
    EXPECT_EQ(media::test::VideoOpenCount(), 0);
    Feed(d, payloads, 10);  // key frame 10 carries the next parameter set
    EXPECT_EQ(media::test::VideoOpenCount(), 1);
    EXPECT_EQ(sink.records.size(), 2u);
}

TEST_F(Decoders, H264Of422HandsNoPictureOnAndLogsOnce) {
    CH264Decoder d;
    Sink sink;
    d.SetFrameCallback(&Sink::OnPicture, &sink);
    d.SetMode(1);
    ::testing::internal::CaptureStdout();
    Feed(d, Payloads("h264_422.h264"));
    // Ends the capture before the first check, because a failure message printed to stdout would
    // otherwise be swallowed.
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Unlike H.265, a 4:2:2 H.264 stream does open the decoder; its pictures are held back
    // afterwards.
    EXPECT_TRUE(d.IsOpen());
    EXPECT_TRUE(sink.records.empty());
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

TEST_F(Decoders, H264PayloadOfSeveralPicturesHandsEachOnBeforeReturning) {
    const auto payloads = Payloads("h264_640x480.h264");
    ASSERT_EQ(payloads.size(), 12u);
    CH264Decoder one;
    Sink reference;
    one.SetFrameCallback(&Sink::OnPicture, &reference);
    one.SetMode(1);
    Feed(one, payloads);
    ASSERT_EQ(reference.luma.size(), 12u);

    // Payloads of 2, 3, 1 and 6 pictures: each picture leaves in its own
    // payload's call, and none is lost or decoded against a missing reference.
    CH264Decoder d;
    Sink sink;
    d.SetFrameCallback(&Sink::OnPicture, &sink);
    d.SetMode(1);
    // Half-open index ranges. Since they start at 0 and leave no gap, each end is also the number
    // of pictures due so far: 2, 5, 6 and 12.
    const size_t groups[][2] = {{0, 2}, {2, 5}, {5, 6}, {6, 12}};
    for (const auto& g : groups) {
        Bytes joined;
        for (size_t i = g[0]; i < g[1]; ++i) {
            joined.insert(joined.end(), payloads[i].begin(), payloads[i].end());
        }
        EXPECT_EQ(d.Decode(joined.data(), static_cast<int>(joined.size())), 0);
        EXPECT_EQ(sink.luma.size(), g[1]) << "after the payload ending at " << g[1];
    }
    ASSERT_EQ(sink.luma.size(), reference.luma.size());
    for (size_t i = 0; i < sink.luma.size(); ++i) {
        EXPECT_EQ(sink.luma[i], reference.luma[i]) << "picture " << i;
    }
    EXPECT_EQ(media::test::VideoOpenCount(), 2) << "one opening per decoder";
}

TEST_F(Decoders, H264PublishesTheBrightAreaWithTheLowByteOfNopt) {
    // A grey picture (luma 126): dark at the default 130, bright at 300 & 0xFF = 44.
    const auto payloads = Payloads("h264_gray.h264");
    struct Case {
        const char* nopt;
        // The first pair bounds the columns, the second the rows. At 130 the luma of 126 is dark
        // and gives the box 190 around the centre (320, 240): 130 to 510 and 50 to 430. At 44 it
        // is bright and gives the wide area.
        BrightArea area;
    };
    // 640 x 480 is neither 720 nor 1080 rows: the fixed box is centred.
    const Case cases[] = {{"130", {130, 510, 50, 430}}, {"300", {10, 639, 0, 479}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nopt);
        SetNopt(c.nopt);
        CH264Decoder d;
        d.SetMode(1);
        // The area is shared between decoders, so it is reset to keep a case from passing on what
        // the previous one published.
        SetBrightArea(BrightArea{});
        Feed(d, payloads);
        EXPECT_EQ(GetBrightArea(), c.area);
    }
}

// ---- H.265 ------------------------------------------------------------------------------------

TEST_F(Decoders, H265SizeIsMinusOneThenTheStreamsThenZero) {
    CH265Decoder d;
    Sink sink;
    // No SetMode call is needed here: H.265 decodes by default, where H.264 starts switched off.
    d.SetFrameCallback(&Sink::OnPicture, &sink);
    EXPECT_EQ(d.GetWidth(), -1);
    EXPECT_EQ(d.GetHeight(), -1);
    const auto payloads = Payloads("h265_1920x1080.h265");
    // Starting at payload 1 skips the parameter set, which payload 0 carries.
    EXPECT_EQ(Feed(d, payloads, 1), 0) << "before the parameter set";
    EXPECT_EQ(media::test::VideoOpenCount(), 0);
    Feed(d, payloads);
    EXPECT_EQ(d.GetWidth(), 1920);
    EXPECT_EQ(d.GetHeight(), 1080);
    ASSERT_EQ(sink.records.size(), 2u);
    EXPECT_EQ(sink.records[0].width, 1920);
    EXPECT_EQ(sink.records[0].height, 1080);
    EXPECT_GE(sink.records[0].lumaStride, 1920);
    EXPECT_EQ(d.Destroy(), 0);
    // After closing, the size is 0 and not -1, which tells a closed decoder from one that has
    // never opened.
    EXPECT_EQ(d.GetWidth(), 0);
    EXPECT_EQ(d.GetHeight(), 0);
}

TEST_F(Decoders, H265ReopensOnceWhenTheSizeChanges) {
    CH265Decoder d;
    Sink sink;
    d.SetFrameCallback(&Sink::OnPicture, &sink);
    Feed(d, Payloads("h265_640x480.h265"));
    Feed(d, Payloads("h265_1280x720.h265"));
    EXPECT_EQ(media::test::VideoOpenCount(), 2);
    // Six pictures of the first clip and four of the second: none is lost at the reopening.
    ASSERT_EQ(sink.records.size(), 10u);
    EXPECT_EQ(sink.records.front().width, 640);
    EXPECT_EQ(sink.records.back().width, 1280);
    EXPECT_EQ(sink.records.back().height, 720);
}

TEST_F(Decoders, H265PayloadOfTwoAccessUnitsGivesTwoPicturesBeforeReturning) {
    CH265Decoder d;
    Sink sink;
    d.SetFrameCallback(&Sink::OnPicture, &sink);
    const auto payloads = Payloads("h265_640x480.h265");
    Bytes two = payloads[0];
    two.insert(two.end(), payloads[1].begin(), payloads[1].end());
    EXPECT_EQ(d.Decode(two.data(), static_cast<int>(two.size())), 0);
    EXPECT_EQ(sink.records.size(), 2u);
}

TEST_F(Decoders, H265ModeOffAnd422AndFailedOpening) {
    Sink sink;
    {
        CH265Decoder d;
        d.SetFrameCallback(&Sink::OnPicture, &sink);
        d.SetMode(false);
        Feed(d, Payloads("h265_640x480.h265"));
        EXPECT_FALSE(d.IsOpen());
        d.SetMode(true);
        Feed(d, Payloads("h265_422.h265"));
        // The mode is on again by now, so it is the chroma format that keeps the decoder closed.
        EXPECT_FALSE(d.IsOpen()) << "a 4:2:2 parameter set gives no size";
    }
    EXPECT_TRUE(sink.records.empty());
    CH265Decoder d;
    d.SetFrameCallback(&Sink::OnPicture, &sink);
    const auto payloads = Payloads("h265_640x480.h265");
    media::test::FailNextVideoCreates(1);
    EXPECT_EQ(d.Decode(payloads[0].data(), static_cast<int>(payloads[0].size())), 3);
    EXPECT_EQ(d.Decode(payloads[1].data(), static_cast<int>(payloads[1].size())), 0)
        << "no parameter set and no decoder: dropped";
    EXPECT_EQ(media::test::VideoOpenCount(), 0);
    // Starts over at payload 0, since the opening needs its parameter set; the armed failure is
    // already spent.
    Feed(d, payloads);
    EXPECT_EQ(media::test::VideoOpenCount(), 1);
    EXPECT_EQ(sink.records.size(), payloads.size());
    EXPECT_EQ(d.Flush(), 0);
}

TEST_F(Decoders, H265DecodeToPictureCopiesThePlanes) {
    CH265Decoder d;
    DecodedPicture p;
    const auto payloads = Payloads("h265_640x480.h265");
    // Payload 1 has no parameter set, so there is no picture to give and the result is 4.
    EXPECT_EQ(d.DecodeToPicture(payloads[1].data(), static_cast<int>(payloads[1].size()), &p), 4);
    ASSERT_EQ(d.DecodeToPicture(payloads[0].data(), static_cast<int>(payloads[0].size()), &p), 0);
    ASSERT_NE(p.y, nullptr);
    EXPECT_EQ(p.width, 640);
    // Each chroma plane then has 240 rows of 320 samples, so row 239, column 319 is its last
    // sample.
    EXPECT_EQ(p.height, 480);
    // Reading the last chroma row proves (height + 1) / 2 rows were copied.
    volatile uint8_t last = p.v[static_cast<size_t>(p.chromaStride) * 239 + 319];
    (void)last;
    // The caller owns the copied planes, three separate blocks that are released with free.
    std::free(p.y);
    std::free(p.u);
    std::free(p.v);
}

}  // namespace
