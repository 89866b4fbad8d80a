// Internal: the designer's property panel.
//
// The panel shows the selected object's position and size in millimetres,
// its text or code data, font, alignment, rotation, word wrap, code type
// and options, hide-when-empty, and the cause when its preparation failed.
// Fields that do not apply to the object's kind are disabled.
//
// Apply reads the fields back and writes into the document only what the
// engineer changed since Show - untouched fields never rewrite the template
// (a text the code page cannot show stays as the template has it) - as one
// undo step. A field that holds no valid value leaves the document as it
// was and names the field.
// GUI thread only; the panel works on the designer's controls by id.
#pragma once

#include <string>
#include <vector>

#include "pl/ui/dialog.h"
#include "reportdesk/designdocument.h"

namespace reportdesk {

class PropertyPanel {
  public:
    explicit PropertyPanel(pl::ui::Dialog& dialog) : dlg_(dialog) {}

    // Fills the fixed choices (fonts, alignments, rotations, levels).
    void Init();
    // Shows `object` of `doc` (-1: nothing selected).
    void Show(const DesignDocument& doc, int object);
    // True when nothing was invalid (also when nothing changed); `message`
    // (CP936) names the field otherwise. `changed` tells whether the
    // document changed.
    bool Apply(DesignDocument& doc, std::string* message, bool* changed = nullptr);
    int object() const { return object_; }

  private:
    struct Shown {
        std::string left, top, width, height;
        std::string text;
        bool isExpression = false;
        std::string font, fontSize;
        bool bold = false, italic = false;
        int hAlign = -1, vAlign = -1, rotation = -1;
        bool wordWrap = false;
        int codeType = -1;
        bool showText = false, hideEmpty = false;
        int errorLevel = -1;
        std::string codeZoom;
    };

    void Enable(const std::vector<int>& ids, bool enable);
    std::string Text(int id) const;
    int Sel(int id) const;
    bool Checked(int id) const;
    // A number field: the object's own value `own` while it shows `shown`,
    // else the number typed (false when it is none).
    bool Number(int id, const std::string& shown, double own, double* out) const;

    pl::ui::Dialog& dlg_;
    int object_ = -1;
    Shown shown_;
    std::vector<report::CodeType> codeTypes_;  // the code type list as shown
};

}  // namespace reportdesk
