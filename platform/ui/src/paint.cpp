// The device context over QPainter (paint.h).
#include "pl/ui/paint.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <cmath>

#include "pl/ui/qtext.h"
#include "pl/ui/templates.h"

namespace pl::ui {
namespace {

// Carries out GDI-style drawing on a QPainter. Pen, brush and font are set on the painter itself,
// while text colours, background mode and the current position stay in the DC until a call needs
// them. Text calls therefore borrow the painter's pen for their colour and put the selected one
// back. The painter must outlive the DC, whose destructor restores the state its constructor
// saved.
QColor ToQ(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Built from width and height because QRect's corner form counts the right and bottom pixels as
// inside.
QRect ToQ(const RECT& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

}  // namespace

// Takes tenths of a point at 96 dpi: 90 gives 90 * 96 / 720 = 12, stored as -12 because a negative
// height means character height.
FontSpecPx PointFont(int tenths, std::string_view face) {
    FontSpecPx f;
    f.face = std::string(face);
    f.height = -MulDiv(tenths, 96, 720);
    return f;
}

QFont MakeQFont(const FontSpecPx& spec) {
    QFont f(Q(MapFace(spec.face)));
    // Stays in force for a height of 0.
    int px = 12;
    if (spec.height < 0) {
        px = -spec.height;  // a character height
    } else if (spec.height > 0) {
        // A cell height: the em is that part of it the font's ascent and
        // descent leave, as Windows scales it.
        QFont probe = f;
        probe.setPixelSize(spec.height);
        QFontMetrics fm(probe);
        int cell = fm.ascent() + fm.descent();
        // For a height of 16 whose probe measures a cell of 20, 16 * 16 / 20 = 12.8 rounds to 13
        // pixels.
        px = cell > 0 ? static_cast<int>(std::lround(1.0 * spec.height * spec.height / cell))
                      : spec.height;
    }
    f.setPixelSize(std::max(1, px));
    // An unset weight (0 or less) becomes 400, and the clamp keeps to the range Qt accepts.
    f.setWeight(
        static_cast<QFont::Weight>(std::clamp(spec.weight > 0 ? spec.weight : 400, 1, 1000)));
    f.setItalic(spec.italic);
    f.setUnderline(spec.underline);
    return f;
}

DC::DC(QPainter& painter) : p_(painter) {
    p_.save();
}

DC::~DC() {
    p_.restore();
}

void DC::FillSolidRect(const RECT& rc, COLORREF color) {
    p_.fillRect(ToQ(rc), ToQ(color));
    bkColor_ = color;  // GDI's FillSolidRect leaves the colour as background
}

void DC::SelectPen(const Pen& pen) {
    if (pen.style == PS_NULL) {
        p_.setPen(Qt::NoPen);
        return;
    }
    Qt::PenStyle style = pen.style == PS_DASH  ? Qt::DashLine
                         : pen.style == PS_DOT ? Qt::DotLine
                                               : Qt::SolidLine;
    // Width 0 becomes 1, as Qt would take 0 for a cosmetic pen that ignores scaling.
    QPen p(ToQ(pen.color), std::max(1, pen.width), style);
    p.setJoinStyle(Qt::MiterJoin);
    p_.setPen(p);
}

void DC::SelectBrush(const Brush& brush) {
    if (brush.hollow) {
        p_.setBrush(Qt::NoBrush);
    } else {
        p_.setBrush(ToQ(brush.color));
    }
}

void DC::SelectFont(const FontSpecPx& font) {
    p_.setFont(MakeQFont(font));
}

COLORREF DC::SetTextColor(COLORREF color) {
    COLORREF old = textColor_;
    textColor_ = color;
    return old;
}

COLORREF DC::SetBkColor(COLORREF color) {
    COLORREF old = bkColor_;
    bkColor_ = color;
    return old;
}

int DC::SetBkMode(int mode) {
    int old = bkMode_;
    bkMode_ = mode;
    return old;
}

void DC::MoveTo(int x, int y) {
    pos_ = POINT{x, y};
}

void DC::LineTo(int x, int y) {
    p_.drawLine(pos_.x, pos_.y, x, y);
    pos_ = POINT{x, y};
}

void DC::Rectangle(const RECT& rc) {
    // GDI includes the left and top edges and excludes the right and bottom.
    p_.drawRect(rc.left, rc.top, rc.Width() - 1, rc.Height() - 1);
}

// Shrunk by one pixel for the same reason as Rectangle: a right edge of 10 draws up to column 9.
void DC::Ellipse(const RECT& rc) {
    p_.drawEllipse(rc.left, rc.top, rc.Width() - 1, rc.Height() - 1);
}

void DC::Polyline(const std::vector<POINT>& points) {
    QPolygon poly;
    for (const POINT& pt : points) {
        poly << QPoint(pt.x, pt.y);
    }
    p_.drawPolyline(poly);
}

void DC::TextOut(int x, int y, std::string_view text) {
    QString t = Q(text);
    QFontMetrics fm(p_.font());
    if (bkMode_ == OPAQUE) {
        p_.fillRect(QRect(x, y, fm.horizontalAdvance(t), fm.height()), ToQ(bkColor_));
    }
    QPen saved = p_.pen();
    p_.setPen(ToQ(textColor_));
    // Qt places text by its baseline, while y is the top of the line, hence the added ascent.
    p_.drawText(x, y + fm.ascent(), t);
    p_.setPen(saved);
}

void DC::DrawText(std::string_view text, const RECT& rc, UINT format) {
    int flags = 0;
    flags |= (format & DT_CENTER)  ? Qt::AlignHCenter
             : (format & DT_RIGHT) ? Qt::AlignRight
                                   : Qt::AlignLeft;
    // Vertical alignment counts only for single-line text; otherwise the text starts at the top.
    if (format & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
        flags |= (format & DT_VCENTER)  ? Qt::AlignVCenter
                 : (format & DT_BOTTOM) ? Qt::AlignBottom
                                        : Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
    }
    if (format & DT_WORDBREAK) {
        flags |= Qt::TextWordWrap;
    }
    QString t = Q(text);
    // Done before measuring as well as drawing, so the background box and the text break lines
    // alike.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (bkMode_ == OPAQUE) {
        // Only the box the text occupies is filled, not the whole of rc.
        QRect bound = p_.boundingRect(ToQ(rc), flags, t);
        p_.fillRect(bound, ToQ(bkColor_));
    }
    QPen saved = p_.pen();
    p_.setPen(ToQ(textColor_));
    p_.drawText(ToQ(rc), flags, t);
    p_.setPen(saved);
}

// Measures with the font now on the painter, so SelectFont must come first; the size matches the
// background TextOut fills.
SIZE DC::GetTextExtent(std::string_view text) {
    QFontMetrics fm(p_.font());
    return SIZE{fm.horizontalAdvance(Q(text)), fm.height()};
}

void DC::DrawImage(const QImage& image, const RECT& dst) {
    // Scales the image to fill dst; an empty or inverted rectangle draws nothing.
    if (!image.isNull() && dst.Width() > 0 && dst.Height() > 0) {
        p_.drawImage(ToQ(dst), image);
    }
}

void DC::DrawIcon(int x, int y, const QImage& icon) {
    if (!icon.isNull()) {
        p_.drawImage(QPoint(x, y), icon);
    }
}

}  // namespace pl::ui
