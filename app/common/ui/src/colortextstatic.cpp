// CColorText_Static (common/ui/colortextstatic.h). Brushes and the erase
// handling of the Windows control have no counterpart: the control paints
// its background from the colours it is given.
#include "common/ui/colortextstatic.h"

#include "pl/ui/templates.h"

using namespace pl;
using namespace pl::ui;

CColorText_Static::CColorText_Static() {
    SetBackColor(kButtonFace);
    SetTextColor(RGB(0, 0, 0));
}

bool CColorText_Static::Attach(Dialog& dialog, int id) {
    if (!dialog.SubclassDlgItem(id, *this)) {
        return false;
    }
    Apply(true, true);
    return true;
}

bool CColorText_Static::Create(std::string_view text, DWORD style, const RECT& rect, Wnd* parent,
                               int id) {
    if (parent == nullptr || IsWindow(GetSafeHwnd())) {
        return false;
    }
    std::string t(text);
    CtlSpec spec{id,
                 (style & SS_TYPEMASK) == SS_CENTER  ? Ctl::CText
                 : (style & SS_TYPEMASK) == SS_RIGHT ? Ctl::RText
                                                     : Ctl::LText,
                 t.c_str(), DluRect{}, style | WS_CHILD};
    Hwnd h = CreateControl(parent->GetSafeHwnd(), spec, rect);
    if (h == Hwnd::Null || !SubclassWindow(h, *this)) {
        return false;
    }
    Apply(true, true);
    return true;
}

void CColorText_Static::SetBackColor(COLORREF color) {
    back_ = color;
    backSet_ = true;
    Apply(true, false);
}

void CColorText_Static::SetTextColor(COLORREF color) {
    text_ = color;
    Apply(true, false);
}

void CColorText_Static::SetPointFont(int tenths, std::string_view face, bool redraw) {
    // The old font goes first; a font that cannot be made leaves none.
    font_.reset();
    if (tenths > 0 && FaceUsable(face)) {
        font_ = PointFont(tenths, face);
    }
    if (redraw) {
        Apply(false, true);
    } else if (IsWindow(GetSafeHwnd())) {
        Control().SetFont(font_);
    }
}

void CColorText_Static::SetLogFont(const ColorStaticLogFont& lf) {
    font_.reset();
    if (lf.heightTenths > 0 && FaceUsable(lf.face)) {
        FontSpecPx f = PointFont(lf.heightTenths, lf.face);
        f.weight = lf.weight;
        f.italic = lf.italic;
        f.underline = lf.underline;
        font_ = f;
    }
    Apply(false, true);
}

void CColorText_Static::SetFontFrom(const FontSpecPx& font) {
    // The source font's face and size as they are: read as tenths of a point
    // its pixel height would shrink the caption to a fraction.
    font_.reset();
    if (font.height != 0 && FaceUsable(font.face)) {
        font_ = font;
    }
    Apply(false, true);
}

void CColorText_Static::Apply(bool colours, bool font) {
    if (!IsWindow(GetSafeHwnd())) {
        return;  // kept until the control exists
    }
    Static s = Control();
    if (colours) {
        s.SetTextColor(text_);
        s.SetBackColor(back_);
        s.SetDisabledBackColor(disabledBack_);
    }
    if (font) {
        s.SetFont(font_);
    }
}
