// Dialogs from templates: creation, modal loops on any thread, the dialog's
// default commands and control access (dialog.h).
#include "pl/ui/dialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <climits>

#include "controls_gui.h"
#include "gui.h"
#include "pl/str.h"
#include "pl/ui/app.h"
#include "pl/ui/qtext.h"
#include "registry.h"
#include "widgets.h"
#include "wndaccess.h"

namespace pl::ui {

namespace {

// Modal loops per dialog object on the GUI thread (a dialog runs one at a time).
thread_local std::vector<std::pair<const Dialog*, QEventLoop*>> t_loops;

// Gives null when the dialog has no nested event loop on the calling thread: it is modeless, it
// has already left DoModal, or its modal loop runs on another thread, since t_loops is per thread.
// Callers treat null as nothing to wake.
QEventLoop* LoopOf(const Dialog* d) {
    for (auto& [dlg, loop] : t_loops) {
        if (dlg == d) {
            return loop;
        }
    }
    return nullptr;
}

Qt::WindowFlags DialogFlags(const DialogTemplate& t, bool owned) {
    // An owned dialog becomes Qt::Dialog, which stays with its owner; WS_EX_APPWINDOW asks for a
    // window in its own right, so it gets Qt::Window even with an owner.
    Qt::WindowFlags f = owned && (t.exStyle & WS_EX_APPWINDOW) == 0 ? Qt::Dialog : Qt::Window;
    // WS_CAPTION consists of two bits (WS_BORDER and WS_DLGFRAME), so both have to be set; a
    // template with a plain border alone is frameless here.
    if ((t.style & WS_CAPTION) != WS_CAPTION) {
        f |= Qt::FramelessWindowHint;
    } else {
        // CustomizeWindowHint turns off Qt's default title bar buttons, so that the ones shown are
        // those the style bits below ask for.
        f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (t.style & WS_SYSMENU) {
            f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        }
        if (t.style & WS_MINIMIZEBOX) {
            f |= Qt::WindowMinimizeButtonHint;
        }
        if (t.style & WS_MAXIMIZEBOX) {
            f |= Qt::WindowMaximizeButtonHint;
        }
    }
    if (t.exStyle & WS_EX_TOPMOST) {
        f |= Qt::WindowStaysOnTopHint;
    }
    return f;
}

// Registers a control made from spec as a child of parent, owned by the
// thread of `owner` (the parent's); its widget is made apart.
Hwnd RegisterControl(detail::QueuePtr owner, Hwnd parent, const CtlSpec& spec) {
    detail::Entry ce;
    ce.owner = std::move(owner);
    ce.parent = parent;
    ce.ctrlId = spec.id;
    // Template styles need not name WS_CHILD; it is added here so that each control's entry
    // carries it.
    ce.style = spec.style | WS_CHILD;
    ce.exStyle = spec.exStyle;
    ce.isControl = true;
    ce.kind = spec.kind;
    return detail::Register(std::move(ce));
}

bool IsStaticKind(Ctl k) {
    return k == Ctl::LText || k == Ctl::CText || k == Ctl::RText || k == Ctl::NotifyStatic;
}

// Places controls without geometry in rows, in table order: a label and the
// field after it share a row; a group box frames the controls after it up to
// the next group box. Returns the pixel rectangle of each control.
std::vector<RECT> LayoutControls(const DialogTemplate& t, DialogBaseUnits u, SIZE& dialogSize) {
    std::vector<RECT> out(t.controls.size());
    // These sizes are dialog units, like y, maxRight and indent below; DluToPixels converts each
    // finished rectangle.
    const int margin = 7, rowH = 14, gap = 4, labelW = 70, fieldW = 130;
    int y = margin;
    int maxRight = 0;
    int groupIndex = -1;
    int groupTop = 0;
    int indent = 0;
    // The frame's height is known only once the controls after it are placed, so its rectangle is
    // written when the group ends. Example: a group at y 7 that holds one label and field moves y
    // to 17 and then to 35, so the frame is 35 - 7 + 2 = 30 high and the next control starts at
    // 41.
    auto closeGroup = [&] {
        if (groupIndex >= 0) {
            DluRect g{static_cast<short>(margin), static_cast<short>(groupTop),
                      static_cast<short>(labelW + fieldW + 2 * gap + 8),
                      static_cast<short>(y - groupTop + 2)};
            out[static_cast<std::size_t>(groupIndex)] = DluToPixels(g, u);
            y += gap + 2;
            groupIndex = -1;
            indent = 0;
        }
    };
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        const CtlSpec& c = t.controls[i];
        // A negative x means "place it for me". A control with its own rectangle keeps it, but
        // pushes y and maxRight along, so that controls placed later go below it and the computed
        // dialog size includes it.
        if (c.rc.x >= 0) {
            out[i] = DluToPixels(c.rc, u);
            maxRight = std::max<int>(maxRight, c.rc.x + c.rc.cx);
            y = std::max<int>(y, c.rc.y + c.rc.cy + gap);
            continue;
        }
        if (c.kind == Ctl::GroupBox) {
            // Groups do not nest: a new group box ends the one before it. The 10 units added to y
            // below leave room for the title.
            closeGroup();
            groupIndex = static_cast<int>(i);
            groupTop = y;
            y += 10;
            indent = 6;
            continue;
        }
        int x = margin + indent;
        int h = c.rc.cy > 0 ? c.rc.cy : rowH;
        // A static starts a shared row only if the next control is placed automatically too and is
        // neither another static, a group box nor a push button. A label before an OK button
        // therefore gets a row to itself.
        bool labelWithField = IsStaticKind(c.kind) && i + 1 < t.controls.size() &&
                              t.controls[i + 1].rc.x < 0 && !IsStaticKind(t.controls[i + 1].kind) &&
                              t.controls[i + 1].kind != Ctl::GroupBox &&
                              t.controls[i + 1].kind != Ctl::PushButton &&
                              t.controls[i + 1].kind != Ctl::DefPushButton;
        if (labelWithField) {
            const CtlSpec& f = t.controls[i + 1];
            int fh = f.rc.cy > 0 ? f.rc.cy : rowH;
            // The label sits 2 units lower than the field, so that its text lines up with the text
            // inside the field's border. In a group the label starts at x 7 + 6 = 13 and the field
            // at 13 + 70 + 4 = 87.
            out[i] = DluToPixels(DluRect{static_cast<short>(x), static_cast<short>(y + 2),
                                         static_cast<short>(labelW), static_cast<short>(10)},
                                 u);
            int fw = f.rc.cx > 0 ? f.rc.cx : fieldW;
            out[i + 1] =
                DluToPixels(DluRect{static_cast<short>(x + labelW + gap), static_cast<short>(y),
                                    static_cast<short>(fw), static_cast<short>(fh)},
                            u);
            maxRight = std::max(maxRight, x + labelW + gap + fw);
            y += std::max(fh, h) + gap;
            // The field was placed together with its label, so it is skipped here; without this it
            // would be laid out a second time on a row of its own.
            ++i;
            continue;
        }
        int w = c.rc.cx > 0 ? c.rc.cx : labelW + gap + fieldW;
        out[i] = DluToPixels(DluRect{static_cast<short>(x), static_cast<short>(y),
                                     static_cast<short>(w), static_cast<short>(h)},
                             u);
        maxRight = std::max(maxRight, x + w);
        y += h + gap;
    }
    // Ends a group that runs to the last control; without this its frame would keep an empty
    // rectangle and y would miss the space below it.
    closeGroup();
    // Four horizontal units make one base width and eight vertical units one base height. With
    // base units of 6 by 13 pixels, 224 by 48 units become 336 by 78 pixels. A template size of
    // zero or less is replaced below by the extent of the controls plus a margin.
    SIZE px{MulDiv(t.cx, u.x, 4), MulDiv(t.cy, u.y, 8)};
    if (t.cx <= 0) {
        px.cx = MulDiv(maxRight + margin, u.x, 4);
    }
    if (t.cy <= 0) {
        px.cy = MulDiv(y + margin, u.y, 8);
    }
    dialogSize = px;
    return out;
}

}  // namespace

