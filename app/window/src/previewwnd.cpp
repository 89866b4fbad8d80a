// The preview window's shell (see window/previewwnd.h).
#include "window/previewwnd.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "common/devmnger.h"
#include "common/logfile.h"
#include "common/orbetaipcamex.h"
#include "common/ui/newtestmessage.h"
#include "common/windowmessages.h"
#include "pl/thread.h"
#include "pl/time.h"
#include "pl/ui/paint.h"
#include "pl/ui/templates.h"
#include "settings/camerapassword.h"
#include "settings/stationini.h"
#include "settings/stationkeys.h"
#include "window/displayarea.h"
#include "window/validarea.h"
#include "window/windowtrace.h"

namespace {

std::string PointText(pl::POINT pt) {
    return std::to_string(pt.x) + "," + std::to_string(pt.y);
}

// Appends to a bounded record: a full one first drops its oldest half.
template <typename T>
void AppendBounded(std::vector<T>& list, T item) {
    if (list.size() >= CPreviewWnd::kMaxCalls) {
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() / 2));
    }
    list.push_back(std::move(item));
}

struct PreviewTestHooks {
    pl::CriticalSection lock;
    std::shared_ptr<IEchoSender> echoSender;
    CPreviewWnd::StartTestHook startTest;
};

PreviewTestHooks& TestHooks() {
    static PreviewTestHooks hooks;
    return hooks;
}

// Polls `done` every 20 ms on the clock, serving this thread's messages
// (sent ones included) in between; on a manual clock the GUI thread's pause
// moves the time on for the threads it waits for.
template <typename Done>
void WaitServingMessages(Done done) {
    while (!done()) {
        pl::ui::PumpWaitingMessages();
        if (done()) {
            break;
        }
        pl::Sleep(20);
    }
}

CIcmpPing MakeLinkChecker() {
    pl::Lock<pl::CriticalSection> lock(TestHooks().lock);
    if (TestHooks().echoSender != nullptr) {
        return CIcmpPing(TestHooks().echoSender);
    }
    return CIcmpPing();
}

}  // namespace

void CPreviewWnd::SetTestEchoSender(std::shared_ptr<IEchoSender> sender) {
    pl::Lock<pl::CriticalSection> lock(TestHooks().lock);
    TestHooks().echoSender = std::move(sender);
}

void CPreviewWnd::SetStartTestHook(StartTestHook hook) {
    pl::Lock<pl::CriticalSection> lock(TestHooks().lock);
    TestHooks().startTest = std::move(hook);
}

CPreviewWnd::CPreviewWnd() : m_ping(MakeLinkChecker()) {
    // The session is built with the window; it initialises itself.
    OnMessage(WM_PREVIEW_REFRESH, [this](pl::WPARAM, pl::LPARAM) -> pl::LRESULT {
        // A broken stream shows black and the window text, not its last picture.
        ClearFrame();
        Invalidate(true);
        UpdateWindow();
        return 0;
    });
}

CPreviewWnd::~CPreviewWnd() {
    if (pl::ui::IsWindow(GetSafeHwnd())) {
        DestroyWindow();
    }
    TraceWindowCall("cell " + std::to_string(m_nWndIndex.load()) + " destroyed");
}

void CPreviewWnd::SetDeviceAddress(std::string_view positionId, std::string_view userId) {
    m_strPositionId = positionId;
    m_strUserId = userId;
}

void CPreviewWnd::SetChannel(int index) {
    m_nWndIndex.store(index);
    m_session.m_nWndIndex = index;
}

