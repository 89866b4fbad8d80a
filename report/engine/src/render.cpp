// Drawing prepared labels with cairo and pango (see report/render.h).
//
// All drawing happens in template pixels (96 per inch); each output only
// sets the scale: 0.75 for PDF points, dpi/96 for images. Codes are the one
// exception to "draw what the template says": their modules are snapped to
// whole dots of the label printer (LabelOptions.Dpi), so a thermal printer
// never has to smear a bar across a dot boundary.
#include "report/render.h"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>

#include "report/limits.h"
#include "report/units.h"

namespace report {
namespace {

// MakeLayout puts this after the template's own family, so pango can take glyphs the named font
// lacks from here, and uses it alone when the object names no family.
constexpr const char* kFallbackFamily = "WenQuanYi Micro Hei";

// Held by RenderPdf and RenderSurface around NewContext and DrawPage, because both reach the
// shared font map. Creating surfaces and encoding PNG need no font and stay outside it.
std::mutex& RenderLock() {
    static std::mutex m;
    return m;
}

// One font map for the life of the process, used only under RenderLock:
// fonts are found and loaded once, whichever thread prints.
PangoFontMap* FontMap() {
    static PangoFontMap* map = [] {
        PangoFontMap* m = pango_cairo_font_map_new();
        // The resolution only converts sizes given in points; MakeLayout sets absolute sizes,
        // which it does not touch.
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(m), kPxPerInch);
        return m;
    }();
    return map;
}

// The create call hands over one reference, and this gives it back on every way out of scope,
// exceptions included.
struct ContextDeleter {
    void operator()(PangoContext* c) const { g_object_unref(c); }
};
using ContextPtr = std::unique_ptr<PangoContext, ContextDeleter>;

// Call under RenderLock, since it uses FontMap. One context serves all pages of a PDF.
ContextPtr NewContext() {
    ContextPtr ctx(pango_font_map_create_context(FontMap()));
    cairo_font_options_t* fo = cairo_font_options_create();
    // No hinting: a text must break into the same lines at every scale.
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    // Unhinted metrics keep glyph advances fractional. Rounded to whole output pixels, the same
    // line would have a different width in the PDF and in an image.
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    // The context keeps its own copy of the options, so they can be destroyed right after.
    pango_cairo_context_set_font_options(ctx.get(), fo);
    cairo_font_options_destroy(fo);
    return ctx;
}

// Splits 0xRRGGBB into cairo's 0 to 1 channels: 0xFF8000 gives red 1.0, green 128/255 (about 0.5)
// and blue 0.
void SetColor(cairo_t* cr, Rgb c) {
    cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                         (c & 0xFF) / 255.0);
}

