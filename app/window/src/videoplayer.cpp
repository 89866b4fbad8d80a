// The video player and the render system (see window/videoplayer.h).
#include "window/videoplayer.h"

#include <new>

#include "common/logfile.h"
#include "media/h264decoder.h"
#include "media/h265decoder.h"
#include "window/windowtrace.h"

// Plays one video stream: compressed H.264 or H.265 data goes into a decoder, whose callback
// OnDecodedPicture finds the player again and passes the planes to the renderer. CVideoPlayer owns
// both decoders and the renderer, which Init creates and the destructor deletes; the calls in
// between tolerate a missing part. The renderer kind is shared by the whole process in
// g_nRenderSystem: -1 is undecided, 1 is CDDrawRender and 0 is CD3DRender. InitRenderSystem must
// have succeeded before a renderer can create its surface.
std::atomic<int> g_nRenderSystem{-1};

namespace {

// The lock guards only the factories; the flag is atomic and is read without it.
struct TestHooks {
    pl::CriticalSection lock;
    videoplayer::test::Factories factories;
    std::atomic<bool> fullRendererAvailable{true};
};

// Built on first use, so it is ready even for a caller that runs during static initialisation.
TestHooks& Hooks() {
    static TestHooks hooks;
    return hooks;
}

// Returns a copy, so Init can run the factories without holding the lock.
videoplayer::test::Factories CurrentFactories() {
    pl::Lock<pl::CriticalSection> lock(Hooks().lock);
    return Hooks().factories;
}

}  // namespace

// Gives null for an unknown kind as well as when memory runs out; the caller owns the result.
CVideoRender* CreateVideoRender(int useDirectDraw) {
    switch (useDirectDraw) {
        case 1:
            return new (std::nothrow) CDDrawRender;
        case 0:
            return new (std::nothrow) CD3DRender;
        default:
            return nullptr;
    }
}

CVideoDecoder* CreateH264Decoder(int flag) {
    return flag == 0 ? new (std::nothrow) CH264Decoder : nullptr;
}

// The window plays no part in the answer. The flag starts as true, so the DirectDraw kind is
// chosen unless SetFullRendererAvailable(false) came first.
bool ProbeDirectDraw(pl::ui::Hwnd) {
    return Hooks().fullRendererAvailable.load();
}

// The first decision sticks: once the value is 0 or 1, later calls return at once, so players
// created afterwards get the same kind of renderer.
void ChooseRenderSystem(pl::ui::Hwnd window) {
    // The GUI thread makes the choice before any stream thread exists.
    const int chosen = g_nRenderSystem.load();
    if (chosen == 0 || chosen == 1) {
        return;
    }
    if (ProbeDirectDraw(window)) {
        WriteLogPairText("VideoPlayer", "use DDRAW");
        g_nRenderSystem.store(1);
    } else {
        WriteLogPairText("VideoPlayer", "use D3D");
        g_nRenderSystem.store(0);
    }
}

// The context is the player that Init registered with the decoder, so the player must outlive its
// decoders' callbacks.
int OnDecodedPicture(DecodedPicture* picture, int size, void* context) {
    if (context == nullptr) {
        return -1;
    }
    return static_cast<CVideoPlayer*>(context)->RenderPicture(picture, size);
}

CVideoPlayer::CVideoPlayer() = default;

CVideoPlayer::~CVideoPlayer() {
    delete[] m_lastPicture.y;
    delete[] m_lastPicture.u;
    delete[] m_lastPicture.v;
    m_lastPicture = DecodedPicture{};
    // The decoders go before the renderer, because their callback draws through m_pVideoRender.
    delete m_pH264Decoder;
    delete m_pH265Decoder;
    delete m_pVideoRender;
}

