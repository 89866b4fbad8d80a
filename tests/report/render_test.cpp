// Rendering prepared labels: codes that real decoders read, bars on whole
// printer dots, text that prints as it is, pictures within their caps, and
// bands laid out as a report prints them.
#include "report/render.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "labeltest.h"
#include "pl/utf8.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"
#include "report/images.h"
#include "report/prepare.h"
#include "report/units.h"

namespace {

using labeltest::MmToPt;
using report::PreparedReport;
using report::Status;

struct Loaded {
    report::Template tpl;
    report::LabelModel model;
};

Status PrepareXml(const std::string& xml, const std::string& sn, PreparedReport* out,
                  const std::string& folder = {},
                  std::vector<report::ObjectError>* errors = nullptr, bool collect = false) {
    Loaded l;
    Status s = report::Template::LoadBytes(xml, &l.tpl);
    if (s.ok()) {
        s = report::BuildModel(l.tpl, &l.model);
    }
    if (!s.ok()) {
        return s;
    }
    report::SetVariable(l.model, "SN", report::QuoteForExpression(sn));
    report::SetVariable(l.model, "Model", "''");
    report::PrepareOptions o;
    o.templateFolder = folder;
    o.collectErrors = collect;
    return report::Prepare(l.model, o, out, errors);
}

std::string Page(const std::string& objects,
                 const std::string& attrs = "PaperWidth=\"60\" PaperHeight=\"40\"",
                 const std::string& root = "") {
    return "<TfrxReport " + root + "><TfrxReportPage " + attrs + ">" + objects +
           "</TfrxReportPage></TfrxReport>";
}

std::string WritePdf(const PreparedReport& r, const std::string& path) {
    std::string pdf;
    Status s = report::RenderPdf(r, &pdf);
    EXPECT_TRUE(s.ok()) << s.text;
    EXPECT_TRUE(qvtest::WriteFile(path, pdf));
    return path;
}

TEST(Render, EveryCodeOfTheObjectsFixtureDecodesWithBothReaders) {
    qvtest::TempDir tmp;
    const std::string xml = labeltest::ReadAll(labeltest::FixturePath("objects.fr3"));
    PreparedReport r;
    const std::string sn = "CODE128-OK,ABC-123,6901234567892";
    Status s = PrepareXml(xml, sn, &r, labeltest::SourcePath("tests/report/fixtures"));
    ASSERT_TRUE(s.ok()) << s.text;
    const std::vector<std::string> want = {"6901234567892", "ABC-123", "CODE128-OK", sn};

    const std::string pdf = WritePdf(r, tmp.Path("objects.pdf"));
    const auto pngs = labeltest::PdfToPngs(pdf, 300, tmp.path());
    ASSERT_EQ(pngs.size(), 1u);
    EXPECT_EQ(labeltest::ZbarDecode(pngs[0]), want);
    EXPECT_EQ(labeltest::ZxingDecode(pngs[0]), want);

    // The engine's own PNG at the printer's resolution reads the same.
    std::string png;
    ASSERT_TRUE(report::RenderPng(r, 0, r.dpi, &png).ok());
    ASSERT_TRUE(qvtest::WriteFile(tmp.Path("direct.png"), png));
    EXPECT_EQ(labeltest::ZbarDecode(tmp.Path("direct.png")), want);
    EXPECT_EQ(labeltest::ZxingDecode(tmp.Path("direct.png")), want);

    // Memo text next to the codes, in every output.
    const std::string text = labeltest::PdfText(pdf);
    EXPECT_NE(text.find("Objects CODE"), std::string::npos) << text;
    EXPECT_NE(text.find("ABC-123"), std::string::npos) << text;
}

// Counts pixels of one row that are neither white nor black.
int GrayPixels(const report::RenderedImage& img, int y, int x0, int x1) {
    int gray = 0;
    for (int x = x0; x < x1; ++x) {
        const uint32_t px = *reinterpret_cast<const uint32_t*>(
            img.pixels.data() + static_cast<size_t>(y) * img.stride + 4 * x);
        const uint32_t g = px & 0xFF;
        if (g != 0 && g != 0xFF) {
            ++gray;
        }
    }
    return gray;
}

TEST(Render, BarsAndModulesSitOnWholePrinterDots) {
    // Objects placed at fractions of a dot, in every rotation: at the
    // printer's own resolution no pixel of a bar may come out gray.
    const char* objects =
        "<TfrxBarCodeView Name=\"A\" Left=\"3.3\" Top=\"5.1\" Width=\"150\" Height=\"40\" "
        "BarType=\"bcCode128\" Expression=\"SN\" ShowText=\"False\" Zoom=\"1.3\"/>"
        "<TfrxBarCodeView Name=\"B\" Left=\"10.7\" Top=\"60.2\" Width=\"40\" Height=\"150\" "
        "BarType=\"bcCode128\" Expression=\"SN\" ShowText=\"False\" Rotation=\"90\"/>"
        "<TfrxBarcode2DView Name=\"C\" Left=\"80.45\" Top=\"60.77\" Width=\"70\" Height=\"70\" "
        "BarType=\"bcCodeQR\" Expression=\"SN\" BarProperties.PixelSize=\"3.3\"/>";
    for (int dpi : {203, 300}) {
        SCOPED_TRACE(dpi);
        PreparedReport r;
        const std::string xml =
            Page(objects, "PaperWidth=\"60\" PaperHeight=\"60\"",
                 "LabelOptions.Dpi=\"" + std::to_string(dpi) + "\" LabelOptions.OffsetX=\"0.33\"");
        ASSERT_TRUE(PrepareXml(xml, "SNAP1234", &r).ok());
        report::RenderedImage img;
        ASSERT_TRUE(report::RenderImage(r, 0, dpi, &img).ok());
        const double scale = dpi / 96.0;
        const double off = report::MmToPx(0.33) * scale;
        // A row through code A, a column of code B read as a row of the
        // image's transpose is not needed: rows through B cross one bar.
        const int yA = static_cast<int>((5.1 + 20) * scale);
        EXPECT_EQ(GrayPixels(img, yA, static_cast<int>(3.3 * scale + off),
                             static_cast<int>(153 * scale + off)),
                  0);
        for (int y = static_cast<int>(60.2 * scale); y < static_cast<int>(200 * scale); y += 3) {
            ASSERT_EQ(GrayPixels(img, y, static_cast<int>(10.7 * scale + off) + 1,
                                 static_cast<int>(50 * scale + off) - 1),
                      0)
                << "row " << y;
        }
        const int yC = static_cast<int>((60.77 + 10) * scale);
        EXPECT_EQ(GrayPixels(img, yC, static_cast<int>(80.45 * scale + off),
                             static_cast<int>(150 * scale + off)),
                  0);
    }
}

TEST(Render, TextIsPlainTextNeverMarkup) {
    qvtest::TempDir tmp;
    PreparedReport r;
    const std::string data = "<b>&amp; [Model] '+Copy(SN,1,2)+'";
    ASSERT_TRUE(PrepareXml(Page("<TfrxMemoView Name=\"M\" Left=\"4\" Top=\"4\" Width=\"220\" "
                                "Height=\"30\" WordWrap=\"False\" Text=\"[SN]\"/>"),
                           data, &r)
                    .ok());
    const std::string text = labeltest::PdfText(WritePdf(r, tmp.Path("t.pdf")));
    EXPECT_NE(text.find(data), std::string::npos) << text;
}

// A page marked hidden stays in the designer and is never printed.
TEST(Render, HiddenPagesAreLeftOutOfAPrintOnly) {
    const std::string xml =
        "<TfrxReport><TfrxReportPage Name=\"Shown\" PaperWidth=\"60\" PaperHeight=\"40\"/>"
        "<TfrxReportPage Name=\"Spare\" Visible=\"False\" PaperWidth=\"50\" "
        "PaperHeight=\"30\"/></TfrxReport>";
    report::Template tpl;
    ASSERT_TRUE(report::Template::LoadBytes(xml, &tpl).ok());
    report::LabelModel model;
    ASSERT_TRUE(report::BuildModel(tpl, &model).ok());
    for (const bool printing : {false, true}) {
        SCOPED_TRACE(printing ? "print" : "designer");
        report::PrepareOptions options;
        options.skipHiddenPages = printing;
        PreparedReport r;
        ASSERT_TRUE(report::Prepare(model, options, &r).ok());
        ASSERT_EQ(r.pages.size(), printing ? 1u : 2u);
        EXPECT_EQ(r.pages[0].widthMm, 60);
    }
}

TEST(Render, ImagesBeyondThePixelCapAreRefusedAtAnyResolution) {
    // The image's side in pixels is worked out before the surface is made:
    // a resolution too high for an int must not wrap to a tiny picture.
    PreparedReport r;
    ASSERT_TRUE(PrepareXml(Page(""), "", &r).ok());
    int w = 0, h = 0;
    report::PagePixelSize(r.pages[0], 254, &w, &h);
    EXPECT_EQ(w, 600);
    EXPECT_EQ(h, 400);
    const double inf = std::numeric_limits<double>::infinity();
    for (const double dpi : {5000.0, 1e9, 1e300, inf}) {
        SCOPED_TRACE(dpi);
        std::string png = "untouched";
        EXPECT_EQ(report::RenderPng(r, 0, dpi, &png).code, report::kInternal);
        EXPECT_EQ(png, "untouched");
        report::RenderedImage img;
        EXPECT_EQ(report::RenderImage(r, 0, dpi, &img).code, report::kInternal);
        EXPECT_EQ(img.width, 0);
    }
    for (const double dpi : {0.0, -96.0, std::nan("")}) {
        std::string png;
        EXPECT_EQ(report::RenderPng(r, 0, dpi, &png).code, report::kInternal);
    }
}

TEST(Render, BandsStackAsTheReportPrintsThem) {
    // Designer positions of bands (Top) do not count; their order does:
    // title, page header, data rows, summary; the page footer sits on the
    // bottom margin.
    qvtest::TempDir tmp;
    const double mm = report::kPxPerMm;
    auto band = [&](const char* cls, const char* name, double designTop, double heightMm,
                    const char* extra = "") {
        return std::string("<") + cls + " Name=\"" + name + "\" Top=\"" +
               std::to_string(designTop) + "\" Height=\"" + std::to_string(heightMm * mm) +
               "\" Width=\"200\" " + extra +
               "><TfrxMemoView Left=\"0\" Top=\"0\" Width=\"200\" Height=\"" +
               std::to_string(heightMm * mm) + "\" GapY=\"0\" Text=\"" + name + "\"/></" + cls +
               ">";
    };
    const std::string objects =
        band("TfrxPageFooter", "FOOT", 0, 5) +
        band("TfrxMasterData", "ROW", 5, 6, "RowCount=\"2\"") +
        band("TfrxReportSummary", "SUM", 900, 4) + band("TfrxPageHeader", "HEAD", 300, 7) +
        band("TfrxReportTitle", "TITLE", 600, 8) + band("TfrxDetailData", "DETAIL", 0, 8);
    PreparedReport r;
    ASSERT_TRUE(PrepareXml(Page(objects,
                                "PaperWidth=\"60\" PaperHeight=\"60\" TopMargin=\"2\" "
                                "BottomMargin=\"3\""),
                           "", &r)
                    .ok());
    const auto words = labeltest::PdfWords(WritePdf(r, tmp.Path("bands.pdf")));
    std::vector<std::pair<std::string, double>> tops;
    for (const labeltest::Word& w : words) {
        tops.emplace_back(w.text, w.yMin);
    }
    // Band tops in mm: title 2, header 10, rows 17 and 23, summary 29,
    // footer 60 - 3 - 5 = 52. A word's box starts a little below its band.
    const std::vector<std::pair<std::string, double>> want = {
        {"TITLE", 2}, {"HEAD", 10}, {"ROW", 17}, {"ROW", 23}, {"SUM", 29}, {"FOOT", 52}};
    ASSERT_EQ(tops.size(), want.size());
    for (const auto& [text, topMm] : want) {
        bool found = false;
        for (const auto& [t, y] : tops) {
            found = found || (t == text && y >= MmToPt(topMm) - 0.5 && y <= MmToPt(topMm + 2));
        }
        EXPECT_TRUE(found) << text << " near " << topMm << " mm";
    }
}

TEST(Render, PicturesDecodeWithinTheirCaps) {
    const std::string fixtures = labeltest::SourcePath("tests/report/fixtures");
    for (const char* name : {"logo.png", "logo.jpg", "logo.bmp"}) {
        SCOPED_TRACE(name);
        report::SurfacePtr s;
        Status st = report::DecodeImage(labeltest::ReadAll(fixtures + "/" + name), &s);
        ASSERT_TRUE(st.ok()) << st.text;
        EXPECT_EQ(cairo_image_surface_get_width(s.get()),
                  std::string(name) == "logo.jpg" ? 32 : 24);
        // The packed form the designer stores unpacks to the same file.
        std::string back;
        ASSERT_TRUE(report::UnpackPictureData(
                        report::PackPictureData(labeltest::ReadAll(fixtures + "/" + name)), &back)
                        .ok());
        EXPECT_EQ(back, labeltest::ReadAll(fixtures + "/" + name));
    }
    // Headers that ask for more than the cap are refused before any pixel.
    std::string png = labeltest::ReadAll(fixtures + "/logo.png");
    png[16] = 0x7F;  // width 0x7F000018
    std::string bmp = labeltest::ReadAll(fixtures + "/logo.bmp");
    bmp[18] = 0x00;
    bmp[19] = 0x24;  // width 9216
    std::string shortBmp = labeltest::ReadAll(fixtures + "/logo.bmp").substr(0, 200);
    for (const std::string& bad : {png, bmp, shortBmp, std::string("GIF89a....")}) {
        report::SurfacePtr s;
        EXPECT_EQ(report::DecodeImage(bad, &s).code, report::kPrepare);
        EXPECT_FALSE(s);
    }
}

TEST(Render, StoredPicturesReadBackWhateverTheirLength) {
    // JPEG and BMP pictures are stored behind their length: a length whose
    // first two bytes read "BM" (0x4D42 bytes, or 0x4D42 more than a
    // multiple of 65536) must not be taken for the start of a bitmap.
    for (const char* name : {"logo.jpg", "logo.bmp"}) {
        for (const size_t size : {size_t{0x4D42}, size_t{0x14D42}}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(size));
            std::string bytes = labeltest::ReadAll(labeltest::FixturePath(name));
            bytes.resize(size, '\0');  // readers stop at the picture's end
            std::string back;
            ASSERT_TRUE(report::UnpackPictureData(report::PackPictureData(bytes), &back).ok());
            EXPECT_TRUE(back == bytes) << back.size() << " bytes back";
            PreparedReport r;
            const Status st =
                PrepareXml(Page("<TfrxPictureView Name=\"P\" Width=\"40\" Height=\"40\" "
                                "Picture.PropData=\"" +
                                report::PackPictureData(bytes) + "\"/>"),
                           "", &r);
            ASSERT_TRUE(st.ok()) << st.text;
            ASSERT_EQ(r.pages[0].items.size(), 1u);
            EXPECT_TRUE(r.pages[0].items[0].image);
        }
    }
}

