// The designer window as an engineer uses it: the mouse, the keys, the
// property panel, the tool row and the file choosers, through the window
// layer's real dialogs under Qt's offscreen platform. What it saves prints
// through PrintReport and its codes decode; what the canvas shows is the
// engine's own picture.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>

#include "cupspeer.h"
#include "desktest.h"
#include "labeltest.h"
#include "pl/codepage.h"
#include "pl/ui/controls.h"
#include "pl/utf8.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/temp_dir.h"
#include "report/images.h"
#include "report/prepare.h"
#include "report/render.h"
#include "report/template.h"
#include "report/units.h"
#include "reportdesk/deskflow.h"
#include "reportdesk/pagesetup.h"

namespace {

using namespace pl;
using namespace pl::ui;
using desktest::DeskTest;
using desktest::Find;
using pl::test::ByTemplate;
using report::MmToPx;
using reportdesk::DesignDocument;
using reportdesk::DesignerDlg;
using reportdesk::OpenResult;
using namespace reportdesk::res;

using desktest::Gbk;

class Designer : public DeskTest {
  protected:
    void SetUp() override {
        DeskTest::SetUp();
        // The page settings ask the print scheduler for its queues: here a
        // scheduler that is not there, unless a test starts its own.
        UseScheduler(tmp_.Path("no-cups.sock"));
    }
    void TearDown() override {
        ::unsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
        DeskTest::TearDown();
    }
    static void UseScheduler(const std::string& socket) {
        ::setenv("CUPS_SERVER", socket.c_str(), 1);
        cupsSetServer(nullptr);  // libcups reads the variable again
    }

    // A copy of a sample template in the test's folder.
    std::string Copy(const std::string& from, const std::string& name) {
        const std::string to = tmp_.Path(name);
        EXPECT_TRUE(qvtest::WriteFile(to, labeltest::ReadAll(from)));
        return to;
    }
    // The designer on a template, shown as if modal.
    std::unique_ptr<DesignerDlg> Open(const std::string& path) {
        std::unique_ptr<DesignDocument> doc;
        std::string cause;
        EXPECT_NE(DesignDocument::Open(path, &doc, &cause), OpenResult::Invalid) << cause;
        return Show(std::move(doc));
    }
    std::unique_ptr<DesignerDlg> Show(std::unique_ptr<DesignDocument> doc) {
        auto d = std::make_unique<DesignerDlg>(std::move(doc));
        OpenModal(*d);
        return d;
    }
    // Closes with the close box; the designer must end.
    void Close(DesignerDlg& d) {
        CloseBox(d.GetSafeHwnd());
        EXPECT_EQ(ModalResult(d), IDOK);
        d.EndModal();
    }
    // A click on the canvas at a client point.
    void ClickAt(DesignerDlg& d, POINT pt, UINT mods = 0) {
        Drag(Canvas(d.GetSafeHwnd()), pt, pt, mods);
    }

