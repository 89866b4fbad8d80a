// The Qt renderer on a real video window under the offscreen platform:
// pictures converted into the picture rectangle, the overlay painted where
// the operators know it, and the reduced mode that draws no overlay.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/devmnger.h"
#include "pl/test/uitest.h"
#include "pl/ui/paint.h"
#include "pl/ui/video.h"
#include "qvtest/devfakes.h"
#include "qvtest/temp_dir.h"
#include "settings/stationini.h"
#include "window/videorender.h"

namespace {

using pl::RECT;
using pl::test::UiTest;

// Client 646 x 486: the full renderer's picture rectangle R is
// (3, 3, 643, 483), the reduced one's (1, 1, 645, 485).
constexpr int kClientW = 646;
constexpr int kClientH = 486;
// A border of 3 on each side leaves 640 x 480, ten times the 64 x 48 test pictures, so one source
// pixel covers 10 x 10 window pixels.
constexpr RECT kR{3, 3, 643, 483};

// Paints itself black, so a pixel that no renderer touched reads as (0, 0, 0).
class BlackWnd : public pl::ui::VideoWnd {
  protected:
    void OnPaint(pl::ui::DC& dc) override { dc.FillSolidRect(GetClientRect(), pl::RGB(0, 0, 0)); }
};

// A uniform I420 picture.
struct Picture {
    // A lumaStride of 0 means rows without padding. The chroma planes have half the width and
    // height, rounded down, and are never padded.
    Picture(int w, int h, uint8_t yv, uint8_t uv, uint8_t vv, int lumaStride = 0)
        : width(w),
          height(h),
          stride(lumaStride > 0 ? lumaStride : w),
          y(static_cast<size_t>(stride) * h, yv),
          u(static_cast<size_t>(w / 2) * (h / 2), uv),
          v(static_cast<size_t>(w / 2) * (h / 2), vv) {}
    // The order of these members matters: stride is initialised before y, whose size is computed
    // from it.
    int width, height, stride;
    std::vector<uint8_t> y, u, v;
};

// Runs the renderers on a real window, with a fake panel whose fields act as the operator's
// overlay switches.
class RendererTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        cfg::test::SetProgramFolder(dir_.path());
        // The manager is built on the fake client, then installed as the current instance, and
        // then given the panel. The renderers find the panel's switches through it.
        manager_ = std::make_unique<CDevMnger>(DevMngerDeps{&client_});
        installed_ = std::make_unique<CDevMnger::ScopedTestInstance>(*manager_);
        manager_->AttachUserCtrl(&panel_);
        ASSERT_TRUE(wnd_.Create("通道1", pl::WS_POPUP | pl::WS_VISIBLE,
                                RECT{0, 0, kClientW, kClientH}, nullptr));
        CDDrawRender::Init(pl::ui::Hwnd::Null);
        CD3DRender::Init(pl::ui::Hwnd::Null);
    }
    // Undoes the set-up from the inside out: renderers before their window and before the render
    // systems, and the installed instance before the manager it refers to.
    void TearDown() override {
        full_.reset();
        reduced_.reset();
        wnd_.DestroyWindow();
        CDDrawRender::ReleaseAll();
        CD3DRender::ReleaseAll();
        manager_->AttachUserCtrl(nullptr);
        installed_.reset();
        manager_.reset();
        cfg::test::SetProgramFolder("");
        UiTest::TearDown();
    }

    // Each call replaces the renderer of the previous one, so a reference from an earlier call is
    // no longer valid.
    CDDrawRender& Full() {
        full_ = std::make_unique<CDDrawRender>();
        Attach(*full_);
        return *full_;
    }
    CD3DRender& Reduced() {
        reduced_ = std::make_unique<CD3DRender>();
        Attach(*reduced_);
        return *reduced_;
    }
    // A frame appears only with all three set: a window, a client size marked as visible, and a
    // mode other than 0.
    void Attach(CVideoRender& r) {
        r.SetRenderWindow(wnd_.GetSafeHwnd());
        r.SetClientSize(kClientW, kClientH, true);
        r.SetMode(1);
    }
    // Passes on the renderer's code. 0 does not prove that a picture was shown, as skipped frames
    // return it too; tests that need to know compare Presented().
    static int Render(CVideoRender& r, const Picture& p) {
        return r.RenderFrame(p.y.data(), p.u.data(), p.v.data(), p.width, p.height, p.stride,
                             p.width / 2);
    }
    // A mid-grey picture, so every overlay colour stands out.
    static int RenderGrey(CVideoRender& r) { return Render(r, Picture(64, 48, 128, 128, 128)); }
    // Grabs the whole window for each pixel, in client coordinates.
    QColor At(int x, int y) { return QColor(Grab(wnd_.GetSafeHwnd()).pixel(x, y)); }
    QImage Shot() { return Grab(wnd_.GetSafeHwnd()); }

    qvtest::TempDir dir_;
    devtest::FakeClient client_;
    devtest::FakePanel panel_;
    std::unique_ptr<CDevMnger> manager_;
    std::unique_ptr<CDevMnger::ScopedTestInstance> installed_;
    BlackWnd wnd_;
    std::unique_ptr<CDDrawRender> full_;
    std::unique_ptr<CD3DRender> reduced_;
};

