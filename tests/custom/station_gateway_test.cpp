// A new gateway through the whole run: its language goes by its own
// request, and the run reports the change as one to verify after a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "qvtest/sessionfakes.h"
#include "station_support.h"

namespace customtest {
namespace {

class GatewayRun : public CustomStation {
  protected:
    void TearDown() override {
        // The scripted object is the test's, not the plugin's.
        Session(0).m_pTestDevice = nullptr;
        CustomStation::TearDown();
    }
    // A gateway of `firmware` on window 0 asked for language `index`, with
    // the scripted test object in place of the plugin's.
    void Gateway(const std::string& firmware, int index) {
        EditOptions([index](CCheckOptions& o) {
            o.bLed = 0;
            o.bSDCard = 0;
            o.bDevID = 1;
            o.bChangeSound = 1;
            o.iSoundTypeIndex = index;
        });
        camsim::Identity id = Camera(0).State().GetIdentity();
        id.firmware = firmware;
        Camera(0).State().SetIdentity(id);
        Session(0).m_pTestDevice = &device_;
    }
    int LanguageRequests() {
        const std::vector<camsim::Request> log = Camera(0).Log().Snapshot();
        return static_cast<int>(std::count_if(log.begin(), log.end(), [](const camsim::Request& r) {
            return r.target == camsim::kChangeLanguagePath;
        }));
    }
    void RunToTheEnd() {
        Connect(0, "GATEWAY");
        ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 60000));
        ASSERT_TRUE(RunUntilIdle(0));
    }

    sessiontest::FakeTestDevice device_;
};

TEST_F(GatewayRun, LanguageTakenAsksForARestart) {
    Gateway("3.5.2.0", 1);  // chinese
    RunToTheEnd();
    EXPECT_EQ(Session(0).m_bUseTestDevice.load(), 1);
    EXPECT_TRUE(Has(Cell(0).Texts(1), "声音切换成功，需重启设备验证!"));
    EXPECT_FALSE(Has(Cell(0).Texts(0), "声音切换失败!"));
    EXPECT_EQ(LanguageRequests(), 1);
    EXPECT_EQ(camsim::ChangeLanguageBody(Camera(0).State()),
              "{\"languageProperty\":\"Chinese_Mainland\"}");
    EXPECT_EQ(Session(0).m_nChangeSoundResult.load(), 0);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
}

struct RefusedCase {
    const char* name;
    const char* firmware;
    int index;
    const char* retCode;
    int requests;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class GatewayRefused : public GatewayRun, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(GatewayRefused, FailsTheGateway) {
    const RefusedCase& c = GetParam();
    camsim::SetChangeLanguageRetCode(Camera(0).State(), c.retCode);
    Gateway(c.firmware, c.index);
    RunToTheEnd();
    EXPECT_TRUE(Has(Cell(0).Texts(0), "声音切换失败!"));
    EXPECT_FALSE(Has(Cell(0).Texts(1), "声音切换成功，需重启设备验证!"));
    EXPECT_EQ(LanguageRequests(), c.requests);
    EXPECT_EQ(Session(0).m_nChangeSoundResult.load(), 1);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

// A refused change, and german on firmware that knows only chinese and
// english (refused before any request).
INSTANTIATE_TEST_SUITE_P(Cases, GatewayRefused,
                         ::testing::Values(RefusedCase{"ChangeRefused", "3.5.2.0", 0, "1", 1},
                                           RefusedCase{"GermanOnOldFirmware", "3.5.2.9", 5, "0",
                                                       0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace customtest
