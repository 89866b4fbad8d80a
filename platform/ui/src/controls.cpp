// Value handles over controls (controls.h): each call finds the widget when
// it runs on the GUI thread; a dead handle gives an empty value.
#include "pl/ui/controls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QValidator>
#include <climits>

#include "controls_gui.h"
#include "gui.h"
#include "pl/codepage.h"
#include "pl/str.h"
#include "pl/ui/qtext.h"
#include "pl/ui/wnd.h"
#include "registry.h"
#include "widgets.h"

namespace pl::ui {

using detail::PostToWidget;
using detail::WithWidget;

namespace {

// Bytes of a Qt text prefix as an ANSI edit counts them: CP936 bytes, and
// each line break as CR LF (2).
int AnsiLength(const QString& text) {
    // FromQ already gives one byte for each '\n', so adding the count of breaks once more makes
    // them CR LF. "中\na" has 2 + 1 + 1 = 4 bytes there, and the answer is 5.
    int n = static_cast<int>(FromQ(text).size());
    return n + static_cast<int>(text.count(QLatin1Char('\n')));
}

// The Qt position (UTF-16 units) of an ANSI byte position; -1 means the end.
int QtPosition(const QString& text, int ansi) {
    // A negative position is settled here, so the walk below deals with counts from 0 up.
    if (ansi < 0) {
        return static_cast<int>(text.size());
    }
    int bytes = 0;
    for (int i = 0; i < text.size(); ++i) {
        // The test comes before the character is counted, so a position inside a character moves
        // forward to its end. In "中a", bytes 1 and 2 both give Qt position 1. In "a\nb", byte 2,
        // between CR and LF, gives position 2, after the break.
        if (bytes >= ansi) {
            return i;
        }
        QChar c = text[i];
        if (c == QLatin1Char('\n')) {
            bytes += 2;
        } else if (c.isHighSurrogate() && i + 1 < text.size()) {
            // Both halves of a surrogate pair are converted together, as AnsiLength converts them,
            // and the extra step of i keeps the walk from returning a position between them.
            bytes += static_cast<int>(FromQ(text.mid(i, 2)).size());
            ++i;
        } else {
            // ASCII is one byte in CP936, so the common case needs no conversion.
            bytes += c.unicode() < 0x80 ? 1 : static_cast<int>(FromQ(QString(c)).size());
        }
    }
    return static_cast<int>(text.size());
}

// Edits hold a line break as a single '\n'. AnsiLength depends on that: a CR left in the text
// would make one break count three bytes instead of two. A lone CR is not changed.
QString ToQtLines(std::string_view text) {
    QString t = Q(text);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

// A Windows combo box has no selection until one is made; Qt selects the
// first item that goes into an empty list.
void InsertKeepingNoSelection(QComboBox* c, int index, const QString& text) {
    // Must be read before the insert: afterwards Qt may already have moved the index from -1 to 0,
    // and the state to restore would be lost.
    bool none = c->currentIndex() < 0;
    c->insertItem(index, text);
    if (none) {
        c->setCurrentIndex(-1);
    }
}

// CB_FINDSTRING and CB_FINDSTRINGEXACT: the first item after startAfter (from
// the top when startAfter is out of range), going round the list once, whose
// text is `text` (whole) or starts with it, letters without regard to case.
// CB_ERR when none matches.
int FindComboItem(Hwnd h, int startAfter, std::string_view text, bool whole) {
    // GuiGet with its own lookup is used instead of WithWidget, because the empty int of a dead
    // handle would be 0, which is a valid item index. The text is copied into the lambda, so the
    // view is not used there.
    return detail::GuiGet([h, startAfter, p = std::string(text), whole] {
        auto* c = dynamic_cast<QComboBox*>(detail::WidgetOf(h));
        if (c == nullptr || c->count() == 0) {
            return CB_ERR;
        }
        int n = c->count();
        // The item at startAfter itself is tried last. With 3 items, startAfter 0 gives the order
        // 1, 2, 0; startAfter 2 gives first = 3, which the modulo below turns into 0, 1, 2.
        int first = startAfter < 0 || startAfter >= n ? 0 : startAfter + 1;
        for (int k = 0; k < n; ++k) {
            int i = (first + k) % n;
            // The comparison runs on the converted bytes, not on Qt characters, so p.size() and
            // the substr below count in the same unit as the caller's text.
            std::string t = FromQ(c->itemText(i));
            if (whole ? pl::str::EqualsNoCase(t, p)
                      : t.size() >= p.size() &&
                            pl::str::EqualsNoCase(std::string_view(t).substr(0, p.size()), p)) {
                return i;
            }
        }
        return CB_ERR;
    });
}

// A COLORREF keeps red in its lowest byte (0x00BBGGRR), so it cannot be handed to QColor as one
// number; the channels go over one by one.
QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

}  // namespace

// --- Control -----------------------------------------------------------------------------

void Control::SetWindowText(std::string_view text) const {
    // The namespace is spelled out because the member has the same name and hides the free
    // function; without it the call would find the member and not compile. The other forwarding
    // methods of Control do the same.
    pl::ui::SetWindowText(h_, text);
}
std::string Control::GetWindowText() const {
    return pl::ui::GetWindowText(h_);
}
bool Control::EnableWindow(bool enable) const {
    return pl::ui::EnableWindow(h_, enable);
}
bool Control::IsWindowEnabled() const {
    return pl::ui::IsWindowEnabled(h_);
}
// Gives the visibility before the call, as the Windows function does. Qt's isVisible is also false
// while a parent is hidden, so a control on a hidden window reports false. Any cmd other than
// SW_HIDE simply shows the widget; minimise and maximise codes have no effect of their own.
bool Control::ShowWindow(int cmd) const {
    return WithWidget<bool>(h_, [cmd](QWidget* w) {
        bool was = w->isVisible();
        w->setVisible(cmd != SW_HIDE);
        return was;
    });
}
bool Control::IsWindowVisible() const {
    return pl::ui::IsWindowVisible(h_);
}
void Control::SetFocus() const {
    PostToWidget(h_, [](QWidget* w) { w->setFocus(Qt::OtherFocusReason); });
}
// For a child control the rectangle is in the parent's coordinates, as setGeometry takes it. With
// repaint, a redraw is asked for even if the geometry stays the same.
void Control::MoveWindow(const RECT& rc, bool repaint) const {
    PostToWidget(h_, [rc, repaint](QWidget* w) {
        w->setGeometry(rc.left, rc.top, rc.Width(), rc.Height());
        if (repaint) {
            w->update();
        }
    });
}
// Screen coordinates, with right and bottom just past the last pixel: a control of 80 x 20 at
// screen point (100, 50) gives {100, 50, 180, 70}.
RECT Control::GetWindowRect() const {
    return WithWidget<RECT>(h_, [](QWidget* w) {
        QPoint g = w->mapToGlobal(QPoint(0, 0));
        return RECT{g.x(), g.y(), g.x() + w->width(), g.y() + w->height()};
    });
}
// The origin is 0, 0 by definition, so right and bottom are the size. It is the whole widget,
// including a frame the widget draws inside itself.
RECT Control::GetClientRect() const {
    return WithWidget<RECT>(h_, [](QWidget* w) { return RECT{0, 0, w->width(), w->height()}; });
}
// The id is kept in the registry entry, not in the widget, so no widget is looked up here. It
// stays 0 when Read does not call the lambda.
int Control::GetDlgCtrlID() const {
    int id = 0;
    detail::Read(h_, [&](const detail::Entry& e) { id = e.ctrlId; });
    return id;
}
// update() only schedules a paint, and Qt joins several requests into one, so the new picture is
// not on the screen when the lambda ends.
void Control::Invalidate() const {
    PostToWidget(h_, [](QWidget* w) { w->update(); });
}
// The text is converted before the lambda is made, which then owns a QString and does not depend
// on the caller's buffer.
void Control::SetToolTip(std::string_view text) const {
    PostToWidget(h_, [t = Q(text)](QWidget* w) { w->setToolTip(t); });
}

// --- Button ---------------------------------------------------------------------------------

UINT Button::GetCheck() const {
    return WithWidget<UINT, QAbstractButton>(h_, [](QAbstractButton* b) -> UINT {
        return b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    });
}

// Two states only: any value other than BST_CHECKED, BST_INDETERMINATE included, clears the check.
void Button::SetCheck(UINT state) const {
    // setChecked raises toggled only, never clicked: nothing is notified.
    PostToWidget<QAbstractButton>(h_, [state](QAbstractButton* b) {
        // A plain push button is not checkable and has no check to set, so it is left alone.
        if (b->isCheckable()) {
            b->setChecked(state == BST_CHECKED);
        }
    });
}

// --- Edit -----------------------------------------------------------------------------------

void Edit::SetSel(int start, int end, bool) const {
    // Positions come in as ANSI bytes and are turned into Qt positions against the text the
    // control has when the lambda runs. The third parameter is unnamed and has no effect.
    PostToWidget(h_, [start, end](QWidget* w) {
        if (auto* e = dynamic_cast<QLineEdit*>(w)) {
            // The Windows way to say "all of it"; selectAll needs no position conversion.
            if (start == 0 && end == -1) {
                e->selectAll();
            } else if (start == -1) {
                e->deselect();
            } else {
                int a = QtPosition(e->text(), start);
                int b = QtPosition(e->text(), end);
                // QLineEdit wants a start and a length. In "中ab", SetSel(2, 4) gives a = 1 and b =
                // 3, so two characters, "ab", are selected. An end before the start gives a
                // negative length, which Qt takes as a selection backwards.
                e->setSelection(a, b - a);
            }
        } else if (auto* p = dynamic_cast<QPlainTextEdit*>(w)) {
            // textCursor() returns a copy, so nothing shows in the control until setTextCursor
            // puts the copy back.
            QTextCursor c = p->textCursor();
            if (start == -1) {
                // As EM_SETSEL: no selection, the caret stays.
                c.clearSelection();
                p->setTextCursor(c);
                return;
            }
            // The plain text has one '\n' for each block boundary, so an index into it is also a
            // position in the document.
            QString t = p->toPlainText();
            // A start of -1 has already returned above. Anything lower is taken as 0 here, since
            // QtPosition would turn it into the end of the text.
            c.setPosition(QtPosition(t, start < 0 ? 0 : start));
            // The first setPosition moved caret and anchor together; KeepAnchor now moves the
            // caret alone, which makes the selection and leaves the caret at `end`.
            c.setPosition(QtPosition(t, end), QTextCursor::KeepAnchor);
            p->setTextCursor(c);
        }
    });
}

// The counterpart of SetSel, in the same ANSI byte positions. The smaller position comes first
// whichever way the selection was made, and the two are equal when nothing is selected.
std::pair<int, int> Edit::GetSel() const {
    return WithWidget<std::pair<int, int>>(h_, [](QWidget* w) -> std::pair<int, int> {
        if (auto* e = dynamic_cast<QLineEdit*>(w)) {
            // Qt gives -1 as selectionStart when nothing is selected, so the caret position stands
            // for both ends then.
            int a = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
            int b = e->hasSelectedText() ? e->selectionEnd() : a;
            // Each end is the byte length of the text before it. In "中ab" with "a" selected, a = 1
            // and b = 2 become {2, 3}.
            return {AnsiLength(e->text().left(a)), AnsiLength(e->text().left(b))};
        }
        if (auto* p = dynamic_cast<QPlainTextEdit*>(w)) {
            QTextCursor c = p->textCursor();
            QString t = p->toPlainText();
            // Without a selection both cursor calls return the caret position, so no special case
            // is needed as for QLineEdit.
            return {AnsiLength(t.left(c.selectionStart())), AnsiLength(t.left(c.selectionEnd()))};
        }
        return {0, 0};
    });
}

// Replaces the selected text, or inserts at the caret when nothing is selected.
void Edit::ReplaceSel(std::string_view text) const {
    PostToWidget(h_, [t = ToQtLines(text)](QWidget* w) {
        if (auto* e = dynamic_cast<QLineEdit*>(w)) {
            // insert() runs the edit's validator on the result, so a limit set by LimitText
            // applies here, unlike the setText in AppendText.
            e->insert(t);
        } else if (auto* p = dynamic_cast<QPlainTextEdit*>(w)) {
            p->insertPlainText(t);
        }
    });
}

// Blocks the user's typing only; the program can still change the text through the other methods.
void Edit::SetReadOnly(bool readOnly) const {
    PostToWidget(h_, [readOnly](QWidget* w) {
        if (auto* e = dynamic_cast<QLineEdit*>(w)) {
            e->setReadOnly(readOnly);
        } else if (auto* p = dynamic_cast<QPlainTextEdit*>(w)) {
            p->setReadOnly(readOnly);
        }
    });
}

namespace {

// EM_LIMITTEXT of an ANSI edit: what the user types may make the text at
// most `limit` CP936 bytes long; the program's own texts (SetWindowText)
// are not cut, as Windows does not cut them. Qt's maxLength would count
// characters (a Chinese text twice the bytes) and cut the program's texts.
class ByteLimit : public QValidator {
  public:
    // The edit passed as parent owns this object. The inner validator is only referred to, never
    // owned.
    ByteLimit(int limit, const QValidator* inner, QObject* parent)
        : QValidator(parent), limit_(limit), inner_(inner) {}
    State validate(QString& text, int& pos) const override {
        // The limit is tested first, so a text that is too long is refused whatever the inner rule
        // says. With a limit of 4, "中中" (4 bytes) passes and "中中a" (5) does not.
        if (AnsiLength(text) > limit_) {
            return Invalid;
        }
        // The QPointer becomes null if the inner validator is deleted, and then the byte limit is
        // the only rule left.
        return inner_ != nullptr ? inner_->validate(text, pos) : Acceptable;
    }
    // Lets LimitText take the wrapped rule out again when it replaces one limit with another.
    const QValidator* Inner() const { return inner_.data(); }

