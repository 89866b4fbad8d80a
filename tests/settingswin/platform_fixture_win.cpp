#include "platform_fixture_win.h"

#include "platform_fixture.h"

namespace settingswin {

void PlatformWindowTest::SetUp() {
    SettingsWindowTest::SetUp();
    UseRealClock();  // the simulator answers in real time
    ASSERT_NO_FATAL_FAILURE(platformtest::StartPlatformPeer(tmp_, sim_));
}

void PlatformWindowTest::TearDown() {
    platformtest::StopPlatformPeer(sim_);
    SettingsWindowTest::TearDown();
}

}  // namespace settingswin
