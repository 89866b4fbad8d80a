// The main window's direct label printers against the test printer library
// copied into the program folder as both makers' libraries: the exact call
// sequences with their arguments, the result codes with the port closed on
// every way out, and the refusals before any call.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "labelprint_fixture.h"
#include "legacy/labelprinters.h"
#include "session/devtestsession.h"

namespace labeltest {
namespace {

// The expected barcodes and ID texts below use the last nine of these twenty characters,
// "00000111A", so a change to the ID has to be carried into each expected call list.
constexpr char kId[] = "A2B3000000000000111A";  // fifth character "0": "00000111A"

// Each test prints through the legacy functions and then takes the logged calls with Calls().
// QV_TESTPRINTER_LOG names the file the library writes to. QV_TESTPRINTER_RESULTS scripts its
// return values as "name=value", or "name:n=value" for the nth call of that name.
class DirectPrinters : public LabelTest {
  protected:
    void SetUp() override {
        LabelTest::SetUp();
        // One and the same test library is copied under both file names. The makers are told apart
        // in the log by the function names called, such as OpenPort for Postek and openport for
        // TSC.
        for (const char* name : {"libWINPSK.so", "libtsclib.so"}) {
            std::filesystem::copy_file(QV_TESTPRINTER, Work(name),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        ::setenv("QV_TESTPRINTER_LOG", Work("printer.log").c_str(), 1);
        ::unsetenv("QV_TESTPRINTER_RESULTS");
        // A failed load is fatal, so gtest skips the test body but still runs TearDown.
        ASSERT_TRUE(legacy::test::LoadPrinterLibraries());
        // Read against the expected calls, the values are barcode height 50, label height 400 and
        // width 600, font height 20 and width 10. Then come x,y pairs: barcode 200,30, ID text
        // 210,90, sRightstr text 220,120 and model text 300,120.
        layout_.values = {50, 400, 600, 20, 10, 200, 30, 210, 90, 220, 120, 300, 120};
        layout_.sRightstr = "IPC-C1";
    }
    // Environment variables belong to the whole process, so a result script left set here would
    // reach tests that run later in the same process.
    void TearDown() override {
        legacy::test::UnloadPrinterLibraries();
        ::unsetenv("QV_TESTPRINTER_LOG");
        ::unsetenv("QV_TESTPRINTER_RESULTS");
        LabelTest::TearDown();
    }
    // Returns the calls logged since the previous Calls() and empties the log. A log that does not
    // exist reads as empty text and gives an empty list, which is how the tests see that no
    // printer function was reached.
    std::vector<std::string> Calls() {
        std::vector<std::string> lines;
        const std::string text = qvtest::ReadFile(Work("printer.log")).value_or("");
        std::size_t start = 0;
        // Cuts the text at line ends: "a\nb\n" gives "a" from 0 to 1, then "b" from 2 to 3, and
        // the search from 4 finds nothing. Text after the last line end is not returned.
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        // Without this, the next list would begin with the calls of the previous label. Removing a
        // file that is not there is no error for std::filesystem, so the call also holds when
        // nothing was printed.
        std::filesystem::remove(Work("printer.log"));
        return lines;
    }
    // Keys and values are paired by position. The sixteen values all differ, so two settings
    // swapped in the printing code show up as wrong arguments: the QR call expects
    // 10,20,4,5,0,6,7,8,9, that is x, y, w, v, a fixed 0, r, m, g and s.
    void SetQrSettings() {
        const char* keys[] = {"qr_label_width", "qr_label_heigth",
                              "qr_code_x",      "qr_code_y",
                              "qr_id_x",        "qr_id_y",
                              "qr_style_x",     "qr_style_y",
                              "qr_w",           "qr_v",
                              "qr_r",           "qr_m",
                              "qr_g",           "qr_s",
                              "qr_font_h",      "qr_font_w"};
        const int values[] = {400, 300, 10, 20, 30, 40, 50, 60, 4, 5, 6, 7, 8, 9, 24, 12};
        // The bound has to match the length of both arrays; a new key needs its value at the same
        // position and a higher bound.
        for (int i = 0; i < 16; ++i) {
            SetIni("NewParam", keys[i], std::to_string(values[i]));
        }
    }

    OptionValues layout_;
};

TEST_F(DirectPrinters, QrLabelOnEitherPrinter) {
    SetQrSettings();
    EXPECT_EQ(legacy::PrintQrLabel("POSTEK G2000", kId, "KB47-X"), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "OpenPort(\"POSTEK G2000\")",
                           "PTK_ClearBuffer()",
                           "PTK_SetLabelHeight(300,20,0,0)",
                           "PTK_SetLabelWidth(400)",
                           "PTK_SetPrintSpeed(5)",
                           "PTK_DrawBar2D_QR(10,20,4,5,0,6,7,8,9,\"ID:00000111A KB47-X\")",
                           "PTK_PcxGraphicsDel(\"A1\")",
                           "PTK_DrawTextTrueTypeW(30,40,24,12,u\"Times New Roman "
                           "Bold\",1,700,0,0,0,u\"A1\",u\"00000111A\")",
                           "PTK_PcxGraphicsDel(\"A2\")",
                           "PTK_DrawTextTrueTypeW(50,60,24,12,u\"Times New Roman "
                           "Bold\",1,700,0,0,0,u\"A2\",u\"KB47-X\")",
                           "PTK_PrintLabel(1,1)",
                           "ClosePort()",
                       }));
    // The TSC printer is chosen for "gP" in mixed case, and openport receives the name as it was
    // passed. The setup sizes 184 and 230 are 216 and 70 below the settings 400 and 300;
    // TscLayouts shows the same differences, from 600 to 384 and from 400 to 330.
    EXPECT_EQ(legacy::PrintQrLabel("gP-1324", kId, "KB47-X"), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "openport(\"gP-1324\")",
                           "setup(\"184\",\"230\",\"1\",\"3\",\"0\",\"2\",\"0\")",
                           "sendcommand(\"SET CUTTER OFF\")",
                           "sendcommand(\"DIRECTION 1\")",
                           "clearbuffer()",
                           "sendcommand(\"QRCODE 10,20,H,2,A,0,\"ID:00000111A KB47-X\"\")",
                           "windowsfont(30,40,24,0,2,0,\"Arial\",\"00000111A\")",
                           "windowsfont(50,60,24,0,2,0,\"Times New Roman Bold\",\"KB47-X\")",
                           "printlabel(\"1\",\"1\")",
                           "closeport()",
                       }));
    // A refused step ends the label; the port is closed all the same.
    ::setenv("QV_TESTPRINTER_RESULTS", "PTK_SetLabelWidth=4,sendcommand:3=0", 1);
    // The script serves both makers, whose functions signal refusal in opposite ways: a Postek
    // call with a value other than 0, a TSC call with 0. PrintQrLabel returns 0 even for a label
    // cut short, so only the call list shows where it ended.
    EXPECT_EQ(legacy::PrintQrLabel("po", kId, "KB47-X"), 0);
    std::vector<std::string> calls = Calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[3], "PTK_SetLabelWidth(400)");
    EXPECT_EQ(calls[4], "ClosePort()");
    // The third sendcommand is the QRCODE one, after SET CUTTER and DIRECTION. It is the sixth
    // call of the label, so closeport has to follow as the seventh, at index 6.
    EXPECT_EQ(legacy::PrintQrLabel("GP", kId, "KB47-X"), 0);
    calls = Calls();
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[6], "closeport()");
}

