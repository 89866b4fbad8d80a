// pl/ui/paint.h: the device context of OnPaint and of overlay painters.
//
// A DC wraps a QPainter for the duration of one paint on the GUI thread; it
// is never kept. GDI's state machine is kept: a selected pen, brush and font,
// a text colour, a background colour and mode, a current position.
//
// Fonts as CreateFont describes them: a negative height is a character
// height (pixel size |h|); a positive height is a cell height, scaled by
// em / (ascent + descent); weights 400/700/900 are Qt 6's weight numbers.
// Point fonts take tenths of a point at 96 dpi.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pl/win.h"

class QPainter;
class QImage;
class QFont;

namespace pl::ui {

struct FontSpecPx {
    std::string face = "MS Shell Dlg";  // CP936; mapped as dialog faces are
    int height = -12;                   // CreateFont's lfHeight
    int weight = FW_NORMAL;
    bool italic = false;
    bool underline = false;
    friend bool operator==(const FontSpecPx&, const FontSpecPx&) = default;
};
// A font of `tenths` tenths of a point (CreatePointFont): height -MulDiv(tenths, 96, 720).
FontSpecPx PointFont(int tenths, std::string_view face);
// The Qt font of a description.
QFont MakeQFont(const FontSpecPx& spec);

struct Pen {
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};
struct Brush {
    bool hollow = false;
    COLORREF color = 0;
};

class DC {
  public:
    explicit DC(QPainter& painter);
    ~DC();
    DC(const DC&) = delete;
    DC& operator=(const DC&) = delete;

    QPainter& painter() { return p_; }

    void FillSolidRect(const RECT& rc, COLORREF color);
    void SelectPen(const Pen& pen);
    void SelectBrush(const Brush& brush);
    void SelectFont(const FontSpecPx& font);
    COLORREF SetTextColor(COLORREF color);
    COLORREF SetBkColor(COLORREF color);
    int SetBkMode(int mode);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Rectangle(const RECT& rc);
    void Ellipse(const RECT& rc);
    void Polyline(const std::vector<POINT>& points);
    void TextOut(int x, int y, std::string_view text);
    // DT_LEFT/CENTER/RIGHT, DT_VCENTER/BOTTOM, DT_SINGLELINE, DT_WORDBREAK.
    void DrawText(std::string_view text, const RECT& rc, UINT format);
    SIZE GetTextExtent(std::string_view text);
    // Stretches the image into dst.
    void DrawImage(const QImage& image, const RECT& dst);
    void DrawIcon(int x, int y, const QImage& icon);

  private:
    QPainter& p_;
    COLORREF textColor_ = 0;
    COLORREF bkColor_ = RGB(255, 255, 255);
    int bkMode_ = OPAQUE;
    POINT pos_{};
};

}  // namespace pl::ui
