// The main window's module checks on the session level: the 4G test without
// SIM re-checks, the hotspot-list read, the G-sensor note, the factory reset
// and the lens type, each by a main-window session against the simulator,
// with the preview window's session beside it where the two differ.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "camsim/modulereport.h"
#include "custom/wifimodule.h"
#include "custom_fixture.h"
#include "legacy_records_sink.h"
#include "pl/str.h"

namespace customtest {
namespace {

using camsim::FourGReport;
using camsim::Reply;
using camsim::Route;

// A sink that also keeps the notes.
class NoteOutput : public RecordingOutput {
  public:
    // Puts the flag and the text into one string, so a test can check the order of shows and hides
    // with a single vector comparison. Nothing is added to `lines` here, so notes never disturb
    // the checks on status lines.
    void Note(bool show, std::string_view text) override {
        notes.push_back((show ? "show:" : "hide:") + std::string(text));
    }
    std::vector<std::string> notes;
};

// Sets a main-window session, `main_`, beside the fixture's own `session_`. Both talk to the same
// `camera_`, so their requests land in one log, and a test that runs both has to clear that log
// between them.
class MainWindowChecks : public CustomTest {
  protected:
    void SetUp() override {
        CustomTest::SetUp();
        main_ = legacytest::MakeMainWindowSession(out_, camera_);
        main_->m_sDevSerial = "QVSIMABCDEF123456";
        main_->m_sDevModel = "QV-4G1";
    }
    void TearDown() override {
        // Released while the fixture it was built on is still up. Left to the member's destructor,
        // the session would outlive CustomTest::TearDown().
        main_.reset();
        CustomTest::TearDown();
    }
    // This overload hides the fixture's Requests() without arguments, so the tests call that one
    // as CustomTest::Requests(). Only a whole line counts, method and path together.
    int Requests(const std::string& line) {
        int n = 0;
        for (const std::string& r : CustomTest::Requests()) {
            n += r == line ? 1 : 0;
        }
        return n;
    }
    // Reads byte for byte, so the expected text can include the "\r\n" line ends. A file that
    // can't be opened gives an empty string, which fails the comparison rather than the read.
    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The line must match in full, including the prefix for its kind, such as "status:" or
    // "channel:".
    bool HasLine(const std::string& line) const {
        for (const std::string& l : out_.lines) {
            if (l == line) {
                return true;
            }
        }
        return false;
    }

