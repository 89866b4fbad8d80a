// window/videorender.h - CVideoRender, the renderer a video player draws its
// pictures through, and the renderers of the two render systems.
//
// The operation table is the renderer's whole interface: surface set-up and
// release, the target window, one picture, the mode, and the overlay slots
// (valid-area circle, caption, passed/failed lists, result line, full-screen
// and overlay flags). The base bodies of the overlay slots drop what they are
// given.
//
// Both renderers are one Qt renderer (CQtRender) in two modes. The "surface"
// is the size of the pictures being shown; it exists only while the render
// system is set up (Init .. ReleaseAll), else CreateSurface returns 3. Each
// picture is converted to RGB32 at the window's picture rectangle and
// presented on the window (pl::ui::VideoWnd::PresentFrame).
// - CDDrawRender (full): the picture rectangle is the client area less 3
//   pixels each side; the overlay (valid-area circle and cross, result
//   line, caption, passed, failed and device-information lists; see
//   window/overlaymodel.h) is painted over a presented picture; DrawOverlay
//   shows it over black without a picture.
// - CD3DRender (reduced): client area less 1 pixel each side, no overlay; a
//   0 x 0 picture is reported on standard output.
//
// Threads: SetRenderWindow on the GUI thread (it resolves the window
// object); SetClientSize from the window's handlers (show, hide, WM_SIZE);
// RenderFrame on the stream thread and DrawOverlay on the refresh thread,
// neither of which calls into the GUI; the overlay slots from any thread
// (the overlay state is kept under one process-wide overlay lock).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <QImage>

#include "pl/sync.h"
#include "pl/ui/msg.h"
#include "pl/win.h"
#include "window/overlaymodel.h"

namespace pl::ui {
class VideoWnd;
class DC;
}  // namespace pl::ui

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

class CQtRender : public CVideoRender {
  public:
    ~CQtRender() override;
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

  protected:
    explicit CQtRender(bool full);

    // Full mode only: the overlay painted over the window's picture.
    void PaintOverlay(pl::ui::DC& dc, const pl::RECT& picture);
    // The image handed to the window for pictures of width x height, or a
    // null image when the picture rectangle is empty.
    bool PictureSize(int& cx, int& cy) const;
    bool SurfaceReady() const;
    void Present(QImage rgb, bool withOverlay);

    const bool full_;
    std::atomic<int> mode_{0};
    std::atomic<int> clientW_{0};
    std::atomic<int> clientH_{0};
    std::atomic<bool> visible_{false};
    std::atomic<int> presented_{0};
    // Valid area, in the picture rectangle's coordinates.
    std::atomic<int> areaShown_{0};
    std::atomic<int> areaX_{0};
    std::atomic<int> areaY_{0};
    std::atomic<int> areaRadius_{0};
    // Whether the picture on the window carries the overlay.
    std::atomic<bool> overlayOnPicture_{false};
    OverlayModel overlay_;                // the process-wide overlay lock
    pl::CriticalSection lock_;            // the target window and one presentation
    pl::ui::VideoWnd* window_ = nullptr;  // lock_
    pl::CriticalSection surfaceLock_;
    int surfaceW_ = 0;  // surfaceLock_
    int surfaceH_ = 0;  // surfaceLock_
    QImage black_;      // DrawOverlay's picture, reused while its size holds
};

// The full renderer (DirectDraw geometry, overlay) and the reduced one
// (Direct3D geometry). Init and ReleaseAll set up and release the render
// system of each kind; Init always succeeds.
class CDDrawRender : public CQtRender {
  public:
    CDDrawRender() : CQtRender(true) {}
    static bool Init(pl::ui::Hwnd window);
    static void ReleaseAll();

    int SetCaptionText(int show, const char* text) override;
    int AddOverlayText(std::string text, bool passed) override;
    int SetResultText(std::string text, int code) override;
    int ClearOverlay() override;
    int SetFullScreen(bool on) override;
    int SetOverlayFlag(bool on) override;
    int ClearOverlayList() override;
    int DrawOverlay() override;

    // A copy of the overlay state (tests).
    OverlayModel OverlayState() const;
};
class CD3DRender : public CQtRender {
  public:
    CD3DRender() : CQtRender(false) {}
    static bool Init(pl::ui::Hwnd window);
    static void ReleaseAll();
};