// Allows each channel to be off by tol, as the conversion from YUV rounds.
bool Near(const QColor& c, int r, int g, int b, int tol = 3) {
    return std::abs(c.red() - r) <= tol && std::abs(c.green() - g) <= tol &&
           std::abs(c.blue() - b) <= tol;
}

TEST_F(RendererTest, PictureColoursAndStride) {
    CDDrawRender& r = Full();
    // BT.601 red: the U and V planes land in their places.
    ASSERT_EQ(Render(r, Picture(64, 48, 81, 90, 240)), 0);
    // Y 81, U 90, V 240 gives red 1.164 * 65 + 1.596 * 112, about 254, with green and blue near 0.
    // Swapped chroma planes would not give red.
    EXPECT_TRUE(Near(At(320, 240), 255, 0, 0)) << QColor(At(320, 240)).name().toStdString();
    EXPECT_EQ(At(1, 1), QColor(0, 0, 0)) << "outside the picture rectangle";
    // A luma stride wider than the picture: left half white, right half
    // black, padding bright; a skew would tilt the edge between the rows.
    Picture p(64, 48, 16, 128, 128, 96);
    for (int row = 0; row < 48; ++row) {
        for (int col = 0; col < 96; ++col) {
            // Columns 0 to 31 are bright, 32 to 63 dark, and 64 to 95 are padding that must never
            // show.
            p.y[static_cast<size_t>(row * 96 + col)] = (col < 32 || col >= 64) ? 235 : 16;
        }
    }
    ASSERT_EQ(Render(r, p), 0);
    // With ten window pixels per source pixel, the probes fall in source columns 10 and 54, near
    // the top, in the middle and near the bottom.
    for (int y : {10, 240, 470}) {
        EXPECT_GT(At(kR.left + 100, y).red(), 200) << y;
        EXPECT_LT(At(kR.right - 100, y).red(), 40) << y;
    }
}

