// The WKB line's label printing against the fake label library, and its
// printer-logo record against factorysim.
#include <gtest/gtest.h>

#include <functional>

#include "labelprint_fixture.h"

namespace labeltest {
namespace {

// Sends chosen serials, ini values and session contents through PrintLabelForSn and checks the
// data text, label name and template path that the fake library writes to fake.log. The base
// fixture installs that library and switches the WKB family off; the derived one adds the server,
// the burned identities and the user and station ids that a printer-logo record needs. Ini values,
// the session and the log live on within a test, so the loops clear what the next row would
// otherwise inherit. The last two tests follow a print on to the server and check the record sent
// after it.
class WkbLabelTest : public LabelTest {
  protected:
    void SetUp() override {
        LabelTest::SetUp();
        InstallLibrary(LABELPRINT_FAKE_REPORT);
        SetIni("NewParam", "bWKB", "0");
    }

  public:
    // Public because the setup functions in the case table reach it through a WkbLabelTest
    // reference, which protected access would not allow. The MACs are given in raw forms on
    // purpose: aabbccddeeff must come out as AA:BB:CC:DD:EE:FF in the WKB family but as
    // AABBCCDDEEFF on the PE3R labels.
    void Burned() {
        s.label.burned.sn = "WKB-SN-1";
        s.label.burned.wiredMac = "aabbccddeeff";
        s.label.burned.wirelessMac = "0e:a4:7d:01:02:03";
        s.label.burned.deviceCode = "DC0:DC1";
        // The colon separates parts: PE3RBF00_label prints U0 first and U1 last, PE3RBW00_label
        // starts with U1, and the WKB family prints the whole text.
        s.label.burned.uid = "U0:U1:U2";
        s.label.imei = "861234567890123";
        s.label.iccid = "89860012345678901234";
    }
};

// A field in the wrong place or a MAC in the wrong form makes a label the
// customer's scanner cannot read.
TEST_F(WkbLabelTest, FamiliesBuildTheirDataText) {
    struct Case {
        const char* name;
        const char* label;
        int mode;
        std::function<void(WkbLabelTest&)> setup;
        std::string data;
        // An empty string is a real expectation here: the WKB family rows expect the library to
        // receive no label name.
        const char* labelName;  // nullptr: the label value
    };
    const std::string qrSn = "{\"cameraID\":\"WKB-SN-1\"}";
    // Commas separate the fields, and an empty field keeps its comma. The PE3R_Pub_label text
    // therefore starts and ends with one and still has six fields, like the PE3RBF00_label text
    // that fills them all. The rows without a setup print just the caller's serial less its first
    // four characters, ABCD012345678 giving 012345678.
    const Case cases[] = {
        {"DOV line", "Demo_IPC", 1, nullptr, "012345678", nullptr},
        {"DOV line with KB47", "Demo_KB47", 1, nullptr, "012345678 Demo_KB47", nullptr},
        {"Vorn_IPC, next label serial", "Vorn_IPC", 0,
         [](WkbLabelTest& t) { t.SetIni("VORNIPC_PrintInfo", "PrintType", "2"); },
         "012345678,202503050001", nullptr},
        {"Vorn_IPC, typed serial (PrintType default 0)", "Vorn_IPC", 0,
         [](WkbLabelTest& t) { t.s.typedSerial = "BR-1"; }, "012345678,BR-1", nullptr},
        {"PE3R_Pub_label", "PE3R_Pub_label", 0, [](WkbLabelTest& t) { t.Burned(); },
         ",WKB-SN-1," + qrSn + ",AABBCCDDEEFF,2025.03.05,", nullptr},
        {"PE3RBW00_label: second UID part first, last field empty", "PE3RBW00_label", 0,
         [](WkbLabelTest& t) { t.Burned(); }, "U1,WKB-SN-1," + qrSn + ",AABBCCDDEEFF,2025.03.05,",
         nullptr},
        {"PE3RBF00_label", "PE3RBF00_label", 0, [](WkbLabelTest& t) { t.Burned(); },
         "U0,WKB-SN-1," + qrSn + ",AABBCCDDEEFF,2025.03.05,U1", nullptr},
        {"F86-M_label", "F86-M_label", 0, [](WkbLabelTest& t) { t.Burned(); },
         "DC1,WKB-SN-1," + qrSn + ",AABBCCDDEEFF,2025.03.05,", nullptr},
        {"WKB family, TUYA", "Demo_IPC", 0,
         [](WkbLabelTest& t) {
             t.Burned();
             t.SetIni("NewParam", "bWKB", "1");
             // With bTUYA at 1 the second field is the plain burned serial; with 0, in the next
             // row, it is JSON around the serial passed by the caller, not the burned one.
             t.SetIni("NewParam", "bTUYA", "1");
         },
         "WKB-SN-1,WKB-SN-1,U0:U1:U2,AA:BB:CC:DD:EE:FF,0E:A4:7D:01:02:03,DC0:DC1,"
         "861234567890123,89860012345678901234,2025.03.05",
         ""},
        {"WKB family, QR text of the caller's serial", "Demo_IPC", 0,
         [](WkbLabelTest& t) {
             t.Burned();
             t.SetIni("NewParam", "bWKB", "1");
             t.SetIni("NewParam", "bTUYA", "0");
         },
         "WKB-SN-1,{\"cameraID\":\"ABCD012345678\"},U0:U1:U2,AA:BB:CC:DD:EE:FF,"
         "0E:A4:7D:01:02:03,DC0:DC1,861234567890123,89860012345678901234,2025.03.05",
         ""},
        {"other family", "Demo_IPC", 0, nullptr, "012345678", nullptr},
    };
    // The rows that set bWKB to 1 also send a printer-logo record, and a refused record would turn
    // their kPrinted into kFailedFinished.
    StartServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts of one print, one load and one unload below hold only if the log starts empty
        // for each row.
        std::filesystem::remove(Work("fake.log"));
        ResetSession();
        // The ini outlives a row. Without these resets the last row, which prints Demo_IPC like
        // the WKB rows before it, would still find bWKB at 1, and the typed-serial row would find
        // PrintType at 2.
        SetIni("NewParam", "bWKB", "0");
        SetIni("VORNIPC_PrintInfo", "PrintType", "0");
        SetIni("VORNIPC_PrintInfo", "PrintSN", "");
        SetLabel(c.label);
        // Rows with nullptr hold an empty std::function, which throws when called.
        if (c.setup) {
            c.setup(*this);
        }
        EXPECT_EQ(PrintLabelForSn(s, kSerial, c.mode), LabelResult::kPrinted);
        const std::vector<FakeCall> calls = Prints();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].data, c.data);
        EXPECT_EQ(calls[0].labelName, c.labelName != nullptr ? c.labelName : c.label);
        EXPECT_EQ(calls[0].templatePath, Template(c.label));
        EXPECT_EQ(Count("load"), 1);
        EXPECT_EQ(Count("unload"), 1);
        EXPECT_EQ(s.finishFailedCalls, 0);
    }
}

