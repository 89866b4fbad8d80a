// The label test print: a double click on the caption of the label list
// prints the chosen template once with the sample data of its family,
// through a report library taken from the program folder only. A fake
// library records its arguments; the real one renders PDFs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "periphery_fixture.h"
#include "pl/codepage.h"
#include "pl/ui/wnd.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/programs.h"
#include "qvtest/temp_dir.h"
#include "settings/testprintsample.h"

namespace periphery {
namespace {

using namespace pl;
using namespace settings::res;
using pl::ui::Hwnd;
using Call = std::vector<std::string>;
namespace fs = std::filesystem;

// The class has the same name as the inherited helper TestPrint and hides it, so the tests call
// the helper as PeripheryTest::TestPrint.
class TestPrint : public PeripheryTest {
  protected:
    void SetUp() override {
        PeripheryTest::SetUp();
        // The fake takes the real library's file name. Tests that need another library, or none,
        // remove this copy first.
        Install(PERIPHERY_FAKE_REPORT, "libVornReport.so");
    }
    std::string Template(const std::string& file) const {
        return tmp_.path() + "/ReportTbl/" + file;
    }
    // The lines land at the end of the station file, so they must open with their own section
    // header or they would join its last section. The using declaration keeps the inherited
    // overloads visible beside this one.
    void Ini(const std::string& lines) { WriteStation(StationWithLabels() + lines); }
    using PeripheryTest::Ini;
};

// Each label of the list: the one call the fake library saw (or none).
TEST_F(TestPrint, SampleDataByTemplateFamily) {
    const std::string ex = "Exaaaaaaa_1234567890";
    const std::string link =
        "http://qr.example/qrcoderec?gbid=xxxxxxxxxx&serialno=xxxxxxxxxx&type=1";
    // A case without a call expects that nothing was printed. Rows 1 and 3 differ only in the
    // first letter of the label, yet expect different data and a different label name: null for
    // Vorn_IPC, "test" for vorn_IPC. With no selection the template name is empty, so the path
    // ends in "/.fr3".
    const struct {
        const char* name;
        int index;
        std::optional<Call> call;
    } cases[] = {
        {"entry 0 prints nothing", 0, std::nullopt},
        {"Vorn_IPC: three fields, no label name", 1,
         Call{ex + ",1234567890,201910120001", "<null>", Template("Vorn_IPC.fr3")}},
        {"DLW_IPC: the QR link of the setting", 2,
         Call{"xxxxxxxxxx,xxxxxxxxxx," + link, "<null>", Template("DLW_IPC.fr3")}},
        {"vorn_IPC: letter case counts, the last row", 3,
         Call{ex + ",1234567890", "test", Template("vorn_IPC.fr3")}},
        {"_label: the ten fields", 4,
         Call{ex + ",model,1234567890," + ex +
                  ",Z6BC1234567890,860001234567890,89860600001234567890,02:D1:5B:01:02:03,"
                  "02:D1:5B:01:02:05,2022.04.18",
              "test", Template("PE3R_Pub_label.fr3")}},
        {"no selection: the empty name goes on", -1,
         Call{ex + ",1234567890", "test", Template(".fr3")}},
    };
    // This host becomes the front of the link expected for DLW_IPC. It is written before the
    // window opens.
    Ini("[QrCodeService]\r\nHost=http://qr.example\r\n");
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake appends to its record, so the calls of the case before would be counted again
        // if the file stayed.
        std::remove(tmp_.Path("printreport.calls").c_str());
        PeripheryTest::TestPrint(h, c.index);
        const auto calls = PrintCalls();
        if (c.call) {
            // An assertion rather than an expectation, because the next line reads calls[0].
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0], *c.call);
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
    // A single click does nothing.
    std::remove(tmp_.Path("printreport.calls").c_str());
    // Entry 1 did print on a double click above, so an empty record here is due to the kind of
    // click and not to the label.
    SelectItem(h, IDC_LABELLIST, 1);
    MouseClick(h, IDC_LBL_LABELPRINT);
    EXPECT_TRUE(PrintCalls().empty());
    EXPECT_TRUE(Boxes().shown().empty());
    dlg.EndModal();
}

TEST_F(TestPrint, UnconfiguredQrServiceAndTheWkbFamily) {
    {
        CParaSetup dlg;
        Open(dlg);
        // Entry 2 is DLW_IPC, the label whose data holds the link. No host is set here, so the
        // link starts at "/qrcoderec"; the label is still printed and the log gets one line about
        // the missing address.
        PeripheryTest::TestPrint(dlg.GetSafeHwnd(), 2);
        const auto calls = PrintCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0][0],
                  "xxxxxxxxxx,xxxxxxxxxx,/qrcoderec?gbid=xxxxxxxxxx&serialno=xxxxxxxxxx&type=1");
        EXPECT_EQ(LogCount("二维码服务地址未配置"), 1);
        dlg.EndModal();
    }
    std::remove(tmp_.Path("printreport.calls").c_str());
    WriteStation(
        settingswin::With(StationWithLabels(), "[NewParam]\r\n", "[NewParam]\r\nbWKB=1\r\n"));
    // The log still holds the lines of the first window, so this part compares line counts instead
    // of expecting a total.
    const int linesBefore = LogCount("\n");
    CParaSetup dlg;
    Open(dlg);
    // Opening the window may log lines of its own. Counting again after it leaves only the test
    // print in the difference: with 40 lines here, 41 must follow.
    const int openLines = LogCount("\n");
    PeripheryTest::TestPrint(dlg.GetSafeHwnd(), 1);
    EXPECT_TRUE(PrintCalls().empty());
    EXPECT_EQ(LogCount("\n") - openLines, 1) << "exactly one line";
    EXPECT_EQ(LogCount(std::string(cfg::kWkbSampleRecord) + " = 测试打印标签:Vorn_IPC.fr3"), 1);
    EXPECT_GE(openLines, linesBefore);
    EXPECT_TRUE(Boxes().shown().empty());
    dlg.EndModal();
}