// Only the template's address is kept, and it is read again each time the window is created, so
// the template has to outlive the dialog.
Dialog::Dialog(const DialogTemplate& tmpl, Wnd* parentOrOwner)
    : tmpl_(&tmpl), owner_(parentOrOwner) {}

// A derived class is already destroyed when this runs, so virtual calls made from here end at
// Dialog's own versions. A class that needs its overrides during destruction has to destroy the
// window earlier.
Dialog::~Dialog() {
    // Destroyed here, while the dialog's handlers still exist.
    if (IsWindow(GetSafeHwnd())) {
        DestroyWindow();
    }
}

// Goes through fixed stages: register the handle, make the dialog's widget, finish creation, make
// the controls, send WM_INITDIALOG, then show. Handlers can run between the stages and may destroy
// the window, so the handle is checked again later. Fails at once if the window exists already or
// a child dialog has no valid parent.
bool Dialog::CreateDialogWindow(Wnd* owner, bool show) {
    if (IsWindow(GetSafeHwnd())) {
        return false;
    }
    const DialogTemplate& t = *tmpl_;
    bool child = (t.style & WS_CHILD) != 0;
    Hwnd ownerH = owner != nullptr ? owner->GetSafeHwnd() : ownerHandle_;
    if (child && !IsWindow(ownerH)) {
        return false;
    }
    detail::Entry e;
    e.obj = this;
    // The dialog belongs to the thread that creates it, while its widgets are made on the GUI
    // thread.
    e.owner = detail::ThreadQueue::Current();
    e.parent = child ? ownerH : Hwnd::Null;
    e.ownerWnd = child ? Hwnd::Null : detail::TopLevelOf(ownerH);
    e.style = t.style;
    e.exStyle = t.exStyle;
    e.templateId = t.id;
    // Both values are copied out because e is moved into the registry on the next lines and must
    // not be read afterwards.
    detail::QueuePtr ownerQueue = e.owner;
    Hwnd ownerTop = e.ownerWnd;
    Hwnd h = detail::Register(std::move(e));
    WndAccess::SetHandle(*this, h);
    // Cleared before any handler runs, so that an object used a second time does not start with
    // the old result, and an EndDialog call made during WM_INITDIALOG is kept.
    result_.reset();
    ended_ = false;

    SIZE size{};
    std::vector<RECT> rects;
    // The lambda captures locals by reference and fills size and rects for the code below, which
    // relies on GuiGet returning only after the lambda has run.
    bool made = detail::GuiGet([&] {
        QWidget* parentWidget = child ? detail::WidgetOf(ownerH) : nullptr;
        if (child && parentWidget == nullptr) {
            return false;
        }
        DialogBaseUnits u = BaseUnitsFor(t.font);
        rects = LayoutControls(t, u, size);
        auto* w = new detail::DialogWidget;
        if (child) {
            w->setParent(parentWidget, Qt::Widget);
        } else {
            w->setWindowFlags(DialogFlags(t, ownerTop != Hwnd::Null));
        }
        w->setFont(DialogFont(t.font));
        w->setWindowTitle(Q(t.caption != nullptr ? t.caption : ""));
        w->setEnabled((t.style & WS_DISABLED) == 0);
        w->setAcceptDrops((t.exStyle & WS_EX_ACCEPTFILES) != 0);
        // Without a sizing border the size is fixed, so the user cannot resize the window.
        if (t.style & WS_THICKFRAME) {
            w->resize(size.cx, size.cy);
        } else {
            w->setFixedSize(size.cx, size.cy);
        }
        if (!child) {
            // Centred on the owner, else on the screen; OnInitDialog may move it.
            QRect area;
            if (QWidget* ow = detail::WidgetOf(ownerTop); ow != nullptr && ow->isVisible()) {
                area = ow->frameGeometry();
            } else if (QScreen* s = QApplication::primaryScreen()) {
                area = s->availableGeometry();
            }
            if (!area.isEmpty()) {
                // Example: on a free area of 1920 by 1080 at the origin, QRect gives the centre
                // (959, 539), so a dialog of 336 by 78 moves to (791, 500).
                w->move(area.center() - QPoint(size.cx / 2, size.cy / 2));
            }
        }
        detail::SetWidget(h, w);
        return true;
    });
    // WM_SIZE while no child exists yet, as Windows sends it.
    if (!detail::FinishCreate(h, made, size.cx, size.cy)) {
        return false;
    }
    detail::GuiSync([&] {
        QWidget* dw = detail::WidgetOf(h);
        // A handler that ran while creation was being finished may have destroyed the window; then
        // there is nothing to put controls into.
        if (dw == nullptr) {
            return;
        }
        QWidget* previousTab = nullptr;
        for (std::size_t i = 0; i < t.controls.size(); ++i) {
            const CtlSpec& spec = t.controls[i];
            // Registered before the widget is made, because the widget's signal handlers capture
            // the control's handle. The dialog's queue is passed in since this code runs on the
            // GUI thread, which need not be the dialog's own.
            Hwnd ch = RegisterControl(ownerQueue, h, spec);
            QWidget* cw = detail::CreateControlWidget(spec, dw, h, ch, dw->font());
            detail::SetWidget(ch, cw);
            const RECT& r = rects[i];
            int height = r.Height();
            if (spec.kind == Ctl::DropList || spec.kind == Ctl::DropDown) {
                // The template's height includes the drop-down list.
                int editH = std::min(height, cw->sizeHint().height());
                auto* combo = static_cast<QComboBox*>(cw);
                int itemH = std::max(1, combo->fontMetrics().height() + 2);
                // Example: a template height of 100 pixels with a closed box of 24 and lines of 18
                // leaves (100 - 24) / 18 = 4 visible items. At least one is kept, even when the
                // template gives no room for a list.
                combo->setMaxVisibleItems(std::max(1, (height - editH) / itemH));
                height = editH;
            }
            cw->setGeometry(r.left, r.top, r.Width(), height);
            cw->setEnabled((spec.style & WS_DISABLED) == 0);
            cw->setVisible((spec.style & WS_VISIBLE) != 0);
            if (spec.kind == Ctl::GroupBox) {
                cw->lower();  // a frame behind the controls it surrounds
            }
            if (spec.kind == Ctl::DefPushButton) {
                static_cast<detail::DialogWidget*>(dw)->defId = spec.id;
                defId_ = spec.id;
            }
            // Tab stops are chained in template order, each one after the one before it. A
            // focusable control without WS_TABSTOP gets ClickFocus instead, so the mouse can reach
            // it but Tab skips it.
            if ((spec.style & WS_TABSTOP) != 0 && cw->focusPolicy() != Qt::NoFocus) {
                if (previousTab != nullptr) {
                    QWidget::setTabOrder(previousTab, cw);
                }
                previousTab = cw;
            } else if (cw->focusPolicy() != Qt::NoFocus) {
                cw->setFocusPolicy(Qt::ClickFocus);
            }
        }
    });
    // A nonzero answer means that OnInitDialog returned true and leaves the choice of focus to the
    // dialog; on false the handler's own choice is kept.
    if (detail::Dispatch(h, WM_INITDIALOG, 0, 0) != 0) {
        // The first tab stop gets the focus.
        detail::GuiAsync([h] {
            for (Hwnd c : detail::ChildrenOf(h)) {
                DWORD style = 0;
                detail::Read(c, [&](const detail::Entry& ce) { style = ce.style; });
                QWidget* cw = detail::WidgetOf(c);
                // isHidden tests the control's own flag. isVisible would be false for all controls
                // while the dialog itself is not shown yet, and none of them would get the focus.
                if ((style & WS_TABSTOP) != 0 && cw != nullptr && cw->isEnabled() &&
                    !cw->isHidden() && cw->focusPolicy() != Qt::NoFocus) {
                    cw->setFocus(Qt::TabFocusReason);
                    break;
                }
            }
        });
    }
    if (show && IsWindow(h) && !ended_) {  // ended in OnInitDialog: never shown
        ShowWindow(SW_SHOW);
    }
    // False here means that a handler destroyed the window during creation. A dialog that was
    // merely ended in OnInitDialog still has its window and counts as created.
    return IsWindow(h);
}