    qvtest::TempDir tmp_;
};

TEST_F(Designer, ANewUsersSessionIsSavedKeptAndPrints) {
    // Make room, move the QR 5 mm, make a text taller and its font larger,
    // add a Code 128 bound to a field, save with Ctrl+S, reopen: all kept,
    // with what the designer does not know, and the file prints.
    const std::string path = Copy(labeltest::SamplePath("Vorn_IPC.fr3"), "Vorn_IPC.fr3");
    auto d = Open(path);
    const Hwnd h = d->GetSafeHwnd();
    const Hwnd canvas = Canvas(h);
    Choose(h, IDC_ZOOM, "200%");

    When(ByTemplate(IDD_PAGE_SETUP), [this](Hwnd p) {
        SetWindowText(GetDlgItem(p, IDC_PAPER_W), "75");
        Enter(p, IDC_PAPER_H, "50");  // Enter is OK
    });
    Click(h, IDC_PAGE_SETUP);
    EXPECT_DOUBLE_EQ(d->document().pageWidthMm(0), 75);
    EXPECT_DOUBLE_EQ(d->document().pageHeightMm(0), 50);

    ChooseObject(h, "BarCode1");
    Enter(h, IDC_LEFT, "38");  // out of the QR's way
    EXPECT_NEAR(BoxMm(*d, "BarCode1").left, 38, 1e-3);

    const report::RectPx qr = BoxMm(*d, "Barcode2D1");
    const POINT grip = CenterOf(*d, "Barcode2D1");
    Drag(canvas, grip, POINT{grip.x + 38, grip.y});  // 5 mm at 200 %, snapped
    EXPECT_EQ(d->selection(), Find(d->document(), "Barcode2D1"));
    EXPECT_NEAR(BoxMm(*d, "Barcode2D1").left, qr.left + 5, 1e-3);
    EXPECT_NEAR(BoxMm(*d, "Barcode2D1").top, qr.top, 1e-3);
    EXPECT_EQ(Text(h, IDC_LEFT), "7") << "the panel follows the canvas";

    ClickAt(*d, CenterOf(*d, "Memo3"));
    const report::RectPx memo = BoxMm(*d, "Memo3");
    const POINT bottom = At(*d, memo.left + memo.width / 2, memo.top + memo.height);
    Drag(canvas, bottom, POINT{bottom.x, bottom.y + 15});  // the bottom handle, 2 mm
    EXPECT_NEAR(BoxMm(*d, "Memo3").height, memo.height + 2, 1e-3);
    EXPECT_NEAR(BoxMm(*d, "Memo3").top, memo.top, 1e-3);
    Enter(h, IDC_FONT_SIZE, "12");
    EXPECT_EQ(d->document().model().objects[Find(d->document(), "Memo3")].font.heightPx, 16);

    Click(h, IDC_ADD_BARCODE);
    ClickAt(*d, At(*d, 2, 44));
    const int code = Find(d->document(), "BarCode2");
    ASSERT_GE(code, 0);
    EXPECT_EQ(d->selection(), code) << "the new object is selected";
    EXPECT_EQ(Check(h, IDC_IS_EXPR), BST_CHECKED) << "a new code takes an expression";
    Enter(h, IDC_TEXT, "Field(SN, 3)");
    Enter(h, IDC_HEIGHT, "5");
    Click(h, IDC_SHOW_TEXT);  // applies at once
    const report::ReportObject& added = d->document().model().objects[code];
    EXPECT_EQ(added.codeType, report::CodeType::Code128);
    EXPECT_EQ(added.data.source, "Field(SN, 3)");
    EXPECT_FALSE(added.showText);
    EXPECT_TRUE(d->document().errors().empty()) << d->document().errors()[0].text;

    EXPECT_TRUE(d->document().dirty());
    EXPECT_EQ(GetWindowText(h).back(), '*');
    Key(h, 'S', MK_CONTROL);
    EXPECT_FALSE(d->document().dirty());
    EXPECT_THAT(GetWindowText(h), qvtest::GbkEq("标签设计器 - Vorn_IPC.fr3"));
    Close(*d);  // saved: no question

    auto again = Open(path);
    EXPECT_NEAR(BoxMm(*again, "Barcode2D1").left, qr.left + 5, 1e-3);
    EXPECT_NEAR(BoxMm(*again, "BarCode1").left, 38, 1e-3);
    ChooseObject(again->GetSafeHwnd(), "Memo3");
    EXPECT_EQ(Text(again->GetSafeHwnd(), IDC_HEIGHT), "7");
    EXPECT_EQ(Text(again->GetSafeHwnd(), IDC_FONT_SIZE), "12");
    ChooseObject(again->GetSafeHwnd(), "BarCode2");
    EXPECT_EQ(Text(again->GetSafeHwnd(), IDC_TEXT), "Field(SN, 3)");
    labeltest::ExpectDemoEditKeptTheRest(again->document().document().root());
    Close(*again);

    labeltest::ExpectDemoEditRenders(path, tmp_.path());
}

TEST_F(Designer, ClosingWithUnsavedChangesAsks) {
    const std::string original = labeltest::ReadAll(labeltest::SamplePath("Demo_IPC.fr3"));
    for (int answer : {IDCANCEL, IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        const std::string path = Copy(labeltest::SamplePath("Demo_IPC.fr3"), "Demo_IPC.fr3");
        auto d = Open(path);
        const std::string name = d->document().model().objects[0].name;
        ClickAt(*d, CenterOf(*d, name));
        const double left = BoxMm(*d, name).left;
        Key(d->GetSafeHwnd(), VK_RIGHT);  // 0.5 mm
        ASSERT_TRUE(d->document().dirty());
        Boxes().Expect(DesignerDlg::kSaveQuestion, answer);
        CloseBox(d->GetSafeHwnd());
        ASSERT_EQ(Boxes().shown().size(), 1u);
        EXPECT_EQ(Boxes().shown()[0].flags, MB_YESNOCANCEL | MB_ICONQUESTION);
        EXPECT_EQ(Boxes().shown()[0].caption, "Pagewright");
        Boxes().Reset();
        if (answer == IDCANCEL) {
            EXPECT_EQ(ModalResult(*d), std::nullopt) << "Cancel keeps the designer open";
            d->EndModal();
            EXPECT_EQ(labeltest::ReadAll(path), original);
            continue;
        }
        EXPECT_EQ(ModalResult(*d), IDOK);
        d->EndModal();
        if (answer == IDNO) {
            EXPECT_EQ(labeltest::ReadAll(path), original) << "No discards";
        } else {
            auto saved = Open(path);
            EXPECT_NEAR(BoxMm(*saved, name).left, left + 0.5, 1e-3) << "Yes saves";
            Close(*saved);
        }
    }
}

TEST_F(Designer, AFailedSaveSaysWhyAndKeepsTheDesignerOpen) {
    // A new label whose folder does not exist: the save cannot succeed.
    const std::string path = tmp_.Path("gone/label.fr3");
    auto d = Open(path);
    Click(d->GetSafeHwnd(), IDC_ADD_TEXT);
    ClickAt(*d, At(*d, 3, 3));
    std::vector<std::string> boxes;
    auto previous = SetMessageBoxHandler([&](const MessageBoxRequest& r) -> std::optional<int> {
        boxes.push_back(r.text);
        return r.text == DesignerDlg::kSaveQuestion ? IDYES : IDOK;
    });
    CloseBox(d->GetSafeHwnd());
    SetMessageBoxHandler(previous);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], DesignerDlg::kSaveQuestion);
    EXPECT_EQ(boxes[1].rfind("保存失败：\n", 0), 0u) << boxes[1];
    EXPECT_EQ(ModalResult(*d), std::nullopt) << "nothing lost: the designer stays";
    EXPECT_TRUE(d->document().dirty());
    d->EndModal();
}

