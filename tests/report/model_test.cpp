// Reading the label subset of a template: the FastReport 5 form as its
// designer saves it, the caps against damaged files, and the variables.
#include "report/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "labeltest.h"
#include "pl/utf8.h"
#include "report/units.h"

namespace {

using report::LabelModel;
using report::ObjectKind;
using report::Template;

// Checks how a template becomes a LabelModel: what is read from saved files, which faults reject
// the whole template, and which values are clamped or recorded instead. Files go through
// Template::LoadFile and in-memory XML through this helper; both then reach BuildModel, whose
// result the tests inspect by index, so the order of objects in the XML matters. The helper's
// Template ends with the call, so its callers look only at the model and the status. The last
// tests cover writing numbers and setting variables.
report::Status BuildFrom(const std::string& xml, LabelModel* m) {
    Template t;
    report::Status s = Template::LoadBytes(xml, &t);
    if (!s.ok()) {
        return s;
    }
    return report::BuildModel(t, m);
}

TEST(Model, ReadsADesignerSavedTemplate) {
    // Templates are only valid while their Template lives: keep it.
    Template t;
    ASSERT_TRUE(Template::LoadFile(labeltest::SamplePath("Vorn_IPC.fr3"), &t).ok());
    LabelModel m;
    ASSERT_TRUE(report::BuildModel(t, &m).ok());

    // The sizes are asserted before anything is indexed, because a failed ASSERT leaves the test
    // while a failed EXPECT would go on to read past the end.
    ASSERT_EQ(m.pages.size(), 1u);
    EXPECT_DOUBLE_EQ(m.pages[0].widthMm, 60);
    EXPECT_DOUBLE_EQ(m.pages[0].heightMm, 40);
    ASSERT_EQ(m.pages[0].bands.size(), 1u);
    EXPECT_EQ(m.pages[0].bands[0].kind, report::BandKind::MasterData);
    ASSERT_EQ(m.objects.size(), 5u);

    const report::ReportObject& qr = m.objects[0];
    EXPECT_EQ(qr.kind, ObjectKind::Barcode2D);
    EXPECT_EQ(qr.codeType, report::CodeType::QrCode);
    EXPECT_TRUE(qr.data.isExpression);
    EXPECT_FALSE(qr.showText);
    // The band is an index, here that of the page's only band.
    EXPECT_EQ(qr.band, 0);

    const report::ReportObject& code = m.objects[1];
    EXPECT_EQ(code.kind, ObjectKind::Barcode);
    EXPECT_EQ(code.codeType, report::CodeType::Code128);
    EXPECT_NEAR(code.rect.left, report::MmToPx(26), 0.01);

    const report::ReportObject& memo = m.objects[2];
    EXPECT_EQ(memo.kind, ObjectKind::Memo);
    EXPECT_EQ(memo.name, "Memo1");
    EXPECT_EQ(memo.font.family, pl::U8(u8"宋体"));
    EXPECT_DOUBLE_EQ(memo.font.heightPx, 12);
    EXPECT_TRUE(m.objects[3].font.bold);

    ASSERT_EQ(m.variables.size(), 2u);  // the category heading is no variable
    EXPECT_EQ(m.variables[0].name, "SN");
    EXPECT_EQ(m.variables[1].name, "Model");
    EXPECT_TRUE(m.hasScript);
    EXPECT_NE(m.scriptSummary.find("Memo3.OnBeforePrint"), std::string::npos);
    for (const report::ReportObject& o : m.objects) {
        EXPECT_TRUE(o.errors.empty()) << o.name;
    }
}

// The list of kinds fixes the order of the fixture's objects, and the checks by index after it
// rely on that order.
TEST(Model, ReadsEveryObjectKind) {
    Template t;
    ASSERT_TRUE(Template::LoadFile(labeltest::FixturePath("objects.fr3"), &t).ok());
    LabelModel m;
    ASSERT_TRUE(report::BuildModel(t, &m).ok());
    std::vector<ObjectKind> kinds;
    for (const report::ReportObject& o : m.objects) {
        kinds.push_back(o.kind);
        EXPECT_TRUE(o.errors.empty()) << o.name << ": " << (o.errors.empty() ? "" : o.errors[0]);
    }
    const std::vector<ObjectKind> want = {
        ObjectKind::Memo,      ObjectKind::Barcode, ObjectKind::Barcode, ObjectKind::Barcode,
        ObjectKind::Barcode2D, ObjectKind::Line,    ObjectKind::Shape,   ObjectKind::Picture,
        ObjectKind::Picture,   ObjectKind::Memo,    ObjectKind::Memo};
    EXPECT_EQ(kinds, want);
    EXPECT_EQ(m.objects[0].fill, report::Rgb(0xF0F0F0));
    EXPECT_EQ(m.objects[0].frame.sides, 15);
    EXPECT_FALSE(m.objects[7].pictureData.empty());  // embedded PNG unpacked
    EXPECT_EQ(m.objects[8].fileLink, "logo.jpg");
    EXPECT_EQ(m.objects[9].rotation, 90);
    EXPECT_EQ(m.objects[6].fill, report::Rgb(0xC0C0C0));
    EXPECT_FALSE(m.hasScript);  // "begin end." does nothing
}

// A fault in one object must not cost the whole template: BuildModel succeeds and the message
// stays with its object. The five faults are an unclosed call, a function that is refused, an
// unknown code type, a QR type on a linear barcode, and picture data ending in characters that are
// not hex.
TEST(Model, RecordsTemplateErrorsOnTheirObject) {
    const std::string xml =
        "<TfrxReport><TfrxReportPage PaperWidth=\"40\" PaperHeight=\"30\">"
        "<TfrxMemoView Name=\"Bad\" Text=\"[Copy(SN, 1]\"/>"
        "<TfrxMemoView Name=\"Call\" Text=\"[GetEnvironmentVariable('HOME')]\"/>"
        "<TfrxBarCodeView Name=\"Type\" BarType=\"bcCodeNoSuch\" Expression=\"SN\"/>"
        "<TfrxBarCodeView Name=\"Flat\" BarType=\"bcCodeQR\" Expression=\"SN\"/>"
        "<TfrxPictureView Name=\"Pic\" Picture.PropData=\"0A54504E474F626A656374ZZ\"/>"
        "<TfrxMemoView Name=\"Good\" Text=\"[SN]\"/>"
        "</TfrxReportPage></TfrxReport>";
    LabelModel m;
    ASSERT_TRUE(BuildFrom(xml, &m).ok());
    ASSERT_EQ(m.objects.size(), 6u);
    // Each faulty object has exactly one message, and it contains the object's name so that a
    // reader can find it in the template.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(m.objects[i].name);
        ASSERT_EQ(m.objects[i].errors.size(), 1u);
        EXPECT_NE(m.objects[i].errors[0].find(m.objects[i].name), std::string::npos);
    }
    EXPECT_TRUE(m.objects[5].errors.empty());
}