    // Declared before `main_`, which was given this sink: members are destroyed in reverse order,
    // so the session goes first.
    NoteOutput out_;
    std::unique_ptr<CDevTestSession> main_;
};

TEST_F(MainWindowChecks, FourGWithoutSimRechecks) {
    // The pauses are above zero and the counts above one, so that a re-check would show up as time
    // passed on the clock or as a second GET.
    WriteIni({"[4GSleep]", "Sleep=2000", "Count=3", "WorkSleep=3000", "WorkCount=4",
              "SIMErrSleep=3000", "SIMErrCount=5", "[4GTest]", "SignalVal=20"});
    FourGReport notReady;
    notReady.simStatus = "NOT READY";
    FourGReport weak;
    // One below the SignalVal=20 written above, the nearest value that must fail. The expected
    // status names the standard value 20, not the 19 that was read.
    weak.signal = 19;
    FourGReport noIdentities;
    noIdentities.imei.clear();
    noIdentities.iccid.clear();
    const struct {
        const char* name;
        FourGReport report;
        int result;
        const char* status;  // "" none expected
    } cases[] = {
        {"SIM not ready", notReady, 1, "status:失败项：SIM卡状态"},
        {"signal 19", weak, 1, "status:失败项：信号强度,标准值 20"},
        {"identities not tested", noIdentities, 0, ""},
        {"healthy", FourGReport{}, 0, ""},
    };
    // Routes, sink and request log start afresh for each row, but the ICCID file is left to grow.
    // The two failing rows add nothing to it, and the two passing ones leave one line each in
    // table order, the first with both identity fields empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera_.ClearRoutes();
        camera_.AddRoute(camsim::FourGReportRoute({c.report}));
        out_.lines.clear();
        const std::uint64_t start = clock_->NowMs();
        EXPECT_EQ(main_->Test4G(), c.result);
        EXPECT_EQ(clock_->NowMs() - start, 0u) << "no re-check pause";
        EXPECT_EQ(Requests(std::string("GET ") + camsim::kFourGStatusPath), 1);
        if (*c.status != '\0') {
            EXPECT_TRUE(HasLine(c.status));
        }
        for (const std::string& l : out_.lines) {
            EXPECT_FALSE(l.starts_with("info:")) << "no identity lines: " << l;
            EXPECT_EQ(l.find("正在重新获取SIM卡状态"), std::string::npos);
        }
        // Requests() counts over the whole log, so without this the second row would find two GETs
        // instead of one.
        camera_.Log().Clear();
    }
    // Only the passing cameras are listed, with three fields.
    EXPECT_EQ(ReadAll(Work("Save4GICCIDDir/2024-06-03_4GICCID.txt")),
              "QVSIMABCDEF123456\t\t\r\n"
              "QVSIMABCDEF123456\t89860312345678901234\t866123045678901\r\n");
}

// A UKELINK module without an ICCID: the main window keeps the ICCID empty
// (the session's rule would list the IMEI as the card).
TEST_F(MainWindowChecks, FourGUkelinkKeepsIccidEmpty) {
    WriteIni({"[4GSleep]", "Sleep=0", "Count=1", "[4GTest]", "SignalVal=20"});
    FourGReport ukelink;
    ukelink.module = "UKELINK";
    // The IMEI keeps its default value, so an IMEI used in place of the card number would appear
    // between the two tabs of the file line, where nothing is expected.
    ukelink.iccid.clear();
    camera_.AddRoute(camsim::FourGReportRoute({ukelink}));
    EXPECT_EQ(main_->Test4G(), 0);
    EXPECT_EQ(main_->m_sICCID, "");
    EXPECT_EQ(ReadAll(Work("Save4GICCIDDir/2024-06-03_4GICCID.txt")),
              "QVSIMABCDEF123456\t\t866123045678901\r\n");
}

TEST_F(MainWindowChecks, HotspotListIsAlwaysTheGet) {
    // Both routes return this same list, so only the method and path in the request log tell which
    // way a session took. Its -40 dBm is stronger than the -70 limit in the ini, and both scans
    // pass.
    const std::string list = R"({"APs":[{"essid":"UVZUZXN0","dBm":-40}]})";  // "QVTest"
    camera_.AddRoute(Route::Scripted("GET", "/NetSDK/Wireless/ScanApList", {Reply::Json(list)}));
    camera_.AddRoute(Route::Scripted("POST", "/netsdk/R/IpcWifiScanApList", {Reply::Json(list)}));
    WriteIni({"[IPCChecParam]", "nWiFiNameWayIndex=0", "nWiFiSingnalStdBySearch=-70"});
    for (CDevTestSession* s : {main_.get(), session_.get()}) {
        // Both sessions get the same gateway setting and recognisable old values, so a later
        // difference comes from the kind of session. A signal still at 7 was not written, while
        // -40 came from the list.
        s->m_bUseTestDevice = 1;  // a gateway
        s->m_sWifiScanInfo = "kept";
        s->m_nWifiRxSignal = 7;
    }
    EXPECT_TRUE(custom::TestWifiSignalByScan(*main_, custom::kMainWifi));
    EXPECT_EQ(CustomTest::Requests(), std::vector<std::string>{"GET /NetSDK/Wireless/ScanApList"});
    EXPECT_EQ(main_->m_nWifiRxSignal.load(), 7) << "the main window keeps no signal";
    EXPECT_TRUE(HasLine("session:获取方式:设备启动时搜索热点列表")) << "no kind prefix";

    camera_.Log().Clear();
    EXPECT_TRUE(custom::TestWifiSignalByScan(*session_, custom::kMainWifi));
    EXPECT_EQ(CustomTest::Requests(), std::vector<std::string>{"POST /netsdk/R/IpcWifiScanApList"});
    EXPECT_EQ(session_->m_nWifiRxSignal.load(), -40);

    // A failure is shown, not kept.
    camera_.AddRoute(
        Route::Scripted("GET", "/NetSDK/Wireless/ScanApList", {Reply::Json(R"({"APs":[]})")}));
    EXPECT_FALSE(custom::TestWifiSignalByScan(*main_, custom::kMainWifi));
    // Neither the successful scan nor this failed one has replaced the text set at the start.
    EXPECT_EQ(main_->m_sWifiScanInfo, "kept");
    EXPECT_TRUE(HasLine("status:\r\n设备获取不到任何热点"));
}

TEST_F(MainWindowChecks, GsensorReadingsShowAndHideTheNote) {
    const auto angles = [](int x, int y, int z) {
        return Reply::Json(
            pl::str::Format(R"({"angles":{"anglesX":%d,"anglesY":%d,"anglesZ":%d}})", x, y, z));
    };
    // The replies are used in order, one for each call. The second reading moves only X, by 2, and
    // the result stays 3 with the note refreshed. The third moves the axes by 18, 20 and 20, and
    // the result becomes 0 with the note hidden.
    camera_.AddRoute(Route::Scripted("GET", "/netsdk/system/module/gsensor",
                                     {angles(10, 20, 30), angles(12, 20, 30), angles(30, 40, 50)}));
    EXPECT_EQ(main_->GetGsensorAngles(), 3);
    EXPECT_EQ(main_->GetGsensorAngles(), 3);
    EXPECT_EQ(main_->GetGsensorAngles(), 0);
    EXPECT_EQ(out_.notes,
              (std::vector<std::string>{
                  "show:anglesX=10.000000\nanglesY=20.000000,anglesZ=30.000000",
                  "show:anglesX=12.000000\nanglesY=20.000000,anglesZ=30.000000", "hide:"}));
}

TEST_F(MainWindowChecks, FactoryResetTextsAndDoorbellBattery) {
    camera_.AddRoute(Route::Scripted("PUT", "/NetSDK/System/operation/default",
                                     {Reply::Json(R"({"statusCode":0})")}));
    camera_.AddRoute(Route::Scripted("PUT", "/netsdk/factory?cmd=BATTERY_TEST",
                                     {Reply::Json(R"({"Action":"Close","Result":"Success"})")}));
    // This value brings in the battery step. The second half of the test sets 0 and expects the
    // reset request alone.
    main_->deviceSonType = 5;
    EXPECT_EQ(main_->ResetDoorbell(), 0);
    const std::vector<std::string> requests = CustomTest::Requests();
    // An ASSERT, because the next two lines index the vector. Together they fix the order: the
    // battery is switched off before the reset is sent.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "PUT /netsdk/factory?cmd=BATTERY_TEST");
    EXPECT_EQ(requests[1], "PUT /NetSDK/System/operation/default");
    EXPECT_EQ(out_.lines, (std::vector<std::string>{
                              "status:关闭门铃电池成功！",
                              "status:开始进行恢复出厂设置:", "channel:开始进行恢复出厂设置",
                              "status:恢复出厂设置成功!", "channel:恢复出厂设置成功"}));

    // A refused reset; an ordinary camera has no battery to switch off.
    camera_.ClearRoutes();
    camera_.AddRoute(
        Route::Scripted("PUT", "/NetSDK/System/operation/default", {Reply::Text(500, "no")}));
    camera_.Log().Clear();
    out_.lines.clear();
    main_->deviceSonType = 0;
    EXPECT_NE(main_->ResetDoorbell(), 0);
    EXPECT_EQ(CustomTest::Requests(),
              std::vector<std::string>{"PUT /NetSDK/System/operation/default"});
    EXPECT_TRUE(HasLine("status:恢复出厂设置失败!"));
    EXPECT_TRUE(HasLine("channel:恢复出厂设置失败"));
}

TEST_F(MainWindowChecks, LensType) {
    // The K8_394_RT model, in either letter case, gives 2 for both mounting values, but still
    // needs the "fixMode" member: without it the result is -1. For the other model the value
    // decides, CELL giving 0 and ceiling 1, and a reply that is not JSON gives -1.
    const struct {
        const char* model;
        const char* reply;
        int type;
    } cases[] = {
        {"k8_394_rt", R"({"fixMode":"Wall"})", 2}, {"K8_394_RT", R"({"fixMode":"ceiling"})", 2},
        {"K8_394_RT", R"({"mode":"Wall"})", -1},   {"QV-1", R"({"fixMode":"CELL"})", 0},
        {"QV-1", R"({"fixMode":"ceiling"})", 1},   {"QV-1", "fixMode", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        main_->m_sDevModel = c.model;
        camera_.ClearRoutes();
        camera_.AddRoute(Route::Scripted("GET", "/netsdk/image/videomode", {Reply::Json(c.reply)}));
        EXPECT_EQ(main_->GetLensType(), c.type);
    }
    // The ending alone is not enough: "1223" with nothing in front of it is turned down.
    EXPECT_EQ(VersionEndsWithMarker("V9.1.0.57801223"), 1);
    EXPECT_EQ(VersionEndsWithMarker("1223"), 0);
}

}  // namespace
}  // namespace customtest
