// The window object: creation of custom windows, state functions marshalled
// to the GUI thread, the message map and the default handlers (wnd.h).
#include "pl/ui/wnd.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include "gui.h"
#include "pl/ui/paint.h"
#include "pl/ui/qtext.h"
#include "registry.h"
#include "widgets.h"

namespace pl::ui {

using detail::GuiAsync;
using detail::GuiGet;
using detail::WidgetOf;

namespace {

// Windows-style window objects and functions on top of Qt widgets. A handle names a registry entry
// that holds style, parent, owner and object and can be read from the calling thread, while the
// widget itself is used only in functions handed to the GUI thread. Getters wait there for an
// answer; most setters only queue their work, so the widget may change after they return. Messages
// come in through Wnd::WindowProc, which tries the registered handlers first, then the virtual
// On... methods, then DefWindowProc. Every access copes with a widget that has gone in the
// meantime.
RECT ToRect(const QRect& r) {
    // Right and bottom lie one past the last pixel, so Width() is the real width. QRect::right()
    // is one less: left 10 and width 100 give 110 here, but 109 there.
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

Qt::WindowFlags TopLevelFlags(DWORD style, DWORD exStyle, bool owned) {
    // An owned window becomes a Qt dialog, unless WS_EX_APPWINDOW asks for an ordinary window.
    Qt::WindowFlags f = owned && (exStyle & WS_EX_APPWINDOW) == 0 ? Qt::Dialog : Qt::Window;
    // WS_CAPTION consists of two bits, so the whole mask is compared; WS_BORDER alone is one of
    // them and still gives a frameless window.
    if ((style & WS_CAPTION) != WS_CAPTION) {
        f |= Qt::FramelessWindowHint;
    } else {
        // CustomizeWindowHint turns off Qt's default title bar buttons, so only those named by the
        // style appear.
        f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (style & WS_SYSMENU) {
            f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        }
        if (style & WS_MINIMIZEBOX) {
            f |= Qt::WindowMinimizeButtonHint;
        }
        if (style & WS_MAXIMIZEBOX) {
            f |= Qt::WindowMaximizeButtonHint;
        }
    }
    if (exStyle & WS_EX_TOPMOST) {
        f |= Qt::WindowStaysOnTopHint;
    }
    return f;
}

// Owned pop-ups stack above their owner through a transient parent.
void LinkTransientParent(Hwnd h) {
    QWidget* w = WidgetOf(h);
    Hwnd owner = Hwnd::Null;
    detail::Read(h, [&](const detail::Entry& e) { owner = e.ownerWnd; });
    // The owner may be a child control, but stacking works between top-level windows.
    QWidget* ow = WidgetOf(detail::TopLevelOf(owner));
    if (w == nullptr || ow == nullptr || !w->isWindow()) {
        return;
    }
    // winId() makes Qt create the native window; before that windowHandle() can be null and there
    // would be nothing to link.
    w->winId();
    ow->winId();
    if (w->windowHandle() != nullptr && ow->windowHandle() != nullptr) {
        w->windowHandle()->setTransientParent(ow->windowHandle());
    }
}

// GUI thread only. Each command that shows the window links it to its owner first, so the stacking
// is right when it appears.
void ShowWidget(Hwnd h, int cmd) {
    QWidget* w = WidgetOf(h);
    if (w == nullptr) {
        return;
    }
    switch (cmd) {
        case SW_HIDE:
            w->hide();
            return;
        case SW_SHOWMAXIMIZED:
            LinkTransientParent(h);
            w->showMaximized();
            return;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            LinkTransientParent(h);
            w->showMinimized();
            return;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
            LinkTransientParent(h);
            w->showNormal();
            return;
        // SW_SHOW and all commands not listed above end here.
        default:
            LinkTransientParent(h);
            w->show();
            return;
    }
}

Qt::CursorShape CursorShape(StdCursor c) {
    switch (c) {
        case StdCursor::Hand:
            return Qt::PointingHandCursor;
        case StdCursor::SizeWE:
            return Qt::SizeHorCursor;
        case StdCursor::SizeNS:
            return Qt::SizeVerCursor;
        case StdCursor::SizeAll:
            return Qt::SizeAllCursor;
        case StdCursor::Wait:
            return Qt::WaitCursor;
        case StdCursor::IBeam:
            return Qt::IBeamCursor;
        case StdCursor::Arrow:
            break;
    }
    return Qt::ArrowCursor;
}

// Undoes PointParam in widgets.cpp. Without the cast to short, a pointer 5 pixels left of the
// window would read as 65531 and not as -5.
short XParam(LPARAM l) {
    return static_cast<short>(LOWORD(static_cast<std::uintptr_t>(l)));
}
short YParam(LPARAM l) {
    return static_cast<short>(HIWORD(static_cast<std::uintptr_t>(l)));
}

}  // namespace

// --- free functions on handles --------------------------------------------------------

RECT GetDesktopRect() {
    return GuiGet([] {
        // Only the primary screen counts, with its full area; without a screen the result is an
        // empty rectangle.
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr) {
            return RECT{};
        }
        const QRect g = screen->geometry();
        return RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    });
}

// A child reports its parent, any other window its owner. The current style decides, so the answer
// changes with SetParent.
Hwnd GetParentOf(Hwnd h) {
    Hwnd p = Hwnd::Null;
    detail::Read(
        h, [&](const detail::Entry& e) { p = (e.style & WS_CHILD) != 0 ? e.parent : e.ownerWnd; });
    return p;
}

Hwnd GetDlgItem(Hwnd dialog, int id) {
    // Looks only at what ChildrenOf lists; if several controls share an id, the first one wins.
    for (Hwnd c : detail::ChildrenOf(dialog)) {
        int cid = -1;
        detail::Read(c, [&](const detail::Entry& e) { cid = e.ctrlId; });
        if (cid == id) {
            return c;
        }
    }
    return Hwnd::Null;
}

bool DestroyWindow(Hwnd h) {
    // A handle that is already gone gives false, so a second call does no harm.
    if (!IsWindow(h)) {
        return false;
    }
    // The teardown belongs to the thread that created the window, whoever calls this.
    return detail::RunOnOwner(h, [h] { detail::DestroyOnOwner(h); });
}

bool EnableWindow(Hwnd h, bool enable) {
    // Returns whether the window was disabled before, as Windows does.
    return GuiGet([&] {
        QWidget* w = WidgetOf(h);
        if (w == nullptr) {
            return false;
        }
        // Read before the change. False can mean that the window was enabled or that it has no
        // widget.
        bool wasDisabled = !w->isEnabled();
        w->setEnabled(enable);
        return wasDisabled;
    });
}

bool IsWindowEnabled(Hwnd h) {
    return GuiGet([&] {
        QWidget* w = WidgetOf(h);
        // Qt also takes the parents into account: a control in a disabled window counts as
        // disabled, even if it was never disabled itself.
        return w != nullptr && w->isEnabled();
    });
}

bool IsWindowVisible(Hwnd h) {
    return GuiGet([&] {
        QWidget* w = WidgetOf(h);
        // True only if the parents are shown too; it does not tell whether other windows cover
        // this one.
        return w != nullptr && w->isVisible();
    });
}

std::string GetWindowText(Hwnd h) {
    return GuiGet([&]() -> std::string {
        QWidget* w = WidgetOf(h);
        if (w == nullptr) {
            return {};
        }
        return FromQ(detail::WidgetText(w));
    });
}

void SetWindowText(Hwnd h, std::string_view text) {
    // The text is copied into a QString here because the caller's string_view may be dead when the
    // GUI thread gets to it.
    detail::GuiAsync([h, t = Q(text)] {
        if (QWidget* w = WidgetOf(h)) {
            detail::SetWidgetText(w, t);
        }
    });
}

Hwnd GetFocus() {
    bool gui = IsGuiThread();
    auto self = detail::ThreadQueue::CurrentIfAny();
    std::vector<Hwnd> mine;
    // The thread's own windows are collected before the switch to the GUI thread, where the
    // current queue would be a different one.
    for (Hwnd h : detail::TopLevelWindows()) {
        if (self && detail::OwnerOf(h) == self) {
            mine.push_back(h);
        }
    }
    return GuiGet([&] {
        // Only the GUI thread asks Qt for the real focus widget. A worker thread gets an answer
        // from its own windows alone.
        if (gui) {
            Hwnd h = detail::NearestHwnd(QApplication::focusWidget());
            if (h != Hwnd::Null) {
                return h;
            }
        }
        // Offscreen activation is simplified: ask the thread's own windows.
        for (Hwnd h : mine) {
            QWidget* w = WidgetOf(h);
            // focusWidget() is the child that has the focus or would get it when its window
            // becomes active, so this works for inactive windows as well.
            if (w != nullptr && w->isVisible() && w->focusWidget() != nullptr) {
                return detail::NearestHwnd(w->focusWidget());
            }
        }
        return Hwnd::Null;
    });
}

// --- Wnd ---------------------------------------------------------------------------------

Wnd::Wnd() = default;

// Last resort for a window that is still alive. A derived class whose handlers use its own members
// has to destroy the window in its own destructor, as VideoWnd does.
Wnd::~Wnd() {
    if (IsWindow(hwnd_)) {
        Hwnd h = hwnd_;
        // The derived object is gone: the window's last messages reach nobody.
        detail::Modify(h, [this](detail::Entry& e) {
            // Cleared only if the entry still points to this object.
            if (e.obj == this) {
                e.obj = nullptr;
            }
        });
        pl::ui::DestroyWindow(h);
    }
}

Hwnd Wnd::GetParent() const {
    return GetParentOf(hwnd_);
}

// Reads the owner field whatever the style is; Create leaves it Null for child windows.
Hwnd Wnd::GetOwner() const {
    Hwnd o = Hwnd::Null;
    detail::Read(hwnd_, [&](const detail::Entry& e) { o = e.ownerWnd; });
    return o;
}

int Wnd::GetDlgCtrlID() const {
    int id = 0;
    detail::Read(hwnd_, [&](const detail::Entry& e) { id = e.ctrlId; });
    return id;
}

DWORD Wnd::GetStyle() const {
    DWORD s = 0;
    detail::Read(hwnd_, [&](const detail::Entry& e) { s = e.style; });
    return s;
}

// The calling thread becomes the owner of the window. The order matters: entry, handle, widget on
// the GUI thread, FinishCreate, and only then showing it.
bool Wnd::Create(std::string_view text, DWORD style, const RECT& rect, Wnd* parent, int id,
                 DWORD exStyle) {
    // One object holds one window; the old one must be destroyed before another can be created.
    if (IsWindow(hwnd_)) {
        return false;
    }
    Hwnd parentH = parent != nullptr ? parent->GetSafeHwnd() : Hwnd::Null;
    bool child = (style & WS_CHILD) != 0;
    // A child needs a living parent. Other windows may have none, but one that is given must still
    // exist.
    if ((child || parent != nullptr) && !IsWindow(parentH)) {
        return false;
    }
    detail::Entry e;
    e.obj = this;
    // The queue of this thread will run the window's handlers, and its timers too.
    e.owner = detail::ThreadQueue::Current();
    // Just one of the two fields is filled: a child has a parent, a top-level window an owner or
    // neither.
    e.parent = child ? parentH : Hwnd::Null;
    e.ownerWnd = child ? Hwnd::Null : parentH;
    e.ctrlId = id;
    e.style = style;
    e.exStyle = exStyle;
    Hwnd h = detail::Register(std::move(e));
    // Set before the widget exists, so methods called on this object during creation already have
    // a handle.
    hwnd_ = h;
    QString title = Q(text);
    bool made = GuiGet([&] {
        QWidget* pw = child ? WidgetOf(parentH) : nullptr;
        // The parent passed the check above but may have lost its widget before the GUI thread
        // came to this.
        if (child && pw == nullptr) {
            return false;
        }
        auto* w = new detail::CustomWidget;
        if (child) {
            w->setParent(pw);
        } else {
            w->setWindowFlags(TopLevelFlags(style, exStyle, parentH != Hwnd::Null));
        }
        w->setWindowTitle(title);
        w->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
        w->setEnabled((style & WS_DISABLED) == 0);
        w->setAcceptDrops((exStyle & WS_EX_ACCEPTFILES) != 0);
        // Comes after the setup, so the handle leads to a widget that is already configured.
        detail::SetWidget(h, w);
        return true;
    });
    // Called even when no widget was made, so both outcomes finish the registered entry in one
    // place.
    if (!detail::FinishCreate(h, made, rect.Width(), rect.Height())) {
        return false;
    }
    if (style & WS_VISIBLE) {
        ShowWindow(SW_SHOW);
    }
    return true;
}

bool Wnd::DestroyWindow() {
    return pl::ui::DestroyWindow(hwnd_);
}

void Wnd::SetWindowText(std::string_view text) {
    pl::ui::SetWindowText(hwnd_, text);
}

std::string Wnd::GetWindowText() const {
    return pl::ui::GetWindowText(hwnd_);
}

bool Wnd::ShowWindow(int cmd) {
    // Returns the visibility from before the call, not whether the command worked.
    Hwnd h = hwnd_;
    bool wasVisible = pl::ui::IsWindowVisible(h);
    bool show = cmd != SW_HIDE;
    // Sent only when visibility changes and an object is there to hear it: minimizing a visible
    // window sends nothing.
    if (show != wasVisible && detail::ObjectOf(h) != nullptr) {
        // WM_SHOWWINDOW comes before the window changes visibility.
        pl::ui::SendMessage(h, WM_SHOWWINDOW, show ? 1 : 0, 0);
    }
    detail::GuiAsync([h, cmd] { ShowWidget(h, cmd); });
    return wasVisible;
}

bool Wnd::IsWindowVisible() const {
    return pl::ui::IsWindowVisible(hwnd_);
}

bool Wnd::IsIconic() const {
    Hwnd h = hwnd_;
    return GuiGet([h] {
        QWidget* w = WidgetOf(h);
        return w != nullptr && w->isMinimized();
    });
}

bool Wnd::EnableWindow(bool enable) {
    return pl::ui::EnableWindow(hwnd_, enable);
}

bool Wnd::IsWindowEnabled() const {
    return pl::ui::IsWindowEnabled(hwnd_);
}

RECT Wnd::GetWindowRect() const {
    Hwnd h = hwnd_;
    return GuiGet([h] {
        QWidget* w = WidgetOf(h);
        if (w == nullptr) {
            return RECT{};
        }
        if (w->isWindow()) {
            // Includes the title bar and the borders, unlike GetClientRect.
            return ToRect(w->frameGeometry());
        }
        // Qt stores a child's position relative to its parent, so its corner is mapped to the
        // screen; a child has no window frame to add.
        return ToRect(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
    });
}

RECT Wnd::GetClientRect() const {
    Hwnd h = hwnd_;
    return GuiGet([h] {
        QWidget* w = WidgetOf(h);
        // Starts at 0, 0, so right and bottom are also the width and height.
        return w == nullptr ? RECT{} : RECT{0, 0, w->width(), w->height()};
    });
}

POINT Wnd::ClientToScreen(POINT pt) const {
    Hwnd h = hwnd_;
    return GuiGet([h, pt] {
        QWidget* w = WidgetOf(h);
        if (w == nullptr) {
            // Without a widget the point comes back unchanged, which a caller cannot tell from a
            // window at the screen's origin.
            return pt;
        }
        QPoint g = w->mapToGlobal(QPoint(pt.x, pt.y));
        return POINT{g.x(), g.y()};
    });
}

RECT Wnd::ClientToScreen(const RECT& rc) const {
    // Only the corner is mapped and the size is kept, so one trip to the GUI thread is enough.
    // With the corner {10, 20} mapped to {210, 320}, {10, 20, 110, 70} becomes {210, 320, 310,
    // 370}.
    POINT a = ClientToScreen(POINT{rc.left, rc.top});
    return RECT{a.x, a.y, a.x + rc.Width(), a.y + rc.Height()};
}

POINT Wnd::ScreenToClient(POINT pt) const {
    Hwnd h = hwnd_;
    return GuiGet([h, pt] {
        QWidget* w = WidgetOf(h);
        if (w == nullptr) {
            return pt;
        }
        QPoint c = w->mapFromGlobal(QPoint(pt.x, pt.y));
        return POINT{c.x(), c.y()};
    });
}

RECT Wnd::ScreenToClient(const RECT& rc) const {
    // Same method as the other direction: one mapped corner, unchanged size.
    POINT a = ScreenToClient(POINT{rc.left, rc.top});
    return RECT{a.x, a.y, a.x + rc.Width(), a.y + rc.Height()};
}

namespace {
// A dialog without a sizing frame has a fixed size (the user cannot drag
// it); the program still sizes it, as Windows lets MoveWindow do.
void KeepFixedSize(QWidget* w, int cx, int cy) {
    // setFixedSize makes minimum and maximum equal, which is how a fixed window is recognised
    // here. The limits have to move first, or Qt would clamp the new size to the old one.
    if (w->isWindow() && w->minimumSize() == w->maximumSize()) {
        w->setFixedSize(cx, cy);
    }
}
}  // namespace

void Wnd::MoveWindow(int x, int y, int cx, int cy, bool repaint) {
    // Captures plain values only, so nothing refers to the caller's rectangle when this runs.
    detail::PostToWidget(hwnd_, [=](QWidget* w) {
        KeepFixedSize(w, cx, cy);
        w->setGeometry(x, y, cx, cy);
        if (repaint) {
            w->update();
        }
    });
}

void Wnd::MoveWindow(const RECT& rc, bool repaint) {
    MoveWindow(rc.left, rc.top, rc.Width(), rc.Height(), repaint);
}

// True means that the handle was valid and the work was handed over, not that it is done. The
// steps run in a fixed order: move, size, stacking, show, hide; with both show and hide set, the
// window ends up hidden.
bool Wnd::SetWindowPos(ZOrder insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (!IsWindow(hwnd_)) {
        return false;
    }
    detail::PostToWidget(hwnd_, [=](QWidget* w) {
        if ((flags & SWP_NOMOVE) == 0) {
            w->move(x, y);
        }
        if ((flags & SWP_NOSIZE) == 0) {
            KeepFixedSize(w, cx, cy);
            w->resize(cx, cy);
        }
        // Staying on top is a window flag and exists only for top-level windows; a child is just
        // raised or lowered among its siblings.
        if ((flags & SWP_NOZORDER) == 0 && w->isWindow()) {
            // Has to be read before the flag changes, because that change hides the window.
            bool wasVisible = w->isVisible();
            if (insertAfter == ZOrder::TopMost || insertAfter == ZOrder::NoTopMost) {
                bool top = insertAfter == ZOrder::TopMost;
                // Left alone when the flag is already right, which avoids hiding and showing the
                // window for nothing.
                if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != top) {
                    w->setWindowFlag(Qt::WindowStaysOnTopHint, top);
                    if (wasVisible) {
                        w->show();  // changing window flags hides a window
                    }
                }
            } else if (insertAfter == ZOrder::Top) {
                w->raise();
            } else if (insertAfter == ZOrder::Bottom) {
                w->lower();
            }
        } else if ((flags & SWP_NOZORDER) == 0) {
            if (insertAfter == ZOrder::Top) {
                w->raise();
            } else if (insertAfter == ZOrder::Bottom) {
                w->lower();
            }
        }
        if (flags & SWP_SHOWWINDOW) {
            w->show();
        }
        if (flags & SWP_HIDEWINDOW) {
            w->hide();
        }
    });
    return true;
}

void Wnd::SetParent(Wnd* parent) {
    Hwnd h = hwnd_;
    Hwnd p = parent != nullptr ? parent->GetSafeHwnd() : Hwnd::Null;
    if (!IsWindow(h)) {
        return;
    }
    // The tree changes at once for this thread; the widget follows on the GUI.
    detail::Modify(h, [&](detail::Entry& e) {
        // The style bits must match the new place in the tree, since GetParentOf picks the field
        // to read by WS_CHILD.
        if (p == Hwnd::Null) {
            e.style &= ~WS_CHILD;
            e.style |= WS_POPUP;
        } else {
            e.style |= WS_CHILD;
            e.style &= ~WS_POPUP;
        }
    });
    detail::ReparentEntry(h, p);
    detail::GuiAsync([h, p] {
        QWidget* w = WidgetOf(h);
        if (w == nullptr) {
            return;
        }
        // Qt hides a widget whose parent changes, so the state is noted here and restored at the
        // end.
        bool visible = w->isVisible();
        if (p == Hwnd::Null) {
            // The screen position is taken before the change, so the window stays where the user
            // sees it.
            QPoint g = w->mapToGlobal(QPoint(0, 0));
            w->setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
            w->move(g);
        } else if (QWidget* pw = WidgetOf(p)) {
            QPoint g = w->isWindow() ? w->pos() : w->mapToGlobal(QPoint(0, 0));
            w->setParent(pw, Qt::Widget);
            // Turns the screen position into the parent's coordinates: a window at 300, 200 over a
            // parent whose corner is at 100, 50 lands at 200, 150.
            w->move(pw->mapFromGlobal(g));
        }
        if (visible) {
            w->show();
        }
    });
}

void Wnd::Invalidate(bool) {
    // The erase argument has no effect. update() only schedules a paint, and Qt merges several
    // requests into one.
    detail::PostToWidget(hwnd_, [](QWidget* w) { w->update(); });
}

void Wnd::UpdateWindow() {
    // repaint() paints directly and does not wait for the next round of the event loop as update()
    // does.
    detail::PostToWidget(hwnd_, [](QWidget* w) { w->repaint(); });
}

void Wnd::SetFocus() {
    // No activation: a thread's SetFocus never takes the active window.
    detail::PostToWidget(hwnd_, [](QWidget* w) { w->setFocus(Qt::OtherFocusReason); });
}

void Wnd::SetCursor(StdCursor cursor) {
    detail::PostToWidget(hwnd_, [cursor](QWidget* w) { w->setCursor(CursorShape(cursor)); });
}

void Wnd::SetIcon(const QImage& icon) {
    // The QImage travels and the QPixmap is made on the GUI thread, because pixmaps belong to that
    // thread.
    detail::PostToWidget(hwnd_,
                         [icon](QWidget* w) { w->setWindowIcon(QIcon(QPixmap::fromImage(icon))); });
}

void Wnd::AppendSystemMenuItem(UINT id, std::string_view text) {
    Hwnd h = hwnd_;
    detail::GuiAsync([h, id, t = Q(text)] {
        // The window may go before this runs; the check keeps items from being stored for a dead
        // handle.
        if (IsWindow(h)) {
            detail::SystemMenuItems(h).emplace_back(id, t);
        }
    });
}

void Wnd::DragAcceptFiles(bool accept) {
    detail::PostToWidget(hwnd_, [accept](QWidget* w) { w->setAcceptDrops(accept); });
}

// The timer lives in the queue of the owning thread, not of the caller, so it ends up with the
// window's other messages.
UINT_PTR Wnd::SetTimer(UINT_PTR id, UINT ms, TIMERPROC proc) {
    detail::QueuePtr owner = detail::OwnerOf(hwnd_);
    if (!owner) {
        return 0;
    }
    owner->SetTimer(hwnd_, id, ms, proc);
    // 0 stands for failure, so a timer with the id 0 reports 1.
    return id == 0 ? 1 : id;
}

bool Wnd::KillTimer(UINT_PTR id) {
    detail::QueuePtr owner = detail::OwnerOf(hwnd_);
    return owner && owner->KillTimer(hwnd_, id);
}

LRESULT Wnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return pl::ui::SendMessage(hwnd_, message, wParam, lParam);
}

