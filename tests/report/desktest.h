// desktest.h: helpers of Reportdesk's window tests - the designer found by
// its window, objects found by name, and the canvas driven with the mouse at
// label positions in millimetres.
#pragma once

#include <string>

#include "desk_res.h"
#include "pl/codepage.h"
#include "pl/test/uitest.h"
#include "reportdesk/designer.h"

namespace desktest {

// UTF-8 text as the designer's windows hold it (the system code page).
inline std::string Gbk(const std::string& utf8) {
    return pl::cp::Convert(utf8, pl::cp::UTF8, pl::cp::ACP);
}

using pl::ui::Hwnd;
using reportdesk::DesignerDlg;

// The designer object behind a designer window (test thread = GUI thread).
DesignerDlg* DesignerOf(Hwnd h);
// The number of the object named `name` (UTF-8), or -1.
int Find(const reportdesk::DesignDocument& doc, const std::string& name);

class DeskTest : public pl::test::UiTest {
  protected:
    // The canvas window of a designer.
    static Hwnd Canvas(Hwnd designer);
    // A label position (mm from the paper's corner) on the canvas.
    static pl::POINT At(DesignerDlg& d, double xMm, double yMm);
    // The middle of the object's box on the canvas.
    static pl::POINT CenterOf(DesignerDlg& d, const std::string& name);
    // Chooses the entry of a drop list by its text (CP936).
    void Choose(Hwnd dlg, int id, const std::string& text);
    // Chooses the object (UTF-8 name) in the designer's object list.
    void ChooseObject(Hwnd designer, const std::string& name);
    // Replaces a field's text as typed by the engineer, then Enter.
    void Enter(Hwnd dlg, int id, const std::string& text);
    // The template's box of an object in millimetres, on its page.
    static report::RectPx BoxMm(DesignerDlg& d, const std::string& name);
};

}  // namespace desktest
