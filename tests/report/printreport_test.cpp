// PrintReport as the station calls it: libVornReport.so loaded by absolute
// path from a program folder of its own, one call per load, the label
// written by the render hook and read back with poppler and two barcode
// readers; every failure a distinct result and one log line.
#include <gtest/gtest.h>

#include <sstream>

#include "labeltest.h"
#include "pl/utf8.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"

namespace {

using labeltest::MmToPt;
using labeltest::Station;

// Runs the print library through a Station and judges it by what it leaves behind: result numbers,
// output files, and log lines. A table of template families is rendered and each label is checked
// twice, by word positions in its PDF and by the codes two readers find in its pictures. Further
// tests cover failing and hostile-looking input, independence between calls, scripts, and the
// library's exported names. Tests and table rows work in temporary folders of their own, so file
// lists and log counts belong to a single run.
const std::string kD = "1234567890";  // the settings window's sample number
const std::string kQrLink =
    "http://qrcode.example.com/qrcoderec?gbid=xxxxxxxxxx&serialno=xxxxxxxxxx&type=1";

// The printed text may be smaller than this box but must lie inside it, give or take the slack the
// test allows.
struct Field {
    std::string text;                 // UTF-8 as printed
    double left, top, width, height;  // the memo's box on the paper, mm
};

// args follows the template path in the call, so a row with one entry passes no label name at all.
// The order of codes is free, as the test sorts them.
struct Family {
    const char* name;
    std::string templatePath;
    std::vector<std::string> args;  // DATA [LABEL], UTF-8
    std::vector<Field> fields;
    std::vector<std::string> codes;   // what the codes carry (UTF-8 bytes)
    std::vector<std::string> absent;  // texts that must not print
};

std::vector<Family> Families() {
    // Ten comma-separated fields. The first and the fourth hold the same value, so the "_label"
    // row expects that text under two captions.
    const std::string ten = "Exaaaaaaa_" + kD + ",model," + kD + ",Exaaaaaaa_" + kD + ",Z6BC" + kD +
                            ",86000" + kD + ",8986060000" + kD +
                            ",02:D1:5B:01:02:03,02:D1:5B:01:02:05,2022.04.18";
    // The first row passes no label name and requires that "test" does not appear. In the "every
    // object kind" row one code carries the whole DATA string and three others carry one field
    // each.
    return {
        {"Vorn_IPC, three fields, no label name",
         labeltest::SamplePath("Vorn_IPC.fr3"),
         {"Exaaaaaaa_" + kD + "," + kD + ",201910120001"},
         {{"Exaaaaaaa_" + kD, 2, 25, 56, 5}, {"SN:201910120001", 2, 31, 56, 5}},
         {"Exaaaaaaa_" + kD, kD},
         {"test"}},
        {"DLW_IPC, QR link",
         labeltest::SamplePath("DLW_IPC.fr3"),
         {"xxxxxxxxxx,xxxxxxxxxx," + kQrLink},
         {{"ID:xxxxxxxxxx", 2, 29, 46, 4}, {"SN:xxxxxxxxxx", 2, 33.5, 46, 4}},
         {kQrLink},
         {}},
        {"_label, ten fields",
         labeltest::SamplePath("PE3R_Pub_label.fr3"),
         {ten, "test"},
         {{"test", 26, 17, 50, 5},
          {"ID:Exaaaaaaa_" + kD, 2, 27, 47, 5},
          {pl::U8(u8"型号:model"), 51, 27, 47, 5},
          {pl::U8(u8"短号:") + kD, 2, 32.5, 47, 5},
          {pl::U8(u8"扩展号:Exaaaaaaa_") + kD, 51, 32.5, 47, 5},
          {pl::U8(u8"序列号:Z6BC") + kD, 2, 38, 47, 5},
          {"IMEI:86000" + kD, 51, 38, 47, 5},
          {"ICCID:8986060000" + kD, 2, 43.5, 47, 5},
          {"MAC:02:D1:5B:01:02:03", 51, 43.5, 47, 5},
          {"WMAC:02:D1:5B:01:02:05", 2, 49, 47, 5},
          {pl::U8(u8"日期:2022.04.18"), 51, 49, 47, 5}},
         {"Exaaaaaaa_" + kD, kD},
         {}},
        {"any other, two fields",
         labeltest::SamplePath("Demo_IPC.fr3"),
         {"Exaaaaaaa_" + kD + "," + kD, "test"},
         {{"test", 24, 16, 25, 5}, {"Exaaaaaaa_" + kD, 2, 24, 46, 5}},
         {"Exaaaaaaa_" + kD, kD},
         {}},
        {"every object kind",
         labeltest::FixturePath("objects.fr3"),
         {"CODE128-OK,ABC-123,6901234567892"},
         {{"Objects CODE", 2, 2, 96, 9}, {"ABC-123", 64, 56, 32, 6}},
         {"6901234567892", "ABC-123", "CODE128-OK", "CODE128-OK,ABC-123,6901234567892"},
         {}},
        {"Chinese texts",
         labeltest::FixturePath("chinese.fr3"),
         {pl::U8(u8"摄像机A1,2024年5月"), pl::U8(u8"室内云台机")},
         {{pl::U8(u8"型号：室内云台机"), 2, 2, 44, 7},
          {pl::U8(u8"设备：摄像机A1"), 2, 11, 44, 7},
          {pl::U8(u8"日期：2024年5月"), 2, 20, 44, 7},
          {pl::U8(u8"中国制造"), 2, 29, 44, 7}},
         {pl::U8(u8"摄像机A1")},
         {}},
    };
}

// Cuts the folder and the last four characters: "a/Vorn_IPC.fr3" gives "Vorn_IPC". The file name
// must therefore end in a three-letter extension; a path without a slash works too, since npos + 1
// is 0.
std::string Stem(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string base = path.substr(slash + 1);
    return base.substr(0, base.size() - 4);
}

TEST(PrintReport, EveryTemplateFamilyPrintsItsFieldsAndCodes) {
    for (const Family& f : Families()) {
        SCOPED_TRACE(f.name);
        // A new folder for each family, so the file list below holds the output of this call only
        // and its number is 1.
        qvtest::TempDir tmp;
        Station station(tmp.path());
        std::vector<std::string> call = {f.templatePath};
        call.insert(call.end(), f.args.begin(), f.args.end());
        ASSERT_EQ(station.Render({call}), std::vector<int>{0});
        const std::string stem = Stem(f.templatePath);
        EXPECT_EQ(labeltest::ListFiles(station.out()),
                  (std::vector<std::string>{"1-" + stem + ".pdf", "1-" + stem + ".png"}));
        const std::string pdf = station.out() + "/1-" + stem + ".pdf";

        const auto words = labeltest::PdfWords(pdf);
        for (const Field& field : f.fields) {
            SCOPED_TRACE(field.text);
            labeltest::Word box;
            ASSERT_TRUE(labeltest::FindText(words, field.text, &box)) << labeltest::PdfText(pdf);
            // One millimetre is about 2.83 points. A memo at left 2 mm may thus start at 5.67 -
            // 2.83 = 2.83 points, but no further left.
            const double slack = MmToPt(1);
            EXPECT_GE(box.xMin, MmToPt(field.left) - slack);
            EXPECT_LE(box.xMax, MmToPt(field.left + field.width) + slack);
            EXPECT_GE(box.yMin, MmToPt(field.top) - slack);
            EXPECT_LE(box.yMax, MmToPt(field.top + field.height) + slack);
        }
        const std::string text = labeltest::PdfText(pdf);
        // The whole text of the PDF is searched, so the word may not appear inside a longer one
        // either.
        for (const std::string& absent : f.absent) {
            EXPECT_EQ(text.find(absent), std::string::npos) << text;
        }

        std::vector<std::string> want = f.codes;
        // The decoders return sorted lists. Comparing whole lists also catches a code that is
        // missing, extra or read twice.
        std::sort(want.begin(), want.end());
        const auto pngs = labeltest::PdfToPngs(pdf, 300, tmp.path());
        ASSERT_EQ(pngs.size(), 1u);
        EXPECT_EQ(labeltest::ZbarDecode(pngs[0]), want);
        EXPECT_EQ(labeltest::ZxingDecode(pngs[0]), want);
        // The PNG of the render hook is the same label at the printer's dots.
        EXPECT_EQ(labeltest::ZxingDecode(station.out() + "/1-" + stem + ".png"), want);
    }
}

TEST(PrintReport, EdgeCasesGiveTheirResultAndOneLogLine) {
    qvtest::TempDir tmp;
    // The bar after [SN] marks where the value ends, so a lost or added character at its end
    // shows. Model sits between angle brackets so that an empty value is still visible, and its
    // stored 'preview' must never print.
    const std::string lit = tmp.Path("literal.fr3");
    ASSERT_TRUE(
        qvtest::WriteFile(lit,
                          "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport>"
                          "<Variables><item Name=\"Model\" Value=\"'preview'\"/></Variables>"
                          "<TfrxReportPage PaperWidth=\"80\" PaperHeight=\"20\">"
                          "<TfrxMemoView Name=\"S\" Left=\"4\" Top=\"4\" Width=\"290\" "
                          "Height=\"30\" WordWrap=\"False\" "
                          "Text=\"S=[SN]|\"/>"
                          "<TfrxMemoView Name=\"M\" Left=\"4\" Top=\"40\" Width=\"290\" "
                          "Height=\"30\" Text=\"M=&lt;[Model]&gt;\"/>"
                          "</TfrxReportPage></TfrxReport>"));
    // SN and Model must work in a template that declares neither.
    const std::string noVars = tmp.Path("novars.fr3");
    ASSERT_TRUE(
        qvtest::WriteFile(noVars,
                          "<TfrxReport><TfrxReportPage PaperWidth=\"60\" PaperHeight=\"20\">"
                          "<TfrxMemoView Name=\"S\" Width=\"200\" Height=\"30\" "
                          "Text=\"[SN]/[Model]\"/></TfrxReportPage></TfrxReport>"));
    const std::string code128 = tmp.Path("code128.fr3");
    ASSERT_TRUE(qvtest::WriteFile(
        code128,
        "<TfrxReport><TfrxReportPage PaperWidth=\"60\" PaperHeight=\"20\">"
        "<TfrxBarCodeView Name=\"Bars\" Width=\"200\" Height=\"60\" "
        "BarType=\"bcCode128\" Expression=\"SN\"/></TfrxReportPage></TfrxReport>"));
    // ecH is the highest QR error correction level and leaves room for at most 1273 bytes, so the
    // 1500 characters used below cannot fit.
    const std::string qr = tmp.Path("qr.fr3");
    ASSERT_TRUE(
        qvtest::WriteFile(qr,
                          "<TfrxReport><TfrxReportPage PaperWidth=\"60\" PaperHeight=\"60\">"
                          "<TfrxBarcode2DView Name=\"Big\" Width=\"200\" Height=\"200\" "
                          "BarType=\"bcCodeQR\" BarProperties.ErrorLevels=\"ecH\" "
                          "Expression=\"SN\"/></TfrxReportPage></TfrxReport>"));
    const std::string broken = tmp.Path("broken.fr3");
    // The page element is never closed, so this is not well-formed XML; the next file is
    // well-formed but has a foreign root element.
    ASSERT_TRUE(qvtest::WriteFile(broken, "<TfrxReport><TfrxReportPage></TfrxReport>"));
    const std::string other = tmp.Path("other.fr3");
    ASSERT_TRUE(qvtest::WriteFile(other, "<?xml version=\"1.0\"?><Workbook><Sheet/></Workbook>"));
    // The path exists but is no file, which must give 2 and not the 1 of a missing template.
    const std::string folder = tmp.Path("folder.fr3");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);