// A parent passed here replaces the one from the constructor and is kept for later calls; null
// keeps the earlier one. Unlike a modal dialog, the window is shown only if the template has
// WS_VISIBLE.
bool Dialog::Create(Wnd* parentOrOwner) {
    if (parentOrOwner != nullptr) {
        owner_ = parentOrOwner;
    }
    modal_ = false;
    return CreateDialogWindow(owner_, (tmpl_->style & WS_VISIBLE) != 0);
}

namespace {

// As MFC does: without a parent the program's main window owns a modal dialog.
Wnd* ModalOwner(Wnd* owner, const Wnd* self) {
    if (owner != nullptr) {
        return owner;
    }
    App* app = App::Get();
    Wnd* main = app != nullptr ? app->GetMainWnd() : nullptr;
    // A dialog that is itself the main window must not become its own owner, as it would then be
    // disabled by its own modal run.
    return main != self ? main : nullptr;
}

}  // namespace

// First half of a modal run, paired with EndModal; DoModal puts the message loop between the two.
// Returns false, with the owner's state restored, if the window cannot be created.
bool Dialog::BeginModal() {
    if (IsWindow(GetSafeHwnd())) {
        return false;
    }
    modal_ = true;
    // A null owner is passed on when only ownerHandle_ is valid, because CreateDialogWindow falls
    // back to that handle. The main window is used only when neither is given.
    Wnd* owner = owner_ == nullptr && IsWindow(ownerHandle_) ? nullptr : ModalOwner(owner_, this);
    Hwnd ownerTop = owner != nullptr         ? detail::TopLevelOf(owner->GetSafeHwnd())
                    : IsWindow(ownerHandle_) ? detail::TopLevelOf(ownerHandle_)
                                             : Hwnd::Null;
    disabledOwner_ = Hwnd::Null;
    // The owner is remembered only if it was enabled. With two nested modal dialogs on one owner,
    // the inner one finds it disabled and leaves it alone, so closing the inner one does not
    // unlock the window under the outer one.
    if (IsWindow(ownerTop) && pl::ui::IsWindowEnabled(ownerTop)) {
        pl::ui::EnableWindow(ownerTop, false);
        disabledOwner_ = ownerTop;
    }
    if (!CreateDialogWindow(owner, true)) {
        if (disabledOwner_ != Hwnd::Null) {
            pl::ui::EnableWindow(disabledOwner_, true);
            disabledOwner_ = Hwnd::Null;
        }
        modal_ = false;
        return false;
    }
    return true;
}

