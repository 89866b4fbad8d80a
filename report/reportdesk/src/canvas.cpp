// The designer's picture of the label (see reportdesk/canvas.h).
#include "reportdesk/canvas.h"

#include <QImage>
#include <algorithm>
#include <cmath>

#include "desktext.h"
#include "pl/ui/paint.h"
#include "pl/ui/services.h"
#include "report/units.h"

namespace reportdesk {

using namespace pl;
namespace {

using pl::ui::Brush;
using pl::ui::DC;
using pl::ui::Pen;
using report::MmToPx;
using report::ObjectKind;
using report::RectPx;

// Shows one page of the document as a rendered image with frames drawn over it, and turns mouse
// and keys into edits of that document. Refresh renders the page at the current zoom and OnPaint
// only draws the stored image, so a changed document needs a Refresh. The host owns the document,
// current page and selection; around an edit it hears CanvasWillEdit before and CanvasEdited only
// if something changed. Mouse positions are client pixels and the document works in unzoomed page
// pixels, with ToClient and ToPageX/ToPageY converting between them. A drag changes nothing until
// the button is released.
constexpr COLORREF kDesk = RGB(128, 128, 128);
constexpr COLORREF kSelect = RGB(0, 120, 215);
constexpr COLORREF kOutline = RGB(0, 150, 200);
constexpr COLORREF kError = RGB(220, 0, 0);
constexpr COLORREF kGhost = RGB(255, 128, 0);
// A press that moves less than this is a click, not a drag.
constexpr int kDragThreshold = 2;

// Size of a newly placed object, in millimetres.
struct NewSize {
    ObjectKind kind;
    double widthMm, heightMm;
};
// A new line has height 0 and so starts out horizontal. Place looks the kind up here; a kind
// without a row would be handed on with an empty box.
constexpr NewSize kNewSizes[] = {
    {ObjectKind::Memo, 30, 6}, {ObjectKind::Barcode, 40, 12}, {ObjectKind::Barcode2D, 20, 20},
    {ObjectKind::Line, 30, 0}, {ObjectKind::Shape, 20, 10},   {ObjectKind::Picture, 20, 20},
};

}  // namespace

// The scroll position goes back to the page's corner, because it counts pixels of the old image
// size.
void LabelCanvas::SetZoom(double zoom) {
    zoom = std::clamp(zoom, 0.1, 16.0);
    // Compared after clamping, so a request for 20 at zoom 16 ends here without rendering again.
    if (zoom == zoom_) {
        return;
    }
    zoom_ = zoom;
    scrollX_ = scrollY_ = 0;
    Refresh();
}

// The frames are painted over the finished image, so a repaint is enough and the page is not
// rendered again.
void LabelCanvas::SetShowOutlines(bool show) {
    outlines_ = show;
    Invalidate(false);
}

// Drops any drag first, since its object index may mean another object after an edit. The
// resolution includes the zoom, so one image pixel becomes one client pixel. The scroll is clamped
// last because its range depends on the new image's size.
void LabelCanvas::Refresh() {
    drag_ = Drag{};
    image_ = report::RenderedImage();
    renderError_.clear();
    report::Status s =
        host_.Document().Render(host_.CurrentPage(), report::kPxPerInch * zoom_, &image_);
    // On failure the image is emptied, so that OnPaint sees no size and shows the message instead.
    if (!s.ok()) {
        image_ = report::RenderedImage();
        renderError_ = s.text;
    }
    ClampScroll();
    Invalidate(false);
}

// Only arms the canvas: the next left press places the object, and Escape ends the mode. A second
// call replaces the kind and picture still waiting.
void LabelCanvas::BeginPlacing(ObjectKind kind, std::string pictureBytes) {
    placing_ = true;
    placeKind_ = kind;
    placePicture_ = std::move(pictureBytes);
    SetCursor(pl::ui::StdCursor::Hand);
}

void LabelCanvas::CancelPlacing() {
    placing_ = false;
    placePicture_.clear();
    SetCursor(pl::ui::StdCursor::Arrow);
}

POINT LabelCanvas::PageOrigin() const {
    return POINT{kDeskMargin - scrollX_, kDeskMargin - scrollY_};
}

// Scales and rounds to the nearest pixel: at zoom 2 with the origin at 10, a page x of 15.3 gives
// 10 + 31 = 41.
POINT LabelCanvas::ToClient(double xPx, double yPx) const {
    const POINT o = PageOrigin();
    return POINT{o.x + static_cast<int>(std::lround(xPx * zoom_)),
                 o.y + static_cast<int>(std::lround(yPx * zoom_))};
}

double LabelCanvas::ToPageX(int x) const {
    return (x - PageOrigin().x) / zoom_;
}

double LabelCanvas::ToPageY(int y) const {
    return (y - PageOrigin().y) / zoom_;
}

// The corners are sorted first because a line's width or height may be negative: one from x 100 to
// x 40 gets a frame from 40 to 100.
RECT LabelCanvas::ToClientRect(const RectPx& box) const {
    const POINT a = ToClient(std::min(box.left, box.right()), std::min(box.top, box.bottom()));
    const POINT b = ToClient(std::max(box.left, box.right()), std::max(box.top, box.bottom()));
    // DC::Rectangle leaves out the right and bottom edge; a line still
    // gets a frame one pixel thick.
    return RECT{a.x, a.y, std::max(b.x, a.x) + 1, std::max(b.y, a.y) + 1};
}

// The desk margin counts on both sides of the image. A page that fits the window gets a limit of 0
// and cannot be scrolled.
void LabelCanvas::ClampScroll() {
    const RECT client = GetClientRect();
    const int maxX = std::max(0, image_.width + 2 * kDeskMargin - client.Width());
    const int maxY = std::max(0, image_.height + 2 * kDeskMargin - client.Height());
    scrollX_ = std::clamp(scrollX_, 0, maxX);
    scrollY_ = std::clamp(scrollY_, 0, maxY);
}

// Gives the box under the pointer in page pixels: 30 client pixels at zoom 2 are 15. It asks the
// same ResizedBox that Resize uses on release, so the ghost matches the outcome, snapping
// included.
bool LabelCanvas::DragBox(RectPx* box) const {
    if (!drag_.active || !drag_.moved) {
        return false;
    }
    const double dx = (drag_.now.x - drag_.start.x) / zoom_;
    const double dy = (drag_.now.y - drag_.start.y) / zoom_;
    return host_.Document().ResizedBox(drag_.object, drag_.handle, dx, dy, !drag_.free, box);
}

void LabelCanvas::OnPaint(DC& dc) {
    const RECT client = GetClientRect();
    dc.FillSolidRect(client, kDesk);
    const POINT o = PageOrigin();
    if (image_.width > 0 && image_.height > 0) {
        // The engine's ARGB32 surface is a QImage of the same format: no
        // conversion, so the page shows exactly what the printer gets.
        QImage page(image_.pixels.data(), image_.width, image_.height, image_.stride,
                    QImage::Format_ARGB32_Premultiplied);
        // The QImage only wraps the buffer of image_, which must therefore stay unchanged until
        // this call is done. The target has the image's own size, so nothing is scaled.
        dc.DrawImage(page, RECT{o.x, o.y, o.x + image_.width, o.y + image_.height});
    } else if (!renderError_.empty()) {
        dc.SetTextColor(RGB(255, 255, 255));
        dc.SetBkMode(TRANSPARENT);
        dc.DrawText(renderError_, RECT{8, 8, client.right - 8, client.bottom - 8}, DT_WORDBREAK);
    }

    const DesignDocument& doc = host_.Document();
    const int selected = host_.Selection();
    dc.SelectBrush(Brush{true, 0});
    for (const ObjectInfo& info : doc.Objects(host_.CurrentPage())) {
        // An error frame is drawn even with outlines switched off and even for the selected
        // object.
        if (!info.error.empty()) {
            dc.SelectPen(Pen{PS_SOLID, 2, kError});
            dc.Rectangle(ToClientRect(info.box));
        } else if (outlines_ && info.index != selected) {
            dc.SelectPen(Pen{PS_DOT, 1, kOutline});
            dc.Rectangle(ToClientRect(info.box));
        }
    }
    RectPx box;
    int page = -1;
    // The selected object may lie on another page, where its frame must not be drawn.
    if (selected >= 0 && doc.BoxOf(selected, &box, &page) && page == host_.CurrentPage()) {
        const RECT r = ToClientRect(box);
        dc.SelectPen(Pen{PS_SOLID, 1, kSelect});
        dc.Rectangle(r);
        // The rectangle's right and bottom are exclusive, so the frame's last pixel is one less:
        // with right = 101 the handles centre on 100.
        const int l = r.left, t = r.top, rr = r.right - 1, b = r.bottom - 1;
        const int cx = (l + rr) / 2, cy = (t + b) / 2;
        const POINT handles[] = {{l, t},  {cx, t}, {rr, t}, {rr, cy},
                                 {rr, b}, {cx, b}, {l, b},  {l, cy}};
        for (const POINT& h : handles) {
            const int half = kHandle / 2;
            dc.FillSolidRect(
                RECT{h.x - half, h.y - half, h.x - half + kHandle, h.y - half + kHandle}, kSelect);
        }
    }
    if (DragBox(&box)) {
        dc.SelectPen(Pen{PS_DASH, 1, kGhost});
        dc.Rectangle(ToClientRect(box));
    }
}

// A larger window shortens the scroll range. The image depends on the zoom alone and is kept.
void LabelCanvas::OnSize(UINT, int, int) {
    ClampScroll();
    Invalidate(false);
}

void LabelCanvas::OnLButtonDown(UINT flags, POINT pt) {
    SetFocus();
    if (placing_) {
        Place(pt);
        return;
    }
    DesignDocument& doc = host_.Document();
    const double px = ToPageX(pt.x), py = ToPageY(pt.y);
    // HitTest measures in page pixels, so the handle size is divided by the zoom; the area to grab
    // thus stays equally large on screen at any zoom.
    const Hit hit =
        doc.HitTest(host_.CurrentPage(), px, py, host_.Selection(), (kHandle + 1) / zoom_);
    if (hit.object != host_.Selection()) {
        host_.Select(hit.object);
    }
    // The drag is set up after Select, so a Refresh by the host during that call cannot wipe it.
    drag_ = Drag{};
    if (hit.object >= 0) {
        drag_.active = true;
        drag_.object = hit.object;
        drag_.handle = hit.handle;
        drag_.start = drag_.now = pt;
        drag_.free = (flags & MK_SHIFT) != 0;
    }
    Invalidate(false);
}

void LabelCanvas::OnMouseMove(UINT flags, POINT pt) {
    if (!drag_.active || (flags & MK_LBUTTON) == 0) {
        return;
    }
    drag_.now = pt;
    // Shift is read again on each move, so snapping can be switched in the middle of a drag.
    drag_.free = (flags & MK_SHIFT) != 0;
    // Counted in client pixels on either axis: 2 is still a click, 3 starts the drag. Once set,
    // moved stays set even if the pointer returns to its start.
    if (std::abs(pt.x - drag_.start.x) > kDragThreshold ||
        std::abs(pt.y - drag_.start.y) > kDragThreshold) {
        drag_.moved = true;
    }
    Invalidate(false);
}

void LabelCanvas::OnLButtonUp(UINT flags, POINT pt) {
    if (!drag_.active) {
        return;
    }
    drag_.now = pt;
    drag_.free = (flags & MK_SHIFT) != 0;
    // Tested here again because the release may come without a move reported before it.
    if (std::abs(pt.x - drag_.start.x) > kDragThreshold ||
        std::abs(pt.y - drag_.start.y) > kDragThreshold) {
        drag_.moved = true;
    }
    // Cleared before the host is called, so a repaint during the edit draws no ghost.
    const Drag d = drag_;
    drag_ = Drag{};
    if (!d.moved) {
        Invalidate(false);
        return;
    }
    const double dx = (d.now.x - d.start.x) / zoom_;
    const double dy = (d.now.y - d.start.y) / zoom_;
    host_.CanvasWillEdit();
    // Covers moving as well: a drag by the body carries Handle::Body, which ResizedBox treats as a
    // move.
    if (host_.Document().Resize(d.object, d.handle, dx, dy, !d.free)) {
        host_.CanvasEdited(d.object);
    } else {
        Invalidate(false);
    }
}

void LabelCanvas::Place(POINT pt) {
    const ObjectKind kind = placeKind_;
    // The picture must be taken before CancelPlacing, which clears it. The placing mode ends here
    // even if adding fails.
    const std::string picture = std::move(placePicture_);
    CancelPlacing();
    RectPx box{ToPageX(pt.x), ToPageY(pt.y), 0, 0};
    for (const NewSize& s : kNewSizes) {
        if (s.kind == kind) {
            box.width = MmToPx(s.widthMm);
            box.height = MmToPx(s.heightMm);
        }
    }
    host_.CanvasWillEdit();
    DesignDocument& doc = host_.Document();
    std::string cause;
    const int added = kind == ObjectKind::Picture
                          ? doc.AddPicture(host_.CurrentPage(), box, picture, &cause)
                          : doc.AddObject(kind, host_.CurrentPage(), box);
    if (added < 0) {
        // AddPicture gives a cause for bad or oversized data; otherwise the general message is
        // shown.
        pl::ui::MessageBox(
            GetParent(),
            cause.empty() ? std::string("无法在这里添加对象。") : "无法添加图片：\n" + cause,
            std::string_view(text::kCaption), MB_OK | MB_ICONERROR);
        return;
    }
    host_.CanvasEdited(added);
}

bool LabelCanvas::OnMouseWheel(UINT flags, short delta, POINT) {
    if (flags & MK_CONTROL) {
        host_.ZoomStep(delta > 0 ? 1 : -1);
        return true;
    }
    const int step = delta / 2;  // a notch of 120 scrolls 60 pixels
    // A positive delta lowers the scroll value, moving the view up, or left with Shift.
    if (flags & MK_SHIFT) {
        scrollX_ -= step;
    } else {
        scrollY_ -= step;
    }
    ClampScroll();
    Invalidate(false);
    return true;
}

// Offers key presses to KeyDown before normal handling, so arrow keys can move the object; false
// lets the message go on.
bool LabelCanvas::PreTranslateMessage(pl::ui::Msg& msg) {
    if (msg.message == WM_KEYDOWN) {
        return KeyDown(static_cast<UINT>(msg.wParam), msg.keyMods);
    }
    return false;
}

// Returns true for keys it has used, even if the document refused the change, so that they have no
// second effect elsewhere.
bool LabelCanvas::KeyDown(UINT vk, UINT mods) {
    if (vk == VK_ESCAPE && placing_) {
        CancelPlacing();
        return true;
    }
    const int selected = host_.Selection();
    if (selected < 0) {
        return false;
    }
    DesignDocument& doc = host_.Document();
    if (vk == VK_DELETE) {
        host_.CanvasWillEdit();
        if (doc.Delete(selected)) {
            // The deleted object's index is no longer valid, so the host is told that nothing is
            // selected.
            host_.CanvasEdited(-1);
        }
        return true;
    }
    double dx = 0, dy = 0;
    switch (vk) {
        case VK_LEFT:
            dx = -1;
            break;
        case VK_RIGHT:
            dx = 1;
            break;
        case VK_UP:
            dy = -1;
            break;
        case VK_DOWN:
            dy = 1;
            break;
        default:
            return false;
    }
    host_.CanvasWillEdit();
    bool changed = false;
    // Shift goes before Ctrl and moves only the right or bottom edge by one snap step. Ctrl moves
    // the object 0.1 mm off the grid; a plain arrow moves it one step and onto the grid.
    if (mods & MK_SHIFT) {
        const double step = MmToPx(DesignDocument::kSnapMm);
        changed = doc.Resize(selected, dx != 0 ? Handle::Right : Handle::Bottom, dx * step,
                             dy * step, true);
    } else if (mods & MK_CONTROL) {
        const double step = MmToPx(0.1);
        changed = doc.Move(selected, dx * step, dy * step, false);
    } else {
        const double step = MmToPx(DesignDocument::kSnapMm);
        changed = doc.Move(selected, dx * step, dy * step, true);
    }
    if (changed) {
        host_.CanvasEdited(selected);
    }
    return true;
}

}  // namespace reportdesk
