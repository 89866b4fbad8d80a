// The Qt renderer in its full and reduced modes (see window/videorender.h).
#include "window/videorender.h"

#include <QPainter>
#include <QSize>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "common/devmnger.h"
#include "pl/ui/paint.h"
#include "pl/ui/video.h"
#include "pl/ui/wnd.h"

namespace {

// The picture is drawn inside the window's border: 3 pixels each side in
// full mode, 1 in reduced mode.
constexpr int kFullInset = 3;
constexpr int kReducedInset = 1;
// DrawOverlay's surface.
constexpr int kOverlayOnlyW = 2304;
constexpr int kOverlayOnlyH = 1296;
// Half the length of the cross at the valid area's centre.
constexpr int kCrossHalf = 30;

// GDI's coordinate space (27 bits): a shape outside it is not drawn.
constexpr int64_t kGdiCoordMax = (int64_t{1} << 27) - 1;

// True only if every value lies between -134217728 and 134217727; one value outside is enough to
// reject the shape.
bool FitsGdi(std::initializer_list<int64_t> values) {
    for (const int64_t v : values) {
        if (v < -kGdiCoordMax - 1 || v > kGdiCoordMax) {
            return false;
        }
    }
    return true;
}

// One flag per renderer kind, shared by all its objects: Init sets it, ReleaseAll clears it and
// CreateSurface tests it.
std::atomic<bool> g_fullReady{false};
std::atomic<bool> g_reducedReady{false};

// The overlay state of every full renderer changes and is drawn under it.
pl::CriticalSection& OverlayLock() {
    // This lock is the innermost one: it is taken while lock_ or surfaceLock_ is held, and neither
    // of those may be taken while holding it, or two threads could block each other.
    static pl::CriticalSection lock;
    return lock;
}

pl::ui::FontSpecPx OverlayFont(OverlayBox::Font font) {
    return pl::ui::FontSpecPx{
        "黑体", font == OverlayBox::Font::Large ? kOverlayLargeFont : kOverlaySmallFont,
        pl::FW_NORMAL};
}

// Turns 0xRRGGBB into the platform's order with red in the low byte: 0xFF8000 splits into 255, 128
// and 0 and becomes 0x000080FF.
pl::COLORREF ToColorRef(uint32_t rgb) {
    return pl::RGB(static_cast<pl::BYTE>(rgb >> 16), static_cast<pl::BYTE>(rgb >> 8),
                   static_cast<pl::BYTE>(rgb));
}

}  // namespace

CQtRender::CQtRender(bool full) : full_(full) {}

// The painter installed by SetRenderWindow captures this object, so it must be removed before the
// object goes. Only a full renderer installs one.
CQtRender::~CQtRender() {
    pl::Lock<pl::CriticalSection> lock(lock_);
    if (window_ != nullptr && full_) {
        window_->SetOverlayPainter(nullptr);
    }
}

bool CQtRender::SurfaceReady() const {
    return full_ ? g_fullReady.load() : g_reducedReady.load();
}

// A surface here is just a recorded picture size. The overlay's surface state is dropped first,
// even if the call then fails with 3 because Init has not run for this kind.
int CQtRender::CreateSurface(int width, int height) {
    if (full_) {
        pl::Lock<pl::CriticalSection> overlay(OverlayLock());
        overlay_.DropSurfaceState();
    }
    if (!SurfaceReady()) {
        return 3;
    }
    pl::Lock<pl::CriticalSection> lock(surfaceLock_);
    surfaceW_ = width;
    surfaceH_ = height;
    return 0;
}

int CQtRender::ReleaseSurface() {
    pl::Lock<pl::CriticalSection> lock(surfaceLock_);
    // A size of 0 by 0 means there is no surface, so a repeated release does nothing and leaves
    // the overlay alone.
    if (surfaceW_ == 0 && surfaceH_ == 0) {
        return 0;
    }
    if (full_) {
        pl::Lock<pl::CriticalSection> overlay(OverlayLock());
        overlay_.DropSurfaceState();
    }
    surfaceW_ = 0;
    surfaceH_ = 0;
    return 0;
}

