// The widgets behind windows and controls (widgets.h).
#include "widgets.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "gui.h"
#include "pl/ui/dialog.h"
#include "pl/ui/qtext.h"
#include "registry.h"

namespace pl::ui::detail {
namespace {

// Qt events of the widgets here become Windows-style messages for the window behind the widget.
// The dialog and custom widgets pass their events to a WindowEvents member, which looks up the
// handle, packs the event data into wParam and lParam, and gives the message to the registry for
// delivery. Painting and the colour question of static texts are different: they call the handler
// directly, because they pass pointers to objects on the stack, and so they run only for windows
// that the GUI thread owns. Static and combo widgets report to the nearest parent that has a
// handle, as WM_COMMAND with their control id.
LPARAM PointParam(int x, int y) {
    // Going through short keeps negative coordinates: x = -5 becomes the word 0xFFFB, and XParam
    // in wnd.cpp casts it back to -5.
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)),
                      static_cast<WORD>(static_cast<short>(y)));
}

// Gate for every direct Dispatch in this code: a window owned by another thread must not have its
// handler run here. A handle without a queue counts as not owned.
bool GuiOwned(Hwnd h) {
    QueuePtr q = OwnerOf(h);
    return q && q->IsCurrent();
}

}  // namespace

// The flags add up: Ctrl with the left button held gives MK_CONTROL | MK_LBUTTON, 0x0008 | 0x0001
// = 0x0009. Qt's buttons() holds the state after the event, so a release no longer shows the
// released button.
UINT KeyFlags(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
    UINT f = 0;
    if (mods & Qt::ShiftModifier)
        f |= MK_SHIFT;
    if (mods & Qt::ControlModifier)
        f |= MK_CONTROL;
    if (mods & Qt::AltModifier)
        f |= kAltMod;
    if (buttons & Qt::LeftButton)
        f |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        f |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        f |= MK_MBUTTON;
    return f;
}

// Letters, digits and F1 to F12 are mapped by their offset, which works because both key sets
// number them in sequence: Key_F5 is 4 past Key_F1 and gives VK_F1 + 4. Other named keys go
// through the switch, and what is left depends on the typed text.
UINT VirtualKey(int key, const QString& text) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return static_cast<UINT>('A' + (key - Qt::Key_A));
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        return static_cast<UINT>('0' + (key - Qt::Key_0));
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
    }
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Tab:
        // Qt reports Shift+Tab as a key of its own; here both are VK_TAB, so the direction has to
        // come from the Shift state.
        case Qt::Key_Backtab:
            return VK_TAB;
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Space:
            return VK_SPACE;
        case Qt::Key_Delete:
            return VK_DELETE;
        case Qt::Key_Insert:
            return VK_INSERT;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_Shift:
            return VK_SHIFT;
        case Qt::Key_Control:
            return VK_CONTROL;
        case Qt::Key_Alt:
            return VK_MENU;
        case Qt::Key_Pause:
            return VK_PAUSE;
        case Qt::Key_CapsLock:
            return VK_CAPITAL;
        // Minus and period need their own cases: the text fallback below would return their
        // character codes 0x2D and 0x2E, which are VK_INSERT and VK_DELETE.
        case Qt::Key_Minus:
            return VK_OEM_MINUS;
        case Qt::Key_Period:
            return VK_OEM_PERIOD;
        default:
            break;
    }
    if (text.size() == 1 && text[0].unicode() < 0x80) {
        return static_cast<UINT>(text[0].toUpper().unicode());
    }
    return 0;
}

// --- WindowEvents ----------------------------------------------------------------

Hwnd WindowEvents::Handle() const {
    // Looked up for each event instead of being stored, since a widget can exist without a handle;
    // callers must cope with Null.
    return HwndOfWidget(self_);
}

// Called for real resizes and for window state changes, so a handler may get WM_SIZE twice with
// the same size.
void WindowEvents::Resize() {
    Hwnd h = Handle();
    if (h == Hwnd::Null) {
        return;
    }
    // Minimized is tested first because Qt can keep the maximized state set on a window that is
    // minimized from there.
    UINT type = self_->isMinimized()   ? SIZE_MINIMIZED
                : self_->isMaximized() ? SIZE_MAXIMIZED
                                       : SIZE_RESTORED;
    DeliverFromGui(h, WM_SIZE, type, PointParam(self_->width(), self_->height()));
}

// By default WM_CLOSE ends in Wnd::OnClose, which destroys the window; a handler that does nothing
// keeps it open.
void WindowEvents::Close(QCloseEvent* e) {
    // Qt's close is refused: the window's WM_CLOSE handler decides. A
    // disabled window (the owner of a modal dialog) gets no WM_CLOSE from its
    // close box: on Windows neither the box nor Alt+F4 reaches it.
    e->ignore();
    Hwnd h = Handle();
    if (h != Hwnd::Null && self_->isEnabled()) {
        DeliverFromGui(h, WM_CLOSE, 0, 0);
    }
}

