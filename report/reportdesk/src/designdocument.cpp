// One label template open in the designer (see
// reportdesk/designdocument.h).
//
// Every edit works on the XML document and is followed by a rebuild of the
// model and a preparation with the preview values, so the canvas, the
// object list and the error marks always come from the very document that
// Save writes. Labels are small: a rebuild takes a millisecond or two.
#include "reportdesk/designdocument.h"

#include <cmath>
#include <cstring>

#include "pl/path.h"
#include "pl/str.h"
#include "report/attrs.h"
#include "report/images.h"
#include "report/limits.h"
#include "report/units.h"

namespace reportdesk {
namespace {

using report::RectPx;

// Keeps one template in three forms: the XML in tpl_, the model built from it, and the pages
// prepared from the model with placed boxes. An edit takes the document's text, writes attributes
// or nodes, and passes the old text to Commit, which rebuilds the other two forms and records an
// undo step. Undo, redo and refusals bring back whole texts of the document. An object is named by
// its index in model_.objects, which holds only until the next rebuild. Boxes are in unzoomed page
// pixels, while the XML stores positions relative to the parent.
double SnapPx(double px) {
    const double step = report::MmToPx(DesignDocument::kSnapMm);
    // Rounds to the nearest multiple: with a step of 4, 9 becomes 8 and 10 becomes 12.
    return std::round(px / step) * step;
}

std::string Num(double v) {
    return report::FormatNumber(v);
}

// An existing attribute keeps its place in the element and a missing one is appended. The change
// bypasses undo and the model, so a caller has to Commit afterwards.
void Set(pugi::xml_node n, const char* name, const std::string& value) {
    pugi::xml_attribute a = n.attribute(name);
    if (!a) {
        a = n.append_attribute(name);
    }
    a.set_value(value.c_str());
}

}  // namespace

// Fills *out for Opened and NewLabel only; on Invalid it stays untouched and cause, if given,
// receives the text.
OpenResult DesignDocument::Open(const std::string& path, std::unique_ptr<DesignDocument>* out,
                                std::string* cause) {
    std::unique_ptr<DesignDocument> doc(new DesignDocument);
    doc->path_ = path;
    report::Status s = report::Template::LoadFile(pl::NativePath(path), &doc->tpl_);
    OpenResult result = OpenResult::Opened;
    if (s.code == report::kMissing) {
        // Nothing there yet: an empty label that Save creates.
        doc->tpl_ = report::Template::NewLabel();
        // Tells a label with no file yet apart from an opened one, until Save succeeds.
        doc->isNew_ = true;
        result = OpenResult::NewLabel;
    } else if (!s.ok()) {
        if (cause != nullptr) {
            *cause = s.text;
        }
        return OpenResult::Invalid;
    }
    // A trial build, so that a template that parses but gives no model is refused here, before the
    // caller receives a document.
    report::LabelModel probe;
    s = report::BuildModel(doc->tpl_, &probe);
    if (!s.ok()) {
        if (cause != nullptr) {
            *cause = s.text;
        }
        return OpenResult::Invalid;
    }
    // The reference is the document as written by SaveToString, not the bytes of the file. A file
    // that is merely formatted differently therefore does not count as changed.
    doc->saved_ = doc->tpl_.SaveToString();
    doc->dirty_ = false;
    doc->Rebuild();
    *out = std::move(doc);
    return result;
}

// Returns false only if no model can be built. A failing Prepare is recorded in errors_ and still
// returns true, so Commit keeps such an edit and the designer can show what is wrong.
bool DesignDocument::Rebuild() {
    model_ = report::LabelModel();
    // The model's nodes point into tpl_, so this has to run whenever tpl_ is edited or replaced.
    report::Status s = report::BuildModel(tpl_, &model_);
    prepared_ = report::PreparedReport();
    errors_.clear();
    if (!s.ok()) {
        // Commit takes back an edit that gets here; should it happen
        // anyway, the canvas shows nothing rather than stale data.
        errors_.push_back({-1, s.text});
        return false;
    }
    report::PrepareOptions options;
    options.collectErrors = true;
    // Objects of bands that print nothing get a box too, marked as not printed, so they can still
    // be found and edited.
    options.placeUnprintedBands = true;
    const std::string native = pl::NativePath(path_);
    const size_t slash = native.rfind('/');
    // For labels/a.fr3 the folder is labels; a bare a.fr3 gives the current folder. Linked
    // pictures are looked up from there.
    options.templateFolder = slash == std::string::npos ? "." : native.substr(0, slash);
    report::Status p = report::Prepare(model_, options, &prepared_, &errors_);
    if (!p.ok()) {
        errors_.push_back({-1, p.text});
    }
    return true;
}

// Finishes an edit already written into tpl_; before is the text taken ahead of the first write.
// False means that the document is as it was, either because the text did not change or because
// the edit was taken back.
bool DesignDocument::Commit(const std::string& before) {
    std::string after = tpl_.SaveToString();
    if (after == before) {
        return false;
    }
    if (!Rebuild()) {
        // The edit would leave a template that neither the designer nor
        // PrintReport opens again (past a cap of the model, such as the
        // number of variables): refused, the document stays as it was.
        Restore(before);
        return false;
    }
    if (!inStep_) {
        PushUndo(before);  // inside a step, EndStep records the one step
    }
    // Compared by text, so an edit that leads back to the saved state clears the mark again.
    dirty_ = after != saved_;
    return true;
}

// Drops the oldest steps until both the count and the total size are within their caps: with a cap
// of 10 bytes, texts of 4, 4 and 4 lose the first. A single text above the size cap is dropped as
// well, which leaves nothing to undo.
void DesignDocument::PushUndo(std::string before) {
    undo_.push_back(std::move(before));
    size_t bytes = 0;
    for (const std::string& u : undo_) {
        bytes += u.size();
    }
    while (!undo_.empty() && (undo_.size() > kMaxUndo || bytes > kMaxUndoBytes)) {
        bytes -= undo_.front().size();
        undo_.erase(undo_.begin());
    }
    // Redo steps continue from a state that a new edit has left behind, so they are discarded.
    redo_.clear();
}

// Loads into a separate template first, so tpl_ survives if the bytes do not load. The rebuild is
// needed in either case, because the model may still describe the refused edit.
void DesignDocument::Restore(const std::string& bytes) {
    report::Template t;
    if (report::Template::LoadBytes(bytes, &t).ok()) {
        tpl_ = std::move(t);
    }
    dirty_ = tpl_.SaveToString() != saved_;
    Rebuild();
}

// Edits up to EndStep count as one undo step. A call inside an open step does nothing, so the text
// of the outermost start is kept.
void DesignDocument::BeginStep() {
    if (!inStep_) {
        inStep_ = true;
        stepBefore_ = tpl_.SaveToString();
    }
}

// Ends the step, recording one undo entry if keep is true, else restoring the text from BeginStep.
// A step that changed nothing leaves no entry, and a call without an open step is ignored.
void DesignDocument::EndStep(bool keep) {
    if (!inStep_) {
        return;
    }
    inStep_ = false;
    std::string before = std::move(stepBefore_);
    stepBefore_.clear();
    if (tpl_.SaveToString() == before) {
        return;
    }
    if (keep) {
        PushUndo(std::move(before));
    } else {
        Restore(before);
    }
}

double DesignDocument::pageWidthMm(int page) const {
    return page >= 0 && page < pageCount() ? model_.pages[page].widthMm : 0;
}

double DesignDocument::pageHeightMm(int page) const {
    return page >= 0 && page < pageCount() ? model_.pages[page].heightMm : 0;
}

// The page is checked against the prepared pages, not the model's, since a failed preparation can
// leave fewer of them.
report::Status DesignDocument::Render(int page, double dpi, report::RenderedImage* out) const {
    if (page < 0 || page >= static_cast<int>(prepared_.pages.size())) {
        return report::Status::Fail(report::kInternal, "没有这一页");
    }
    return report::RenderImage(prepared_, page, dpi, out);
}

// Lists each object of the page once, in the order of the placements. HitTest relies on that order
// to find the later of two overlapping objects.
std::vector<ObjectInfo> DesignDocument::Objects(int page) const {
    std::vector<ObjectInfo> list;
    if (page < 0 || page >= static_cast<int>(prepared_.pages.size())) {
        return list;
    }
    for (const report::Placement& p : prepared_.pages[page].objects) {
        bool seen = false;
        for (const ObjectInfo& o : list) {
            seen = seen || o.index == p.index;
        }
        if (seen) {
            continue;  // a repeated row: the first placement is the one to edit
        }
        ObjectInfo info;
        info.index = p.index;
        info.kind = model_.objects[p.index].kind;
        info.name = model_.objects[p.index].name;
        info.box = p.box;
        info.printed = p.printed;
        for (const report::ObjectError& e : errors_) {
            // Only the first error recorded for the object is kept.
            if (e.object == p.index && info.error.empty()) {
                info.error = e.text;
            }
        }
        list.push_back(std::move(info));
    }
    return list;
}

// Finds the first placement on any page, the same one that Objects lists for a repeated row. On
// false, box and page are left as they were.
bool DesignDocument::BoxOf(int object, RectPx* box, int* page) const {
    for (size_t pg = 0; pg < prepared_.pages.size(); ++pg) {
        for (const report::Placement& p : prepared_.pages[pg].objects) {
            if (p.index == object) {
                *box = p.box;
                if (page != nullptr) {
                    *page = static_cast<int>(pg);
                }
                return true;
            }
        }
    }
    return false;
}

// Coordinates and handlePx are in page pixels; handlePx is the full side of a handle, so half of
// it reaches to each side of the centre.
Hit DesignDocument::HitTest(int page, double x, double y, int selected, double handlePx) const {
    const double h = handlePx / 2;
    RectPx sel;
    int selPage = -1;
    if (selected >= 0 && BoxOf(selected, &sel, &selPage) && selPage == page) {
        const double cx = sel.left + sel.width / 2, cy = sel.top + sel.height / 2;
        const struct {
            double x, y;
            Handle handle;
        } handles[] = {
            {sel.left, sel.top, Handle::TopLeft},
            {cx, sel.top, Handle::Top},
            {sel.right(), sel.top, Handle::TopRight},
            {sel.right(), cy, Handle::Right},
            {sel.right(), sel.bottom(), Handle::BottomRight},
            {cx, sel.bottom(), Handle::Bottom},
            {sel.left, sel.bottom(), Handle::BottomLeft},
            {sel.left, cy, Handle::Left},
        };
        // Handles of the selected object are tried before any body, so they can be grabbed even
        // where another object covers them. On a tiny box, where they overlap, the first in the
        // table wins.
        for (const auto& hd : handles) {
            if (std::fabs(x - hd.x) <= h && std::fabs(y - hd.y) <= h) {
                return {selected, hd.handle};
            }
        }
    }
    const std::vector<ObjectInfo> objects = Objects(page);
    // What the label shows comes first: an object of a band that prints
    // nothing draws nothing, so it must not take the click from one that
    // is seen where it stands.
    for (const bool printed : {true, false}) {
        // Walks backwards, so the later of overlapping objects takes the click.
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
            if (it->printed != printed) {
                continue;
            }
            // Thin objects (lines) get the handle's tolerance around them.
            const RectPx& b = it->box;
            // The edges are sorted because a line may run backwards. With handlePx 8, a horizontal
            // line at y 50 is hit from 46 to 54.
            const double l = std::min(b.left, b.right()) - (b.width == 0 ? h : 0);
            const double r = std::max(b.left, b.right()) + (b.width == 0 ? h : 0);
            const double t = std::min(b.top, b.bottom()) - (b.height == 0 ? h : 0);
            const double bt = std::max(b.top, b.bottom()) + (b.height == 0 ? h : 0);
            if (x >= l && x <= r && y >= t && y <= bt) {
                return {it->index, Handle::Body};
            }
        }
    }
    return {};
}