// Returns 1 even if a part could not be created: the failure is logged, the pointer stays null and
// the other methods skip that part. Call it once per player, since it sets the three pointers
// without freeing earlier objects.
int CVideoPlayer::Init(pl::ui::Hwnd window) {
    const videoplayer::test::Factories factories = CurrentFactories();
    m_pH264Decoder = factories.h264 ? factories.h264() : CreateH264Decoder(0);
    m_pH265Decoder = factories.h265 ? factories.h265() : new (std::nothrow) CH265Decoder;
    if (m_pH264Decoder != nullptr) {
        // Registered before any data is written, so no decoded picture is missed.
        m_pH264Decoder->SetFrameCallback(&OnDecodedPicture, this);
    } else {
        WriteLogPairText("VideoPlayer", "H.264 decoder not created");
    }
    if (m_pH265Decoder != nullptr) {
        m_pH265Decoder->SetFrameCallback(&OnDecodedPicture, this);
    } else {
        WriteLogPairText("VideoPlayer", "H.265 decoder not created");
    }
    ChooseRenderSystem(window);
    const int kind = g_nRenderSystem.load() == 1 ? 1 : 0;
    m_pVideoRender = factories.render ? factories.render(kind) : CreateVideoRender(kind);
    if (m_pVideoRender == nullptr) {
        WriteLogPairText("VideoPlayer", "renderer not created");
    }
    return 1;
}

int CVideoPlayer::SetRenderWindow(pl::ui::Hwnd window) {
    if (m_pVideoRender != nullptr) {
        m_pVideoRender->SetRenderWindow(window);
    }
    return 1;
}

// The mode means different things to the parts. The renderer and the H.264 decoder get the number
// itself, the H.265 decoder only whether it is 1, so mode 2 reaches it as false. Mode 0 makes the
// renderer skip its frames.
int CVideoPlayer::SetMode(int mode) {
    if (m_pVideoRender != nullptr) {
        m_pVideoRender->SetMode(mode);
    }
    if (m_pH264Decoder != nullptr) {
        m_pH264Decoder->SetMode(mode);
    }
    if (m_pH265Decoder != nullptr) {
        m_pH265Decoder->SetMode(mode == 1);
    }
    return 1;
}

// The decoder's result is not passed on: the caller gets 1 even without a decoder. Pictures come
// back through OnDecodedPicture, not through this call.
int CVideoPlayer::WriteH264(const uint8_t* data, int length) {
    if (m_pH264Decoder != nullptr) {
        m_pH264Decoder->Decode(data, length);
    }
    return 1;
}

int CVideoPlayer::WriteH265(const uint8_t* data, int length) {
    if (m_pH265Decoder != nullptr) {
        m_pH265Decoder->Decode(data, length);
    }
    return 1;
}

int CVideoPlayer::SetH264Flag(int flag) {
    if (m_pH264Decoder != nullptr) {
        m_pH264Decoder->RequestStitch(flag);
    }
    return 1;
}

int CVideoPlayer::SetH265Flag(int flag) {
    if (m_pH265Decoder != nullptr) {
        m_pH265Decoder->RequestStitch(flag);
    }
    return 1;
}

// Ends what SetH264Flag requested.
void CVideoPlayer::StopH264() {
    if (m_pH264Decoder != nullptr) {
        m_pH264Decoder->EndStitch();
    }
}

void CVideoPlayer::StopH265() {
    if (m_pH265Decoder != nullptr) {
        m_pH265Decoder->EndStitch();
    }
}

int CVideoPlayer::Reset() {
    if (m_pH264Decoder != nullptr) {
        m_pH264Decoder->Flush();
    }
    if (m_pH265Decoder != nullptr) {
        m_pH265Decoder->Flush();
    }
    // Only the size is cleared, under the lock; the plane buffers stay allocated until the
    // destructor frees them.
    pl::Lock<pl::CriticalSection> lock(m_lock);
    m_lastPicture.width = 0;
    m_lastPicture.height = 0;
    return 1;
}

// Shuts the parts down but keeps the objects, which the destructor deletes.
int CVideoPlayer::Close() {
    if (m_pH264Decoder != nullptr) {
        m_pH264Decoder->Destroy();
    }
    if (m_pH265Decoder != nullptr) {
        m_pH265Decoder->Destroy();
    }
    if (m_pVideoRender != nullptr) {
        m_pVideoRender->ReleaseSurface();
    }
    return 1;
}

// Like Close, but leaves the renderer's surface alone, so a new stream of the same picture size
// can go on using it.
int CVideoPlayer::BeginStream() {
    if (m_pH264Decoder != nullptr) {
        m_pH264Decoder->Destroy();
    }
    if (m_pH265Decoder != nullptr) {
        m_pH265Decoder->Destroy();
    }
    return 1;
}

