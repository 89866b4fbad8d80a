// The preview window's shell (see window/previewwnd.h).
#include "window/previewwnd.h"

#include <algorithm>

#include "pl/ui/paint.h"
#include "pl/ui/templates.h"
#include "window/windowtrace.h"

namespace {

std::string PointText(pl::POINT pt) {
    return std::to_string(pt.x) + "," + std::to_string(pt.y);
}

}  // namespace

CPreviewWnd::CPreviewWnd() {
    // The session is built with the window; it initialises itself.
}

CPreviewWnd::~CPreviewWnd() {
    if (pl::ui::IsWindow(GetSafeHwnd())) {
        DestroyWindow();
    }
    TraceWindowCall("cell " + std::to_string(m_nWndIndex) + " destroyed");
}

void CPreviewWnd::SetDeviceAddress(std::string_view positionId, std::string_view userId) {
    m_strPositionId = positionId;
    m_strUserId = userId;
}

void CPreviewWnd::SetChannel(int index) {
    m_nWndIndex = index;
    m_session.m_nWndIndex = index;
}

bool CPreviewWnd::CreateCell(pl::ui::Wnd& parent, const pl::RECT& rect) {
    return Create("", pl::WS_CHILD | pl::WS_VISIBLE | pl::SS_NOTIFY | pl::SS_CENTER, rect, &parent,
                  kCellId);
}

void CPreviewWnd::SetOverlayFlag(bool on) {
    Record(std::string("SetOverlayFlag ") + (on ? "1" : "0"));
}

void CPreviewWnd::SetOverlayFullScreen(bool on) {
    Record(std::string("SetOverlayFullScreen ") + (on ? "1" : "0"));
}

void CPreviewWnd::StopRefresh() {
    Record("StopRefresh");
}

void CPreviewWnd::StopPlayer() {
    Record("StopPlayer");
}

void CPreviewWnd::SetNotifyWindow(pl::ui::Hwnd window, int value) {
    m_notifyWnd = window;
    Record("SetNotifyWindow " + std::to_string(static_cast<unsigned>(window)) + " " +
           std::to_string(value));
}

void CPreviewWnd::SetValidArea(int show, int x, int y, int radius) {
    Record("SetValidArea " + std::to_string(show) + " " + std::to_string(x) + " " +
           std::to_string(y) + " " + std::to_string(radius));
}

void CPreviewWnd::ApplyMouseRule(pl::UINT keys, pl::POINT clientPt) {
    Record("MouseRule " + std::to_string(keys) + " " + PointText(clientPt));
}

void CPreviewWnd::ApplyWheelRule(short delta, pl::POINT clientPt) {
    Record("WheelRule " + std::to_string(delta) + " " + PointText(clientPt));
}

void CPreviewWnd::AudioOn() {
    Record("AudioOn");
}
void CPreviewWnd::AudioOff() {
    Record("AudioOff");
}
void CPreviewWnd::AddOverlayText(std::string_view text, int kind) {
    Record("AddOverlayText " + std::to_string(kind) + " " + std::string(text));
}
void CPreviewWnd::AddOverlayResult(std::string_view text, int code) {
    Record("AddOverlayResult " + std::to_string(code) + " " + std::string(text));
}
void CPreviewWnd::ClearOverlay() {
    Record("ClearOverlay");
}
void CPreviewWnd::ClearOverlayList() {
    Record("ClearOverlayList");
}

bool CPreviewWnd::IsTestRunning() {
    return false;  // no test thread runs in the shell
}

void CPreviewWnd::SetRouterAddress(std::string_view address) {
    pl::Lock<pl::CriticalSection> lock(m_lock);
    m_sRouterAddress = address;
}

std::string CPreviewWnd::RouterAddress() const {
    pl::Lock<pl::CriticalSection> lock(m_lock);
    return m_sRouterAddress;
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
}
void CPreviewWnd::SetManualVerdict(std::string_view kind, bool on) {
    m_session.SetManualVerdict(kind, on);
}
void CPreviewWnd::StartFactoryResetThread() {
    Record("StartFactoryResetThread");
}
int CPreviewWnd::StartSwitchLensTask() {
    Record("StartSwitchLensTask");
    return 0;  // nothing started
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

void CPreviewWnd::Record(std::string call) {
    TraceWindowCall("cell " + std::to_string(m_nWndIndex) + " " + call);
    pl::Lock<pl::CriticalSection> lock(m_lock);
    m_calls.push_back(std::move(call));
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
}

void CPreviewWnd::OnDestroy() {
    TraceWindowCall("cell " + std::to_string(m_nWndIndex) + " WM_DESTROY");
}

void CPreviewWnd::OnLButtonDblClk(pl::UINT, pl::POINT pt) {
    // The window's own full-screen toggle comes with the overlay.
    Record("DblClk " + PointText(pt));
}
