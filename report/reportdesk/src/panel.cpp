// The designer's property panel (panel.h).
#include "panel.h"

#include <cmath>

#include "desk_res.h"
#include "desktext.h"
#include "pl/ui/controls.h"

namespace reportdesk {

using namespace pl;
namespace {

using namespace res;
using report::CodeType;
using report::ObjectKind;
using text::Gbk;
using text::Utf8;

// Fonts offered in the list; any installed family may be typed in.
const char* const kFonts[] = {"WenQuanYi Micro Hei", "宋体",       "黑体", "微软雅黑", "Arial",
                              "Times New Roman",     "Courier New"};
// Show casts the enum to a list position and Apply casts it back, so changing the order of these
// texts changes what a choice means. The same holds for the vertical list.
const char* const kHAligns[] = {"左", "右", "居中", "两端"};  // report::HAlign order
const char* const kVAligns[] = {"上", "下", "居中"};          // report::VAlign order
// The position times 90 is the angle: entry 2 stands for 180.
const char* const kRotations[] = {"0°", "90°", "180°", "270°"};
// Entry 0 stands for level 1 and entry 3 for level 4; Show subtracts the one and Apply adds it
// again.
const char* const kLevels[] = {"L (7%)", "M (15%)", "Q (25%)", "H (30%)"};

// Ties a code type to its text in the list. Show copies the types it lists into codeTypes_, so the
// order here is free as long as both come from the same table.
struct CodeName {
    CodeType type;
    const char* name;
};
// Linear and matrix codes have separate tables because Show offers only the one that fits the
// object's kind; the panel cannot turn one kind into the other.
const CodeName kLinearCodes[] = {
    {CodeType::Code128, "Code 128"},
    {CodeType::Code39, "Code 39"},
    {CodeType::Code39Extended, "Code 39 全 ASCII"},
    {CodeType::Code93, "Code 93"},
    {CodeType::Ean13, "EAN-13"},
    {CodeType::Ean8, "EAN-8"},
    {CodeType::UpcA, "UPC-A"},
    {CodeType::Codabar, "Codabar"},
    {CodeType::Interleaved2of5, "交叉 25 码"},
};
const CodeName kMatrixCodes[] = {
    {CodeType::QrCode, "QR 码"},
    {CodeType::DataMatrix, "Data Matrix"},
    {CodeType::Pdf417, "PDF417"},
};

// Show disables all of these before enabling what the selected kind uses. A control left out would
// keep the state it had for the object shown before.
const std::vector<int> kAllFields = {
    IDC_LEFT,      IDC_TOP,        IDC_WIDTH,       IDC_HEIGHT,    IDC_TEXT,
    IDC_IS_EXPR,   IDC_FONT,       IDC_FONT_SIZE,   IDC_BOLD,      IDC_ITALIC,
    IDC_HALIGN,    IDC_VALIGN,     IDC_ROTATION,    IDC_WORDWRAP,  IDC_CODE_TYPE,
    IDC_SHOW_TEXT, IDC_HIDE_EMPTY, IDC_ERROR_LEVEL, IDC_CODE_ZOOM, IDC_APPLY,
};

// Absorbs the floating-point noise of converting between pixels and millimetres, so that it does
// not count as an edit.
bool Differs(double a, double b) {
    return std::fabs(a - b) > 1e-6;
}

}  // namespace

// Fills the lists that are the same for every object, and has to run before Show selects entries
// in them. The code type list is left out because its contents depend on the object.
void PropertyPanel::Init() {
    pl::ui::ComboBox font(dlg_.GetDlgItem(IDC_FONT).GetSafeHwnd());
    for (const char* f : kFonts) {
        font.AddString(f);
    }
    const struct {
        int id;
        const char* const* items;
        size_t count;
    } lists[] = {
        {IDC_HALIGN, kHAligns, std::size(kHAligns)},
        {IDC_VALIGN, kVAligns, std::size(kVAligns)},
        {IDC_ROTATION, kRotations, std::size(kRotations)},
        {IDC_ERROR_LEVEL, kLevels, std::size(kLevels)},
    };
    for (const auto& l : lists) {
        pl::ui::ComboBox c(dlg_.GetDlgItem(l.id).GetSafeHwnd());
        for (size_t i = 0; i < l.count; ++i) {
            c.AddString(l.items[i]);
        }
    }
    pl::ui::Static(dlg_.GetDlgItem(IDC_OBJECT_ERROR).GetSafeHwnd()).SetTextColor(RGB(200, 0, 0));
}

void PropertyPanel::Enable(const std::vector<int>& ids, bool enable) {
    for (int id : ids) {
        dlg_.GetDlgItem(id).EnableWindow(enable);
    }
}

std::string PropertyPanel::Text(int id) const {
    return dlg_.GetDlgItemText(id);
}

int PropertyPanel::Sel(int id) const {
    return pl::ui::ComboBox(dlg_.GetDlgItem(id).GetSafeHwnd()).GetCurSel();
}

// An untouched field yields the unrounded value: a left edge of 10.1234 mm is shown as "10.12",
// yet gives 10.1234 back. False means the text was changed to something that is not a number.
bool PropertyPanel::Number(int id, const std::string& shown, double own, double* out) const {
    if (Text(id) == shown) {
        *out = own;  // untouched: the object's value, not the rounded text
        return true;
    }
    return text::ParseDecimal(Text(id), out);
}

bool PropertyPanel::Checked(int id) const {
    return dlg_.IsDlgButtonChecked(id) == BST_CHECKED;
}

// Loads one object into the panel; an index outside the model, such as -1, clears and disables the
// fields instead. What is displayed is also kept in shown_ as the base against which Apply looks
// for changes.
void PropertyPanel::Show(const DesignDocument& doc, int object) {
    // Reset first, so that Apply finds nothing to do when no valid object follows.
    object_ = -1;
    shown_ = Shown{};
    // Cleared together with the combo box below, because a position in one is an index into the
    // other.
    codeTypes_.clear();
    pl::ui::ComboBox codes(dlg_.GetDlgItem(IDC_CODE_TYPE).GetSafeHwnd());
    codes.ResetContent();

    std::string error;
    const bool valid = object >= 0 && object < static_cast<int>(doc.model().objects.size());
    for (const report::ObjectError& e : doc.errors()) {
        // Only the first matching error is displayed. Without a valid object, the errors recorded
        // under -1 are the ones looked for.
        if (e.object == (valid ? object : -1) && error.empty()) {
            error = e.text;
        }
    }
    dlg_.SetDlgItemText(IDC_OBJECT_ERROR, error);
    if (!valid) {
        for (int id :
             {IDC_LEFT, IDC_TOP, IDC_WIDTH, IDC_HEIGHT, IDC_TEXT, IDC_FONT_SIZE, IDC_CODE_ZOOM}) {
            dlg_.SetDlgItemText(id, "");
        }
        pl::ui::ComboBox(dlg_.GetDlgItem(IDC_FONT).GetSafeHwnd()).SetWindowText("");
        for (int id : {IDC_HALIGN, IDC_VALIGN, IDC_ROTATION, IDC_ERROR_LEVEL}) {
            pl::ui::ComboBox(dlg_.GetDlgItem(id).GetSafeHwnd()).SetCurSel(-1);
        }
        for (int id :
             {IDC_IS_EXPR, IDC_BOLD, IDC_ITALIC, IDC_WORDWRAP, IDC_SHOW_TEXT, IDC_HIDE_EMPTY}) {
            dlg_.CheckDlgButton(id, BST_UNCHECKED);
        }
        Enable(kAllFields, false);
        return;
    }

    object_ = object;
    const report::ReportObject& o = doc.model().objects[object];
    // Starts from the stored rectangle, which BoxOf may replace. Apply builds its box in the same
    // way, so both sides of its comparison have the same base.
    report::RectPx box = o.rect;
    doc.BoxOf(object, &box);
    Shown& s = shown_;
    s.left = text::Mm(box.left);
    s.top = text::Mm(box.top);
    s.width = text::Mm(box.width);
    s.height = text::Mm(box.height);
    const bool memo = o.kind == ObjectKind::Memo;
    const bool code = o.kind == ObjectKind::Barcode || o.kind == ObjectKind::Barcode2D;
    const bool matrix = o.kind == ObjectKind::Barcode2D;
    s.text = memo || code ? Gbk(o.data.source) : std::string();
    s.isExpression = code && o.data.isExpression;
    // Only memos and linear barcodes show a font. An empty family also leaves the size field
    // empty.
    s.font = memo || o.kind == ObjectKind::Barcode ? Gbk(o.font.family) : std::string();
    // The factor 0.75 turns pixels into points, so a height of 16 is shown as 12; Apply divides by
    // it again.
    s.fontSize = s.font.empty() ? std::string() : text::Decimal(o.font.heightPx * 0.75, 1);
    // Copied for every kind, even where the boxes are disabled, so that Apply sees no difference
    // in them.
    s.bold = o.font.bold;
    s.italic = o.font.italic;
    // -1 leaves the list without a selection for kinds that lack the property, and Apply ignores a
    // negative selection.
    s.hAlign = memo ? static_cast<int>(o.hAlign) : -1;
    s.vAlign = memo ? static_cast<int>(o.vAlign) : -1;
    s.rotation = memo || code ? o.rotation / 90 : -1;
    s.wordWrap = memo && o.wordWrap;
    if (code) {
        const CodeName* begin = matrix ? std::begin(kMatrixCodes) : std::begin(kLinearCodes);
        const CodeName* end = matrix ? std::end(kMatrixCodes) : std::end(kLinearCodes);
        for (const CodeName* c = begin; c != end; ++c) {
            codes.AddString(c->name);
            if (c->type == o.codeType) {
                // The size before the push below is the position this entry is about to take.
                s.codeType = static_cast<int>(codeTypes_.size());
            }
            codeTypes_.push_back(c->type);
        }
        s.showText = o.showText;
        s.hideEmpty = o.hideWhenEmpty;
        s.errorLevel = matrix ? o.errorLevel - 1 : -1;
        s.codeZoom = text::Decimal(o.zoom, 3);
    }

    // The controls receive exactly the strings held in shown_. Formatting a value differently here
    // would make an untouched field look edited to Apply.
    dlg_.SetDlgItemText(IDC_LEFT, s.left);
    dlg_.SetDlgItemText(IDC_TOP, s.top);
    dlg_.SetDlgItemText(IDC_WIDTH, s.width);
    dlg_.SetDlgItemText(IDC_HEIGHT, s.height);
    dlg_.SetDlgItemText(IDC_TEXT, s.text);
    dlg_.CheckDlgButton(IDC_IS_EXPR, s.isExpression ? BST_CHECKED : BST_UNCHECKED);
    pl::ui::ComboBox(dlg_.GetDlgItem(IDC_FONT).GetSafeHwnd()).SetWindowText(s.font);
    dlg_.SetDlgItemText(IDC_FONT_SIZE, s.fontSize);
    dlg_.CheckDlgButton(IDC_BOLD, s.bold ? BST_CHECKED : BST_UNCHECKED);
    dlg_.CheckDlgButton(IDC_ITALIC, s.italic ? BST_CHECKED : BST_UNCHECKED);
    pl::ui::ComboBox(dlg_.GetDlgItem(IDC_HALIGN).GetSafeHwnd()).SetCurSel(s.hAlign);
    pl::ui::ComboBox(dlg_.GetDlgItem(IDC_VALIGN).GetSafeHwnd()).SetCurSel(s.vAlign);
    pl::ui::ComboBox(dlg_.GetDlgItem(IDC_ROTATION).GetSafeHwnd()).SetCurSel(s.rotation);
    dlg_.CheckDlgButton(IDC_WORDWRAP, s.wordWrap ? BST_CHECKED : BST_UNCHECKED);
    codes.SetCurSel(s.codeType);
    dlg_.CheckDlgButton(IDC_SHOW_TEXT, s.showText ? BST_CHECKED : BST_UNCHECKED);
    dlg_.CheckDlgButton(IDC_HIDE_EMPTY, s.hideEmpty ? BST_CHECKED : BST_UNCHECKED);
    pl::ui::ComboBox(dlg_.GetDlgItem(IDC_ERROR_LEVEL).GetSafeHwnd()).SetCurSel(s.errorLevel);
    dlg_.SetDlgItemText(IDC_CODE_ZOOM, s.codeZoom);

    // Everything goes off first and each kind then adds its own fields, so nothing stays enabled
    // from the previous object. Position and size apply to all kinds.
    Enable(kAllFields, false);
    Enable({IDC_LEFT, IDC_TOP, IDC_WIDTH, IDC_HEIGHT, IDC_APPLY}, true);
    if (memo) {
        Enable({IDC_TEXT, IDC_FONT, IDC_FONT_SIZE, IDC_BOLD, IDC_ITALIC, IDC_HALIGN, IDC_VALIGN,
                IDC_ROTATION, IDC_WORDWRAP},
               true);
    }
    if (code) {
        Enable({IDC_TEXT, IDC_IS_EXPR, IDC_ROTATION, IDC_CODE_TYPE, IDC_SHOW_TEXT, IDC_HIDE_EMPTY,
                IDC_CODE_ZOOM},
               true);
    }
    if (o.kind == ObjectKind::Barcode) {
        Enable({IDC_FONT, IDC_FONT_SIZE, IDC_BOLD, IDC_ITALIC}, true);
    }
    // The error level can be chosen only for QR codes; the other matrix types show it disabled.
    if (matrix && o.codeType == CodeType::QrCode) {
        Enable({IDC_ERROR_LEVEL}, true);
    }
}

// Writes the changed fields to the object last given to Show, as one step. It returns true when
// there is nothing to apply as well, so callers learn from *changed whether an edit was made. On
// failure *changed stays false and the message names the first bad field. shown_ is not refreshed
// here; that takes another Show.
bool PropertyPanel::Apply(DesignDocument& doc, std::string* message, bool* changed) {
    if (changed != nullptr) {
        *changed = false;
    }
    // The model may have shrunk since Show, so the remembered index is checked again.
    if (object_ < 0 || object_ >= static_cast<int>(doc.model().objects.size())) {
        return true;
    }
    // A copy: every edit rebuilds the model.
    const report::ReportObject o = doc.model().objects[object_];
    const Shown& s = shown_;
    std::string bad;
    bool any = false;
    // After the first failure the remaining edits are skipped; any is set only when an apply call
    // has succeeded.
    auto edit = [&](const char* field, bool valid, auto&& apply) {
        if (!bad.empty()) {
            return;
        }
        if (!valid || !apply()) {
            bad = field;
            return;
        }
        any = true;
    };

    doc.BeginStep();
    if (Text(IDC_LEFT) != s.left || Text(IDC_TOP) != s.top || Text(IDC_WIDTH) != s.width ||
        Text(IDC_HEIGHT) != s.height) {
        report::RectPx box = o.rect;
        doc.BoxOf(object_, &box);
        double l = 0, t = 0, w = 0, h = 0;
        // A line's width and height give its direction: either may be negative.
        const bool valid = Number(IDC_LEFT, s.left, report::PxToMm(box.left), &l) &&
                           Number(IDC_TOP, s.top, report::PxToMm(box.top), &t) &&
                           Number(IDC_WIDTH, s.width, report::PxToMm(box.width), &w) &&
                           Number(IDC_HEIGHT, s.height, report::PxToMm(box.height), &h) &&
                           (o.kind == ObjectKind::Line || (w >= 0 && h >= 0));
        // The texts differ, but the values may not: "12.50" typed over "12.5" makes no edit.
        // Invalid input passes on to edit so that it is reported.
        if (!valid || Differs(l, report::PxToMm(box.left)) || Differs(t, report::PxToMm(box.top)) ||
            Differs(w, report::PxToMm(box.width)) || Differs(h, report::PxToMm(box.height))) {
            edit("位置和大小", valid, [&] { return doc.SetBoxMm(object_, l, t, w, h); });
        }
    }
    const std::string typed = Text(IDC_TEXT);
    const bool isExpression = Checked(IDC_IS_EXPR);
    // Text and flag both untouched means no conversion back to UTF-8, which keeps characters the
    // code page cannot show.
    if (typed != s.text || isExpression != s.isExpression) {
        const std::string utf8 = Utf8(typed);
        if (utf8 != o.data.source || isExpression != o.data.isExpression) {
            edit("内容", true, [&] { return doc.SetText(object_, utf8, isExpression); });
        }
    }
    const std::string family = Text(IDC_FONT);
    const std::string size = Text(IDC_FONT_SIZE);
    if (family != s.font || size != s.fontSize || Checked(IDC_BOLD) != s.bold ||
        Checked(IDC_ITALIC) != s.italic) {
        double pt = 0;
        // A font needs a family name and a size above zero, even if only bold or italic was
        // changed.
        const bool valid = !family.empty() &&
                           Number(IDC_FONT_SIZE, s.fontSize, o.font.heightPx * 0.75, &pt) && pt > 0;
        report::FontSpec f = o.font;
        if (family != s.font) {  // a name the code page cannot show stays as it is
            f.family = Utf8(family);
        }
        f.heightPx = pt / 0.75;
        f.bold = Checked(IDC_BOLD);
        f.italic = Checked(IDC_ITALIC);
        // Heights are compared as whole pixels: 12.1 points typed over 12 gives about 16.13
        // pixels, which rounds to the same 16 and makes no edit by itself.
        if (!valid || f.family != o.font.family ||
            std::lround(f.heightPx) != std::lround(o.font.heightPx) || f.bold != o.font.bold ||
            f.italic != o.font.italic) {
            edit("字体", valid, [&] { return doc.SetFont(object_, f); });
        }
    }
    const int h = Sel(IDC_HALIGN), v = Sel(IDC_VALIGN);
    // Both alignments are set in one call, so both lists need a selection; for kinds other than
    // memos they have none.
    if ((h != s.hAlign || v != s.vAlign) && h >= 0 && v >= 0) {
        edit("对齐", true, [&] {
            return doc.SetAlignment(object_, static_cast<report::HAlign>(h),
                                    static_cast<report::VAlign>(v));
        });
    }
    const int rotation = Sel(IDC_ROTATION);
    if (rotation != s.rotation && rotation >= 0) {
        // The list position becomes degrees again: entry 3 gives 270.
        edit("旋转", true, [&] { return doc.SetRotation(object_, rotation * 90); });
    }
    if (Checked(IDC_WORDWRAP) != s.wordWrap) {
        edit("自动换行", true, [&] { return doc.SetWordWrap(object_, Checked(IDC_WORDWRAP)); });
    }
    const int codeType = Sel(IDC_CODE_TYPE);
    // The position is valid only for the codeTypes_ list that Show filled for this object, hence
    // the check against its size.
    if (codeType != s.codeType && codeType >= 0 && codeType < static_cast<int>(codeTypes_.size())) {
        edit("码制", true, [&] { return doc.SetCodeType(object_, codeTypes_[codeType]); });
    }
    const int level = Sel(IDC_ERROR_LEVEL);
    const std::string zoomText = Text(IDC_CODE_ZOOM);
    if (Checked(IDC_SHOW_TEXT) != s.showText || (level != s.errorLevel && level >= 0) ||
        zoomText != s.codeZoom) {
        double zoom = 0;
        // Zoom must be above 0 and at most 100; an untouched field passes the stored zoom through
        // the same test.
        const bool valid =
            Number(IDC_CODE_ZOOM, s.codeZoom, o.zoom, &zoom) && zoom > 0 && zoom <= 100;
        // Without a selection the stored level is kept, but forced into 1 to 4 because
        // SetCodeOptions takes all three options together; a stored 0 would be passed as 1.
        const int errorLevel = level >= 0 ? level + 1 : std::clamp(o.errorLevel, 1, 4);
        if (!valid || Checked(IDC_SHOW_TEXT) != o.showText || errorLevel != o.errorLevel ||
            Differs(zoom, o.zoom)) {
            edit("条码选项", valid, [&] {
                return doc.SetCodeOptions(object_, Checked(IDC_SHOW_TEXT), errorLevel, zoom);
            });
        }
    }
    if (Checked(IDC_HIDE_EMPTY) != s.hideEmpty) {
        edit("为空时隐藏", true,
             [&] { return doc.SetHideWhenEmpty(object_, Checked(IDC_HIDE_EMPTY)); });
    }
    // Closes the step on success and failure alike, and reports which of the two it was.
    doc.EndStep(bad.empty());
    if (!bad.empty()) {
        if (message != nullptr) {
            *message = "“" + bad + "”的值无效，没有修改。";
        }
        return false;
    }
    if (changed != nullptr) {
        *changed = any;
    }
    return true;
}

}  // namespace reportdesk