// Gives an empty node for an index out of range, which callers test before they touch
// model_.objects.
pugi::xml_node DesignDocument::NodeOf(int object) const {
    if (object < 0 || object >= static_cast<int>(model_.objects.size())) {
        return {};
    }
    return model_.objects[object].node;
}

// Writes a box given in page pixels into the attributes, which are relative to the band or page
// that holds the object. It does not commit, so the caller must take the old text first and call
// Commit after.
bool DesignDocument::WriteRect(int object, const RectPx& pageBox) {
    RectPx placed;
    pugi::xml_node n = NodeOf(object);
    if (!n || !BoxOf(object, &placed)) {
        return false;
    }
    const RectPx& rel = model_.objects[object].rect;
    // The parent's origin is the placed position minus the stored one: placed at 50 with Left 10
    // gives 40, so a new page position of 60 is written as 20.
    const double originX = placed.left - rel.left, originY = placed.top - rel.top;
    auto clampCoord = [](double v) {
        return std::max(-report::limits::kMaxCoordPx, std::min(report::limits::kMaxCoordPx, v));
    };
    Set(n, "Left", Num(clampCoord(pageBox.left - originX)));
    Set(n, "Top", Num(clampCoord(pageBox.top - originY)));
    Set(n, "Width", Num(clampCoord(pageBox.width)));
    Set(n, "Height", Num(clampCoord(pageBox.height)));
    return true;
}

