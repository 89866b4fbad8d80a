// One camera through the audio, 4G, Bluetooth, G-sensor, DANA and
// battery-chip items with the real module checks: the sound reaches the
// camera's talk websocket before the operator answers, the 4G identities
// stand in the device-information list, every item passes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "pl/time.h"
#include "station_modules.h"

namespace modulestest {
namespace {

class ModuleItems : public ModuleStation {};

TEST_F(ModuleItems, EveryModuleItemPasses) {
    ModuleItemsOn();
    OperatorAnswers();
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 120000));
    ASSERT_TRUE(RunUntilIdle(0));

    EXPECT_EQ(heardAfterPlayback_.load(), 1);
    ExpectPlayed(0);
    EXPECT_EQ(batteryDialogs_.load(), 1);
    const std::vector<std::string> passed = Cell(0).Texts(1);
    for (const char* text : {"音频检测成功！", "4G模块检测合格", "蓝牙模块测试成功",
                             "G-Sensor检测合格", "DANA验证成功!", "电池管理芯片检测合格"}) {
        EXPECT_TRUE(Has(passed, text)) << text;
    }
    EXPECT_EQ(Cell(0).Texts(0), std::vector<std::string>{});
    const std::vector<std::string> info = Cell(0).Results(5);
    for (const char* line : {"IMEI:866123045678900", "ICCID:89860312345678901230",
                             "ATI:EC200AEUHAR01A01M16", "中国电信"}) {
        EXPECT_TRUE(Has(info, line)) << line;
    }
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});

    // The day's ICCID list got the camera's line.
    std::ifstream list(Work("Save4GICCIDDir/" + pl::FormatLocalTime("%Y-%m-%d") + "_4GICCID.txt"));
    std::stringstream text;
    text << list.rdbuf();
    EXPECT_NE(text.str().find("\t89860312345678901230\t866123045678900\t"), std::string::npos)
        << text.str();
}

}  // namespace
}  // namespace modulestest