int CQtRender::SetRenderWindow(pl::ui::Hwnd window) {
    // The cast gives null when the handle does not belong to a VideoWnd; the renderer is then
    // detached and RenderFrame presents nothing.
    auto* video = dynamic_cast<pl::ui::VideoWnd*>(pl::ui::FromHandle(window));
    pl::Lock<pl::CriticalSection> lock(lock_);
    // The old window must lose its painter, or it would go on drawing this renderer's overlay.
    if (window_ != nullptr && window_ != video && full_) {
        window_->SetOverlayPainter(nullptr);
    }
    window_ = video;
    if (window_ != nullptr) {
        window_->SetFrameInset(full_ ? kFullInset : kReducedInset);
        if (full_) {
            window_->SetOverlayPainter(
                [this](pl::ui::DC& dc, const pl::RECT& picture) { PaintOverlay(dc, picture); });
        }
    }
    return 0;
}

// The border is taken off both sides: a 640 by 480 client area leaves 634 by 474 in full mode and
// 638 by 478 in reduced mode. A full-mode client only 6 pixels wide leaves 0, and the false result
// tells callers to draw nothing.
bool CQtRender::PictureSize(int& cx, int& cy) const {
    const int inset = full_ ? kFullInset : kReducedInset;
    cx = clientW_.load() - 2 * inset;
    cy = clientH_.load() - 2 * inset;
    return cx > 0 && cy > 0;
}

// The flag is stored before the picture is handed over, so the paint it causes already sees the
// right value. The callers check that window_ is not null.
void CQtRender::Present(QImage rgb, bool withOverlay) {
    overlayOnPicture_.store(withOverlay);
    window_->PresentFrame(std::move(rgb));
    presented_.fetch_add(1);
}

// Returns 0 both for a picture shown and for one skipped on purpose, 3 if no surface could be
// created and 4 if the conversion gave no image. A change of picture size replaces the surface,
// and the picture is scaled to the window's drawing area during conversion.
int CQtRender::RenderFrame(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width,
                           int height, int lumaStride, int chromaStride) {
    if (full_) {
        bool shown = false;
        {
            pl::Lock<pl::CriticalSection> overlay(OverlayLock());
            shown = overlay_.Shown();
        }
        // Visibility is not tested here as it is in reduced mode, because a full renderer still
        // presents to a hidden window when there is overlay content.
        if (!shown || mode_.load() == 0 || width <= 0 || height <= 0) {
            return 0;
        }
    } else {
        if (mode_.load() == 0) {
            return 0;
        }
        if (width <= 0 || height <= 0) {
            std::printf("Invalid Video Size, width  = %d , height = %d \n", width, height);
            std::fflush(stdout);
            return 0;
        }
        if (!visible_.load()) {
            return 0;
        }
    }
    // The comparison result is copied out and the lock released, since ReleaseSurface and
    // CreateSurface take surfaceLock_ themselves.
    bool sized = false;
    {
        pl::Lock<pl::CriticalSection> lock(surfaceLock_);
        sized = surfaceW_ == width && surfaceH_ == height;
    }
    if (!sized) {
        ReleaseSurface();
        if (CreateSurface(width, height) != 0) {
            return 3;
        }
    }
    int cx = 0;
    int cy = 0;
    if (!PictureSize(cx, cy)) {
        return 0;
    }
    // Converted before lock_ is taken, so this slow step does not hold up SetRenderWindow.
    QImage rgb =
        pl::ui::Yuv420ToRgb32(y, u, v, width, height, lumaStride, chromaStride, QSize(cx, cy));
    if (rgb.isNull()) {
        return 4;
    }
    // Held from the null check through Present, so SetRenderWindow cannot replace the window in
    // between.
    pl::Lock<pl::CriticalSection> lock(lock_);
    if (window_ == nullptr) {
        return 0;
    }
    if (!full_) {
        Present(std::move(rgb), false);
        return 0;
    }
    bool withOverlay = areaShown_.load() != 0;
    {
        pl::Lock<pl::CriticalSection> overlay(OverlayLock());
        withOverlay = withOverlay || overlay_.HasContent();
    }
    if (withOverlay || visible_.load()) {
        Present(std::move(rgb), withOverlay);
    }
    return 0;
}

// Returns the mode that was set before.
int CQtRender::SetMode(int mode) {
    return mode_.exchange(mode);
}