bool DesignDocument::MovedBox(int object, double dx, double dy, bool snap, RectPx* out) const {
    RectPx box;
    if (!BoxOf(object, &box)) {
        return false;
    }
    box.left += dx;
    box.top += dy;
    // The resulting position is snapped, not the distance, so an object off the grid lands on it
    // with its first move. The size is kept.
    if (snap) {
        box.left = SnapPx(box.left);
        box.top = SnapPx(box.top);
    }
    *out = box;
    return true;
}

// Also returns false if the object ends up where it was, because Commit finds the same text.
bool DesignDocument::Move(int object, double dx, double dy, bool snap) {
    RectPx box;
    if (!MovedBox(object, dx, dy, snap, &box)) {
        return false;
    }
    const std::string before = tpl_.SaveToString();
    return WriteRect(object, box) && Commit(before);
}

bool DesignDocument::Resize(int object, Handle handle, double dx, double dy, bool snap) {
    RectPx box;
    if (!ResizedBox(object, handle, dx, dy, snap, &box)) {
        return false;
    }
    const std::string before = tpl_.SaveToString();
    return WriteRect(object, box) && Commit(before);
}

// Computes the new box without writing it, so the canvas can ask at each mouse move. dx and dy are
// page pixels from the box as it stands, not from the last call.
bool DesignDocument::ResizedBox(int object, Handle handle, double dx, double dy, bool snap,
                                RectPx* out) const {
    RectPx box;
    if (!BoxOf(object, &box) || handle == Handle::None) {
        return false;
    }
    if (handle == Handle::Body) {
        return MovedBox(object, dx, dy, snap, out);
    }
    double l = box.left, t = box.top, r = box.right(), b = box.bottom();
    const bool left =
        handle == Handle::TopLeft || handle == Handle::Left || handle == Handle::BottomLeft;
    const bool right =
        handle == Handle::TopRight || handle == Handle::Right || handle == Handle::BottomRight;
    const bool top =
        handle == Handle::TopLeft || handle == Handle::Top || handle == Handle::TopRight;
    const bool bottom =
        handle == Handle::BottomLeft || handle == Handle::Bottom || handle == Handle::BottomRight;
    auto edge = [&](double v) { return snap ? SnapPx(v) : v; };
    if (model_.objects[object].kind == report::ObjectKind::Line) {
        // A line runs from its start (left, top) to its end (right, bottom)
        // in either direction, so its width and height keep their signs and
        // it may shrink to nothing. A handle on one of its ends moves that
        // end alone; any other handle moves its edges as for a box.
        const double hx = left ? l : right ? r : box.left + box.width / 2;
        const double hy = top ? t : bottom ? b : box.top + box.height / 2;
        // Exact comparison works because hx and hy are taken from these same edges. On a
        // horizontal line from (10,20) to (70,20), both TopRight and Right meet the end and move
        // it freely, while Bottom has its x in the middle and moves only the lower edge. The end
        // is tested first, so a line of no length is pulled out from its end.
        if (hx == r && hy == b) {
            r = edge(r + dx);
            b = edge(b + dy);
        } else if (hx == l && hy == t) {
            l = edge(l + dx);
            t = edge(t + dy);
        } else {
            l = left ? edge(l + dx) : l;
            r = right ? edge(r + dx) : r;
            t = top ? edge(t + dy) : t;
            b = bottom ? edge(b + dy) : b;
        }
        *out = {l, t, r - l, b - t};
        return true;
    }
    // Only edges the handle belongs to are moved and snapped; the others stay exactly where they
    // were, even off the grid.
    if (left) {
        l = edge(l + dx);
    }
    if (right) {
        r = edge(r + dx);
    }
    if (top) {
        t = edge(t + dy);
    }
    if (bottom) {
        b = edge(b + dy);
    }
    // Anything but a line keeps at least one snap step, so it stays
    // visible and selectable.
    const double minSize = report::MmToPx(kSnapMm);
    // The dragged edge gives way and the opposite one holds: with a minimum of 4 and the right
    // edge at 30, a left edge pulled to 28 goes back to 26.
    if (r - l < minSize) {
        if (left) {
            l = r - minSize;
        } else {
            r = l + minSize;
        }
    }
    if (b - t < minSize) {
        if (top) {
            t = b - minSize;
        } else {
            b = t + minSize;
        }
    }
    *out = {l, t, r - l, b - t};
    return true;
}

