// Four windows run the module items at once: each camera plays the sound
// on its own talk websocket, each window shows its own camera's 4G
// identities, the day's ICCID list gets one line per camera. Also run
// under ThreadSanitizer.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "pl/time.h"
#include "station_modules.h"

namespace modulestest {
namespace {

class ModuleItemsFourWindows : public ModuleStation {};

TEST_F(ModuleItemsFourWindows, EachWindowPassesWithItsOwnCamera) {
    ModuleItemsOn();
    OperatorAnswers();
    for (int w = 0; w < 4; ++w) {
        Session(w);
    }
    for (int w = 0; w < 4; ++w) {
        Connect(w);
    }
    ASSERT_TRUE(RunUntil([&] { return EachWindowFinished(1); }, 120000));
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        ASSERT_TRUE(RunUntilIdle(w));
        ExpectPlayed(w);
        EXPECT_EQ(FinishResults(w), std::vector<bool>{true});
        EXPECT_EQ(Cell(w).Texts(0), std::vector<std::string>{});
        const std::vector<std::string> info = Cell(w).Results(5);
        EXPECT_TRUE(Has(info, "IMEI:86612304567890" + std::to_string(w)));
        EXPECT_TRUE(Has(info, "ICCID:8986031234567890123" + std::to_string(w)));
        for (int other = 0; other < 4; ++other) {
            if (other != w) {
                EXPECT_FALSE(Has(info, "IMEI:86612304567890" + std::to_string(other)));
            }
        }
    }
    EXPECT_EQ(heardAfterPlayback_.load(), 4);
    EXPECT_EQ(batteryDialogs_.load(), 4);

    std::ifstream list(Work("Save4GICCIDDir/" + pl::FormatLocalTime("%Y-%m-%d") + "_4GICCID.txt"));
    std::stringstream text;
    text << list.rdbuf();
    for (int w = 0; w < 4; ++w) {
        EXPECT_NE(text.str().find("\t8986031234567890123" + std::to_string(w) + "\t"),
                  std::string::npos)
            << text.str();
    }
}

}  // namespace
}  // namespace modulestest