void Dialog::EndModal() {
    // The owner is enabled before the dialog is hidden, so that it can take the activation when
    // the dialog goes. Clearing the handle makes a second call harmless to the owner.
    if (disabledOwner_ != Hwnd::Null) {
        pl::ui::EnableWindow(disabledOwner_, true);
        disabledOwner_ = Hwnd::Null;
    }
    if (IsWindow(GetSafeHwnd())) {
        ShowWindow(SW_HIDE);
        DestroyWindow();
    }
    modal_ = false;
}

// Empty while the dialog is still running. Once it has ended, gives the code passed to EndDialog,
// or -1 if the window was destroyed without one.
std::optional<INT_PTR> Dialog::ModalResult() const {
    if (ended_ || !IsWindow(GetSafeHwnd())) {
        return result_ ? result_ : std::optional<INT_PTR>(-1);
    }
    return std::nullopt;
}

INT_PTR Dialog::DoModal() {
    if (!BeginModal()) {
        return -1;
    }
    Hwnd h = GetSafeHwnd();
    if (IsGuiThread()) {
        QEventLoop loop;
        t_loops.emplace_back(this, &loop);
        // The condition is tested before the loop starts, because exit has no effect on a
        // QEventLoop that is not running yet: a dialog ended in OnInitDialog would otherwise wait
        // here for good. It is tested again after each return from exec.
        while (!ended_ && IsWindow(h)) {
            loop.exec(QEventLoop::AllEvents);
        }
        // The list holds a pointer to the local loop, so the entry has to go before the loop
        // leaves its scope.
        std::erase_if(t_loops, [this](const auto& p) { return p.first == this; });
    } else {
        auto q = detail::ThreadQueue::Current();
        // Off the GUI thread the dialog's messages come from this thread's own queue. One message
        // is handled at a time, so that the end of the dialog is noticed right after the handler
        // that caused it; the thread sleeps when there is no work.
        while (!ended_ && IsWindow(h)) {
            if (!q->DispatchOne()) {
                q->WaitForWork(kNoDeadline);
            }
        }
    }
    // The window is destroyed here and not in EndDialog, so a handler that calls EndDialog can
    // still use the dialog's controls until it returns.
    EndModal();
    return result_.value_or(-1);
}