TEST(Render, AJpegOfThousandsOfScansIsRefused) {
    // Each scan of a progressive JPEG walks the whole picture again: the
    // first scan (with its Huffman table) repeated 1500 times is a file of
    // 57 KB that costs 1500 passes over the picture.
    const std::string jpeg = labeltest::ReadAll(labeltest::FixturePath("progressive.jpg"));
    const size_t table = jpeg.find("\xFF\xC4");
    const size_t scan = jpeg.find("\xFF\xDA", table);
    ASSERT_NE(scan, std::string::npos);
    size_t end = scan + 2 +
                 ((static_cast<unsigned char>(jpeg[scan + 2]) << 8) |
                  static_cast<unsigned char>(jpeg[scan + 3]));
    while (end + 1 < jpeg.size() &&
           !(static_cast<unsigned char>(jpeg[end]) == 0xFF && jpeg[end + 1] != 0)) {
        ++end;
    }
    const size_t eoi = jpeg.rfind("\xFF\xD9");
    ASSERT_NE(eoi, std::string::npos);
    const std::string repeat = jpeg.substr(table, end - table);
    struct Case {
        int copies;
        int code;
    } cases[] = {{0, report::kOk}, {100, report::kOk}, {1500, report::kPrepare}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copies);
        std::string bytes = jpeg.substr(0, eoi);
        for (int i = 0; i < c.copies; ++i) {
            bytes += repeat;
        }
        bytes += jpeg.substr(eoi);
        report::SurfacePtr s;
        Status st = report::DecodeImage(bytes, &s);
        EXPECT_EQ(st.code, c.code) << st.text;
        EXPECT_EQ(static_cast<bool>(s), c.code == report::kOk);
    }
}