TEST_F(Designer, TheCanvasIsTheEnginesPicture) {
    // Every object kind, pictures included, at 100 % and 150 %: the page on
    // the canvas equals the engine's PNG at the same scale, pixel for pixel.
    const std::string path = labeltest::FixturePath("objects.fr3");
    report::Template tpl;
    ASSERT_TRUE(report::Template::LoadFile(path, &tpl).ok());
    report::LabelModel model;
    ASSERT_TRUE(report::BuildModel(tpl, &model).ok());
    report::PrepareOptions options;
    options.templateFolder = labeltest::FixturePath("");
    report::PreparedReport prepared;
    ASSERT_TRUE(report::Prepare(model, options, &prepared).ok());

    auto d = Open(path);
    const Hwnd h = d->GetSafeHwnd();
    ASSERT_EQ(d->selection(), -1);
    for (const auto& [zoom, name] : {std::pair{1.0, "100%"}, std::pair{1.5, "150%"}}) {
        SCOPED_TRACE(name);
        Choose(h, IDC_ZOOM, name);
        std::string png;
        ASSERT_TRUE(report::RenderPng(prepared, 0, 96 * zoom, &png).ok());
        const QImage engine = QImage::fromData(reinterpret_cast<const uchar*>(png.data()),
                                               static_cast<int>(png.size()))
                                  .convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(engine.isNull());
        const QImage shown = Grab(Canvas(h));
        const POINT o = d->canvas().PageOrigin();
        ASSERT_LE(o.x + engine.width(), shown.width()) << "the page fits the canvas";
        ASSERT_LE(o.y + engine.height(), shown.height());
        const QImage page = shown.copy(o.x, o.y, engine.width(), engine.height())
                                .convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(page == engine);
    }
    // A larger window gives the canvas the room.
    const RECT before = ControlRect(h, IDC_CANVAS);  // x, y, width, height
    const RECT frame = d->GetWindowRect();
    d->MoveWindow(frame.left, frame.top, frame.Width() + 200, frame.Height() + 100);
    Settle();
    const RECT after = ControlRect(h, IDC_CANVAS);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.right - before.right, 200);
    EXPECT_EQ(after.bottom - before.bottom, 100);
    Close(*d);
}

TEST_F(Designer, ObjectsOfBandsThatPrintNothingCanStillBeEdited) {
    // A template made for a dataset this label does not have: its data
    // band has no rows, as have a group band and a hidden footer. The print
    // leaves them out; the designer still lists their objects at the bands'
    // own places, and the engineer edits them there.
    const std::string path = tmp_.Path("dataset.fr3");
    ASSERT_TRUE(qvtest::WriteFile(
        path,
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<TfrxReport Version=\"5.5\"><Datasets><item DataSet=\"frxDBDataset1\" "
        "DataSetName=\"Db\"/></Datasets><Variables><item Name=\"SN\" Value=\"'A1'\"/>"
        "</Variables><TfrxReportPage Name=\"Page1\" PaperWidth=\"60\" PaperHeight=\"40\" "
        "LeftMargin=\"2\" TopMargin=\"2\">"
        "<TfrxReportTitle Name=\"Title\" Top=\"0\" Width=\"200\" Height=\"30\">"
        "<TfrxMemoView Name=\"Head\" Left=\"0\" Top=\"0\" Width=\"150\" Height=\"20\" "
        "Text=\"[SN]\"/></TfrxReportTitle>"
        "<TfrxMasterData Name=\"Rows\" Top=\"40\" Width=\"200\" Height=\"30\" "
        "DataSet=\"frxDBDataset1\" DataSetName=\"Db\" RowCount=\"0\">"
        "<TfrxMemoView Name=\"Field\" Left=\"10\" Top=\"5\" Width=\"100\" Height=\"20\" "
        "Text=\"[SN]-row\"/></TfrxMasterData>"
        "<TfrxGroupHeader Name=\"Group\" Top=\"75\" Width=\"200\" Height=\"20\">"
        "<TfrxMemoView Name=\"GroupText\" Width=\"100\" Height=\"18\" Text=\"g\"/>"
        "</TfrxGroupHeader><TfrxReportSummary Name=\"Summary\" Top=\"120\" Width=\"200\" "
        "Height=\"40\"><TfrxMemoView Name=\"Sum\" Top=\"10\" Width=\"150\" Height=\"20\" "
        "Text=\"sum\"/></TfrxReportSummary>"
        "<TfrxPageFooter Name=\"Foot\" Visible=\"False\" Top=\"100\" "
        "Width=\"200\" Height=\"20\"><TfrxMemoView Name=\"Hidden\" Width=\"100\" "
        "Height=\"18\" Text=\"h\"/></TfrxPageFooter></TfrxReportPage></TfrxReport>"));
    auto d = Open(path);
    const Hwnd h = d->GetSafeHwnd();
    EXPECT_EQ(ComboItems(h, IDC_OBJECT).size(), 5u);
    EXPECT_NEAR(BoxMm(*d, "Field").left, 2 + report::PxToMm(10), 1e-3);
    EXPECT_NEAR(BoxMm(*d, "Field").top, 2 + report::PxToMm(45), 1e-3);
    EXPECT_NEAR(BoxMm(*d, "Hidden").top, 2 + report::PxToMm(100), 1e-3);

    // They draw nothing: the canvas is still the print's picture.
    report::LabelModel model;
    ASSERT_TRUE(report::BuildModel(d->document().document(), &model).ok());
    report::PreparedReport printed;
    ASSERT_TRUE(report::Prepare(model, report::PrepareOptions{}, &printed).ok());
    report::RenderedImage print, shown;
    ASSERT_TRUE(report::RenderImage(printed, 0, 96, &print).ok());
    ASSERT_TRUE(d->document().Render(0, 96, &shown).ok());
    EXPECT_TRUE(shown.pixels == print.pixels);

    // Where such an object lies under one the label shows (the summary
    // follows the title, as the data band prints no rows), the click takes
    // the one that is seen.
    const report::RectPx sum = BoxMm(*d, "Sum"), row = BoxMm(*d, "Field");
    ASSERT_LT(row.top, sum.bottom());
    ASSERT_GT(row.bottom(), sum.top);
    ClickAt(*d, At(*d, row.left + 1, std::max(row.top, sum.top) + 1));
    EXPECT_EQ(d->selection(), Find(d->document(), "Sum"));
    Key(h, VK_ESCAPE);

    // Picked in the list or with the mouse, moved with the panel and the keys.
    ChooseObject(h, "Field");
    EXPECT_EQ(d->selection(), Find(d->document(), "Field"));
    Enter(h, IDC_LEFT, "20");
    EXPECT_NEAR(BoxMm(*d, "Field").left, 20, 1e-3);
    Key(h, VK_ESCAPE);
    ClickAt(*d, CenterOf(*d, "GroupText"));
    EXPECT_EQ(d->selection(), Find(d->document(), "GroupText"));
    Key(h, VK_DOWN);
    EXPECT_NEAR(BoxMm(*d, "GroupText").top, 2 + report::PxToMm(75) + 0.5, 0.26);
    Key(h, 'S', MK_CONTROL);
    EXPECT_FALSE(d->document().dirty());
    Close(*d);

    // Saved relative to their bands, as the template keeps them.
    report::Template saved;
    ASSERT_TRUE(report::Template::LoadFile(path, &saved).ok());
    const pugi::xml_node field = saved.root()
                                     .child("TfrxReportPage")
                                     .child("TfrxMasterData")
                                     .find_child_by_attribute("Name", "Field");
    EXPECT_NEAR(field.attribute("Left").as_double(), MmToPx(18), 1e-3);
    EXPECT_NEAR(field.attribute("Top").as_double(), 5, 1e-3);
}

