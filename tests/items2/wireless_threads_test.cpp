// Four windows at once through the Wi-Fi module and MAC items (also run
// under ThreadSanitizer): the module threads, the test threads and the
// simulated cameras meet only through the sessions' flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wireless_fixture.h"

namespace {

using namespace wirelesstest;

// Guards four windows at once: each camera's module thread and MACs decide
// its own verdict.
TEST_F(WirelessItems, FourCamerasInParallel) {
    Switches(true, true, true);
    MacSettings(true, "0E:A4:7D", "00:11:22");
    const char* efuses[] = {"", "0E:A4:7D:00:00:02", "", "0E:A4:7D:00:00:04"};
    for (int w = 0; w < 4; ++w) {
        CameraMacs(w, "00:11:22:33:44:5" + std::to_string(w), kPlain, efuses[w]);
    }
    wifi_.SetAll(Module::Passes, Module::Passes);
    wifi_.netWifi[2] = Module::Fails;                       // window 2's internet module fails
    CameraMacs(3, "00:11:23:00:00:04", kPlain, efuses[3]);  // window 3's wired head differs
    for (int w = 0; w < 4; ++w) {
        Connect(w);
    }
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) + Finishes(1) + Finishes(2) + Finishes(3) == 4; },
                         120000));
    for (int w = 0; w < 4; ++w) {
        ASSERT_TRUE(RunUntilIdle(w));
    }
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
    EXPECT_EQ(FinishResults(1), std::vector<bool>{true});
    EXPECT_EQ(FinishResults(2), std::vector<bool>{false});
    EXPECT_EQ(FinishResults(3), std::vector<bool>{false});
    EXPECT_EQ(efuse_.Count("BurnSeparateWmac"), 2);  // the blank ones
    EXPECT_TRUE(Has(Cell(3).Texts(0), "有线Mac校验失败"));
    EXPECT_EQ(MacLines(Cell(2).Texts(0)), std::vector<std::string>{});
}

}  // namespace
