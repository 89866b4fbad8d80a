// The dual-lens switch against the simulator's capability and state
// documents, run on the test's thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camsim/custom.h"
#include "custom/lensswitch.h"
#include "custom_fixture.h"

namespace customtest {
namespace {

// Runs the lens switch at two levels: SwitchLensTask for the lines a whole task reports, and
// CutDevCamera for its return code and error texts. The fixture puts a dual-lens capability
// document into the simulator, and the tests then vary the current lens, the capabilities or a
// scripted reply. Outcomes are read from the PUT bodies in the camera's log and from the lines in
// the recording sink, so the looping tests clear both before a case acts.
constexpr char kDualLens[] =
    "{\"spDigitalZoom\":1,\"ptz\":false,\"deviceModel\":\"QV-SIM2\",\"spCloudSim\":false}";

class LensSwitch : public RecordedOutputTest {
  protected:
    void SetUp() override {
        RecordedOutputTest::SetUp();
        session_->DeviceUnderTest() = 1;
        camsim::SetOemCapabilities(camera_.State(), kDualLens);
    }
};

TEST_F(LensSwitch, SwitchesToTheOtherLens) {
    // The request counts lenses from 0 and the operator's text counts from 1: with current lens 1
    // the task sends SerialNum 0 and shows lens 1.
    const struct { int current, serialNum, lens; } cases[] = {{1, 0, 1}, {0, 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        camsim::SetCurrentLens(camera_.State(), c.current);
        // Without clearing, the second case would find the first case's PUT body as well and the
        // one-element comparison would fail.
        camera_.Log().Clear();
        sink_.lines.clear();
        custom::SwitchLensTask(*session_);
        EXPECT_EQ(Bodies("PUT", camsim::kSwitchLensPath),
                  std::vector<std::string>{
                      "{\"Operate\":\"ON\",\"SerialNum\":" + std::to_string(c.serialNum) + "}"});
        EXPECT_EQ(camsim::CurrentLens(camera_.State()), c.serialNum);
        EXPECT_EQ(sink_.Count("session:开始切换镜头"), 1);
        EXPECT_EQ(sink_.Count("status:切换到镜头" + std::to_string(c.lens) + " 成功"), 1);
        EXPECT_EQ(sink_.Count("failed:切换镜头失败"), 0);
    }
}

TEST_F(LensSwitch, Failures) {
    // A failed HTTP status is returned as it is; a reply that arrives but cannot be used gives -1.
    // The shown code can differ from the result: statusCode 4 returns -1 but shows 4.
    const struct {
        const char* name;
        std::string capabilities;
        const char* method;
        const char* path;
        camsim::Reply reply;  // scripted over the profile's route (none: path "")
        int result;
        std::string shown;
        bool switchSent;
    } cases[] = {
        {"no spDigitalZoom", R"({"ptz":false})", "", "", camsim::Reply::Json("{}"), -1,
         "不支持切换镜头(错误码0)", false},
        {"spDigitalZoom 0", R"({"spDigitalZoom":0})", "", "", camsim::Reply::Json("{}"), -1,
         "不支持切换镜头(错误码0)", false},
        {"capabilities 404", kDualLens, "GET", camsim::kSystemCapabilitiesPath,
         camsim::Reply::Text(404, "no\r\n"), 404, "不支持切换镜头(错误码404)", false},
        {"capabilities 401", kDualLens, "GET", camsim::kSystemCapabilitiesPath,
         camsim::Reply::Text(401, "no\r\n"), 401, "切换镜头失败(错误码401)", false},
        {"state 400", kDualLens, "GET", camsim::kStatPath, camsim::Reply::Text(400, "no\r\n"), 400,
         "不支持切换镜头(错误码400)", false},
        {"no current lens", kDualLens, "GET", camsim::kStatPath,
         camsim::Reply::Json(R"({"uptime":1})"), -1, "不支持切换镜头(错误码0)", false},
        {"switch 500", kDualLens, "PUT", camsim::kSwitchLensPath,
         camsim::Reply::Text(500, "no\r\n"), 500, "不支持切换镜头(错误码500)", true},
        {"switch refused", kDualLens, "PUT", camsim::kSwitchLensPath,
         camsim::Reply::Json(R"({"statusCode":4})"), -1, "切换镜头失败(错误码4)", true},
        {"switch without status", kDualLens, "PUT", camsim::kSwitchLensPath,
         camsim::Reply::Json("{}"), -1, "切换镜头失败(错误码-1)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A route scripted by the previous case must not answer this one, so the profiles are
        // rebuilt before the case's own capabilities and reply are added.
        camera_.ClearRoutes();
        StartProfiles();
        camsim::SetOemCapabilities(camera_.State(), c.capabilities);
        if (*c.path != '\0') {
            camera_.AddRoute(camsim::Route::Scripted(c.method, c.path, {c.reply}));
        }
        camera_.Log().Clear();
        sink_.lines.clear();
        int lens = 0;
        EXPECT_EQ(custom::CutDevCamera(*session_, lens), c.result);
        EXPECT_EQ(sink_.Count("status:" + c.shown), 1);
        EXPECT_EQ(sink_.Count("session:" + c.shown), 1);
        // A failure while reading capabilities or state must stop before the PUT, leaving the lens
        // alone.
        EXPECT_EQ(Bodies("PUT", camsim::kSwitchLensPath).size(), c.switchSent ? 1u : 0u);
    }
}

TEST_F(LensSwitch, TaskReportsAFailedSwitch) {
    // No spDigitalZoom member means the switch is refused; the task's own lines carry no error
    // code.
    camsim::SetOemCapabilities(camera_.State(), "{}");
    custom::SwitchLensTask(*session_);
    EXPECT_EQ(sink_.Count("failed:切换镜头失败"), 1);
    EXPECT_EQ(sink_.Count("status:切换镜头失败"), 1);
}

TEST_F(LensSwitch, CameraGoneSendsNothing) {
    session_->DeviceUnderTest() = 0;
    custom::SwitchLensTask(*session_);
    // The whole list is compared, so the missing start line shows that the device check comes
    // before the switch is announced.
    EXPECT_EQ(sink_.lines,
              (std::vector<std::string>{"result2:切换镜头失败", "session:切换镜头失败",
                                        "failed:切换镜头失败", "session:切换镜头失败"}));
    EXPECT_TRUE(Requests().empty());
}

}  // namespace
}  // namespace customtest
