// Pre-translation of input and the input FIFO of worker-owned windows (input.h).
#include "input.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWheelEvent>
#include <deque>
#include <map>
#include <memory>

#include "gui.h"
#include "pl/time.h"
#include "registry.h"
#include "widgets.h"

namespace pl::ui::detail {
namespace {

struct PendingInput {
    QPointer<QWidget> target;
    std::unique_ptr<QEvent> event;
    Msg msg;
    Hwnd targetHwnd = Hwnd::Null;
};

struct InputFifo {
    std::deque<PendingInput> queue;
    bool busy = false;
};

// GUI thread only.
std::map<Hwnd, InputFifo> g_fifos;
const QEvent* g_redeliver = nullptr;
// The event translated last and the widget it has reached. Qt hands an
// ignored key event on to the parents one by one as the same object; a new
// event may have the same address (the platform delivers each from a local
// of the same function), so only the next parent counts as a hand-on.
const QEvent* g_lastEvent = nullptr;
QPointer<QWidget> g_lastStep;
// The widget of the last button press and the window its message was made
// for (Null: none): that window takes the release, as a held button that
// has the mouse captured does, also when it was disabled meanwhile, so a
// press that started something always gets the release that ends it.
QPointer<QWidget> g_pressWidget;
Hwnd g_pressTarget = Hwnd::Null;

LPARAM PointParam(int x, int y) {
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)),
                      static_cast<WORD>(static_cast<short>(y)));
}

bool IsInput(QEvent::Type t) {
    switch (t) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            return true;
        default:
            return false;
    }
}

bool IsKey(QEvent::Type t) {
    return t == QEvent::KeyPress || t == QEvent::KeyRelease;
}

// The widget itself when it is enabled, else its nearest enabled ancestor in
// the same window; null when the window itself is disabled.
QWidget* EnabledReceiver(QWidget* w) {
    for (QWidget* p = w; p != nullptr; p = p->isWindow() ? nullptr : p->parentWidget()) {
        if (p->isEnabled()) {
            return p;
        }
    }
    return nullptr;
}

// The window whose message an input event becomes (Null: none). Windows
// gives no input to a disabled window: keys never reach one (it cannot
// hold the focus), and a click or wheel over one goes to its nearest
// enabled parent; a window whose top level is disabled (the owner of a
// modal dialog) gets none at all. Qt itself ignores the event at a disabled
// widget, and its copy reaching an enabled parent is not translated again.
Hwnd TargetOf(QWidget* w, QEvent* e) {
    const QEvent::Type type = e->type();
    if (type == QEvent::MouseButtonRelease && w == g_pressWidget && IsWindow(g_pressTarget)) {
        Hwnd held = g_pressTarget;
        if (static_cast<QMouseEvent*>(e)->buttons() == Qt::NoButton) {
            g_pressWidget = nullptr;
            g_pressTarget = Hwnd::Null;
        }
        return held;
    }
    QWidget* receiver = EnabledReceiver(w);
    Hwnd target = Hwnd::Null;
    if (receiver != nullptr && (receiver == w || !IsKey(type))) {
        target = NearestHwnd(receiver);
    }
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        g_pressWidget = w;
        g_pressTarget = target;
    }
    return target;
}

UINT MouseMessage(QEvent::Type t, Qt::MouseButton b) {
    bool right = b == Qt::RightButton;
    bool middle = b == Qt::MiddleButton;
    switch (t) {
        case QEvent::MouseButtonPress:
            return right ? WM_RBUTTONDOWN : middle ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
        case QEvent::MouseButtonRelease:
            return right ? WM_RBUTTONUP : middle ? WM_MBUTTONUP : WM_LBUTTONUP;
        default:
            return right ? WM_RBUTTONDBLCLK : WM_LBUTTONDBLCLK;
    }
}

bool BuildMsg(QWidget* w, QEvent* e, Hwnd target, Msg& m) {
    m.hwnd = target;
    m.time = GetTickCount();
    QPoint cursor = QCursor::pos();
    m.pt = POINT{cursor.x(), cursor.y()};
    QWidget* tw = WidgetOf(target);
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(e);
        bool alt = (k->modifiers() & Qt::AltModifier) != 0;
        bool press = e->type() == QEvent::KeyPress;
        UINT vk = VirtualKey(k->key(), k->text());
        m.keyMods = KeyFlags(k->modifiers(), Qt::NoButton);
        if (vk == 0 && press && !k->text().isEmpty()) {
            m.message = WM_CHAR;
            m.wParam = k->text()[0].unicode();
            m.lParam = 1;
            return true;
        }
        m.message = press ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
        m.wParam = vk;
        std::uint32_t lp = 1u | (alt ? (1u << 29) : 0u) | (press ? 0u : (3u << 30));
        m.lParam = static_cast<LPARAM>(static_cast<std::int32_t>(lp));
        return true;
    }
    if (e->type() == QEvent::Wheel) {
        auto* wh = static_cast<QWheelEvent*>(e);
        QPoint g = wh->globalPosition().toPoint();
        m.pt = POINT{g.x(), g.y()};
        m.keyMods = KeyFlags(wh->modifiers(), wh->buttons());
        m.message = WM_MOUSEWHEEL;
        m.wParam = MAKEWPARAM(static_cast<WORD>(m.keyMods & 0xFFFF),
                              static_cast<WORD>(static_cast<short>(wh->angleDelta().y())));
        m.lParam = PointParam(g.x(), g.y());
        return true;
    }
    auto* me = static_cast<QMouseEvent*>(e);
    QPoint g = me->globalPosition().toPoint();
    QPoint c = tw != nullptr ? tw->mapFromGlobal(g) : me->position().toPoint();
    if (tw != nullptr && w != tw && (tw->isAncestorOf(w))) {
        c = w->mapTo(tw, me->position().toPoint());
    }
    m.pt = POINT{g.x(), g.y()};
    m.keyMods = KeyFlags(me->modifiers(), me->buttons());
    m.message = MouseMessage(e->type(), me->button());
    m.wParam = m.keyMods & 0xFFFF;
    m.lParam = PointParam(c.x(), c.y());
    return true;
}