void Dialog::EndDialog(INT_PTR result) {
    Hwnd h = GetSafeHwnd();
    auto owner = detail::OwnerOf(h);
    // From another thread the call is posted and comes back through WindowProc on the owner's
    // thread, so ended_ and result_ change there and not before this function returns. Without an
    // owner, as when the window is gone, the values are set directly.
    if (owner && !owner->IsCurrent()) {
        pl::ui::PostMessage(h, detail::kEndDialogMsg, static_cast<WPARAM>(result), 0);
        return;
    }
    // Also after DestroyWindow in the same handler: the code still counts.
    result_ = result;
    ended_ = true;
    // Wakes DoModal when it waits in a Qt loop; on other threads LoopOf gives null and the loop
    // sees ended_ after the current message.
    if (QEventLoop* loop = LoopOf(this)) {
        loop->exit(0);
    }
}

LRESULT Dialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog() ? 1 : 0;
        case detail::kEndDialogMsg:
            EndDialog(static_cast<INT_PTR>(wParam));
            return 0;
        case WM_COMMAND: {
            int id = LOWORD(wParam);
            UINT code = HIWORD(wParam);
            // A handler registered for this id and code takes precedence over OnOK and OnCancel;
            // the message then goes on to Wnd::WindowProc. A range counts as well: ids 1 to 5 with
            // BN_CLICKED cover both IDOK (1) and IDCANCEL (2).
            bool mapped = commandMap_.count({id, code}) != 0;
            for (auto& [first, last, rcode, fn] : commandRanges_) {
                mapped = mapped || (id >= first && id <= last && rcode == code);
            }
            if (!mapped && code == BN_CLICKED && id == IDOK) {
                OnOK();
                return 0;
            }
            if (!mapped && code == BN_CLICKED && id == IDCANCEL) {
                OnCancel();
                return 0;
            }
            break;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN:
            // wParam carries the address of a CtlColor that the handler may change, so the object
            // has to stay alive until this returns. The answer 1 or 0 tells whether OnCtlColor
            // took the message.
            if (wParam != 0) {
                int type = message == WM_CTLCOLORSTATIC ? CTLCOLOR_STATIC
                           : message == WM_CTLCOLOREDIT ? CTLCOLOR_EDIT
                                                        : CTLCOLOR_BTN;
                return OnCtlColor(*reinterpret_cast<CtlColor*>(wParam),
                                  Control(static_cast<Hwnd>(lParam)), type)
                           ? 1
                           : 0;
            }
            return 0;
        case WM_NCDESTROY: {
            LRESULT r = Wnd::WindowProc(message, wParam, lParam);
            // The base class handles the message first. After that, this serves only as a key to
            // look up the loop and is not dereferenced; the exit lets DoModal test the window
            // again.
            if (QEventLoop* loop = LoopOf(this)) {
                loop->exit(0);
            }
            return r;
        }
        default:
            break;
    }
    return Wnd::WindowProc(message, wParam, lParam);
}