TEST_F(Designer, AddDeleteUndoAndRedoFromTheToolRowAndKeys) {
    auto d = Open(tmp_.Path("new.fr3"));
    const Hwnd h = d->GetSafeHwnd();
    const std::string logo = labeltest::FixturePath("logo.png");
    const struct {
        int button;
        const char* name;
        const char* entry;  // in the object list
        double x, y;        // where it is placed, mm
    } adds[] = {
        {IDC_ADD_TEXT, "Memo1", "Memo1（文本）", 2, 2},
        {IDC_ADD_BARCODE, "BarCode1", "BarCode1（条码）", 2, 10},
        {IDC_ADD_QR, "Barcode2D1", "Barcode2D1（二维码）", 45, 2},
        {IDC_ADD_LINE, "Line1", "Line1（直线）", 2, 25},
        {IDC_ADD_RECT, "Shape1", "Shape1（形状）", 2, 28},
        {IDC_ADD_PICTURE, "Picture1", "Picture1（图片）", 25, 28},
    };
    for (const auto& a : adds) {
        SCOPED_TRACE(a.name);
        if (a.button == IDC_ADD_PICTURE) {
            ExpectFileDialog(std::vector<std::string>{logo});
        }
        Click(h, a.button);
        ClickAt(*d, At(*d, a.x, a.y));
        EXPECT_THAT(Text(h, IDC_OBJECT), qvtest::GbkEq(a.entry)) << "added and selected";
        EXPECT_NEAR(BoxMm(*d, a.name).left, a.x, 1e-3);
        EXPECT_NEAR(BoxMm(*d, a.name).top, a.y, 1e-3);
    }
    EXPECT_EQ(ComboItems(h, IDC_OBJECT).size(), 6u);
    // The label's SN is empty: the code has nothing to encode, which shows
    // at the object.
    ChooseObject(h, "BarCode1");
    EXPECT_NE(Text(h, IDC_OBJECT_ERROR), "");

    // Escape leaves placing mode: the click that follows adds nothing.
    Click(h, IDC_ADD_TEXT);
    Key(h, VK_ESCAPE);
    ClickAt(*d, At(*d, 40, 30));
    EXPECT_EQ(ComboItems(h, IDC_OBJECT).size(), 6u);

    ChooseObject(h, "Line1");
    Click(h, IDC_DELETE);
    EXPECT_EQ(Find(d->document(), "Line1"), -1);
    EXPECT_EQ(d->selection(), -1);
    Key(h, 'Z', MK_CONTROL);  // the focus is on a button: the document's undo
    EXPECT_GE(Find(d->document(), "Line1"), 0);
    Click(h, IDC_REDO);
    EXPECT_EQ(Find(d->document(), "Line1"), -1);

    ClickAt(*d, CenterOf(*d, "Shape1"));
    EXPECT_EQ(d->selection(), Find(d->document(), "Shape1"));
    Key(h, VK_DELETE);  // the canvas has the focus
    EXPECT_EQ(Find(d->document(), "Shape1"), -1);
    EXPECT_EQ(ComboItems(h, IDC_OBJECT).size(), 4u);

    // Something that is no picture is refused with the decoder's cause.
    const std::string notPicture = tmp_.Path("notes.png");
    ASSERT_TRUE(qvtest::WriteFile(notPicture, "not a picture"));
    report::SurfacePtr none;
    const report::Status why = report::DecodeImage("not a picture", &none);
    ASSERT_FALSE(why.ok());
    ExpectFileDialog(std::vector<std::string>{notPicture});
    Boxes().Expect("无法添加图片：\n" + why.text, IDOK);
    Click(h, IDC_ADD_PICTURE);
    ClickAt(*d, At(*d, 40, 30));
    EXPECT_EQ(ComboItems(h, IDC_OBJECT).size(), 4u);

    Boxes().Expect(DesignerDlg::kSaveQuestion, IDNO);
    Close(*d);
    EXPECT_FALSE(std::filesystem::exists(tmp_.Path("new.fr3")));
}