// Nothing reaches a printer for another printer name, without a library,
// or with a text that would end the TSC command's quotes early.
TEST_F(DirectPrinters, RefusedBeforeAnyCall) {
    struct Case {
        const char* name;
        const char* printer;
        const char* model;
        bool unload;
        int result;
    };
    // Row order matters: unloading is not undone within the test, so the rows that need the
    // libraries stand before those with unload set. An unknown printer name counts as nothing to
    // do and gives 0, while the refusals give -1.
    const Case cases[] = {
        {"other printer", "xx", "KB47-X", false, 0},
        {"quote in the model", "Gp", "KB47\" PRINT 9", false, -1},
        {"line end in the model", "Gp", "KB47\r\nPRINT 9", false, -1},
        {"no library", "Gp", "KB47-X", true, -1},
        {"no library, Postek", "PO", "KB47-X", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This runs for two rows and TearDown unloads once more, so unloading has to work when
        // nothing is loaded.
        if (c.unload) {
            legacy::test::UnloadPrinterLibraries();
        }
        EXPECT_EQ(legacy::PrintQrLabel(c.printer, kId, c.model), c.result);
        EXPECT_TRUE(Calls().empty());
    }
    EXPECT_EQ(legacy::PrintTscLabel("Gp", kId, "M\"1", 0, layout_, 1), -1);
    // The libraries are still unloaded from the last rows of the table, so the Postek label gives
    // -1 with nothing logged.
    EXPECT_EQ(legacy::PrintPostekLabel("PO", kId, "M1", 0, layout_, 1), -1);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(DirectPrinters, PostekLayouts) {
    const std::string text = "PTK_DrawTextTrueTypeW(";
    const std::string face = ",u\"Arial\",1,0,0,0,0,";
    // Layout 0 moves everything 130 to the left of the configured x: 200 becomes 70 for the
    // barcode, 210 becomes 80, 220 becomes 90 and 300 becomes 170. The sRightstr and model texts
    // are 3 higher than the font height, 23 for 20, and the ID text is drawn twice under the name
    // A1.
    EXPECT_EQ(legacy::PrintPostekLabel("POSTEK", kId, "M1", 0, layout_, 1), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "OpenPort(\"POSTEK\")",
                           "PTK_ClearBuffer()",
                           "PTK_SetLabelHeight(400,20,0,0)",
                           "PTK_SetLabelWidth(600)",
                           "PTK_SetDarkness(17)",
                           "PTK_SetPrintSpeed(5)",
                           "PTK_DrawBarcode(70,30,0,\"1\",1,2,50,'N',\"00000111A\")",
                           "PTK_PcxGraphicsDel(\"A1\")",
                           text + "80,90,20,10" + face + "u\"A1\",u\"ID:00000111A\")",
                           text + "80,90,20,10" + face + "u\"A1\",u\"ID:00000111A\")",
                           "PTK_PcxGraphicsDel(\"A2\")",
                           text + "90,120,23,10" + face + "u\"A2\",u\"IPC-C1\")",
                           "PTK_PcxGraphicsDel(\"A3\")",
                           text + "170,120,23,10" + face + "u\"A3\",u\"M1\")",
                           "PTK_PrintLabel(1,1)",
                           "ClosePort()",
                       }));
    // Both settings are changed between two prints with no reload, so the printing code has to
    // read them anew for each label. Without iLableSpeed the first label used speed 5.
    SetIni("IPCChecParam", "iLableSpeed", "3");
    SetIni("IPCChecParam", "sWordType", "\xcb\xce\xcc\xe5");  // GBK "宋体" as UTF-16
    // Layout 1 uses the configured positions unshifted and draws the ID text once, so its list is
    // one call shorter than that of layout 0.
    EXPECT_EQ(legacy::PrintPostekLabel("POSTEK", kId, "M1", 1, layout_, 1), 0);
    const std::string song = ",u\"\\u5B8B\\u4F53\",1,0,0,0,0,";
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "OpenPort(\"POSTEK\")",
                           "PTK_ClearBuffer()",
                           "PTK_SetLabelHeight(400,20,0,0)",
                           "PTK_SetLabelWidth(600)",
                           "PTK_SetDarkness(17)",
                           "PTK_SetPrintSpeed(3)",
                           "PTK_DrawBarcode(200,30,0,\"1\",1,2,50,'N',\"00000111A\")",
                           "PTK_PcxGraphicsDel(\"A1\")",
                           text + "210,90,20,10" + song + "u\"A1\",u\"ID:00000111A\")",
                           "PTK_PcxGraphicsDel(\"A2\")",
                           text + "220,120,23,10" + song + "u\"A2\",u\"IPC-C1\")",
                           "PTK_PcxGraphicsDel(\"A3\")",
                           text + "300,120,23,10" + song + "u\"A3\",u\"M1\")",
                           "PTK_PrintLabel(1,1)",
                           "ClosePort()",
                       }));
}