TEST_F(RendererTest, ResultLineByCode) {
    struct Case {
        int code;
        int testInfo;
        bool drawn;
        QColor colour;
    };
    const Case cases[] = {
        {4, 1, true, QColor(255, 0, 0)},   {3, 1, true, QColor(0, 255, 0)},
        {2, 0, true, QColor(255, 165, 0)}, {1, 1, true, QColor(64, 64, 64)},
        {0, 1, true, QColor(64, 64, 64)},  {1, 0, false, QColor()},
        {0, 0, false, QColor()},           {5, 1, false, QColor()},
        {7, 1, false, QColor()},
    };
    for (const Case& c : cases) {
        // A new renderer for each case, so that no result line or device list is left from the one
        // before.
        CDDrawRender& r = Full();
        // The switch is changed on the panel only; the renderer picks it up with the next frame.
        panel_.showTestInfo = c.testInfo;
        ASSERT_EQ(RenderGrey(r), 0);  // the first picture makes the surface
        r.SetResultText(" 测试中", c.code);
        ASSERT_EQ(RenderGrey(r), 0);
        // One pixel inside the corner of the result line, which starts 5 from the left and 35
        // above the bottom.
        const QColor probe = At(kR.left + 6, kR.bottom - 34);
        if (c.drawn) {
            EXPECT_EQ(probe, c.colour) << "code " << c.code;
        } else {
            // Y 128 converts to about 130, not 128, hence the tolerance.
            EXPECT_TRUE(Near(probe, 128, 128, 128, 12)) << "code " << c.code;
        }
        if (c.code == 5) {
            // Code 5 leaves the line empty and adds a grey box to the device list, which starts 10
            // inside the corner.
            EXPECT_EQ(At(kR.left + 11, kR.top + 11), QColor(96, 96, 96));
        }
    }
}

TEST_F(RendererTest, ListsCaptionAndCircle) {
    CDDrawRender& r = Full();
    ASSERT_EQ(RenderGrey(r), 0);  // the first picture makes the surface
    r.AddOverlayText(" 录像", true);
    r.AddOverlayText(" 对讲", true);
    r.AddOverlayText(" 红外", false);
    r.SetCaptionText(1, "A1");
    r.SetValidArea(1, 200, 150, 0);
    ASSERT_EQ(RenderGrey(r), 0);
    // The second passed item starts at 40 + 22 = 62 below the top, so 63 is just inside it.
    EXPECT_EQ(At(kR.left + 11, kR.top + 63), QColor(0, 255, 0)) << "second passed item";
    EXPECT_EQ(At(kR.right - 239, kR.top + 31), QColor(255, 0, 0)) << "first failed item";
    EXPECT_EQ(At(kR.right - 119, kR.top + 5), QColor(1, 0, 0)) << "caption background";
    // The valid area's centre counts from the picture rectangle, not from the window: 3 + 200 =
    // 203 and 3 + 150 = 153.
    const int cx = kR.left + 200;
    const int cy = kR.top + 150;
    // Radius 0 still draws a cross, which reaches at least 25 pixels from the centre in all four
    // directions.
    for (auto [x, y] : {std::pair{cx - 25, cy}, {cx + 25, cy}, {cx, cy - 25}, {cx, cy + 25}}) {
        EXPECT_EQ(At(x, y), QColor(255, 0, 0)) << x << "," << y << " cross at radius 0";
    }
    r.SetValidArea(1, 200, 150, 100);
    ASSERT_EQ(RenderGrey(r), 0);
    const QImage shot = Shot();
    bool onCircle = false;
    // The outline may be rasterised one pixel to either side of the exact radius.
    for (int dx = -1; dx <= 1; ++dx) {
        onCircle = onCircle || QColor(shot.pixel(cx + 100 + dx, cy)) == QColor(255, 0, 0);
    }
    EXPECT_TRUE(onCircle) << "the circle passes (C.x + r, C.y)";

    // Passed items only with their switch.
    panel_.showSucc = 0;
    ASSERT_EQ(RenderGrey(r), 0);
    // With the switch off, the picture shows again where the second passed item was.
    EXPECT_TRUE(Near(At(kR.left + 11, kR.top + 63), 128, 128, 128, 12));
    panel_.showSucc = 1;

    // Full screen: circle and caption only.
    r.SetResultText("不合格", 4);
    r.SetFullScreen(true);
    ASSERT_EQ(RenderGrey(r), 0);
    EXPECT_EQ(At(kR.right - 119, kR.top + 5), QColor(1, 0, 0));
    // The cross is drawn together with a circle of radius 100 as well.
    EXPECT_EQ(At(cx + 25, cy), QColor(255, 0, 0));
    // The failed list and the result line are still stored, but the picture shows in both places.
    EXPECT_TRUE(Near(At(kR.right - 239, kR.top + 31), 128, 128, 128, 12));
    EXPECT_TRUE(Near(At(kR.left + 6, kR.bottom - 34), 128, 128, 128, 12));
    r.SetFullScreen(false);
}

