// The main window's retest after a failed device ID or version: both checks
// run again (they judge the boxes the identity read filled), nothing else,
// by a main-window session against the simulator.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "camsim/factory.h"
#include "custom_fixture.h"
#include "finishrecordingflow.h"
#include "legacy_records_sink.h"

namespace customtest {
namespace {

// The main window's identity boxes as the identity read left them.
class BoxesOutput : public RecordingOutput {
  public:
    std::string ControlText(Control control) override {
        if (control == Control::DeviceIdBox) {
            return "A2B3000000000000111A";
        }
        if (control == Control::VersionBox) {
            return "V1.0.0";
        }
        return {};
    }
};

class MainWindowIdentityRetest : public CustomTest {
  protected:
    void SetUp() override {
        CustomTest::SetUp();
        camsim::AddFactoryProfile(camera_);
        main_ = legacytest::MakeMainWindowSession(out_, camera_);
        main_->SetMainWindowFlow(&flow_);
        main_->bDevID = 1;
        main_->bDevVersion = 1;
        main_->bDANA = 1;
    }
    void TearDown() override {
        main_.reset();
        CustomTest::TearDown();
    }

    BoxesOutput out_;
    FinishRecordingFlow flow_;
    std::unique_ptr<CDevTestSession> main_;
};

TEST_F(MainWindowIdentityRetest, EitherFailedRunsBothAgain) {
    const struct {
        const char* name;
        int idVerdict;
        int versionVerdict;
        bool rerun;
    } cases[] = {
        {"version only", 0, 1, true},
        {"device ID only", 1, 0, true},
        {"both", 1, 1, true},
        {"another item", 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera_.Log().Clear();
        out_.lines.clear();
        flow_.finishes.clear();
        main_->m_bTestRunning = 1;
        main_->m_nLastResult = 1;
        main_->m_nDevIDResult = c.idVerdict;
        main_->m_nDevVersionResult = c.versionVerdict;
        main_->m_nDANAResult = c.rerun ? 0 : 1;  // passed items never run again
        EXPECT_EQ(main_->RetestFailedItems(), 1);
        EXPECT_EQ(out_.Count("status:\r\n开始检测设备ID:"), c.rerun ? 1 : 0);
        EXPECT_EQ(out_.Count("status:\r\n开始检测设备版本:"), c.rerun ? 1 : 0);
        if (c.rerun) {
            EXPECT_EQ(main_->m_nDevIDResult.load(), 0);
            EXPECT_EQ(main_->m_nDevVersionResult.load(), 0);
            // The valid area and the identity read again; the checks judge
            // the boxes and ask the camera nothing.
            EXPECT_EQ(Requests(), (std::vector<std::string>{"GET /netsdk/image/videomode",
                                                            "GET /NetSDK/System/deviceInfo"}));
            EXPECT_EQ(flow_.finishes, std::vector<bool>{true});
        }
    }
}

}  // namespace
}  // namespace customtest