  private:
    int limit_;
    QPointer<const QValidator> inner_;  // ES_NUMBER's digits-only rule
};

}  // namespace

// Wraps whatever validator the edit has, so a rule that was there before the limit goes on working
// under it.
void Edit::LimitText(int bytes) const {
    PostToWidget<QLineEdit>(h_, [bytes](QLineEdit* e) {
        const QValidator* inner = e->validator();
        // An earlier limit is unwrapped, not wrapped again. Otherwise LimitText(10) followed by
        // LimitText(20) would still stop the user at 10 bytes, and the chain would grow with each
        // call.
        const auto* old = dynamic_cast<const ByteLimit*>(inner);
        if (old != nullptr) {
            inner = old->Inner();
        }
        // 0 lifts the limit, as it does on Windows.
        e->setValidator(new ByteLimit(bytes > 0 ? bytes : INT_MAX, inner, e));
        // Deleted only after setValidator has put the new one in place, so the edit never points
        // to a deleted validator. On the first call `old` is null and nothing happens.
        delete old;
    });
}

// Counts lines made by line breaks; a long line wrapped on the screen is one. An empty multi-line
// edit has 1, and so does a widget of another kind.
int Edit::GetLineCount() const {
    return WithWidget<int>(h_, [](QWidget* w) {
        if (auto* p = dynamic_cast<QPlainTextEdit*>(w)) {
            return p->document()->blockCount();
        }
        return 1;
    });
}

// The ANSI byte position at which a line starts, or -1 if there is no such line; lines count from
// 0.
int Edit::LineIndex(int line) const {
    return WithWidget<int>(h_, [line](QWidget* w) {
        auto* p = dynamic_cast<QPlainTextEdit*>(w);
        if (p == nullptr) {
            return line <= 0 ? 0 : -1;
        }
        // A negative number asks for the line the caret is in.
        int l = line < 0 ? p->textCursor().blockNumber() : line;
        QTextBlock b = p->document()->findBlockByNumber(l);
        if (!b.isValid()) {
            return -1;
        }
        return AnsiLength(p->toPlainText().left(b.position()));
    });
}

// The argument is a byte position somewhere in the line, not a line number; LineIndex turns a line
// number into one. The break at the end is not counted. In "中\nab", position 4 is in the second
// line and gives 2.
int Edit::LineLength(int charIndex) const {
    return WithWidget<int>(h_, [charIndex](QWidget* w) {
        if (auto* e = dynamic_cast<QLineEdit*>(w)) {
            // There is one line only, so the position does not matter.
            return AnsiLength(e->text());
        }
        auto* p = dynamic_cast<QPlainTextEdit*>(w);
        if (p == nullptr) {
            return 0;
        }
        QString t = p->toPlainText();
        // A negative position means the caret's line. One past the end becomes the end of the
        // text, so the last line is measured.
        int pos = charIndex < 0 ? p->textCursor().position() : QtPosition(t, charIndex);
        QTextBlock b = p->document()->findBlock(pos);
        return b.isValid() ? AnsiLength(b.text()) : 0;
    });
}

// QPlainTextEdit's vertical scroll bar counts in lines, so the value can be added directly. A
// negative number scrolls up, and the scroll bar itself stops at both ends.
void Edit::LineScroll(int lines) const {
    PostToWidget<QPlainTextEdit>(h_, [lines](QPlainTextEdit* p) {
        QScrollBar* s = p->verticalScrollBar();
        s->setValue(s->value() + lines);
    });
}

int Edit::GetWindowTextLength() const {
    // CRs are taken out first because AnsiLength adds one for each '\n'. "a\r\nb" becomes "a\nb",
    // 3 bytes plus 1, so 4; with the CR kept it would be 5.
    return WithWidget<int>(
        h_, [](QWidget* w) { return AnsiLength(detail::WidgetText(w).remove(QLatin1Char('\r'))); });
}

void Edit::AppendText(std::string_view text) const {
    PostToWidget(h_, [t = ToQtLines(text)](QWidget* w) {
        if (auto* p = dynamic_cast<QPlainTextEdit*>(w)) {
            // A cursor of its own on the document, so the insert goes to the end and does not
            // replace what the user has selected. The setTextCursor below then moves the caret
            // there and drops that selection, which lets ensureCursorVisible scroll to the new
            // text.
            QTextCursor c(p->document());
            c.movePosition(QTextCursor::End);
            c.insertText(t);
            p->setTextCursor(c);
            p->ensureCursorVisible();
        } else if (auto* e = dynamic_cast<QLineEdit*>(w)) {
            // setText puts the caret at the end and, being a program change, raises textChanged
            // but not textEdited.
            e->setText(e->text() + t);
        }
    });
}

// For a last line that is rewritten in place, such as a running count. If the new text has breaks
// of its own, the next call replaces only the last of its lines.
void Edit::ReplaceLastLine(std::string_view text) const {
    PostToWidget<QPlainTextEdit>(h_, [t = ToQtLines(text)](QPlainTextEdit* p) {
        // The selection runs from the start to the end of the last block and leaves out the break
        // before it, so the earlier lines keep their place and insertText swaps just this line.
        QTextCursor c(p->document()->lastBlock());
        c.movePosition(QTextCursor::StartOfBlock);
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        c.insertText(t);
    });
}

// --- RichEdit ----------------------------------------------------------------------------------

int RichEdit::GetTextLength() const {
    // Counted in UTF-16 units with 1 for a line break, not in ANSI bytes as Edit counts. SetSel
    // and GetCharFormatAt of RichEdit use the same unit.
    return WithWidget<int, QTextEdit>(
        h_, [](QTextEdit* r) { return static_cast<int>(r->toPlainText().size()); });
}

// A negative start or end means the end of the text, so SetSel(-1, -1) puts the caret there and
// SetSel(0, -1) selects everything. In Edit::SetSel a start of -1 drops the selection instead.
void RichEdit::SetSel(int start, int end) const {
    PostToWidget<QTextEdit>(h_, [start, end](QTextEdit* r) {
        int len = static_cast<int>(r->toPlainText().size());
        QTextCursor c = r->textCursor();
        // Qt ignores a cursor position outside the document, so both ends are brought into range:
        // with 5 characters, SetSel(2, 99) selects from 2 to 5.
        c.setPosition(std::clamp(start < 0 ? len : start, 0, len));
        c.setPosition(std::clamp(end < 0 ? len : end, 0, len), QTextCursor::KeepAnchor);
        r->setTextCursor(c);
    });
}

namespace {

// A field that is not set leaves its property out of the Qt format. A merge then keeps what the
// text already has, while a plain insert falls back to the control's defaults.
QTextCharFormat ToQtCharFormat(const RichEdit::CharFormat& cf) {
    QTextCharFormat f;
    if (cf.color) {
        f.setForeground(ToQColor(*cf.color));
    }
    if (cf.face) {
        f.setFontFamilies({Q(MapFace(*cf.face))});
    }
    if (cf.twips) {
        // A twip is a twentieth of a point: 180 twips are 9 points.
        f.setFontPointSize(*cf.twips / 20.0);
    }
    if (cf.bold) {
        f.setFontWeight(*cf.bold ? QFont::Bold : QFont::Normal);
    }
    if (cf.italic) {
        f.setFontItalic(*cf.italic);
    }
    if (cf.underline) {
        f.setFontUnderline(*cf.underline);
    }
    return f;
}

}  // namespace

void RichEdit::SetSelectionCharFormat(const CharFormat& cf) const {
    PostToWidget<QTextEdit>(h_, [cf](QTextEdit* r) {
        QTextCharFormat f = ToQtCharFormat(cf);
        QTextCursor c = r->textCursor();
        c.mergeCharFormat(f);
        // The cursor `c` is a copy. With nothing selected, the format must go to the widget's own
        // cursor, where ReplaceSel and the user's typing pick it up.
        r->mergeCurrentCharFormat(f);
    });
}

void RichEdit::ReplaceSel(std::string_view text) const {
    // No format is given, so the new text takes the one current at the cursor, such as that set by
    // SetSelectionCharFormat.
    PostToWidget<QTextEdit>(h_,
                            [t = ToQtLines(text)](QTextEdit* r) { r->textCursor().insertText(t); });
}

void RichEdit::AppendLine(std::string_view text, COLORREF color) const {
    PostToWidget<QTextEdit>(h_, [t = ToQtLines(text), color](QTextEdit* r) {
        QTextCursor c(r->document());
        c.movePosition(QTextCursor::End);
        // A new format with nothing but the colour, so font and style of the line before do not
        // carry over.
        QTextCharFormat f;
        f.setForeground(ToQColor(color));
        // The break goes in front of the new line, not after it, so there is no empty line at the
        // end. Appending "a" and then "b" gives "a\nb".
        if (!r->document()->isEmpty()) {
            c.insertBlock();
        }
        c.insertText(t, f);
        // The caret moves to the end so that the control scrolls to the new line; a selection the
        // user had is dropped.
        r->setTextCursor(c);
        r->ensureCursorVisible();
    });
}

void RichEdit::AppendText(std::string_view text, const CharFormat& cf) const {
    // Starts no new line, unlike AppendLine: the text continues the last one, and breaks must be
    // in the text itself.
    PostToWidget<QTextEdit>(h_, [t = ToQtLines(text), cf](QTextEdit* r) {
        QTextCursor c(r->document());
        c.movePosition(QTextCursor::End);
        // insertText with a format uses that format alone, merged with
        // nothing before it.
        c.insertText(t, ToQtCharFormat(cf));
        r->setTextCursor(c);
        r->ensureCursorVisible();
    });
}

std::optional<RichEdit::CharFormat> RichEdit::GetCharFormatAt(int pos) const {
    return WithWidget<std::optional<CharFormat>, QTextEdit>(
        h_, [pos](QTextEdit* r) -> std::optional<CharFormat> {
            const int len = static_cast<int>(r->toPlainText().size());
            // The position names a character, so the last valid one is len - 1, and an empty
            // control has none.
            if (pos < 0 || pos >= len) {
                return std::nullopt;
            }
            QTextCursor c(r->document());
            c.setPosition(pos + 1);  // charFormat() is the character before the cursor
            const QTextCharFormat f = c.charFormat();
            const QFont font = r->font();
            CharFormat out;
            // A text format holds only what was set on it. Where a property is missing, the
            // control's palette or font gives what is seen on the screen, so each field of the
            // result is filled.
            const QColor color = f.hasProperty(QTextFormat::ForegroundBrush)
                                     ? f.foreground().color()
                                     : r->palette().color(QPalette::Text);
            out.color = RGB(color.red(), color.green(), color.blue());
            const QStringList families = f.fontFamilies().toStringList();
            out.face = FromQ(families.isEmpty() ? font.family() : families.front());
            const double points =
                f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : font.pointSizeF();
            // The half added before the cut rounds to the nearest twip: 8.33 points are 166.6
            // twips and give 167.
            out.twips = static_cast<int>(points * 20.0 + 0.5);
            // Any weight from bold upwards counts as bold, since CharFormat has just a yes or no.
            out.bold = f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() >= QFont::Bold
                                                              : font.bold();
            out.italic = f.hasProperty(QTextFormat::FontItalic) ? f.fontItalic() : font.italic();
            out.underline =
                f.hasProperty(QTextFormat::FontUnderline) ? f.fontUnderline() : font.underline();
            return out;
        });
}

// --- ComboBox -----------------------------------------------------------------------------------

int ComboBox::AddString(std::string_view text) const {
    std::string s(text);
    return WithWidget<int, QComboBox>(h_, [s](QComboBox* c) {
        int index = c->count();
        // The "plSort" property on the widget marks a sorted list. Without it the item goes to the
        // end.
        if (c->property("plSort").toBool()) {
            // CBS_SORT: case-insensitive order, an equal text goes after.
            index = 0;
            // Stops at the first item greater than the new text: "b" added to "a", "C" gets index
            // 1. This relies on the list being in order already, which InsertString does not look
            // after.
            while (index < c->count() &&
                   pl::str::CompareNoCase(FromQ(c->itemText(index)), s) <= 0) {
                ++index;
            }
        }
        InsertKeepingNoSelection(c, index, Q(s));
        return index;
    });
}

int ComboBox::InsertString(int index, std::string_view text) const {
    return WithWidget<int, QComboBox>(h_, [index, t = Q(text)](QComboBox* c) {
        // Any index out of range, -1 included, appends. The sort mark is not looked at, and the
        // place really used is returned.
        int at = index < 0 || index > c->count() ? c->count() : index;
        InsertKeepingNoSelection(c, at, t);
        return at;
    });
}

// Gives the number of items left, not the index removed, as CB_DELETESTRING does.
int ComboBox::DeleteString(int index) const {
    return WithWidget<int, QComboBox>(h_, [index](QComboBox* c) {
        if (index < 0 || index >= c->count()) {
            return CB_ERR;
        }
        c->removeItem(index);
        return c->count();
    });
}

void ComboBox::ResetContent() const {
    PostToWidget<QComboBox>(h_, [](QComboBox* c) { c->clear(); });
}

int ComboBox::GetCount() const {
    return WithWidget<int, QComboBox>(h_, [](QComboBox* c) { return c->count(); });
}

int ComboBox::GetCurSel() const {
    Hwnd h = h_;
    // The lookup is done here and not by WithWidget, whose empty value for a dead handle, 0, would
    // read as "first item selected". SetCurSel and SetItemData do the same for their results.
    return detail::GuiGet([h] {
        auto* c = dynamic_cast<QComboBox*>(detail::WidgetOf(h));
        if (c == nullptr) {
            return CB_ERR;
        }
        // A drop-down whose text was typed over has no selection any more.
        const int index = c->currentIndex();
        if (c->isEditable() && index >= 0 && c->currentText() != c->itemText(index)) {
            return CB_ERR;
        }
        return index;
    });
}

int ComboBox::SetCurSel(int index) const {
    Hwnd h = h_;
    return detail::GuiGet([h, index] {
        auto* c = dynamic_cast<QComboBox*>(detail::WidgetOf(h));
        if (c == nullptr) {
            return CB_ERR;
        }
        // An index of -1 is the normal way to clear the selection, and it returns CB_ERR too, as
        // on Windows. Any other index out of range also clears it and does not leave the old one.
        if (index < 0 || index >= c->count()) {
            c->setCurrentIndex(-1);
            return CB_ERR;
        }
        c->setCurrentIndex(index);  // raises currentIndexChanged only
        return index;
    });
}

std::string ComboBox::GetLBText(int index) const {
    return WithWidget<std::string, QComboBox>(h_, [index](QComboBox* c) -> std::string {
        // An index out of range gives an empty text, the same as an item whose text is empty;
        // compare with GetCount to tell them apart.
        if (index < 0 || index >= c->count()) {
            return {};
        }
        return FromQ(c->itemText(index));
    });
}

int ComboBox::FindString(int startAfter, std::string_view prefix) const {
    return FindComboItem(h_, startAfter, prefix, false);
}

int ComboBox::FindStringExact(int startAfter, std::string_view text) const {
    return FindComboItem(h_, startAfter, text, true);
}

int ComboBox::SetItemData(int index, DWORD_PTR data) const {
    Hwnd h = h_;
    return detail::GuiGet([h, index, data] {
        auto* c = dynamic_cast<QComboBox*>(detail::WidgetOf(h));
        if (c == nullptr || index < 0 || index >= c->count()) {
            return CB_ERR;
        }
        // Kept under Qt's default user role, where GetItemData reads it. It belongs to the item,
        // so it moves along when items are inserted or removed before it.
        c->setItemData(index, QVariant::fromValue<qulonglong>(data));
        return 0;
    });
}

DWORD_PTR ComboBox::GetItemData(int index) const {
    return WithWidget<DWORD_PTR, QComboBox>(h_, [index](QComboBox* c) -> DWORD_PTR {
        if (index < 0 || index >= c->count()) {
            // CB_ERR becomes the largest DWORD_PTR, so data of that same value cannot be told from
            // a bad index.
            return static_cast<DWORD_PTR>(CB_ERR);
        }
        // An item that never got data has an invalid QVariant, which converts to 0.
        return static_cast<DWORD_PTR>(c->itemData(index).toULongLong());
    });
}

// --- ListCtrl ------------------------------------------------------------------------------------

void ListCtrl::SetExtendedStyle(DWORD exStyle) const {
    PostToWidget<detail::ListWidget>(h_, [exStyle](detail::ListWidget* l) {
        // Kept on the widget because InsertItem and AppendRows look here to decide whether new
        // rows get a check box. The value replaces the old style as a whole.
        l->exStyle = exStyle;
        l->setShowGrid((exStyle & LVS_EX_GRIDLINES) != 0);
        bool checks = (exStyle & LVS_EX_CHECKBOXES) != 0;
        // Changing flags and check states raises itemChanged, which would look like the user
        // changing checks.
        QSignalBlocker block(l);
        for (int r = 0; r < l->rowCount(); ++r) {
            if (QTableWidgetItem* it = l->item(r, 0)) {
                it->setFlags(checks ? it->flags() | Qt::ItemIsUserCheckable
                                    : it->flags() & ~Qt::ItemIsUserCheckable);
                if (checks) {
                    // The shadow has one entry per row with its check state, so the boxes come up
                    // with the marks the rows have. The methods that add or remove rows must keep
                    // both the same length, or this index is wrong.
                    it->setCheckState(l->shadow[static_cast<std::size_t>(r)] ? Qt::Checked
                                                                             : Qt::Unchecked);
                }
            }
        }
    });
}

int ListCtrl::InsertColumn(int col, std::string_view heading, int format, int width) const {
    return WithWidget<int, detail::ListWidget>(
        h_, [col, t = Q(heading), format, width](detail::ListWidget* l) {
            // A column number out of range moves to the nearest end, and the place really used is
            // returned.
            int at = std::clamp(col, 0, l->columnCount());
            l->insertColumn(at);
            auto* item = new QTableWidgetItem(t);
            // The alignment is set on the heading; AppendRows reads it from there for the cells it
            // makes.
            item->setTextAlignment(format == LVCFMT_CENTER  ? Qt::AlignCenter
                                   : format == LVCFMT_RIGHT ? (Qt::AlignRight | Qt::AlignVCenter)
                                                            : (Qt::AlignLeft | Qt::AlignVCenter));
            l->setHorizontalHeaderItem(at, item);
            // A negative width leaves the column at Qt's default.
            if (width >= 0) {
                l->setColumnWidth(at, width);
            }
            return at;
        });
}

int ListCtrl::InsertItem(int row, std::string_view text) const {
    return WithWidget<int, detail::ListWidget>(h_, [row, t = Q(text)](detail::ListWidget* l) {
        // A row out of range, -1 included, is added at the end.
        int at = row < 0 || row > l->rowCount() ? l->rowCount() : row;
        QSignalBlocker block(l);  // a new row is no state change
        l->insertRow(at);
        auto* item = new QTableWidgetItem(t);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        if (l->exStyle & LVS_EX_CHECKBOXES) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
        l->setItem(at, 0, item);
        // The new entry goes in at the same index as the row, so the check marks of the rows below
        // move down with them.
        l->shadow.insert(l->shadow.begin() + at, false);
        return at;
    });
}

bool ListCtrl::SetItemText(int row, int col, std::string_view text) const {
    return WithWidget<bool, detail::ListWidget>(h_, [row, col, t = Q(text)](detail::ListWidget* l) {
        if (row < 0 || row >= l->rowCount() || col < 0 || col >= std::max(1, l->columnCount())) {
            return false;
        }
        // InsertItem makes a cell for column 0 only, and AppendRows skips empty ones, so the
        // others are made here when they first get a text.
        if (QTableWidgetItem* it = l->item(row, col)) {
            it->setText(t);
        } else {
            auto* item = new QTableWidgetItem(t);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            l->setItem(row, col, item);
        }
        return true;
    });
}

std::string ListCtrl::GetItemText(int row, int col) const {
    return WithWidget<std::string, detail::ListWidget>(
        h_, [row, col](detail::ListWidget* l) -> std::string {
            // item() gives null both for a place outside the table and for a cell that never got a
            // text; either reads as empty.
            QTableWidgetItem* it = l->item(row, col);
            return it == nullptr ? std::string() : FromQ(it->text());
        });
}

bool ListCtrl::SetCheck(int row, bool checked) const {
    return WithWidget<bool, detail::ListWidget>(h_, [row, checked](detail::ListWidget* l) {
        // The check box is in column 0, and a row out of range has no item there. No signal
        // blocker is used, because the shadow is brought up to date through itemChanged.
        QTableWidgetItem* it = l->item(row, 0);
        if (it == nullptr) {
            return false;
        }
        // itemChanged follows and, through the shadow, LVN_ITEMCHANGED.
        it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        return true;
    });
}

bool ListCtrl::GetCheck(int row) const {
    return WithWidget<bool, detail::ListWidget>(h_, [row](detail::ListWidget* l) {
        // Answered from the shadow, not from the cell. The sign is tested before the cast, since a
        // negative row would turn into a huge index.
        return row >= 0 && static_cast<std::size_t>(row) < l->shadow.size() &&
               l->shadow[static_cast<std::size_t>(row)];
    });
}

bool ListCtrl::DeleteAllItems() const {
    return WithWidget<bool, detail::ListWidget>(h_, [](detail::ListWidget* l) {
        QSignalBlocker block(l);
        // Takes the rows away and leaves the columns with their headings. The shadow must be
        // emptied with them.
        l->setRowCount(0);
        l->shadow.clear();
        return true;
    });
}

int ListCtrl::AppendRows(const std::vector<std::vector<std::string>>& rows) const {
    // The rows are captured by reference, not copied. That works because WithWidget returns the
    // lambda's result, so the lambda has finished before the caller's vector can go away.
    return WithWidget<int, detail::ListWidget>(h_, [&rows](detail::ListWidget* l) {
        QSignalBlocker block(l);  // new rows are no state change
        // The former state is put back at the end, so a caller who had switched painting off finds
        // it still off.
        const bool updates = l->updatesEnabled();
        l->setUpdatesEnabled(false);
        const int base = l->rowCount();
        const int columns = std::max(1, l->columnCount());
        // The table grows once for all the rows, not once per row. With 3 rows there and 2 to add,
        // it goes to 5 and the filling starts at row 3.
        l->setRowCount(base + static_cast<int>(rows.size()));
        std::vector<Qt::Alignment> align(static_cast<std::size_t>(columns),
                                         Qt::AlignLeft | Qt::AlignVCenter);
        for (int c = 0; c < columns; ++c) {
            if (QTableWidgetItem* head = l->horizontalHeaderItem(c)) {
                align[static_cast<std::size_t>(c)] = Qt::Alignment(head->textAlignment());
            }
        }
        const bool checks = (l->exStyle & LVS_EX_CHECKBOXES) != 0;
        int r = base;
        for (const std::vector<std::string>& row : rows) {
            for (int c = 0; c < columns; ++c) {
                const std::size_t col = static_cast<std::size_t>(c);
                // An empty or missing cell gets no item, which saves objects in long lists;
                // GetItemText reads it as empty. Column 0 gets one regardless, because the check
                // box and SetCheck need it. Texts beyond the last column are dropped.
                if (c > 0 && (col >= row.size() || row[col].empty())) {
                    continue;
                }
                auto* item = new QTableWidgetItem(col < row.size() ? Q(row[col]) : QString());
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                item->setTextAlignment(align[col]);
                if (c == 0 && checks) {
                    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                    item->setCheckState(Qt::Unchecked);
                }
                l->setItem(r, c, item);
            }
            ++r;
        }
        // Resizing keeps the marks of the rows that were there and adds unchecked entries for the
        // new ones.
        l->shadow.resize(static_cast<std::size_t>(l->rowCount()), false);
        l->setUpdatesEnabled(updates);
        return static_cast<int>(rows.size());
    });
}

bool ListCtrl::DeleteItem(int row) const {
    return WithWidget<bool, detail::ListWidget>(h_, [row](detail::ListWidget* l) {
        if (row < 0 || row >= l->rowCount()) {
            return false;
        }
        QSignalBlocker block(l);
        // Row and shadow entry go together, or the marks of the rows below would be off by one.
        l->removeRow(row);
        l->shadow.erase(l->shadow.begin() + row);
        return true;
    });
}

int ListCtrl::GetItemCount() const {
    return WithWidget<int, detail::ListWidget>(h_,
                                               [](detail::ListWidget* l) { return l->rowCount(); });
}

int ListCtrl::GetSelectionMark() const {
    Hwnd h = h_;
    return detail::GuiGet([h] {
        auto* l = dynamic_cast<detail::ListWidget*>(detail::WidgetOf(h));
        // Qt's current row serves as the selection mark; it is -1 when there is none or the handle
        // is dead.
        return l == nullptr ? -1 : l->currentRow();
    });
}

int ListCtrl::SetSelectionMark(int row) const {
    Hwnd h = h_;
    return detail::GuiGet([h, row] {
        auto* l = dynamic_cast<detail::ListWidget*>(detail::WidgetOf(h));
        if (l == nullptr) {
            return -1;
        }
        // Read before the move, because the former mark is the result. Depending on the selection
        // mode, setCurrentCell may select the cell as well.
        int old = l->currentRow();
        l->setCurrentCell(row, 0);
        return old;
    });
}

// --- DateTimeCtrl
// ---------------------------------------------------------------------------------

bool DateTimeCtrl::GetTime(SYSTEMTIME& st) const {
    Hwnd h = h_;
    // Date and time fields as shown: no time-zone conversion on either side.
    auto dt = detail::GuiGet([h]() -> std::optional<std::pair<QDate, QTime>> {
        auto* e = dynamic_cast<QDateTimeEdit*>(detail::WidgetOf(h));
        if (e == nullptr) {
            return std::nullopt;
        }
        return std::make_pair(e->date(), e->time());
    });
    // On a dead handle or another kind of widget, `st` is left as it was.
    if (!dt) {
        return false;
    }
    const QDate& d = dt->first;
    const QTime& t = dt->second;
    st.wYear = static_cast<WORD>(d.year());
    st.wMonth = static_cast<WORD>(d.month());
    // Qt counts Monday as 1 to Sunday as 7, while SYSTEMTIME has Sunday as 0: 7 % 7 = 0, and the
    // other days keep their number.
    st.wDayOfWeek = static_cast<WORD>(d.dayOfWeek() % 7);
    st.wDay = static_cast<WORD>(d.day());
    st.wHour = static_cast<WORD>(t.hour());
    st.wMinute = static_cast<WORD>(t.minute());
    st.wSecond = static_cast<WORD>(t.second());
    st.wMilliseconds = static_cast<WORD>(t.msec());
    return true;
}

bool DateTimeCtrl::SetTime(const SYSTEMTIME& st) const {
    // The checks need no widget, so an impossible date such as 31 February, or second 60, is
    // refused before the control is touched. wDayOfWeek is not read, as the date decides it.
    QDate d(st.wYear, st.wMonth, st.wDay);
    QTime t(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
    if (!d.isValid() || !t.isValid()) {
        return false;
    }
    return WithWidget<bool, QDateTimeEdit>(h_, [d, t](QDateTimeEdit* e) {
        QSignalBlocker quiet(e);  // DTN_DATETIMECHANGE is the user's, as on Windows
        e->setDate(d);
        e->setTime(t);
        return true;
    });
}

// --- Progress ------------------------------------------------------------------------------------

void Progress::SetRange(int lower, int upper) const {
    PostToWidget<QProgressBar>(h_, [lower, upper](QProgressBar* p) { p->setRange(lower, upper); });
}

int Progress::SetPos(int pos) const {
    return WithWidget<int, QProgressBar>(h_, [pos](QProgressBar* p) {
        // A Qt bar that is new or was reset has a value one below its minimum: a new one from 0 to
        // 100 holds -1. Callers are given the minimum then; GetPos and StepIt do the same.
        int old = p->value() < p->minimum() ? p->minimum() : p->value();
        // QProgressBar ignores a value outside its range, so without the clamp a position past the
        // end would leave the bar where it was.
        p->setValue(std::clamp(pos, p->minimum(), p->maximum()));
        return old;
    });
}

int Progress::GetPos() const {
    return WithWidget<int, QProgressBar>(
        h_, [](QProgressBar* p) { return std::max(p->value(), p->minimum()); });
}

void Progress::SetStep(int step) const {
    // QProgressBar has no step of its own, so the number is kept as a property on the widget,
    // where StepIt finds it.
    PostToWidget<QProgressBar>(h_, [step](QProgressBar* p) { p->setProperty("plStep", step); });
}

int Progress::StepIt() const {
    return WithWidget<int, QProgressBar>(h_, [](QProgressBar* p) {
        QVariant v = p->property("plStep");
        // 10 is the step of a Windows progress bar that was never given one.
        int step = v.isValid() ? v.toInt() : 10;
        int old = std::max(p->value(), p->minimum());
        int next = old + step;
        if (next > p->maximum()) {
            // Past the end the bar starts over, as the Windows control does.
            next = p->minimum() + (next - p->maximum());
        }
        p->setValue(next);
        return old;
    });
}

// --- Static
// ---------------------------------------------------------------------------------------

void Static::SetBitmap(const QImage& image) const {
    // The picture travels as a QImage and becomes a QPixmap inside the lambda, since pixmaps
    // belong to the GUI thread.
    PostToWidget<QLabel>(h_, [image](QLabel* l) { l->setPixmap(QPixmap::fromImage(image)); });
}

void Static::SetTextColor(COLORREF color) const {
    PostToWidget<detail::StaticWidget>(
        h_, [color](detail::StaticWidget* s) { s->SetTextColor(ToQColor(color)); });
}

void Static::SetBackColor(COLORREF color) const {
    PostToWidget<detail::StaticWidget>(
        h_, [color](detail::StaticWidget* s) { s->SetBackColor(ToQColor(color)); });
}

void Static::SetDisabledBackColor(COLORREF color) const {
    PostToWidget<detail::StaticWidget>(
        h_, [color](detail::StaticWidget* s) { s->SetDisabledBackColor(ToQColor(color)); });
}

void Static::SetFont(std::optional<FontSpecPx> font) const {
    Hwnd h = h_;
    PostToWidget<detail::StaticWidget>(h, [font, h](detail::StaticWidget* s) {
        // The parent's font is handed over along with the wanted one; a control without a parent
        // gives its own instead.
        QWidget* parent = s->parentWidget();
        s->SetOwnFont(font, parent != nullptr ? parent->font() : s->font());
        (void)h;
    });
}

std::optional<FontSpecPx> Static::GetOwnFont() const {
    return WithWidget<std::optional<FontSpecPx>, detail::StaticWidget>(
        h_, [](detail::StaticWidget* s) { return s->OwnFont(); });
}

}  // namespace pl::ui