TEST_F(Designer, KeysMoveAndResizeAndShiftDragsWithoutSnapping) {
    const std::string path = Copy(labeltest::SamplePath("Vorn_IPC.fr3"), "Vorn_IPC.fr3");
    auto d = Open(path);
    const Hwnd h = d->GetSafeHwnd();
    Choose(h, IDC_ZOOM, "200%");
    ClickAt(*d, CenterOf(*d, "Memo1"));
    const report::RectPx start = BoxMm(*d, "Memo1");
    struct Step {
        UINT vk, mods;
        double dLeft, dTop, dWidth, dHeight;
    } steps[] = {
        {VK_RIGHT, 0, 0.5, 0, 0, 0},       {VK_RIGHT, 0, 0.5, 0, 0, 0},
        {VK_DOWN, 0, 0, 0.5, 0, 0},        {VK_RIGHT, MK_SHIFT, 0, 0, 0.5, 0},
        {VK_DOWN, MK_SHIFT, 0, 0, 0, 0.5}, {VK_LEFT, MK_CONTROL, -0.1, 0, 0, 0},
    };
    report::RectPx want = start;
    for (const Step& s : steps) {
        Key(h, s.vk, s.mods);
        want.left += s.dLeft;
        want.top += s.dTop;
        want.width += s.dWidth;
        want.height += s.dHeight;
        const report::RectPx now = BoxMm(*d, "Memo1");
        EXPECT_NEAR(now.left, want.left, 1e-3);
        EXPECT_NEAR(now.top, want.top, 1e-3);
        EXPECT_NEAR(now.width, want.width, 1e-3);
        EXPECT_NEAR(now.height, want.height, 1e-3);
    }
    // 7 pixels at 200 % are 0.926 mm: kept with Shift, snapped without.
    POINT c = CenterOf(*d, "Memo1");
    Drag(Canvas(h), c, POINT{c.x + 7, c.y}, MK_SHIFT);
    EXPECT_NEAR(BoxMm(*d, "Memo1").left, want.left + 3.5 / MmToPx(1), 1e-3);
    c = CenterOf(*d, "Memo1");
    Drag(Canvas(h), c, POINT{c.x + 7, c.y});
    const double snapped = BoxMm(*d, "Memo1").left;
    EXPECT_NEAR(snapped * 2, std::round(snapped * 2), 1e-6) << "on the 0.5 mm grid";

    // Each move was one step: undoing them all gives the start back.
    for (int i = 0; i < 8; ++i) {
        Key(h, 'Z', MK_CONTROL);
    }
    const report::RectPx back = BoxMm(*d, "Memo1");
    EXPECT_NEAR(back.left, start.left, 1e-3);
    EXPECT_NEAR(back.top, start.top, 1e-3);
    EXPECT_NEAR(back.width, start.width, 1e-3);
    EXPECT_NEAR(back.height, start.height, 1e-3);
    EXPECT_FALSE(d->document().dirty());
    EXPECT_FALSE(d->document().canUndo());
    Close(*d);
}

