// The widgets of template controls and their notifications (controls_gui.h).
#include "controls_gui.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTextEdit>
#include <QTimeEdit>

#include "gui.h"
#include "pl/ui/qtext.h"
#include "pl/ui/wnd.h"
#include "registry.h"
#include "widgets.h"

namespace pl::ui::detail {
namespace {

// Builds the Qt widget for one template control and turns the widget's signals into WM_COMMAND and
// WM_NOTIFY messages for the dialog. CreateControlWidget picks the widget by the control's kind.
// The Make helpers fill a widget in first and connect its signals last, so setting it up raises no
// message; their lambdas hold the dialog's and the control's handles by value. The list widget
// gets its handles through fields instead and compares check states with a shadow copy before it
// notifies. WidgetText, SetWidgetText and GrabWindow work on finished widgets, the first two by
// probing the widget's class.
WPARAM CommandParam(int id, UINT code) {
    return MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code));
}

// The id travels in the low word of wParam and the code in the high word, which is how
// Dialog::WindowProc takes them apart again. Both are cut to 16 bits, so an id of 65537 would
// arrive as 1.
void Command(Hwnd dialog, Hwnd ctrl, int id, UINT code) {
    DeliverFromGui(dialog, WM_COMMAND, CommandParam(id, code), static_cast<LPARAM>(ctrl));
}

// The caller's Notify is a local that may be gone before the message is handled, so a heap copy
// travels instead. Owned pairs it with a deleter that casts back to Notify, because C++ cannot
// delete an object through a void pointer.
void NotifyParent(Hwnd dialog, const Notify& n) {
    auto* copy = new Notify(n);
    DeliverOwnedFromGui(dialog, WM_NOTIFY, static_cast<WPARAM>(n.idFrom),
                        Owned(copy, [](void* p) { delete static_cast<Notify*>(p); }));
}

Qt::Alignment StaticAlignment(Ctl kind, DWORD style) {
    Qt::Alignment a = Qt::AlignTop;
    // The type is a number in the masked bits, not a set of flags: SS_ICON (3) contains the bits
    // of both SS_CENTER (1) and SS_RIGHT (2), so the masked value has to be compared as a whole.
    DWORD align = style & SS_TYPEMASK;
    // The kind is tested together with the style, centre first: a CText is centred whatever its
    // style says, while an LText with SS_RIGHT ends up on the right.
    if (kind == Ctl::CText || align == SS_CENTER) {
        a |= Qt::AlignHCenter;
    } else if (kind == Ctl::RText || align == SS_RIGHT) {
        a |= Qt::AlignRight;
    } else {
        a |= Qt::AlignLeft;
    }
    if (style & SS_CENTERIMAGE) {
        // Qt expects one vertical flag at a time, so AlignTop is taken out before AlignVCenter
        // goes in; the horizontal flag stays.
        a = (a & ~Qt::AlignTop) | Qt::AlignVCenter;
    }
    return a;
}

QWidget* MakeButton(const CtlSpec& s, QWidget* parent, Hwnd dialog, Hwnd ctrl) {
    QAbstractButton* b = nullptr;
    switch (s.kind) {
        case Ctl::CheckBox:
            b = new QCheckBox(Q(s.text), parent);
            break;
        case Ctl::RadioButton:
            b = new QRadioButton(Q(s.text), parent);
            break;
        default: {
            auto* pb = new QPushButton(Q(s.text), parent);
            // QDialog makes every push button auto-default; Enter is the
            // dialog's business here.
            pb->setAutoDefault(false);
            // Marks the button at creation only; Dialog::SetDefID moves the mark later.
            pb->setDefault(s.kind == Ctl::DefPushButton);
            b = pb;
            break;
        }
    }
    // Copied out because s is a reference that need not outlive this call, while the lambda lives
    // as long as the button.
    int id = s.id;
    // clicked, never toggled: SetCheck must not notify.
    QObject::connect(b, &QAbstractButton::clicked, b,
                     [dialog, ctrl, id] { Command(dialog, ctrl, id, BN_CLICKED); });
    return b;
}