bool DesignDocument::SetBoxMm(int object, double leftMm, double topMm, double widthMm,
                              double heightMm) {
    // A line's width and height give its direction and may be negative.
    const bool line = object >= 0 && object < static_cast<int>(model_.objects.size()) &&
                      model_.objects[object].kind == report::ObjectKind::Line;
    // Refuses NaN and infinity, and negative sizes for anything but a line. Unlike dragging, a
    // typed size may be zero.
    if (!(std::isfinite(leftMm) && std::isfinite(topMm) && std::isfinite(widthMm) &&
          std::isfinite(heightMm) && (line || (widthMm >= 0 && heightMm >= 0)))) {
        return false;
    }
    const std::string before = tpl_.SaveToString();
    return WriteRect(object, {report::MmToPx(leftMm), report::MmToPx(topMm),
                              report::MmToPx(widthMm), report::MmToPx(heightMm)}) &&
           Commit(before);
}

// Writes the attribute without looking at its name or value; only the rebuild in Commit can refuse
// it. Setting the value it already has returns false.
bool DesignDocument::SetAttr(int object, const char* name, const std::string& value) {
    pugi::xml_node n = NodeOf(object);
    if (!n) {
        return false;
    }
    const std::string before = tpl_.SaveToString();
    Set(n, name, value);
    return Commit(before);
}