int CQtRender::SetValidArea(int show, int x, int y, int radius) {
    if (full_) {
        areaX_.store(x);
        areaY_.store(y);
        areaRadius_.store(radius);
        // Stored last, so a paint that sees the area switched on also finds its new centre and
        // radius. A reduced renderer ignores the call but still returns 1.
        areaShown_.store(show);
    }
    return 1;
}

void CQtRender::SetClientSize(int cx, int cy, bool visible) {
    clientW_.store(cx);
    clientH_.store(cy);
    visible_.store(visible);
}

// Called back by the window when it paints, with the picture's rectangle. It draws the valid area
// first and the text boxes over it, and only if the last presented picture was marked as carrying
// an overlay.
void CQtRender::PaintOverlay(pl::ui::DC& dc, const pl::RECT& picture) {
    if (!overlayOnPicture_.load()) {
        return;
    }
    {
        // Held only for this check and released before the drawing, so painting does not keep
        // RenderFrame waiting.
        pl::Lock<pl::CriticalSection> lock(lock_);
        if (window_ == nullptr || !window_->HasFrame()) {
            return;  // the window's own content, not a picture
        }
    }
    QPainter& painter = dc.painter();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // The cross and circle may reach past the picture, so the clip keeps them off the border.
    painter.setClipRect(QRect(picture.left, picture.top, picture.Width(), picture.Height()));
    if (areaShown_.load() != 0) {
        // The circle comes from the camera or the wheel: any int. Worked out
        // in 64 bits; a part beyond GDI's coordinate space is not drawn.
        const int64_t cx = int64_t{picture.left} + areaX_.load();
        const int64_t cy = int64_t{picture.top} + areaY_.load();
        const int64_t r = areaRadius_.load();
        const auto px = [](int64_t v) { return static_cast<int>(v); };
        dc.SelectPen(pl::ui::Pen{pl::PS_SOLID, 2, pl::RGB(255, 0, 0)});
        dc.SelectBrush(pl::ui::Brush{true, 0});
        // The cross and the circle are tested separately. With cx at 134217703, the cross would
        // end at 134217733 and is left out, while a circle of radius 10 ends at 134217713 and can
        // still be drawn.
        if (FitsGdi({cx - kCrossHalf, cx + kCrossHalf, cy - kCrossHalf, cy + kCrossHalf})) {
            dc.MoveTo(px(cx - kCrossHalf), px(cy));
            dc.LineTo(px(cx + kCrossHalf), px(cy));
            dc.MoveTo(px(cx), px(cy - kCrossHalf));
            dc.LineTo(px(cx), px(cy + kCrossHalf));
        }
        if (FitsGdi({cx - r, cx + r, cy - r, cy + r})) {
            // The ellipse is given by its bounding box: centre (100, 80) with radius 20 gives 80,
            // 60, 120, 100.
            dc.Ellipse(pl::RECT{px(cx - r), px(cy - r), px(cx + r), px(cy + r)});
        }
    }
    // Read before the overlay lock is taken, so the manager is not called while holding it.
    const OverlaySwitches switches{CDevMnger::GetInstance().IsShowSucc(),
                                   CDevMnger::GetInstance().IsShowTestInfo(),
                                   CDevMnger::GetInstance().IsShowDevInfo()};
    pl::Lock<pl::CriticalSection> overlay(OverlayLock());
    const OverlayRect r{picture.left, picture.top, picture.right, picture.bottom};
    // The boxes are laid out afresh at each paint, so a new picture size or a changed switch shows
    // at the next one. Later boxes cover earlier ones where they overlap.
    for (const OverlayBox& box : overlay_.Layout(r, switches)) {
        const pl::RECT rc{box.rect.left, box.rect.top, box.rect.right, box.rect.bottom};
        dc.FillSolidRect(rc, ToColorRef(box.background));
        dc.SelectFont(OverlayFont(box.font));
        dc.SetBkMode(pl::TRANSPARENT);
        dc.SetTextColor(ToColorRef(box.foreground));
        const pl::UINT align = box.align == OverlayBox::Align::Centre ? pl::DT_CENTER : pl::DT_LEFT;
        // DT_VCENTER works only together with DT_SINGLELINE. DT_NOPREFIX keeps an ampersand in the
        // text from being taken as an underline mark.
        dc.DrawText(box.text, rc, align | pl::DT_VCENTER | pl::DT_SINGLELINE | pl::DT_NOPREFIX);
    }
    painter.restore();
}