TEST(Model, CapsRefuseDamagedTemplates) {
    struct Case {
        const char* name;
        std::string xml;
    } cases[] = {
        {"no page", "<TfrxReport><Variables/></TfrxReport>"},
        {"paper over 500 mm",
         "<TfrxReport><TfrxReportPage PaperWidth=\"501\" PaperHeight=\"30\"/></TfrxReport>"},
        {"paper of no size",
         "<TfrxReport><TfrxReportPage PaperWidth=\"0\" PaperHeight=\"30\"/></TfrxReport>"},
        {"paper size not a number",
         "<TfrxReport><TfrxReportPage PaperWidth=\"1e999\" PaperHeight=\"30\"/></TfrxReport>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LabelModel m;
        report::Status s = BuildFrom(c.xml, &m);
        // 1e999 is beyond the range of a double, so it counts as unreadable rather than too large,
        // and the page is accepted.
        if (std::string(c.name) == "paper size not a number") {
            // An unreadable number falls back to the default paper.
            EXPECT_TRUE(s.ok()) << s.text;
            continue;
        }
        EXPECT_EQ(s.code, report::kInvalid);
        EXPECT_FALSE(s.text.empty());
    }
    std::string many = "<TfrxReport><TfrxReportPage PaperWidth=\"40\" PaperHeight=\"30\">";
    // Pins that 2001 objects are refused; it says nothing about 2000.
    for (int i = 0; i < 2001; ++i) {
        many += "<TfrxLineView/>";
    }
    many += "</TfrxReportPage></TfrxReport>";
    LabelModel m;
    EXPECT_EQ(BuildFrom(many, &m).code, report::kInvalid);
}

// Out-of-range numbers are pulled to the nearest usable value instead of failing the load: 100000
// copies become 999, 5 dpi becomes 72 and a left margin of -5 becomes 0.
TEST(Model, ClampsValuesALabelCanStillPrintWith) {
    const std::string xml =
        "<TfrxReport PrintOptions.Copies=\"100000\" LabelOptions.Dpi=\"5\">"
        "<TfrxReportPage PaperWidth=\"40\" PaperHeight=\"30\" LeftMargin=\"-5\">"
        "<TfrxMemoView Left=\"1e300\" Width=\"-20\" Height=\"x\" Rotation=\"-90\" "
        "Font.Height=\"-99999\" Frame.Width=\"1e9\"/>"
        // An unreadable colour leaves the default: no fill over the text.
        "<TfrxMemoView Color=\"$\" Font.Color=\"$\" Frame.Color=\"$ \"/>"
        "<TfrxMemoView Color=\"#-FFFFF\"/><TfrxMemoView Color=\"$ FF\"/>"
        "</TfrxReportPage></TfrxReport>";
    LabelModel m;
    ASSERT_TRUE(BuildFrom(xml, &m).ok());
    EXPECT_EQ(m.copies, 999);
    EXPECT_EQ(m.dpi, 72);
    EXPECT_EQ(m.pages[0].leftMm, 0);
    const report::ReportObject& o = m.objects[0];
    EXPECT_LE(o.rect.left, 20000);
    EXPECT_GE(o.rect.width, 0);
    // "x" is no number and reads as 0.
    EXPECT_EQ(o.rect.height, 0);
    // A negative angle is brought into the full turn: -90 + 360 = 270.
    EXPECT_EQ(o.rotation, 270);
    // The sign of Font.Height is dropped before the cap, so -99999 ends as 1000.
    EXPECT_EQ(o.font.heightPx, 1000);
    EXPECT_EQ(o.frame.width, 100);
    const report::ReportObject& blank = m.objects[1];
    EXPECT_FALSE(blank.fill.has_value());
    EXPECT_EQ(blank.font.color, report::kBlack);
    // A sign or a space before the digits makes the colour unreadable. Common number parsers such
    // as strtol would accept both, which would put a fill behind the text.
    EXPECT_FALSE(m.objects[2].fill.has_value());
    EXPECT_FALSE(m.objects[3].fill.has_value());
}

// The list runs from 0 to nearly the largest double, so both lost small values and overflow on the
// way back would show.
TEST(Model, NumbersWrittenBackReadTheSame) {
    // The designer writes sizes and positions with FormatNumber; whatever
    // it writes must read back as the same number, never as 0 or "inf".
    const double values[] = {0, 18.897637795, -3, 2.5, 1e15, -1e60, 1e300, 1.7e308};
    for (double v : values) {
        SCOPED_TRACE(v);
        const std::string text = report::FormatNumber(v);
        double back = 0;
        ASSERT_TRUE(report::ParseNumber(text, &back)) << text;
        // The tolerance is 1e-5 up to a magnitude of 1e10 and relative above it: 2.5 may be off by
        // 0.00001, 1e15 by 1.
        EXPECT_NEAR(back, v, std::max(1e-5, std::fabs(v) * 1e-15)) << text;
    }
}

// Names match without regard to case: "model" changes the declared "Model", which keeps its place
// and spelling, while the undeclared "SN" goes to the end. That makes three variables, not four.
TEST(Model, SetVariableKeepsDeclaredPlaceAndAddsTheRest) {
    const std::string xml =
        "<TfrxReport><Variables><item Name=\"Model\" Value=\"'old'\"/>"
        "<item Name=\"Other\" Value=\"1\"/></Variables>"
        "<TfrxReportPage PaperWidth=\"40\" PaperHeight=\"30\"/></TfrxReport>";
    LabelModel m;
    ASSERT_TRUE(BuildFrom(xml, &m).ok());
    report::SetVariable(m, "model", report::QuoteForExpression("new"));
    report::SetVariable(m, "SN", report::QuoteForExpression("it's"));
    ASSERT_EQ(m.variables.size(), 3u);
    EXPECT_EQ(m.variables[0].name, "Model");
    EXPECT_EQ(m.variables[0].value, "'new'");
    EXPECT_EQ(m.variables[2].name, "SN");
    // A quote inside the value is doubled, so the text stays one string literal when the
    // expression is evaluated.
    EXPECT_EQ(m.variables[2].value, "'it''s'");
    EXPECT_EQ(report::QuoteForExpression(""), "''");
}

}  // namespace