void Dialog::OnClose() {
    // WM_CLOSE is IDCANCEL unless a Cancel button exists and is disabled.
    Hwnd cancel = pl::ui::GetDlgItem(GetSafeHwnd(), IDCANCEL);
    if (cancel != Hwnd::Null && !pl::ui::IsWindowEnabled(cancel)) {
        return;
    }
    // Sent as a click on Cancel, so a handler mapped to IDCANCEL gets it before OnCancel would.
    // Without a Cancel button the control handle in lParam is null.
    SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), static_cast<LPARAM>(cancel));
}

// False keeps the default colours; an override that sets colours returns true.
bool Dialog::OnCtlColor(CtlColor&, Control, int) {
    return false;
}

// If the dialog has no control with this id, the result wraps whatever handle the lookup gave, so
// callers can check it through GetSafeHwnd.
Control Dialog::GetDlgItem(int id) const {
    return Control(pl::ui::GetDlgItem(GetSafeHwnd(), id));
}

void Dialog::SetDlgItemText(int id, std::string_view text) {
    GetDlgItem(id).SetWindowText(text);
}

std::string Dialog::GetDlgItemText(int id) const {
    return GetDlgItem(id).GetWindowText();
}

// Unsigned output reinterprets the bits of the value: -1 is written as 4294967295.
void Dialog::SetDlgItemInt(int id, int value, bool isSigned) {
    std::string text =
        isSigned ? std::to_string(value) : std::to_string(static_cast<unsigned>(value));
    SetDlgItemText(id, text);
}