// These failures return kFailed without finishing the camera, so finishFailedCalls is still 0 at
// the end.
TEST_F(WkbLabelTest, QuietFailuresAndTheEmptyIdentityGuard) {
    SetLabel("Vorn_IPC");
    // An empty serial is refused before the library is touched: not even a load is logged.
    EXPECT_EQ(PrintLabelForSn(s, "", 0), LabelResult::kFailed);
    EXPECT_TRUE(Events().empty());
    // The dialog closed without a serial.
    EXPECT_EQ(PrintLabelForSn(s, kSerial, 0), LabelResult::kFailed);
    EXPECT_EQ(s.brandAsks, 1);
    EXPECT_TRUE(Prints().empty());
    EXPECT_TRUE(s.overlay.empty());
    EXPECT_TRUE(s.statuses.empty());
    // Compares the two counts instead of fixing a number, so the test holds whether or not the
    // library was loaded before the operator was asked; a load just has to be released.
    EXPECT_EQ(Count("load"), Count("unload"));

    // A missing library is also a quiet failure: no overlay text appears.
    std::filesystem::remove(Work("libVornReport.so"));
    EXPECT_EQ(PrintLabelForSn(s, kSerial, 0), LabelResult::kFailed);
    EXPECT_TRUE(s.overlay.empty());

    // Nothing fills the burned identities in this station: the WKB family
    // stops before printing.
    InstallLibrary(LABELPRINT_FAKE_REPORT);
    // Drops the events of the earlier attempt so that the load and unload counts below belong to
    // the guarded call alone.
    std::filesystem::remove(Work("fake.log"));
    SetIni("NewParam", "bWKB", "1");
    SetLabel("Demo_IPC");
    // One filled identity is not enough: the burned serial is still empty, and the call must stop.
    s.label.burned.wiredMac = "aabbccddeeff";
    EXPECT_EQ(PrintLabelForSn(s, kSerial, 0), LabelResult::kFailed);
    EXPECT_TRUE(StatusHas("打印数据为空，请检查！！"));
    EXPECT_TRUE(Prints().empty());
    // The guard acts after the library is loaded, so this early exit has to unload it too.
    EXPECT_EQ(Count("load"), 1);
    EXPECT_EQ(Count("unload"), 1);
    EXPECT_EQ(s.finishFailedCalls, 0);
}