// For a memo the text goes to the attribute the model read it from, and isExpression has no
// effect. Kinds other than memos and codes are refused before anything is written.
bool DesignDocument::SetText(int object, const std::string& text, bool isExpression) {
    pugi::xml_node n = NodeOf(object);
    if (!n || text.size() > report::limits::kMaxAttributeBytes) {
        return false;
    }
    const report::ReportObject& o = model_.objects[object];
    const std::string before = tpl_.SaveToString();
    switch (o.kind) {
        case report::ObjectKind::Memo:
            Set(n, o.textAttribute.c_str(), text);
            break;
        case report::ObjectKind::Barcode:
        case report::ObjectKind::Barcode2D:
            if (isExpression) {
                Set(n, "Expression", text);
            } else {
                // Emptied so that a former expression does not remain beside the fixed text.
                Set(n, "Expression", "");
                Set(n, "Text", text);
            }
            break;
        default:
            return false;
    }
    return Commit(before);
}

// The height is rounded to whole pixels, so 13.4 is stored as -13. The range test is written to
// fail for NaN too.
bool DesignDocument::SetFont(int object, const report::FontSpec& font) {
    pugi::xml_node n = NodeOf(object);
    if (!n || font.family.empty() ||
        !(font.heightPx >= 1 && font.heightPx <= report::limits::kMaxFontPx)) {
        return false;
    }
    const std::string before = tpl_.SaveToString();
    Set(n, "Font.Name", font.family);
    // The template keeps the character height as a negative pixel count.
    Set(n, "Font.Height", std::to_string(-static_cast<int>(std::lround(font.heightPx))));
    // Removed so that the template does not hold a second size that contradicts Font.Height.
    n.remove_attribute("Font.Size");
    // The styles are added as bits: bold 1, italic 2, underline 4, strikeout 8, so bold and
    // underlined gives 5.
    Set(n, "Font.Style",
        std::to_string((font.bold ? 1 : 0) | (font.italic ? 2 : 0) | (font.underline ? 4 : 0) |
                       (font.strikeout ? 8 : 0)));
    Set(n, "Font.Color", report::FormatColor(font.color));
    Set(n, "ParentFont", "False");
    return Commit(before);
}

bool DesignDocument::SetAlignment(int object, report::HAlign h, report::VAlign v) {
    pugi::xml_node n = NodeOf(object);
    if (!n) {
        return false;
    }
    // Indexed by the enum values, so both tables must stay in the order of HAlign and VAlign.
    static const char* const hNames[] = {"haLeft", "haRight", "haCenter", "haBlock"};
    static const char* const vNames[] = {"vaTop", "vaBottom", "vaCenter"};
    const std::string before = tpl_.SaveToString();
    Set(n, "HAlign", hNames[static_cast<int>(h)]);
    // For other kinds the vertical alignment passed in is ignored and only HAlign is written.
    if (model_.objects[object].kind == report::ObjectKind::Memo) {
        Set(n, "VAlign", vNames[static_cast<int>(v)]);
    }
    return Commit(before);
}

bool DesignDocument::SetRotation(int object, int degrees) {
    if (degrees % 90 != 0) {
        return false;
    }
    // Brings the angle into 0 to 270: -90 becomes 270 and 450 becomes 90.
    return SetAttr(object, "Rotation", std::to_string(((degrees % 360) + 360) % 360));
}

bool DesignDocument::SetWordWrap(int object, bool wrap) {
    return SetAttr(object, "WordWrap", report::FormatBool(wrap));
}

bool DesignDocument::SetCodeType(int object, report::CodeType type) {
    pugi::xml_node n = NodeOf(object);
    if (!n) {
        return false;
    }
    const bool twoD = model_.objects[object].kind == report::ObjectKind::Barcode2D;
    if (model_.objects[object].kind != report::ObjectKind::Barcode && !twoD) {
        return false;
    }
    if (report::IsTwoDimensional(type) != twoD) {
        return false;  // a 1D object stays 1D: its element class says so
    }
    return SetAttr(object, "BarType", report::CodeTypeName(type));
}

// The error level runs from 1 to 4 and is checked for 1D codes too, although it is written only
// for 2D ones.
bool DesignDocument::SetCodeOptions(int object, bool showText, int errorLevel, double zoom) {
    pugi::xml_node n = NodeOf(object);
    // The fallback kind keeps an invalid index from reaching model_.objects; the test of n below
    // then refuses the call.
    const report::ObjectKind kind = n ? model_.objects[object].kind : report::ObjectKind::Memo;
    if (!n || (kind != report::ObjectKind::Barcode && kind != report::ObjectKind::Barcode2D) ||
        !(zoom > 0 && zoom <= 100) || errorLevel < 1 || errorLevel > 4) {
        return false;
    }
    static const char* const levels[] = {"ecL", "ecM", "ecQ", "ecH"};
    const std::string before = tpl_.SaveToString();
    Set(n, "ShowText", report::FormatBool(showText));
    Set(n, "Zoom", Num(zoom));
    if (kind == report::ObjectKind::Barcode2D) {
        // Level 3, for example, picks index 2, ecQ.
        Set(n, "BarProperties.ErrorLevels", levels[errorLevel - 1]);
    }
    return Commit(before);
}