TEST(Render, LinkedPicturesStayInTheTemplateFolder) {
    qvtest::TempDir tmp;
    ASSERT_TRUE(qvtest::WriteFile(tmp.Path("logo.png"),
                                  labeltest::ReadAll(labeltest::FixturePath("logo.png"))));
    // A pipe nobody writes to must be refused, not waited on for ever.
    ASSERT_EQ(::mkfifo(tmp.Path("pipe.png").c_str(), 0600), 0);
    struct Case {
        const char* link;
        int code;
    } cases[] = {
        {"logo.png", report::kOk},          {"./logo.png", report::kOk},
        {"missing.png", report::kPrepare},  {"../logo.png", report::kPrepare},
        {"..\\logo.png", report::kPrepare}, {"/etc/passwd", report::kPrepare},
        {"C:\\logo.png", report::kPrepare}, {"pipe.png", report::kPrepare},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        PreparedReport r;
        Status s =
            PrepareXml(Page(std::string("<TfrxPictureView Name=\"P\" Width=\"40\" Height=\"40\" "
                                        "FileLink=\"") +
                            c.link + "\"/>"),
                       "", &r, tmp.path());
        EXPECT_EQ(s.code, c.code) << s.text;
    }
}

TEST(Render, DesignerPreparationListsEveryErrorAndDrawsTheRest) {
    const std::string objects =
        "<TfrxMemoView Name=\"Good\" Width=\"100\" Height=\"20\" Text=\"[SN]\"/>"
        "<TfrxMemoView Name=\"Unknown\" Width=\"100\" Height=\"20\" Text=\"[Nope]\"/>"
        "<TfrxBarCodeView Name=\"Chinese\" Width=\"100\" Height=\"20\" BarType=\"bcCode128\" "
        "Expression=\"'" +
        pl::U8(u8"中文") +
        "'\"/>"
        "<TfrxBarCodeView Name=\"Empty\" Width=\"100\" Height=\"20\" BarType=\"bcCode128\" "
        "Expression=\"''\" HideWhenEmpty=\"True\"/>";
    PreparedReport r;
    std::vector<report::ObjectError> errors;
    ASSERT_TRUE(PrepareXml(Page(objects), "x", &r, {}, &errors, true).ok());
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].object, 1);
    EXPECT_NE(errors[0].text.find("Nope"), std::string::npos);
    EXPECT_EQ(errors[1].object, 2);
    ASSERT_EQ(r.pages[0].items.size(), 1u);  // the hidden empty code draws nothing
    EXPECT_EQ(r.pages[0].items[0].object, 0);

    // A print stops at the first error, naming its object.
    PreparedReport p;
    Status s = PrepareXml(Page(objects), "x", &p);
    EXPECT_EQ(s.code, report::kPrepare);
    EXPECT_NE(s.text.find("Unknown"), std::string::npos);
}