// Missing library, missing export, and libraries of the same name where a
// search path would look: no call, no box, one log line.
TEST_F(TestPrint, OnlyTheProgramFoldersLibraryIsUsed) {
    // These decoys are working fakes, each of which would write its record beside itself. A call
    // to one would therefore show up in this folder and not in the program folder that PrintCalls
    // reads.
    qvtest::TempDir elsewhere;
    fs::copy_file(PERIPHERY_FAKE_REPORT, elsewhere.Path("libVornReport.so"));
    fs::copy_file(PERIPHERY_FAKE_REPORT, elsewhere.Path("VornReport.dll"));
    // The working directory belongs to the whole process, so it is kept here and restored at the
    // end for the tests that follow.
    const std::string oldCwd = fs::current_path();
    ASSERT_EQ(::chdir(elsewhere.path().c_str()), 0);
    ::setenv("LD_LIBRARY_PATH", elsewhere.path().c_str(), 1);
    const struct {
        const char* name;
        const char* library;  // installed as libVornReport.so; nullptr: none
        const char* line;
    } cases[] = {
        {"no library", nullptr, "测试打印标签: 打印控件加载异常"},
        {"no export", PERIPHERY_FAKE_NOEXPORT, "测试打印标签: 打印控件调用异常"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the fake from SetUp. Removing a file that is not there is no error, so the
        // second case passes here too after the first installed nothing.
        fs::remove(tmp_.Path("libVornReport.so"));
        if (c.library != nullptr) {
            Install(c.library, "libVornReport.so");
        }
        CParaSetup dlg;
        Open(dlg);
        PeripheryTest::TestPrint(dlg.GetSafeHwnd(), 1);
        EXPECT_TRUE(PrintCalls().empty());
        // PrintCalls sees only the program folder, so the decoys' folder needs its own check.
        EXPECT_FALSE(fs::exists(elsewhere.Path("printreport.calls")));
        // The two failures have different texts: one for a library that does not load, one for a
        // library that loads but lacks the function.
        EXPECT_EQ(LogCount(c.line), 1);
        EXPECT_TRUE(Boxes().shown().empty());
        dlg.EndModal();
    }
    ::unsetenv("LD_LIBRARY_PATH");
    ASSERT_EQ(::chdir(oldCwd.c_str()), 0);
}

// The real library in the program folder, rendering instead of printing:
// the PDFs carry the sample fields.
TEST_F(TestPrint, RealLibraryRendersTheSampleFields) {
    // QV_BINARY_DIR must be set, since a std::string cannot be built from a null pointer.
    const std::string bin = std::string(std::getenv("QV_BINARY_DIR")) + "/bin";
    // The fake has to go first, because create_symlink fails when the name is already taken.
    fs::remove(tmp_.Path("libVornReport.so"));
    fs::create_symlink(bin + "/libVornReport.so", tmp_.Path("libVornReport.so"));
    fs::create_symlink(bin + "/ReportTbl", tmp_.Path("ReportTbl"));
    fs::create_directories(tmp_.Path("out"));
    ::setenv("VORNREPORT_RENDER_DIR", tmp_.Path("out").c_str(), 1);
    CParaSetup dlg;
    Open(dlg);
    PeripheryTest::TestPrint(dlg.GetSafeHwnd(), 4);
    PeripheryTest::TestPrint(dlg.GetSafeHwnd(), 1);
    dlg.EndModal();
    ::unsetenv("VORNREPORT_RENDER_DIR");
    // The texts are samples, not the full data. For the first label they include the sixth of its
    // ten fields, 860001234567890, which must stand right behind its caption "IMEI:", so a field
    // printed in the wrong place is noticed.
    const struct {
        const char* pdf;
        std::vector<std::string> texts;
    } cases[] = {
        {"PE3R_Pub_label.pdf",
         {"ID:Exaaaaaaa_1234567890", "短号:1234567890", "IMEI:860001234567890",
          "ICCID:89860600001234567890", "MAC:02:D1:5B:01:02:03", "日期:2022.04.18"}},
        {"Vorn_IPC.pdf", {"Exaaaaaaa_1234567890", "SN:201910120001"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pdf);
        const std::string pdf = tmp_.Path("out") + "/1-" + c.pdf;  // one page each
        // On failure the message lists the output folder, which shows what was rendered under
        // another name.
        ASSERT_TRUE(fs::exists(pdf)) << qvtest::RunProgram({"ls", tmp_.Path("out")}).out;
        // The "-" sends the extracted text to standard output, where r.out picks it up.
        const qvtest::ProgramResult r = qvtest::RunProgram({"pdftotext", pdf, "-"});
        ASSERT_EQ(r.status, 0) << r.err;
        // pdftotext speaks UTF-8; the expectations are GBK literals.
        const std::string text = pl::cp::ToGbk(pl::Utf8String::FromBytes(r.out));
        for (const std::string& t : c.texts) {
            EXPECT_NE(text.find(t), std::string::npos) << qvtest::DescribeGbk(t) << "\n" << r.out;
        }
    }
}

}  // namespace
}  // namespace periphery