class PrinterLogoTest : public WkbLabelTest {
  protected:
    void SetUp() override {
        WkbLabelTest::SetUp();
        StartServer();
        SetIni("NewParam", "bWKB", "1");
        SetLabel("Demo_IPC");
        Burned();
        // The space and the ampersand need percent-encoding. Sent raw, P&1 would end the
        // positions_id value at P.
        s.fields.userId = "U 7";
        s.fields.stationId = "P&1";
    }
};

TEST_F(PrinterLogoTest, RecordCarriesTheEncodedTimeWithoutCredentials) {
    EXPECT_EQ(PrintLabelForSn(s, kSerial, 0), LabelResult::kPrinted);
    // Exactly one request goes out per printed label.
    ASSERT_EQ(server.Log().Count(), 1u);
    const camsim::Request r = server.Log().Snapshot()[0];
    EXPECT_EQ(r.method, "GET");
    // Spaces must become %20, the ampersand %26 and the colons of the time %3A; the record values
    // below show that the server decodes them back.
    EXPECT_EQ(r.target,
              "/ProductionApi/recordPrinterLogo?customer_id=0&user_id=U%207&positions_id=P%261"
              "&sn=WKB-SN-1&printer_time=2025-03-05%2010%3A00%3A00");
    EXPECT_FALSE(r.HeaderValue("Authorization").has_value());
    EXPECT_FALSE(r.HeaderValue("Content-Type").has_value());
    const std::vector<factorysim::Record> records = server.PrinterLogos();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Value("printer_time"), "2025-03-05 10:00:00");
    EXPECT_EQ(records[0].Value("positions_id"), "P&1");
}

// A refused record fails the camera once, after its label came out.
TEST_F(PrinterLogoTest, RefusedRecordFailsTheCameraOnceAfterPrinting) {
    struct Case {
        const char* name;
        factorysim::Answer answer;
        // The last two texts end without a code because an ack that is a number, or a reply that
        // is not JSON, yields no ack text.
        const char* status;
    };
    const Case cases[] = {
        {"server error", {500, "oops"}, "上传机身标时访问服务器失败"},
        {"ack 201", {200, "{\"ack\":\"201\"}"}, "数据上传机身标记录失败，错误码：201"},
        {"ack 200 as a number", {200, "{\"ack\":200}"}, "数据上传机身标记录失败，错误码："},
        {"not JSON", {200, "ok"}, "数据上传机身标记录失败，错误码："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears only what the row checks. The burned identities and ids from SetUp must stay, or
        // the next row would stop at the empty-data guard and never reach the server.
        std::filesystem::remove(Work("fake.log"));
        s.statuses.clear();
        s.overlay.clear();
        s.finishFailedCalls = 0;
        server.Script("GET", "ProductionApi/recordPrinterLogo", {c.answer});
        // kFailedFinished, unlike kFailed, goes with one call that finishes the camera as failed,
        // so a caller must not finish it again.
        EXPECT_EQ(PrintLabelForSn(s, kSerial, 0), LabelResult::kFailedFinished);
        // The label is already printed when the record is refused, and the failure causes no
        // second print.
        EXPECT_EQ(Prints().size(), 1u);
        EXPECT_TRUE(StatusHas(c.status));
        ASSERT_FALSE(s.overlay.empty());
        EXPECT_EQ(s.overlay.back(), std::make_pair(std::string("上传机身标打印记录失败"), 0));
        EXPECT_EQ(s.finishFailedCalls, 1);
        EXPECT_EQ(Count("unload"), 1);
    }
}

}  // namespace
}  // namespace labeltest