TEST_F(Designer, WhatThePanelHoldsSurvivesAnEditOnTheCanvas) {
    // Text typed into the panel without Enter belongs to the object: a key
    // or a drag on the canvas that moves the same object keeps it, as a
    // click on another object or a save does.
    const std::string path = Copy(labeltest::SamplePath("Vorn_IPC.fr3"), "Vorn_IPC.fr3");
    auto d = Open(path);
    const Hwnd h = d->GetSafeHwnd();
    Choose(h, IDC_ZOOM, "200%");
    const struct {
        const char* text;
        bool drag;
    } edits[] = {{"Key [Model]", false}, {"Drag [Model]", true}};
    for (const auto& e : edits) {
        SCOPED_TRACE(e.text);
        ChooseObject(h, "Memo1");
        SetWindowText(GetDlgItem(h, IDC_TEXT), "");
        TypeText(h, IDC_TEXT, e.text);
        const POINT c = CenterOf(*d, "Memo1");
        ClickAt(*d, c);  // the same object: the canvas takes the focus
        const double left = BoxMm(*d, "Memo1").left;
        if (e.drag) {
            Drag(Canvas(h), c, POINT{c.x + 8, c.y});  // 1.06 mm at 200 %: snaps to 1 mm
        } else {
            Key(h, VK_RIGHT);
        }
        EXPECT_NEAR(BoxMm(*d, "Memo1").left, left + (e.drag ? 1 : 0.5), 1e-3);
        EXPECT_EQ(d->document().model().objects[Find(d->document(), "Memo1")].data.source, e.text);
        EXPECT_EQ(Text(h, IDC_TEXT), e.text);
    }

    // A line drawn upwards has a negative height: a new position typed in
    // the panel moves it and keeps its direction.
    const std::string lines = tmp_.Path("lines.fr3");
    ASSERT_TRUE(qvtest::WriteFile(
        lines,
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<TfrxReport Version=\"5.5\"><TfrxReportPage Name=\"Page1\" PaperWidth=\"60\" "
        "PaperHeight=\"40\"><TfrxLineView Name=\"Up\" Left=\"40\" Top=\"100\" Width=\"80\" "
        "Height=\"-60\" Diagonal=\"True\" Frame.Typ=\"4\"/></TfrxReportPage></TfrxReport>"));
    Boxes().Expect(DesignerDlg::kSaveQuestion, IDNO);
    Close(*d);
    d = Open(lines);
    const Hwnd l = d->GetSafeHwnd();
    ChooseObject(l, "Up");
    Enter(l, IDC_LEFT, "5");
    const report::RectPx up = BoxMm(*d, "Up");
    EXPECT_NEAR(up.left, 5, 1e-3);
    EXPECT_NEAR(up.width, report::PxToMm(80), 1e-3);
    EXPECT_NEAR(up.height, report::PxToMm(-60), 1e-3);
    Boxes().Expect(DesignerDlg::kSaveQuestion, IDNO);
    Close(*d);
}

TEST_F(Designer, ExpressionErrorsShowAtTheObjectAndUndoIsTheDocuments) {
    const std::string path = Copy(labeltest::SamplePath("Vorn_IPC.fr3"), "Vorn_IPC.fr3");
    auto d = Open(path);
    const Hwnd h = d->GetSafeHwnd();
    Choose(h, IDC_ZOOM, "200%");
    ChooseObject(h, "Memo1");
    Enter(h, IDC_TEXT, "[Copy(SN, 1]");
    const std::string error = Text(h, IDC_OBJECT_ERROR);
    EXPECT_NE(error.find("Memo1"), std::string::npos) << cp::Convert(error, cp::ACP, cp::UTF8);
    EXPECT_NE(Text(h, IDC_STATUS).find("有错误"), std::string::npos);
    // The red frame where the object stands, even when nothing is selected.
    Key(h, VK_ESCAPE);
    ASSERT_EQ(d->selection(), -1);
    const report::RectPx box = BoxMm(*d, "Memo1");
    const POINT corner = At(*d, box.left, box.top);
    const QImage shown = Grab(Canvas(h));
    EXPECT_EQ(QColor(shown.pixel(corner.x, corner.y)), QColor(220, 0, 0));

    // Ctrl+Z in a text field is the field's; the Undo button is the document's.
    ChooseObject(h, "Memo1");
    TypeText(h, IDC_TEXT, "");
    Key(h, 'Z', MK_CONTROL);
    EXPECT_FALSE(d->document().errors().empty());
    Click(h, IDC_UNDO);
    EXPECT_TRUE(d->document().errors().empty());
    EXPECT_EQ(Text(h, IDC_TEXT), "[Model]");
    EXPECT_EQ(Text(h, IDC_OBJECT_ERROR), "");
    EXPECT_FALSE(d->document().dirty());
    Close(*d);
}

TEST_F(Designer, OpenAndSaveAsGoThroughTheFileChoosers) {
    const std::string path = Copy(labeltest::SamplePath("Demo_IPC.fr3"), "Demo_IPC.fr3");
    auto d = Open(path);
    const Hwnd h = d->GetSafeHwnd();

    const std::string target = tmp_.path() + pl::U8(u8"/另存 1.fr3");
    ExpectFileDialog(std::vector<std::string>{Gbk(target)});
    Click(h, IDC_SAVEAS);
    const FileDialogOptions asked = FileDialogsShown().back();
    EXPECT_FALSE(asked.open);
    EXPECT_EQ(asked.defExt, "fr3");
    EXPECT_EQ(asked.fileName, "Demo_IPC.fr3");
    EXPECT_EQ(asked.initialDir, tmp_.path());
    const std::string savedAs = labeltest::ReadAll(target);
    EXPECT_NE(savedAs.find("Name=\"QR\""), std::string::npos);
    EXPECT_EQ(d->document().path(), Gbk(target));
    EXPECT_FALSE(d->document().dirty());
    EXPECT_THAT(GetWindowText(h), qvtest::GbkEq("标签设计器 - 另存 1.fr3"));

    // Another program's file is refused; the open template stays.
    const std::string bad = Copy(labeltest::FixturePath("logo.png"), "logo.fr3");
    std::unique_ptr<DesignDocument> none;
    std::string cause;
    ASSERT_EQ(DesignDocument::Open(bad, &none, &cause), OpenResult::Invalid);
    ExpectFileDialog(std::vector<std::string>{bad});
    Boxes().Expect(reportdesk::DeskFlow::CannotOpenMessage(bad, cause), IDOK);
    Click(h, IDC_OPEN);
    EXPECT_THAT(GetWindowText(h), qvtest::GbkEq("标签设计器 - 另存 1.fr3"));

    // With unsaved changes Open asks first; Cancel shows no chooser.
    ClickAt(*d, CenterOf(*d, d->document().model().objects[0].name));
    Key(h, VK_DOWN);
    const size_t choosers = FileDialogsShown().size();
    Boxes().Expect(DesignerDlg::kSaveQuestion, IDCANCEL);
    Click(h, IDC_OPEN);
    EXPECT_EQ(FileDialogsShown().size(), choosers);
    EXPECT_TRUE(d->document().dirty());

    const std::string dlw = Copy(labeltest::SamplePath("DLW_IPC.fr3"), "DLW_IPC.fr3");
    Boxes().Expect(DesignerDlg::kSaveQuestion, IDNO);
    ExpectFileDialog(std::vector<std::string>{dlw});
    Click(h, IDC_OPEN);
    EXPECT_TRUE(FileDialogsShown().back().open);
    EXPECT_THAT(GetWindowText(h), qvtest::GbkEq("标签设计器 - DLW_IPC.fr3"));
    EXPECT_FALSE(d->document().dirty());
    EXPECT_EQ(labeltest::ReadAll(target), savedAs) << "No kept the file as it was";
    Close(*d);
}

