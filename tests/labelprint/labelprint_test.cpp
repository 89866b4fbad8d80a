// Label printing of a passed camera against the fake label library: the
// data text, label name and template of every family, the failures with
// what each shows and whether it finishes the camera, and one load and
// one unload per print on every road.
#include <gtest/gtest.h>

#include <functional>

#include "labelprint_fixture.h"

namespace labeltest {
namespace {

// Thirteen characters, so the last 9 are "012345678". This is the short ID that most rows below
// expect in the data text.
constexpr char kSerial9[] = "ABCD012345678";   // fifth character "0": last 9
// Same length as the serial above, but its fifth character is "E", so the short ID keeps 10
// characters: "DE12345678".
constexpr char kSerial10[] = "ABCDE12345678";  // last 10
// Twenty characters, the length a re-read ICCID passes with whatever the module's maker; kImei, at
// 15, serves as the short ICCID in the maker-dependent rows.
constexpr char kIccid20[] = "89860012345678901234";

// Starts each test with the working fake library beside the program, a QR host and PrintType 2. A
// test that needs another brand serial source or a broken library overrides these after SetUp. The
// base SetUp has to run first, because it prepares the program folder that the library is copied
// into and the ini settings are made for.
class PrintLabelTest : public LabelTest {
  protected:
    void SetUp() override {
        LabelTest::SetUp();
        InstallLibrary(LABELPRINT_FAKE_REPORT);
        SetIni("QrCodeService", "Host", "https://qr.example");
        // PrintType picks where the brand serial of Vorn_IPC comes from: 0 takes the typed one, 1
        // asks the factory server, 2 takes the day's next label serial. With the clock at
        // 2025-03-05 and no number used yet, 2 gives 202503050001.
        SetIni("VORNIPC_PrintInfo", "PrintType", "2");
    }
};

// A wrong field order, a lost prefix or a label ID of the wrong kind puts
// another camera's ID on the box.
TEST_F(PrintLabelTest, FamiliesBuildTheirDataText) {
    // One row per label family or variant. setup runs after the loop has put the defaults back, so
    // it states only what differs, and data and labelId are evaluated after the print.
    struct Case {
        const char* name;
        const char* label;
        const char* serial;
        std::function<void(PrintLabelTest&)> setup;
        std::function<std::string(PrintLabelTest&)> data;
        const char* labelName;
        std::function<std::string(PrintLabelTest&)> labelId;  // nullptr: not stored
    };
    // Computed through a scratch session, so the tested session's useExtendUid stays as it was.
    // The expected value comes from the station's own MakeExtendedId, which means these rows check
    // where the extended ID lands in the text, not how it is derived. The length check catches an
    // empty or cut ID that would otherwise match itself.
    const std::string ext9 = ExtendedIdOf(kSerial9);
    ASSERT_EQ(ext9.size(), 20u);
    auto withExt = [](PrintLabelTest& t) { t.s.fields.useExtendUid = 1; };
    // Captures the text by value, so expectations joined from temporary strings stay valid until
    // the row runs.
    auto fixed = [](std::string text) { return [text](PrintLabelTest&) { return text; }; };
    // Expected texts are written out in full because field order and separators are part of the
    // check. With the ODM link "L", for instance, Demo_IPC must give "L?p=012345678": the link and
    // "?p=" go in front of the family's usual data, which is otherwise unchanged.
    const Case cases[] = {
        {"Vorn_IPC, next label serial", "Vorn_IPC", kSerial9, nullptr,
         fixed("012345678,202503050001"), "Vorn_IPC", fixed("012345678")},
        {"Vorn_IPC, extended ID, typed serial", "Vorn_IPC", kSerial9,
         [&](PrintLabelTest& t) {
             withExt(t);
             t.SetIni("VORNIPC_PrintInfo", "PrintType", "0");
             // What the scripted dialog returns. It becomes the last field, after the extended and
             // the short ID.
             t.s.typedSerial = "BRAND-7";
         },
         fixed(ext9 + ",012345678,BRAND-7"), "Vorn_IPC", fixed(ext9)},
        {"Vorn_IPC, fuselage serial of the server", "Vorn_IPC", kSerial10,
         [](PrintLabelTest& t) {
             // Only this row needs the factory server; the loop stops it again at the end of the
             // row.
             t.StartServer();
             t.server.AddFuselageSerials({"FS0001"});
             t.SetIni("VORNIPC_PrintInfo", "PrintType", "1");
         },
         fixed("DE12345678,FS0001"), "Vorn_IPC", fixed("DE12345678")},
        {"Vorn_4G with the test's ICCID", "Vorn_4G", kSerial9,
         [](PrintLabelTest& t) {
             // moduleResult is still -1 here, so a module read would fail. The row can pass only
             // if the ICCID and IMEI already in the session are used.
             t.s.label.iccid = kIccid20;
             t.s.label.imei = kImei;
         },
         fixed(std::string("012345678,") + kIccid20), "Vorn_4G", fixed("012345678")},
        {"Vorn_4G re-read, 20 characters", "Vorn_4G", kSerial9,
         [](PrintLabelTest& t) {
             // The session's own ICCID and IMEI are empty after the reset, so both have to come
             // from the module read.
             t.s.moduleResult = 0;
             t.s.readIccid = kIccid20;
             t.s.readImei = kImei;
         },
         fixed(std::string("012345678,") + kIccid20), "Vorn_4G", fixed("012345678")},
        {"Vorn_4G re-read, 15 characters of ukelink", "Vorn_4G", kSerial9,
         [](PrintLabelTest& t) {
             // A 15-character ICCID is accepted because the maker is ukelink. The failure table
             // feeds the same reading with another maker and expects it to be refused.
             t.s.moduleResult = 0;
             t.s.readIccid = kImei;
             t.s.readImei = kImei;
             t.s.readMaker = "ukelink";
         },
         fixed(std::string("012345678,") + kImei), "Vorn_4G", fixed("012345678")},
        {"DLW_IPC: caller's serial, chip ID, QR link", "DLW_IPC_QRCode", "SN 1&2",
         [](PrintLabelTest& t) {
             // The space and ampersand in the serial show where escaping applies: the link carries
             // "SN%201%262", while the plain field keeps "SN 1&2". The label ID set here must
             // survive, since this family stores none.
             t.s.label.chipSerial = "CHIP01";
             t.s.label.labelId = "before";
         },
         fixed("CHIP01,SN 1&2,https://qr.example/qrcoderec?gbid=SN%201%262&serialno=CHIP01&"
               "type=1"),
         "DLW_IPC", fixed("before")},
        {"_label: ten fields, each with its comma", "Demo_label", kSerial9,
         [](PrintLabelTest& t) {
             // Distinct values in each field make a swapped pair visible. The fourth field stays
             // empty but keeps its comma, and the date comes from the manual clock as 2025.03.05.
             t.s.fields.model = "IPC-X1";
             t.s.fields.serialNumber = "CAMSERIAL";
             t.s.fields.wiredMac = "00:11:22:33:44:55";
             t.s.fields.wirelessMac = "0E:A4:7D:01:02:03";
             t.s.label.iccid = kIccid20;
             t.s.label.imei = kImei;
         },
         fixed(std::string("012345678,IPC-X1,012345678,,CAMSERIAL,") + kImei + "," + kIccid20 +
               ",00:11:22:33:44:55,0E:A4:7D:01:02:03,2025.03.05,"),
         "Demo_label", fixed("012345678")},
        {"other family, short ID", "Demo_IPC", kSerial10, nullptr, fixed("DE12345678"), "Demo_IPC",
         fixed("DE12345678")},
        {"other family, extended ID", "Demo_IPC", kSerial9, withExt, fixed(ext9 + ",012345678"),
         "Demo_IPC", fixed(ext9)},
        {"chip device ID replaces the serial", "Demo_IPC", "IGNORED-SERIAL",
         [](PrintLabelTest& t) { t.s.label.chipSerial = kSerial9; }, fixed("012345678"), "Demo_IPC",
         fixed("012345678")},
        {"ODM link on family 1", "Vorn_IPC", kSerial9,
         [](PrintLabelTest& t) { t.s.label.odmLink = "http://app.example/d"; },
         fixed("http://app.example/d?p=012345678,202503050001"), "Vorn_IPC", fixed("012345678")},
        {"ODM link on family 2", "Vorn_4G", kSerial9,
         [](PrintLabelTest& t) {
             t.s.label.odmLink = "http://app.example/d";
             t.s.label.iccid = kIccid20;
             t.s.label.imei = kImei;
         },
         fixed(std::string("http://app.example/d?p=012345678,") + kIccid20), "Vorn_4G",
         fixed("012345678")},
        {"ODM link on family 4", "Demo_label", kSerial9,
         [](PrintLabelTest& t) { t.s.label.odmLink = "L"; },
         fixed("L?p=012345678,,012345678,,,,,,,2025.03.05,"), "Demo_label", fixed("012345678")},
        {"ODM link on family 5", "Demo_IPC", kSerial9,
         [](PrintLabelTest& t) { t.s.label.odmLink = "L"; }, fixed("L?p=012345678"), "Demo_IPC",
         fixed("012345678")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The event file is appended to, so without this the counts and prints of earlier rows
        // would add to this one's.
        std::filesystem::remove(Work("fake.log"));
        ResetSession();
        // ResetSession leaves these ini values alone, and earlier rows change PrintType. PrintSN
        // holds the day's last used label serial; emptying it lets both rows that draw one expect
        // 202503050001.
        SetIni("VORNIPC_PrintInfo", "PrintType", "2");
        SetIni("VORNIPC_PrintInfo", "PrintSN", "");
        SetLabel(c.label);
        // Has to come after the defaults and the label value, or they would overwrite what the row
        // sets.
        if (c.setup) {
            c.setup(*this);
        }
        EXPECT_EQ(PrintLabel(s, c.serial, 0), LabelResult::kPrinted);
        const std::vector<FakeCall> calls = Prints();
        // Stops the test before calls[0] is read from an empty list.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].data, c.data(*this));
        EXPECT_EQ(calls[0].labelName, c.labelName);
        EXPECT_EQ(calls[0].templatePath, Template(c.label));
        EXPECT_EQ(s.label.labelId, c.labelId(*this));
        // The fake writes these events when it is mapped and unmapped, so one of each shows that
        // the print released the library it loaded.
        EXPECT_EQ(Count("load"), 1);
        EXPECT_EQ(Count("unload"), 1);
        EXPECT_EQ(s.finishFailedCalls, 0);
        EXPECT_TRUE(s.overlay.empty());
        server.Stop();
    }
}

// Three prints share one session without a reset, so what the second one reads from the module is
// still there for the third. StatusHas compares whole lines, which is why the leading line break
// is part of the expected text.
TEST_F(PrintLabelTest, StatusLinesShowTheBrandSerialAndTheCardIdentities) {
    SetLabel("Vorn_IPC");
    EXPECT_EQ(PrintLabel(s, kSerial9, 0), LabelResult::kPrinted);
    EXPECT_TRUE(StatusHas("\r\nSN:202503050001"));
    SetLabel("Vorn_4G");
    s.moduleResult = 0;
    s.readIccid = kIccid20;
    s.readImei = kImei;
    s.readMaker = "EC200";
    EXPECT_EQ(PrintLabel(s, kSerial9, 0), LabelResult::kPrinted);
    EXPECT_TRUE(StatusHas(std::string("\r\nIMEI:") + kImei + "  ICCID:" + kIccid20));
    // The re-read identities become the session's.
    EXPECT_EQ(s.label.iccid, kIccid20);
    EXPECT_EQ(s.label.imei, kImei);
    EXPECT_EQ(s.label.moduleMaker, "EC200");
    // Only the start of the data is matched in the log, because nine more fields follow the short
    // ID in this family.
    SetLabel("Demo_label");
    EXPECT_EQ(PrintLabel(s, kSerial9, 0), LabelResult::kPrinted);
    EXPECT_TRUE(LogHas("0 = sn: ABCD012345678 = 标签打印：012345678,"));
}

// The mode flag's short forms: no label ID stored.
TEST_F(PrintLabelTest, ModeFlagPrintsTheShortForms) {
    // The third argument of PrintLabel is 1 in this test. Each row expects its own short form:
    // Vorn_IPC ends in the label name where a brand serial would otherwise stand, Demo_KB47 joins
    // ID and name with a space, and Demo_IPC prints the ID alone.
    struct Case {
        const char* label;
        bool ext;
        std::string data;
    };
    const std::string ext9 = ExtendedIdOf(kSerial9);
    const Case cases[] = {
        {"Vorn_IPC", true, ext9 + ",012345678,Vorn_IPC"},
        {"Demo_KB47", false, "012345678 Demo_KB47"},
        {"Demo_IPC", false, "012345678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(Work("fake.log"));
        SetLabel(c.label);
        s.fields.useExtendUid = c.ext ? 1 : 0;
        // A marker value: finding it unchanged after the print proves that this mode did not write
        // the label ID.
        s.label.labelId = "kept";
        EXPECT_EQ(PrintLabel(s, kSerial9, 1), LabelResult::kPrinted);
        ASSERT_EQ(Prints().size(), 1u);
        EXPECT_EQ(Prints()[0].data, c.data);
        EXPECT_EQ(s.label.labelId, "kept");
        EXPECT_EQ(s.brandAsks, 0);
    }
}

// Each failure row: what the operator sees, whether the camera is finished
// (once, here) and that the library never stays loaded.
TEST_F(PrintLabelTest, FailuresShowTheirTextAndUnload) {
    // Every failure reaches the overlay; kBox means a message box with the same text appears as
    // well.
    enum Shows { kOverlay, kBox };
    // loads is 0 where the print stops before the library is mapped, as with an empty serial or a
    // missing library file, and 1 where it fails later. Unloads must equal it in both cases.
    struct Case {
        const char* name;
        const char* label;
        const char* serial;
        std::function<void(PrintLabelTest&)> setup;
        const char* text;
        Shows shows;
        LabelResult result;
        int loads;
    };
    // Rows fail at successive stages, from the empty serial to the missing export. The used-up row
    // starts from 202503059999, the date followed by the highest number 9999, so no next serial
    // exists. Only the fuselage row expects kFailedFinished; the others leave the camera
    // unfinished.
    const Case cases[] = {
        {"empty serial", "Vorn_IPC", "", nullptr, "TaviID为空", kOverlay, LabelResult::kFailed, 0},
        {"typed serial empty", "Vorn_IPC", kSerial9,
         [](PrintLabelTest& t) { t.SetIni("VORNIPC_PrintInfo", "PrintType", "0"); },
         "打标失败TAviID为空", kOverlay, LabelResult::kFailed, 1},
        {"no fuselage serial", "Vorn_IPC", kSerial9,
         [](PrintLabelTest& t) {
             // The server runs but has no serial to hand out, so the request itself fails.
             t.StartServer();
             t.server.AddFuselageSerials({});
             t.SetIni("VORNIPC_PrintInfo", "PrintType", "1");
         },
         "品牌入库流水号请求失败", kOverlay, LabelResult::kFailedFinished, 1},
        {"label serials of the day used up", "Vorn_IPC", kSerial9,
         [](PrintLabelTest& t) { t.SetIni("VORNIPC_PrintInfo", "PrintSN", "202503059999"); },
         // The counter's own box says it; the print adds no second one.
         "当日标签流水号已达上限9999", kBox, LabelResult::kFailed, 1},
        {"module read failed", "Vorn_4G", kSerial9, nullptr,
         "获取设备4G卡 ICCID IMEI 失败,请重试!!!", kBox, LabelResult::kFailed, 1},
        {"15-character ICCID of another maker", "Vorn_4G", kSerial9,
         [](PrintLabelTest& t) {
             t.s.moduleResult = 0;
             t.s.readIccid = kImei;
             t.s.readImei = kImei;
             t.s.readMaker = "QUECTEL";
         },
         "获取设备4G卡ICCID错误!!!", kBox, LabelResult::kFailed, 1},
        {"IMEI empty", "Vorn_4G", kSerial9,
         [](PrintLabelTest& t) {
             // The ICCID is valid and readImei stays empty, so the failure can only come from the
             // IMEI check.
             t.s.moduleResult = 0;
             t.s.readIccid = kIccid20;
         },
         "获取设备4G卡IMEI错误!!!", kBox, LabelResult::kFailed, 1},
        {"label value leaves ReportTbl", "../x", kSerial9, nullptr, "标签模板名称无效", kOverlay,
         LabelResult::kFailed, 1},
        {"QR service not configured", "DLW_IPC_QRCode", kSerial9,
         [](PrintLabelTest& t) { t.SetIni("QrCodeService", "Host", ""); }, "二维码服务地址未配置",
         kOverlay, LabelResult::kFailed, 1},
        {"no library", "Vorn_IPC", kSerial9,
         [](PrintLabelTest& t) { std::filesystem::remove(t.Work("libVornReport.so")); },
         "打印控件加载异常", kOverlay, LabelResult::kFailed, 0},
        {"library without the export", "Vorn_IPC", kSerial9,
         [](PrintLabelTest& t) { t.InstallLibrary(LABELPRINT_FAKE_NOEXPORT); }, "打印控件调用异常",
         kOverlay, LabelResult::kFailed, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Work("fake.log"));
        // Two rows delete or replace the library, so the working one is put back before each row.
        InstallLibrary(LABELPRINT_FAKE_REPORT);
        ResetSession();
        SetIni("VORNIPC_PrintInfo", "PrintType", "2");
        SetIni("VORNIPC_PrintInfo", "PrintSN", "");
        // One row empties the host, and ini values outlive ResetSession.
        SetIni("QrCodeService", "Host", "https://qr.example");
        SetLabel(c.label);
        ClearBoxes();
        if (c.setup) {
            c.setup(*this);
        }
        EXPECT_EQ(PrintLabel(s, c.serial, 0), c.result);
        EXPECT_TRUE(Prints().empty());
        // back() on an empty list is undefined, so the test stops here if nothing was shown.
        ASSERT_FALSE(s.overlay.empty());
        EXPECT_EQ(s.overlay.back(), std::make_pair(std::string(c.text), 0));
        EXPECT_TRUE(LogHas(std::string("] 0 = ") + c.text));
        EXPECT_EQ(s.finishFailedCalls, c.result == LabelResult::kFailedFinished ? 1 : 0);
        const std::vector<records::Box> boxes = Boxes();
        bool boxShown = false;
        for (const records::Box& box : boxes) {
            // Both the text and the empty caption must match, so an unrelated box does not count.
            boxShown = boxShown || (box.text == c.text && box.caption.empty());
        }
        // Checked in both directions: an overlay-only failure must not raise a box with its text.
        EXPECT_EQ(boxShown, c.shows == kBox);
        EXPECT_EQ(Count("load"), c.loads);
        EXPECT_EQ(Count("unload"), c.loads);
        server.Stop();
    }
}

// Both cases return kPrinted although nothing is printed, so the result alone does not prove that
// a label exists. They differ in how far they get: index 0 stops before the library is loaded,
// while a refused print loads and unloads it.
TEST_F(PrintLabelTest, NothingConfiguredOrNotAllowedPrintsNothingAndPasses) {
    s.fields.labelPrintIndex = 0;
    SetLabel("Vorn_IPC");
    EXPECT_EQ(PrintLabel(s, kSerial9, 0), LabelResult::kPrinted);
    EXPECT_TRUE(Events().empty());  // not even loaded

    s.fields.labelPrintIndex = 1;
    s.printAllowed = false;
    EXPECT_EQ(PrintLabel(s, kSerial9, 0), LabelResult::kPrinted);
    EXPECT_TRUE(Prints().empty());
    EXPECT_EQ(Count("load"), 1);
    EXPECT_EQ(Count("unload"), 1);
    EXPECT_TRUE(s.overlay.empty());
}

// The fuselage serial is asked for before the print-allowed check, and its
// request clears and sets the factory-server flag.
TEST_F(PrintLabelTest, FuselageSerialIsRequestedBeforeThePrintAllowedCheck) {
    StartServer();
    server.AddFuselageSerials({"FS0001"});
    SetIni("VORNIPC_PrintInfo", "PrintType", "1");
    SetLabel("Vorn_IPC");
    s.printAllowed = false;
    // A leftover text that the request has to clear.
    s.factoryText = "old";
    EXPECT_EQ(PrintLabel(s, kSerial9, 0), LabelResult::kPrinted);
    // One request reaches the server even though the print is then refused.
    EXPECT_EQ(server.Log().Count(), 1u);
    EXPECT_TRUE(Prints().empty());
    EXPECT_EQ(s.factoryText, "");
}

// The library's result does not fail the camera, but leaves a trace the
// operator sees at the label prompt.
TEST_F(PrintLabelTest, NonZeroPrintResultLeavesATrace) {
    ::setenv("LABELPRINT_FAKE_RESULT", "4", 1);
    SetLabel("Demo_IPC");
    EXPECT_EQ(PrintLabel(s, kSerial9, 0), LabelResult::kPrinted);
    // The trace names both the library's code, here 4, and the full template path.
    const std::string line = "标签打印异常，错误码：4，模板：" + Template("Demo_IPC");
    EXPECT_TRUE(StatusHas(line));
    EXPECT_EQ(s.finishFailedCalls, 0);
    EXPECT_EQ(Count("unload"), 1);
}

// A missing lock is reported but does not stop the print.
TEST_F(PrintLabelTest, PrintWithoutTheLabelLockIsLogged) {
    SetLabel("Demo_IPC");
    s.holdsLock = false;
    EXPECT_EQ(PrintLabel(s, kSerial9, 0), LabelResult::kPrinted);
    EXPECT_TRUE(LogHas("0 = PrintLabel：调用者未持有标签打印锁"));
    s.holdsLock = true;
    EXPECT_EQ(PrintLabelForSn(s, kSerial9, 0), LabelResult::kPrinted);
    // The day's log still holds the line from the first call. The search text starts with the
    // other function's name, so that earlier line cannot match it.
    EXPECT_FALSE(LogHas("PrintLabelForSn：调用者未持有标签打印锁"));
}

}  // namespace
}  // namespace labeltest
