// common/ui/colortextstatic.h - CColorText_Static, the coloured caption
// control of the settings window and the operator panel.
//
// A static text with its own text colour, background colour and font. It is
// attached to a dialog's static control with Attach (SubclassDlgItem) or
// made with Create; colours and font set before that are kept and applied
// when it attaches, without a repaint call. Enabled, the control shows its
// background colour; disabled, the disabled background (200, 200, 200)
// whatever background was set; the text colour in both states.
//
// Fonts: SetPointFont and SetLogFont take sizes in tenths of a point. A face
// that cannot be used (neither installed nor one of the Windows faces the
// station maps, empty, longer than 31 bytes) or a size not above 0 leaves the
// control without an own font, so the dialog's font shows. SetFontFrom
// copies another font's face and size as they are.
//
// Call from the thread that owns the dialog (the GUI thread for the settings
// window and the operator panel).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pl/ui/controls.h"
#include "pl/ui/dialog.h"
#include "pl/ui/paint.h"
#include "pl/ui/wnd.h"

// A font description whose height is in tenths of a point.
struct ColorStaticLogFont {
    int heightTenths = 90;
    int weight = pl::FW_NORMAL;
    bool italic = false;
    bool underline = false;
    std::string face;  // CP936
};

class CColorText_Static : public pl::ui::Wnd {
  public:
    static constexpr pl::COLORREF kButtonFace = pl::RGB(240, 240, 240);
    static constexpr pl::COLORREF kDisabledBack = pl::RGB(200, 200, 200);

    CColorText_Static();

    // SubclassDlgItem: takes over control `id` of the dialog and applies the
    // colours and font kept so far. false when there is no such control.
    bool Attach(pl::ui::Dialog& dialog, int id);
    // A static control of its own in `parent` (pixel rectangle).
    bool Create(std::string_view text, pl::DWORD style, const pl::RECT& rect, pl::ui::Wnd* parent,
                int id);

    void SetBackColor(pl::COLORREF color);
    void SetTextColor(pl::COLORREF color);
    virtual void SetPointFont(int tenths, std::string_view face, bool redraw = true);
    virtual void SetFontFrom(const pl::ui::FontSpecPx& font);
    virtual void SetLogFont(const ColorStaticLogFont& font);

    pl::COLORREF BackColor() const { return back_; }
    pl::COLORREF TextColor() const { return text_; }
    bool BackSet() const { return backSet_; }
    const std::optional<pl::ui::FontSpecPx>& OwnFont() const { return font_; }

  private:
    // Hands everything kept to the control, when there is one.
    void Apply(bool colours, bool font);
    pl::ui::Static Control() const { return pl::ui::Static(GetSafeHwnd()); }

    bool backSet_ = false;
    pl::COLORREF disabledBack_ = kDisabledBack;
    pl::COLORREF back_ = kButtonFace;
    pl::COLORREF text_ = 0;
    std::optional<pl::ui::FontSpecPx> font_;
};