TEST_F(Designer, PageSettingsOfferTheQueuesAndAreOneStep) {
    labeltest::CupsPeer peer(tmp_.path());
    ASSERT_TRUE(peer.running());
    const int port = peer.StartPrinter();
    ASSERT_GT(port, 0);
    ASSERT_TRUE(peer.AddRawQueue("labelq", port, true));
    ASSERT_TRUE(peer.AddRawQueue("otherq", port, false));
    UseScheduler(peer.socket());

    const std::string path = Copy(labeltest::SamplePath("Vorn_IPC.fr3"), "Vorn_IPC.fr3");
    auto d = Open(path);
    const Hwnd h = d->GetSafeHwnd();
    const std::string def = reportdesk::PageSetupDlg::kDefaultPrinter;
    // Two rounds of the dialog: with the scheduler's queues, then without.
    int round = 0;
    When(ByTemplate(IDD_PAGE_SETUP), [&](Hwnd p) {
        if (++round == 2) {
            EXPECT_EQ(ComboItems(p, IDC_PRINTER), (std::vector<std::string>{def, "otherq"}));
            EXPECT_EQ(Text(p, IDC_PRINTER), "otherq") << "the template's queue is kept";
            EXPECT_EQ(Text(p, IDC_PRINTER_NOTE).rfind("无法读取打印机列表", 0), 0u);
            Click(p, IDOK);
            return;
        }
        EXPECT_EQ(ComboItems(p, IDC_PRINTER),
                  (std::vector<std::string>{def + " labelq", "labelq", "otherq"}));
        EXPECT_EQ(Text(p, IDC_PRINTER), def + " labelq");
        EXPECT_EQ(Text(p, IDC_PREVIEW_SN), "Exaaaaaaa_1234567890,1234567890,201910120001");
        EXPECT_EQ(Text(p, IDC_DPI), "203");
        SavePng(p, "reportdesk_pagesetup.png");

        // A paper the engine refuses: the dialog stays, nothing changes.
        SetWindowText(GetDlgItem(p, IDC_PAPER_W), "600");
        Boxes().Expect("“纸张大小”的值无效，没有修改。", IDOK);
        Click(p, IDOK);
        EXPECT_TRUE(IsWindow(p));
        EXPECT_DOUBLE_EQ(d->document().pageWidthMm(0), 60);
        SetWindowText(GetDlgItem(p, IDC_PAPER_W), "60");
        // Whole numbers far beyond any int are refused the same way.
        const struct {
            int id;
            const char* typed;
            const char* field;
        } huge[] = {{IDC_DPI, "1e20", "精度"}, {IDC_COPIES, "99999999999", "份数"}};
        for (const auto& c : huge) {
            SCOPED_TRACE(c.typed);
            const std::string shown = Text(p, c.id);
            SetWindowText(GetDlgItem(p, c.id), c.typed);
            Boxes().Expect(std::string("“") + c.field + "”的值无效，没有修改。", IDOK);
            Click(p, IDOK);
            EXPECT_TRUE(IsWindow(p));
            SetWindowText(GetDlgItem(p, c.id), shown);
        }
        EXPECT_EQ(d->document().model().dpi, 203);
        EXPECT_EQ(d->document().model().copies, 1);

        SetWindowText(GetDlgItem(p, IDC_PAPER_W), "70");
        Choose(p, IDC_PRINTER, "otherq");
        SetWindowText(GetDlgItem(p, IDC_COPIES), "2");
        SetWindowText(GetDlgItem(p, IDC_DPI), "300");
        SetWindowText(GetDlgItem(p, IDC_PREVIEW_SN), "A1,B2,C3");
        SetWindowText(GetDlgItem(p, IDC_VAR_NAME), "批次");
        SetWindowText(GetDlgItem(p, IDC_VAR_VALUE), "'B' + '07'");
        Click(p, IDC_VAR_SET);
        Click(p, IDOK);
    });
    Click(h, IDC_PAGE_SETUP);
    const report::LabelModel& m = d->document().model();
    EXPECT_EQ(m.printer, "otherq");
    EXPECT_EQ(m.copies, 2);
    EXPECT_EQ(m.dpi, 300);
    EXPECT_DOUBLE_EQ(d->document().pageWidthMm(0), 70);
    EXPECT_EQ(d->document().PreviewText("SN"), "A1,B2,C3");
    EXPECT_EQ(d->document().PreviewText(pl::U8(u8"批次")), "B07");

    // Without a scheduler the template's queue is still offered and kept.
    UseScheduler(tmp_.Path("no-cups.sock"));
    Click(h, IDC_PAGE_SETUP);
    EXPECT_EQ(round, 2);
    EXPECT_EQ(d->document().model().printer, "otherq");

    // All of it was one step.
    Click(h, IDC_UNDO);
    EXPECT_EQ(d->document().model().printer, "Default");
    EXPECT_EQ(d->document().model().copies, 1);
    EXPECT_DOUBLE_EQ(d->document().pageWidthMm(0), 60);
    EXPECT_EQ(d->document().PreviewText("SN"), "Exaaaaaaa_1234567890,1234567890,201910120001");
    EXPECT_FALSE(d->document().dirty());
    Close(*d);
}

