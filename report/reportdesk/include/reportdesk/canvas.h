// reportdesk/canvas.h - the designer's picture of the label.
//
// LabelCanvas shows the engine's own rendering of the current page at the
// chosen zoom (the very picture the printer gets) on a grey desk, and draws
// over it with Qt: the frame and eight handles of the selected object, a red
// frame around each object whose preparation failed (the engine leaves it
// out of the picture), thin outlines of all objects when asked for, and,
// while the mouse drags, the box where the object will land. With nothing
// selected, no outlines and no errors, the page shows the engine's picture
// pixel for pixel.
//
// Input (the canvas takes the keyboard focus when clicked):
//  - a left click selects the object under the mouse (the handles of the
//    selected one come first); dragging its body moves it, dragging a
//    handle resizes it; both snap to 0.5 mm unless Shift is held. One drag
//    is one undo step.
//  - arrow keys move the selection by 0.5 mm (snapped), Ctrl+arrow by
//    0.1 mm (free); Shift+arrow moves its right or bottom edge by 0.5 mm;
//    Delete deletes it.
//  - the wheel scrolls (Shift: sideways); Ctrl+wheel asks the host to zoom.
//  - in placing mode (after an Add button) a click puts the new object's
//    top-left corner there; Escape leaves placing mode.
// GUI thread only. The canvas never owns the document: the host does, and
// hears of every edit made here.
#pragma once

#include <string>

#include "pl/ui/wnd.h"
#include "report/model.h"
#include "report/render.h"
#include "reportdesk/designdocument.h"

namespace reportdesk {

class CanvasHost {
  public:
    virtual DesignDocument& Document() = 0;
    virtual int CurrentPage() const = 0;
    virtual int Selection() const = 0;
    // The canvas picked an object (-1: none).
    virtual void Select(int object) = 0;
    // The canvas is about to edit the document (a drag, a key, a placed
    // object): what the property panel holds is written first, so it is
    // not lost when the panel shows the edited object again.
    virtual void CanvasWillEdit() = 0;
    // An edit made on the canvas changed the document; `select` is the
    // object to select afterwards (-1: none).
    virtual void CanvasEdited(int select) = 0;
    // Ctrl+wheel: one zoom step in (+1) or out (-1).
    virtual void ZoomStep(int direction) = 0;

  protected:
    ~CanvasHost() = default;
};

class LabelCanvas : public pl::ui::Wnd {
  public:
    static constexpr int kDeskMargin = 16;  // grey around the page, in pixels
    static constexpr int kHandle = 7;       // handle squares, in pixels

    explicit LabelCanvas(CanvasHost& host) : host_(host) {}

    // 1.0 is 100 %: 96 pixels per inch, a template pixel per screen pixel.
    void SetZoom(double zoom);
    double zoom() const { return zoom_; }
    void SetShowOutlines(bool show);
    // Renders the current page again: after every change of the document,
    // the page or the preview values. Clears a drag in progress.
    void Refresh();

    // Placing mode: the next click adds an object of `kind` there (a
    // picture with `pictureBytes`).
    void BeginPlacing(report::ObjectKind kind, std::string pictureBytes = {});
    void CancelPlacing();
    bool placing() const { return placing_; }

    // Where the page's top-left corner is drawn (client pixels), and a
    // template position on the page in client pixels.
    pl::POINT PageOrigin() const;
    pl::POINT ToClient(double xPx, double yPx) const;
    // The rendered page (empty when rendering failed: renderError()).
    const report::RenderedImage& image() const { return image_; }
    const std::string& renderError() const { return renderError_; }  // CP936

    bool PreTranslateMessage(pl::ui::Msg& msg) override;

  protected:
    void OnPaint(pl::ui::DC& dc) override;
    void OnSize(pl::UINT type, int cx, int cy) override;
    void OnLButtonDown(pl::UINT flags, pl::POINT pt) override;
    void OnMouseMove(pl::UINT flags, pl::POINT pt) override;
    void OnLButtonUp(pl::UINT flags, pl::POINT pt) override;
    bool OnMouseWheel(pl::UINT flags, short delta, pl::POINT screenPt) override;

  private:
    struct Drag {
        bool active = false;
        bool moved = false;
        int object = -1;
        Handle handle = Handle::None;
        pl::POINT start{};
        pl::POINT now{};
        bool free = false;  // Shift held: no snapping
    };

    double ToPageX(int x) const;
    double ToPageY(int y) const;
    pl::RECT ToClientRect(const report::RectPx& box) const;
    bool DragBox(report::RectPx* box) const;
    void Place(pl::POINT pt);
    void ClampScroll();
    bool KeyDown(pl::UINT vk, pl::UINT mods);

    CanvasHost& host_;
    double zoom_ = 1.0;
    bool outlines_ = false;
    int scrollX_ = 0, scrollY_ = 0;
    report::RenderedImage image_;
    std::string renderError_;
    Drag drag_;
    bool placing_ = false;
    report::ObjectKind placeKind_ = report::ObjectKind::Memo;
    std::string placePicture_;
};

}  // namespace reportdesk