TEST(Render, CodesThatCannotBeEncodedFailWithZintsCause) {
    struct Case {
        const char* name;
        std::string object;
    } cases[] = {
        {"Chinese in Code 128", "<TfrxBarCodeView Name=\"X\" BarType=\"bcCode128\" Expression=\"'" +
                                    pl::U8(u8"中文") + "'\"/>"},
        {"empty data", "<TfrxBarCodeView Name=\"X\" BarType=\"bcCode128\" Expression=\"''\"/>"},
        {"QR beyond capacity",
         "<TfrxBarcode2DView Name=\"X\" BarType=\"bcCodeQR\" "
         "BarProperties.ErrorLevels=\"ecH\" Text=\"" +
             std::string(3000, 'x') + "[SN]\"/>"},
        {"letters in EAN-13",
         "<TfrxBarCodeView Name=\"X\" BarType=\"bcCodeEAN13\" Text=\"12345678901A\"/>"},
        {"wrong EAN-13 check digit",
         "<TfrxBarCodeView Name=\"X\" BarType=\"bcCodeEAN13\" Text=\"6901234567890\"/>"},
        // zint would print these as another number: an add-on symbol after
        // a shorter one, leading zeros put in front of the data.
        {"EAN-13 with an add-on",
         "<TfrxBarCodeView Name=\"X\" BarType=\"bcCodeEAN13\" Text=\"123456789+12\"/>"},
        {"EAN-8 with an add-on",
         "<TfrxBarCodeView Name=\"X\" BarType=\"bcCodeEAN8\" Text=\"12345+1\"/>"},
        {"short UPC-A", "<TfrxBarCodeView Name=\"X\" BarType=\"bcCodeUPC_A\" Text=\"123\"/>"},
        {"UPC-A with an add-on",
         "<TfrxBarCodeView Name=\"X\" BarType=\"bcCodeUPC_A\" Text=\"12345678901+12\"/>"},
        {"wrong UPC-A check digit",
         "<TfrxBarCodeView Name=\"X\" BarType=\"bcCodeUPC_A\" Text=\"123456789013\"/>"},
        {"odd Interleaved 2 of 5",
         "<TfrxBarCodeView Name=\"X\" BarType=\"bcCode_2_5_interleaved\" Text=\"12345\"/>"},
        // A double holds no 18 digits: the code would carry "1.23456789012346e+17".
        {"number beyond exact digits",
         "<TfrxBarCodeView Name=\"X\" BarType=\"bcCode128\" Expression=\"123456789012345678\"/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreparedReport r;
        Status s = PrepareXml(Page(c.object), "1", &r);
        EXPECT_EQ(s.code, report::kPrepare);
        EXPECT_NE(s.text.find("X"), std::string::npos) << s.text;
    }
}

TEST(Render, NumericCodesCarryExactlyTheDigitsGiven) {
    struct Case {
        const char* barType;
        const char* data;
        const char* shown;  // the digits the symbol carries
    } cases[] = {
        {"bcCodeEAN13", "690123456789", "6901234567892"},
        {"bcCodeEAN13", "6901234567892", "6901234567892"},
        {"bcCodeEAN8", "1234567", "12345670"},
        {"bcCodeUPC_A", "12345678901", "123456789012"},
        {"bcCodeUPC_A", "123456789012", "123456789012"},
        {"bcCode_2_5_interleaved", "123456", "123456"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.barType) + " " + c.data);
        PreparedReport r;
        Status s = PrepareXml(Page(std::string("<TfrxBarCodeView Name=\"X\" Width=\"200\" "
                                               "Height=\"60\" BarType=\"") +
                                   c.barType + "\" Text=\"" + c.data + "\"/>"),
                              "1", &r);
        ASSERT_TRUE(s.ok()) << s.text;
        ASSERT_EQ(r.pages[0].items.size(), 1u);
        EXPECT_EQ(r.pages[0].items[0].symbol.humanText, c.shown);
    }
}

}  // namespace