// The renderer's error codes stop here; the decoder always sees 0.
int CVideoPlayer::RenderPicture(DecodedPicture* picture, int) {
    if (m_pVideoRender != nullptr && picture != nullptr) {
        m_pVideoRender->RenderFrame(picture->y, picture->u, picture->v, picture->width,
                                    picture->height, picture->lumaStride, picture->chromaStride);
    }
    return 0;
}

// This and the overlay calls below forward to the renderer and return its result; -1 means there
// is no renderer.
int CVideoPlayer::SetValidArea(int show, int x, int y, int radius) {
    return m_pVideoRender != nullptr ? m_pVideoRender->SetValidArea(show, x, y, radius) : -1;
}
int CVideoPlayer::SetOverlayLine(int show, const char* text) {
    return m_pVideoRender != nullptr ? m_pVideoRender->SetCaptionText(show, text) : -1;
}
int CVideoPlayer::AddOverlayText(std::string text, bool passed) {
    return m_pVideoRender != nullptr ? m_pVideoRender->AddOverlayText(std::move(text), passed) : -1;
}
int CVideoPlayer::AddOverlayResult(std::string text, int code) {
    return m_pVideoRender != nullptr ? m_pVideoRender->SetResultText(std::move(text), code) : -1;
}
int CVideoPlayer::ClearOverlay() {
    return m_pVideoRender != nullptr ? m_pVideoRender->ClearOverlay() : -1;
}
int CVideoPlayer::SetFullScreen(bool on) {
    return m_pVideoRender != nullptr ? m_pVideoRender->SetFullScreen(on) : -1;
}
int CVideoPlayer::SetOverlayFlag(bool on) {
    return m_pVideoRender != nullptr ? m_pVideoRender->SetOverlayFlag(on) : -1;
}
int CVideoPlayer::ClearOverlayList() {
    return m_pVideoRender != nullptr ? m_pVideoRender->ClearOverlayList() : -1;
}
int CVideoPlayer::DrawOverlay() {
    return m_pVideoRender != nullptr ? m_pVideoRender->DrawOverlay() : -1;
}

void CVideoPlayer::SetClientSize(int cx, int cy, bool visible) {
    if (m_pVideoRender != nullptr) {
        m_pVideoRender->SetClientSize(cx, cy, visible);
    }
}

// Touches only process-wide state, no decoder or renderer object. Until it succeeds, CreateSurface
// fails with 3 and RenderFrame shows nothing. A return of 0 means the chosen kind could not start.
int CVideoPlayer::InitRenderSystem(pl::ui::Hwnd window) {
    TraceWindowCall("InitRenderSystem");
    ChooseRenderSystem(window);
    if (g_nRenderSystem.load() == 1) {
        if (!CDDrawRender::Init(window)) {
            return 0;
        }
        WriteLogText("DDRAW Init GlobalResource");
    } else {
        if (!CD3DRender::Init(window)) {
            return 0;
        }
        WriteLogText("D3D Init GlobalResource");
    }
    return 1;
}

// g_nRenderSystem keeps its value, so a later InitRenderSystem starts the same kind again.
int CVideoPlayer::DeinitRenderSystem() {
    TraceWindowCall("DeinitRenderSystem");
    if (g_nRenderSystem.load() == 1) {
        WriteLogText("DDRAW Deinit GlobalResource");
        CDDrawRender::ReleaseAll();
    } else {
        WriteLogText("D3D Deinit GlobalResource");
        CD3DRender::ReleaseAll();
    }
    return 1;
}

namespace videoplayer::test {

// Affects only players whose Init runs afterwards.
void SetFactories(Factories factories) {
    pl::Lock<pl::CriticalSection> lock(Hooks().lock);
    Hooks().factories = std::move(factories);
}

// Has an effect only while the renderer kind is still undecided.
void SetFullRendererAvailable(bool available) {
    Hooks().fullRendererAvailable.store(available);
}

// Back to undecided, so the next ChooseRenderSystem probes again.
void ResetRenderSystem() {
    g_nRenderSystem.store(-1);
}

}  // namespace videoplayer::test