// Uses Dispatch and not DeliverFromGui because the painter and the DC live in this stack frame,
// and Qt allows painting on a widget only during its paint event.
bool WindowEvents::Paint(QPaintEvent*) {
    Hwnd h = Handle();
    if (h == Hwnd::Null || !GuiOwned(h) || ObjectOf(h) == nullptr) {
        return false;
    }
    QPainter painter(self_);
    DC dc(painter);
    // Wnd::WindowProc and VideoWnd::WindowProc cast wParam back to a DC*. The pointer is dead once
    // this call returns, so a handler must not keep it.
    Dispatch(h, WM_PAINT, reinterpret_cast<WPARAM>(&dc), 0);
    return true;
}

void WindowEvents::Mouse(QMouseEvent* e, UINT message) {
    Hwnd h = Handle();
    if (h == Hwnd::Null) {
        return;
    }
    // Relative to the widget's own corner, unlike the wheel's screen position, and rounded to
    // whole pixels.
    QPoint p = e->position().toPoint();
    DeliverFromGui(h, message, KeyFlags(e->modifiers(), e->buttons()), PointParam(p.x(), p.y()));
}

void WindowEvents::Wheel(QWheelEvent* e) {
    Hwnd h = Handle();
    if (h == Hwnd::Null) {
        return;
    }
    // Qt counts 120 for one notch, the same as WHEEL_DELTA, so no scaling is needed. A notch
    // towards the user is -120, travels as 0xFF88 and is cast back to short in Wnd::WindowProc.
    short delta = static_cast<short>(e->angleDelta().y());
    QPoint g = e->globalPosition().toPoint();
    // The flags get only the low word, as the high word holds the delta.
    DeliverFromGui(h, WM_MOUSEWHEEL,
                   MAKEWPARAM(static_cast<WORD>(KeyFlags(e->modifiers(), e->buttons()) & 0xFFFF),
                              static_cast<WORD>(delta)),
                   PointParam(g.x(), g.y()));
}

// Without acceptance here Qt sends no drop event. Any URL is enough at this stage; Drop sorts out
// which ones are local files.
void WindowEvents::DragEnter(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) {
        e->acceptProposedAction();
    }
}

void WindowEvents::Drop(QDropEvent* e) {
    Hwnd h = Handle();
    if (h == Hwnd::Null || !e->mimeData()->hasUrls()) {
        return;
    }
    // On the heap because the message may be handled after this event is over; once it is wrapped
    // in Owned, the deleter given there frees it.
    auto* paths = new std::vector<std::string>;
    for (const QUrl& url : e->mimeData()->urls()) {
        if (url.isLocalFile()) {
            // A path that ProgramPath cannot give is skipped and the others stay: two files and
            // one web link make a list of two at most.
            if (std::optional<std::string> p = ProgramPath(url.toLocalFile())) {
                paths->push_back(std::move(*p));
            }
        }
    }
    if (paths->empty()) {
        delete paths;  // nothing the program could open
        return;
    }
    e->acceptProposedAction();
    // The list travels in wParam, where WM_DROPFILES has its HDROP.
    DeliverOwnedFromGui(
        h, WM_DROPFILES,
        Owned(paths, [](void* p) { delete static_cast<std::vector<std::string>*>(p); }), 0);
}

// --- DialogWidget -------------------------------------------------------------------

DialogWidget::DialogWidget() {
    // Qt must not delete the widget on its own, since the window layer decides when the window
    // goes.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void DialogEnter(QWidget* dialog) {
    QWidget* f = dialog->focusWidget();
    // The focused button wins over the default id. A disabled one does not count, and the search
    // goes on with the default.
    if (auto* b = qobject_cast<QPushButton*>(f); b != nullptr && b->isEnabled()) {
        b->click();
        return;
    }
    Hwnd dlg = HwndOfWidget(dialog);
    if (dlg == Hwnd::Null) {
        return;
    }
    auto* dw = dynamic_cast<DialogWidget*>(dialog);
    // A defId of 0 means that none was set; a dialog that is not a DialogWidget also falls back to
    // IDOK.
    int def = (dw != nullptr && dw->defId != 0) ? dw->defId : IDOK;
    Hwnd btn = GetDlgItem(dlg, def);
    // Only a default button that exists and is disabled stops the command. Without a widget for
    // the id it is still sent, so a dialog with no OK button can handle Enter as IDOK.
    if (QWidget* bw = WidgetOf(btn); bw != nullptr && !bw->isEnabled()) {
        return;  // a disabled default button takes no Enter
    }
    DeliverFromGui(dlg, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(def), BN_CLICKED),
                   static_cast<LPARAM>(btn));
}

