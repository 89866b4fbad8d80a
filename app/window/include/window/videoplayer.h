// window/videoplayer.h - CVideoPlayer, the decoders and renderer of one
// preview window, and the process-wide choice of the render system.
//
// A preview window owns one player: Init (decoders, render-system choice,
// renderer), SetRenderWindow and SetMode(1) while the window is created;
// WriteH264/WriteH265 from the window's stream thread, where the decoder's
// frame callback hands each picture straight to the renderer (no copy);
// Reset and Close when the window is destroyed after its threads ended; the
// destructor deletes the three objects.
//
// Render system: g_nRenderSystem is -1 until the first InitRenderSystem or
// Init, then 1 (full renderer, "use DDRAW") or 0 (reduced renderer, "use
// D3D") for the life of the process. The full renderer serves every window
// on our platforms; a test hook makes the probe fail.
//
// Failures: a decoder or renderer that cannot be created is logged once per
// player; the calls that need it then do nothing, and the overlay forwards
// return -1. Decoder and renderer results are otherwise not looked at.
//
// Threads: the GUI thread for everything but WriteH264, WriteH265 and
// BeginStream (stream thread) and the overlay forwards (any thread; the
// renderer guards itself).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "media/videodecoder.h"
#include "pl/sync.h"
#include "pl/ui/msg.h"
#include "window/videorender.h"

// -1 until chosen, then 1 (full renderer) or 0 (reduced renderer).
extern std::atomic<int> g_nRenderSystem;

// 1: a full renderer, 0: a reduced one, else nullptr.
CVideoRender* CreateVideoRender(int useDirectDraw);
// 0: an H.264 decoder, else nullptr.
CVideoDecoder* CreateH264Decoder(int flag);
// Whether the full renderer can serve `window`.
bool ProbeDirectDraw(pl::ui::Hwnd window);
// Makes the choice once (see above); later calls do nothing.
void ChooseRenderSystem(pl::ui::Hwnd window);

// The player's frame callback: -1 without a context, else the player's
// RenderPicture.
int OnDecodedPicture(DecodedPicture* picture, int size, void* context);

class CVideoPlayer {
  public:
    CVideoPlayer();
    ~CVideoPlayer();
    CVideoPlayer(const CVideoPlayer&) = delete;
    CVideoPlayer& operator=(const CVideoPlayer&) = delete;

    int Init(pl::ui::Hwnd window);
    int SetRenderWindow(pl::ui::Hwnd window);
    int SetMode(int mode);
    int WriteH264(const uint8_t* data, int length);
    int WriteH265(const uint8_t* data, int length);
    int SetH264Flag(int flag);
    int SetH265Flag(int flag);
    void StopH264();
    void StopH265();
    int Reset();
    int Close();
    // A new stream connection (stream thread, before its first payload):
    // both decoders close, so no picture of an earlier connection (another
    // camera, perhaps) serves as a reference for this one; the connection's
    // next parameter set opens them again.
    int BeginStream();
    int RenderPicture(DecodedPicture* picture, int size);

    // Overlay forwards: the renderer's result, -1 without a renderer.
    int SetValidArea(int show, int x, int y, int radius);
    int SetOverlayLine(int show, const char* text);
    int AddOverlayText(std::string text, bool passed);
    int AddOverlayResult(std::string text, int code);
    int ClearOverlay();
    int SetFullScreen(bool on);
    int SetOverlayFlag(bool on);
    int ClearOverlayList();
    int DrawOverlay();

    // The window's client size and visibility, for the renderer.
    void SetClientSize(int cx, int cy, bool visible);

    // Before the grid creates its first preview window; the result is not used.
    static int InitRenderSystem(pl::ui::Hwnd window = pl::ui::Hwnd::Null);
    // When the grid is destroyed, before its preview windows' objects go.
    static int DeinitRenderSystem();

    CVideoDecoder* H264Decoder() const { return m_pH264Decoder; }
    IVideoDecoder* H265Decoder() const { return m_pH265Decoder; }
    CVideoRender* Renderer() const { return m_pVideoRender; }

  private:
    CVideoDecoder* m_pH264Decoder = nullptr;
    IVideoDecoder* m_pH265Decoder = nullptr;
    CVideoRender* m_pVideoRender = nullptr;
    DecodedPicture m_lastPicture;  // m_lock; nothing fills it
    pl::CriticalSection m_lock;
};

namespace videoplayer::test {
// Factories standing in for the real decoders and renderer (nullptr
// restores the real ones); a factory may return nullptr.
struct Factories {
    std::function<CVideoDecoder*()> h264;
    std::function<IVideoDecoder*()> h265;
    std::function<CVideoRender*(int useDirectDraw)> render;
};
void SetFactories(Factories factories);
// While false, the full renderer cannot serve a window (the reduced path).
void SetFullRendererAvailable(bool available);
// Forgets the render-system choice (-1 again).
void ResetRenderSystem();
}  // namespace videoplayer::test
