// window/previewwnd.h - CPreviewWnd, one of the device grid's four preview
// windows.
//
// Built with the grid, created by it as a child window, destroyed with it.
// It owns its camera's test session, its link checker, its audio and video
// players, and is the device manager's IPreviewCell for its window index.
//
// Creation reads the window's settings, prepares the players and starts the
// connection thread (window/previewwnd_connection.h), which takes cameras
// from the device manager and starts the stream thread of each
// (stream/streamloop.h) with this window as its host: parameter sets re-lay
// the window out, video goes to the player (decoded and drawn on the stream
// thread; each new connection closes the player's decoders first, so its
// picture starts at its own key frame), audio through the gate to the audio
// player, metadata to the session's PIR count. A broken stream posts
// WM_PREVIEW_REFRESH, whose handler drops the last picture and repaints at
// once.
//
// Stop: StopRefresh (main window close) and the grid's WM_DESTROY (BeginStop)
// clear the loop flags and shut the stream socket down without waiting;
// OnDestroy waits for every thread of the window while it serves the
// messages sent to the GUI thread, so a thread that sends to
// the GUI never deadlocks the close.
//
// The overlay, the valid-area rules and the refresh thread's picture work
// come with their own module; until then the window keeps each such call in
// its call list (Calls) and reports it to the window trace
// (window/windowtrace.h) as "cell <index> <call>".
//
// Threads: creation, painting, selection, the mouse and destruction on the
// GUI thread; the IPreviewCell calls and the call list from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/icmpping.h"
#include "common/previewcell.h"
#include "common/videostate.h"
#include "media/audioplayer.h"
#include "pl/sync.h"
#include "pl/ui/video.h"
#include "session/devtestsession.h"
#include "stream/dispatch.h"
#include "stream/streamloop.h"
#include "window/previewwnd_connection.h"
#include "window/videoplayer.h"

