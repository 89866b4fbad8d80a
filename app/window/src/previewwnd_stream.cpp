// The stream and refresh threads of a preview window and their seams (see
// window/previewwnd.h): the window as the stream loop's host and as the
// sink of its payloads.
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <utility>

#include "common/devmnger.h"
#include "common/logfile.h"
#include "common/windowmessages.h"
#include "media/parametersets.h"
#include "pl/thread.h"
#include "pl/time.h"
#include "stream/packet.h"
#include "window/previewwnd.h"

bool CPreviewWnd::StartStream() {
    // Cleared before the thread exists, so a quick disconnect never sees the
    // previous thread's flag; set here so a stop between the start and the
    // thread's first step is not lost.
    m_stream.ended.store(0);
    m_stream.loop.store(1);
    if (!pl::StartWorker("PreviewStream", [this] { StreamThread(); })) {
        m_stream.loop.store(0);
        m_stream.ended.store(1);
        return false;
    }
    m_bStreamThreadCreated.store(1);
    return true;
}

// Runs the stream loop on the window's receive buffer; ends when the loop
// flag is cleared (the loop sets the ended flag as its last touch of the
// window).
void CPreviewWnd::StreamThread() {
    if (m_recvBuffer == nullptr) {
        m_recvBuffer = std::make_unique<uint8_t[]>(static_cast<size_t>(qvstream::kMaxPayload));
    }
    std::memset(m_recvBuffer.get(), 0, static_cast<size_t>(qvstream::kMaxPayload));
    CDevMnger& manager = CDevMnger::GetInstance();
    if (!manager.IsBusy()) {
        manager.SetBusy();  // the socket layer needs no start-up here
    }
    qvstream::CStreamLoop loop(m_nWndIndex.load(), m_stream, *this, m_recvBuffer.get());
    loop.Run();
}

bool CPreviewWnd::StartRefresh() {
    m_conn.m_bRefreshEnded.store(0);
    if (!pl::StartWorker("PreviewRefresh", [this] { RefreshThread(); })) {
        m_conn.m_bRefresh.store(0);
        m_conn.m_bRefreshEnded.store(1);
        return false;
    }
    m_bRefreshThreadCreated.store(1);
    return true;
}

namespace {
// The picture size of a window without a stream.
constexpr int kOverlayOnlyW = 2304;
constexpr int kOverlayOnlyH = 1296;
}  // namespace

// The results refresh of device type 2, which streams no video: the
// picture is fitted for 2304 x 1296 and the overlay is redrawn over black
// every 500 ms.
void CPreviewWnd::RefreshThread() {
    const int index = m_nWndIndex.load();
    m_nVideoW.store(kOverlayOnlyW);
    m_nVideoH.store(kOverlayOnlyH);
    Relayout();
    m_nLastW = kOverlayOnlyW;
    m_nLastH = kOverlayOnlyH;
    WriteChannelLog(index, "Refresh test result thread start!!!");
    while (m_conn.m_bRefresh.load() != 0) {
        m_player.DrawOverlay();
        pl::Sleep(500);
    }
    m_conn.m_bRefreshEnded.store(1);  // the last touch of the window
    WriteChannelLog(index, "Refresh test result thread exit!!!");
}

void CPreviewWnd::ShutdownStream() {
    pl::Lock<pl::CriticalSection> lock(m_socketLock);
    if (m_nStreamSocket >= 0) {
        shutdown(m_nStreamSocket, SHUT_RDWR);
    }
}

bool CPreviewWnd::ReadTarget(std::string& address, std::string& port) {
    return m_conn.ReadTarget(address, port);
}

void CPreviewWnd::ReadCredentials(std::string& user, std::string& password) {
    user = m_sUser;
    password = m_sPassword;
}

bool CPreviewWnd::IsSubStream() {
    return CDevMnger::GetInstance().IsSubStream();
}

bool CPreviewWnd::QuickDisconnect() {
    return CDevMnger::GetInstance().GetPanelOption();
}

