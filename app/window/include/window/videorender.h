// window/videorender.h - CVideoRender, the renderer a video player draws its
// pictures through, and the renderers of the two render systems.
//
// The operation table is the renderer's whole interface: surface set-up and
// release, the target window, one picture, the mode, and the overlay slots
// (valid-area circle, caption, passed/failed lists, result line, full-screen
// and overlay flags). The base bodies of the overlay slots drop what they are
// given.
//
// CDDrawRender (full renderer) and CD3DRender (reduced renderer) are, for
// now, one picture-only renderer (CPictureRender): each picture is converted
// to RGB32 at the window's client size less 3 pixels and presented on the
// window (pl::ui::VideoWnd::PresentFrame); mode 0, a 0 x 0 picture, a hidden
// window or a client area of 3 pixels or less draw nothing. The overlay
// slots keep the base bodies.
//
// Threads: SetRenderWindow on the GUI thread (it resolves the window
// object); SetClientSize from the window's handlers (show, hide, WM_SIZE);
// RenderFrame on the stream thread, which makes no call into the GUI; the
// overlay slots from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "pl/sync.h"
#include "pl/ui/msg.h"

namespace pl::ui {
class VideoWnd;
}

class CVideoRender {
  public:
    virtual ~CVideoRender() = default;
    virtual int CreateSurface(int width, int height) = 0;
    virtual int ReleaseSurface() = 0;
    virtual int SetRenderWindow(pl::ui::Hwnd window) = 0;
    virtual int RenderFrame(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width,
                            int height, int lumaStride, int chromaStride) = 0;
    virtual int SetMode(int mode) = 0;
    virtual int SetValidArea(int show, int x, int y, int radius) = 0;
    virtual int SetCaptionText(int /*show*/, const char* /*text*/) { return 0; }
    virtual int AddOverlayText(std::string /*text*/, bool /*passed*/) { return 0; }
    virtual int SetResultText(std::string /*text*/, int /*code*/) { return 0; }
    virtual int ClearOverlay() { return 0; }
    virtual int SetFullScreen(bool /*on*/) { return 0; }
    virtual int SetOverlayFlag(bool /*on*/) { return 0; }
    virtual int ClearOverlayList() { return 0; }
    virtual int DrawOverlay() { return 0; }

    // The target window's client size and visibility, kept current by the
    // window so the stream thread never asks the GUI for them.
    virtual void SetClientSize(int /*cx*/, int /*cy*/, bool /*visible*/) {}
};

class CPictureRender : public CVideoRender {
  public:
    int CreateSurface(int width, int height) override;
    int ReleaseSurface() override;
    int SetRenderWindow(pl::ui::Hwnd window) override;
    int RenderFrame(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
                    int lumaStride, int chromaStride) override;
    int SetMode(int mode) override;
    int SetValidArea(int show, int x, int y, int radius) override;
    void SetClientSize(int cx, int cy, bool visible) override;

    // Pictures presented so far (tests).
    int Presented() const { return presented_.load(); }

  private:
    std::atomic<int> mode_{0};
    std::atomic<int> clientW_{0};
    std::atomic<int> clientH_{0};
    std::atomic<bool> visible_{false};
    std::atomic<int> presented_{0};
    pl::CriticalSection lock_;            // the target window
    pl::ui::VideoWnd* window_ = nullptr;  // lock_
    int surfaceW_ = 0;                    // lock_
    int surfaceH_ = 0;                    // lock_
};

// The full renderer (DirectDraw geometry) and the reduced one (Direct3D).
// Init and ReleaseAll set up and release their process-wide objects; the
// picture-only renderer has none, so Init succeeds.
class CDDrawRender : public CPictureRender {
  public:
    static bool Init(pl::ui::Hwnd window);
    static void ReleaseAll();
};
class CD3DRender : public CPictureRender {
  public:
    static bool Init(pl::ui::Hwnd window);
    static void ReleaseAll();
};