TEST(Render, RepeatedBandsAreBoundedInWhatTheyLayOut) {
    // Data rows repeat their band's objects; enough repeating bands in a
    // damaged template would otherwise lay out millions of copies.
    auto rows = [](int bands, int objects) {
        std::string xml;
        for (int b = 0; b < bands; ++b) {
            xml += "<TfrxMasterData Name=\"D" + std::to_string(b) +
                   "\" Height=\"10\" Width=\"200\" RowCount=\"100\">";
            for (int o = 0; o < objects; ++o) {
                xml += "<TfrxMemoView Name=\"M" + std::to_string(b) + "_" + std::to_string(o) +
                       "\" Width=\"20\" Height=\"10\" Text=\"[SN]\"/>";
            }
            xml += "</TfrxMasterData>";
        }
        return xml;
    };
    struct Case {
        int bands, objects, code;
    } cases[] = {
        {1, 99, report::kOk},         // a hundred rows of 99 objects: 10 000 placements
        {150, 1, report::kInvalid},   // 150 bands of a hundred rows: 30 000
        {200, 10, report::kInvalid},  // 220 000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bands) + " bands of " + std::to_string(c.objects));
        for (bool collect : {false, true}) {
            PreparedReport r;
            std::vector<report::ObjectError> errors;
            Status s = PrepareXml(Page(rows(c.bands, c.objects)), "x", &r, {}, &errors, collect);
            EXPECT_EQ(s.code, c.code) << s.text;
            if (c.code == report::kOk) {
                ASSERT_EQ(r.pages.size(), 1u);
                EXPECT_EQ(r.pages[0].items.size(), static_cast<size_t>(100 * c.objects));
            }
        }
    }
}

