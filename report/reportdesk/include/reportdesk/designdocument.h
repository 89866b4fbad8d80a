// reportdesk/designdocument.h - one label template open in the designer.
//
// The designer window is a thin front-end over this class: it shows
// Render()'s picture (the engine's own rendering, the same the printer
// gets), draws frames and handles over Objects(), and turns mouse, key and
// property-panel input into the edits below. Everything here runs on the
// designer's GUI thread; the class owns its template document.
//
// Promises:
//  (1) Open tells three cases apart: an existing template (Opened), a path
//      where no file exists (NewLabel: an empty label whose save target is
//      that path; nothing is written unless the engineer saves) and a file
//      that is no valid template (Invalid, with the cause; no document, so
//      an empty label can never be saved over it).
//  (2) Every edit changes the template's XML in place, so elements and
//      attributes the designer does not know - scripts, datasets, another
//      version's properties - are saved back unchanged. An edit that
//      changes nothing records no undo step; one that would leave a
//      template the model cannot read (past a cap of report/limits.h, such
//      as the number of variables) is refused and changes nothing.
//  (3) Each edit is one undo step (up to kMaxUndo steps or kMaxUndoBytes of
//      snapshots), or each group of edits between BeginStep and EndStep; a
//      new edit clears the redo steps. dirty() is true while
//      the document differs from the file as last loaded or saved (for a
//      new label: from the empty label).
//  (4) Save writes the file atomically (temporary file + rename): an
//      interrupted save leaves the old template whole.
//  (5) Positions in the API are page pixels at 96 dpi from the paper's
//      corner, as Render draws them; moves and resizes snap to 0.5 mm of
//      the page unless asked not to. A line runs from (left, top) to
//      (right, bottom): its width and height keep their signs, and the
//      handle on either end moves that end. The objects of a band that
//      prints nothing (a data band without rows, a hidden, group or detail
//      band) stand at the band's own Left and Top: listed, selectable and
//      editable, drawing nothing, as in the print.
// Object numbers are indices into the current model (document order); they
// stay valid until an edit adds or removes an object (AddObject returns the
// new number, Undo and Redo keep the numbering of their snapshot).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "report/model.h"
#include "report/prepare.h"
#include "report/render.h"
#include "report/template.h"

namespace reportdesk {

enum class Handle {
    None,
    Body,
    TopLeft,
    Top,
    TopRight,
    Right,
    BottomRight,
    Bottom,
    BottomLeft,
    Left
};

struct Hit {
    int object = -1;
    Handle handle = Handle::None;
};

struct ObjectInfo {
    int index = -1;
    report::ObjectKind kind = report::ObjectKind::Memo;
    std::string name;     // UTF-8
    report::RectPx box;   // on the page
    std::string error;    // CP936, "" when the object prepares cleanly
    bool printed = true;  // false: in a band that prints nothing
};

enum class OpenResult { Opened, NewLabel, Invalid };

class DesignDocument {
  public:
    static constexpr double kSnapMm = 0.5;
    static constexpr size_t kMaxUndo = 200;
    static constexpr size_t kMaxUndoBytes = 64u << 20;

    // `path` in the station's code page (GBK), as the command line or a
    // drop gives it. On Invalid `cause` (CP936) says why.
    static OpenResult Open(const std::string& path, std::unique_ptr<DesignDocument>* out,
                           std::string* cause);

    const std::string& path() const { return path_; }  // CP936
    bool dirty() const { return dirty_; }
    bool isNew() const { return isNew_; }  // no file existed at path() when opened
    const report::LabelModel& model() const { return model_; }
    const report::Template& document() const { return tpl_; }

    // --- what the canvas shows -------------------------------------------
    int pageCount() const { return static_cast<int>(model_.pages.size()); }
    double pageWidthMm(int page) const;
    double pageHeightMm(int page) const;
    report::Status Render(int page, double dpi, report::RenderedImage* out) const;
    std::vector<ObjectInfo> Objects(int page) const;
    // The object under a point (topmost first, printed objects before those
    // of bands that print nothing); with `selected` given, its
    // handles (squares of `handlePx` around its corners and edge middles)
    // come before any object.
    Hit HitTest(int page, double x, double y, int selected = -1, double handlePx = 6) const;
    // Errors of the last preparation (expressions, codes, pictures).
    const std::vector<report::ObjectError>& errors() const { return errors_; }
    // The object's box on its page, or false when it is not placed.
    bool BoxOf(int object, report::RectPx* box, int* page = nullptr) const;

