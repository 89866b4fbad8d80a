// The main window's and the grid's pure rules: the title from odd version
// texts, the valid-area threshold, the double-click quadrants with their dead
// band, the grid cells of an odd client size and the scaling of children
// (a stored size of 0 must not divide by zero).
#include <gtest/gtest.h>

#include <climits>

#include "qvtest/gbk.h"
#include "window/mainwndrules.h"

namespace {

TEST(MainWindowTitle, VersionTextsGiveFourNumbers) {
    struct Case {
        const char* version;
        const char* title;
    };
    // Parts are split at dots. Blanks before a number are skipped, a fifth part is dropped and
    // missing parts become 0. In "7.x1.2b" the second part starts with a letter and gives 0, while
    // the third keeps the 2 before its letter. A number too large for an int stops at INT_MAX.
    const Case cases[] = {
        {"1.2", "Quorvex-Mult 外发 Version 1.2.0.0 "},
        {" 1. 2.3.4.5", "Quorvex-Mult 外发 Version 1.2.3.4 "},
        {"", "Quorvex-Mult 外发 Version 0.0.0.0 "},
        {"7.x1.2b", "Quorvex-Mult 外发 Version 7.0.2.0 "},
        {"1..3", "Quorvex-Mult 外发 Version 1.0.3.0 "},
        {"99999999999.1", "Quorvex-Mult 外发 Version 2147483647.1.0.0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_THAT(MainWindowTitle(ParseProductVersion(c.version)), qvtest::GbkEq(c.title));
    }
}

TEST(ValidAreaState, ChangedAtTenInAnyOfXYRadius) {
    // All zeros, so each received value is itself the difference from the applied circle.
    const ValidAreaCircle applied{};
    struct Case {
        ValidAreaCircle received;
        bool changed;
    };
    // The sign of a difference doesn't matter, differences don't add up (9 and -9 stay unchanged)
    // and the fourth member is ignored. INT_MIN is listed because its magnitude doesn't fit in an
    // int.
    const Case cases[] = {
        {{9, 9, 9, 0.0}, false},
        {{0, 0, 10, 0.0}, true},
        {{-10, 0, 0, 0.0}, true},
        {{0, 9, -9, 0.0}, false},
        {{0, 0, 0, 1e9}, false},
        {{INT_MIN, 0, 0, 0.0}, true},
        {{INT_MAX, INT_MAX, 0, 0.0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.received.x << "," << c.received.y << "," << c.received.radius);
        EXPECT_EQ(IsValidAreaChanged(c.received, applied), c.changed);
    }
}

TEST(DoubleClickQuadrant, DeadBandOfFivePixelsAroundBothCentreLines) {
    struct Case {
        int x, y, window;
    };
    // The centre is (400, 300). On x, 394 and 406 hit a window while 395 and 405 still give -1;
    // being inside one band is enough, as (395, 100) shows.
    const Case cases[] = {{394, 294, 0}, {395, 100, -1}, {406, 10, 1},
                          {405, 10, -1}, {10, 306, 2},   {10, 305, -1},
                          {406, 306, 3}, {400, 300, -1}, {799, 599, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(DoubleClickQuadrant(c.x, c.y, 800, 600), c.window);
    }
}

TEST(GridCells, OddClientSizeLeavesOnePixelGaps) {
    // Cells run row by row. 801 / 2 gives 400, and the first cell ends at 399 where the next
    // starts at 400.
    const pl::RECT want[] = {
        {0, 0, 399, 299}, {400, 0, 799, 299}, {0, 300, 399, 599}, {400, 300, 799, 599}};
    for (int j = 0; j < 4; ++j) {
        SCOPED_TRACE(j);
        const pl::RECT rc = GridCellRect(j, 801, 601);
        EXPECT_EQ(rc, want[j]);
        EXPECT_EQ(rc.Width(), 399);
        EXPECT_EQ(rc.Height(), 299);
    }
}

TEST(ScaleChildRect, FactorsTruncateTowardZeroAndZeroSizeScalesNothing) {
    pl::RECT rc{10, 10, 110, 60};
    // The factors are 150/100 and 50/100, so x 110 becomes 165 and y 60 becomes 30.
    EXPECT_TRUE(ScaleChildRect(rc, 100, 100, 150, 50));
    EXPECT_EQ(rc, (pl::RECT{15, 5, 165, 30}));

    pl::RECT negative{-3, -3, 3, 3};
    // Halving -3 gives -1.5, which must become -1; rounding down would give -2.
    EXPECT_TRUE(ScaleChildRect(negative, 2, 2, 1, 1));
    EXPECT_EQ(negative, (pl::RECT{-1, -1, 1, 1}));

    // The first WM_SIZE of a window: no stored size, nothing to scale.
    for (auto [sw, sh] :
         {std::pair{0, 0}, std::pair{0, 100}, std::pair{100, 0}, std::pair{-5, 100}}) {
        // A fresh rectangle each round shows that a refused call leaves it unchanged.
        pl::RECT keep{10, 10, 110, 60};
        EXPECT_FALSE(ScaleChildRect(keep, sw, sh, 1920, 1080));
        EXPECT_EQ(keep, (pl::RECT{10, 10, 110, 60}));
    }
    pl::RECT huge{INT_MAX - 1, 0, INT_MAX, 10};
    EXPECT_FALSE(ScaleChildRect(huge, 1, 1, 4, 4)) << "a result past INT_MAX is refused";
}

}  // namespace