// Keys arrive here when the focused child has left them unhandled, as Qt passes ignored key events
// up to the parent.
void DialogWidget::keyPressEvent(QKeyEvent* e) {
    Hwnd h = HwndOfWidget(this);
    if (h == Hwnd::Null) {
        QWidget::keyPressEvent(e);
        return;
    }
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        // Escape is IDCANCEL even without a Cancel button.
        e->accept();
        DeliverFromGui(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                       static_cast<LPARAM>(GetDlgItem(h, IDCANCEL)));
        return;
    }
    // Qt marks Enter on the number pad with KeypadModifier, so that bit is masked out; Ctrl+Enter
    // or Shift+Enter still goes on to QWidget.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        e->accept();
        DialogEnter(this);
        return;
    }
    // Not QDialog's handler: it would take Escape and Enter its own way.
    QWidget::keyPressEvent(e);
}

void DialogWidget::closeEvent(QCloseEvent* e) {
    ev_.Close(e);
}
void DialogWidget::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    ev_.Resize();
}
void DialogWidget::paintEvent(QPaintEvent* e) {
    QDialog::paintEvent(e);
    ev_.Paint(e);
}
void DialogWidget::dragEnterEvent(QDragEnterEvent* e) {
    ev_.DragEnter(e);
}
void DialogWidget::dropEvent(QDropEvent* e) {
    ev_.Drop(e);
}
void DialogWidget::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    // Minimizing need not change the widget's size, so the state change sends WM_SIZE itself. Qt
    // raises this event after the change, so Resize sees the new state.
    if (e->type() == QEvent::WindowStateChange) {
        ev_.Resize();
    }
}

void DialogWidget::contextMenuEvent(QContextMenuEvent* e) {
    // When no system menu was shown, Qt's default handling takes over.
    if (!ShowSystemMenu(this, e->globalPos())) {
        QDialog::contextMenuEvent(e);
    }
}

// --- CustomWidget ----------------------------------------------------------------------

CustomWidget::CustomWidget() {
    // As for dialogs, the widget must survive Qt's close handling.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void CustomWidget::closeEvent(QCloseEvent* e) {
    ev_.Close(e);
}
void CustomWidget::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    ev_.Resize();
}
void CustomWidget::paintEvent(QPaintEvent* e) {
    // The result is not needed: when no handler ran, nothing is drawn here.
    ev_.Paint(e);
}
// Only the left and right buttons have messages. The base class is not called, because it would
// ignore the event and Qt would then offer the click to the parent widget as well.
void CustomWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        ev_.Mouse(e, WM_LBUTTONDOWN);
    } else if (e->button() == Qt::RightButton) {
        ev_.Mouse(e, WM_RBUTTONDOWN);
    }
}
void CustomWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        ev_.Mouse(e, WM_LBUTTONUP);
    } else if (e->button() == Qt::RightButton) {
        ev_.Mouse(e, WM_RBUTTONUP);
    }
}
// Stands in for the second press: QWidget's version would call mousePressEvent, so a double click
// would also send a second button-down message.
void CustomWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        ev_.Mouse(e, WM_LBUTTONDBLCLK);
    } else if (e->button() == Qt::RightButton) {
        ev_.Mouse(e, WM_RBUTTONDBLCLK);
    }
}
void CustomWidget::mouseMoveEvent(QMouseEvent* e) {
    // Unless mouse tracking is on for the widget, Qt sends moves only while a button is held.
    ev_.Mouse(e, WM_MOUSEMOVE);
}
void CustomWidget::wheelEvent(QWheelEvent* e) {
    ev_.Wheel(e);
}
void CustomWidget::dragEnterEvent(QDragEnterEvent* e) {
    ev_.DragEnter(e);
}
void CustomWidget::dropEvent(QDropEvent* e) {
    ev_.Drop(e);
}
void CustomWidget::contextMenuEvent(QContextMenuEvent* e) {
    // Only top-level windows have a system menu; for a child the base class ignores the event, so
    // Qt passes it to the parent.
    if (!isWindow() || !ShowSystemMenu(this, e->globalPos())) {
        QWidget::contextMenuEvent(e);
    }
}

void CustomWidget::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) {
        ev_.Resize();
    }
}

// --- StaticWidget ------------------------------------------------------------------------

StaticWidget::StaticWidget(bool notify, QWidget* parent) : QLabel(parent), notify_(notify) {
    // The background is filled in paintEvent, which has to be able to leave it out for a
    // transparent text.
    setAutoFillBackground(false);
}

