// The video window and the YUV conversion (video.h).
#include "pl/ui/video.h"

#include <QPaintDevice>
#include <QPainter>
#include <array>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "gui.h"

namespace pl::ui {

VideoWnd::VideoWnd() = default;

VideoWnd::~VideoWnd() {
    // The window goes first, so no paint can come while the members go.
    if (IsWindow(GetSafeHwnd())) {
        DestroyWindow();
    }
}

void VideoWnd::PresentFrame(QImage rgb) {
    {
        std::lock_guard<std::mutex> lk(mu_);
        frame_ = std::move(rgb);
    }
    Invalidate(false);
}

void VideoWnd::ClearFrame() {
    {
        std::lock_guard<std::mutex> lk(mu_);
        frame_ = QImage();
    }
    Invalidate(true);
}

bool VideoWnd::HasFrame() const {
    std::lock_guard<std::mutex> lk(mu_);
    return !frame_.isNull();
}

void VideoWnd::SetOverlayPainter(std::function<void(DC&, const RECT&)> painter) {
    std::lock_guard<std::mutex> lk(mu_);
    overlay_ = std::move(painter);
}

void VideoWnd::SetFrameInset(int px) {
    {
        std::lock_guard<std::mutex> lk(mu_);
        inset_ = std::max(0, px);
    }
    Invalidate(false);
}

LRESULT VideoWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT || wParam == 0) {
        return Wnd::WindowProc(message, wParam, lParam);
    }
    LRESULT r = Wnd::WindowProc(message, wParam, lParam);  // OnPaint first
    DC& dc = *reinterpret_cast<DC*>(wParam);
    QImage frame;
    std::function<void(DC&, const RECT&)> overlay;
    int inset = 0;
    {
        std::lock_guard<std::mutex> lk(mu_);
        frame = frame_;  // shared, not copied
        overlay = overlay_;
        inset = inset_;
    }
    QPaintDevice* dev = dc.painter().device();
    RECT inner{inset, inset, dev->width() - inset, dev->height() - inset};
    if (!frame.isNull()) {
        dc.DrawImage(frame, inner);
    }
    if (overlay) {
        overlay(dc, inner);
    }
    return r;
}

namespace {

// One conversion context per thread and size, and a few output images that
// are reused once nobody else holds them (the window keeps only the latest).
struct SwsCache {
    SwsContext* ctx = nullptr;
    std::array<QImage, 3> pool;
    ~SwsCache() { sws_freeContext(ctx); }
};

thread_local SwsCache t_sws;

// A pool slot nobody else holds, of that size (made when needed); null
// when every slot is still shown somewhere.
QImage* FreeSlot(int w, int h) {
    for (QImage& img : t_sws.pool) {
        if (!img.isNull() && img.width() == w && img.height() == h && img.isDetached()) {
            return &img;
        }
    }
    for (QImage& img : t_sws.pool) {
        if (img.isNull() || img.isDetached()) {
            img = QImage(w, h, QImage::Format_RGB32);
            return &img;
        }
    }
    return nullptr;
}

}  // namespace

QImage Yuv420ToRgb32(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                     int h, int ys, int cs, QSize target) {
    if (y == nullptr || u == nullptr || v == nullptr || w <= 0 || h <= 0 || ys < w ||
        cs < (w + 1) / 2) {
        return QImage();
    }
    int tw = target.isValid() && target.width() > 0 ? target.width() : w;
    int th = target.isValid() && target.height() > 0 ? target.height() : h;
    t_sws.ctx = sws_getCachedContext(t_sws.ctx, w, h, AV_PIX_FMT_YUV420P, tw, th, AV_PIX_FMT_BGRA,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (t_sws.ctx == nullptr) {
        return QImage();
    }
    // Writing into a slot that only the pool holds does not copy it; the
    // caller gets a shared handle, and the slot is free again once dropped.
    QImage spare;
    QImage* owner = FreeSlot(tw, th);
    if (owner == nullptr) {
        spare = QImage(tw, th, QImage::Format_RGB32);
        owner = &spare;
    }
    const std::uint8_t* src[4] = {y, u, v, nullptr};
    const int srcStride[4] = {ys, cs, cs, 0};
    std::uint8_t* dst[4] = {owner->bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {static_cast<int>(owner->bytesPerLine()), 0, 0, 0};
    sws_scale(t_sws.ctx, src, srcStride, 0, h, dst, dstStride);
    return *owner;
}

}  // namespace pl::ui