int CPreviewWnd::OnCreate() {
    const pl::ui::Hwnd self = GetSafeHwnd();
    m_player.Init(self);
    m_player.SetRenderWindow(self);
    m_player.SetMode(1);
    const pl::RECT client = GetClientRect();
    m_nClientW.store(client.Width());
    m_nClientH.store(client.Height());
    m_player.SetClientSize(client.Width(), client.Height(), true);
    m_session.SetStation(m_strPositionId, m_strUserId);
    const int channels = cfg::ReadInt(cfg::IPCChecParam::iAudioChannel, cfg::kPreviewWnd);
    const int rate = cfg::ReadInt(cfg::IPCChecParam::iAudioRate, cfg::kPreviewWnd);
    const int width = cfg::ReadInt(cfg::IPCChecParam::iAudioWidth, cfg::kPreviewWnd);
    m_audio.OpenOutput(channels, rate, width);
    m_conn.SetDeviceType(cfg::ReadInt(cfg::IPCChecParam::iDeviceTypeIndex, cfg::kPreviewWnd));
    m_conn.SetDevicePort(cfg::ReadText(cfg::IPCChecParam::DevPort, cfg::kPreviewWnd));
    COrbetaIPCamEx::GetInstance().Init();
    m_nShowAreaIndex = cfg::ReadInt(cfg::IPCChecParam::iShowAreaIndex, cfg::kPreviewWnd);
    const std::string user = cfg::ReadText(cfg::IPCChecParam::account, cfg::kPreviewWnd);
    std::string password;
    std::string error;
    if (cfg::ReadCameraPassword(password, &error) != cfg::kPasswordOk) {
        // Never an empty password in place of one that cannot be read: the
        // window stays idle, as when its thread cannot start.
        WriteChannelLog(m_nWndIndex.load(), error.c_str());
        return 0;
    }
    StartConnection(user, password);
    return 0;
}

int CPreviewWnd::StartConnection(const std::string& user, const std::string& password) {
    m_sUser = user;
    m_sPassword = password;
    m_conn.m_bConnEnded.store(0);
    m_conn.m_bConnLoop.store(1);
    if (!pl::StartWorker("PreviewConnection", [this] { m_conn.Run(); })) {
        m_conn.m_bConnLoop.store(0);
        m_conn.m_bConnEnded.store(1);
        return -1;
    }
    return 0;
}

void CPreviewWnd::BeginStop() {
    m_conn.m_bConnLoop.store(0);
    m_stream.loop.store(0);
    m_conn.m_bRefresh.store(0);
    ShutdownStream();
}

int CPreviewWnd::StartTest(const SDevSearchInfo* record, int deviceType) {
    StartTestHook hook;
    {
        pl::Lock<pl::CriticalSection> lock(TestHooks().lock);
        hook = TestHooks().startTest;
    }
    if (hook) {
        return hook(m_nWndIndex.load(), record, deviceType);
    }
    return m_session.StartTest(record, deviceType);
}

void CPreviewWnd::BroadcastNewTest(int index) {
    BroadcastNewTestMessage(index);
}

bool CPreviewWnd::CreateCell(pl::ui::Wnd& parent, const pl::RECT& rect) {
    m_pGrid = &parent;
    return Create("", pl::WS_CHILD | pl::WS_VISIBLE | pl::SS_NOTIFY | pl::SS_CENTER, rect, &parent,
                  kCellId);
}

void CPreviewWnd::SetOverlayFlag(bool on) {
    Record(std::string("SetOverlayFlag ") + (on ? "1" : "0"));
    m_player.SetOverlayFlag(on);  // the renderer's shown flag
}

void CPreviewWnd::SetOverlayFullScreen(bool on) {
    Record(std::string("SetOverlayFullScreen ") + (on ? "1" : "0"));
    m_player.SetFullScreen(on);
}

void CPreviewWnd::StopRefresh() {
    Record("StopRefresh");
    m_session.DeviceUnderTest().store(0);
    const int index = m_nWndIndex.load();
    WriteChannelLog(index, "通知关闭 出图等线程...");
    BeginStop();
    if (m_bStreamThreadCreated.load() == 0) {
        m_stream.ended.store(1);
    }
    if (m_bRefreshThreadCreated.load() == 0) {
        m_conn.m_bRefreshEnded.store(1);
    }
    if (!CDevMnger::GetInstance().IsVideoCompatible()) {
        BroadcastNewTestMessage(index);
    }
}

