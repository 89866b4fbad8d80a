// Whole simulated cameras through the run with every customisation of the
// edition check, prompt sounds, capability set, cloud SIM, battery display,
// record stream and the closing factory reset, with their real bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "custom_fixture.h"
#include "station_support.h"

namespace customtest {
namespace {

// Runs one simulated camera on window 0 through a whole connection with the real customisation
// bodies, and checks how the run ends when all steps pass, when the edition differs and when the
// reset is refused. EverythingOn prepares the sound file, the options and the INI, and has to come
// before Connect starts the run. The tests then wait for the run to settle and compare three views
// of it: the window's lines, the session's counters and the camera's stored documents and request
// log.
class FullCustomRun : public CustomStation {
  protected:
    void SetUp() override {
        CustomStation::SetUp();
        // The base SetUp installs real_, which leaves steps such as the cloud SIM and the reset to
        // the fakes, so all_ must be set after it. The base TearDown clears the provider for both.
        SetModuleTestsProvider(&all_);
    }
    // Every customisation of the run switched on; the edition check expects
    // `belong`.
    void EverythingOn(const std::string& belong) {
        // 2000 bytes of 0x5a, with no sound header; CfgfilePath below points at this file, so it
        // has to exist before the run.
        const std::string sound = Work("cfg.wav");
        std::ofstream(sound, std::ios::binary) << std::string(2000, '\x5a');
        EditOptions([](CCheckOptions& o) {
            o.bLed = 0;
            o.bSDCard = 0;
            o.bDevID = 1;
            o.bcustomvoice = 1;
            o.bCloudShow = 1;
            o.iCloudSimID = 1;
            o.bPowerShow = 1;
            o.iPowerShowIndex = 0;
            o.bVideoStreamSet = 1;
            o.iVideoStreamSetIndex = 0;
            o.bRecoveryFactory = 1;
        });
        WriteIni({"[DeviceBelongCheck]", "DevBelongCheck=1", "BelongCNName=国内",
                  "BelongFieldName=" + belong, "[CustomVoicePar]", "ComLanguageIndex=1",
                  "bCfgfile=true", "CfgfilePath=" + sound, "[Capabilities]", "iSetCapabilities=1",
                  "bSetPTZ=1", "bSupportPTZ=1"});
        Session(0);
    }
    // Compares the target alone, so a request counts whatever its method or reply.
    int Resets() {
        int n = 0;
        for (const camsim::Request& r : Camera(0).Log().Snapshot()) {
            n += r.target == "/NetSDK/System/operation/default" ? 1 : 0;
        }
        return n;
    }
    RealModuleTests all_;
};

TEST_F(FullCustomRun, EveryCustomisationAndTheResetPass) {
    EverythingOn("CN");
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 120000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
    const std::vector<std::string> passed = Cell(0).Texts(1);
    for (const char* text : {"提示音定制成功", "能力集定制成功!", "云卡定制成功",
                             "电量显示定制成功", "录像码流定制成功", "恢复出厂设置成功!"}) {
        EXPECT_TRUE(Has(passed, text)) << text;
    }
    // A finish reported as true is not enough: one failed line on the window also fails the test.
    EXPECT_EQ(Cell(0).Texts(0), std::vector<std::string>{});
    EXPECT_EQ(Session(0).nSuccessNum.load(), 1);
    EXPECT_EQ(Session(0).nFailNum.load(), 0);
    camsim::CameraState& state = Camera(0).State();
    // Values are compared as raw JSON text: a boolean reads true, while a string keeps its quotes,
    // as in "Auto".
    EXPECT_EQ(Value(state.Document(camsim::kOemCapabilitiesPath), nullptr, "ptz"), "true");
    EXPECT_EQ(Value(state.Document(camsim::kGsmPath), "CloudSim", "Mode"), "\"Auto\"");
    EXPECT_EQ(Value(state.Document(camsim::kBatteryInfoPath), nullptr, "powerBattery"), "true");
    EXPECT_EQ(Value(state.Document(camsim::kProductPath), "default", "Record/Stream"), "\"main\"");
    EXPECT_EQ(camsim::PromptUploads(state), 1);
    EXPECT_EQ(Resets(), 1);
}

TEST_F(FullCustomRun, OtherEditionStopsAfterTheCheck) {
    EverythingOn("US");
    Connect(0);
    // Waits for idle and not for a finish, because this run is expected to report none.
    ASSERT_TRUE(RunUntilIdle(0, 120000));
    // The run ends at the check: no finish, no further step.
    EXPECT_EQ(Finishes(0), 0);
    EXPECT_EQ(Session(0).m_nLastResult.load(), 1);
    const std::vector<std::string> failed = Cell(0).Texts(0);
    // The line joins both INI values: BelongCNName 国内 and BelongFieldName US give 国内 (US).
    EXPECT_TRUE(Has(failed, "不是【国内 (US)】版")) << testing::PrintToString(failed);
    for (const camsim::Request& r : Camera(0).Log().Snapshot()) {
        EXPECT_NE(r.method, "PUT") << r.target;
        EXPECT_EQ(r.target.find("PromptSound"), std::string::npos);
    }
    EXPECT_EQ(Resets(), 0);
}

TEST_F(FullCustomRun, RefusedResetEndsInOneFailedFinish) {
    EverythingOn("CN");
    Camera(0).AddRoute(camsim::Route::Scripted("PUT", "/NetSDK/System/operation/default",
                                               {camsim::Reply::Text(500, "busy\r\n")}));
    Connect(0);
    // With >= a doubled finish still ends the wait, and the one-element comparison after idle then
    // reports it.
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) >= 1; }, 120000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    EXPECT_TRUE(Has(Cell(0).Texts(0), "恢复出厂设置失败!"));
    EXPECT_EQ(Session(0).nSuccessNum.load(), 0);
    EXPECT_EQ(Session(0).nFailNum.load(), 1);
    EXPECT_EQ(Session(0).m_nRecoveryFactoryResult.load(), 1);
}

}  // namespace
}  // namespace customtest