// Accepts digits with spaces around them and, if signed, one leading minus; empty text, a lone
// minus or a plus sign is no number. Failure gives 0, so pass ok where 0 is a valid entry too.
int Dialog::GetDlgItemInt(int id, bool* ok, bool isSigned) const {
    std::string text = pl::str::Trim(GetDlgItemText(id));
    bool good = !text.empty();
    std::size_t i = 0;
    if (isSigned && !text.empty() && text[0] == '-') {
        i = 1;
    }
    good = good && i < text.size();
    // A number out of range is no number (Windows gives 0 and FALSE), not
    // the nearest value.
    long long value = 0;
    // The limit is checked after each digit and the loop stops at the first failure, so value
    // stays far below the range of long long however long the text is. One more than INT_MAX is
    // let through for the sake of -2147483648.
    for (std::size_t k = i; good && k < text.size(); ++k) {
        good = text[k] >= '0' && text[k] <= '9';
        value = value * 10 + (text[k] - '0');
        good = good && value <= (isSigned ? static_cast<long long>(INT_MAX) + 1
                                          : static_cast<long long>(UINT_MAX));
    }
    if (i == 1) {
        value = -value;
    }
    // Rejects 2147483648 without a minus, which the loop let through; with the minus it has become
    // INT_MIN by now and passes.
    good = good && (!isSigned || value <= INT_MAX);
    if (ok != nullptr) {
        *ok = good;
    }
    // Unsigned values above INT_MAX come back as the UINT Windows returns.
    return good ? static_cast<int>(static_cast<unsigned>(value)) : 0;
}

