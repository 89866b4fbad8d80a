// Whole simulated cameras through the run with the real customisation step:
// what the camera stores and how the run ends.
#include <gtest/gtest.h>

#include <algorithm>

#include "custom/oemjson.h"
#include "session/sessionoutput.h"
#include "station_support.h"

namespace customtest {
namespace {

// The camera's document after the step: its own members where they were,
// the edits in place or added at the end, printed formatted.
std::string Golden() {
    const custom::JsonPtr doc(cJSON_Parse(
        "{\"Version\":\"1.0.3\",\"Function\":{\"promptSoundType\":\"english\",\"vendor\":\"NQF\","
        "\"whiteLightLevel\":1,\"infraRedLevel\":0,\"alarmLightLevel\":1,\"irCutControlMode\":"
        "\"software\",\"odmName\":\"QV\",\"powerLineFrequencyMode\":60,\"ptzVerticalAngleMax\":"
        "90},\"Model\":{\"deviceName\":\"IPCAM\",\"modelName\":\"QV-SIM1\"},\"ae\":{"
        "\"ldc_enabled\":false},\"externalControl\":{},\"motorControl\":{},\"Cloud\":{"
        "\"region\":\"CN\"}}"));
    return custom::PrintFormatted(doc.get());
}

class CustomRun : public CustomStation {};

TEST_F(CustomRun, CustomisedCameraPasses) {
    CustomisationOn();
    Session(0);
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 60000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_TRUE(Has(Cell(0).Texts(1), "custom_oem文件参数更改成功"));
    EXPECT_EQ(Cell(0).Texts(0), std::vector<std::string>{});
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
    EXPECT_EQ(Camera(0).State().Document(camsim::kOemPath), Golden());
    EXPECT_EQ(Session(0).m_nYTCustomResult.load(), 0);
    EXPECT_EQ(Session(0).m_nChangeSoundResult.load(), 0);
}

// The fault this guards: a camera whose document could not be read got an
// empty document written over its own.
TEST_F(CustomRun, UnreadableDocumentFailsAndStaysUntouched) {
    CustomisationOn();
    Session(0);
    const std::string before = Camera(0).State().Document(camsim::kOemPath);
    Camera(0).AddRoute(camsim::Route::Scripted("GET", camsim::kOemPath,
                                               {camsim::Reply::Json("<html>busy</html>")}));
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 60000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_TRUE(Has(Cell(0).Texts(0), "custom_oem文件参数更改失败"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    EXPECT_EQ(Camera(0).State().Document(camsim::kOemPath), before);
    for (const camsim::Request& r : Camera(0).Log().Snapshot()) {
        EXPECT_FALSE(r.method == "POST" && r.target == camsim::kOemPath);
    }
}

// The caption of a station window: each session's sink reaches its own
// window only.
TEST_F(CustomRun, CaptionReachesTheSessionsOwnWindow) {
    Session(0);
    Session(2).Output().Caption(true, "TX:3 ");
    Session(2).Output().Caption(false, "");
    const std::vector<std::string> events = Cell(2).Events();
    EXPECT_TRUE(Has(events, "Caption:TX:3 :1"));
    EXPECT_TRUE(Has(events, "Caption::0"));
    for (const std::string& e : Cell(0).Events()) {
        EXPECT_EQ(e.rfind("Caption:", 0), std::string::npos) << e;
    }
}

}  // namespace
}  // namespace customtest
