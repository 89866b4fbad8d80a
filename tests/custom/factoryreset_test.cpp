// The closing factory reset of a passed camera (plain camera and gateway,
// through the object or the HTTP request), and the SFP station's record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camsim/custom.h"
#include "custom/factoryreset.h"
#include "custom_fixture.h"
#include "qvtest/sessionfakes.h"
#include "session/testdevice.h"

namespace customtest {
namespace {

class FactoryReset : public RecordedOutputTest {
  protected:
    void SetUp() override {
        RecordedOutputTest::SetUp();
        // Neither 0 (passed) nor 1 (failed), so a later check on either value shows that the step
        // wrote it.
        session_->m_nRecoveryFactoryResult = -1;
    }
    void TearDown() override {
        // device_ belongs to the fixture, so the session drops its pointer before the base tears
        // the session down.
        session_->m_pTestDevice = nullptr;
        RecordedOutputTest::TearDown();
    }
    // The counts are exact, so this fits one run of the step since sink_.lines was last cleared.
    // The channel receives the success text twice, the other lines once.
    void ExpectPassed() {
        EXPECT_EQ(session_->m_nRecoveryFactoryResult.load(), 0);
        EXPECT_EQ(sink_.Count("status:恢复出厂设置成功!"), 1);
        EXPECT_EQ(sink_.Count("passed:恢复出厂设置成功!"), 1);
        EXPECT_EQ(sink_.Count("channel:恢复出厂设置成功!"), 2);
        EXPECT_EQ(sink_.Count("result3:检测合格 ID:QVSIM0000000000000001"), 1);
        EXPECT_EQ(sink_.Count("session:检测合格 ID:QVSIM0000000000000001"), 1);
    }
    // A failure must also set m_nLastResult to 1, which is what fails the camera as a whole.
    void ExpectFailed() {
        EXPECT_EQ(session_->m_nRecoveryFactoryResult.load(), 1);
        EXPECT_EQ(session_->m_nLastResult.load(), 1);
        EXPECT_EQ(sink_.Count("status:恢复出厂设置失败!"), 1);
        EXPECT_EQ(sink_.Count("failed:恢复出厂设置失败!"), 1);
        EXPECT_EQ(sink_.Count("channel:恢复出厂设置失败!"), 2);
    }
    sessiontest::FakeTestDevice device_;
};

TEST_F(FactoryReset, CameraResetsByRequest) {
    EXPECT_TRUE(session_->FactoryResetStep());
    EXPECT_EQ(sink_.Count("status:\r\n开始进行恢复出厂设置:"), 1);
    EXPECT_EQ(sink_.Count("channel:开始进行恢复出厂设置"), 1);
    EXPECT_EQ(Requests(), std::vector<std::string>{"PUT /NetSDK/System/operation/default"});
    ExpectPassed();
}

TEST_F(FactoryReset, RefusedResetFailsTheCamera) {
    camera_.AddRoute(camsim::Route::Scripted("PUT", "/NetSDK/System/operation/default",
                                             {camsim::Reply::Text(500, "busy\r\n")}));
    // Starts from 0 so that the 1 found by ExpectFailed has to come from the step.
    session_->m_nLastResult = 0;
    EXPECT_FALSE(session_->FactoryResetStep());
    ExpectFailed();
    EXPECT_EQ(sink_.Count("result3:检测合格 ID:QVSIM0000000000000001"), 0);
}

TEST_F(FactoryReset, GatewayByFirmware) {
    session_->m_bUseTestDevice = 1;
    session_->m_pTestDevice = &device_;
    const struct {
        const char* firmware;
        bool object;
    } cases[] = {{"3.4.9.0", true}, {"3.5.2.0", false}, {"3.10.0.0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firmware);
        camera_.Log().Clear();
        sink_.lines.clear();
        // The fake keeps its positions across the rows, so each row checks growth from here: one
        // more for the object, none for HTTP.
        const std::size_t before = device_.Positions().size();
        session_->m_sFirmwareVersion = c.firmware;
        EXPECT_TRUE(session_->FactoryResetStep());
        ExpectPassed();
        const std::vector<int> positions = device_.Positions();
        if (c.object) {
            ASSERT_EQ(positions.size(), before + 1);
            EXPECT_EQ(positions.back(), kTestDeviceFactoryReset);
            EXPECT_TRUE(Requests().empty());
        } else {
            EXPECT_EQ(positions.size(), before);
            // The gateway is reset by a GET on the lower-case path, unlike the PUT a plain camera
            // gets.
            EXPECT_EQ(Requests(), std::vector<std::string>{"GET /netsdk/System/operation/default"});
        }
    }
}

// A failing object and a missing one end the same way, and neither falls back to the HTTP request.
TEST_F(FactoryReset, GatewayObjectFailureOrAbsence) {
    session_->m_bUseTestDevice = 1;
    session_->m_sFirmwareVersion = "3.4.9.0";
    device_.result = 1;
    session_->m_pTestDevice = &device_;
    EXPECT_FALSE(session_->FactoryResetStep());
    ExpectFailed();

    session_->m_pTestDevice = nullptr;
    // Without this the second ExpectFailed would count each line of both runs, 2 instead of 1.
    sink_.lines.clear();
    EXPECT_FALSE(session_->FactoryResetStep());
    ExpectFailed();
    EXPECT_TRUE(Requests().empty());
}

// The record goes to port 80 of the camera's address.
TEST_F(FactoryReset, SfpRecordCarriesBothListsAsOneJsonText) {
    camsim::Camera recorder;
    // Low ports usually need privileges, so a failed bind skips the test instead of failing it.
    if (recorder.Start("127.0.0.31", 80) != 0) {
        GTEST_SKIP() << "port 80 of a loopback address cannot be bound (not root)";
    }
    recorder.AddRoute(camsim::Route::Scripted("PUT", "/netsdk/ProductionResult/SFPTest",
                                              {camsim::Reply::Json("{\"statusCode\":0}")}));
    // From here the session talks to the second simulator, not to the fixture's camera.
    session_->SetDeviceAddress("127.0.0.31", "80");
    session_->m_nDevIDResult = 0;
    session_->m_nSDCardResult = 1;
    EXPECT_EQ(custom::RecordSfpTestResult(*session_, true), 0);
    std::vector<std::string> bodies;
    for (const camsim::Request& r : recorder.Log().Snapshot()) {
        if (r.method == "PUT" && r.target.find("SFPTest") != std::string::npos) {
            bodies.push_back(r.body);
        }
    }
    ASSERT_EQ(bodies.size(), 1u);
    Json body(bodies[0]);
    ASSERT_NE(body.root, nullptr) << bodies[0];
    // A null object looks in the root, and the bare 1 means a JSON number, as a text would print
    // with quotes.
    EXPECT_EQ(Value(bodies[0], nullptr, "Result"), "1");
    // The lookups below return null when describe is missing or is a text instead of an object, so
    // either case fails the expectations without a crash.
    const cJSON* describe = cJSON_GetObjectItemCaseSensitive(body.root, "describe");
    EXPECT_NE(cJSON_GetObjectItemCaseSensitive(describe, "TestLists"), nullptr) << bodies[0];
    EXPECT_NE(cJSON_GetObjectItemCaseSensitive(describe, "AdvancedParam"), nullptr) << bodies[0];
}

}  // namespace
}  // namespace customtest