bool Wnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return pl::ui::PostMessage(hwnd_, message, wParam, lParam);
}

QImage Wnd::Grab() const {
    return detail::GrabWindow(hwnd_);
}

// --- message map and handlers ------------------------------------------------------------

void Wnd::OnMessage(UINT message, std::function<LRESULT(WPARAM, LPARAM)> fn) {
    // A second handler for the same message replaces the first. The handler maps have no lock, so
    // they should be filled on the thread that runs WindowProc.
    messageMap_[message] = std::move(fn);
}

void Wnd::OnCommand(int id, std::function<void()> fn, UINT code) {
    commandMap_[{id, code}] = std::move(fn);
}

void Wnd::OnCommandRange(int first, int last, std::function<void(int)> fn, UINT code) {
    // Ranges may overlap: the one registered first wins, and an exact OnCommand entry goes before
    // all of them.
    commandRanges_.emplace_back(first, last, code, std::move(fn));
}

void Wnd::OnNotify(int id, UINT code, std::function<void(const Notify&)> fn) {
    notifyMap_[{id, code}] = std::move(fn);
}

// A registered handler hides the virtual method for the same message. A command or notification
// that finds no entry in its own map can still be caught by an OnMessage handler.
LRESULT Wnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        // The id is in the low word and the notification code in the high word, as the widgets
        // pack them with MAKEWPARAM.
        int id = LOWORD(wParam);
        UINT code = HIWORD(wParam);
        if (auto it = commandMap_.find({id, code}); it != commandMap_.end()) {
            auto fn = it->second;  // a handler may replace its own entry
            fn();
            return 0;
        }
        for (auto& [first, last, rcode, fn] : commandRanges_) {
            if (id >= first && id <= last && rcode == code) {
                // Copied for the same reason as above, and because a handler that adds a range can
                // make the container move its elements.
                auto f = fn;
                f(id);
                return 0;
            }
        }
    } else if (message == WM_NOTIFY && lParam != 0) {
        const auto* n = reinterpret_cast<const Notify*>(lParam);
        if (auto it = notifyMap_.find({n->idFrom, n->code}); it != notifyMap_.end()) {
            auto fn = it->second;
            fn(*n);
            return 0;
        }
    }
    if (auto it = messageMap_.find(message); it != messageMap_.end()) {
        // The copy keeps the function alive even if it registers another one for this message
        // while it runs.
        auto fn = it->second;
        return fn(wParam, lParam);
    }
    switch (message) {
        case WM_CREATE:
            // The result goes back to the creating code, so it must not be replaced by a plain 0.
            return OnCreate();
        case WM_DESTROY:
            OnDestroy();
            return 0;
        case WM_NCDESTROY:
            OnNcDestroy();
            return 0;
        case WM_CLOSE:
            OnClose();
            return 0;
        case WM_SIZE:
            // Width and height are read as unsigned words, while the mouse positions below need
            // their sign.
            OnSize(static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)),
                   HIWORD(static_cast<std::uintptr_t>(lParam)));
            return 0;
        case WM_SHOWWINDOW:
            OnShowWindow(wParam != 0, static_cast<UINT>(lParam));
            return 0;
        case WM_TIMER:
            OnTimer(wParam);
            return 0;
        case WM_SYSCOMMAND:
            OnSysCommand(static_cast<UINT>(wParam), lParam);
            return 0;
        case WM_LBUTTONDOWN:
            OnLButtonDown(static_cast<UINT>(wParam), POINT{XParam(lParam), YParam(lParam)});
            return 0;
        case WM_LBUTTONUP:
            OnLButtonUp(static_cast<UINT>(wParam), POINT{XParam(lParam), YParam(lParam)});
            return 0;
        case WM_LBUTTONDBLCLK:
            OnLButtonDblClk(static_cast<UINT>(wParam), POINT{XParam(lParam), YParam(lParam)});
            return 0;
        case WM_MOUSEMOVE:
            OnMouseMove(static_cast<UINT>(wParam), POINT{XParam(lParam), YParam(lParam)});
            return 0;
        case WM_MOUSEWHEEL:
            // The delta is signed, and the point is in screen coordinates; the other mouse
            // messages use client ones. The answer is 1 only if the handler took the wheel.
            return OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)),
                                POINT{XParam(lParam), YParam(lParam)})
                       ? 1
                       : 0;
        case WM_PAINT:
            // The DC exists only while WindowEvents::Paint runs, so a WM_PAINT without one has
            // nothing to draw on.
            if (wParam != 0) {
                OnPaint(*reinterpret_cast<DC*>(wParam));
            }
            return 0;
        case WM_DROPFILES:
            if (wParam != 0) {
                // Refers to the list made in WindowEvents::Drop, which belongs to the message; a
                // handler that needs the paths later must copy them.
                OnDropFiles(*reinterpret_cast<const std::vector<std::string>*>(wParam));
            }
            return 0;
        default:
            break;
    }
    return DefWindowProc(message, wParam, lParam);
}

