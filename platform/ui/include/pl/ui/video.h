// pl/ui/video.h: the video window that stands in for the DirectDraw and
// Direct3D renderers, and the YUV conversion the stream threads use.
//
// A stream thread hands each decoded picture to PresentFrame (any thread);
// the window keeps only the latest frame and queues a repaint. A paint runs
// on the GUI thread in this order: OnPaint (the window's own content, e.g.
// black fill, border, text), the latest frame stretched into the client
// rectangle less the inset, then the overlay painter with that rectangle.
// Grab() gives frame and overlay together.
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "pl/ui/paint.h"
#include "pl/ui/wnd.h"

namespace pl::ui {

class VideoWnd : public Wnd {
  public:
    VideoWnd();
    ~VideoWnd() override;

    // Any thread: keeps the frame and queues an update.
    void PresentFrame(QImage rgb);
    // Any thread: the next paint shows OnPaint's content only.
    void ClearFrame();
    bool HasFrame() const;
    // Runs after the frame on the GUI thread; set it before frames arrive.
    void SetOverlayPainter(std::function<void(DC&, const RECT& client)> painter);
    // 3 (DirectDraw geometry) or 1 (Direct3D).
    void SetFrameInset(int px);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    mutable std::mutex mu_;
    QImage frame_;
    std::function<void(DC&, const RECT&)> overlay_;
    int inset_ = 3;
};

// I420 to RGB32 through libswscale, scaled to `target` when given (else the
// source size). The conversion context is cached per thread and size, so a
// stream thread converts frame after frame without new set-up. Any thread.
// A null image when the sizes are not positive or a plane is missing.
QImage Yuv420ToRgb32(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int w,
                     int h, int yStride, int cStride, QSize target = {});

}  // namespace pl::ui
