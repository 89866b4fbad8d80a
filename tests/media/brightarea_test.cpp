// The bright image circle: the stations' three reference pictures, the
// threshold, padded rows, and the correction table.
#include "media/brightarea.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// -7 is no possible edge of a picture, so a box still holding it was never written.
struct Box {
    int32_t left = -7;
    int32_t right = -7;
    int32_t top = -7;
    int32_t bottom = -7;
    bool operator==(const Box&) const = default;
};

// The value fills the padding at the end of each row as well.
std::vector<uint8_t> Plane(int h, int stride, uint8_t value) {
    return std::vector<uint8_t>(static_cast<size_t>(stride) * h, value);
}

// Only the w visible columns are touched. The comparison is strict, so diameter 1000 in a 1920 by
// 1080 picture lights columns 461 to 1459 and rows 41 to 1039.
void Disc(std::vector<uint8_t>& plane, int w, int h, int stride, int diameter) {
    const int r = diameter / 2;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int dx = x - w / 2;
            const int dy = y - h / 2;
            if (dx * dx + dy * dy < r * r) {
                plane[static_cast<size_t>(y) * stride + x] = 200;
            }
        }
    }
}

Box Measure(const std::vector<uint8_t>& plane, int w, int h, int stride, uint8_t threshold = 130) {
    Box b;
    MeasureBrightArea(plane.data(), w, h, stride, &b.left, &b.right, &b.top, &b.bottom, threshold);
    return b;
}

TEST(BrightArea, ReferencePictures) {
    // A picture with nothing bright gives the fixed fallback box of its size; a fully bright one
    // keeps its measured sides, which start at column 10.
    EXPECT_EQ(Measure(Plane(1080, 1920, 20), 1920, 1080, 1920), (Box{100, 1820, 0, 1079}));
    EXPECT_EQ(Measure(Plane(1080, 1920, 240), 1920, 1080, 1920), (Box{10, 1919, 0, 1079}));
    auto disc = Plane(1080, 1920, 0);
    Disc(disc, 1920, 1080, 1920, 1000);
    const Box b = Measure(disc, 1920, 1080, 1920);
    EXPECT_NEAR(b.left, 460, 1);
    EXPECT_NEAR(b.right, 1459, 1);
    EXPECT_NEAR(b.top, 40, 2);
    EXPECT_NEAR(b.bottom, 1039, 2);
}

TEST(BrightArea, Threshold255MarksNothing) {
    // A pixel must be brighter than the threshold, not equal to it, so even a white picture ends
    // in the same fallback as a dark one.
    EXPECT_EQ(Measure(Plane(1080, 1920, 255), 1920, 1080, 1920, 255), (Box{100, 1820, 0, 1079}));
}

TEST(BrightArea, PaddedRowsGiveTheSameBoxAsTheUnpaddedCopy) {
    // A decoder pads its rows: read W bytes apart, the disc would come out skewed.
    const int w = 1280;
    const int h = 720;
    auto tight = Plane(h, w, 0);
    // If the padding were measured, its 255 would pass the threshold and widen the box.
    auto padded = Plane(h, w + 64, 255);  // padding bytes are bright
    Disc(tight, w, h, w, 600);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            padded[static_cast<size_t>(y) * (w + 64) + x] = tight[static_cast<size_t>(y) * w + x];
        }
    }
    EXPECT_EQ(Measure(tight, w, h, w), Measure(padded, w, h, w + 64));
}

TEST(BrightArea, NothingMeasuredWithoutAPlane) {
    Box b;
    MeasureBrightArea(nullptr, 1920, 1080, 1920, &b.left, &b.right, &b.top, &b.bottom, 130);
    EXPECT_EQ(b, Box{});
    auto plane = Plane(16, 16, 200);
    // A width of zero and, below, a stride shorter than the row are both turned down before the
    // box is written.
    MeasureBrightArea(plane.data(), 0, 16, 16, &b.left, &b.right, &b.top, &b.bottom, 130);
    MeasureBrightArea(plane.data(), 16, 16, 8, &b.left, &b.right, &b.top, &b.bottom, 130);
    EXPECT_EQ(b, Box{});
}

TEST(BrightArea, CorrectionTable) {
    struct Case {
        const char* name;
        Box in;
        int height;
        int width;
        Box out;
    };
    // Boxes list left, right, top, bottom. The second row has dx 900 and dy 200, a ratio of 4.5
    // and above 1.3, and dx is less than the height, so all four edges are replaced. With dx 1909
    // the sides stay and only top and bottom are stretched. The centred box reaches half the
    // height less 50 from the middle: 1088 rows give 494, so 960 - 494 = 466 and 544 - 494 = 50;
    // 480 rows give 190.
    const Case cases[] = {
        {"plausible 1080 box kept", {460, 1459, 40, 1039}, 1080, 1920, {460, 1459, 40, 1039}},
        {"too wide and narrow, 1080", {500, 1400, 400, 600}, 1080, 1920, {100, 1820, 0, 1079}},
        {"too wide and narrow, 720", {300, 900, 300, 400}, 720, 1280, {100, 1180, 0, 719}},
        {"wide but taller than H keeps sides",
         {10, 1919, 100, 1000},
         1080,
         1920,
         {10, 1919, 0, 1079}},
        // 1088 coded rows miss the 1080 branch: the fixed box centred on the picture.
        {"small box, 1088 rows", {500, 1400, 400, 600}, 1088, 1920, {466, 1454, 50, 1038}},
        // dy 0: the ratio is infinite, then dx decides both steps.
        {"dy 0, small dx", {500, 1400, 500, 500}, 1080, 1920, {100, 1820, 0, 1079}},
        // dx and dy 0: NaN ratio is not above 1.3; both below 0.7 H.
        {"dx and dy 0", {5, 5, 5, 5}, 480, 640, {130, 510, 50, 430}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // CorrectBrightArea changes the edges in place, so it works on a copy of the case.
        Box b = c.in;
        CorrectBrightArea(&b.left, &b.right, &b.top, &b.bottom, c.height, c.width);
        EXPECT_EQ(b, c.out);
    }
}

}  // namespace