bool Wnd::PreTranslateMessage(Msg&) {
    return false;
}

LRESULT Wnd::DefWindowProc(UINT, WPARAM, LPARAM) {
    // 0 also tells StaticWidget that nobody answered its colour question.
    return 0;
}

// Override this without calling the base to keep a window open or to ask the user first.
void Wnd::OnClose() {
    DestroyWindow();
}

void Wnd::OnSize(UINT, int, int) {}
void Wnd::OnShowWindow(bool, UINT) {}
void Wnd::OnTimer(UINT_PTR) {}

void Wnd::OnSysCommand(UINT id, LPARAM) {
    // The low four bits of a system command are not part of its id: 0xF063 & 0xFFF0 is 0xF060,
    // SC_CLOSE.
    switch (id & 0xFFF0) {
        case SC_CLOSE:
            // Takes the same way as the close box, so OnClose can still refuse.
            SendMessage(WM_CLOSE);
            break;
        case SC_MINIMIZE:
            ShowWindow(SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(SW_SHOWMAXIMIZED);
            break;
        case SC_RESTORE:
            ShowWindow(SW_RESTORE);
            break;
        default:
            break;
    }
}

void Wnd::OnLButtonDown(UINT, POINT) {}
void Wnd::OnLButtonUp(UINT, POINT) {}
void Wnd::OnLButtonDblClk(UINT, POINT) {}
void Wnd::OnMouseMove(UINT, POINT) {}
bool Wnd::OnMouseWheel(UINT, short, POINT) {
    // Makes WindowProc answer 0, meaning that the wheel was not used.
    return false;
}
void Wnd::OnPaint(DC&) {}
void Wnd::OnDropFiles(const std::vector<std::string>&) {}

}  // namespace pl::ui