void CPreviewWnd::StopPlayer() {
    Record("StopPlayer");
    m_player.StopH264();
    m_player.StopH265();
}

void CPreviewWnd::SetNotifyWindow(pl::ui::Hwnd window, int value) {
    m_notifyWnd.store(window);
    Record("SetNotifyWindow " + std::to_string(static_cast<unsigned>(window)) + " " +
           std::to_string(value));
}

void CPreviewWnd::SetValidArea(int show, int x, int y, int radius) {
    Record("SetValidArea " + std::to_string(show) + " " + std::to_string(x) + " " +
           std::to_string(y) + " " + std::to_string(radius));
    if (cfg::ReadInt(cfg::IPCChecParam::iShowAreaIndex, cfg::kPreviewWnd) != 0) {
        ShowValidArea(0, 0, 0, 0);
        return;
    }
    ValidAreaCircle picture;
    {
        pl::Lock<pl::CriticalSection> lock(m_areaLock);
        m_videoCircle.x = x;
        m_videoCircle.y = y;
        m_videoCircle.radius = radius;
        if (show != 0 && m_ratio > 0.0) {
            m_pictureCircle = ScaleCircle(m_videoCircle, m_ratio);
            picture = m_pictureCircle;
        }
    }
    if (show == 0) {
        ShowValidArea(0, 0, 0, 0);
    } else if (picture.ratio > 0.0) {
        ShowValidArea(1, picture.x, picture.y, picture.radius);
    }  // before the first fitting the circle is only stored
}

void CPreviewWnd::ShowValidArea(int show, int x, int y, int radius) {
    m_bAreaShown.store(show != 0);
    if (show == 0) {
        m_player.SetValidArea(0, 0, 0, 0);
        return;
    }
    m_player.SetValidArea(1, x, y, radius);
    SendValidArea();
}

void CPreviewWnd::CenterValidArea() {
    ValidAreaCircle centred;
    {
        pl::Lock<pl::CriticalSection> lock(m_areaLock);
        m_pictureCircle.x = m_nPictureW / 2;
        m_pictureCircle.y = m_nPictureH / 2;
        centred = m_pictureCircle;
    }
    ShowValidArea(1, centred.x, centred.y, centred.radius);
}

void CPreviewWnd::SendValidArea() {
    const pl::ui::Hwnd notify = m_notifyWnd.load();
    if (notify == pl::ui::Hwnd::Null) {
        return;
    }
    ValidAreaCircle circle;
    {
        pl::Lock<pl::CriticalSection> lock(m_areaLock);
        if (m_sendVideoCircle) {
            circle = m_videoCircle;
            m_sendVideoCircle = false;
        } else if (m_ratio > 0.0) {
            circle = UnscaleCircle(m_pictureCircle, m_ratio);
        } else {
            return;
        }
    }
    VideoSizeInfo size;
    size.SetSize(m_nVideoW.load(), m_nVideoH.load());
    pl::ui::SendMessage(notify, WM_VALID_AREA_CIRCLE, reinterpret_cast<pl::WPARAM>(&circle),
                        reinterpret_cast<pl::LPARAM>(&size));
}

ValidAreaCircle CPreviewWnd::PictureCircle() const {
    pl::Lock<pl::CriticalSection> lock(m_areaLock);
    return m_pictureCircle;
}

double CPreviewWnd::PictureRatio() const {
    pl::Lock<pl::CriticalSection> lock(m_areaLock);
    return m_ratio;
}