// Each refused step has its code; after an opened port every way out
// closes it (a port that did not open is not closed).
TEST_F(DirectPrinters, PostekCodesCloseThePort) {
    struct Case {
        const char* script;
        int printSwitch;
        int result;
        bool closed;
    };
    // Layout 0 makes four text calls: the ID twice, then sRightstr, then the model. That is why
    // the codes -6, -7 and -8 belong to calls 2, 3 and 4. The rows rely on the library counting
    // calls from 1 again for each print.
    const Case cases[] = {
        {"OpenPort=1", 1, -1, false},
        {"PTK_ClearBuffer=1", 1, -1, true},
        {"PTK_SetLabelHeight=1", 1, -2, true},
        {"PTK_SetLabelWidth=1", 1, -3, true},
        {"PTK_SetDarkness=1", 1, -4, true},
        {"PTK_SetPrintSpeed=1", 1, 0, true},  // not checked
        {"PTK_DrawBarcode=1", 1, -5, true},
        {"PTK_DrawTextTrueTypeW:1=1", 1, 0, true},  // the first ID text is not checked
        {"PTK_DrawTextTrueTypeW:2=1", 1, -6, true},
        {"PTK_DrawTextTrueTypeW:3=1", 1, -7, true},
        {"PTK_DrawTextTrueTypeW:4=1", 1, -8, true},
        {"PTK_PrintLabel=1", 1, -9, true},
        {"", 0, 0, true},  // print switch off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ::setenv("QV_TESTPRINTER_RESULTS", c.script, 1);
        EXPECT_EQ(legacy::PrintPostekLabel("POSTEK", kId, "M1", 0, layout_, c.printSwitch),
                  c.result);
        const std::vector<std::string> calls = Calls();
        // An empty list has to stop the test here, since back() on an empty vector is undefined.
        ASSERT_FALSE(calls.empty());
        // If the port did not open, the last logged call is OpenPort itself; on the other ways out
        // it has to be ClosePort.
        EXPECT_EQ(calls.back() == "ClosePort()", c.closed) << calls.back();
    }
}