bool DesignDocument::SetHideWhenEmpty(int object, bool hide) {
    return SetAttr(object, "HideWhenEmpty", report::FormatBool(hide));
}

// Compares with the names of all elements, not just objects, and takes the lowest free number:
// with Memo1 and Memo3 present it gives Memo2.
std::string DesignDocument::UniqueName(const char* prefix) const {
    for (int i = 1;; ++i) {
        const std::string name = prefix + std::to_string(i);
        bool taken = false;
        for (pugi::xml_node n = tpl_.root(); n && !taken; n = report::NextInDocumentOrder(n)) {
            taken = name == n.attribute("Name").value();
        }
        if (!taken) {
            return name;
        }
    }
}

// Returns the new object's index in the rebuilt model, or -1 if the page is invalid, the object
// limit is reached or Commit refuses the result.
int DesignDocument::AddObject(report::ObjectKind kind, int page, const RectPx& box) {
    if (page < 0 || page >= pageCount() || page >= static_cast<int>(prepared_.pages.size()) ||
        model_.objects.size() >= report::limits::kMaxObjects) {
        return -1;
    }
    // This reference points into model_, which Commit rebuilds, so it must not be used after that
    // call.
    const report::Page& pg = model_.pages[page];
    // Into the band under the new object's corner, else onto the page.
    pugi::xml_node parent = pg.node;
    double originX = report::MmToPx(pg.leftMm), originY = report::MmToPx(pg.topMm);
    for (const report::Placement& b : prepared_.pages[page].bands) {
        // Only the vertical position decides. A band's bottom edge is excluded, so of two bands
        // that touch, the lower one gets an object placed on their border.
        if (box.top >= b.box.top && box.top < b.box.bottom()) {
            parent = pg.bands[b.index].node;
            originX = b.box.left;
            originY = b.box.top;
            break;
        }
    }
    const std::string before = tpl_.SaveToString();
    static const struct {
        report::ObjectKind kind;
        const char* prefix;
    } prefixes[] = {
        {report::ObjectKind::Memo, "Memo"},           {report::ObjectKind::Barcode, "BarCode"},
        {report::ObjectKind::Barcode2D, "Barcode2D"}, {report::ObjectKind::Line, "Line"},
        {report::ObjectKind::Shape, "Shape"},         {report::ObjectKind::Picture, "Picture"},
    };
    const char* prefix = "Object";
    for (const auto& p : prefixes) {
        if (p.kind == kind) {
            prefix = p.prefix;
        }
    }
    pugi::xml_node n = parent.append_child(report::ObjectClassName(kind));
    // The new element is already in the document but has no name yet, so it cannot block its own
    // number.
    const std::string name = UniqueName(prefix);
    Set(n, "Name", name);
    // The page position is snapped before the origin is taken off, so objects of different bands
    // share one grid.
    Set(n, "Left", Num(SnapPx(box.left) - originX));
    Set(n, "Top", Num(SnapPx(box.top) - originY));
    Set(n, "Width", Num(kind == report::ObjectKind::Line ? box.width : std::max(box.width, 1.0)));
    Set(n, "Height", Num(kind == report::ObjectKind::Line ? 0.0 : std::max(box.height, 1.0)));
    switch (kind) {
        case report::ObjectKind::Memo:
            Set(n, "Font.Charset", "134");
            Set(n, "Font.Color", "0");
            Set(n, "Font.Height", "-13");
            Set(n, "Font.Name", "WenQuanYi Micro Hei");
            Set(n, "Font.Style", "0");
            Set(n, "ParentFont", "False");
            // A memo holds the variable in brackets within its text, whereas the codes below name
            // it bare in Expression.
            Set(n, "Text", "[SN]");
            break;
        case report::ObjectKind::Barcode:
            Set(n, "BarType", "bcCode128");
            Set(n, "Expression", "SN");
            Set(n, "Rotation", "0");
            Set(n, "ShowText", "True");
            Set(n, "Zoom", "1");
            Set(n, "Font.Height", "-12");
            Set(n, "Font.Name", "Arial");
            break;
        case report::ObjectKind::Barcode2D:
            Set(n, "BarType", "bcCodeQR");
            Set(n, "BarProperties.ErrorLevels", "ecL");
            Set(n, "BarProperties.PixelSize", "4");
            Set(n, "BarProperties.QuietZone", "0");
            Set(n, "Expression", "SN");
            Set(n, "Rotation", "0");
            Set(n, "ShowText", "False");
            Set(n, "Zoom", "1");
            break;
        case report::ObjectKind::Line:
            Set(n, "Frame.Typ", "4");
            Set(n, "Frame.Width", "1");
            break;
        case report::ObjectKind::Shape:
            Set(n, "Shape", "skRectangle");
            Set(n, "Frame.Width", "1");
            break;
        case report::ObjectKind::Picture:
            Set(n, "Stretched", "True");
            Set(n, "KeepAspectRatio", "True");
            break;
    }
    if (!Commit(before)) {
        return -1;
    }
    // Searched by name, since the rebuild has numbered the objects anew.
    for (size_t i = 0; i < model_.objects.size(); ++i) {
        if (model_.objects[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int DesignDocument::AddPicture(int page, const RectPx& box, const std::string& imageBytes,
                               std::string* cause) {
    report::SurfacePtr probe;
    // Decoded and measured before the document is touched, so unreadable or oversized data leaves
    // no empty picture object behind.
    report::Status s = report::DecodeImage(imageBytes, &probe);
    const std::string packed = s.ok() ? report::PackPictureData(imageBytes) : std::string();
    if (packed.empty() || packed.size() > report::limits::kMaxPictureDataBytes) {
        if (cause != nullptr) {
            *cause = s.ok() ? std::string("图片过大") : s.text;
        }
        return -1;
    }
    // Adding and filling in the picture is one step for the engineer.
    const bool ownStep = !inStep_;
    BeginStep();
    const int index = AddObject(report::ObjectKind::Picture, page, box);
    if (index >= 0) {
        SetAttr(index, "Picture.PropData", packed);
    }
    // A step that the caller opened is left for the caller to end. If AddObject failed, the text
    // is unchanged and EndStep records nothing.
    if (ownStep) {
        EndStep(true);
    }
    return index;
}

// Objects after the deleted one move down in the model, so indexes held by a caller are no longer
// valid.
bool DesignDocument::Delete(int object) {
    pugi::xml_node n = NodeOf(object);
    if (!n) {
        return false;
    }
    const std::string before = tpl_.SaveToString();
    n.parent().remove_child(n);
    return Commit(before);
}

// Keeps the current margins, and so fails if they do not fit the new paper.
bool DesignDocument::SetPaperMm(int page, double widthMm, double heightMm) {
    if (page < 0 || page >= pageCount()) {
        return false;
    }
    const report::Page& pg = model_.pages[page];
    return SetPageMm(page, widthMm, heightMm, pg.leftMm, pg.topMm, pg.rightMm, pg.bottomMm);
}

bool DesignDocument::SetMarginsMm(int page, double left, double top, double right, double bottom) {
    if (page < 0 || page >= pageCount()) {
        return false;
    }
    const report::Page& pg = model_.pages[page];
    return SetPageMm(page, pg.widthMm, pg.heightMm, left, top, right, bottom);
}

// Checks paper and margins together, because separate steps could pass through an invalid state:
// from 100 mm with margins of 20 and 20 to 30 mm with 5 and 5, the paper alone would be refused,
// as 40 is not less than 30.
bool DesignDocument::SetPageMm(int page, double widthMm, double heightMm, double left, double top,
                               double right, double bottom) {
    // The margins must leave room on the paper: a page whose margins meet
    // prints its objects beyond its edge.
    if (page < 0 || page >= pageCount() ||
        !(widthMm >= 1 && widthMm <= report::limits::kMaxPageMm) ||
        !(heightMm >= 1 && heightMm <= report::limits::kMaxPageMm) ||
        !(left >= 0 && right >= 0 && left + right < widthMm && top >= 0 && bottom >= 0 &&
          top + bottom < heightMm)) {
        return false;
    }
    const report::Page& pg = model_.pages[page];
    pugi::xml_node n = pg.node;
    const std::string before = tpl_.SaveToString();
    // Written only if the size differs, so a change of margins does not turn a standard paper into
    // a custom one.
    if (widthMm != pg.widthMm || heightMm != pg.heightMm) {
        Set(n, "PaperWidth", Num(widthMm));
        Set(n, "PaperHeight", Num(heightMm));
        Set(n, "PaperSize", "256");  // a custom size
    }
    if (left != pg.leftMm || top != pg.topMm || right != pg.rightMm || bottom != pg.bottomMm) {
        Set(n, "LeftMargin", Num(left));
        Set(n, "TopMargin", Num(top));
        Set(n, "RightMargin", Num(right));
        Set(n, "BottomMargin", Num(bottom));
    }
    return Commit(before);
}

// An empty queue name stands for the default destination and is stored as Default. Whether the
// queue exists is not checked.
bool DesignDocument::SetPrinter(const std::string& queue) {
    if (queue.size() > 255) {
        return false;
    }
    const std::string before = tpl_.SaveToString();
    Set(tpl_.root(), "PrintOptions.Printer", queue.empty() ? std::string("Default") : queue);
    return Commit(before);
}

bool DesignDocument::SetDpi(int dpi) {
    if (dpi < report::limits::kMinDpi || dpi > report::limits::kMaxDpi) {
        return false;
    }
    const std::string before = tpl_.SaveToString();
    Set(tpl_.root(), "LabelOptions.Dpi", std::to_string(dpi));
    return Commit(before);
}

bool DesignDocument::SetOffsetsMm(double x, double y) {
    // Written as a negated test so that NaN is refused along with offsets beyond 50 mm either way.
    if (!(std::fabs(x) <= 50 && std::fabs(y) <= 50)) {
        return false;
    }
    const std::string before = tpl_.SaveToString();
    Set(tpl_.root(), "LabelOptions.OffsetX", Num(x));
    Set(tpl_.root(), "LabelOptions.OffsetY", Num(y));
    return Commit(before);
}

bool DesignDocument::SetCopies(int copies) {
    if (copies < 1 || copies > report::limits::kMaxCopies) {
        return false;
    }
    const std::string before = tpl_.SaveToString();
    Set(tpl_.root(), "PrintOptions.Copies", std::to_string(copies));
    return Commit(before);
}

// Changes the variable of that name or creates it. The value is an expression, not plain text; its
// syntax is not checked here, so a caller wanting that must do it beforehand.
bool DesignDocument::SetVariable(const std::string& name, const std::string& valueExpression) {
    if (name.empty() || name[0] == ' ' ||
        valueExpression.size() > report::limits::kMaxAttributeBytes) {
        return false;
    }
    const std::string before = tpl_.SaveToString();
    pugi::xml_node item;
    for (const report::Variable& v : model_.variables) {
        // Case is ignored, so setting sn changes an existing SN, which keeps its spelling.
        // Variables without a node have no element to write to and are passed over.
        if (v.node && pl::str::EqualsNoCase(v.name, name)) {
            item = v.node;
            break;
        }
    }
    if (!item) {
        pugi::xml_node vars = tpl_.root().child("Variables");
        if (!vars) {
            // Where the designer of the format keeps them: before the pages.
            pugi::xml_node firstPage = tpl_.root().child("TfrxReportPage");
            vars = firstPage ? tpl_.root().insert_child_before("Variables", firstPage)
                             : tpl_.root().append_child("Variables");
        }
        item = vars.append_child("item");
        Set(item, "Name", name);
    }
    Set(item, "Value", valueExpression);
    return Commit(before);
}

// Quoted because SetVariable takes an expression: without the quotes, 12-34 would be read as one
// instead of as these characters.
bool DesignDocument::SetPreviewText(const std::string& name, const std::string& text) {
    return SetVariable(name, report::QuoteForExpression(text));
}

// Evaluates the variable as an expression, SN as <SN>, so a computed value shows its result. An
// unknown name or an error gives an empty string, which cannot be told from an empty value.
std::string DesignDocument::PreviewText(const std::string& name) const {
    report::Evaluator ev(model_.variables);
    report::Expression e;
    report::Value v;
    std::string why;
    if (!report::Expression::Parse("<" + name + ">", &e, &why) || !ev.Evaluate(e, &v, &why)) {
        return {};
    }
    return v.ToText();
}

// Refused inside an open step, whose starting text would no longer match. The old text is loaded
// before the stacks change, so a failure loses neither document nor history.
bool DesignDocument::Undo() {
    if (undo_.empty() || inStep_) {
        return false;
    }
    report::Template t;
    if (!report::Template::LoadBytes(undo_.back(), &t).ok()) {
        return false;
    }
    // The current text must be taken before tpl_ is replaced, or Redo would have nothing to return
    // to.
    redo_.push_back(tpl_.SaveToString());
    undo_.pop_back();
    tpl_ = std::move(t);
    dirty_ = tpl_.SaveToString() != saved_;
    Rebuild();
    return true;
}

bool DesignDocument::Redo() {
    if (redo_.empty() || inStep_) {
        return false;
    }
    report::Template t;
    if (!report::Template::LoadBytes(redo_.back(), &t).ok()) {
        return false;
    }
    // Pushed directly, since PushUndo would clear the remaining redo steps.
    undo_.push_back(tpl_.SaveToString());
    redo_.pop_back();
    tpl_ = std::move(t);
    dirty_ = tpl_.SaveToString() != saved_;
    Rebuild();
    return true;
}

// Undo steps are kept across a save, so undoing afterwards marks the document as changed again. If
// writing fails, saved_ and the marks stay as they were.
report::Status DesignDocument::Save() {
    report::Status s = tpl_.SaveFile(pl::NativePath(path_));
    if (s.ok()) {
        saved_ = tpl_.SaveToString();
        isNew_ = false;
        dirty_ = false;
    }
    return s;
}

report::Status DesignDocument::SaveAs(const std::string& path) {
    const std::string old = path_;
    const bool wasNew = isNew_;
    // Save writes to path_, so it is switched first and put back if the write fails.
    path_ = path;
    report::Status s = Save();
    if (!s.ok()) {
        path_ = old;
        isNew_ = wasNew;
        return s;
    }
    Rebuild();  // linked pictures are found beside the new file now
    return s;
}

}  // namespace reportdesk
