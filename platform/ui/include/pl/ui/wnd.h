// pl/ui/wnd.h: the window object (CWnd) of the window layer.
//
// A Wnd is the C++ object behind a window handle. Its window belongs to the
// thread that created it: every handler (WindowProc, the On* virtuals, the
// map entries) runs on that thread. The widgets live on the GUI thread; the
// state functions below may be called from any thread and are marshalled
// there (a getter waits for the answer, a setter is queued; a getter after a
// setter of the same caller sees it).
//
// Invariants:
//  (1) Object lifetime and window lifetime are separate: DestroyWindow ends
//      the window (WM_DESTROY to the window, then its children, WM_NCDESTROY
//      last, then the handle is freed); the destructor destroys a window that
//      is still alive. No handler runs on a destroyed window.
//  (2) Child windows (WS_CHILD) are Qt children of their parent. Owned
//      pop-ups are top-level widgets without a Qt parent (a disabled Qt parent
//      would disable them too); they stack above their owner and die with it.
//  (3) Timers live in the queue of the window's owner thread, whatever thread
//      sets them: id 0 is valid, periods below 10 ms count as 10, the same id
//      replaces the timer and restarts its period, a tick is delivered only
//      when the owner dispatches (one per due time, no catch-up), KillTimer
//      takes effect at once, timers die with their window.
//  (4) State functions on a dead handle do nothing and return empty values.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pl/ui/msg.h"
#include "pl/win.h"

class QImage;

namespace pl::ui {

class DC;
class Wnd;

using TIMERPROC = void (*)(Hwnd, UINT, UINT_PTR, DWORD);

// What a WM_NOTIFY carries (NMHDR plus the list view's state change).
struct Notify {
    Hwnd hwndFrom = Hwnd::Null;
    int idFrom = 0;
    UINT code = 0;
    int item = -1;  // LVN_ITEMCHANGED: the row
    UINT oldState = 0;
    UINT newState = 0;  // state-image bits (LVIS_STATEIMAGEMASK): 0x1000 off, 0x2000 on
};

enum class StdCursor { Arrow, Hand, SizeWE, SizeNS, SizeAll, Wait, IBeam };

// The special windows of SetWindowPos's insertAfter.
enum class ZOrder { Null, Top, Bottom, TopMost, NoTopMost };

class Wnd {
  public:
    Wnd();
    virtual ~Wnd();
    Wnd(const Wnd&) = delete;
    Wnd& operator=(const Wnd&) = delete;

    // --- identity and tree ---------------------------------------------------
    Hwnd GetSafeHwnd() const { return hwnd_; }
    Hwnd GetParent() const;
    Hwnd GetOwner() const;
    int GetDlgCtrlID() const;
    // A custom window: a plain widget whose paint calls OnPaint. A child
    // (WS_CHILD) needs a parent; text is its window text. False when the
    // window exists already or the parent is dead.
    bool Create(std::string_view text, DWORD style, const RECT& rect, Wnd* parent, int id = 0,
                DWORD exStyle = 0);
    bool DestroyWindow();

    // --- state (any thread) ------------------------------------------------------
    void SetWindowText(std::string_view text);
    std::string GetWindowText() const;
    bool ShowWindow(int cmd);
    bool IsWindowVisible() const;
    bool IsIconic() const;
    bool EnableWindow(bool enable);
    bool IsWindowEnabled() const;
    RECT GetWindowRect() const;
    RECT GetClientRect() const;
    POINT ClientToScreen(POINT pt) const;
    RECT ClientToScreen(const RECT& rc) const;
    POINT ScreenToClient(POINT pt) const;
    RECT ScreenToClient(const RECT& rc) const;
    void MoveWindow(int x, int y, int cx, int cy, bool repaint = true);
    void MoveWindow(const RECT& rc, bool repaint = true);
    bool SetWindowPos(ZOrder insertAfter, int x, int y, int cx, int cy, UINT flags);
    // nullptr: a frameless top-level window at desktop coordinates.
    void SetParent(Wnd* parent);
    void Invalidate(bool erase = true);
    void UpdateWindow();
    void SetFocus();
    void SetCursor(StdCursor cursor);
    void SetIcon(const QImage& icon);
    void DragAcceptFiles(bool accept = true);
    // A command of the window's system menu (GetSystemMenu()->AppendMenu):
    // Linux has no system menu, so the window's background context menu
    // offers it, and choosing it sends WM_SYSCOMMAND(id) to the window.
    void AppendSystemMenuItem(UINT id, std::string_view text);
    DWORD GetStyle() const;
    // Timers (see invariant 3); TIMERPROC runs instead of OnTimer when given.
    UINT_PTR SetTimer(UINT_PTR id, UINT ms, TIMERPROC proc = nullptr);
    bool KillTimer(UINT_PTR id);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    bool PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // The window as shown (polished and laid out first); for tests and checks.
    QImage Grab() const;

