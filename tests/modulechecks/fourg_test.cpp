// The 4G module test against the simulator's module report: retries and
// their pauses on the manual clock, the texts the operator sees, the
// identity lines, the day's 4G log and the ICCID list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "camsim/modulereport.h"
#include "custom/fourg.h"
#include "custom_fixture.h"
#include "loaded_budgets.h"
#include "qvtest/sessionfakes.h"
#include "session/testdevice.h"

namespace customtest {
namespace {

using camsim::FourGReport;

// Runs the session's 4G test against scripted module reports, or against a fake test device when
// the session is in gateway mode, and checks result, requests, pauses, operator lines and files
// written. Most tests follow one path: Settings writes the retry counts and pauses, Reports
// scripts the camera, Run performs the test and measures it on the manual clock. The sink and the
// routes keep their content between runs, so tests with several cases clear both before each one.
// The last tests call the parser, the operator lookup and the short ID function directly.
class FourG : public RecordedOutputTest {
  protected:
    void SetUp() override {
        RecordedOutputTest::SetUp();
        UseLoadedMachineBudgets();
        session_->m_sDevSerial = "QVSIMABCDEF123456";
        session_->m_sDevModel = "QV-4G1";
        session_->LoadSimOperatorHeads();
        sink_.lines.clear();
    }
    void Reports(const std::vector<FourGReport>& reports) {
        camera_.AddRoute(camsim::FourGReportRoute(reports));
    }
    // The extra lines go after the [4GSleep] keys, so they must start with their own section
    // header, as "[4GTest]" does. With the default simErrCount of 0 a failed SIM check ends the
    // test without a retry.
    void Settings(const std::vector<std::string>& extra, int simErrCount = 0) {
        std::vector<std::string> lines = {"[4GSleep]",
                                          "Sleep=2000",
                                          "Count=3",
                                          "WorkSleep=3000",
                                          "WorkCount=4",
                                          "SIMErrSleep=3000",
                                          "SIMErrCount=" + std::to_string(simErrCount)};
        lines.insert(lines.end(), extra.begin(), extra.end());
        WriteIni(lines);
    }
    // Time is taken from the manual clock, so elapsed holds just the pauses the code asked for and
    // can be compared exactly; the real duration of a request does not enter.
    int Run(std::uint64_t& elapsed) {
        const std::uint64_t start = clock_->NowMs();
        const int rc = session_->Test4G();
        elapsed = clock_->NowMs() - start;
        return rc;
    }
    int ReportRequests() {
        int n = 0;
        for (const std::string& r : Requests()) {
            n += r == std::string("GET ") + camsim::kFourGStatusPath ? 1 : 0;
        }
        return n;
    }
    // Binary mode keeps "\r\n" as written. A file that does not exist reads as "", which the tests
    // use to show that no record was written.
    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string FourGLog() const { return ReadAll(Work("Pelmora_4Glog/2024-06-03.log")); }
    std::string IccidList() const { return ReadAll(Work("Save4GICCIDDir/2024-06-03_4GICCID.txt")); }
};

TEST_F(FourG, HealthyModulePassesAndIsListed) {
    Settings({});
    Reports({FourGReport{}});
    std::uint64_t elapsed = 0;
    EXPECT_EQ(Run(elapsed), 0);
    // A good first reading costs no pause and no second request.
    EXPECT_EQ(elapsed, 0u);
    EXPECT_EQ(ReportRequests(), 1);
    EXPECT_EQ(sink_.Count("status:正在获取4G模块信息..."), 1);
    EXPECT_EQ(sink_.Count("session:正在获取4G卡信息..."), 1);
    EXPECT_EQ(sink_.Count("info:IMEI:866123045678901"), 1);
    EXPECT_EQ(sink_.Count("info:ICCID:89860312345678901234"), 1);
    EXPECT_EQ(sink_.Count("info:ATI:EC200AEUHAR01A01M16"), 1);
    EXPECT_EQ(sink_.Count("info:中国电信"), 1);
    const std::string block =
        "版本信息 ：V1.2.0网络状态 ：workingSIM卡状态 : READYATI模块 : QuectelATI类型 : "
        "EC200AATI版次 : EC200AEUHAR01A01M16模块唯一ID : 866123045678901运营商识别码 : "
        "460031234567890ICCID : 89860312345678901234信号强度 : 25SIM卡注册状态 : 已注册";
    EXPECT_EQ(sink_.Count("status:" + block), 1);
    // The log file is written in text mode: the line's own "\r\n" gains a "\r".
    EXPECT_NE(FourGLog().find("设备ID ： QVSIMABCDEF123456" + block + "\r\r\n"), std::string::npos);
    // Comparing the whole file proves that one passed run adds exactly one record: model, serial,
    // short ID, ICCID, IMEI and time, separated by tabs.
    EXPECT_EQ(IccidList(),
              "QV-4G1\tQVSIMABCDEF123456\tCDEF123456\t89860312345678901234\t866123045678901\t"
              "2024-06-03 09:00:00\r\n")
        << "short ID: the last 10 characters (fifth is not \"0\")";
    EXPECT_EQ(sink_.Count("status:\r\n 保存ICCID、IMEI 89860312345678901234成功"), 1);
    EXPECT_EQ(session_->m_sIMEI, "866123045678901");
    EXPECT_EQ(session_->m_s4GModuleMaker, "Quectel");

    // The same identities are not shown again; a new camera's are.
    sink_.lines.clear();
    EXPECT_EQ(session_->Test4G(), 0);
    EXPECT_EQ(sink_.Count("info:IMEI:866123045678901"), 0);
    FourGReport other;
    // Only the IMEI differs from the first report, which is enough for it to be shown again.
    other.imei = "866999999999999";
    camera_.ClearRoutes();
    Reports({other});
    EXPECT_EQ(session_->Test4G(), 0);
    EXPECT_EQ(sink_.Count("info:IMEI:866999999999999"), 1);
}

// A camera text holding a line break or tab would forge a record of the
// ICCID list or shift its fields: such a record is not written, and the
// list is not the verdict.
TEST_F(FourG, ControlCharactersInCameraTextsAddNoRecord) {
    Settings({});
    const struct {
        const char* name;
        const char* iccid;
        const char* imei;
    } cases[] = {
        {"line break in the ICCID", "89860312345678901234\r\nQV-4G1\tFORGED", "866123045678901"},
        {"tab in the IMEI", "89860312345678901234", "8661230\t45678901"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FourGReport report;
        report.iccid = c.iccid;
        report.imei = c.imei;
        camera_.ClearRoutes();
        Reports({report});
        sink_.lines.clear();
        EXPECT_EQ(session_->Test4G(), 0);
        // The cases share one day's file, so an empty list after both means that neither left even
        // part of a record.
        EXPECT_EQ(IccidList(), "");
        EXPECT_EQ(sink_.Count(std::string("status:\r\n 保存ICCID、IMEI ") + c.iccid + "失败"), 1);
    }
}

TEST_F(FourG, UnwritableIccidListIsShownNotFailed) {
    Settings({});
    Reports({FourGReport{}});
    // A plain file under the folder's name keeps the folder from being created, so the write fails
    // whatever rights the test runs with. The temporary stream is closed at the end of the
    // statement, before the test result is checked below.
    std::ofstream(Work("Save4GICCIDDir")) << "a file where the folder should be";
    EXPECT_EQ(session_->Test4G(), 0) << "a failed write does not change the result";
    EXPECT_EQ(sink_.Count("status:\r\n 保存ICCID、IMEI 89860312345678901234失败"), 1);
}

TEST_F(FourG, WeakSignalReadsFailCountTimes) {
    Settings({});
    FourGReport weak;
    // A signal of 2 is handled as a missing module, not as a weak one: it uses Count and Sleep, so
    // 3 readings and 3 pauses of 2000 ms make 6000 ms. Compare WeakSignalRetriesOnTheSimBudget,
    // where 19 takes the other path.
    weak.signal = 2;
    Reports({weak});
    std::uint64_t elapsed = 0;
    EXPECT_EQ(Run(elapsed), 1);
    EXPECT_EQ(ReportRequests(), 3);
    EXPECT_EQ(elapsed, 3u * 2000u) << "a pause after every failed reading, the last included";
    EXPECT_EQ(sink_.Count("status:未识别到4G模块"), 1);
    EXPECT_EQ(sink_.Count("failed:未识别到4G模块"), 1);
    EXPECT_EQ(session_->m_s4GFailInfo, "未识别到4G模块");
    EXPECT_EQ(IccidList(), "");
}

TEST_F(FourG, FailingRequestEndsAfterCountAttempts) {
    Settings({});
    // The single scripted reply answers all three attempts. Each attempt shows its own status
    // line, but the failure is listed once, after the last.
    camera_.AddRoute(camsim::Route::Scripted("GET", camsim::kFourGStatusPath,
                                             {camsim::Reply::Text(500, "busy")}));
    std::uint64_t elapsed = 0;
    EXPECT_EQ(Run(elapsed), 1);
    EXPECT_EQ(ReportRequests(), 3);
    EXPECT_EQ(elapsed, 3u * 2000u);
    EXPECT_EQ(sink_.Count("status:4G卡检测接口返回失败(错误码500)"), 3);
    EXPECT_EQ(sink_.Count("failed:未识别到4G模块"), 1);
}

TEST_F(FourG, WeakSignalRetriesOnTheSimBudget) {
    // SIMErrCount 2 counts retries, not readings: the first reading plus 2 retries make 3
    // requests, and only the retries are preceded by a pause, 2 x 3000 = 6000 ms. Hence 2 retry
    // notices but 3 lines naming the failed item.
    Settings({"[4GTest]", "SignalVal=20"}, 2);
    FourGReport weak;
    weak.signal = 19;
    Reports({weak});
    std::uint64_t elapsed = 0;
    EXPECT_EQ(Run(elapsed), 1);
    EXPECT_EQ(ReportRequests(), 3);
    EXPECT_EQ(elapsed, 2u * 3000u);
    EXPECT_EQ(sink_.Count("status:4G信号强度未达标:19 (20),正在重试..."), 2);
    EXPECT_EQ(sink_.Count("session:4G信号强度未达标:19 (20),正在重试..."), 2);
    EXPECT_EQ(sink_.Count("status:失败项：信号强度,标准值 20"), 3);
    EXPECT_EQ(sink_.Count("failed:4G信号强度异常,标准值 20"), 1);
}

TEST_F(FourG, FailedChecksAndTheirTexts) {
    const struct {
        const char* name;
        FourGReport report;
        // The operator's status line and the entry in the failure list can differ in wording, so
        // each has its own column; m_s4GFailInfo takes the status wording.
        const char* shown;
        const char* listed;
    } cases[] = {
        {"no module",
         [] {
             FourGReport r;
             // Both identities empty means no module; with the IMEI present and only the ICCID
             // empty, as in the next case, the SIM card is what is missing.
             r.imei = "";
             r.iccid = "";
             return r;
         }(),
         "未识别到4G模块", "未识别到4G模块"},
        {"no SIM",
         [] {
             FourGReport r;
             r.iccid = "";
             return r;
         }(),
         "未识别到SIM卡", "未识别到SIM卡"},
        {"SIM state",
         [] {
             FourGReport r;
             // The state is compared exactly: lower-case "ready" fails where "READY" passes.
             r.simStatus = "ready";
             return r;
         }(),
         "失败项：SIM卡状态", "SIM卡状态异常"},
    };
    Settings({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera_.ClearRoutes();
        Reports({c.report});
        sink_.lines.clear();
        std::uint64_t elapsed = 0;
        EXPECT_EQ(Run(elapsed), 1);
        EXPECT_EQ(elapsed, 0u) << "SIMErrCount 0 fails at once";
        EXPECT_EQ(sink_.Count(std::string("status:") + c.shown), 1);
        EXPECT_EQ(sink_.Count(std::string("failed:") + c.listed), 1);
        EXPECT_EQ(session_->m_s4GFailInfo, c.shown);
    }
    EXPECT_EQ(IccidList(), "");
}

TEST_F(FourG, ConnectionIsWaitedFor) {
    Settings({});
    FourGReport connecting;
    connecting.networkStatus = "connecting";
    // WorkCount 4 allows four more readings after the first. The fifth reply is the healthy one,
    // so the run passes on its last chance after 4 x 3000 = 12000 ms.
    Reports({connecting, connecting, connecting, connecting, FourGReport{}});
    std::uint64_t elapsed = 0;
    EXPECT_EQ(Run(elapsed), 0);
    EXPECT_EQ(elapsed, 4u * 3000u);
    EXPECT_EQ(sink_.Count("status:正在重新检测网络状态，请稍后..."), 4);

    camera_.ClearRoutes();
    Reports({connecting});
    sink_.lines.clear();
    EXPECT_EQ(Run(elapsed), 1);
    // ClearRoutes does not reset the request count, so the 5 requests of the first run are still
    // included; the second run adds 1 + 4 of its own.
    EXPECT_EQ(ReportRequests(), 5 + 5);
    EXPECT_EQ(sink_.Count("status:失败项：网络状态未连接"), 1);
    EXPECT_EQ(sink_.Count("failed:4G网络未连接"), 1);
}

TEST_F(FourG, UnregisteredSimFailsWithoutListing) {
    Settings({});
    FourGReport unregistered;
    // State 2 is printed as not registered. The run returns 1, yet it adds no "failed:" line,
    // unlike the other failed checks.
    unregistered.regState = 2;
    Reports({unregistered});
    std::uint64_t elapsed = 0;
    EXPECT_EQ(Run(elapsed), 1);
    bool blockShown = false;
    for (const std::string& l : sink_.lines) {
        blockShown |= l.find("SIM卡注册状态 : 未注册") != std::string::npos;
        // rfind with position 0 only matches at the start, so this says that the line does not
        // begin with "failed:".
        EXPECT_NE(l.rfind("failed:", 0), 0u) << l;
    }
    EXPECT_TRUE(blockShown);
    EXPECT_EQ(IccidList(), "") << "only passed cameras enter the list";
}

TEST_F(FourG, UkelinkIccidTakesTheImei) {
    Settings({});
    FourGReport uke;
    uke.module = "UkeLink";
    // With other modules an empty ICCID is the missing-SIM failure. For this one the IMEI takes
    // its place before that check, so the run passes and the record carries the same number in
    // both fields.
    uke.iccid = "";
    Reports({uke});
    std::uint64_t elapsed = 0;
    EXPECT_EQ(Run(elapsed), 0);
    EXPECT_EQ(sink_.Count("info:ICCID:866123045678901"), 1);
    EXPECT_NE(IccidList().find("\t866123045678901\t866123045678901\t"), std::string::npos);
}

TEST_F(FourG, RevisionCheckOnlyWithExactTrue) {
    FourGReport report;
    report.revision = "OTHER";
    // "TRUE" leaves the check off, so the report's differing revision passes; only the lower-case
    // word makes the same report fail.
    for (const char* enable : {"true", "TRUE"}) {
        SCOPED_TRACE(enable);
        Settings({"[4GTest]", std::string("ReversionEnable=") + enable,
                  "Reversion=EC200AEUHAR01A01M16"});
        camera_.ClearRoutes();
        Reports({report});
        sink_.lines.clear();
        const bool on = std::string(enable) == "true";
        EXPECT_EQ(session_->Test4G(), on ? 1 : 0);
        EXPECT_EQ(sink_.Count("failed:4G ATI版本不一致"), on ? 1 : 0);
    }
}

TEST_F(FourG, HostileReports) {
    const struct {
        const char* name;
        camsim::Reply reply;
        // Result of the read alone: -1 for a reply that cannot be used, -10 for the 404, 0 when it
        // is accepted. The three top-level texts must be present and be strings, while optional
        // groups of a wrong type do not fail the reading. A numeric signal of 32, however, rejects
        // the whole reply.
        int expected;
    } cases[] = {
        {"not JSON", camsim::Reply::Text(200, "<html>"), -1},
        {"array", camsim::Reply::Json("[1,2]"), -1},
        {"no SIMStatus", camsim::Reply::Json(R"({"ver":"1","networkStatus":"working"})"), -1},
        {"ver a number", camsim::Reply::Json(R"({"ver":1,"networkStatus":"w","SIMStatus":"R"})"),
         -1},
        {"signal 32",
         camsim::Reply::Json(R"({"ver":"1","networkStatus":"w","SIMStatus":"R",)"
                             R"("CSQ":{"signalval":32}})"),
         -1},
        {"groups of wrong type",
         camsim::Reply::Json(R"({"ver":"1","networkStatus":"w","SIMStatus":"R","ATI":"x",)"
                             R"("IMEI":[1],"CSQ":{"signalval":"20"},"CGREG":null})"),
         0},
        {"cut reply", camsim::Reply::Json(R"({"ver":"1","networkSt)"), -1},
        {"not found", camsim::Reply::Text(404, "no"), -10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera_.ClearRoutes();
        camera_.AddRoute(camsim::Route::Scripted("GET", camsim::kFourGStatusPath, {c.reply}));
        custom::S4GModuleStatus status;
        // An old value is planted because the status must be emptied on failure too; otherwise the
        // identity of an earlier camera could pass as this one's.
        status.imei = "stale";
        EXPECT_EQ(custom::Read4GModuleInfo(*session_, status), c.expected);
        EXPECT_EQ(status.imei, "");
    }
}

TEST_F(FourG, LongTextsAreCutOnCharacterBoundaries) {
    custom::S4GModuleStatus status;
    const std::string wide(200, 'a');
    // The leading "a" makes whole characters end exactly at the 127-byte limit: 1 + 63 x 2 when
    // the literal has two bytes per character, 1 + 42 x 3 when it has three.
    std::string gbk = "a";
    for (int i = 0; i < 80; ++i) {
        gbk += "中";
    }
    const std::string reply =
        R"({"ver":")" + wide + R"(","networkStatus":")" + gbk + R"(","SIMStatus":"READY"})";
    ASSERT_EQ(custom::Parse4GModuleReply(reply, status), 0);
    EXPECT_EQ(status.ver, std::string(127, 'a'));
    EXPECT_EQ(status.networkStatus.size(), 127u);
    EXPECT_EQ(status.networkStatus, gbk.substr(0, 127));
}

TEST_F(FourG, GatewayStates) {
    // No test-device object: every attempt fails with the object's failure.
    Settings({});
    // Switches the test from the camera's report to the device object, whose pointer is not set
    // here. The camera must therefore see no request at all.
    session_->m_bUseTestDevice = 1;
    std::uint64_t elapsed = 0;
    EXPECT_EQ(Run(elapsed), 1);
    EXPECT_EQ(elapsed, 4000u) << "-1 stops after its pause, then the final 2000 ms";
    EXPECT_EQ(session_->m_s4GFailInfo, "失败项：不是4G设备");
    EXPECT_EQ(sink_.Count("failed:失败项：不是4G设备"), 1);
    EXPECT_EQ(ReportRequests(), 0);
    session_->m_bUseTestDevice = 0;
}

TEST_F(FourG, GatewayObjectStates) {
    Settings({});
    sessiontest::FakeTestDevice device;
    session_->m_bUseTestDevice = 1;
    session_->m_pTestDevice = &device;
    const struct {
        int state;
        int result;
        const char* text;  // "" when passed
        // Each attempt is followed by 2000 ms, the passed one included, and a failed run adds a
        // final 2000 ms. State -1 stops after one attempt, giving 4000 ms; the other failures use
        // all three, giving 8000 ms.
        std::uint64_t pauses;
        size_t attempts;
    } cases[] = {
        {0, 0, "", 2000, 1},
        {-1, 1, "失败项：不是4G设备", 2000 + 2000, 1},
        {1, 1, "失败项：4G网络信号不通", 3 * 2000 + 2000, 3},
        {2, 1, "失败项：设备4G网卡不存在", 3 * 2000 + 2000, 3},
        {3, 1, "失败项：4G卡无法上网", 3 * 2000 + 2000, 3},
        {4, 1, "失败项：SIM卡不存在", 3 * 2000 + 2000, 3},
        {9, 1, "失败项：获取设备4G状态失败", 3 * 2000 + 2000, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        device.result = c.state;
        sink_.lines.clear();
        session_->m_s4GFailInfo.clear();
        // The fake is shared by all cases and its list of calls keeps growing, so attempts are
        // counted as a difference.
        const size_t before = device.Positions().size();
        std::uint64_t elapsed = 0;
        EXPECT_EQ(Run(elapsed), c.result);
        EXPECT_EQ(elapsed, c.pauses);
        EXPECT_EQ(device.Positions().size() - before, c.attempts);
        EXPECT_EQ(session_->m_s4GFailInfo, c.text);
        if (c.result != 0) {
            // The failure list gets one entry per attempt here, while the status line appears once
            // per run. With the camera path it is the failure entry that comes once.
            EXPECT_EQ(sink_.Count(std::string("failed:") + c.text), static_cast<int>(c.attempts));
            EXPECT_EQ(sink_.Count(std::string("status:") + c.text), 1);
        }
    }
    EXPECT_EQ(ReportRequests(), 0) << "a gateway is asked through its object only";
    EXPECT_NE(FourGLog().find("4G卡测试成功"), std::string::npos);
    // The fake lives on this test's stack and the session outlives it, so the pointer must be
    // cleared before the test returns.
    session_->m_pTestDevice = nullptr;
    session_->m_bUseTestDevice = 0;
}

TEST_F(FourG, LabelRecordCarriesTheReport) {
    Settings({});
    Reports({FourGReport{}});
    Module4GRecord record{};
    EXPECT_EQ(session_->Read4GModuleInfo(&record), 0);
    EXPECT_STREQ(record.module, "Quectel");
    EXPECT_STREQ(record.iccid, "89860312345678901234");
    // The report holds the signal as a number; the label record carries it as text.
    EXPECT_STREQ(record.signal, "25");
}

TEST_F(FourG, SimOperators) {
    // The first six digits pick the operator: 898600, 898609 and 898603 are known, 898615 is not
    // and gives an empty name. "898603" alone is a complete, known head and is still called
    // invalid, so a number that is too short is refused whatever its head.
    const struct {
        const char* iccid;
        const char* op;
    } cases[] = {
        {"89860012345678901234", "中国移动"},
        {"89860912345678901234", "中国联通"},
        {"89860312345678901234", "中国电信"},
        {"89861512345678901234", ""},
        {"8986", "ICCID不合法"},
        {"898603", "ICCID不合法"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(custom::GetSimOperator(*session_, c.iccid), c.op) << c.iccid;
        // The lookup writes its session line for unknown and invalid numbers as well.
        EXPECT_EQ(sink_.Count(std::string("session:判断所属运营商, ICCID:") + c.iccid +
                              ", 所属运营商:" + c.op),
                  1);
    }
    EXPECT_TRUE(Boxes().empty()) << "the default lists are sound";
    EXPECT_EQ(session_->SIMHead_CT, "898603,898611,");
}

TEST_F(FourG, ShortHeadListIsWarned) {
    // A head must have six digits and "12" has two. The entry is reported in a box and in the
    // session log, but it is kept, with the list's closing comma added.
    WriteIni({"[SIMOperator]", "SIMHead_CM=12"});
    session_->LoadSimOperatorHeads();
    const std::string warning =
        "6位运营商代码 数据异常，请检查后 重试 (ini配置文件 [SIMOperator] SIMHead_CM=)";
    const std::vector<sessiontest::Box> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, warning);
    EXPECT_EQ(sink_.Count("session:" + warning), 1);
    EXPECT_EQ(session_->SIMHead_CM, "12,");
}

TEST(FourGIds, ShortIds) {
    const struct {
        const char* id;
        bool tuya;
        // The fifth character decides the length: "0" keeps the last 9 characters, anything else
        // the last 10. With the tuya flag the ID stays whole, and so does one that is too short to
        // cut, such as "ABC123".
        const char* expected;
    } cases[] = {
        {"ABCD0EFGHIJKLMNO", false, "GHIJKLMNO"},
        {"ABCD1EFGHIJKLMNO", false, "FGHIJKLMNO"},
        {"ABCD0EFGHIJKLMNO", true, "ABCD0EFGHIJKLMNO"},
        {"ABC123", false, "ABC123"},
        {"ABCD0EFGH", false, "ABCD0EFGH"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(custom::ShortDeviceId(c.id, c.tuya), c.expected) << c.id;
    }
}

}  // namespace
}  // namespace customtest