    // Where Move and Resize would put the object's box (on its page), for
    // the canvas to show while the mouse drags; false when it is not placed.
    bool MovedBox(int object, double dx, double dy, bool snap, report::RectPx* out) const;
    bool ResizedBox(int object, Handle handle, double dx, double dy, bool snap,
                    report::RectPx* out) const;

    // --- edits (false when nothing changed or the input is refused) ------
    bool Move(int object, double dx, double dy, bool snap = true);
    bool Resize(int object, Handle handle, double dx, double dy, bool snap = true);
    bool SetBoxMm(int object, double leftMm, double topMm, double widthMm, double heightMm);
    // Memo text, or a code's data: an expression (`isExpression`) or a text
    // with [expr] parts. UTF-8.
    bool SetText(int object, const std::string& text, bool isExpression = false);
    bool SetFont(int object, const report::FontSpec& font);  // heightPx as in FontSpec
    bool SetAlignment(int object, report::HAlign h, report::VAlign v);
    bool SetRotation(int object, int degrees);
    bool SetWordWrap(int object, bool wrap);
    bool SetCodeType(int object, report::CodeType type);
    bool SetCodeOptions(int object, bool showText, int errorLevel, double zoom);
    bool SetHideWhenEmpty(int object, bool hide);
    // A new object at `box` on `page`: into the band under its top-left
    // corner, else onto the page. Returns its number, -1 on failure.
    int AddObject(report::ObjectKind kind, int page, const report::RectPx& box);
    // A picture from an image file's bytes (PNG, JPEG or BMP); -1 and
    // `cause` when they are none.
    int AddPicture(int page, const report::RectPx& box, const std::string& imageBytes,
                   std::string* cause);
    bool Delete(int object);

    // Page and print settings. The margins must leave room on the paper
    // (left + right below its width, top + bottom below its height), so a
    // smaller paper is refused while the margins would not fit it; SetPageMm
    // changes both at once.
    bool SetPaperMm(int page, double widthMm, double heightMm);
    bool SetMarginsMm(int page, double left, double top, double right, double bottom);
    bool SetPageMm(int page, double widthMm, double heightMm, double left, double top, double right,
                   double bottom);
    bool SetPrinter(const std::string& queue);  // UTF-8; "" = the default destination
    bool SetDpi(int dpi);
    bool SetOffsetsMm(double x, double y);
    bool SetCopies(int copies);

    // Variables: their value expressions, and the preview values of SN and
    // Model (stored as the variables' values, quoted).
    bool SetVariable(const std::string& name, const std::string& valueExpression);
    bool SetPreviewText(const std::string& name, const std::string& text);
    std::string PreviewText(const std::string& name) const;  // evaluated, UTF-8

    // Several edits as one undo step (the property panel's Apply, the page
    // settings' OK). EndStep(true) keeps them: one step when the document
    // changed; EndStep(false) returns the document to its state at
    // BeginStep. Steps do not nest; Undo and Redo wait for the step's end.
    void BeginStep();
    void EndStep(bool keep);

    bool canUndo() const { return !undo_.empty() && !inStep_; }
    bool canRedo() const { return !redo_.empty() && !inStep_; }
    bool Undo();
    bool Redo();

    // kOk, or the engine's cause; the old file stays whole on failure.
    report::Status Save();
    report::Status SaveAs(const std::string& path);  // CP936

  private:
    DesignDocument() = default;
    bool Rebuild();                          // false when the model cannot be built
    bool Commit(const std::string& before);  // after it: keeps the step when something changed
    void PushUndo(std::string before);
    void Restore(const std::string& bytes);
    pugi::xml_node NodeOf(int object) const;
    std::string UniqueName(const char* prefix) const;
    bool SetAttr(int object, const char* name, const std::string& value);
    bool WriteRect(int object, const report::RectPx& pageBox);

    std::string path_;  // CP936
    bool dirty_ = false;
    bool isNew_ = false;
    report::Template tpl_;
    report::LabelModel model_;
    report::PreparedReport prepared_;
    std::vector<report::ObjectError> errors_;
    std::vector<std::string> undo_, redo_;
    std::string saved_;  // the document as last loaded or saved
    bool inStep_ = false;
    std::string stepBefore_;  // the document at BeginStep
};

}  // namespace reportdesk
