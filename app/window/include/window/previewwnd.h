// window/previewwnd.h - CPreviewWnd, one of the device grid's four preview
// windows.
//
// Built with the grid, created by it as a child window, destroyed with it.
// It owns its camera's test session (constructed with the window) and is
// the device manager's IPreviewCell for its window index.
//
// This is the window's shell: its record members, creation, selection and
// painting (black picture area, a 3-pixel red border while selected, else a
// 1-pixel light grey one, the window text near the centre). The connection
// and stream threads, the overlay, the valid-area rules and the audio come
// with their own modules; until then the window keeps each such call in its
// call list (Calls) and reports it to the window trace (window/windowtrace.h)
// as "cell <index> <call>".
//
// Threads: creation, painting, selection and the mouse on the GUI thread;
// the IPreviewCell calls and the call list from any thread (one lock).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/previewcell.h"
#include "pl/sync.h"
#include "pl/ui/video.h"
#include "session/devtestsession.h"

class CPreviewWnd : public pl::ui::VideoWnd, public IPreviewCell {
  public:
    // The window id every preview window has.
    static constexpr int kCellId = 10011;

    CPreviewWnd();
    ~CPreviewWnd() override;

    // --- set-up by the grid (GUI thread) -----------------------------------------------------
    void SetDeviceAddress(std::string_view positionId, std::string_view userId);
    void SetChannel(int index);
    int GetChannel() const { return m_nWndIndex; }
    // The selected flag: the window the grid's full-grid view shows.
    void SetFullScreen(int selected) { m_bSelected = selected; }
    int IsFullScreen() const { return m_bSelected; }
    void SetHostWnd(pl::ui::Hwnd host) { m_hostWnd = host; }
    // A visible child of `parent` at `rect`, notify and centred, id kCellId.
    bool CreateCell(pl::ui::Wnd& parent, const pl::RECT& rect);

    // --- calls of the grid and the main window -------------------------------------------------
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

    // --- IPreviewCell (any thread) -----------------------------------------------------------
    void AudioOn() override;
    void AudioOff() override;
    void AddOverlayText(std::string_view text, int kind) override;
    void AddOverlayResult(std::string_view text, int code) override;
    void ClearOverlay() override;
    void ClearOverlayList() override;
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
    std::vector<std::string> Calls() const;
    int CountCalls(std::string_view call) const;
    void ClearCalls();
    std::string RouterAddress() const;

    bool PreTranslateMessage(pl::ui::Msg& msg) override;

  protected:
    void OnPaint(pl::ui::DC& dc) override;
    void OnDestroy() override;
    void OnLButtonDblClk(pl::UINT flags, pl::POINT pt) override;

  private:
    static void SessionTimerProc(pl::ui::Hwnd hwnd, pl::UINT message, pl::UINT_PTR id,
                                 pl::DWORD time);
    void Record(std::string call);

    CDevTestSession m_session;
    std::string m_strPositionId;
    std::string m_strUserId;
    pl::ui::Hwnd m_hostWnd = pl::ui::Hwnd::Null;
    pl::ui::Hwnd m_notifyWnd = pl::ui::Hwnd::Null;
    int m_bSelected = 0;
    int m_nWndIndex = -1;

    mutable pl::CriticalSection m_lock;
    std::vector<std::string> m_calls;  // m_lock
    std::string m_sRouterAddress;      // m_lock
};