class CPreviewWnd : public pl::ui::VideoWnd,
                    public IPreviewCell,
                    private IConnectionHost,
                    private qvstream::IStreamHost,
                    private qvstream::IMediaSink {
  public:
    // The window id every preview window has.
    static constexpr int kCellId = 10011;

    CPreviewWnd();
    ~CPreviewWnd() override;

    // --- set-up by the grid (GUI thread) -----------------------------------------------------
    void SetDeviceAddress(std::string_view positionId, std::string_view userId);
    void SetChannel(int index);
    int GetChannel() const { return m_nWndIndex.load(); }
    // The selected flag: the window the grid's full-grid view shows.
    void SetFullScreen(int selected) { m_bSelected = selected; }
    int IsFullScreen() const { return m_bSelected; }
    void SetHostWnd(pl::ui::Hwnd host) { m_hostWnd = host; }
    // A visible child of `parent` at `rect`, notify and centred, id kCellId.
    bool CreateCell(pl::ui::Wnd& parent, const pl::RECT& rect);

    // --- calls of the grid and the main window -------------------------------------------------
    // Stores the login and starts the connection thread: 0, or -1 when the
    // thread cannot be created.
    int StartConnection(const std::string& user, const std::string& password);
    // Clears the loop flags and shuts the stream socket down; no waiting.
    void BeginStop();
    void SetOverlayFlag(bool on);
    void SetOverlayFullScreen(bool on);
    void StopRefresh();
    void StopPlayer();
    void SetNotifyWindow(pl::ui::Hwnd window, int value);
    void SetValidArea(int show, int x, int y, int radius);
    // The valid-area mouse and wheel rules of this window, at a point of its
    // client area.
    void ApplyMouseRule(pl::UINT keys, pl::POINT clientPt);
    void ApplyWheelRule(short delta, pl::POINT clientPt);
    // Shows (or hides, show 0) the circle at a point of the picture and
    // reports it; SendValidArea sends the circle to the notification window
    // (sent and waited for; nothing without one).
    void ShowValidArea(int show, int x, int y, int radius);
    // Moves the circle to the middle of the fitted picture, its radius kept,
    // and shows and reports it: the circle the mouse and the wheel then edit
    // is the one drawn there.
    void CenterValidArea();
    // The video size of the stream's parameter sets (stream thread; the
    // refresh thread gives 2304 x 1296): a new size other than 0 x 0 fits
    // the picture again (Relayout).
    void ApplyVideoSize(int width, int height);
    void SendValidArea();
    // The picture circle and the ratio of the last fitting (tests).
    ValidAreaCircle PictureCircle() const;
    double PictureRatio() const;
    // The fitted picture's place in its host (the desktop in the window's
    // own full-screen view, else (0, 0) in the grid) and size (tests).
    pl::RECT PictureRect() const;
    // The window's own full-screen flag, toggled by a double click; the
    // window moves at its next Relayout.
    bool IsOwnFullScreen() const { return m_bOwnFullScreen.load() != 0; }
    // Fits the picture and places the window: in its own full-screen view a
    // frameless top-most window at the centred picture on the desktop, else
    // back in the grid (WM_RELAYOUT sent to the notification window first).
    // Stream and refresh threads, and the GUI thread.
    void Relayout();

    // --- IPreviewCell (any thread) -----------------------------------------------------------
    void AudioOn() override;
    void AudioOff() override;
    void AddOverlayText(std::string_view text, int kind) override;
    void AddOverlayResult(std::string_view text, int code) override;
    void ClearOverlay() override;
    void ClearOverlayList() override;
    void SetRenderText(bool on, std::string_view text) override;
    pl::RECT ScreenRect() override;
    // The session's countdown timers: 1000 ms timers on this window whose
    // ticks reach the session's OnCountdownTimer on the window's thread.
    void StartSessionTimer(int id) override;
    void KillSessionTimer(int id) override;
    bool IsTestRunning() override;
    void SetRouterAddress(std::string_view address) override;
    void GetDeviceAddress(std::string& ip, std::string& port) override;
    void SetPtzTestDone() override;
    void SetManualVerdict(std::string_view kind, bool on) override;
    void StartFactoryResetThread() override;
    int StartSwitchLensTask() override;

    // What the window was asked to do, oldest first ("SetOverlayFlag 1").
    // Every mouse move over the window adds a call, so a station running
    // for days keeps only the latest kMaxCalls of them (the oldest half goes
    // when the list is full); the cursor changes are kept the same way.
    static constexpr size_t kMaxCalls = 16384;
    std::vector<std::string> Calls() const;
    int CountCalls(std::string_view call) const;
    void ClearCalls();
    // The valid-area cursor shapes the window set, one entry per change.
    std::vector<pl::ui::StdCursor> CursorChanges() const;

    CDevTestSession& Session() { return m_session; }
    CVideoPlayer& Player() { return m_player; }
    CAudioPlayer& AudioPlayer() { return m_audio; }
    CConnectionLoop& Connection() { return m_conn; }
    // The window as its stream thread's host (benchmarks feed it directly).
    qvstream::IStreamHost& StreamHost() { return *this; }
    const qvstream::StreamFlags& StreamState() const { return m_stream; }
    // The picture size of the last parameter set (0 x 0 before any).
    int VideoWidth() const { return m_nVideoW.load(); }
    int VideoHeight() const { return m_nVideoH.load(); }

    // Test hooks, process-wide, read when a window is built or a test is
    // started: the echo sender of the windows' link checks (nullptr: the
    // system's), and a replacement of the session's StartTest.
    using StartTestHook = std::function<int(int index, const SDevSearchInfo* record, int type)>;
    static void SetTestEchoSender(std::shared_ptr<IEchoSender> sender);
    static void SetStartTestHook(StartTestHook hook);
    // Called on each window's stream thread with every payload before it is
    // handed on (tests of a stream thread busy with the GUI at a stop).
    using StreamPayloadHook = std::function<void(CPreviewWnd& window, int payloadType)>;
    static void SetStreamPayloadHook(StreamPayloadHook hook);

    bool PreTranslateMessage(pl::ui::Msg& msg) override;

  protected:
    int OnCreate() override;
    void OnPaint(pl::ui::DC& dc) override;
    void OnDestroy() override;
    void OnSize(pl::UINT type, int cx, int cy) override;
    void OnShowWindow(bool show, pl::UINT status) override;
    void OnLButtonDblClk(pl::UINT flags, pl::POINT pt) override;
    void OnLButtonDown(pl::UINT flags, pl::POINT pt) override;
    void OnMouseMove(pl::UINT flags, pl::POINT pt) override;

  private:
    // Sets the cursor and records a change of shape (CursorChanges).
    void SetAreaCursor(pl::ui::StdCursor cursor);
    // Fits the picture into the window size (m_areaLock held).
    void FitPictureLocked();
    void RedrawFittedCircle();
    static void SessionTimerProc(pl::ui::Hwnd hwnd, pl::UINT message, pl::UINT_PTR id,
                                 pl::DWORD time);
    void Record(std::string call);

    // --- IConnectionHost (connection thread) ---------------------------------------------------
    int WindowIndex() override { return m_nWndIndex.load(); }
    std::atomic<int>& TestStarted() override { return m_session.TestStarted(); }
    std::atomic<int>& DeviceUnderTest() override { return m_session.DeviceUnderTest(); }
    std::atomic<int>& TestFunctionRunning() override { return m_session.TestFunctionRunning(); }
    bool FourGTestRunning() override { return m_session.Is4GTestRunning(); }
    bool LinkCheckPaused() override { return m_session.LinkCheckPaused(); }
    int StartTest(const SDevSearchInfo* record, int deviceType) override;
    void StopTest() override { m_session.StopTest(); }
    void BroadcastNewTest(int index) override;
    bool StartStream() override;
    bool StartRefresh() override;
    void SetCellText(const std::string& text) override { SetWindowText(text); }
    void ShutdownStream() override;

    // --- qvstream::IStreamHost (stream thread) -------------------------------------------------
    bool ReadTarget(std::string& address, std::string& port) override;
    void ReadCredentials(std::string& user, std::string& password) override;
    bool IsSubStream() override;
    bool QuickDisconnect() override;
    void RegisterSocket(int fd) override;
    void OnParameterSet(int payloadType, const uint8_t* payload, size_t length) override;
    void DispatchPayload(int payloadType, const uint8_t* payload, size_t length) override;
    void OnPirTriggered() override { m_session.OnPirTriggered(); }
    void PostRefresh() override;
    bool PostReloadNotice() override;

    // --- qvstream::IMediaSink (stream thread) --------------------------------------------------
    void WriteH264(const uint8_t* payload, size_t length) override;
    void WriteH265(const uint8_t* payload, size_t length) override;
    void PlayAudio(int kind, const uint8_t* payload, size_t length) override;

    void StreamThread();
    void RefreshThread();

    CIcmpPing m_ping;
    std::string m_strPositionId;
    std::string m_strUserId;
    CAudioPlayer m_audio;
    CVideoPlayer m_player;
    pl::ui::Hwnd m_hostWnd = pl::ui::Hwnd::Null;
    pl::ui::Wnd* m_pGrid = nullptr;  // the grid, set at creation
    std::atomic<pl::ui::Hwnd> m_notifyWnd{pl::ui::Hwnd::Null};
    int m_bSelected = 0;
    std::atomic<int> m_nWndIndex{-1};

    qvstream::StreamFlags m_stream;
    CConnectionLoop m_conn{*this, m_ping, m_stream};
    std::string m_sUser;      // set before the connection thread starts
    std::string m_sPassword;  // never logged
    std::atomic<int32_t> m_bStreamThreadCreated{0};
    std::atomic<int32_t> m_bRefreshThreadCreated{0};
    std::unique_ptr<uint8_t[]> m_recvBuffer;  // the stream thread's, freed in OnDestroy
    pl::CriticalSection m_socketLock;
    int m_nStreamSocket = -1;  // m_socketLock
    std::atomic<int> m_nVideoW{0};
    std::atomic<int> m_nVideoH{0};
    int m_nLastW = 0;  // stream thread
    int m_nLastH = 0;
    int m_nShowAreaIndex = 0;  // GUI thread
    // The valid-area circles and the picture fitting, shared by the GUI and
    // the stream or refresh thread; never held across a sent message.
    mutable pl::CriticalSection m_areaLock;
    ValidAreaCircle m_videoCircle;    // m_areaLock
    ValidAreaCircle m_pictureCircle;  // m_areaLock
    double m_ratio = 0.0;             // m_areaLock
    bool m_sendVideoCircle = false;   // m_areaLock
    std::atomic<int> m_nClientW{0};
    std::atomic<int> m_nClientH{0};
    int m_nPictureX = 0;  // m_areaLock
    int m_nPictureY = 0;  // m_areaLock
    int m_nPictureW = 0;  // m_areaLock
    int m_nPictureH = 0;  // m_areaLock
    int m_nWindowW = 0;   // m_areaLock
    int m_nWindowH = 0;   // m_areaLock
    std::atomic<int> m_bOwnFullScreen{0};
    // The desktop hosts the window (its own full-screen view).
    std::atomic<bool> m_bOnDesktop{false};
    std::atomic<int> m_nCursor{-1};
    std::atomic<bool> m_bAreaShown{false};  // the renderer draws the circle

    mutable pl::CriticalSection m_lock;
    std::vector<std::string> m_calls;          // m_lock
    std::vector<pl::ui::StdCursor> m_cursors;  // m_lock

    // Last, so it goes first: its destructor waits for the session's
    // threads, which may still report to this window (a thread holds the
    // window as its cell across a camera request), so every other member
    // must outlive that wait.
    CDevTestSession m_session;
};
