// Picture fitting, the circle's hit tests and the wheel rule.
#include "window/validarea.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Checks the valid-area geometry on plain numbers, without opening a window. FitPicture yields a
// picture size and a ratio, and that ratio takes a circle from video to picture coordinates and
// back. The hit tests and WheelRadius are then tried at the last value that counts and the first
// that doesn't.
TEST(FitPicture, Table) {
    struct Case {
        int w, h, W, H;
        int pw, ph;
        double ratio;
    };
    // The smaller of the two side ratios wins: 2304 x 1296 gives 0.556 by width and 0.790 by
    // height, so the height becomes 720. A side may truncate to 0 and the fit still succeeds.
    const Case cases[] = {
        {640, 480, 1280, 1024, 1280, 960, 2.0},
        {2304, 1296, 1280, 1024, 1280, 720, 1280.0 / 2304.0},
        {1000, 2000, 1280, 1024, 512, 1024, 0.512},
        {1280, 1024, 1280, 1024, 1280, 1024, 1.0},
        {640, 480, 640, 1024, 640, 480, 1.0},
        // 32-bit products would overflow here.
        {100000, 100000, 70000, 60000, 60000, 60000, 0.6},
        {INT_MAX, 1, 2, 1, 2, 0, 2.0 / INT_MAX},
    };
    for (const auto& c : cases) {
        PictureFit fit;
        ASSERT_TRUE(FitPicture(c.w, c.h, c.W, c.H, fit)) << c.w << "x" << c.h;
        EXPECT_EQ(fit.width, c.pw) << c.w << "x" << c.h;
        EXPECT_EQ(fit.height, c.ph) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(fit.ratio, c.ratio) << c.w << "x" << c.h;
    }
    // A refused fit must leave the caller's previous values alone.
    PictureFit kept{7, 8, 0.25};
    EXPECT_FALSE(FitPicture(0, 0, 1280, 1024, kept));
    EXPECT_FALSE(FitPicture(-5, 480, 1280, 1024, kept));
    EXPECT_EQ(kept.width, 7);
    EXPECT_EQ(kept.ratio, 0.25);
}

TEST(FitPicture, ScaledCircleLandsOnTheSameSpot) {
    // A dot at the video's centre is drawn at the picture's centre.
    PictureFit fit;
    // The ratio is 2.25 and the picture 1440 x 1080, so the centre (320, 240) lands on (720, 540).
    ASSERT_TRUE(FitPicture(640, 480, 1920, 1080, fit));
    const ValidAreaCircle picture = ScaleCircle({320, 240, 100, 0}, fit.ratio);
    EXPECT_NEAR(picture.x, fit.width / 2, 1);
    EXPECT_NEAR(picture.y, fit.height / 2, 1);
    const ValidAreaCircle back = UnscaleCircle(picture, fit.ratio);
    EXPECT_NEAR(back.x, 320, 1);
    EXPECT_NEAR(back.radius, 100, 1);
    // A zero ratio yields 0, and an oversized product is capped at INT_MAX.
    EXPECT_EQ(UnscaleCircle(picture, 0.0).x, 0);
    EXPECT_EQ(ScaleCircle({INT_MAX, INT_MIN, 5, 0}, 1e9).x, INT_MAX);
}

TEST(ValidArea, HitTests) {
    const ValidAreaCircle c{100, 100, 50, 1.0};
    // The centre zone is a square reaching 30 each way, so this corner counts although it is 42
    // away.
    EXPECT_TRUE(HitValidAreaCentre(c, 70, 70));
    EXPECT_TRUE(HitValidAreaCentre(c, 130, 130));
    EXPECT_FALSE(HitValidAreaCentre(c, 69, 100));
    EXPECT_FALSE(HitValidAreaCentre(c, 100, 131));
    EXPECT_EQ(DistanceToCentre(c, 103, 104), 5);
    EXPECT_EQ(DistanceToCentre(c, 101, 101), 1);  // 1.41 truncated
    // A hit returns the distance to the centre, a miss 0; the band is 10 either side of the
    // radius.
    EXPECT_EQ(HitValidAreaEdge(c, 160, 100), 60);
    EXPECT_EQ(HitValidAreaEdge(c, 161, 100), 0);
    EXPECT_EQ(HitValidAreaEdge(c, 140, 100), 40);
    EXPECT_EQ(HitValidAreaEdge(c, 139, 100), 0);
    // These coordinate differences don't fit in an int.
    EXPECT_FALSE(HitValidAreaCentre({INT_MAX, INT_MAX, 0, 0}, INT_MIN, INT_MIN));
    EXPECT_EQ(DistanceToCentre({INT_MAX, INT_MAX, 0, 0}, INT_MIN, INT_MIN), INT_MAX);
}

TEST(ValidArea, WheelRule) {
    EXPECT_EQ(WheelRadius(40, 120, 0.5), 45);
    EXPECT_EQ(WheelRadius(40, 60, 0.5), 40);    // less than a notch
    EXPECT_EQ(WheelRadius(40, -119, 1.0), 40);  // toward zero
    EXPECT_EQ(WheelRadius(15, -240, 1.0), 15);  // 15 - 20 ignored
    EXPECT_EQ(WheelRadius(15, -120, 1.0), 5);
    EXPECT_EQ(WheelRadius(10, -120, 1.0), 10);   // 0 ignored
    EXPECT_EQ(WheelRadius(40, 360, 0.333), 49);  // 40 + 9.99 truncated
}

}  // namespace