void Dialog::CheckDlgButton(int id, UINT state) {
    Button(GetDlgItem(id).GetSafeHwnd()).SetCheck(state);
}

UINT Dialog::IsDlgButtonChecked(int id) const {
    return Button(GetDlgItem(id).GetSafeHwnd()).GetCheck();
}

void Dialog::GotoDlgCtrl(int id) {
    // As WM_NEXTDLGCTL: an edit (also a combo box's) gets its whole text
    // selected with the focus, so what is typed or scanned next replaces it.
    detail::PostToWidget(GetDlgItem(id).GetSafeHwnd(), [](QWidget* w) {
        w->setFocus(Qt::OtherFocusReason);
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            e->selectAll();
        } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
            p->selectAll();
        } else if (auto* c = qobject_cast<QComboBox*>(w); c != nullptr && c->lineEdit()) {
            c->lineEdit()->selectAll();
        }
    });
}

void Dialog::SetDefID(int id) {
    defId_ = id;
    Hwnd h = GetSafeHwnd();
    // Captures the handle and the id but not this, as the dialog object may be gone when the
    // lambda runs. defId_ changes at once, while the widget and its buttons follow later.
    detail::GuiAsync([h, id] {
        if (auto* w = dynamic_cast<detail::DialogWidget*>(detail::WidgetOf(h))) {
            w->defId = id;
            for (QPushButton* b : w->findChildren<QPushButton*>()) {
                Hwnd bh = detail::HwndOfWidget(b);
                int bid = -1;
                detail::Read(bh, [&](const detail::Entry& e) { bid = e.ctrlId; });
                // Set on each push button, so the former default loses its mark as well.
                b->setDefault(bid == id);
            }
        }
    });
}

int Dialog::GetDefID() const {
    // Zero stands for "no default button set", in which case Enter falls to IDOK.
    return defId_ != 0 ? defId_ : IDOK;
}

bool Dialog::SubclassDlgItem(int id, Wnd& wnd) {
    Hwnd c = pl::ui::GetDlgItem(GetSafeHwnd(), id);
    return c != Hwnd::Null && SubclassWindow(c, wnd);
}

// The registry keeps a plain pointer to wnd, which replaces the object set before, so wnd has to
// stay alive while it is attached. It must not have a live window already. The entry is changed
// first, so wnd stays untouched if h is unknown.
bool SubclassWindow(Hwnd h, Wnd& wnd) {
    if (IsWindow(wnd.GetSafeHwnd())) {
        return false;
    }
    if (!detail::Modify(h, [&](detail::Entry& e) { e.obj = &wnd; })) {
        return false;
    }
    WndAccess::SetHandle(wnd, h);
    return true;
}

// Adds a control to a window that exists already, on behalf of the thread that owns the parent and
// not the calling one. The rectangle is in pixels and used as given, so for a combo box it is the
// size of the closed box, without the list that a template's height includes.
Hwnd CreateControl(Hwnd parent, const CtlSpec& spec, const RECT& px) {
    detail::QueuePtr owner = detail::OwnerOf(parent);
    if (!owner) {
        return Hwnd::Null;
    }
    Hwnd ch = RegisterControl(owner, parent, spec);
    bool made = detail::GuiGet([&] {
        QWidget* pw = detail::WidgetOf(parent);
        if (pw == nullptr) {
            return false;
        }
        QWidget* cw = detail::CreateControlWidget(spec, pw, parent, ch, pw->font());
        detail::SetWidget(ch, cw);
        cw->setGeometry(px.left, px.top, px.Width(), px.Height());
        cw->setEnabled((spec.style & WS_DISABLED) == 0);
        cw->setVisible((spec.style & WS_VISIBLE) != 0);
        return true;
    });
    if (!made) {
        // The handle was registered before the widget could be made, so it is taken back here;
        // otherwise an entry without a widget would stay among the parent's children.
        DestroyWindow(ch);
        return Hwnd::Null;
    }
    return ch;
}

}  // namespace pl::ui