void CPreviewWnd::ApplyMouseRule(pl::UINT keys, pl::POINT clientPt) {
    Record("MouseRule " + std::to_string(keys) + " " + PointText(clientPt));
    const bool leftDown = (keys & pl::MK_LBUTTON) != 0;
    ValidAreaCircle shown;
    bool changed = false;
    {
        pl::Lock<pl::CriticalSection> lock(m_areaLock);
        ValidAreaCircle& c = m_pictureCircle;
        if (HitValidAreaCentre(c, clientPt.x, clientPt.y)) {
            SetAreaCursor(pl::ui::StdCursor::Hand);
            if (leftDown && (clientPt.x != c.x || clientPt.y != c.y)) {
                c.x = clientPt.x;
                c.y = clientPt.y;
                changed = true;
            }
        } else if (const int d = HitValidAreaEdge(c, clientPt.x, clientPt.y); d >= 1) {
            SetAreaCursor(pl::ui::StdCursor::SizeWE);
            if (leftDown && d != c.radius) {
                c.radius = d;
                changed = true;
            }
        } else {
            SetAreaCursor(pl::ui::StdCursor::Arrow);
        }
        shown = c;
    }
    if (changed && m_nShowAreaIndex == 0) {
        ShowValidArea(1, shown.x, shown.y, shown.radius);
    }
}

void CPreviewWnd::ApplyWheelRule(short delta, pl::POINT clientPt) {
    Record("WheelRule " + std::to_string(delta) + " " + PointText(clientPt));
    ValidAreaCircle shown;
    bool changed = false;
    {
        pl::Lock<pl::CriticalSection> lock(m_areaLock);
        ValidAreaCircle& c = m_pictureCircle;
        if (!HitValidAreaCentre(c, clientPt.x, clientPt.y)) {
            return;
        }
        SetAreaCursor(pl::ui::StdCursor::SizeAll);
        const int radius = WheelRadius(c.radius, delta, m_ratio);
        changed = radius != c.radius;
        c.radius = radius;
        shown = c;
    }
    if (changed && m_nShowAreaIndex == 0) {
        ShowValidArea(1, shown.x, shown.y, shown.radius);
    }
}

void CPreviewWnd::AudioOn() {
    Record("AudioOn");
    m_audio.SetPlaying(1);
}
void CPreviewWnd::AudioOff() {
    Record("AudioOff");
    m_audio.SetPlaying(0);
}
void CPreviewWnd::AddOverlayText(std::string_view text, int kind) {
    Record("AddOverlayText " + std::to_string(kind) + " " + std::string(text));
    m_player.AddOverlayText(std::string(text), kind != 0);
}
void CPreviewWnd::AddOverlayResult(std::string_view text, int code) {
    Record("AddOverlayResult " + std::to_string(code) + " " + std::string(text));
    m_player.AddOverlayResult(std::string(text), code);
}
void CPreviewWnd::ClearOverlay() {
    Record("ClearOverlay");
    m_player.ClearOverlay();
}
void CPreviewWnd::ClearOverlayList() {
    Record("ClearOverlayList");
    m_player.ClearOverlayList();
}
void CPreviewWnd::SetRenderText(bool on, std::string_view text) {
    Record(std::string("SetRenderText ") + (on ? "1 " : "0 ") + std::string(text));
    m_player.SetOverlayLine(on ? 1 : 0, std::string(text).c_str());
}

bool CPreviewWnd::IsTestRunning() {
    return m_session.m_bTestRunning.load() != 0;
}

void CPreviewWnd::SetRouterAddress(std::string_view address) {
    m_session.SetRouterAddress(address);
}

void CPreviewWnd::GetDeviceAddress(std::string& ip, std::string& port) {
    m_session.GetDeviceAddress(ip, port);
}

pl::RECT CPreviewWnd::ScreenRect() {
    return GetWindowRect();
}

void CPreviewWnd::StartSessionTimer(int id) {
    SetTimer(static_cast<pl::UINT_PTR>(id), 1000, &CPreviewWnd::SessionTimerProc);
}

void CPreviewWnd::KillSessionTimer(int id) {
    KillTimer(static_cast<pl::UINT_PTR>(id));
}

void CPreviewWnd::SessionTimerProc(pl::ui::Hwnd hwnd, pl::UINT, pl::UINT_PTR id, pl::DWORD) {
    if (auto* wnd = dynamic_cast<CPreviewWnd*>(pl::ui::FromHandle(hwnd))) {
        wnd->m_session.OnCountdownTimer(static_cast<int>(id));
    }
}

