// LayoutProblems (pl/test/uitest.h): what a user would see wrong in a shown
// dialog laid out from its template.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QWidget>
#include <cstdio>

#include "gui.h"
#include "pl/test/uitest.h"
#include "pl/ui/qtext.h"

namespace pl::test {

namespace ud = pl::ui::detail;

namespace {

// Writes the id, position and size, for example "7 (10,20 75x23)". Five numbers of at most 11
// characters each and the punctuation fit the buffer.
std::string Describe(int id, const QRect& r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%d (%d,%d %dx%d)", id, r.x(), r.y(), r.width(), r.height());
    return buf;
}

// The width a control needs for its caption, or 0 when it shows none.
int NeededWidth(QWidget* w) {
    const QFontMetrics fm(w->font());
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        // A check box draws its mark and a gap before the text, so both widths from the current
        // style are added to the caption's.
        const int indicator = w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                              w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
        return box->text().isEmpty() ? 0 : fm.horizontalAdvance(box->text()) + indicator;
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        return button->text().isEmpty() ? 0 : fm.horizontalAdvance(button->text()) + 4;
    }
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
        return group->title().isEmpty() ? 0 : fm.horizontalAdvance(group->title()) + 8;
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
        // A wrapping label can break its text over several lines, so its one-line width says
        // nothing about the fit.
        return label->text().isEmpty() || label->wordWrap() ? 0
                                                            : fm.horizontalAdvance(label->text());
    }
    // Edits, lists and the like have no caption; 0 can never exceed a control's width.
    return 0;
}

}  // namespace

// First checks each visible control by itself, against the client area and its caption, then each
// pair of them. The dialog must be shown: Qt reports the children of a hidden window as not
// visible, and they would all be skipped.
std::vector<std::string> LayoutProblems(const pl::ui::Dialog& dlg) {
    std::vector<std::string> problems;
    QWidget* top = ud::WidgetOf(dlg.GetSafeHwnd());
    if (top == nullptr) {
        return {"the dialog has no window"};
    }
    const QRect client(0, 0, top->width(), top->height());
    struct Shown {
        int id;
        QRect rect;
        bool group;
    };
    std::vector<Shown> shown;
    for (const pl::ui::CtlSpec& spec : dlg.Template().controls) {
        QWidget* w = ud::WidgetOf(pl::ui::GetDlgItem(dlg.GetSafeHwnd(), spec.id));
        // Hidden controls take no part, so controls that share a place and are shown in turn are
        // no overlap.
        if (w == nullptr || !w->isVisible()) {
            continue;
        }
        const QRect r = w->geometry();
        if (!client.contains(r)) {
            problems.push_back(Describe(spec.id, r) + " leaves the client area");
        }
        const int needed = NeededWidth(w);
        if (needed > r.width()) {
            problems.push_back(Describe(spec.id, r) + " caption needs " + std::to_string(needed) +
                               " px");
        }
        shown.push_back({spec.id, r, qobject_cast<QGroupBox*>(w) != nullptr});
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Starting at i + 1 visits each pair once and never compares a control with itself.
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            const Shown& a = shown[i];
            const Shown& b = shown[j];
            // Touching edges do not intersect: a control at x = 0 of width 50 ends at pixel 49,
            // and its neighbour may start at 50.
            if (!a.rect.intersects(b.rect)) {
                continue;
            }
            // A frame and a control may overlap when the control lies wholly inside. One that
            // crosses the border is reported, whichever of the two comes first in the template.
            if (a.group != b.group) {
                const Shown& g = a.group ? a : b;
                const Shown& c = a.group ? b : a;
                if (!g.rect.contains(c.rect)) {
                    problems.push_back(Describe(c.id, c.rect) + " leaves its group " +
                                       Describe(g.id, g.rect));
                }
                continue;
            }
            if (a.group && b.group) {
                // Group frames may nest in either direction, but may not cross.
                if (!a.rect.contains(b.rect) && !b.rect.contains(a.rect)) {
                    problems.push_back(Describe(a.id, a.rect) + " overlaps group " +
                                       Describe(b.id, b.rect));
                }
                continue;
            }
            problems.push_back(Describe(a.id, a.rect) + " overlaps " + Describe(b.id, b.rect));
        }
    }
    return problems;
}

}  // namespace pl::test