TEST_F(Designer, PaperAndMarginsChangeTogetherAndAlwaysLeaveRoom) {
    // A 50 x 30 mm label with 10 mm margins left and right: a 20 mm paper
    // alone would leave no room between them, so it is refused; a 20 x 60 mm
    // paper with 2 mm side and 20 mm top and bottom margins in the same OK
    // is taken, though neither fits the other's old values.
    const std::string path = Copy(labeltest::SamplePath("Demo_IPC.fr3"), "Demo_IPC.fr3");
    auto d = Open(path);
    const Hwnd h = d->GetSafeHwnd();
    int round = 0;
    When(ByTemplate(IDD_PAGE_SETUP), [&](Hwnd p) {
        if (++round == 1) {
            SetWindowText(GetDlgItem(p, IDC_MARGIN_L), "10");
            SetWindowText(GetDlgItem(p, IDC_MARGIN_R), "10");
            Click(p, IDOK);
            return;
        }
        SetWindowText(GetDlgItem(p, IDC_PAPER_W), "20");
        Boxes().Expect("“边距”的值无效，没有修改。", IDOK);
        Click(p, IDOK);
        EXPECT_TRUE(IsWindow(p));
        EXPECT_DOUBLE_EQ(d->document().pageWidthMm(0), 50);
        SetWindowText(GetDlgItem(p, IDC_PAPER_H), "60");
        SetWindowText(GetDlgItem(p, IDC_MARGIN_L), "2");
        SetWindowText(GetDlgItem(p, IDC_MARGIN_R), "2");
        SetWindowText(GetDlgItem(p, IDC_MARGIN_T), "20");
        SetWindowText(GetDlgItem(p, IDC_MARGIN_B), "20");
        Click(p, IDOK);
    });
    Click(h, IDC_PAGE_SETUP);
    EXPECT_DOUBLE_EQ(d->document().model().pages[0].leftMm, 10);
    Click(h, IDC_PAGE_SETUP);
    EXPECT_EQ(round, 2);
    const report::Page& pg = d->document().model().pages[0];
    EXPECT_DOUBLE_EQ(pg.widthMm, 20);
    EXPECT_DOUBLE_EQ(pg.heightMm, 60);
    EXPECT_DOUBLE_EQ(pg.leftMm, 2);
    EXPECT_DOUBLE_EQ(pg.topMm, 20);
    Click(h, IDC_UNDO);
    EXPECT_DOUBLE_EQ(d->document().pageWidthMm(0), 50);
    EXPECT_DOUBLE_EQ(d->document().model().pages[0].leftMm, 10);
    Boxes().Expect(DesignerDlg::kSaveQuestion, IDNO);
    Close(*d);
}

TEST_F(Designer, AChineseLabel) {
    const std::string path = Copy(labeltest::FixturePath("chinese.fr3"), "chinese.fr3");
    std::unique_ptr<DesignDocument> doc;
    std::string cause;
    ASSERT_EQ(DesignDocument::Open(path, &doc, &cause), OpenResult::Opened) << cause;
    ASSERT_TRUE(doc->SetPreviewText("SN", pl::U8(u8"IPC-中文设备A01,2024-05-01")));
    ASSERT_TRUE(doc->SetPreviewText("Model", pl::U8(u8"智能摄像机 X1")));
    auto d = Show(std::move(doc));
    const Hwnd h = d->GetSafeHwnd();
    EXPECT_EQ(ComboItems(h, IDC_OBJECT),
              (std::vector<std::string>{"型号（文本）", "设备（文本）", "日期（文本）",
                                        "产地（文本）", "二维码（二维码）"}));
    ChooseObject(h, pl::U8(u8"型号"));
    EXPECT_EQ(Text(h, IDC_TEXT), "型号：[Model]");
    EXPECT_EQ(Text(h, IDC_FONT), "宋体");
    EXPECT_TRUE(Check(h, IDC_BOLD));
    EXPECT_TRUE(d->document().errors().empty());
    SavePng(h, "reportdesk_chinese.png");
    Boxes().Expect(DesignerDlg::kSaveQuestion, IDNO);
    Close(*d);
}

}  // namespace