int CDDrawRender::SetCaptionText(int show, const char* text) {
    pl::Lock<pl::CriticalSection> overlay(OverlayLock());
    // A null text becomes an empty caption.
    overlay_.SetCaption(show, text != nullptr ? std::string(text) : std::string());
    return 0;
}

int CDDrawRender::AddOverlayText(std::string text, bool passed) {
    pl::Lock<pl::CriticalSection> overlay(OverlayLock());
    overlay_.AddText(std::move(text), passed);
    return 0;
}

int CDDrawRender::SetResultText(std::string text, int code) {
    pl::Lock<pl::CriticalSection> overlay(OverlayLock());
    overlay_.SetResult(std::move(text), code);
    return 0;
}

int CDDrawRender::ClearOverlay() {
    pl::Lock<pl::CriticalSection> overlay(OverlayLock());
    overlay_.Clear();
    return 0;
}

int CDDrawRender::SetFullScreen(bool on) {
    pl::Lock<pl::CriticalSection> overlay(OverlayLock());
    overlay_.SetFullScreen(on);
    return 0;
}

// While this is off, RenderFrame shows no picture at all, not just no overlay; DrawOverlay does
// not look at it.
int CDDrawRender::SetOverlayFlag(bool on) {
    pl::Lock<pl::CriticalSection> overlay(OverlayLock());
    overlay_.SetShown(on);
    return 0;
}

int CDDrawRender::ClearOverlayList() {
    pl::Lock<pl::CriticalSection> overlay(OverlayLock());
    overlay_.ClearFailed();
    return 0;
}

// Returns a copy made under the lock, so the caller can read it while the overlay goes on
// changing.
OverlayModel CDDrawRender::OverlayState() const {
    pl::Lock<pl::CriticalSection> overlay(OverlayLock());
    return overlay_;
}

// Shows the overlay on a black picture when no video frame supplies one. It uses its own fixed
// surface size, so switching between this and a stream of another size recreates the surface each
// time. It returns 0 whether or not anything was shown.
int CDDrawRender::DrawOverlay() {
    bool sized = false;
    {
        pl::Lock<pl::CriticalSection> lock(surfaceLock_);
        sized = surfaceW_ == kOverlayOnlyW && surfaceH_ == kOverlayOnlyH;
    }
    if (!sized) {
        ReleaseSurface();
        if (CreateSurface(kOverlayOnlyW, kOverlayOnlyH) != 0) {
            return 0;
        }
    }
    int cx = 0;
    int cy = 0;
    if (!PictureSize(cx, cy)) {
        return 0;
    }
    // Only the refresh thread draws this way; the image is reused while the
    // window keeps its size.
    if (black_.width() != cx || black_.height() != cy) {
        black_ = QImage(cx, cy, QImage::Format_RGB32);
        // A new QImage has undefined pixels, so it must be filled before use.
        black_.fill(Qt::black);
    }
    bool withOverlay = areaShown_.load() != 0;
    {
        pl::Lock<pl::CriticalSection> overlay(OverlayLock());
        withOverlay = withOverlay || overlay_.HasContent();
    }
    if (window_ == nullptr) {
        return 0;
    }
    if (withOverlay || visible_.load()) {
        // Passing the QImage by value shares its pixels, so black_ stays valid for the next call.
        Present(black_, withOverlay);
    }
    return 0;
}

// Needs no window; it only allows surfaces of this kind to be created.
bool CDDrawRender::Init(pl::ui::Hwnd) {
    g_fullReady.store(true);
    return true;
}
// Later CreateSurface calls of full renderers return 3 until Init runs again.
void CDDrawRender::ReleaseAll() {
    g_fullReady.store(false);
}

// Sets its own flag, so starting one renderer kind does not make the other ready.
bool CD3DRender::Init(pl::ui::Hwnd) {
    g_reducedReady.store(true);
    return true;
}
void CD3DRender::ReleaseAll() {
    g_reducedReady.store(false);
}