TEST_F(RendererTest, OverlayStateRules) {
    CDDrawRender& r = Full();
    ASSERT_EQ(RenderGrey(r), 0);
    r.AddOverlayText("", true);
    EXPECT_FALSE(r.OverlayState().Overlay()) << "an empty text changes nothing";
    r.AddOverlayText("ok", true);
    r.AddOverlayText("bad", false);
    r.SetResultText("SN", 5);
    r.SetResultText("verdict", 4);
    r.SetCaptionText(1, "cap");
    // Clears the failed items only; the passed ones, the device information and the result line
    // stay.
    r.ClearOverlayList();
    // A copy of the state at this moment, which is why it is read again after the size change.
    OverlayModel m = r.OverlayState();
    EXPECT_TRUE(m.Failed().empty());
    EXPECT_EQ(m.Passed().size(), 1u);
    EXPECT_EQ(m.DevInfo().size(), 1u);
    EXPECT_EQ(m.ResultText(), "verdict");
    // Switching the caption off accepts a null text.
    r.SetCaptionText(0, nullptr);
    EXPECT_TRUE(r.OverlayState().Overlay()) << "caption off keeps the overlay flag";
    r.SetCaptionText(1, "cap");

    // A size change drops lists and result line, keeps the caption.
    ASSERT_EQ(Render(r, Picture(64, 48, 128, 128, 128)), 0);
    r.AddOverlayText("ok", true);
    r.SetResultText("verdict", 4);
    // Going from 64 x 48 to 32 x 16 makes a new surface, and the lists and the result line belong
    // to the old one.
    ASSERT_EQ(Render(r, Picture(32, 16, 128, 128, 128)), 0);
    m = r.OverlayState();
    EXPECT_TRUE(m.Passed().empty());
    EXPECT_TRUE(m.ResultText().empty());
    EXPECT_EQ(m.Caption(), "cap");

    // A 0 x 0 picture returns 0 and changes nothing.
    r.AddOverlayText("ok", true);
    // The skipped frames below also return 0, so only this count shows that nothing was presented.
    const int presented = r.Presented();
    EXPECT_EQ(Render(r, Picture(0, 0, 0, 0, 0)), 0);
    EXPECT_EQ(r.Presented(), presented);
    EXPECT_EQ(r.OverlayState().Passed().size(), 1u);

    // Shown flag 0 or mode 0: no frame.
    r.SetOverlayFlag(false);
    // Despite its name, the flag holds back the whole frame, not just the overlay.
    EXPECT_EQ(RenderGrey(r), 0);
    EXPECT_EQ(r.Presented(), presented);
    r.SetOverlayFlag(true);
    r.SetMode(0);
    EXPECT_EQ(RenderGrey(r), 0);
    EXPECT_EQ(r.Presented(), presented);

    // Outside the render system's set-up: 3.
    CDDrawRender::ReleaseAll();
    CDDrawRender other;
    Attach(other);
    EXPECT_EQ(RenderGrey(other), 3);
    // Set up again, so that TearDown releases an initialised render system.
    CDDrawRender::Init(pl::ui::Hwnd::Null);
}

TEST_F(RendererTest, DrawOverlayShowsTheOverlayOverBlack) {
    CDDrawRender& r = Full();
    ASSERT_EQ(RenderGrey(r), 0);
    r.AddOverlayText("lost at the first size change", true);
    EXPECT_EQ(r.DrawOverlay(), 0);
    // The picture before it was 64 x 48, so this call changes the surface size and loses the
    // lists.
    EXPECT_TRUE(r.OverlayState().Passed().empty()) << "the 2304 x 1296 surface is new";
    r.SetResultText("合格", 3);
    // The surface now has the right size already, so the result set just before is kept and drawn.
    EXPECT_EQ(r.DrawOverlay(), 0);
    EXPECT_EQ(At(320, 240), QColor(0, 0, 0));
    EXPECT_EQ(At(kR.left + 6, kR.bottom - 34), QColor(0, 255, 0));
    SavePng(wnd_.GetSafeHwnd(), "render_overlay_over_black.png");
}