TEST(Render, RepeatedLongTextsAreBoundedInWhatTheyHold) {
    // Every placement keeps its own evaluated text: a 60 KB variable shown
    // by twenty memos in a hundred data rows would hold 120 MB.
    const std::string root =
        "><Variables><item Name=\"A\" Value=\"'" + std::string(60000, 'x') + "'\"/></Variables";
    auto label = [&](int memos) {
        std::string xml =
            "<TfrxMasterData Name=\"D\" Height=\"10\" Width=\"200\" "
            "RowCount=\"100\">";
        for (int m = 0; m < memos; ++m) {
            xml += "<TfrxMemoView Name=\"M" + std::to_string(m) +
                   "\" Width=\"20\" Height=\"10\" Text=\"[A]\"/>";
        }
        return "<TfrxReport" + root + "><TfrxReportPage PaperWidth=\"60\" PaperHeight=\"40\">" +
               xml + "</TfrxMasterData></TfrxReportPage></TfrxReport>";
    };
    PreparedReport r;
    Status s = PrepareXml(label(2), "x", &r);
    ASSERT_TRUE(s.ok()) << s.text;
    EXPECT_EQ(r.pages[0].items.size(), 200u);
    for (bool collect : {false, true}) {
        std::vector<report::ObjectError> errors;
        PreparedReport big;
        EXPECT_EQ(PrepareXml(label(20), "x", &big, {}, &errors, collect).code, report::kInvalid);
    }
}