// The bar widths are station-file texts read as the station's atoi reads
// them: beyond int they saturate (then negatives count as 0), never wrap
// into a plausible width such as 2 from 4294967298.
TEST_F(DirectPrinters, PostekBarWidthsBeyondIntSaturate) {
    // " 3x" reads as 3: the blank is skipped and reading stops at the x. 4294967298 is 2^32 + 2
    // and would wrap to 2. -4294967295 would wrap to 1, but saturates to the lowest int and then
    // counts as 0. 18446744073709551618 is 2^64 + 2, so it would wrap to 2 even in 64 bits.
    const struct {
        const char* narrow;
        const char* horizontal;
        const char* widths;
    } cases[] = {
        {" 3x", "+4", "3,4"},
        {"4294967298", "4294967299", "2147483647,2147483647"},
        {"-4294967295", "18446744073709551618", "0,2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.narrow);
        SetIni("IPCChecParam", "sNarrowWidth", c.narrow);
        SetIni("IPCChecParam", "spHorizontal", c.horizontal);
        EXPECT_EQ(legacy::PrintPostekLabel("POSTEK", kId, "M1", 0, layout_, 1), 0);
        const std::vector<std::string> calls = Calls();
        ASSERT_GE(calls.size(), 7u);
        // Index 6 is the barcode, after the port, buffer, height, width, darkness and speed calls.
        // The two widths are neighbouring arguments, so one string covers both.
        EXPECT_EQ(calls[6], std::string("PTK_DrawBarcode(70,30,0,\"1\",") + c.widths +
                                ",50,'N',\"00000111A\")");
    }
}

TEST_F(DirectPrinters, TscLayouts) {
    // These five calls come before the print switch has any effect, so they open all three lists
    // compared below.
    const std::vector<std::string> head = {
        "openport(\"Gprinter\")",
        "setup(\"384\",\"330\",\"-3\",\"10\",\"0\",\"2\",\"0\")",
        "sendcommand(\"SET CUTTER OFF\")",
        "sendcommand(\"DIRECTION 1\")",
        "clearbuffer()",
    };
    // For TSC, layout 0 is the one with unshifted positions, the reverse of Postek. It prints the
    // fixed word "Model" where layout 1 prints sRightstr, and both of its model texts are 2 higher
    // than the font height, 22 for 20.
    std::vector<std::string> layout0 = head;
    for (const char* line :
         {"barcode(\"200\",\"30\",\"128\",\"50\",\"0\",\"0\",\"1\",\"2\",\"00000111A\")",
          "windowsfont(210,90,20,0,2,0,\"Arial\",\"ID:00000111A\")",
          "windowsfont(220,120,22,0,2,0,\"Arial\",\"Model\")",
          "windowsfont(300,120,22,0,2,0,\"Arial\",\"M1\")", "printlabel(\"1\",\"1\")",
          "closeport()"}) {
        layout0.emplace_back(line);
    }
    EXPECT_EQ(legacy::PrintTscLabel("Gprinter", kId, "M1", 0, layout_, 1), 0);
    EXPECT_EQ(Calls(), layout0);

    // The texts move left by 130, as on the Postek printer, but the barcode moves by 138, from 200
    // to 62.
    std::vector<std::string> layout1 = head;
    for (const char* line :
         {"barcode(\"62\",\"30\",\"128\",\"50\",\"0\",\"0\",\"1\",\"2\",\"00000111A\")",
          "windowsfont(80,90,20,0,2,0,\"Arial\",\"ID:00000111A\")",
          "windowsfont(90,120,22,0,2,0,\"Arial\",\"IPC-C1\")",
          "windowsfont(170,120,22,0,2,0,\"Arial\",\"M1\")", "printlabel(\"1\",\"1\")",
          "closeport()"}) {
        layout1.emplace_back(line);
    }
    EXPECT_EQ(legacy::PrintTscLabel("Gprinter", kId, "M1", 1, layout_, 1), 0);
    EXPECT_EQ(Calls(), layout1);

    // With the print switch off the label is set up but nothing is drawn or printed; the port is
    // closed and the result is still 0.
    std::vector<std::string> off = head;
    off.emplace_back("closeport()");
    EXPECT_EQ(legacy::PrintTscLabel("Gprinter", kId, "M1", 0, layout_, 0), 0);
    EXPECT_EQ(Calls(), off);

    ::setenv("QV_TESTPRINTER_RESULTS", "openport=0", 1);
    // A TSC openport that returns 0 has failed. The label gives -1, and a port that never opened
    // gets no closeport.
    EXPECT_EQ(legacy::PrintTscLabel("Gprinter", kId, "M1", 0, layout_, 1), -1);
    EXPECT_EQ(Calls(), std::vector<std::string>{"openport(\"Gprinter\")"});

    // "KB47" models print the QR label.
    ::unsetenv("QV_TESTPRINTER_RESULTS");
    EXPECT_EQ(legacy::PrintTscLabel("Gprinter", kId, "KB47-X", 0, layout_, 1), 0);
    // The QRCODE command follows the five setup calls, at index 5. Searching backwards from
    // position 0 makes rfind a test for the start of the line. The QR settings are not written in
    // this test, so the arguments are not compared.
    EXPECT_EQ(Calls().at(5).rfind("sendcommand(\"QRCODE ", 0), 0u);
}

}  // namespace
}  // namespace labeltest
