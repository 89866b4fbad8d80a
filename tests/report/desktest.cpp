// Helpers of Reportdesk's window tests (desktest.h).
#include "desktest.h"

#include <algorithm>

#include "pl/codepage.h"
#include "pl/ui/controls.h"
#include "report/units.h"

namespace desktest {

using namespace pl;
using namespace pl::ui;
using report::MmToPx;

// The checked cast gives null when the object behind the window is not a designer, so callers test
// the result before using it.
DesignerDlg* DesignerOf(Hwnd h) {
    return dynamic_cast<DesignerDlg*>(FromHandle(h));
}

// Compares names exactly, case included, and returns the first match if a name occurs twice.
int Find(const reportdesk::DesignDocument& doc, const std::string& name) {
    for (size_t i = 0; i < doc.model().objects.size(); ++i) {
        if (doc.model().objects[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

Hwnd DeskTest::Canvas(Hwnd designer) {
    return GetDlgItem(designer, reportdesk::res::IDC_CANVAS);
}

// Millimetres become report pixels first; the canvas then maps those to its own client
// coordinates.
POINT DeskTest::At(DesignerDlg& d, double xMm, double yMm) {
    return d.canvas().ToClient(MmToPx(xMm), MmToPx(yMm));
}

POINT DeskTest::CenterOf(DesignerDlg& d, const std::string& name) {
    report::RectPx box;
    EXPECT_TRUE(d.document().BoxOf(Find(d.document(), name), &box)) << name;
    // Half the size is added to the corner: a box at left 10 with width 40 gives 30.
    return d.canvas().ToClient(box.left + box.width / 2, box.top + box.height / 2);
}

void DeskTest::Choose(Hwnd dlg, int id, const std::string& text) {
    const std::vector<std::string> items = ComboItems(dlg, id);
    auto it = std::find(items.begin(), items.end(), text);
    // Stops before selecting anything if the text is missing. The message is converted to UTF-8
    // for the test log.
    ASSERT_NE(it, items.end()) << "no entry " << cp::Convert(text, cp::ACP, cp::UTF8);
    SelectItem(dlg, id, static_cast<int>(it - items.begin()));
}

void DeskTest::ChooseObject(Hwnd designer, const std::string& name) {
    const std::string gbk = cp::Convert(name, cp::UTF8, cp::ACP);
    const std::vector<std::string> items = ComboItems(designer, reportdesk::res::IDC_OBJECT);
    for (size_t i = 0; i < items.size(); ++i) {
        // The opening bracket is part of the compared prefix, so "Memo1" does not pick the entry
        // of "Memo10".
        if (items[i].rfind(gbk + "（", 0) == 0) {
            SelectItem(designer, reportdesk::res::IDC_OBJECT, static_cast<int>(i));
            return;
        }
    }
    ADD_FAILURE() << "no object " << name << " in the list";
}

void DeskTest::Enter(Hwnd dlg, int id, const std::string& text) {
    // Emptied first so that the typed text replaces the old content.
    SetWindowText(GetDlgItem(dlg, id), "");
    TypeText(dlg, id, text, true);
}

// The result is of type RectPx, but its four values are millimetres, so it must not be passed on
// as pixels.
report::RectPx DeskTest::BoxMm(DesignerDlg& d, const std::string& name) {
    report::RectPx box;
    EXPECT_TRUE(d.document().BoxOf(Find(d.document(), name), &box)) << name;
    return {report::PxToMm(box.left), report::PxToMm(box.top), report::PxToMm(box.width),
            report::PxToMm(box.height)};
}

}  // namespace desktest