// Runs on the target window's owner thread.
bool RunPreTranslate(Hwnd target, Msg m) {
    const Msg* saved = SetCurrentInput(&m);
    bool swallowed = false;
    for (Hwnd h = target; h != Hwnd::Null && !swallowed;) {
        Wnd* obj = FromHandle(h);
        if (obj != nullptr && obj->PreTranslateMessage(m)) {
            swallowed = true;
            break;
        }
        DWORD style = 0;
        Hwnd parent = Hwnd::Null;
        if (!Read(h, [&](const Entry& e) {
                style = e.style;
                parent = e.parent;
            })) {
            break;
        }
        if ((style & WS_CHILD) == 0) {
            break;
        }
        h = parent;
    }
    SetCurrentInput(saved);
    return swallowed;
}

// Enter in a multi-line edit without ES_WANTRETURN belongs to the dialog.
bool MultiLineEnter(QWidget* w, QEvent* e) {
    if (e->type() != QEvent::KeyPress) {
        return false;
    }
    auto* k = static_cast<QKeyEvent*>(e);
    if ((k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) ||
        dynamic_cast<QPlainTextEdit*>(w) == nullptr) {
        return false;
    }
    DWORD style = ES_WANTRETURN;
    Read(HwndOfWidget(w), [&](const Entry& en) { style = en.style; });
    if (style & ES_WANTRETURN) {
        return false;
    }
    DialogEnter(w->window());
    return true;
}

void HandOver(Hwnd top);

void Verdict(Hwnd top, bool swallowed) {
    auto it = g_fifos.find(top);
    if (it == g_fifos.end() || it->second.queue.empty()) {
        return;
    }
    PendingInput p = std::move(it->second.queue.front());
    it->second.queue.pop_front();
    if (!swallowed && p.target) {
        if (!MultiLineEnter(p.target, p.event.get())) {
            const QEvent* saved = g_redeliver;
            g_redeliver = p.event.get();
            QCoreApplication::sendEvent(p.target, p.event.get());
            g_redeliver = saved;
        }
    }
    it = g_fifos.find(top);  // the delivery may have run handlers
    if (it == g_fifos.end()) {
        return;
    }
    if (it->second.queue.empty()) {
        g_fifos.erase(it);
    } else {
        HandOver(top);
    }
}

void HandOver(Hwnd top) {
    auto it = g_fifos.find(top);
    if (it == g_fifos.end() || it->second.queue.empty()) {
        return;
    }
    it->second.busy = true;
    const PendingInput& p = it->second.queue.front();
    Msg m = p.msg;
    Hwnd target = p.targetHwnd;
    QueuePtr owner = OwnerOf(top);
    bool pushed = owner && owner->PushSent(
                               SentItem{[top, target, m] {
                                            bool swallowed = RunPreTranslate(target, m);
                                            GuiAsync([top, swallowed] { Verdict(top, swallowed); });
                                        },
                                        nullptr});
    if (!pushed) {
        // The owner is gone: nobody can swallow it.
        GuiAsync([top] { Verdict(top, false); });
    }
}

class InputFilter : public QObject {
  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (!IsInput(e->type()) || e == g_redeliver) {
            return false;
        }
        auto* w = qobject_cast<QWidget*>(o);
        if (w == nullptr) {
            return false;
        }
        // Qt hands an ignored event on to the parents: it was translated once.
        if (e == g_lastEvent && g_lastStep && w == g_lastStep->parentWidget()) {
            g_lastStep = w;
            return false;
        }
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) {
            QPointF pos = e->type() == QEvent::Wheel ? static_cast<QWheelEvent*>(e)->position()
                                                     : static_cast<QMouseEvent*>(e)->position();
            if (w->childAt(pos.toPoint()) != nullptr) {
                return false;  // a parent's copy of a child's mouse event
            }
        }
        Hwnd target = TargetOf(w, e);
        if (target == Hwnd::Null) {
            return false;
        }
        Msg m;
        if (!BuildMsg(w, e, target, m)) {
            return false;
        }
        Hwnd top = TopLevelOf(target);
        QueuePtr owner = OwnerOf(top);
        if (!owner) {
            return false;
        }
        if (owner->IsCurrent()) {
            if (RunPreTranslate(target, m)) {
                return true;
            }
            g_lastEvent = e;
            g_lastStep = w;
            return MultiLineEnter(w, e);
        }
        InputFifo& fifo = g_fifos[top];
        fifo.queue.push_back(PendingInput{w, std::unique_ptr<QEvent>(e->clone()), m, target});
        if (!fifo.busy) {
            HandOver(top);
        }
        return true;
    }
};

}  // namespace

void InstallInputFilter() {
    static InputFilter* filter = nullptr;
    if (filter == nullptr) {
        filter = new InputFilter;
        qApp->installEventFilter(filter);
    }
}

}  // namespace pl::ui::detail
