// The two thread starters through the session's members: the body runs on
// its own thread and sets the done flag the waiting item polls; a thread
// that cannot be created hands the flag back at once and judges nothing.
#include <gtest/gtest.h>

#include "custom/customprovider.h"
#include "pl/thread.h"
#include "session/moduletestsprovider.h"
#include "wifimodule_fixture.h"

namespace wifitest {
namespace {

class Starters : public WifiModuleTest {
  protected:
    void SetUp() override {
        WifiModuleTest::SetUp();
        custom::InstallCustomProvider();
    }
    void TearDown() override {
        SetModuleTestsProvider(nullptr);
        WifiModuleTest::TearDown();
    }
    // Polls the flag as the waiting item does, moving the manual clock for
    // the body's pauses.
    bool WaitDone(CDevTestSession::Flag& done) {
        for (int i = 0; i < 20000 && done.load() == 0; ++i) {
            if (clock_->WaitForSleepers(1, std::chrono::milliseconds(1))) {
                clock_->Advance(500);
            }
        }
        return done.load() == 1;
    }
};

TEST_F(Starters, BodiesRunOnTheirThreads) {
    RouterRates({95});
    Camera("POST", "/netsdk/R/PRODUCE/isWifiNetExist",
           {camsim::Reply::Json("{\"RetCode\":\"0\"}")});
    Camera("GET", "/netsdk/Wireless/ScanApList",
           {camsim::Reply::Json(ScanList({{"StationAP", "-20"}}))});
    session_->StartWifiModuleTestThread();
    ASSERT_TRUE(WaitDone(session_->m_bWifiModuleDone));
    EXPECT_EQ(session_->m_nWIFIModuleResult.load(), 0);
    session_->StartNetWifiModuleTestThread();
    ASSERT_TRUE(WaitDone(session_->m_bNetWifiModuleDone));
    EXPECT_EQ(session_->m_nNetWIFIModuleResult.load(), 0);
    EXPECT_EQ(wifi_->Connections().count("/station/home"), 1u);
}

TEST_F(Starters, FailedThreadStartHandsTheFlagBack) {
    for (const bool net : {false, true}) {
        SCOPED_TRACE(net);
        CDevTestSession::Flag& done =
            net ? session_->m_bNetWifiModuleDone : session_->m_bWifiModuleDone;
        CDevTestSession::Flag& verdict =
            net ? session_->m_nNetWIFIModuleResult : session_->m_nWIFIModuleResult;
        done = 1;
        pl::test::FailNextThreadCreation();
        net ? session_->StartNetWifiModuleTestThread() : session_->StartWifiModuleTestThread();
        EXPECT_EQ(done.load(), 1);
        EXPECT_EQ(verdict.load(), -1);
        EXPECT_EQ(session_->m_nLastResult.load(), -1);
    }
    EXPECT_TRUE(out_.lines.empty());
    EXPECT_EQ(camera_.Log().Count(), 0u);
}

TEST_F(Starters, SwitchOffStartsNothing) {
    session_->bWIFIModule = 0;
    session_->bNetWIFIModule = 0;
    session_->StartWifiModuleTestThread();
    session_->StartNetWifiModuleTestThread();
    EXPECT_EQ(session_->m_bWifiModuleDone.load(), 1);
    EXPECT_EQ(session_->m_bNetWifiModuleDone.load(), 1);
    EXPECT_TRUE(out_.lines.empty());
}

}  // namespace
}  // namespace wifitest
