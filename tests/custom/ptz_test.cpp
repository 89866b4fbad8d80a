// The pan/tilt, focus and IR-cut filter values: what each [YTParamSet] and
// [AFParamSet] setting writes, where a missing bracket stops the edit, the
// summary, and the filter step after the write.
#include <gtest/gtest.h>

#include "custom/oemcustom.h"
#include "custom/oemjson.h"
#include "custom_fixture.h"

namespace customtest {
namespace {

using camsim::Reply;
using camsim::Route;

// Exercises the pan/tilt and focus settings in two ways: Edit applies them to a small in-memory
// document and returns the printed result, while the later tests run the whole OEM step and look
// at what the simulator stored. WriteIni has to come before either, since the code under test
// takes its values from that file. The filter tests further down go through the same step with a
// different set of switches.
class Ptz : public CustomTest {
  protected:
    // Runs the edit on a document with an empty "Function"; returns it printed.
    std::string Edit(std::vector<std::string> lines) {
        WriteIni(lines);
        custom::JsonPtr doc(cJSON_Parse("{\"Function\":{}}"));
        // The result is 1 in every case, even when a missing bracket cuts the edit short, so only
        // the printed document tells how far it got.
        EXPECT_EQ(custom::ApplyPtzParams(*session_, doc.get()), 1);
        return custom::PrintUnformatted(doc.get());
    }
};

TEST_F(Ptz, EditTable) {
    // Documents are compared as text, so the order of the members counts too. Angle 0 and speed -1
    // write nothing, whereas speed 0 is written. The beat "4" has no brackets, so the steps set
    // before it stay and everything after it is missing, even the customer type that does have
    // brackets. Counts 5 and 1000 both become 100. Switches react to lower-case "true" only:
    // "TRUE" for the self-check writes false, and "True" writes no member at all.
    const struct {
        const char* name;
        std::vector<std::string> lines;
        const char* document;
    } cases[] = {
        {"angle 0 and 90",
         {"[YTParamSet]", "CurHorizontalAngle=0", "CurVerticalAngle=90"},
         "{\"Function\":{\"ptzVerticalAngleMax\":90}}"},
        {"beat without brackets stops later members",
         {"[YTParamSet]", "CurHorizontalSteps=4000", "bMotorBeat=true", "CurMotorBeat=4",
          "bSpeedSet=true", "PTZMtVSelfCheck=true", "CurCustom=(PELCO-D)"},
         "{\"Function\":{\"ptzHorizontalStepMax\":4000}}"},
        {"beat, speeds, counts 5 and 1000, external head",
         {"[YTParamSet]", "bMotorBeat=true", "CurMotorBeat=(8)拍", "bSpeedSet=true",
          "CurSCheckSpeed_H=10", "CurDefSpeed_H=-1", "CurSCheckSpeed_V=30", "CurDefSpeed_V=0",
          "PTZMtVSelfCheck=true", "PTZMtVSelfCheckEnable=true", "PTZMtVCnt=5",
          "PTZMtHSelfCheck=true", "PTZMtHSelfCheckEnable=true", "PTZMtHCnt=1000",
          "CurCustom=客户(PELCO-D)", "CurAddress=1", "CurBaudrate=9600", "CurDatabit=8",
          "CurStopbit=1"},
         "{\"Function\":{\"ptzBeat\":8,\"ptzHorizontalSelfCheckSpeed\":10,"
         "\"ptzVerticalSelfCheckSpeed\":30,\"ptzVerticalDefaultSpeed\":0,\"ptzMtVSelfCheck\":true,"
         "\"ptzMtVCnt\":100,\"ptzMtHSelfCheck\":true,\"ptzMtHCnt\":100},\"externalControl\":{"
         "\"address\":1,\"baudrate\":9600,\"databit\":8,\"stopbit\":1,\"ptzCustomTpye\":"
         "\"PELCO-D\"}}"},
        {"count 999, self-check off, switches exactly true",
         {"[YTParamSet]", "PTZMtVSelfCheck=true", "PTZMtVSelfCheckEnable=TRUE", "PTZMtVCnt=999",
          "PTZMtHSelfCheck=True", "bSpeedSet=TRUE", "CurCustom=none"},
         "{\"Function\":{\"ptzMtVSelfCheck\":false}}"},
        {"overturn 1 and 3",
         {"[YTParamSet]", "CurHorizontalOverturn=1", "CurVerticalOverturn=3"},
         "{\"Function\":{\"ptzHorizontal\":true,\"ptzVertical\":false}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Edit(c.lines), c.document);
    }
    // The upper edge of the count: 999 is kept as it is, where 1000 in the table became 100. The
    // self-check must be on for this, because with it off the count is not written.
    EXPECT_EQ(Edit({"[YTParamSet]", "PTZMtVSelfCheck=true", "PTZMtVSelfCheckEnable=true",
                    "PTZMtVCnt=999"}),
              "{\"Function\":{\"ptzMtVSelfCheck\":true,\"ptzMtVCnt\":999}}");
}

TEST_F(Ptz, Summary) {
    WriteIni({"[YTParamSet]",
              "CurCustom=客户(PELKOR)",
              "CurAddress=1",
              "CurBaudrate=2400",
              "CurDatabit=8",
              "CurStopbit=1",
              "CurHorizontalAngle=355",
              "CurVerticalAngle=0",
              "CurVerticalSteps=800",
              "CurHorizontalOverturn=2",
              "CurVerticalOverturn=3",
              "bMotorBeat=true",
              "CurMotorBeat=(8)拍",
              "bSpeedSet=true",
              "CurSCheckSpeed_H=10",
              "CurDefSpeed_H=20",
              "CurSCheckSpeed_V=-1",
              "CurDefSpeed_V=40",
              "PTZMtVSelfCheck=true",
              "PTZMtVSelfCheckEnable=true",
              "PTZMtVCnt=5",
              "PTZMtHSelfCheck=true",
              "PTZMtHSelfCheckEnable=false",
              "Preset2=7"});
    // Unset or neutral values leave no line: vertical angle 0, vertical overturn 3 and vertical
    // self-check speed -1 are all absent. The first preset is not in the file and shows 111, while
    // the second shows its configured 7. The vertical count appears as 100 although the file says
    // 5, and a self-check that is off shows no count.
    EXPECT_EQ(custom::PtzSummary(),
              "当前设置项：\r\n"
              "客户类型：客户(PELKOR)\r\n"
              "地址：1\r\n"
              "波特率：2400\r\n"
              "数据位：8\r\n"
              "停止位：1\r\n"
              "左右转动最大角度：355\r\n"
              "上下转动最大步数：800\r\n"
              "云台左右恢复原样\r\n"
              "调用预置位1：111\r\n"
              "调用预置位2：7\r\n"
              "电机拍数：(8)拍\r\n"
              "水平自检速度：10\r\n"
              "水平默认速度：20\r\n"
              "垂直默认速度：40\r\n"
              "水平自检速度：10\r\n"
              "移动跟踪垂直方向自检开关:开启\r\n"
              "垂直方向转动次数:100\r\n"
              "移动跟踪水平方向自检开关:关闭\r\n");
    // Both "无" and "none" stand for no customer type and drop the five customer lines; here only
    // the overturn line is left.
    WriteIni({"[YTParamSet]", "CurCustom=无", "CurHorizontalOverturn=1"});
    EXPECT_EQ(custom::PtzSummary(), "当前设置项：\r\n云台左右翻转\r\n");
    // With nothing else set, just the heading remains.
    WriteIni({"[YTParamSet]", "CurCustom=none"});
    EXPECT_EQ(custom::PtzSummary(), "当前设置项：\r\n");
}

TEST_F(Ptz, StepsThroughTheDocumentStep) {
    // bAFConfEnabled=false is the point of this first run: the type index 3 is in the file but
    // must not reach the document.
    WriteIni({"[YTParamSet]", "bYTParam=true", "CurVerticalAngle=90", "[AFParamSet]",
              "bAFParam=true", "bAFEnabled=true", "bAFConfEnabled=false", "CurType=步进",
              "CurTypeIndex=3"});
    session_->bYTParam = 1;  // the check options' switch makes the step run
    EXPECT_EQ(session_->CustomizeOem(0), 0);
    // Checks what the simulator holds after the step, not the request that was sent.
    const std::string stored = camera_.State().Document(camsim::kOemPath);
    EXPECT_EQ(Value(stored, "Function", "ptzVerticalAngleMax"), "90");
    EXPECT_EQ(Value(stored, "motorControl", "motorEnabled"), "true");
    // An empty text here means that the member is missing.
    EXPECT_EQ(Value(stored, "motorControl", "motorType"), "");
    EXPECT_EQ(session_->m_nYTCustomResult.load(), 1) << "the run sets 0 on result 0";
    // The test never sets this switch itself; it is 1 because the step took it from the file.
    EXPECT_EQ(session_->bAFParam, 1);
    EXPECT_TRUE(Shown("\r\n开始云台定制设置:"));
    // No customer type set: its lines are shown with empty values.
    EXPECT_TRUE(
        Shown("当前设置项：\r\n客户类型：\r\n地址：\r\n波特率：\r\n数据位：\r\n停止位：\r\n"
              "上下转动最大角度：90\r\n"));
    // The summary lists the type and its index even though the type was not written.
    EXPECT_TRUE(Shown("当前设置项：\r\n类型：步进\r\n类型标记为：3\r\n"));

    // The reverse of the first run: the type is now allowed and the motor switched off, so
    // motorType becomes 3 and motorEnabled false.
    WriteIni({"[AFParamSet]", "bAFParam=true", "bAFEnabled=false", "bAFConfEnabled=true",
              "CurTypeIndex=3", "[NewParam]", "lightCtrlType=1"});
    // The motor values must still be written when the pan/tilt switch is off.
    session_->bYTParam = 0;
    EXPECT_EQ(session_->CustomizeOem(0), 0);
    EXPECT_EQ(Value(camera_.State().Document(camsim::kOemPath), "motorControl", "motorType"), "3");
    EXPECT_EQ(Value(camera_.State().Document(camsim::kOemPath), "motorControl", "motorEnabled"),
              "false");
}

// Switches on the two session flags the filter tests work with, so that a test only has to choose
// a mode index and call Run.
class IrCutFilter : public CustomTest {
  protected:
    void SetUp() override {
        CustomTest::SetUp();
        session_->badvanced = 1;
        session_->bOemAlarmLight = 1;
    }
    // One full pass for a mode index. The file must be written before LoadAdvancedOemConfig reads
    // it into the session. The log and the output cell are cleared after loading, so the checks
    // see only what CustomizeOem itself does.
    int Run(int index) {
        WriteIni({"[AdvancedOEM]", "bIRCutModeConfig=true",
                  "IRCutModeConfigTypeindex=" + std::to_string(index)});
        session_->LoadAdvancedOemConfig();
        camera_.Log().Clear();
        cells_[0].Clear();
        return session_->CustomizeOem(0);
    }
    std::vector<std::string> FilterPuts() { return Bodies("PUT", "/NetSDK/Image/irCutfilter"); }
};

TEST_F(IrCutFilter, ModeReplacedAndSentBack) {
    // Index 2 stands for "auto"; 4 and 6 must both end in "night".
    EXPECT_EQ(Run(2), 0);
    const std::vector<std::string> requests = Requests();
    // Guards the end() - 3 below, which would be invalid with fewer requests.
    ASSERT_GE(requests.size(), 3u);
    // The filter is handled only after the OEM document has been read again, and it is read before
    // it is written, so that its other members can be sent back.
    EXPECT_EQ(std::vector<std::string>(requests.end() - 3, requests.end()),
              (std::vector<std::string>{"GET /custom/OEM", "GET /NetSDK/Image/irCutfilter",
                                        "PUT /NetSDK/Image/irCutfilter"}));
    ASSERT_EQ(FilterPuts().size(), 1u);
    // Only irCutMode may differ; the control mode and the sensitivity have to come back as they
    // were read.
    EXPECT_TRUE(SameJson(FilterPuts()[0],
                         "{\"irCutMode\":\"auto\",\"irCutControlMode\":\"software\","
                         "\"sensitivity\":5}"));
    EXPECT_EQ(Run(4), 0);
    EXPECT_EQ(Value(FilterPuts()[0], nullptr, "irCutMode"), "\"night\"");
    EXPECT_EQ(Run(6), 0);
    EXPECT_EQ(Value(FilterPuts()[0], nullptr, "irCutMode"), "\"night\"");
}

TEST_F(IrCutFilter, WithoutModeTheReplyGoesBackUnchanged) {
    // The "%s" would be altered if the reply were ever used as a format string, and the array
    // checks that members unknown to the step survive. With no irCutMode to replace, none is
    // added.
    const std::string doc = "{\"irCutControlMode\":\"%s\",\"level\":[1,2]}";
    camera_.AddJsonResource("/NetSDK/Image/irCutfilter", doc);
    EXPECT_EQ(Run(1), 0);
    ASSERT_EQ(FilterPuts().size(), 1u);
    EXPECT_TRUE(SameJson(FilterPuts()[0], doc));
    EXPECT_FALSE(Shown("IRCUT模式切换失败!!!"));
}

// A filter document that could not be read is not written over; the
// failure is reported like a failed re-read.
TEST_F(IrCutFilter, UnreadableOrRefusedIsReported) {
    // put tells whether a write is attempted, not whether it succeeds: a refused PUT is still
    // logged. A reply with HTTP success but statusCode 4 counts as refused. In the last case the
    // first read of the OEM document works and the second gets 503, so the filter is left alone.
    const struct {
        const char* name;
        std::vector<Route> routes;
        bool put;
    } cases[] = {
        {"not JSON",
         {Route::Scripted("GET", "/NetSDK/Image/irCutfilter", {Reply::Json("night")})},
         false},
        {"read fails",
         {Route::Scripted("GET", "/NetSDK/Image/irCutfilter", {Reply::Text(500, "x")})},
         false},
        {"write refused",
         {Route::Scripted("PUT", "/NetSDK/Image/irCutfilter", {Reply::Text(500, "x")})},
         true},
        {"write refused by its answer",
         {Route::Scripted("PUT", "/NetSDK/Image/irCutfilter",
                          {Reply::Json("{\"statusCode\":4,\"statusMessage\":\"Invalid\"}")})},
         true},
        {"re-read fails",
         {Route::Scripted("GET", "/custom/OEM",
                          {Reply::Json(camsim::DefaultCustomOemDocument()), Reply::Text(503, "")})},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the standard routes back, so that a scripted failure does not reach into the next
        // case.
        camera_.ClearRoutes();
        StartProfiles();
        for (const Route& r : c.routes) {
            camera_.AddRoute(r);
        }
        // A filter failure is only reported to the operator, exactly once; it does not change the
        // result of the step.
        EXPECT_EQ(Run(2), 0) << "the step itself passes";
        EXPECT_EQ(ShownCount("IRCUT模式切换失败!!!"), 1);
        EXPECT_EQ(FilterPuts().size(), c.put ? 1u : 0u);
    }
}

TEST_F(IrCutFilter, ExactTargetSpelling) {
    EXPECT_EQ(Run(0), 0);
    bool seen = false;
    for (const camsim::Request& r : camera_.Log().Snapshot()) {
        // rfind with position 0 tests for a prefix. The raw request line is compared, so another
        // letter case, an added query or a different HTTP version would fail.
        if (r.method == "PUT" &&
            r.raw.rfind("PUT /NetSDK/Image/irCutfilter HTTP/1.1\r\n", 0) == 0) {
            seen = true;
        }
    }
    EXPECT_TRUE(seen);
}

TEST_F(IrCutFilter, UncalledImageOperations) {
    camera_.AddJsonResource("/NetSDK/Video/input/channel/1",
                            "{\"flipEnabled\":false,\"rotate\":0}");
    // Index 0 turns the flip on: flipEnabled goes from false to true and rotate stays.
    WriteIni({"[AdvancedOEM]", "ImageReversalTypeindex=0"});
    EXPECT_EQ(custom::SetVideoInputReversal(*session_), 0);
    EXPECT_TRUE(SameJson(camera_.State().Document("/NetSDK/Video/input/channel/1"),
                         "{\"flipEnabled\":true,\"rotate\":0}"))
        << "replaced only where present";
    // Valid JSON, but an array instead of an object: there is no member to replace, and the result
    // is -1.
    camera_.AddRoute(
        Route::Scripted("GET", "/NetSDK/Video/input/channel/1", {Reply::Json("[true]")}));
    EXPECT_EQ(custom::SetVideoInputReversal(*session_), -1);
    EXPECT_EQ(custom::ReadOemReversal(*session_), 0);
    // From here the OEM document answers 404, and both readers report -2, distinct from the -1
    // above.
    camera_.AddRoute(Route::Scripted("GET", "/custom/OEM", {Reply::Text(404, "")}));
    EXPECT_EQ(custom::ReadOemReversal(*session_), -2);
    EXPECT_EQ(custom::ReGetOemIrCutMode(*session_), -2);
}

}  // namespace
}  // namespace customtest