QWidget* MakeEdit(const CtlSpec& s, QWidget* parent, Hwnd dialog, Hwnd ctrl) {
    int id = s.id;
    // Either the kind or ES_MULTILINE is enough to get the multi-line widget. That branch returns
    // early, so the password, number and alignment styles below apply to single-line edits.
    if (s.kind == Ctl::MultiEdit || (s.style & ES_MULTILINE) != 0) {
        auto* e = new QPlainTextEdit(parent);
        e->setPlainText(Q(s.text));
        e->setReadOnly((s.style & ES_READONLY) != 0);
        e->setLineWrapMode((s.style & ES_AUTOHSCROLL) != 0 ? QPlainTextEdit::NoWrap
                                                           : QPlainTextEdit::WidgetWidth);
        // Tab moves on to the next control instead of being typed into the text.
        e->setTabChangesFocus(true);
        QObject::connect(e, &QPlainTextEdit::textChanged, e,
                         [dialog, ctrl, id] { Command(dialog, ctrl, id, EN_CHANGE); });
        return e;
    }
    auto* e = new QLineEdit(Q(s.text), parent);
    if (s.style & ES_PASSWORD) {
        e->setEchoMode(QLineEdit::Password);
    }
    if (s.style & ES_NUMBER) {
        // The pattern also matches the empty string, so the field can be cleared, but a sign or a
        // decimal point cannot be typed. The validator is a child of the edit and is deleted with
        // it.
        e->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    }
    e->setReadOnly((s.style & ES_READONLY) != 0);
    // The low two bits hold the alignment as a number (ES_CENTER is 1, ES_RIGHT is 2), hence the
    // mask and the comparison. Any other value keeps Qt's default, left.
    if ((s.style & 3) == ES_CENTER) {
        e->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    } else if ((s.style & 3) == ES_RIGHT) {
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    // textChanged, programmatic changes included (EN_CHANGE does so too).
    QObject::connect(e, &QLineEdit::textChanged, e,
                     [dialog, ctrl, id] { Command(dialog, ctrl, id, EN_CHANGE); });
    return e;
}

QWidget* MakeCombo(const CtlSpec& s, QWidget* parent, Hwnd dialog, Hwnd ctrl) {
    auto* c = new ComboWidget(parent);
    bool editable = s.kind == Ctl::DropDown;
    c->setEditable(editable);
    // Without this, pressing Enter in an editable combo box would add the typed text to its list.
    c->setInsertPolicy(QComboBox::NoInsert);
    // The style is only recorded as a property here; setting it sorts nothing by itself.
    c->setProperty("plSort", (s.style & CBS_SORT) != 0);
    int id = s.id;
    // activated, never currentIndexChanged: SetCurSel must not notify.
    QObject::connect(c, &QComboBox::activated, c,
                     [dialog, ctrl, id](int) { Command(dialog, ctrl, id, CBN_SELCHANGE); });
    // The line edit exists only once setEditable(true) has run, so that call has to come first.
    // textEdited fires for the user's typing and not for setEditText, so filling the box from code
    // sends no CBN_EDITCHANGE.
    if (editable && c->lineEdit() != nullptr) {
        QObject::connect(c->lineEdit(), &QLineEdit::textEdited, c,
                         [dialog, ctrl, id] { Command(dialog, ctrl, id, CBN_EDITCHANGE); });
    }
    return c;
}

QWidget* MakeDateTime(const CtlSpec& s, QWidget* parent, Hwnd dialog, Hwnd ctrl) {
    QDateTimeEdit* e = nullptr;
    if (s.kind == Ctl::DatePicker) {
        auto* d = new QDateEdit(parent);
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
        e = d;
    } else {
        auto* t = new QTimeEdit(parent);
        t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        e = t;
    }
    e->setDateTime(QDateTime::currentDateTime());
    int id = s.id;
    // QDateEdit and QTimeEdit both derive from QDateTimeEdit, so one connection serves both kinds.
    // Only the sender, the id and the code are filled in; the new date or time is not put into the
    // notification.
    QObject::connect(e, &QDateTimeEdit::dateTimeChanged, e, [dialog, ctrl, id] {
        Notify n;
        n.hwndFrom = ctrl;
        n.idFrom = id;
        n.code = DTN_DATETIMECHANGE;
        NotifyParent(dialog, n);
    });
    return e;
}

}  // namespace

