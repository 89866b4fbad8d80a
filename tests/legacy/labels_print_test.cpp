// The label code as the main window's flow runs it: its label index read at
// each print, the silent ends, no "_label" family and no UKELINK rule, the
// 4G label's ICCID upload before the print, and one load and one unload per
// print on every road (the fake label library counts them).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "labelprint_fixture.h"
#include "qvtest/programs.h"

namespace labeltest {
namespace {

// Thirteen characters: without the leading ABCD, 012345678 is left, the short ID that the expected
// print data below is built from.
constexpr char kSerial9[] = "ABCD012345678";  // fifth character "0": last 9
// Twenty digits, the length the 4G label accepts; the failure table cuts one off to get a
// 19-character card number.
constexpr char kIccid20[] = "89860012345678901234";
// Fifteen digits; the ukelink row also hands it over as the ICCID, for its length.
constexpr char kImei[] = "861234567890123";

// Tests change the shared session `s` and the INI, then call PrintLabel and read back what the
// fake library noted. Table tests call Prepare again for each row, because SetUp runs once per
// test and not once per row.
class MainWindowLabel : public LabelTest {
  protected:
    void SetUp() override {
        LabelTest::SetUp();
        InstallLibrary(LABELPRINT_FAKE_REPORT);
        Prepare();
    }
    // A fresh main-window print with label 1 configured.
    void Prepare() {
        // The reset comes first, so the fields set below land on the fresh session.
        ResetSession();
        s.fields.mainWindow = true;
        s.fields.labelPrintIndex = 0;  // the main window reads the INI instead
        // These keys are written on each call, so an index of 0 or another PrintType set by one
        // row does not reach the next.
        SetIni("NewParam", "lablePrintIndex", "1");
        // PrintType picks where the label serial comes from: 2 draws the next one, 0 takes the
        // typed one and 1 asks the server.
        SetIni("VORNIPC_PrintInfo", "PrintType", "2");
        SetIni("VORNIPC_PrintInfo", "PrintSN", "");
        // Count and Prints look at the fake's log, so it has to go before a print whose calls are
        // counted alone. Removing a file that does not exist is no error here.
        std::filesystem::remove(Work("fake.log"));
    }
    // A print that ends before the library is opened passes with 0 and 0, a normal one with 1 and
    // 1. The limit of one load holds for a single print, so a test that prints twice must remove
    // fake.log in between.
    void ExpectBalanced() {
        EXPECT_EQ(Count("load"), Count("unload"));
        EXPECT_LE(Count("load"), 1);
    }
};

TEST_F(MainWindowLabel, FamiliesAndSilentEnds) {
    struct Case {
        const char* name;
        const char* label;
        const char* serial;
        std::function<void(MainWindowLabel&)> setup;
        // kPrinted does not prove that a label came out: index 0 and a label that is not allowed
        // return it too, with no print call. That is why `data` is checked separately.
        LabelResult result;
        const char* data;  // nullptr: no print
        // Tells how far the print got: an empty ID ends before the library is loaded (0), an empty
        // typed serial after it (1).
        int loads;
    };
    const Case cases[] = {
        {"Vorn_IPC, next label serial", "Vorn_IPC", kSerial9, nullptr, LabelResult::kPrinted,
         "012345678,202503050001", 1},
        {"no \"_label\" family", "Demo_label", kSerial9, nullptr, LabelResult::kPrinted,
         "012345678", 1},
        {"index 0 in the INI loads nothing", "Vorn_IPC", kSerial9,
         [](MainWindowLabel& t) { t.SetIni("NewParam", "lablePrintIndex", "0"); },
         LabelResult::kPrinted, nullptr, 0},
        {"empty ID", "Vorn_IPC", "", nullptr, LabelResult::kFailed, nullptr, 0},
        {"no library", "Vorn_IPC", kSerial9,
         [](MainWindowLabel& t) { std::filesystem::remove(t.Work("libVornReport.so")); },
         LabelResult::kFailed, nullptr, 0},
        {"typed serial left empty", "Vorn_IPC", kSerial9,
         [](MainWindowLabel& t) { t.SetIni("VORNIPC_PrintInfo", "PrintType", "0"); },
         LabelResult::kFailed, nullptr, 1},
        {"typed serial", "Vorn_IPC", kSerial9,
         [](MainWindowLabel& t) {
             t.SetIni("VORNIPC_PrintInfo", "PrintType", "0");
             t.s.typedSerial = "BRAND-7";
         },
         LabelResult::kPrinted, "012345678,BRAND-7", 1},
        {"label not allowed", "Demo_IPC", kSerial9,
         [](MainWindowLabel& t) { t.s.printAllowed = false; }, LabelResult::kPrinted, nullptr, 1},
        {"label name leaving ReportTbl", "../x", kSerial9, nullptr, LabelResult::kFailed, nullptr,
         1},
        {"chip UID replaces the ID", "Demo_IPC", "IGNORED-SERIAL",
         [](MainWindowLabel& t) { t.s.label.chipSerial = kSerial9; }, LabelResult::kPrinted,
         "012345678", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        // The "no library" row deletes the file, so the rows after it need it installed again.
        InstallLibrary(LABELPRINT_FAKE_REPORT);
        SetLabel(c.label);
        // The row's own changes come last, so they win over the defaults of Prepare. Calling an
        // empty std::function would throw, hence the test for rows with nullptr.
        if (c.setup) {
            c.setup(*this);
        }
        EXPECT_EQ(PrintLabel(s, c.serial, 0), c.result);
        const std::vector<FakeCall> prints = Prints();
        if (c.data == nullptr) {
            EXPECT_TRUE(prints.empty());
        } else {
            // ASSERT and not EXPECT, since prints[0] must exist for the next lines; a failure here
            // ends the whole test, later rows included.
            ASSERT_EQ(prints.size(), 1u);
            EXPECT_EQ(prints[0].data, c.data);
            EXPECT_EQ(prints[0].templatePath, Template(c.label));
        }
        EXPECT_EQ(Count("load"), c.loads);
        ExpectBalanced();
        EXPECT_EQ(s.finishFailedCalls, 0);
        // The "../x" row fails as well but is left out of the silent ends; its message is looked
        // for in the log after the loop. The label is made a std::string so that the text is
        // compared and not the pointers.
        if (c.result == LabelResult::kFailed && std::string(c.label) != "../x") {
            EXPECT_TRUE(s.overlay.empty()) << "the main window ends these without a word";
        }
    }
    EXPECT_TRUE(LogHas("标签模板名称无效"));
}

TEST_F(MainWindowLabel, FuselageSerialFromTheServer) {
    StartServer();
    // One serial for two prints: the first takes FS0001, the second finds none left.
    server.AddFuselageSerials({"FS0001"});
    SetIni("VORNIPC_PrintInfo", "PrintType", "1");
    SetLabel("Vorn_IPC");
    EXPECT_EQ(PrintLabel(s, kSerial9, 0), LabelResult::kPrinted);
    ASSERT_EQ(Prints().size(), 1u);
    EXPECT_EQ(Prints()[0].data, "012345678,FS0001");
    EXPECT_TRUE(StatusHas("\r\nSN:FS0001"));

    // Used up: the server refuses, the camera is finished failed once.
    std::filesystem::remove(Work("fake.log"));
    // With fake.log removed above, the empty Prints and the balance below speak of this second
    // print alone.
    EXPECT_EQ(PrintLabel(s, kSerial9, 0), LabelResult::kFailedFinished);
    // The session is not reset between the two prints, so a count of 1 also shows that the first
    // one finished nothing.
    EXPECT_EQ(s.finishFailedCalls, 1);
    EXPECT_TRUE(Prints().empty());
    EXPECT_TRUE(StatusHas("从服务器获取SN失败,请重试"));
    EXPECT_EQ(s.factoryText, "从服务器获取SN失败");
    ExpectBalanced();
}

// The 4G label: the card registered first (customer 4, the line's fixed
// account, every value encoded), then printed, then the ICCID used up.
TEST_F(MainWindowLabel, FourGLabelUploadsItsCardFirst) {
    StartServer();
    server.Script("GET", "OldProductionApi/uploadIccidDeviceId",
                  {factorysim::Answer{200, R"({"ack":"200"})"}});
    SetLabel("Vorn_4G");
    // 0 stands for a module that was read; the failure table uses -1 for one that was not.
    s.moduleResult = 0;
    s.readIccid = kIccid20;
    // The & and = would split the query string if they went out raw; the request below must carry
    // them as 86%26x%3D1, while the status box shows them unchanged.
    s.readImei = "86&x=1";
    EXPECT_EQ(PrintLabel(s, kSerial9, 0), LabelResult::kPrinted);
    ASSERT_EQ(Prints().size(), 1u);
    EXPECT_EQ(Prints()[0].data, std::string("012345678,") + kIccid20);
    EXPECT_TRUE(StatusHas(std::string("\r\nICCID:") + kIccid20));
    EXPECT_TRUE(StatusHas("\r\nIMEI:86&x=1"));
    EXPECT_EQ(s.label.iccid, "") << "used up after the upload";
    const std::vector<camsim::Request> requests = server.Log().Snapshot();
    ASSERT_EQ(requests.size(), 1u);
    // The whole target is compared, so the order of the parameters counts too. deviceId is the
    // short ID 012345678, not the 13-character serial passed to PrintLabel.
    EXPECT_EQ(requests[0].target,
              std::string("/OldProductionApi/uploadIccidDeviceId?customerId=4&userId=P00001&"
                          "positionId=20200417&deviceId=012345678&iccid=") +
                  kIccid20 + "&imei=86%26x%3D1");
    ExpectBalanced();
}

TEST_F(MainWindowLabel, FourGLabelFailures) {
    struct Case {
        const char* name;
        std::function<void(MainWindowLabel&)> setup;
        LabelResult result;
        const char* box;  // nullptr: none
        // Expected calls of FinishFailed: a card that cannot be read or has a wrong number just
        // fails the print, while a refused upload also finishes the camera as failed.
        int finished;
    };
    const Case cases[] = {
        {"module not read", [](MainWindowLabel& t) { t.s.moduleResult = -1; }, LabelResult::kFailed,
         "获取设备4G卡 ICCID IMEI 失败,请重试!!!", 0},
        {"19-character ICCID",
         [](MainWindowLabel& t) {
             t.s.moduleResult = 0;
             // Drops the first digit of the 20, which leaves 19.
             t.s.readIccid = std::string(kIccid20).substr(1);
             t.s.readImei = kImei;
         },
         LabelResult::kFailed, "获取设备4G卡ICCID错误!!!", 0},
        {"15 characters of ukelink: no such rule here",
         [](MainWindowLabel& t) {
             t.s.moduleResult = 0;
             t.s.readIccid = kImei;
             t.s.readImei = kImei;
             t.s.readMaker = "UKELINK";
         },
         LabelResult::kFailed, "获取设备4G卡ICCID错误!!!", 0},
        {"empty IMEI",
         [](MainWindowLabel& t) {
             t.s.moduleResult = 0;
             // readImei is not set here; the row counts on it being empty after the reset in
             // Prepare.
             t.s.readIccid = kIccid20;
         },
         LabelResult::kFailed, "获取设备4G卡IMEI错误!!!", 0},
        {"upload refused",
         [](MainWindowLabel& t) {
             t.StartServer();
             t.server.Script("GET", "OldProductionApi/uploadIccidDeviceId",
                             {factorysim::Answer{200, R"({"ack":"530"})"}});
             // The card is put straight into the label data, so this row needs no module values
             // and gets as far as the upload.
             t.s.label.iccid = kIccid20;
             t.s.label.imei = kImei;
         },
         LabelResult::kFailedFinished, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        SetLabel("Vorn_4G");
        // Each row expects one box or none, so the boxes of the row before must be gone.
        ClearBoxes();
        c.setup(*this);
        EXPECT_EQ(PrintLabel(s, kSerial9, 0), c.result);
        // Holds for the refused upload too: a card the server does not take must not end up on a
        // label.
        EXPECT_TRUE(Prints().empty());
        EXPECT_EQ(s.finishFailedCalls, c.finished);
        const std::vector<records::Box> boxes = Boxes();
        if (c.box == nullptr) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.box);
        }
        ExpectBalanced();
    }
    // The refused upload is the last row, so no Prepare has run between its print and this check.
    EXPECT_TRUE(StatusHas("ICCID IMEI 上传服务器失败,请重试"));

    // The upload switch off: nothing asked of the server.
    Prepare();
    SetLabel("Vorn_4G");
    SetIni("IPCChecParam", "bUploadICCIDIMEI", "0");
    s.label.iccid = kIccid20;
    s.label.imei = kImei;
    // The server may still list the refused upload of the loop, so the check is that its log does
    // not grow, not that it is empty.
    const std::size_t before = server.Log().Snapshot().size();
    EXPECT_EQ(PrintLabel(s, kSerial9, 0), LabelResult::kPrinted);
    EXPECT_EQ(Prints().size(), 1u);
    EXPECT_EQ(server.Log().Snapshot().size(), before);
}

TEST_F(MainWindowLabel, NonZeroPrintResultIsShownAndLogged) {
    ::setenv("LABELPRINT_FAKE_RESULT", "1", 1);
    // Gives the last check its point: the session says the lock is not held, and still no line
    // about it may appear in the log.
    s.holdsLock = false;
    SetLabel("Demo_IPC");
    // A non-zero code from the library does not turn the result into a failure; it is reported in
    // the status box and the log, together with the template path.
    EXPECT_EQ(PrintLabel(s, kSerial9, 0), LabelResult::kPrinted);
    const std::string line = "标签打印异常，错误码：1，模板：" + Template("Demo_IPC");
    EXPECT_TRUE(StatusHas(line));
    EXPECT_TRUE(LogHas(line));
    EXPECT_FALSE(LogHas("调用者未持有标签打印锁")) << "the main window takes no label lock";
}

// One Vorn_IPC label of the main window rendered by the real library: its
// codes read back with zbarimg are the extended ID and the short ID.
TEST_F(MainWindowLabel, RealLibraryRendersTheCodes) {
    namespace fs = std::filesystem;
    // The fake must go first, because create_symlink throws when the name is already taken.
    fs::remove(Work("libVornReport.so"));
    fs::create_symlink(LABELPRINT_REAL_REPORT, Work("libVornReport.so"));
    fs::create_directories(Work("ReportTbl"));
    fs::copy_file(std::string(LABELPRINT_SAMPLES) + "/Vorn_IPC.fr3",
                  Work("ReportTbl/Vorn_IPC.fr3"));
    // With the extended ID on, the label carries two codes, the extended ID and the short one.
    s.fields.useExtendUid = 1;
    const std::string ext = ExtendedIdOf(kSerial9);
    SetLabel("Vorn_IPC");
    const std::string out = Work("render");
    fs::create_directories(out);
    ::setenv("VORNREPORT_RENDER_DIR", out.c_str(), 1);
    EXPECT_EQ(PrintLabel(s, kSerial9, 0), LabelResult::kPrinted);
    ::unsetenv("VORNREPORT_RENDER_DIR");
    std::vector<std::string> codes;
    for (const auto& entry : fs::directory_iterator(out)) {
        // Other files in the render folder are passed over; the codes are read from the PNG
        // images.
        if (entry.path().extension() != ".png") {
            continue;
        }
        // --raw leaves out the code type in front of the data, so a line of output is the bare
        // text of one code and can be compared as it stands.
        const qvtest::ProgramResult r =
            qvtest::RunProgram({"zbarimg", "--raw", "-q", "--nodbus", entry.path().string()});
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) {
                codes.push_back(line);
            }
        }
    }
    // Neither the folder listing nor the reader promises an order, so both lists are sorted.
    // Repeats stay in, so a code found twice fails the comparison.
    std::sort(codes.begin(), codes.end());
    std::vector<std::string> expected = {ext, "012345678"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(codes, expected);
    // A full label does set the label ID, here to the extended ID, unlike the forms tested below.
    EXPECT_EQ(s.label.labelId, ext);
}

// The QR-code label and the short forms: what data, label name and template
// each print hands over, that a short form draws no label serial, asks
// nobody for one and leaves the label ID alone.
TEST_F(MainWindowLabel, QrCodeLabelAndShortForms) {
    struct Case {
        const char* name;
        const char* label;
        const char* serial;
        // Passed on as the last argument of PrintLabel: 1 asks for the short form, 0 for the full
        // label.
        int compact;
        std::function<void(MainWindowLabel&)> setup;
        LabelResult result;
        // A function rather than a text, because the extended ID is worked out by the fixture when
        // the row runs.
        std::function<std::string(MainWindowLabel&)> data;  // nullptr: no print
        const char* labelName;
    };
    // The text is captured by value, so the returned function keeps its own copy after `fixed` has
    // returned.
    auto fixed = [](std::string text) { return [text](MainWindowLabel&) { return text; }; };
    auto ext = [](MainWindowLabel& t) {
        t.s.fields.useExtendUid = 1;
        t.s.fields.deviceTypeIndex = 1;
    };
    const Case cases[] = {
        // The QR link carries the caller's serial and the chip UID, both
        // encoded; the chip UID does not replace the serial on this label.
        {"DLW_IPC with the QR service", "DLW_IPC_QRCode", "SN 1&2", 0,
         [](MainWindowLabel& t) { t.s.label.chipSerial = "CHIP01"; }, LabelResult::kPrinted,
         fixed("CHIP01,SN 1&2,https://qr.example/qrcoderec?gbid=SN%201%262&serialno=CHIP01&"
               "type=1"),
         "DLW_IPC"},
        {"DLW_IPC without a QR service", "DLW_IPC_QRCode", "SN1", 0,
         [](MainWindowLabel& t) {
             t.s.label.chipSerial = "CHIP01";
             t.SetIni("QrCodeService", "Host", "");
         },
         LabelResult::kFailed, nullptr, nullptr},
        {"short form, short ID only", "Vorn_IPC", kSerial9, 1, nullptr, LabelResult::kPrinted,
         fixed("012345678"), "Vorn_IPC"},
        {"short form with the extended ID", "Vorn_IPC", kSerial9, 1, ext, LabelResult::kPrinted,
         [](MainWindowLabel& t) { return t.ExtendedIdOf(kSerial9) + ",012345678,Vorn_IPC"; },
         "Vorn_IPC"},
        {"short form of a KB47 label", "KB47_IPC", kSerial9, 1, nullptr, LabelResult::kPrinted,
         fixed("012345678 KB47_IPC"), "KB47_IPC"},
        // Neither the typed serial nor the server's is asked for.
        {"short form, serial typed in", "Vorn_IPC", kSerial9, 1,
         [](MainWindowLabel& t) { t.SetIni("VORNIPC_PrintInfo", "PrintType", "0"); },
         LabelResult::kPrinted, fixed("012345678"), "Vorn_IPC"},
        {"short form, serial of the server", "Vorn_IPC", kSerial9, 1,
         [](MainWindowLabel& t) { t.SetIni("VORNIPC_PrintInfo", "PrintType", "1"); },
         LabelResult::kPrinted, fixed("012345678"), "Vorn_IPC"},
        {"short form, label not allowed", "Vorn_IPC", kSerial9, 1,
         [](MainWindowLabel& t) { t.s.printAllowed = false; }, LabelResult::kPrinted, nullptr,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        // Prepare does not write this key, and the row without a QR service empties it, so it is
        // set again for each row.
        SetIni("QrCodeService", "Host", "https://qr.example");
        SetLabel(c.label);
        // A marker no print would produce, so any write to the label ID shows up in the check
        // after the print.
        s.label.labelId = "before";
        if (c.setup) {
            c.setup(*this);
        }
        EXPECT_EQ(PrintLabel(s, c.serial, c.compact), c.result);
        // Neither the QR-code label nor a short form sets the label ID the
        // label-ID check compares with.
        EXPECT_EQ(s.label.labelId, "before");
        const std::vector<FakeCall> prints = Prints();
        if (c.data == nullptr) {
            EXPECT_TRUE(prints.empty());
        } else {
            ASSERT_EQ(prints.size(), 1u);
            EXPECT_EQ(prints[0].data, c.data(*this));
            EXPECT_EQ(prints[0].labelName, c.labelName);
            EXPECT_EQ(prints[0].templatePath, Template(c.label));
        }
        // Exact counts instead of ExpectBalanced: even the row that fails for want of a QR address
        // and the one not allowed to print load the library once.
        EXPECT_EQ(Count("load"), 1);
        EXPECT_EQ(Count("unload"), 1);
        EXPECT_EQ(s.brandAsks, 0);
        EXPECT_EQ(s.finishFailedCalls, 0);
        // No label serial was drawn: the day's first is still free.
        if (c.compact != 0) {
            std::filesystem::remove(Work("fake.log"));
            // The set-up is repeated by hand because Prepare would also blank PrintSN, and this
            // print should meet the INI as the short form left it.
            ResetSession();
            s.fields.mainWindow = true;
            SetLabel("Vorn_IPC");
            // Two of the short-form rows leave PrintType at 0 or 1, and the full label here has to
            // draw its serial.
            SetIni("VORNIPC_PrintInfo", "PrintType", "2");
            ASSERT_EQ(PrintLabel(s, kSerial9, 0), LabelResult::kPrinted);
            ASSERT_EQ(Prints().size(), 1u);
            // The drawn serial still ends in 0001; one used up by the short form would have moved
            // it on.
            EXPECT_EQ(Prints()[0].data, "012345678,202503050001");
        }
    }
    EXPECT_TRUE(LogHas("二维码服务地址未配置"));
}

}  // namespace
}  // namespace labeltest
