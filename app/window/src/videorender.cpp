// The picture-only renderer (see window/videorender.h).
#include "window/videorender.h"

#include <QImage>
#include <QSize>

#include "pl/ui/video.h"
#include "pl/ui/wnd.h"

namespace {

// The picture is drawn inside the window's border.
constexpr int kBorderInset = 3;

}  // namespace

int CPictureRender::CreateSurface(int width, int height) {
    pl::Lock<pl::CriticalSection> lock(lock_);
    surfaceW_ = width;
    surfaceH_ = height;
    return 0;
}

int CPictureRender::ReleaseSurface() {
    pl::Lock<pl::CriticalSection> lock(lock_);
    surfaceW_ = 0;
    surfaceH_ = 0;
    return 0;
}

int CPictureRender::SetRenderWindow(pl::ui::Hwnd window) {
    auto* video = dynamic_cast<pl::ui::VideoWnd*>(pl::ui::FromHandle(window));
    pl::Lock<pl::CriticalSection> lock(lock_);
    window_ = video;
    return 0;
}

int CPictureRender::RenderFrame(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width,
                                int height, int lumaStride, int chromaStride) {
    if (mode_.load() == 0 || width <= 0 || height <= 0 || !visible_.load()) {
        return 0;
    }
    const int cx = clientW_.load() - kBorderInset;
    const int cy = clientH_.load() - kBorderInset;
    if (cx <= 0 || cy <= 0) {
        return 0;
    }
    pl::Lock<pl::CriticalSection> lock(lock_);
    if (window_ == nullptr) {
        return 3;
    }
    if (surfaceW_ != width || surfaceH_ != height) {
        surfaceW_ = width;
        surfaceH_ = height;
    }
    QImage rgb =
        pl::ui::Yuv420ToRgb32(y, u, v, width, height, lumaStride, chromaStride, QSize(cx, cy));
    if (rgb.isNull()) {
        return 4;
    }
    window_->PresentFrame(std::move(rgb));
    presented_.fetch_add(1);
    return 0;
}

int CPictureRender::SetMode(int mode) {
    return mode_.exchange(mode);
}

int CPictureRender::SetValidArea(int, int, int, int) {
    return 1;
}

void CPictureRender::SetClientSize(int cx, int cy, bool visible) {
    clientW_.store(cx);
    clientH_.store(cy);
    visible_.store(visible);
}

bool CDDrawRender::Init(pl::ui::Hwnd) {
    return true;
}
void CDDrawRender::ReleaseAll() {}

bool CD3DRender::Init(pl::ui::Hwnd) {
    return true;
}
void CD3DRender::ReleaseAll() {}