void CPreviewWnd::SetPtzTestDone() {
    Record("SetPtzTestDone");
    m_session.SetPtzTestDone();
}
void CPreviewWnd::SetManualVerdict(std::string_view kind, bool on) {
    m_session.SetManualVerdict(kind, on);
}
void CPreviewWnd::StartFactoryResetThread() {
    Record("StartFactoryResetThread");
    m_session.StartFactoryResetThread();
}
int CPreviewWnd::StartSwitchLensTask() {
    Record("StartSwitchLensTask");
    return m_session.StartSwitchLensTask();
}

std::vector<std::string> CPreviewWnd::Calls() const {
    pl::Lock<pl::CriticalSection> lock(m_lock);
    return m_calls;
}

int CPreviewWnd::CountCalls(std::string_view call) const {
    pl::Lock<pl::CriticalSection> lock(m_lock);
    return static_cast<int>(std::count(m_calls.begin(), m_calls.end(), call));
}

void CPreviewWnd::ClearCalls() {
    pl::Lock<pl::CriticalSection> lock(m_lock);
    m_calls.clear();
}

void CPreviewWnd::FitPictureLocked() {
    PictureFit fit;
    if (!FitPicture(m_nVideoW.load(), m_nVideoH.load(), m_nWindowW, m_nWindowH, fit)) {
        return;  // no video size: the fitting stays as it was
    }
    m_nPictureW = fit.width;
    m_nPictureH = fit.height;
    m_ratio = fit.ratio;
    const ValidAreaCircle& c = m_pictureCircle;
    if (c.x != 0 || c.y != 0 || c.radius != 0) {
        m_pictureCircle = ScaleCircle(m_videoCircle, m_ratio);
    }
}

// Runs on the stream or refresh thread (and on the GUI thread in tests):
// every window call below is queued to the GUI, except the sent
// WM_RELAYOUT and WM_VALID_AREA_CIRCLE, which are sent with no lock held.
void CPreviewWnd::Relayout() {
    Record("Relayout " + std::to_string(m_nVideoW.load()) + "x" + std::to_string(m_nVideoH.load()));
    const bool showArea = cfg::ReadInt(cfg::IPCChecParam::iShowAreaIndex, cfg::kPreviewWnd) == 0;
    if (m_bOwnFullScreen.load() != 0) {
        // The desktop hosts the window: the picture fitted into the screen,
        // centred, in a frameless top-most window of the picture's size.
        const pl::RECT desktop = pl::ui::GetDesktopRect();
        pl::RECT place;
        {
            pl::Lock<pl::CriticalSection> lock(m_areaLock);
            m_nWindowW = desktop.Width();
            m_nWindowH = desktop.Height();
            FitPictureLocked();
            m_nPictureX = (m_nWindowW - m_nPictureW) / 2;
            m_nPictureY = (m_nWindowH - m_nPictureH) / 2;
            place = pl::RECT{m_nPictureX, m_nPictureY, m_nPictureX + m_nPictureW,
                             m_nPictureY + m_nPictureH};
        }
        RedrawFittedCircle();
        if (!m_bOnDesktop.exchange(true)) {
            SetParent(nullptr);
        }
        SetWindowPos(pl::ui::ZOrder::TopMost, place.left, place.top, place.Width(), place.Height(),
                     pl::SWP_SHOWWINDOW);
        ShowWindow(pl::SW_SHOW);
        if (showArea) {
            SendValidArea();
        }
        return;
    }
    const pl::ui::Hwnd notify = m_notifyWnd.load();
    if (notify != pl::ui::Hwnd::Null) {
        pl::ui::SendMessage(notify, WM_RELAYOUT, 0, 0);
    }
    // Shown, unless the grid shows another window alone: that view hides it.
    int alone = -1;
    if (!CDevMnger::GetInstance().GetFullScreenChannel(alone) || alone == m_nWndIndex.load()) {
        ShowWindow(pl::SW_SHOW);
    }
    if (m_bOnDesktop.exchange(false)) {
        // Back in the grid, which places it again among the others.
        SetWindowPos(pl::ui::ZOrder::NoTopMost, 0, 0, 0, 0, pl::SWP_NOMOVE | pl::SWP_NOSIZE);
        if (m_pGrid != nullptr) {
            SetParent(m_pGrid);
            pl::ui::PostMessage(m_pGrid->GetSafeHwnd(), WM_RELAYOUT, 0, 0);
        }
    }
    const pl::RECT video = GetDisplayVideoRect();
    {
        pl::Lock<pl::CriticalSection> lock(m_areaLock);
        m_nWindowW = video.Width();
        m_nWindowH = video.Height();
        FitPictureLocked();
        m_nPictureX = 0;
        m_nPictureY = 0;
    }
    RedrawFittedCircle();
    if (showArea) {
        SendValidArea();
    }
    SetFocus();
}