void StaticWidget::SetTextColor(QColor c) {
    text_ = c;
    QPalette pal = palette();
    // The disabled group is set too, so a disabled text keeps this colour and does not turn grey.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::WindowText, c);
    }
    setPalette(pal);
    update();
}

void StaticWidget::SetBackColor(std::optional<QColor> c) {
    back_ = c;
    update();
}

void StaticWidget::SetDisabledBackColor(std::optional<QColor> c) {
    disabledBack_ = c;
    update();
}

// The spec is kept beside the QFont so that AskCtlColor can tell whether a new answer differs.
// Passing no font drops the own one and sets the fallback.
void StaticWidget::SetOwnFont(std::optional<FontSpecPx> font, const QFont& fallback) {
    ownFont_ = std::move(font);
    setFont(ownFont_ ? MakeQFont(*ownFont_) : fallback);
    update();
}

void StaticWidget::AskCtlColor() {
    Hwnd self = HwndOfWidget(this);
    Hwnd dlg = NearestHwnd(parentWidget());
    // asking_ stops a second question if the handler causes this widget to paint again before it
    // has answered.
    if (asking_ || self == Hwnd::Null || dlg == Hwnd::Null || !GuiOwned(dlg)) {
        return;
    }
    asking_ = true;
    CtlColor cc;
    LRESULT answered =
        Dispatch(dlg, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(&cc), static_cast<LPARAM>(self));
    asking_ = false;
    // Wnd::DefWindowProc returns 0, so a dialog that does not handle the message leaves the look
    // as it was.
    if (answered == 0) {
        return;
    }
    // Apply only what differs, so the repaint this causes finds nothing new.
    if (cc.textColor) {
        QColor c(GetRValue(*cc.textColor), GetGValue(*cc.textColor), GetBValue(*cc.textColor));
        if (!text_ || *text_ != c) {
            SetTextColor(c);
        }
    }
    if (cc.backColor) {
        QColor c(GetRValue(*cc.backColor), GetGValue(*cc.backColor), GetBValue(*cc.backColor));
        if (!back_ || *back_ != c) {
            SetBackColor(c);
        }
    }
    if (cc.font && ownFont_ != cc.font) {
        SetOwnFont(cc.font, font());
    }
    if (transparent != cc.transparent) {
        transparent = cc.transparent;
        update();
    }
}

void StaticWidget::paintEvent(QPaintEvent* e) {
    // Asked before anything is drawn, so the answer already counts for this paint.
    AskCtlColor();
    if (!transparent) {
        // A disabled text without a disabled colour falls back to the normal background; with
        // neither set nothing is filled.
        std::optional<QColor> bg = isEnabled() ? back_ : (disabledBack_ ? disabledBack_ : back_);
        if (bg) {
            QPainter p(this);
            p.fillRect(rect(), *bg);
        }
    }
    QLabel::paintEvent(e);
}

void StaticWidget::mousePressEvent(QMouseEvent* e) {
    // Without notify_ the click stays with QLabel. With it, the parent is told on the press, not
    // on the release.
    if (notify_ && e->button() == Qt::LeftButton) {
        Hwnd self = HwndOfWidget(this);
        Hwnd dlg = NearestHwnd(parentWidget());
        int id = 0;
        Read(self, [&](const Entry& en) { id = en.ctrlId; });
        DeliverFromGui(dlg, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), STN_CLICKED),
                       static_cast<LPARAM>(self));
        return;
    }
    QLabel::mousePressEvent(e);
}

void StaticWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    // The first press of a double click has already sent STN_CLICKED, so the parent gets both
    // codes, in that order.
    if (notify_ && e->button() == Qt::LeftButton) {
        Hwnd self = HwndOfWidget(this);
        Hwnd dlg = NearestHwnd(parentWidget());
        int id = 0;
        Read(self, [&](const Entry& en) { id = en.ctrlId; });
        DeliverFromGui(dlg, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), STN_DBLCLK),
                       static_cast<LPARAM>(self));
        return;
    }
    QLabel::mouseDoubleClickEvent(e);
}

// --- ComboWidget --------------------------------------------------------------------------

void ComboWidget::showPopup() {
    Hwnd self = HwndOfWidget(this);
    Hwnd dlg = NearestHwnd(parentWidget());
    int id = 0;
    // The id stays 0 when the entry is gone.
    Read(self, [&](const Entry& en) { id = en.ctrlId; });
    if (dlg != Hwnd::Null) {
        // Before the list opens, so a handler can fill it.
        DeliverFromGui(dlg, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), CBN_DROPDOWN),
                       static_cast<LPARAM>(self));
    }
    // Opens even when no parent has a handle and nobody was told.
    QComboBox::showPopup();
}

}  // namespace pl::ui::detail
