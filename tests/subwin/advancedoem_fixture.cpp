/*
 * Builds the station file that the window reads, and holds a test back until the window's fetch
 * workers have ended.
 */
#include "advancedoem_fixture.h"

namespace subwin {

const char* const kOemLists =
    "[IRCUTmode]\r\nm0=自动\r\nm1=手动\r\n"
    "[AFType]\r\nType1=AF-A\r\nType2=AF-B\r\nType3=AF-C\r\n"
    "[AFTypeIndex]\r\nTypeIndex1=11\r\nTypeIndex2=12\r\nTypeIndex3=13\r\n"
    "[PirTriggerWay]\r\np0=单次\r\np1=连续\r\n"
    "[HZ]\r\nhz0=50HZ\r\nhz1=60HZ\r\n"
    "[OemDeviceName]\r\ndeviceName0=CamA\r\ndeviceName1=CamB\r\n"
    "[OemLDC]\r\nLDC0=关闭\r\nLDC1=开启\r\n"
    "[MicrophoneType]\r\nmic0=驻极体\r\nmic1=硅麦\r\n";

void AdvancedOemTest::OemStation(std::string_view oemKeys, std::string_view more,
                                 std::string_view host) {
    // The given keys follow the section's own lines, so a badvanced among them comes second and
    // the fixture's "false" is the one read back.
    std::string text = settingswin::With(
        settingswin::kStation, "[AdvancedOEM]\r\nbHavePR=1\r\nbadvanced=false\r\n",
        "[AdvancedOEM]\r\nbHavePR=1\r\nbadvanced=false\r\n" + std::string(oemKeys));
    text += more;
    if (!host.empty()) {
        text += "[RecordServer]\r\nHost=" + std::string(host) + "\r\n";
    }
    WriteStation(text);
}

void AdvancedOemTest::WaitForFetches() {
    // Workers first, then Settle: once none runs, nothing new can be posted behind it.
    EXPECT_TRUE(WaitFor([] { return CAdvancedOEMParam::FetchesRunning() == 0; }, 3000));
    Settle();
}

void AdvancedOemTest::TearDown() {
    WaitForFetches();
    SubWindowTest::TearDown();
}

qvcommon::HttpBudgets AdvancedOemTest::ShortBudgets() {
    // One connect, one send and one receive add up to 900 ms, well within the 3000 ms
    // WaitForFetches allows.
    qvcommon::HttpBudgets b;
    b.connectMs = 300;
    b.connectAttempts = 1;
    b.sendMs = 300;
    b.receiveMs = 300;
    return b;
}

}  // namespace subwin