// A shown circle is drawn where the new fitting puts it (the renderer
// would otherwise keep the circle of the previous picture size).
void CPreviewWnd::RedrawFittedCircle() {
    if (!m_bAreaShown.load()) {
        return;
    }
    const ValidAreaCircle c = PictureCircle();
    m_player.SetValidArea(1, c.x, c.y, c.radius);
}

pl::RECT CPreviewWnd::PictureRect() const {
    pl::Lock<pl::CriticalSection> lock(m_areaLock);
    return pl::RECT{m_nPictureX, m_nPictureY, m_nPictureX + m_nPictureW, m_nPictureY + m_nPictureH};
}

void CPreviewWnd::Record(std::string call) {
    TraceWindowCall("cell " + std::to_string(m_nWndIndex.load()) + " " + call);
    pl::Lock<pl::CriticalSection> lock(m_lock);
    AppendBounded(m_calls, std::move(call));
}

bool CPreviewWnd::PreTranslateMessage(pl::ui::Msg& msg) {
    // The window's own wheel rule, for wheel messages that reach it; the
    // grid applies the first window's rule to the others (see
    // CDisplayArea::PreTranslateMessage).
    if (msg.message == pl::WM_MOUSEWHEEL && msg.hwnd == GetSafeHwnd()) {
        const auto delta = static_cast<short>(pl::HIWORD(msg.wParam));
        ApplyWheelRule(delta, ScreenToClient(msg.pt));
    }
    return VideoWnd::PreTranslateMessage(msg);
}

void CPreviewWnd::OnPaint(pl::ui::DC& dc) {
    m_nShowAreaIndex = cfg::ReadInt(cfg::IPCChecParam::iShowAreaIndex, cfg::kPreviewWnd);
    const pl::RECT rc = GetClientRect();
    dc.FillSolidRect(rc, pl::RGB(0, 0, 0));
    const bool selected = m_bSelected != 0;
    dc.SelectPen(pl::ui::Pen{pl::PS_SOLID, selected ? 3 : 1,
                             selected ? pl::RGB(255, 0, 0) : pl::RGB(220, 220, 220)});
    // One closed line: top, right, bottom, left edge.
    dc.Polyline({{rc.left, rc.top},
                 {rc.right - 1, rc.top},
                 {rc.right - 1, rc.bottom - 1},
                 {rc.left, rc.bottom - 1},
                 {rc.left, rc.top}});
    if (pl::ui::FontExists("Dotum")) {
        dc.SelectFont(pl::ui::FontSpecPx{"Dotum", 20, pl::FW_NORMAL});
    }
    const std::string text = GetWindowText();
    if (!text.empty()) {
        dc.SetBkMode(pl::TRANSPARENT);
        dc.SetTextColor(pl::RGB(255, 255, 255));
        dc.TextOut(rc.Width() / 2 - 100, rc.Height() / 2 - 10, text);
    }
    // The valid-area circle is shown by the overlay (iShowAreaIndex 0).
}

void CPreviewWnd::OnSize(pl::UINT type, int cx, int cy) {
    VideoWnd::OnSize(type, cx, cy);
    m_nClientW.store(cx);
    m_nClientH.store(cy);
    m_player.SetClientSize(cx, cy, IsWindowVisible());
}