    // Results seen here: 1 when the template is missing, 2 when it cannot be read as one, 3 when
    // the data does not fit the code. The successful rows feed quotes, brackets, expressions and
    // markup as DATA and expect them printed character for character.
    struct Case {
        const char* name;
        std::vector<std::string> call;
        int result;
        std::string prints;  // text the PDF must hold, or "" (nothing printed on failure)
    } cases[] = {
        {"missing template", {tmp.Path("none.fr3"), "x"}, 1, ""},
        {"null label name", {lit, "x"}, 0, "M=<>"},
        {"quote in data", {lit, "it's", "a'b"}, 0, "S=it's|"},
        {"data looking like an expression", {lit, "[Model]", "m"}, 0, "S=[Model]|"},
        {"data looking like a quoted join",
         {lit, "'+Copy(SN,1,2)+'", "m"},
         0,
         "S='+Copy(SN,1,2)+'|"},
        {"data looking like markup", {lit, "<b>&amp;", "m"}, 0, "S=<b>&amp;|"},
        {"template without variables", {noVars, "abc", "def"}, 0, "abc/def"},
        {"Chinese in Code 128", {code128, pl::U8(u8"中文")}, 3, ""},
        {"QR beyond capacity", {qr, std::string(1500, 'x')}, 3, ""},
        {"broken XML", {broken, "x"}, 2, ""},
        {"another program's file", {other, "x"}, 2, ""},
        {"a folder at the template path", {folder, "x"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::TempDir run;
        Station station(run.path());
        EXPECT_EQ(station.Render({c.call}), std::vector<int>{c.result});
        const auto files = labeltest::ListFiles(station.out());
        const auto log = station.LogLines();
        // A failed call leaves no output file, not even a partial one, and exactly one log line.
        if (c.result != 0) {
            EXPECT_TRUE(files.empty());
            ASSERT_EQ(log.size(), 1u);
            // The line names the template and carries the result.
            EXPECT_NE(log[0].find(c.call[0]), std::string::npos) << log[0];
            // The result is looked for in parentheses, as in "(3)", so that a digit in the path
            // cannot satisfy the check.
            EXPECT_NE(log[0].find("(" + std::to_string(c.result) + ")"), std::string::npos)
                << log[0];
            continue;
        }
        // log[0] is evaluated only when the check fails, and then the log has at least one line.
        EXPECT_TRUE(log.empty()) << log[0];
        ASSERT_EQ(files.size(), 2u);
        // The names are sorted, so files[0] is the PDF: ".pdf" comes before ".png".
        const std::string text = labeltest::PdfText(station.out() + "/" + files[0]);
        EXPECT_NE(text.find(c.prints), std::string::npos) << text;
    }
}

TEST(PrintReport, CallsShareNothing) {
    // A good call after failing ones prints normally, and each call starts
    // from the file: the first call's data never reaches the second.
    qvtest::TempDir tmp;
    Station station(tmp.path());
    const std::string demo = labeltest::SamplePath("Demo_IPC.fr3");
    // The second call names a file that exists but is a picture, hence 2. Only the last two calls
    // print.
    const auto results = station.Render({{tmp.Path("none.fr3"), "a"},
                                         {labeltest::FixturePath("logo.png"), "b"},
                                         {demo, "first," + kD, "one"},
                                         {demo, "second," + kD}});
    EXPECT_EQ(results, (std::vector<int>{1, 2, 0, 0}));
    // Output is numbered by printed labels, not by calls: the third and fourth calls give 1 and 2.
    EXPECT_EQ(labeltest::ListFiles(station.out()),
              (std::vector<std::string>{"1-Demo_IPC.pdf", "1-Demo_IPC.png", "2-Demo_IPC.pdf",
                                        "2-Demo_IPC.png"}));
    const std::string second = labeltest::PdfText(station.out() + "/2-Demo_IPC.pdf");
    EXPECT_NE(second.find("second"), std::string::npos);
    EXPECT_EQ(second.find("first"), std::string::npos);
    EXPECT_EQ(second.find("one"), std::string::npos);  // Model is '' again
    // One line for each of the two failures; the calls that printed added none.
    EXPECT_EQ(station.LogLines().size(), 2u);
}

// A template with a script still prints and returns 0, but unlike other successful calls it leaves
// a log line, which names the template and the handler that was skipped.
TEST(PrintReport, AScriptIsNotRunButLogged) {
    qvtest::TempDir tmp;
    Station station(tmp.path());
    EXPECT_EQ(station.Render({{labeltest::SamplePath("Vorn_IPC.fr3"), "a,b,c"}}),
              std::vector<int>{0});
    const auto log = station.LogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Vorn_IPC.fr3"), std::string::npos);
    EXPECT_NE(log[0].find("Memo3.OnBeforePrint"), std::string::npos);
}

TEST(PrintReport, TheLibraryExportsPrintReportAlone) {
    // Anything else exported could interpose on the station's own copies
    // of the same code (plcore, the log writers).
    labeltest::CommandResult r = labeltest::Run(
        {"nm", "-D", "--defined-only", labeltest::BinaryPath("bin/libVornReport.so")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> names;
    std::istringstream in(r.out);
    std::string address, type, name;
    // nm prints address, type and name for a defined symbol. Undefined ones have no address and
    // would throw the groups of three out of step, which --defined-only prevents.
    while (in >> address >> type >> name) {
        names.push_back(name);
    }
    EXPECT_EQ(names, std::vector<std::string>{"PrintReport"});
}

}  // namespace