    // The handler entry; called by the queue on the owner thread.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Runs for key and mouse input before the control gets it; true
    // swallows the input. The target window's runs first, then each parent's.
    virtual bool PreTranslateMessage(Msg& msg);

  protected:
    // --- handlers (owner thread) ----------------------------------------------------
    virtual int OnCreate() { return 0; }
    virtual void OnDestroy() {}
    virtual void OnNcDestroy() {}
    virtual void OnClose();  // default: DestroyWindow
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnShowWindow(bool show, UINT status);
    virtual void OnTimer(UINT_PTR id);
    virtual void OnSysCommand(UINT id, LPARAM lParam);
    virtual void OnLButtonDown(UINT flags, POINT pt);
    virtual void OnLButtonUp(UINT flags, POINT pt);
    virtual void OnLButtonDblClk(UINT flags, POINT pt);
    virtual void OnMouseMove(UINT flags, POINT pt);
    virtual bool OnMouseWheel(UINT flags, short delta, POINT screenPt);
    // GUI-owned windows only: paints the client area.
    virtual void OnPaint(DC& dc);
    virtual void OnDropFiles(const std::vector<std::string>& cp936Paths);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // --- message map ---------------------------------------------------------------
    void OnMessage(UINT message, std::function<LRESULT(WPARAM, LPARAM)> fn);
    void OnCommand(int id, std::function<void()> fn, UINT code = BN_CLICKED);
    void OnNotify(int id, UINT code, std::function<void(const Notify&)> fn);
    // Handlers for a range of control ids (ON_COMMAND_RANGE).
    void OnCommandRange(int first, int last, std::function<void(int id)> fn,
                        UINT code = BN_CLICKED);

  private:
    friend class Dialog;
    friend struct WndAccess;
    Hwnd hwnd_ = Hwnd::Null;
    std::map<UINT, std::function<LRESULT(WPARAM, LPARAM)>> messageMap_;
    std::map<std::pair<int, UINT>, std::function<void()>> commandMap_;
    std::vector<std::tuple<int, int, UINT, std::function<void(int)>>> commandRanges_;
    std::map<std::pair<int, UINT>, std::function<void(const Notify&)>> notifyMap_;
};

// The thread's focus window: on the GUI thread the focus widget, elsewhere
// the focus widget among the top-level windows the thread owns.
Hwnd GetFocus();
Hwnd GetParentOf(Hwnd hwnd);
Hwnd GetDlgItem(Hwnd dialog, int id);
// Routes the messages of an existing window (a control, say) to `wnd`, which
// then has that window's handle; false when the window is gone or `wnd`
// has a window already. (SubclassWindow/SubclassDlgItem.)
bool SubclassWindow(Hwnd h, Wnd& wnd);
// Tells a window (any thread) to go away as DestroyWindow does.
bool DestroyWindow(Hwnd hwnd);
bool EnableWindow(Hwnd hwnd, bool enable);
bool IsWindowEnabled(Hwnd hwnd);
bool IsWindowVisible(Hwnd hwnd);
std::string GetWindowText(Hwnd hwnd);
void SetWindowText(Hwnd hwnd, std::string_view text);
// The primary screen's rectangle in desktop pixels (GetSystemMetrics
// SM_CXSCREEN / SM_CYSCREEN); any thread (a getter: it waits for the GUI).
RECT GetDesktopRect();

}  // namespace pl::ui
