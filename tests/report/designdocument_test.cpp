// The designer's document: opening the three kinds of path, the edits an
// engineer makes with mouse and panel, undo, and saves that keep what the
// designer does not know and never destroy a template.
#include "reportdesk/designdocument.h"

#include <gtest/gtest.h>

#include <cmath>

#include "labeltest.h"
#include "pl/file.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"
#include "report/limits.h"
#include "report/units.h"

namespace {

using report::MmToPx;
using report::ObjectKind;
using reportdesk::DesignDocument;
using reportdesk::Handle;
using reportdesk::OpenResult;

int Find(const DesignDocument& doc, const std::string& name) {
    for (size_t i = 0; i < doc.model().objects.size(); ++i) {
        if (doc.model().objects[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::unique_ptr<DesignDocument> OpenCopy(const std::string& from, const std::string& to) {
    EXPECT_TRUE(qvtest::WriteFile(to, labeltest::ReadAll(from)));
    std::unique_ptr<DesignDocument> doc;
    std::string cause;
    EXPECT_EQ(DesignDocument::Open(to, &doc, &cause), OpenResult::Opened) << cause;
    return doc;
}

TEST(DesignDocument, OpensExistingMissingAndInvalidPathsApart) {
    qvtest::TempDir tmp;
    std::unique_ptr<DesignDocument> doc;
    std::string cause;

    ASSERT_EQ(DesignDocument::Open(labeltest::SamplePath("Vorn_IPC.fr3"), &doc, &cause),
              OpenResult::Opened);
    EXPECT_EQ(doc->Objects(0).size(), 5u);
    EXPECT_FALSE(doc->dirty());
    EXPECT_TRUE(doc->errors().empty());

    const std::string missing = tmp.Path("new label.fr3");
    ASSERT_EQ(DesignDocument::Open(missing, &doc, &cause), OpenResult::NewLabel);
    EXPECT_TRUE(doc->isNew());
    EXPECT_TRUE(doc->Objects(0).empty());
    EXPECT_FALSE(doc->dirty());
    doc.reset();  // closing writes nothing unless saved
    EXPECT_FALSE(pl::FileExists(missing));

    const std::string other = tmp.Path("other.fr3");
    const std::string bytes = "<?xml version=\"1.0\"?><Workbook><Sheet/></Workbook>";
    ASSERT_TRUE(qvtest::WriteFile(other, bytes));
    doc.reset();
    EXPECT_EQ(DesignDocument::Open(other, &doc, &cause), OpenResult::Invalid);
    EXPECT_FALSE(doc);
    EXPECT_NE(cause.find("Workbook"), std::string::npos);
    EXPECT_EQ(labeltest::ReadAll(other), bytes);
}

TEST(DesignDocument, ANewUsersSessionIsSavedAndPrints) {
    // Move the QR 5 mm, widen a text and enlarge its font, add a Code 128
    // bound to a field, save, reopen: all kept, with everything the
    // designer does not know, and the saved file prints with its codes.
    qvtest::TempDir tmp;
    const std::string path = tmp.Path("Vorn_IPC.fr3");
    auto doc = OpenCopy(labeltest::SamplePath("Vorn_IPC.fr3"), path);
    ASSERT_TRUE(doc);

    ASSERT_TRUE(doc->SetPaperMm(0, 75, 45));
    ASSERT_TRUE(doc->Move(Find(*doc, "BarCode1"), MmToPx(12), 0));
    const int qr = Find(*doc, "Barcode2D1");
    report::RectPx qrBox;
    ASSERT_TRUE(doc->BoxOf(qr, &qrBox));
    ASSERT_TRUE(doc->Move(qr, MmToPx(5), 0));
    report::RectPx moved;
    ASSERT_TRUE(doc->BoxOf(qr, &moved));
    EXPECT_NEAR(moved.left - qrBox.left, MmToPx(5), 1e-3);

    const int memo = Find(*doc, "Memo3");
    report::RectPx memoBox;
    ASSERT_TRUE(doc->BoxOf(memo, &memoBox));
    ASSERT_TRUE(doc->Resize(memo, Handle::Bottom, 0, MmToPx(2)));
    report::FontSpec font = doc->model().objects[memo].font;
    font.heightPx = 16;
    ASSERT_TRUE(doc->SetFont(memo, font));

    const int code =
        doc->AddObject(ObjectKind::Barcode, 0, {MmToPx(2), MmToPx(36), MmToPx(40), MmToPx(3.5)});
    ASSERT_GE(code, 0);
    EXPECT_EQ(doc->model().objects[code].name, "BarCode2");
    ASSERT_TRUE(doc->SetText(code, "Field(SN, 3)", true));
    ASSERT_TRUE(doc->SetCodeOptions(code, false, 1, 1));
    ASSERT_TRUE(doc->Resize(code, Handle::Bottom, 0, MmToPx(5)));
    EXPECT_TRUE(doc->dirty());
    EXPECT_TRUE(doc->errors().empty()) << doc->errors()[0].text;
    ASSERT_TRUE(doc->Save().ok());
    EXPECT_FALSE(doc->dirty());

    std::unique_ptr<DesignDocument> again;
    std::string cause;
    ASSERT_EQ(DesignDocument::Open(path, &again, &cause), OpenResult::Opened) << cause;
    report::RectPx box;
    ASSERT_TRUE(again->BoxOf(Find(*again, "Barcode2D1"), &box));
    EXPECT_NEAR(box.left, moved.left, 1e-3);
    ASSERT_TRUE(again->BoxOf(Find(*again, "Memo3"), &box));
    EXPECT_NEAR(box.height, memoBox.height + MmToPx(2), 0.01);
    EXPECT_EQ(again->model().objects[Find(*again, "Memo3")].font.heightPx, 16);
    const int added = Find(*again, "BarCode2");
    ASSERT_GE(added, 0);
    EXPECT_EQ(again->model().objects[added].data.source, "Field(SN, 3)");

    labeltest::ExpectDemoEditKeptTheRest(again->document().root());
    labeltest::ExpectDemoEditRenders(path, tmp.path());
}

TEST(DesignDocument, MovesSnapToHalfMillimetresUnlessFree) {
    qvtest::TempDir tmp;
    auto doc = OpenCopy(labeltest::SamplePath("Demo_IPC.fr3"), tmp.Path("d.fr3"));
    const int id = Find(*doc, "Id");
    report::RectPx box;
    ASSERT_TRUE(doc->Move(id, MmToPx(1.3), MmToPx(-0.2)));
    ASSERT_TRUE(doc->BoxOf(id, &box));
    const double step = MmToPx(0.5);
    EXPECT_NEAR(std::remainder(box.left, step), 0, 1e-3);
    EXPECT_NEAR(std::remainder(box.top, step), 0, 1e-3);
    const double left = box.left;
    ASSERT_TRUE(doc->Move(id, 1.25, 0, false));
    ASSERT_TRUE(doc->BoxOf(id, &box));
    EXPECT_NEAR(box.left, left + 1.25, 1e-3);
    // A move that snaps back onto the same place changes nothing.
    EXPECT_FALSE(doc->Move(id, 0, 0, false));
    // Shrinking past the opposite edge keeps one snap step.
    ASSERT_TRUE(doc->Resize(id, Handle::Right, -MmToPx(100), 0));
    ASSERT_TRUE(doc->BoxOf(id, &box));
    EXPECT_NEAR(box.width, step, 1e-3);
}

TEST(DesignDocument, ALineDrawnUpwardsKeepsItsDirection) {
    // A line keeps the signs of its width and height: one drawn from its
    // lower left corner up to the right has a negative height. Dragging its
    // end or typing its position must not flatten it.
    qvtest::TempDir tmp;
    const std::string path = tmp.Path("lines.fr3");
    ASSERT_TRUE(qvtest::WriteFile(
        path,
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<TfrxReport Version=\"5.5\"><TfrxReportPage Name=\"Page1\" PaperWidth=\"60\" "
        "PaperHeight=\"40\">"
        "<TfrxLineView Name=\"Up\" Left=\"40\" Top=\"100\" Width=\"80\" Height=\"-60\" "
        "Diagonal=\"True\" Frame.Typ=\"4\"/>"
        "<TfrxLineView Name=\"Back\" Left=\"150\" Top=\"20\" Width=\"-50\" Height=\"0\" "
        "Frame.Typ=\"4\"/>"
        "</TfrxReportPage></TfrxReport>"));
    std::unique_ptr<DesignDocument> doc;
    std::string cause;
    ASSERT_EQ(DesignDocument::Open(path, &doc, &cause), OpenResult::Opened) << cause;
    const int up = Find(*doc, "Up"), back = Find(*doc, "Back");

    struct Case {
        int object;
        Handle handle;
        double dx, dy;
        report::RectPx want;
    } cases[] = {
        // The end sits at left + width, top + height; its handle moves it.
        {up, Handle::BottomRight, 10, -10, {40, 100, 90, -70}},
        {up, Handle::TopLeft, -5, 5, {35, 105, 95, -75}},
        {back, Handle::Right, -10, 0, {150, 20, -60, 0}},
        // A horizontal line's end handle moves the end alone, up or down.
        {back, Handle::TopRight, 0, 4, {150, 20, -60, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(doc->model().objects[c.object].name);
        ASSERT_TRUE(doc->Resize(c.object, c.handle, c.dx, c.dy, false));
        const report::RectPx r = doc->model().objects[c.object].rect;
        EXPECT_NEAR(r.left, c.want.left, 1e-3);
        EXPECT_NEAR(r.top, c.want.top, 1e-3);
        EXPECT_NEAR(r.width, c.want.width, 1e-3);
        EXPECT_NEAR(r.height, c.want.height, 1e-3);
    }

    // The panel's millimetres: a new position keeps the direction; other
    // objects still take no negative size.
    ASSERT_TRUE(doc->SetBoxMm(up, 5, 30, report::PxToMm(90), report::PxToMm(-70)));
    report::RectPx r = doc->model().objects[up].rect;
    EXPECT_NEAR(r.left, MmToPx(5), 1e-3);
    EXPECT_NEAR(r.height, -70, 1e-3);
    const int memo = doc->AddObject(ObjectKind::Memo, 0, {10, 10, 100, 20});
    ASSERT_GE(memo, 0);
    EXPECT_FALSE(doc->SetBoxMm(memo, 1, 1, -3, 4));

    // Saved and read back as written.
    ASSERT_TRUE(doc->Save().ok());
    std::unique_ptr<DesignDocument> again;
    ASSERT_EQ(DesignDocument::Open(path, &again, &cause), OpenResult::Opened) << cause;
    r = again->model().objects[Find(*again, "Up")].rect;
    EXPECT_NEAR(r.width, 90, 1e-3);
    EXPECT_NEAR(r.height, -70, 1e-3);
}

TEST(DesignDocument, UndoAndRedoRestoreTheDocumentExactly) {
    qvtest::TempDir tmp;
    auto doc = OpenCopy(labeltest::SamplePath("Demo_IPC.fr3"), tmp.Path("d.fr3"));
    const std::string original = doc->document().SaveToString();
    ASSERT_TRUE(doc->SetText(Find(*doc, "Label"), "[Model]!"));
    const std::string edited = doc->document().SaveToString();
    ASSERT_TRUE(doc->Delete(Find(*doc, "QR")));
    EXPECT_EQ(Find(*doc, "QR"), -1);

    ASSERT_TRUE(doc->Undo());
    EXPECT_EQ(doc->document().SaveToString(), edited);
    ASSERT_TRUE(doc->Undo());
    EXPECT_EQ(doc->document().SaveToString(), original);
    EXPECT_FALSE(doc->dirty());  // back to what the file holds
    EXPECT_FALSE(doc->Undo());
    ASSERT_TRUE(doc->Redo());
    EXPECT_EQ(doc->document().SaveToString(), edited);
    EXPECT_TRUE(doc->dirty());
    // A new edit drops the steps that could be redone.
    ASSERT_TRUE(doc->SetRotation(Find(*doc, "Label"), 90));
    EXPECT_FALSE(doc->canRedo());
    EXPECT_FALSE(doc->SetRotation(Find(*doc, "Label"), 45));
}

TEST(DesignDocument, AStepOfEditsIsOneUndoOrNone) {
    // The panel's Apply and the page settings' OK: several edits, one step;
    // a refused value takes the whole step back.
    qvtest::TempDir tmp;
    auto doc = OpenCopy(labeltest::SamplePath("Demo_IPC.fr3"), tmp.Path("d.fr3"));
    const std::string original = doc->document().SaveToString();
    doc->BeginStep();
    ASSERT_TRUE(doc->Move(Find(*doc, "QR"), MmToPx(1), 0));
    ASSERT_TRUE(doc->SetCopies(3));
    EXPECT_FALSE(doc->canUndo()) << "no undo inside a step";
    EXPECT_FALSE(doc->Undo());
    doc->EndStep(true);
    const std::string edited = doc->document().SaveToString();
    ASSERT_TRUE(doc->Undo());
    EXPECT_EQ(doc->document().SaveToString(), original);
    EXPECT_FALSE(doc->canUndo()) << "both edits were one step";
    ASSERT_TRUE(doc->Redo());
    EXPECT_EQ(doc->document().SaveToString(), edited);

    doc->BeginStep();
    ASSERT_TRUE(doc->SetCopies(5));
    EXPECT_FALSE(doc->SetPaperMm(0, 900, 30));
    doc->EndStep(false);
    EXPECT_EQ(doc->document().SaveToString(), edited) << "taken back whole";
    EXPECT_EQ(doc->model().copies, 3);
    ASSERT_TRUE(doc->Undo());
    EXPECT_EQ(doc->document().SaveToString(), original) << "and no step recorded";

    doc->BeginStep();
    doc->EndStep(true);
    EXPECT_EQ(doc->document().SaveToString(), original);
    EXPECT_TRUE(doc->canRedo()) << "an empty step records nothing and keeps the redo steps";
}

TEST(DesignDocument, HitTestFindsHandlesThenTheTopmostObject) {
    qvtest::TempDir tmp;
    auto doc = OpenCopy(labeltest::FixturePath("objects.fr3"), tmp.Path("o.fr3"));
    const int rule = Find(*doc, "Rule");  // a horizontal line, no height
    report::RectPx box;
    ASSERT_TRUE(doc->BoxOf(rule, &box));
    EXPECT_EQ(doc->HitTest(0, box.left + 20, box.top + 2).object, rule);
    EXPECT_EQ(doc->HitTest(0, box.left + 20, box.top + 10).object, -1);

    const int code = Find(*doc, "Code128");
    ASSERT_TRUE(doc->BoxOf(code, &box));
    EXPECT_EQ(doc->HitTest(0, box.left + 5, box.top + 5).handle, Handle::Body);
    // Selected: its corner is a handle, before anything under it.
    const reportdesk::Hit h = doc->HitTest(0, box.right() + 1, box.bottom() - 1, code);
    EXPECT_EQ(h.object, code);
    EXPECT_EQ(h.handle, Handle::BottomRight);
    EXPECT_EQ(doc->HitTest(0, 1, 1).object, -1);  // the margin
}

TEST(DesignDocument, PanelEditsAndTheirLimits) {
    qvtest::TempDir tmp;
    auto doc = OpenCopy(labeltest::SamplePath("Demo_IPC.fr3"), tmp.Path("d.fr3"));
    EXPECT_FALSE(doc->SetPaperMm(0, 600, 40));
    EXPECT_FALSE(doc->SetDpi(10));
    EXPECT_FALSE(doc->SetCopies(0));
    EXPECT_FALSE(doc->SetCodeType(Find(*doc, "Code"), report::CodeType::QrCode));
    EXPECT_FALSE(doc->SetMarginsMm(0, 30, 0, 30, 0));
    // A paper the margins no longer fit is refused; both at once are taken,
    // even where neither alone would fit the other's old value.
    ASSERT_TRUE(doc->SetMarginsMm(0, 10, 5, 10, 5));
    EXPECT_FALSE(doc->SetPaperMm(0, 20, 30));
    EXPECT_DOUBLE_EQ(doc->pageWidthMm(0), 50);
    EXPECT_FALSE(doc->SetPageMm(0, 20, 60, 10, 20, 10, 20));
    ASSERT_TRUE(doc->SetPageMm(0, 20, 60, 2, 20, 2, 20));
    EXPECT_DOUBLE_EQ(doc->pageWidthMm(0), 20);
    EXPECT_DOUBLE_EQ(doc->model().pages[0].topMm, 20);
    ASSERT_TRUE(doc->Undo());
    ASSERT_TRUE(doc->Undo());
    EXPECT_DOUBLE_EQ(doc->pageWidthMm(0), 50);
    EXPECT_DOUBLE_EQ(doc->model().pages[0].leftMm, 0);
    ASSERT_TRUE(doc->SetCodeType(Find(*doc, "Code"), report::CodeType::Code39));
    ASSERT_TRUE(doc->SetDpi(300));
    ASSERT_TRUE(doc->SetOffsetsMm(0.5, -0.25));
    ASSERT_TRUE(doc->SetCopies(2));
    ASSERT_TRUE(doc->SetPrinter("labelq"));
    EXPECT_EQ(doc->model().dpi, 300);
    EXPECT_EQ(doc->model().copies, 2);
    EXPECT_EQ(doc->model().printer, "labelq");
    ASSERT_TRUE(doc->SetBoxMm(Find(*doc, "Id"), 3, 20, 40, 5));
    report::RectPx box;
    ASSERT_TRUE(doc->BoxOf(Find(*doc, "Id"), &box));
    EXPECT_NEAR(box.top, MmToPx(20), 1e-3);

    // Preview values are the variables' values, quoted; the canvas uses them.
    ASSERT_TRUE(doc->SetPreviewText("SN", "it's,12345"));
    EXPECT_EQ(doc->PreviewText("SN"), "it's,12345");
    ASSERT_TRUE(doc->SetPreviewText("Extra", "x"));
    EXPECT_EQ(doc->model().variables.back().name, "Extra");

    // An expression error shows at its object, and the rest still draws.
    ASSERT_TRUE(doc->SetText(Find(*doc, "Label"), "[Copy(SN, 1]"));
    ASSERT_EQ(doc->errors().size(), 1u);
    EXPECT_EQ(doc->errors()[0].object, Find(*doc, "Label"));
    bool marked = false;
    for (const reportdesk::ObjectInfo& o : doc->Objects(0)) {
        marked = marked || (o.index == Find(*doc, "Label") && !o.error.empty());
    }
    EXPECT_TRUE(marked);
    report::RenderedImage img;
    EXPECT_TRUE(doc->Render(0, 96, &img).ok());

    std::string cause;
    EXPECT_EQ(doc->AddPicture(0, {0, 0, 40, 40}, "not a picture", &cause), -1);
    EXPECT_FALSE(cause.empty());
    const int pic = doc->AddPicture(0, {0, 0, 40, 40},
                                    labeltest::ReadAll(labeltest::FixturePath("logo.bmp")), &cause);
    ASSERT_GE(pic, 0);
    EXPECT_FALSE(doc->model().objects[pic].pictureData.empty());
    ASSERT_TRUE(doc->Undo());  // one step removes the whole picture
    EXPECT_EQ(Find(*doc, "Picture1"), -1);
}

TEST(DesignDocument, AnEditPastACapOfTheModelIsRefusedAndTheSaveOpensAgain) {
    // A label with as many variables as a template may hold: one more
    // would make a file that neither the designer nor PrintReport opens.
    qvtest::TempDir tmp;
    const std::string path = tmp.Path("vars.fr3");
    std::unique_ptr<DesignDocument> doc;
    std::string cause;
    ASSERT_EQ(DesignDocument::Open(path, &doc, &cause), OpenResult::NewLabel);
    doc->BeginStep();
    for (size_t i = doc->model().variables.size(); i < report::limits::kMaxVariables; ++i) {
        ASSERT_TRUE(doc->SetVariable("V" + std::to_string(i), "1")) << i;
    }
    doc->EndStep(true);
    const std::string full = doc->document().SaveToString();
    EXPECT_FALSE(doc->SetVariable("OneTooMany", "1"));
    EXPECT_FALSE(doc->SetPreviewText("Extra", "x"));
    EXPECT_EQ(doc->document().SaveToString(), full);
    EXPECT_EQ(doc->pageCount(), 1);
    EXPECT_TRUE(doc->errors().empty());
    EXPECT_GE(doc->AddObject(ObjectKind::Memo, 0, {10, 10, 100, 20}), 0) << "still editable";
    ASSERT_TRUE(doc->Undo());
    EXPECT_EQ(doc->document().SaveToString(), full) << "the refused edit left no step";
    ASSERT_TRUE(doc->SetVariable("SN", "'kept'")) << "a declared one still takes a value";

    ASSERT_TRUE(doc->Save().ok());
    std::unique_ptr<DesignDocument> again;
    EXPECT_EQ(DesignDocument::Open(path, &again, &cause), OpenResult::Opened) << cause;
}

TEST(DesignDocument, AFailedSaveKeepsTheDocumentUnsaved) {
    qvtest::TempDir tmp;
    std::unique_ptr<DesignDocument> doc;
    std::string cause;
    ASSERT_EQ(DesignDocument::Open(tmp.Path("gone/label.fr3"), &doc, &cause), OpenResult::NewLabel);
    ASSERT_GE(doc->AddObject(ObjectKind::Memo, 0, {10, 10, 100, 20}), 0);
    EXPECT_FALSE(doc->Save().ok());
    EXPECT_TRUE(doc->dirty());
    ASSERT_TRUE(doc->SaveAs(tmp.Path("label.fr3")).ok());
    EXPECT_FALSE(doc->dirty());
    EXPECT_EQ(doc->path(), tmp.Path("label.fr3"));
    report::Template t;
    EXPECT_TRUE(report::Template::LoadFile(tmp.Path("label.fr3"), &t).ok());
}

}  // namespace