TEST_F(RendererTest, HostileTextsAreDrawnClipped) {
    // The first two carry explicit lengths. In the second, the NUL is byte 10 of 14, and without
    // the length "tail" would be lost.
    const std::string cases[] = {
        std::string("\xff\xfe\x81\x30\xa1", 5),  // invalid GBK
        std::string("\x01\x02\r\n\t\x1b[0m\0tail", 14),
        "%s%n%s%n%x",
        std::string(10240, 'W'),
    };
    CDDrawRender& r = Full();
    ASSERT_EQ(RenderGrey(r), 0);
    for (const std::string& text : cases) {
        r.AddOverlayText(text, true);
        r.AddOverlayText(text, false);
        r.SetResultText(text, 2);
        // The caption is passed as a C string, so it ends at the first NUL, while the calls above
        // receive the whole text.
        r.SetCaptionText(1, text.c_str());
    }
    // Failed items start at 33 and take 22 each, so about 21 fit above the bottom at 483.
    for (int i = 0; i < 40; ++i) {
        r.AddOverlayText(std::string(300, 'x'), false);  // runs past the bottom
    }
    ASSERT_EQ(RenderGrey(r), 0);
    EXPECT_EQ(At(1, 1), QColor(0, 0, 0)) << "nothing drawn outside the picture rectangle";
    EXPECT_EQ(At(kClientW - 2, kClientH - 2), QColor(0, 0, 0));
}

TEST_F(RendererTest, ReducedModeDrawsNoOverlay) {
    CD3DRender& r = Reduced();
    ASSERT_EQ(Render(r, Picture(64, 48, 81, 90, 240)), 0);
    EXPECT_EQ(At(0, 0), QColor(0, 0, 0)) << "the 1-pixel border";
    EXPECT_TRUE(Near(At(1, 1), 255, 0, 0)) << "stretched to the whole rectangle";
    // The rectangle's right and bottom edges are exclusive, so (644, 484) is its last pixel.
    EXPECT_TRUE(Near(At(kClientW - 2, kClientH - 2), 255, 0, 0));
    const QImage before = Shot();
    r.SetValidArea(1, 100, 100, 50);
    r.AddOverlayText("ok", true);
    r.AddOverlayText("bad", false);
    r.SetResultText("verdict", 4);
    r.SetCaptionText(1, "cap");
    r.SetFullScreen(true);
    r.SetOverlayFlag(true);
    r.DrawOverlay();
    // The same picture again, so the two shots may be compared pixel for pixel.
    ASSERT_EQ(Render(r, Picture(64, 48, 81, 90, 240)), 0);
    EXPECT_EQ(Shot(), before) << "overlay calls leave the picture as it was";

    // Only this one call is captured. Unlike the full renderer's test, the check here covers the
    // message printed for an empty picture.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Render(r, Picture(0, 0, 0, 0, 0)), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Invalid Video Size, width  = 0 , height = 0 \n");

    const int presented = r.Presented();
    r.SetClientSize(kClientW, kClientH, false);
    EXPECT_EQ(Render(r, Picture(32, 16, 128, 128, 128)), 0);
    EXPECT_EQ(r.Presented(), presented) << "a hidden window gets nothing";
    r.SetClientSize(kClientW, kClientH, true);
    // The hidden frame of this size was skipped, so this is the first 32 x 16 picture to be
    // presented.
    ASSERT_EQ(Render(r, Picture(32, 16, 128, 128, 128)), 0);
    EXPECT_TRUE(Near(At(320, 240), 128, 128, 128, 12)) << "the new size is converted";
}

}  // namespace