ListWidget::ListWidget(QWidget* parent) : QTableWidget(parent) {
    verticalHeader()->setVisible(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells cannot be edited in place, but a check box can still be clicked, as that opens no
    // editor.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    horizontalHeader()->setHighlightSections(false);
    // The handles and the id are still unset at this point. The slot reads them when it fires, so
    // they have to be assigned before the first check state change that should be reported.
    QObject::connect(this, &QTableWidget::itemChanged, this,
                     [this](QTableWidgetItem* item) { OnItemChanged(item); });
}

void ListWidget::OnItemChanged(QTableWidgetItem* item) {
    // The check state is tracked for column 0 alone, so changes in the other columns are dropped
    // here.
    if (item == nullptr || item->column() != 0) {
        return;
    }
    int row = item->row();
    // A row past the end of shadow is not tracked and its changes are ignored. Code that adds rows
    // has to extend shadow as well, or later clicks on them go unreported.
    if (row < 0 || static_cast<std::size_t>(row) >= shadow.size()) {
        return;
    }
    bool now = item->checkState() == Qt::Checked;
    bool before = shadow[static_cast<std::size_t>(row)];
    if (now == before) {
        return;  // a text change: no state changed
    }
    // Stored before the notification goes out, so another itemChanged for this row is compared
    // with the new state and the same change is not reported twice.
    shadow[static_cast<std::size_t>(row)] = now;
    Notify n;
    n.hwndFrom = self;
    n.idFrom = id;
    n.code = LVN_ITEMCHANGED;
    n.item = row;
    // Unchecked is sent as 0x1000 and checked as 0x2000: ticking row 2 gives item 2, oldState
    // 0x1000 and newState 0x2000.
    n.oldState = before ? 0x2000u : 0x1000u;
    n.newState = now ? 0x2000u : 0x1000u;
    NotifyParent(dialog, n);
}

QWidget* CreateControlWidget(const CtlSpec& s, QWidget* parent, Hwnd dialog, Hwnd ctrl,
                             const QFont& font) {
    QWidget* w = nullptr;
    switch (s.kind) {
        case Ctl::PushButton:
        case Ctl::DefPushButton:
        case Ctl::CheckBox:
        case Ctl::RadioButton:
            w = MakeButton(s, parent, dialog, ctrl);
            break;
        case Ctl::GroupBox: {
            auto* g = new QGroupBox(Q(s.text), parent);
            g->setFocusPolicy(Qt::NoFocus);
            w = g;
            break;
        }
        case Ctl::LText:
        case Ctl::CText:
        case Ctl::RText:
        case Ctl::NotifyStatic:
        case Ctl::Picture: {
            // A static reports clicks either because of its kind or because SS_NOTIFY is set;
            // StaticWidget is told which at construction.
            bool notify = s.kind == Ctl::NotifyStatic || (s.style & SS_NOTIFY) != 0;
            auto* l = new StaticWidget(notify, parent);
            l->setText(Q(s.text));
            l->setAlignment(StaticAlignment(s.kind, s.style));
            l->setWordWrap(s.kind != Ctl::Picture);
            l->setFocusPolicy(Qt::NoFocus);
            // Qt would otherwise guess the format, and a text that contains markup such as <b>
            // could be shown as rich text.
            l->setTextFormat(Qt::PlainText);
            w = l;
            break;
        }
        case Ctl::Edit:
        case Ctl::MultiEdit:
            w = MakeEdit(s, parent, dialog, ctrl);
            break;
        case Ctl::RichEdit: {
            auto* r = new QTextEdit(parent);
            r->setReadOnly((s.style & ES_READONLY) != 0);
            // Text pasted from elsewhere loses its formatting and comes in as plain text.
            r->setAcceptRichText(false);
            w = r;
            break;
        }
        case Ctl::DropList:
        case Ctl::DropDown:
            w = MakeCombo(s, parent, dialog, ctrl);
            break;
        case Ctl::ListCtrl: {
            auto* l = new ListWidget(parent);
            l->dialog = dialog;
            l->self = ctrl;
            l->id = s.id;
            w = l;
            break;
        }
        case Ctl::DatePicker:
        case Ctl::TimePicker:
            w = MakeDateTime(s, parent, dialog, ctrl);
            break;
        case Ctl::Progress: {
            auto* p = new QProgressBar(parent);
            p->setRange(0, 100);
            p->setValue(0);
            p->setTextVisible(false);
            p->setFocusPolicy(Qt::NoFocus);
            w = p;
            break;
        }
        case Ctl::Custom:
            w = new CustomWidget;
            w->setParent(parent);
            break;
    }
    // Each case has to set w, as it is used here without a null check; a new Ctl value needs a
    // case of its own.
    w->setFont(font);
    // With -1 Qt works out how long a tooltip stays from the length of its text.
    w->setToolTipDuration(-1);
    return w;
}

// None of the classes probed here derives from another, so the order of the tests does not matter.
// A widget that matches none of them gives its window title.
QString WidgetText(QWidget* w) {
    if (auto* l = dynamic_cast<QLabel*>(w)) {
        return l->text();
    }
    if (auto* b = dynamic_cast<QAbstractButton*>(w)) {
        return b->text();
    }
    if (auto* e = dynamic_cast<QLineEdit*>(w)) {
        return e->text();
    }
    if (auto* p = dynamic_cast<QPlainTextEdit*>(w)) {
        QString t = p->toPlainText();
        // Qt separates lines with \n and Windows text with \r\n, so a lone "a", newline, "b" comes
        // back as four characters. SetWidgetText does the reverse.
        t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        return t;
    }
    if (auto* r = dynamic_cast<QTextEdit*>(w)) {
        QString t = r->toPlainText();
        t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        return t;
    }
    if (auto* c = dynamic_cast<QComboBox*>(w)) {
        return c->currentText();
    }
    if (auto* g = dynamic_cast<QGroupBox*>(w)) {
        return g->title();
    }
    if (auto* d = dynamic_cast<QDateTimeEdit*>(w)) {
        return d->text();
    }
    return w->windowTitle();
}

// Text set on a line edit or a multi-line edit raises textChanged, so a control that is wired by
// MakeEdit sends EN_CHANGE from here too.
void SetWidgetText(QWidget* w, const QString& text) {
    if (auto* l = dynamic_cast<QLabel*>(w)) {
        l->setText(text);
    } else if (auto* b = dynamic_cast<QAbstractButton*>(w)) {
        b->setText(text);
    } else if (auto* e = dynamic_cast<QLineEdit*>(w)) {
        e->setText(text);
    } else if (auto* p = dynamic_cast<QPlainTextEdit*>(w)) {
        QString t = text;
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        p->setPlainText(t);
    } else if (auto* r = dynamic_cast<QTextEdit*>(w)) {
        QString t = text;
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        r->setPlainText(t);
    } else if (auto* c = dynamic_cast<QComboBox*>(w)) {
        // Neither branch raises activated or textEdited, so setting a combo box from code sends no
        // notification to the dialog.
        if (c->isEditable()) {
            c->setEditText(text);
        } else {
            // A drop list selects the item with that text, as CB_SELECTSTRING would.
            c->setCurrentIndex(c->findText(text, Qt::MatchFixedString));
        }
    } else if (auto* g = dynamic_cast<QGroupBox*>(w)) {
        g->setTitle(text);
    } else {
        // The window title is where WidgetText looks for the text of a widget without a branch of
        // its own. A new title does not repaint a child widget, hence the update.
        w->setWindowTitle(text);
        w->update();
    }
}

QImage GrabWindow(Hwnd h) {
    return GuiGet([h] {
        QWidget* w = WidgetOf(h);
        if (w == nullptr) {
            return QImage();
        }
        // A never-shown widget has no style applied yet: polish the tree first.
        w->ensurePolished();
        for (QWidget* c : w->findChildren<QWidget*>()) {
            c->ensurePolished();
        }
        // Layout requests are posted and would otherwise wait for the event loop, so the picture
        // could show children at their old places. They are delivered before the remaining polish
        // events and the grab.
        QCoreApplication::sendPostedEvents(w, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(w, QEvent::Polish);
        return w->grab().toImage();
    });
}

}  // namespace pl::ui::detail
