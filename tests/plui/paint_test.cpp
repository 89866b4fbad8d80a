// Painting, fonts, dialog units and the video window.
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QImage>
#include <atomic>
#include <climits>

#include "pl/test/uitest.h"
#include "pl/thread.h"
#include "pl/ui/paint.h"
#include "pl/ui/templates.h"
#include "pl/ui/video.h"
#include "testwindows.h"

namespace plui_test {
namespace {

using pl::test::UiTest;

// Checks a*b/c with halves rounded away from zero: 14*13/8 is 22.75 and gives 23, while -3*1/2 is
// -1.5 and gives -2. Division by zero gives -1, which is also the plain result of -1*1/2, so -1
// alone does not tell a caller that the call failed.
TEST(MulDiv, RoundsHalfAwayFromZeroAsWindows) {
    struct Case {
        int a, b, c, want;
    } cases[] = {
        {53, 13, 8, 86}, {14, 13, 8, 23}, {94, 13, 8, 153}, {234, 6, 4, 351}, {1, 1, 2, 1},
        {-1, 1, 2, -1},  {3, 1, 2, 2},    {-3, 1, 2, -2},   {5, 1, 0, -1},    {200, 96, 720, 27},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
    }
    // A result beyond 32 bits is -1, as on Windows, not a cut-off number.
    const Case overflows[] = {{INT_MAX, 2, 1, -1},
                              {INT_MIN, 1, -1, -1},
                              {INT_MAX, INT_MAX, 3, -1},
                              {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
                              {INT_MIN, 2, 2, INT_MIN}};
    // Only the final result has to fit in 32 bits, not the product: INT_MAX*INT_MAX/INT_MAX is
    // INT_MAX again, whereas INT_MIN/-1 is one more than INT_MAX and fails.
    for (const Case& c : overflows) {
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
    }
}

TEST_F(UiTest, FacesAndMeasuredBaseUnits) {
    // The two questions differ: FontExists asks for the face itself, FaceUsable also accepts a
    // name that is mapped to another face.
    EXPECT_FALSE(FontExists("Dotum")) << "substituted, not installed";
    EXPECT_TRUE(FaceUsable("Dotum"));
    EXPECT_TRUE(FontExists("WenQuanYi Micro Hei"));
    EXPECT_TRUE(FaceUsable("黑体"));
    // The size in brackets and the case of the letters make no difference to the mapping.
    EXPECT_EQ(MapFace("MS Shell Dlg(8)"), "WenQuanYi Micro Hei");
    EXPECT_EQ(MapFace("ms shell dlg"), "WenQuanYi Micro Hei");
    EXPECT_FALSE(FaceUsable("No Such Face"));
    EXPECT_FALSE(FaceUsable(""));
    // A LOGFONT face name has room for 32 characters with its terminator, so 32 letters are one
    // too many.
    EXPECT_FALSE(FaceUsable(std::string(32, 'A')));

    // nullopt removes any pinned units, so the two calls below measure the font and do not return
    // fixed numbers.
    PinDialogBaseUnits(std::nullopt);  // measure
    EXPECT_EQ(BaseUnitsFor(FontSpec{"MS Shell Dlg", 9}), (DialogBaseUnits{7, 14}));
    EXPECT_EQ(BaseUnitsFor(FontSpec{"MS Shell Dlg", 8}), (DialogBaseUnits{6, 13}));
}

TEST_F(UiTest, CreateFontHeightsFollowGdi) {
    // In GDI a negative height is the character height and is taken as it stands, while a positive
    // one is the whole cell, so the same 20 yields smaller letters in the second case.
    EXPECT_EQ(MakeQFont(FontSpecPx{"宋体", -20, FW_NORMAL}).pixelSize(), 20)
        << "a character height";
    int cell = MakeQFont(FontSpecPx{"宋体", 20, FW_NORMAL}).pixelSize();
    EXPECT_LT(cell, 20) << "a cell height leaves room for ascent and descent";
    EXPECT_GT(cell, 10);
    EXPECT_EQ(MakeQFont(FontSpecPx{"黑体", -16, FW_BOLD}).weight(), QFont::Bold);
    // The size is in tenths of a point: 200 is 20 points, and 200*96/720 is 26.67, rounded to 27.
    // The minus sign makes it a character height.
    EXPECT_EQ(PointFont(200, "黑体").height, -27);
}

// A preview window as the grid will have: black, a white border, its text.
class Preview : public VideoWnd {
  protected:
    // The fill covers the whole client area, so it has to come before the border and the text.
    void OnPaint(DC& dc) override {
        RECT rc = GetClientRect();
        dc.FillSolidRect(rc, RGB(0, 0, 0));
        dc.SelectPen(Pen{PS_SOLID, 1, RGB(255, 255, 255)});
        dc.SelectBrush(Brush{true, 0});
        dc.Rectangle(rc);
        dc.SetTextColor(RGB(255, 255, 0));
        dc.SetBkMode(TRANSPARENT);
        dc.DrawText(GetWindowText(), rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
};

QColor At(const QImage& img, int x, int y) {
    return QColor(img.pixel(x, y));
}

TEST_F(UiTest, FrameFromAStreamThreadShowsInsideTheInsetUnderTheOverlay) {
    Preview w;
    ASSERT_TRUE(w.Create("通道1", WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 150}, nullptr));
    // With an inset of 3 in a 200 by 150 window the frame covers 3 to 197 across and 3 to 147
    // down. Pixel (1, 1) therefore stays black from OnPaint, and (100, 75) shows the frame.
    w.SetFrameInset(3);
    // The painter is given the inner rectangle, whose corner is (3, 3), so the green square spans
    // 13 to 33 and covers the pixel (20, 20) checked below.
    w.SetOverlayPainter([](DC& dc, const RECT& inner) {
        dc.FillSolidRect(RECT{inner.left + 10, inner.top + 10, inner.left + 30, inner.top + 30},
                         RGB(0, 255, 0));
    });
    std::atomic<bool> presented{false};
    ASSERT_TRUE(pl::StartWorker("stream", [&] {
        QImage frame(64, 48, QImage::Format_RGB32);
        frame.fill(QColor(255, 0, 0));
        // Called off the GUI thread with a local image that may be gone before the window next
        // paints, so the window cannot rely on the caller's object.
        w.PresentFrame(frame);
        // Set last: the lambda holds the test's locals by reference and must not touch them after
        // the test has been told to go on.
        presented = true;
    }));
    ASSERT_TRUE(WaitFor([&] { return presented.load(); }));
    QImage img = Grab(w.GetSafeHwnd());
    ASSERT_EQ(img.size(), QSize(200, 150));
    EXPECT_EQ(At(img, 100, 75), QColor(255, 0, 0)) << "the frame fills the inner rectangle";
    EXPECT_EQ(At(img, 1, 1), QColor(0, 0, 0)) << "the inset keeps OnPaint's content";
    EXPECT_EQ(At(img, 0, 0), QColor(255, 255, 255)) << "the border";
    EXPECT_EQ(At(img, 20, 20), QColor(0, 255, 0)) << "the overlay is drawn over the frame";
    SavePng(w.GetSafeHwnd(), "video_window.png");

    w.ClearFrame();
    img = Grab(w.GetSafeHwnd());
    // Checked at y = 40 and not in the middle, where the centred yellow caption could cover the
    // pixel.
    EXPECT_EQ(At(img, 100, 40), QColor(0, 0, 0)) << "a cleared frame leaves OnPaint's content";
    EXPECT_FALSE(w.HasFrame());
    w.DestroyWindow();
}

TEST(Yuv420ToRgb32, ConvertsAndScalesThroughSwscale) {
    const int w = 32, h = 16;
    // In 4:2:0 each chroma plane has half the width and half the height, so u and v hold a quarter
    // as many samples as y.
    std::vector<std::uint8_t> y(w * h, 81), u(w * h / 4, 90), v(w * h / 4, 240);  // BT.601 red
    QImage img = Yuv420ToRgb32(y.data(), u.data(), v.data(), w, h, w, w / 2);
    ASSERT_EQ(img.size(), QSize(w, h));
    QColor c(img.pixel(5, 5));
    // Bounds and not exact values, since the conversion rounds.
    EXPECT_GT(c.red(), 220);
    EXPECT_LT(c.green(), 30);
    EXPECT_LT(c.blue(), 30);
    QImage cell = Yuv420ToRgb32(y.data(), u.data(), v.data(), w, h, w, w / 2, QSize(8, 4));
    EXPECT_EQ(cell.size(), QSize(8, 4));
    // A missing plane, a zero width or a stride shorter than the row gives a null image, before
    // any row could be read past its end.
    EXPECT_TRUE(Yuv420ToRgb32(nullptr, u.data(), v.data(), w, h, w, w / 2).isNull());
    EXPECT_TRUE(Yuv420ToRgb32(y.data(), u.data(), v.data(), 0, h, w, w / 2).isNull());
    EXPECT_TRUE(Yuv420ToRgb32(y.data(), u.data(), v.data(), w, h, w - 1, w / 2).isNull());
    // A frame still held by its consumer is never written again.
    QImage first = Yuv420ToRgb32(y.data(), u.data(), v.data(), w, h, w, w / 2);
    // Only the luma changes. With y at 16 and the chroma left alone, red comes to about 179, so if
    // the second call wrote into the first image's memory the check for more than 220 would fail.
    std::fill(y.begin(), y.end(), 16);
    QImage second = Yuv420ToRgb32(y.data(), u.data(), v.data(), w, h, w, w / 2);
    EXPECT_GT(QColor(first.pixel(1, 1)).red(), 220);
    EXPECT_NE(first.constBits(), second.constBits());
}

}  // namespace
}  // namespace plui_test