void CPreviewWnd::OnShowWindow(bool show, pl::UINT status) {
    VideoWnd::OnShowWindow(show, status);
    const pl::RECT rc = GetClientRect();
    m_nClientW.store(rc.Width());
    m_nClientH.store(rc.Height());
    m_player.SetClientSize(rc.Width(), rc.Height(), show);
}

// Waits for the window's threads while serving the messages sent to the GUI
// thread, so a thread that sends to the GUI meanwhile never blocks the close.
void CPreviewWnd::OnDestroy() {
    VideoWnd::OnDestroy();
    const int index = m_nWndIndex.load();
    TraceWindowCall("cell " + std::to_string(index) + " WM_DESTROY");
    WriteChannelLog(index, "渲染窗口关闭...");
    m_conn.m_bConnLoop.store(0);
    WaitServingMessages([this] { return m_conn.m_bConnEnded.load() != 0; });
    m_stream.loop.store(0);
    ShutdownStream();
    if (m_bStreamThreadCreated.load() == 0) {
        m_stream.ended.store(1);
    }
    WaitServingMessages([this] { return m_stream.ended.load() != 0; });
    m_conn.m_bRefresh.store(0);
    if (m_bRefreshThreadCreated.load() == 0) {
        m_conn.m_bRefreshEnded.store(1);
    }
    WaitServingMessages([this] { return m_conn.m_bRefreshEnded.load() != 0; });
    if (m_bStreamThreadCreated.load() != 0 || m_bRefreshThreadCreated.load() != 0) {
        // The ended threads' last lines.
        pl::Sleep(1000);
    }
    m_recvBuffer.reset();
    m_player.Reset();
    m_player.Close();
}

void CPreviewWnd::OnLButtonDblClk(pl::UINT flags, pl::POINT pt) {
    Record("DblClk " + PointText(pt));
    const bool on = m_bOwnFullScreen.load() == 0;
    m_bOwnFullScreen.store(on ? 1 : 0);
    if (!on) {
        // Leaving the own view leaves the grid's full-grid view too.
        pl::ui::SendMessage(m_hostWnd, WM_CELL_RESTORE, 0,
                            static_cast<pl::LPARAM>(m_nWndIndex.load()));
    }
    {
        pl::Lock<pl::CriticalSection> lock(m_areaLock);
        m_sendVideoCircle = true;
    }
    SetOverlayFullScreen(on);
    VideoWnd::OnLButtonDblClk(flags, pt);
}

void CPreviewWnd::OnLButtonDown(pl::UINT flags, pl::POINT pt) {
    bool centre = false;
    int edge = 0;
    {
        pl::Lock<pl::CriticalSection> lock(m_areaLock);
        centre = HitValidAreaCentre(m_pictureCircle, pt.x, pt.y);
        edge = centre ? 0 : HitValidAreaEdge(m_pictureCircle, pt.x, pt.y);
    }
    SetAreaCursor(centre      ? pl::ui::StdCursor::Hand
                  : edge >= 1 ? pl::ui::StdCursor::SizeWE
                              : pl::ui::StdCursor::Arrow);
    SetFocus();
    VideoWnd::OnLButtonDown(flags, pt);
}

void CPreviewWnd::OnMouseMove(pl::UINT flags, pl::POINT pt) {
    ApplyMouseRule(flags, pt);
    VideoWnd::OnMouseMove(flags, pt);
}

void CPreviewWnd::SetAreaCursor(pl::ui::StdCursor cursor) {
    SetCursor(cursor);
    const int shape = static_cast<int>(cursor);
    if (m_nCursor.exchange(shape) == shape) {
        return;
    }
    pl::Lock<pl::CriticalSection> lock(m_lock);
    AppendBounded(m_cursors, cursor);
}

std::vector<pl::ui::StdCursor> CPreviewWnd::CursorChanges() const {
    pl::Lock<pl::CriticalSection> lock(m_lock);
    return m_cursors;
}