TEST(Render, PicturesAreDecodedOnceAndShareOnePixelBudget) {
    const std::string logo =
        report::PackPictureData(labeltest::ReadAll(labeltest::FixturePath("logo.png")));
    // A picture in a band of three data rows: one decoded picture for all.
    PreparedReport r;
    Status s = PrepareXml(Page("<TfrxMasterData Name=\"D\" Height=\"40\" Width=\"200\" "
                               "RowCount=\"3\"><TfrxPictureView Name=\"P\" Width=\"40\" "
                               "Height=\"40\" Picture.PropData=\"" +
                               logo + "\"/></TfrxMasterData>"),
                          "", &r);
    ASSERT_TRUE(s.ok()) << s.text;
    ASSERT_EQ(r.pages[0].items.size(), 3u);
    ASSERT_TRUE(r.pages[0].items[0].image);
    for (const report::PreparedItem& it : r.pages[0].items) {
        EXPECT_EQ(it.image.get(), r.pages[0].items[0].image.get());
    }

    // Two pictures of 8192 x 6000 pixels (1-bit PNGs of a few KB) decode to
    // more than the label's budget together: the second one fails.
    cairo_surface_t* big = cairo_image_surface_create(CAIRO_FORMAT_A1, 8192, 6000);
    std::string png;
    ASSERT_EQ(cairo_surface_write_to_png_stream(
                  big,
                  [](void* closure, const unsigned char* data, unsigned int length) {
                      static_cast<std::string*>(closure)->append(
                          reinterpret_cast<const char*>(data), length);
                      return CAIRO_STATUS_SUCCESS;
                  },
                  &png),
              CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(big);
    const std::string packed = report::PackPictureData(png);
    const std::string two = Page(
        "<TfrxPictureView Name=\"Big1\" Width=\"40\" Height=\"40\" "
        "Picture.PropData=\"" +
        packed +
        "\"/><TfrxPictureView Name=\"Big2\" Width=\"40\" Height=\"40\" "
        "Picture.PropData=\"" +
        packed + "\"/>");
    PreparedReport p;
    s = PrepareXml(two, "", &p);
    EXPECT_EQ(s.code, report::kPrepare);
    EXPECT_NE(s.text.find("Big2"), std::string::npos) << s.text;
    // The designer shows the first and marks the second.
    std::vector<report::ObjectError> errors;
    PreparedReport d;
    ASSERT_TRUE(PrepareXml(two, "", &d, {}, &errors, true).ok());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].object, 1);
    ASSERT_EQ(d.pages[0].items.size(), 1u);
    EXPECT_TRUE(d.pages[0].items[0].image);
}