void CPreviewWnd::RegisterSocket(int fd) {
    if (fd >= 0) {
        // A new connection, to the camera before or to the next one: its
        // pictures start at its own key frame, never from the last
        // connection's pictures.
        m_player.BeginStream();
    }
    pl::Lock<pl::CriticalSection> lock(m_socketLock);
    m_nStreamSocket = fd;
    if (fd >= 0 && m_stream.loop.load() == 0) {
        shutdown(fd, SHUT_RDWR);  // a stop came while the socket was opened
    }
}

void CPreviewWnd::OnParameterSet(int payloadType, const uint8_t* payload, size_t length) {
    int width = 0;
    int height = 0;
    const int n = static_cast<int>(length);
    const bool found = payloadType == qvstream::kPayloadH264
                           ? media::FindH264Size(payload, n, &width, &height)
                           : media::FindH265Size(payload, n, &width, &height);
    if (!found) {
        width = 0;
        height = 0;
    }
    ApplyVideoSize(width, height);
}

void CPreviewWnd::ApplyVideoSize(int width, int height) {
    m_nVideoW.store(width);
    m_nVideoH.store(height);
    if (width != 0 && height != 0 && (width != m_nLastW || height != m_nLastH)) {
        Relayout();
        m_nLastW = width;
        m_nLastH = height;
    }
}

namespace {

struct StreamPayloadHooks {
    pl::CriticalSection lock;
    std::atomic<bool> set{false};  // read per payload without the lock
    CPreviewWnd::StreamPayloadHook hook;
};

StreamPayloadHooks& PayloadHooks() {
    static StreamPayloadHooks hooks;
    return hooks;
}

}  // namespace

void CPreviewWnd::SetStreamPayloadHook(StreamPayloadHook hook) {
    StreamPayloadHooks& hooks = PayloadHooks();
    pl::Lock<pl::CriticalSection> lock(hooks.lock);
    hooks.set.store(static_cast<bool>(hook));
    hooks.hook = std::move(hook);
}

void CPreviewWnd::DispatchPayload(int payloadType, const uint8_t* payload, size_t length) {
    if (StreamPayloadHooks& hooks = PayloadHooks(); hooks.set.load()) {
        StreamPayloadHook hook;
        {
            pl::Lock<pl::CriticalSection> lock(hooks.lock);
            hook = hooks.hook;
        }
        if (hook) {
            hook(*this, payloadType);  // outside the lock: it may wait on the GUI
        }
    }
    bool gateOpen = false;
    if (payloadType == qvstream::kPayloadPcma || payloadType == qvstream::kPayloadAac) {
        int fullScreenWindow = -1;
        const bool fullScreen = CDevMnger::GetInstance().GetFullScreenChannel(fullScreenWindow);
        gateOpen = qvstream::AudioGateOpen(fullScreen, fullScreenWindow, m_nWndIndex.load());
    }
    qvstream::DispatchPayload(payloadType, payload, length, m_stream.videoCodec.load(), gateOpen,
                              *this);
}

void CPreviewWnd::PostRefresh() {
    PostMessage(WM_PREVIEW_REFRESH, 0, 0);
}

bool CPreviewWnd::PostReloadNotice() {
    const pl::ui::Hwnd window = m_notifyWnd.load();
    if (window == pl::ui::Hwnd::Null) {
        return false;
    }
    pl::ui::PostMessage(window, WM_RELOAD_TEST_CONFIG, 0, 0);
    return true;
}

void CPreviewWnd::WriteH264(const uint8_t* payload, size_t length) {
    m_player.WriteH264(payload, static_cast<int>(length));
}

void CPreviewWnd::WriteH265(const uint8_t* payload, size_t length) {
    m_player.WriteH265(payload, static_cast<int>(length));
}

void CPreviewWnd::PlayAudio(int kind, const uint8_t* payload, size_t length) {
    m_audio.PlayFrame(payload, static_cast<int>(length), kind == qvstream::kPayloadAac ? 1 : 0);
}