struct LayoutDeleter {
    void operator()(PangoLayout* l) const { g_object_unref(l); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

// Builds the layout DrawMemo and DrawCode measure and show; width, alignment and spacing are left
// to the caller. Call it after EnterRotated, because it takes over the current transform of `cr`.
LayoutPtr MakeLayout(cairo_t* cr, PangoContext* ctx, const FontSpec& font,
                     const std::string& text) {
    // The context is shared by all items, so without this it would still carry the transform of
    // the item drawn before, perhaps a rotated one.
    pango_cairo_update_context(cr, ctx);
    LayoutPtr layout(pango_layout_new(ctx));
    PangoFontDescription* fd = pango_font_description_new();
    const std::string families =
        font.family.empty() ? std::string(kFallbackFamily) : font.family + "," + kFallbackFamily;
    pango_font_description_set_family(fd, families.c_str());
    // An absolute size is in drawing units, here template pixels: 16 px becomes 16 * 1024 = 16384
    // pango units.
    pango_font_description_set_absolute_size(fd, font.heightPx * PANGO_SCALE);
    pango_font_description_set_weight(fd, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(fd, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout.get(), fd);
    pango_font_description_free(fd);
    if (font.underline || font.strikeout) {
        PangoAttrList* attrs = pango_attr_list_new();
        if (font.underline) {
            pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        }
        if (font.strikeout) {
            pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
        }
        // The layout takes its own reference to the list, so the unref below only drops ours. The
        // attributes set no range and therefore cover the whole text.
        pango_layout_set_attributes(layout.get(), attrs);
        pango_attr_list_unref(attrs);
    }
    // Plain text, never markup: "<" and "&" of a data text print as they are.
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    return layout;
}

// Moves the origin to the corner of `box` where the rotated object's own
// x axis starts and returns the object's width and height in that frame.
void EnterRotated(cairo_t* cr, const RectPx& box, int rotation, double* w, double* h) {
    // The caller wraps this in cairo_save and cairo_restore, since the transform stays changed on
    // return.
    switch (rotation) {
        // Local x runs up the page and local y to the right. A box at left 10, top 20, 30 wide and
        // 100 high gets its origin at (10, 120), with w = 100 and h = 30.
        case 90:
            cairo_translate(cr, box.left, box.bottom());
            cairo_rotate(cr, -M_PI / 2);
            *w = box.height;
            *h = box.width;
            break;
        // Upside down: x runs left and y runs up from the bottom right corner, so the sides keep
        // their lengths.
        case 180:
            cairo_translate(cr, box.right(), box.bottom());
            cairo_rotate(cr, M_PI);
            *w = box.width;
            *h = box.height;
            break;
        // Local x runs down the page and local y to the left, so width and height swap as for 90.
        case 270:
            cairo_translate(cr, box.right(), box.top);
            cairo_rotate(cr, M_PI / 2);
            *w = box.height;
            *h = box.width;
            break;
        // Zero and any angle other than the three above are drawn unrotated.
        default:
            cairo_translate(cr, box.left, box.top);
            *w = box.width;
            *h = box.height;
            break;
    }
}

// `sides` is a bit set: 1 left, 2 right, 4 top, 8 bottom, so 15 draws all four and 5 only left and
// top. The lines are centred on the box edge, half their width falling outside. The box is in page
// coordinates, so callers undo a rotation first and draw the frame last, over the content.
void DrawFrame(cairo_t* cr, const RectPx& b, const FrameSpec& f) {
    if (f.sides == 0 || f.width <= 0) {
        return;
    }
    cairo_save(cr);
    SetColor(cr, f.color);
    cairo_set_line_width(cr, f.width);
    // Square caps lengthen each end by half the line width, which fills the corner where two sides
    // meet; butt caps would leave a notch there.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    if (f.sides & 1) {
        cairo_move_to(cr, b.left, b.top);
        cairo_line_to(cr, b.left, b.bottom());
    }
    if (f.sides & 2) {
        cairo_move_to(cr, b.right(), b.top);
        cairo_line_to(cr, b.right(), b.bottom());
    }
    if (f.sides & 4) {
        cairo_move_to(cr, b.left, b.top);
        cairo_line_to(cr, b.right(), b.top);
    }
    if (f.sides & 8) {
        cairo_move_to(cr, b.left, b.bottom());
        cairo_line_to(cr, b.right(), b.bottom());
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

// No value means transparent: what lies beneath stays visible.
void FillBox(cairo_t* cr, const RectPx& b, const std::optional<Rgb>& fill) {
    if (!fill) {
        return;
    }
    SetColor(cr, *fill);
    cairo_rectangle(cr, b.left, b.top, b.width, b.height);
    cairo_fill(cr);
}

// Paints fill, text and frame in that order; an empty text still gets its fill and frame. Only the
// text is turned, as fill and frame use the page box directly.
void DrawMemo(cairo_t* cr, PangoContext* ctx, const PreparedItem& it, const ReportObject& o) {
    FillBox(cr, it.box, o.fill);
    if (!it.text.empty()) {
        cairo_save(cr);
        double w = 0, h = 0;
        EnterRotated(cr, it.box, o.rotation, &w, &h);
        // The clip is set in the rotated frame and lifted by the cairo_restore below. Without
        // `clipped`, a text too large for its box runs over the edge.
        if (o.clipped) {
            cairo_rectangle(cr, 0, 0, w, h);
            cairo_clip(cr);
        }
        LayoutPtr layout = MakeLayout(cr, ctx, o.font, it.text);
        // The gap comes off both sides: a width of 100 with gapX 2 leaves 96. The clamp matters
        // because pango reads a negative width as "no wrapping".
        const double avail = std::max(0.0, w - 2 * o.gapX);
        pango_layout_set_spacing(layout.get(), static_cast<int>(o.lineSpacing * PANGO_SCALE));
        PangoAlignment align = PANGO_ALIGN_LEFT;
        if (o.hAlign == HAlign::Center) {
            align = PANGO_ALIGN_CENTER;
        } else if (o.hAlign == HAlign::Right) {
            align = PANGO_ALIGN_RIGHT;
        }
        pango_layout_set_alignment(layout.get(), align);
        // Block text keeps left alignment and has its wrapped lines stretched, so it needs the
        // width set below; without word wrap it prints like left-aligned text.
        pango_layout_set_justify(layout.get(), o.hAlign == HAlign::Block);
        if (o.wordWrap) {
            pango_layout_set_width(layout.get(), static_cast<int>(avail * PANGO_SCALE));
            // Breaks between words where possible and inside a word only when it does not fit on a
            // line by itself, such as a long serial number.
            pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        }
        PangoRectangle logical;
        // Measured only now because width, wrapping and spacing all change the result. The logical
        // rectangle counts full line heights, so the position does not depend on which letters
        // have descenders.
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        const double lw = static_cast<double>(logical.width) / PANGO_SCALE;
        const double lh = static_cast<double>(logical.height) / PANGO_SCALE;
        // With wrapping on, pango aligns inside `avail`, so the layout itself starts at the gap
        // for every alignment.
        double x = o.gapX;
        if (!o.wordWrap) {
            // Without a width pango aligns lines among themselves only.
            if (o.hAlign == HAlign::Center) {
                x = (w - lw) / 2;
            } else if (o.hAlign == HAlign::Right) {
                x = w - o.gapX - lw;
            }
        }
        // Centring leaves the gap out: h = 40 with a text 50 high gives y = -5, the excess spread
        // evenly above and below. With bottom alignment the excess goes over the top edge.
        double y = o.gapY;
        if (o.vAlign == VAlign::Center) {
            y = (h - lh) / 2;
        } else if (o.vAlign == VAlign::Bottom) {
            y = h - o.gapY - lh;
        }
        SetColor(cr, o.font.color);
        cairo_move_to(cr, x, y);
        pango_cairo_update_layout(cr, layout.get());
        pango_cairo_show_layout(cr, layout.get());
        cairo_restore(cr);
    }
    DrawFrame(cr, it.box, o.frame);
}

// Rounds a paper coordinate onto the printer's dot grid, which starts at
// the paper's corner (the calibration offset moves the picture, not the grid).
double Snap(double v, double dot) {
    // At 203 dpi a dot is 96 / 203, about 0.473 px, so v = 10 is 21.15 dots and becomes 21 dots,
    // about 9.93 px.
    return std::round(v / dot) * dot;
}

// Picks a whole number of printer dots per module, reduces it until the symbol fits, snaps the
// corner to the dot grid and fills the modules in one go. `dot` is the size of one printer dot in
// template pixels.
void DrawCode(cairo_t* cr, PangoContext* ctx, const PreparedItem& it, const ReportObject& o,
              double dot) {
    FillBox(cr, it.box, o.fill);
    const Symbol& sym = it.symbol;
    // Nothing to encode leaves just fill and frame; the width test also keeps totalW above from
    // being zero as a divisor for a linear code.
    if (sym.rects.empty() || sym.widthModules <= 0) {
        DrawFrame(cr, it.box, o.frame);
        return;
    }
    cairo_save(cr);
    double w = 0, h = 0;
    EnterRotated(cr, it.box, o.rotation, &w, &h);

    // The text under the code, in the object's font.
    LayoutPtr text;
    double textH = 0, textW = 0;
    // A 2D code prints the item's own text, a linear one the readable text that came with the
    // symbol.
    const std::string& shown = sym.twoD ? it.text : sym.humanText;
    if (o.showText && !shown.empty()) {
        text = MakeLayout(cr, ctx, o.font, shown);
        PangoRectangle logical;
        pango_layout_get_extents(text.get(), nullptr, &logical);
        textW = static_cast<double>(logical.width) / PANGO_SCALE;
        textH = static_cast<double>(logical.height) / PANGO_SCALE;
    }

    // The quiet zone is counted in modules on each side and only for 2D codes: 21 modules with a
    // quiet zone of 4 take 29.
    const double quiet = sym.twoD ? o.quietZone : 0;
    const double totalW = sym.widthModules + 2 * quiet;
    const double totalH = sym.heightModules + 2 * quiet;
    const double availW = w;
    // The text takes its height from the code. With no text, textH is still 0 and the code gets
    // the full height.
    const double availH = std::max(0.0, h - textH);
    const double nominal = sym.twoD ? o.pixelSize * o.zoom : o.zoom;
    // Whole dots, at least one: a nominal 2 px at 203 dpi is 4.23 dots, so a module becomes 4 dots
    // or about 1.89 px.
    double dots = std::max(1.0, std::round(nominal / dot));
    const double fitW = std::floor(availW / (totalW * dot));
    // The bars of a linear code are stretched to the height at hand, so only the width can limit
    // its module size.
    const double fitH = sym.twoD ? std::floor(availH / (totalH * dot)) : dots;
    if (dots > fitW || dots > fitH) {
        // Example: 95 modules at 0.473 px need about 44.9 px per dot of module size, so a width of
        // 100 allows 2 dots and a wanted 4 drops to 2. Below one dot there is no way down: such a
        // symbol is drawn at one dot and exceeds the box.
        dots = std::max(1.0, std::min(fitW, fitH));
    }
    const double module = dots * dot;
    const double symW = totalW * module;
    double x0 = 0;
    if (o.hAlign == HAlign::Center) {
        x0 = (availW - symW) / 2;
    } else if (o.hAlign == HAlign::Right) {
        x0 = availW - symW;
    }
    // Snap the symbol's corner to the dot grid in page coordinates. The
    // rotations are multiples of 90 degrees, so whole multiples of a dot
    // in the object's frame stay on the grid.
    {
        double ux = x0, uy = 0;
        cairo_user_to_device(cr, &ux, &uy);  // paper px (the output scale is the surface's)
        double dx = Snap(ux, dot), dy = Snap(uy, dot);
        // Takes the snapped point back through the rotation and the calibration offset. Both
        // coordinates must go together, because at 90 or 270 degrees the page's y holds the
        // object's x.
        cairo_device_to_user(cr, &dx, &dy);
        x0 = dx;
        // The x part goes into x0 and the y part into the origin, so the modules and the text
        // below both count from y = 0.
        cairo_translate(cr, 0, dy);
    }
    // Modules are black whatever the font colour; that colour applies only to the text.
    cairo_set_source_rgb(cr, 0, 0, 0);
    if (sym.twoD) {
        for (const ModuleRect& r : sym.rects) {
            cairo_rectangle(cr, x0 + (r.x + quiet) * module, (r.y + quiet) * module,
                            r.width * module, r.height * module);
        }
    } else {
        // Vertical positions are stretched to fill availH and need not fall on whole dots; across
        // the bars the module size stays exact.
        const double yScale = sym.heightModules > 0 ? availH / sym.heightModules : 0;
        for (const ModuleRect& r : sym.rects) {
            cairo_rectangle(cr, x0 + r.x * module, r.y * yScale, r.width * module,
                            r.height * yScale);
        }
    }
    // One fill for all rectangles: filled one by one, neighbours sharing an edge inside an output
    // pixel would show a pale antialiased seam.
    cairo_fill(cr);
    if (text) {
        SetColor(cr, o.font.color);
        // The text sits right under a 2D symbol, even when that is smaller than the box, but under
        // the stretched bars of a linear one. It is centred on the symbol, quiet zone included,
        // not on the box.
        const double codeH = sym.twoD ? totalH * module : availH;
        cairo_move_to(cr, x0 + (symW - textW) / 2, codeH);
        pango_cairo_update_layout(cr, text.get());
        pango_cairo_show_layout(cr, text.get());
    }
    cairo_restore(cr);
    DrawFrame(cr, it.box, o.frame);
}

// Draws the diagonal of the box from its top left corner, so a horizontal line is a box of height
// 0 and a vertical one a box of width 0. Only a box with both at 0 is skipped.
void DrawLine(cairo_t* cr, const PreparedItem& it, const ReportObject& o) {
    if (it.box.width == 0 && it.box.height == 0) {
        return;
    }
    cairo_save(cr);
    SetColor(cr, o.frame.color);
    // The minimum keeps a line with width 0 visible.
    cairo_set_line_width(cr, std::max(0.1, o.frame.width));
    cairo_move_to(cr, it.box.left, it.box.top);
    cairo_line_to(cr, it.box.right(), it.box.bottom());
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Builds one path for the shape, then fills and strokes it. Rotation is not applied here.
void DrawShape(cairo_t* cr, const PreparedItem& it, const ReportObject& o) {
    const RectPx& b = it.box;
    cairo_save(cr);
    cairo_new_path(cr);
    switch (o.shape) {
        case ShapeKind::Rectangle:
            cairo_rectangle(cr, b.left, b.top, b.width, b.height);
            break;
        case ShapeKind::RoundRectangle: {
            // A quarter of the shorter side: an 80 by 40 box gets a radius of 10.
            const double r = std::min(b.width, b.height) / 4;
            cairo_new_sub_path(cr);
            // Cairo joins the end of one arc to the start of the next with a straight line, which
            // draws the sides; the arcs must therefore follow each other around the shape.
            cairo_arc(cr, b.right() - r, b.top + r, r, -M_PI / 2, 0);
            cairo_arc(cr, b.right() - r, b.bottom() - r, r, 0, M_PI / 2);
            cairo_arc(cr, b.left + r, b.bottom() - r, r, M_PI / 2, M_PI);
            cairo_arc(cr, b.left + r, b.top + r, r, M_PI, 3 * M_PI / 2);
            cairo_close_path(cr);
            break;
        }
        case ShapeKind::Ellipse:
            // Scaling by 0 would give a matrix that cannot be inverted and put `cr` into an error
            // state, failing the whole output.
            if (b.width > 0 && b.height > 0) {
                cairo_save(cr);
                cairo_translate(cr, b.left + b.width / 2, b.top + b.height / 2);
                cairo_scale(cr, b.width / 2, b.height / 2);
                cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
                // The path keeps its points, but the pen follows the transform in force when
                // stroking. Restoring first gives the outline an even width instead of one
                // stretched with the ellipse.
                cairo_restore(cr);
            }
            break;
        case ShapeKind::Triangle:
            cairo_move_to(cr, b.left + b.width / 2, b.top);
            cairo_line_to(cr, b.right(), b.bottom());
            cairo_line_to(cr, b.left, b.bottom());
            cairo_close_path(cr);
            break;
        case ShapeKind::Diamond:
            cairo_move_to(cr, b.left + b.width / 2, b.top);
            cairo_line_to(cr, b.right(), b.top + b.height / 2);
            cairo_line_to(cr, b.left + b.width / 2, b.bottom());
            cairo_line_to(cr, b.left, b.top + b.height / 2);
            cairo_close_path(cr);
            break;
        case ShapeKind::Diagonal1:
            cairo_move_to(cr, b.left, b.bottom());
            cairo_line_to(cr, b.right(), b.top);
            break;
        case ShapeKind::Diagonal2:
            cairo_move_to(cr, b.left, b.top);
            cairo_line_to(cr, b.right(), b.bottom());
            break;
    }
    // The diagonals are single lines with no inside to fill.
    const bool closed = o.shape != ShapeKind::Diagonal1 && o.shape != ShapeKind::Diagonal2;
    if (closed && o.fill) {
        SetColor(cr, *o.fill);
        cairo_fill_preserve(cr);
    }
    if (o.frame.width > 0) {
        SetColor(cr, o.frame.color);
        cairo_set_line_width(cr, o.frame.width);
        cairo_stroke(cr);
    }
    // The path is not part of what cairo_restore brings back, so that of a shape without a border
    // would otherwise be added to the next item's drawing.
    cairo_new_path(cr);
    cairo_restore(cr);
}

// Without stretching, one image pixel covers one template pixel. An item with no image still shows
// its fill and frame.
void DrawPicture(cairo_t* cr, const PreparedItem& it, const ReportObject& o) {
    FillBox(cr, it.box, o.fill);
    if (it.image) {
        cairo_surface_t* img = it.image.get();
        const double iw = cairo_image_surface_get_width(img);
        const double ih = cairo_image_surface_get_height(img);
        const RectPx& b = it.box;
        if (iw > 0 && ih > 0 && b.width > 0 && b.height > 0) {
            double sx = 1, sy = 1;
            if (o.stretched) {
                sx = b.width / iw;
                sy = b.height / ih;
                if (o.keepAspect) {
                    // The smaller factor fits both ways: a 200 by 100 image in a 100 by 100 box
                    // gives 0.5 and 1, so both become 0.5. Centring then moves the 50 px high
                    // result down by 25.
                    sx = sy = std::min(sx, sy);
                }
            }
            double x = b.left, y = b.top;
            if (o.center) {
                x += (b.width - iw * sx) / 2;
                y += (b.height - ih * sy) / 2;
            }
            cairo_save(cr);
            // An image larger than the box is cut at its edges, on both sides when centred.
            cairo_rectangle(cr, b.left, b.top, b.width, b.height);
            cairo_clip(cr);
            cairo_translate(cr, x, y);
            cairo_scale(cr, sx, sy);
            cairo_set_source_surface(cr, img, 0, 0);
            // The filter belongs to the pattern the call above has just created, so it cannot be
            // set earlier.
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    }
    DrawFrame(cr, it.box, o.frame);
}

// Draws one page. The surface's device scale maps paper px to the output
// (points or pixels) and the transform starts as identity, so cairo's
// "device" space is paper px: the snapping of codes reads it directly.
void DrawPage(cairo_t* cr, PangoContext* ctx, const PreparedReport& r, const PreparedPage& page) {
    const double offX = MmToPx(r.offsetXMm), offY = MmToPx(r.offsetYMm);
    // This is the label printer's resolution from the report, not that of the output, so an image
    // shows codes with the same module sizes as the PDF.
    const double dot = kPxPerInch / r.dpi;
    cairo_save(cr);
    cairo_translate(cr, offX, offY);
    for (const PreparedItem& it : page.items) {
        // `it.object` must be a valid index into the report's objects.
        const ReportObject& o = r.objects[it.object];
        switch (it.kind) {
            case ObjectKind::Memo:
                DrawMemo(cr, ctx, it, o);
                break;
            case ObjectKind::Barcode:
            case ObjectKind::Barcode2D:
                DrawCode(cr, ctx, it, o, dot);
                break;
            case ObjectKind::Line:
                DrawLine(cr, it, o);
                break;
            case ObjectKind::Shape:
                DrawShape(cr, it, o);
                break;
            case ObjectKind::Picture:
                DrawPicture(cr, it, o);
                break;
        }
    }
    cairo_restore(cr);
}

Status CairoFail(cairo_status_t s) {
    if (s == CAIRO_STATUS_NO_MEMORY) {
        return Status::Fail(kInternal, "内存不足");
    }
    return Status::Fail(kInternal, std::string("绘图失败：") + cairo_status_to_string(s));
}

// Receives PDF and PNG data piece by piece. Cairo is C code that an exception must not pass
// through, so a failed append becomes a write error, which the callers find in the status.
cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

// Draws one page into a new image surface. On success the caller owns `*out` and must destroy it;
// on failure `*out` is untouched.
Status RenderSurface(const PreparedReport& report, int page, double dpi, cairo_surface_t** out) {
    // Written as !(dpi > 0) so that NaN is refused too.
    if (page < 0 || page >= static_cast<int>(report.pages.size()) || !(dpi > 0)) {
        return Status::Fail(kInternal, "页码或分辨率无效");
    }
    int w = 0, h = 0;
    PagePixelSize(report.pages[page], dpi, &w, &h);
    // Multiplied as double, since two int sides of 100000 already give 10^10, more than an int
    // holds.
    if (static_cast<double>(w) * h > limits::kMaxRenderPixels) {
        return Status::Fail(kInternal, "图像尺寸过大");
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // Cairo returns an error surface rather than null, so the status tells; it is read before the
    // surface is destroyed.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        Status st = CairoFail(cairo_surface_status(s));
        cairo_surface_destroy(s);
        return st;
    }
    // From here on drawing is in template pixels: 300 dpi gives a scale of 3.125.
    cairo_surface_set_device_scale(s, dpi / kPxPerInch, dpi / kPxPerInch);
    cairo_t* cr = cairo_create(s);
    // A new ARGB32 surface is transparent; labels need a white ground.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    {
        std::lock_guard<std::mutex> lock(RenderLock());
        ContextPtr ctx = NewContext();
        DrawPage(cr, ctx.get(), report, report.pages[page]);
    }
    // A cairo context keeps its first error and ignores later drawing, so this one check covers
    // the whole page.
    const cairo_status_t st = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    if (st != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return CairoFail(st);
    }
    *out = s;
    return Status::Ok();
}

}  // namespace

void PagePixelSize(const PreparedPage& page, double dpi, int* width, int* height) {
    // Worked out in double and kept within int: a resolution no image can
    // have gives the largest side (refused by the pixel cap), never a
    // wrapped one.
    const auto side = [dpi](double mm) {
        // The small subtraction stops rounding noise from adding a pixel when the size is a whole
        // number: 25.4 mm at 300 dpi stays 300, while 60 mm (708.66) becomes 709.
        const double px = std::ceil(mm / 25.4 * dpi - 1e-6);
        // Catches zero, negative and NaN sizes alike; every side is at least 1.
        if (!(px >= 1)) {
            return 1;
        }
        return px < static_cast<double>(std::numeric_limits<int>::max())
                   ? static_cast<int>(px)
                   : std::numeric_limits<int>::max();
    };
    *width = side(page.widthMm);
    *height = side(page.heightMm);
}

// Writes all pages into one PDF. `*pdf` is set only on success, so a failure leaves the caller's
// string as it was.
Status RenderPdf(const PreparedReport& report, std::string* pdf) {
    try {
        if (report.pages.empty()) {
            return Status::Fail(kInternal, "没有可打印的页面");
        }
        std::string bytes;
        const double pt = 72.0 / 25.4;
        // The surface writes into `bytes` whenever it likes until it is finished, so `bytes` must
        // not be moved or go away before that. Page sizes are in points: 60 mm is about 170.08.
        cairo_surface_t* s = cairo_pdf_surface_create_for_stream(
            AppendToString, &bytes, report.pages[0].widthMm * pt, report.pages[0].heightMm * pt);
        cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_CREATOR, "VornReport");
        cairo_surface_set_device_scale(s, kPtPerPx, kPtPerPx);
        cairo_t* cr = cairo_create(s);
        {
            std::lock_guard<std::mutex> lock(RenderLock());
            ContextPtr ctx = NewContext();
            for (const PreparedPage& page : report.pages) {
                // Pages may differ in size, and cairo takes a new size only before anything is
                // drawn on the page.
                cairo_pdf_surface_set_size(s, page.widthMm * pt, page.heightMm * pt);
                DrawPage(cr, ctx.get(), report, page);
                cairo_show_page(cr);
            }
        }
        cairo_status_t st = cairo_status(cr);
        cairo_destroy(cr);
        // Finishing writes the end of the PDF through AppendToString; taking `bytes` earlier would
        // give a truncated document.
        cairo_surface_finish(s);
        if (st == CAIRO_STATUS_SUCCESS) {
            // A write error during finishing shows only on the surface, not in the context status
            // read before.
            st = cairo_surface_status(s);
        }
        cairo_surface_destroy(s);
        if (st != CAIRO_STATUS_SUCCESS) {
            return CairoFail(st);
        }
        *pdf = std::move(bytes);
        return Status::Ok();
    } catch (const std::bad_alloc&) {
        return Status::Fail(kInternal, "内存不足");
    }
}

// Renders one page and encodes it after the font lock has been released. `*png` is set only on
// success.
Status RenderPng(const PreparedReport& report, int page, double dpi, std::string* png) {
    try {
        cairo_surface_t* s = nullptr;
        Status st = RenderSurface(report, page, dpi, &s);
        if (!st.ok()) {
            return st;
        }
        std::string bytes;
        const cairo_status_t cs = cairo_surface_write_to_png_stream(s, AppendToString, &bytes);
        cairo_surface_destroy(s);
        if (cs != CAIRO_STATUS_SUCCESS) {
            return CairoFail(cs);
        }
        *png = std::move(bytes);
        return Status::Ok();
    } catch (const std::bad_alloc&) {
        return Status::Fail(kInternal, "内存不足");
    }
}

// Copies the raw pixels out so that the result does not depend on the cairo surface. They are
// 32-bit ARGB values in the machine's byte order.
Status RenderImage(const PreparedReport& report, int page, double dpi, RenderedImage* out) {
    try {
        cairo_surface_t* s = nullptr;
        Status st = RenderSurface(report, page, dpi, &s);
        if (!st.ok()) {
            return st;
        }
        RenderedImage img;
        img.width = cairo_image_surface_get_width(s);
        img.height = cairo_image_surface_get_height(s);
        // Cairo chooses the row length, so row y starts at y * stride and not necessarily at y *
        // width * 4.
        img.stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        img.pixels.assign(data, data + static_cast<size_t>(img.stride) * img.height);
        cairo_surface_destroy(s);
        *out = std::move(img);
        return Status::Ok();
    } catch (const std::bad_alloc&) {
        return Status::Fail(kInternal, "内存不足");
    }
}

}  // namespace report
