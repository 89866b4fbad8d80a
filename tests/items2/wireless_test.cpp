// Whole simulated cameras through the Wi-Fi module waits and the MAC items:
// the real item bodies against the simulator's factory profile, the module
// threads of the fake provider, the efuse read and burn of the production
// fake (wireless_fixture.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "wireless_fixture.h"

namespace {

using namespace wirelesstest;

// --- Wi-Fi modules ----------------------------------------------------------------------------

struct ModuleCase {
    const char* name;
    Module wifi, netWifi;
    const char* failedLine;  // the item's own line, nullptr: none
    bool passes;
};

void PrintTo(const ModuleCase& c, std::ostream* os) {
    *os << c.name;
}

class WifiModuleItems : public WirelessItems, public ::testing::WithParamInterface<ModuleCase> {};

// Guards the wait on the module threads and the thread that never started:
// that item fails once (its line, its verdict, the camera), never passes
// undecided.
TEST_P(WifiModuleItems, VerdictAfterTheThreadsDoneFlag) {
    const ModuleCase c = GetParam();
    Switches(true, true, false);
    wifi_.SetAll(c.wifi, c.netWifi);
    Run();
    CDevTestSession& s = Session(0);
    EXPECT_EQ(wifi_.Count("StartWifiModuleTestThread"), 1);
    EXPECT_EQ(wifi_.Count("StartNetWifiModuleTestThread"), 1);
    EXPECT_EQ(s.m_nWIFIModuleResult.load(), c.wifi == Module::Passes ? 0 : 1);
    EXPECT_EQ(s.m_nNetWIFIModuleResult.load(), c.netWifi == Module::Passes ? 0 : 1);
    EXPECT_EQ(s.m_bWifiModuleDone.load(), 1);
    EXPECT_EQ(s.m_bNetWifiModuleDone.load(), 1);
    const std::vector<std::string> failed = Cell(0).Texts(0);
    for (const char* line : {"创建WIFI模块测试线程失败", "创建上网WIFI模块测试线程失败"}) {
        const bool expected = c.failedLine != nullptr && std::string(line) == c.failedLine;
        EXPECT_EQ(Count(failed, line), expected ? 1 : 0) << line;
        EXPECT_EQ(LogCount(line), expected ? 1 : 0) << line;
    }
    EXPECT_EQ(FinishResults(0), std::vector<bool>{c.passes});
}

INSTANTIATE_TEST_SUITE_P(
    Threads, WifiModuleItems,
    ::testing::Values(ModuleCase{"both pass", Module::Passes, Module::Passes, nullptr, true},
                      ModuleCase{"module fails", Module::Fails, Module::Passes, nullptr, false},
                      ModuleCase{"no thread", Module::NoThread, Module::Passes,
                                 "创建WIFI模块测试线程失败", false},
                      ModuleCase{"no internet thread", Module::Passes, Module::NoThread,
                                 "创建上网WIFI模块测试线程失败", false}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// Guards the exit while a module test runs: the item's own log line, the
// overlay exit and one failed finish, after the module thread has ended.
TEST_F(WirelessItems, UnplugDuringTheModuleTestEndsFailedOnce) {
    Switches(true, false, false);
    wifi_.testMs = 600000;
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return wifi_.Count("StartWifiModuleTestThread") == 1; }, 60000));
    RunUntil([] { return false; }, 2000);  // the test thread waits on the done flag
    EXPECT_EQ(Finishes(0), 0);
    Unplug(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(LogCount("设备断开，退出WIFI测试"), 1);
    EXPECT_EQ(Count(Cell(0).Texts(0), "网络断开，检测退出"), 1);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    EXPECT_EQ(wifi_.Count("StartNetWifiModuleTestThread"), 0);
}

struct RetestModuleCase {
    const char* name;
    Module retest;
    std::vector<bool> finishes;
    int noThreadLines;
};

void PrintTo(const RetestModuleCase& c, std::ostream* os) {
    *os << c.name;
}

class WifiModuleRetest : public WirelessItems,
                         public ::testing::WithParamInterface<RetestModuleCase> {};

// Guards the retest of a failed module: the thread runs again and decides;
// a thread that cannot be created then fails the retest too instead of
// leaving the run's verdict without the retest's failure flag.
TEST_P(WifiModuleRetest, TheFailedModuleRunsAgain) {
    const RetestModuleCase c = GetParam();
    Switches(true, false, false);
    wifi_.SetAll(Module::Fails, Module::Passes);
    RetestOnce([this, c](CDevTestSession&) { wifi_.wifi[0] = c.retest; });
    Run(0, 2);
    EXPECT_EQ(wifi_.Count("StartWifiModuleTestThread"), 2);
    EXPECT_EQ(FinishResults(0), c.finishes);
    EXPECT_EQ(Count(Cell(0).Texts(0), "创建WIFI模块测试线程失败"), c.noThreadLines);
}

INSTANTIATE_TEST_SUITE_P(
    Retest, WifiModuleRetest,
    ::testing::Values(RetestModuleCase{"passes", Module::Passes, {false, true}, 0},
                      RetestModuleCase{"no_thread", Module::NoThread, {false, false}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// --- MAC burn and checks ----------------------------------------------------------------------

struct MacCase {
    const char* name;
    bool burn, wifiMac;
    const char* heads;      // sdovbeginmac
    const char* wiredHead;  // wiredbeginmac ("": no wired check)
    const char* efuse;      // the camera's one-time memory ("": blank)
    const char* wireless;   // the device information's wireless MAC
    const char* wired;      // and its wired MAC
    Burn burnAnswer;
    const char* refusal;
    std::vector<std::string> passed, failed;  // the MAC items' list lines, in order
    int allocations, efuseWrites;
    bool passes;
};

const MacCase kMacCases[] = {
    {"efuse holds a legal head: no burn",
     true,
     true,
     "0E:A4:7D",
     "",
     "0E:A4:7D:01:02:03",
     kPlain,
     kWired,
     Burn::Writes,
     "",
     {"无线MAC已烧录过", "设备无线Mac地址校验成功"},
     {},
     0,
     0,
     true},
    {"efuse head in lower case: still no second burn",
     true,
     true,
     "0E:A4:7D",
     "",
     "0e:a4:7d:01:02:03",
     kPlain,
     kWired,
     Burn::Writes,
     "",
     {"无线MAC已烧录过", "设备无线Mac地址校验成功"},
     {},
     0,
     0,
     true},
    {"no head configured: nothing burned",
     true,
     false,
     "",
     "",
     "",
     kPlain,
     kWired,
     Burn::Writes,
     "",
     {},
     {"无线MAC校验异常，未烧录"},
     0,
     0,
     false},
    {"blank efuse: burned, the check uses the new MAC",
     true,
     true,
     "0E:A4:7D",
     "",
     "",
     kPlain,
     kWired,
     Burn::Writes,
     "",
     {"无线MAC烧录成功", "设备无线Mac地址校验成功"},
     {},
     1,
     1,
     true},
    {"burn refused without a reason",
     true,
     true,
     "0E:A4:7D",
     "",
     "",
     kPlain,
     kWired,
     Burn::Refused,
     "",
     {},
     {"无线MAC烧录失败", "无线Mac地址校验失败,合法头:0E:A4:7D,"},
     1,
     0,
     false},
    {"burn refused with its reason",
     true,
     false,
     "0E:A4:7D",
     "",
     "",
     kPlain,
     kWired,
     Burn::Refused,
     "下载的无线MAC错误",
     {},
     {"下载的无线MAC错误"},
     1,
     0,
     false},
    {"first of two heads",
     false,
     true,
     "0E:A4:7D,0a:6e:c3",
     "",
     "",
     "0E:A4:7D:11:22:33",
     kWired,
     Burn::Writes,
     "",
     {"设备无线Mac地址校验成功"},
     {},
     0,
     0,
     true},
    {"second of two heads, read in lower case",
     false,
     true,
     "0E:A4:7D,0a:6e:c3",
     "",
     "",
     "0a:6e:c3:11:22:33",
     kWired,
     Burn::Writes,
     "",
     {"设备无线Mac地址校验成功"},
     {},
     0,
     0,
     true},
    {"illegal head",
     false,
     true,
     "0E:A4:7D",
     "",
     "",
     kPlain,
     kWired,
     Burn::Writes,
     "",
     {},
     {"无线Mac地址校验失败,合法头:0E:A4:7D,"},
     0,
     0,
     false},
    {"text shorter than a head",
     false,
     true,
     "0E:A4:7D",
     "",
     "",
     "7D",
     kWired,
     Burn::Writes,
     "",
     {},
     {"无线Mac地址校验失败,合法头:0E:A4:7D,"},
     0,
     0,
     false},
    {"no wireless MAC",
     false,
     true,
     "0E:A4:7D",
     "",
     "",
     "",
     kWired,
     Burn::Writes,
     "",
     {},
     {"未获得设备无线Mac地址"},
     0,
     0,
     false},
    {"wired head equal but for case",
     false,
     false,
     "",
     "00:11:22",
     "",
     kPlain,
     "00:11:22:33:44:50",
     Burn::Writes,
     "",
     {"设备Mac地址校验成功"},
     {},
     0,
     0,
     true},
    {"wired head in lower-case setting",
     false,
     false,
     "",
     "0a:6e:c3",
     "",
     kPlain,
     "0A:6E:C3:00:00:01",
     Burn::Writes,
     "",
     {"设备Mac地址校验成功"},
     {},
     0,
     0,
     true},
    {"wired head differs",
     false,
     false,
     "",
     "00:11:23",
     "",
     kPlain,
     kWired,
     Burn::Writes,
     "",
     {},
     {"有线Mac校验失败"},
     0,
     0,
     false},
    {"two wired heads fail every camera",
     false,
     false,
     "",
     "00:11:22,00:11:23",
     "",
     kPlain,
     kWired,
     Burn::Writes,
     "",
     {},
     {"有线Mac校验失败"},
     0,
     0,
     false},
    {"no wired MAC",
     false,
     false,
     "",
     "00:11:22",
     "",
     kPlain,
     "",
     Burn::Writes,
     "",
     {},
     {"未获得设备有线Mac地址"},
     0,
     0,
     false},
    {"all three pass together",
     true,
     true,
     "0E:A4:7D",
     "00:11:22",
     "",
     kPlain,
     kWired,
     Burn::Writes,
     "",
     {"无线MAC烧录成功", "设备无线Mac地址校验成功", "设备Mac地址校验成功"},
     {},
     1,
     1,
     true},
};

void PrintTo(const MacCase& c, std::ostream* os) {
    *os << c.name;
}

class MacItems : public WirelessItems, public ::testing::WithParamInterface<MacCase> {};

// Guards the burn's three roads (already burned, cannot check, burn), the
// heads list with letter case, the wired head compared with the whole
// setting, and the one read of the efuse per step (no more requests to the
// one-time memory than the burn needs).
TEST_P(MacItems, BurnAndChecks) {
    const MacCase c = GetParam();
    Switches(false, false, c.wifiMac);
    MacSettings(c.burn, c.heads, c.wiredHead);
    CameraMacs(0, c.wired, c.wireless, c.efuse);
    efuse_.burn = c.burnAnswer;
    efuse_.refusal = c.refusal;
    Run();
    EXPECT_EQ(MacLines(Cell(0).Texts(1)), c.passed);
    EXPECT_EQ(MacLines(Cell(0).Texts(0)), c.failed);
    EXPECT_EQ(efuse_.Count("BurnSeparateWmac"), c.allocations);
    EXPECT_EQ(camsim::EfuseMacWrites(Camera(0).State()), c.efuseWrites);
    // The efuse is read before the burn and after it, only when a burn is
    // configured.
    EXPECT_EQ(Requests(0, "GET", kSetMacPath), c.burn ? 2 : 0);
    // The heads are built once per run, when one of the wireless items is on.
    const std::string heads = "= 无线MAC校验头：" + pl::str::MakeUpper(c.heads) + ",\r\n";
    EXPECT_EQ(LogCount(heads), c.burn || c.wifiMac ? 1 : 0);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{c.passes});
}

INSTANTIATE_TEST_SUITE_P(Cases, MacItems, ::testing::ValuesIn(kMacCases), [](const auto& info) {
    std::string name;
    for (const char ch : std::string(info.param.name)) {
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
});

// Guards the one-time memory across a retest: the run's burn wrote the MAC
// but reported a failure; the retest finds the legal head (read back in
// lower case) and burns nothing more.
TEST_F(WirelessItems, RetestNeverBurnsTwice) {
    Switches(false, false, true);
    MacSettings(true, "0E:A4:7D", "");
    CameraMacs(0, kWired, kPlain, "");
    efuse_.burn = Burn::WritesUnconfirmed;
    RetestOnce();
    Run(0, 2);
    EXPECT_EQ(efuse_.Count("BurnSeparateWmac"), 1);
    EXPECT_EQ(camsim::EfuseMacWrites(Camera(0).State()), 1);
    EXPECT_EQ(camsim::EfuseMacText(Camera(0).State()), "0e:a4:7d:aa:bb:cc");
    EXPECT_TRUE(Has(Cell(0).Texts(0), "烧录后复检无线MAC不匹配"));
    EXPECT_EQ(Count(Cell(0).Texts(1), "无线MAC已烧录过"), 1);
    // The run's wireless check already used the burned MAC.
    EXPECT_EQ(Session(0).m_sCheckedWirelessMac, "0E:A4:7D:AA:BB:CC");
    EXPECT_EQ(FinishResults(0), (std::vector<bool>{false, true}));
}

// Guards the hand-over in the retest's order (Bluetooth, burn, checks): the
// burn refused in the run succeeds in the retest, and the wireless check
// that follows uses the MAC just burned, read once more.
TEST_F(WirelessItems, RetestBurnsAndChecksTheNewMac) {
    Switches(false, false, true);
    MacSettings(true, "0E:A4:7D", "");
    CameraMacs(0, kWired, kPlain, "");
    efuse_.burn = Burn::Refused;
    RetestOnce([this](CDevTestSession&) { efuse_.burn = Burn::Writes; });
    Run(0, 2);
    EXPECT_EQ(efuse_.Count("BurnSeparateWmac"), 2);
    EXPECT_EQ(camsim::EfuseMacWrites(Camera(0).State()), 1);
    EXPECT_EQ(Requests(0, "GET", kSetMacPath), 4);  // before and after each burn
    EXPECT_EQ(
        MacLines(Cell(0).Texts(0)),
        (std::vector<std::string>{"无线MAC烧录失败", "无线Mac地址校验失败,合法头:0E:A4:7D,"}));
    EXPECT_EQ(MacLines(Cell(0).Texts(1)),
              (std::vector<std::string>{"无线MAC烧录成功", "设备无线Mac地址校验成功"}));
    EXPECT_EQ(Session(0).m_sCheckedWirelessMac, kPlain);  // the run's
    EXPECT_EQ(FinishResults(0), (std::vector<bool>{false, true}));
}

// Guards the retest's wireless check: either of two heads passes, the
// retest's own start line, and the run's checked MAC kept.
TEST_F(WirelessItems, RetestChecksTheWirelessMacAgain) {
    Switches(false, false, true);
    MacSettings(false, "0E:A4:7D,0a:6e:c3", "");
    CameraMacs(0, kWired, kPlain, "");
    RetestOnce([this](CDevTestSession&) { CameraMacs(0, kWired, "0A:6E:C3:01:02:03", ""); });
    Run(0, 2);
    EXPECT_EQ(MacLines(Cell(0).Texts(0)),
              std::vector<std::string>{"无线Mac地址校验失败,合法头:0E:A4:7D,0A:6E:C3,"});
    EXPECT_EQ(Count(Cell(0).Texts(1), "设备无线Mac地址校验成功"), 1);
    EXPECT_EQ(LogCount("= 开始校验无线Mac地址:\r\n"), 1);  // the retest's start line
    EXPECT_EQ(Session(0).m_sCheckedWirelessMac, kPlain);
    EXPECT_EQ(FinishResults(0), (std::vector<bool>{false, true}));
}

// Guards a camera lost before the MAC items: nothing read, nothing burned,
// nothing passes, one failed finish.
TEST_F(WirelessItems, LostCameraBurnsNothingAndPassesNothing) {
    Switches(false, false, true);
    MacSettings(true, "0E:A4:7D", "00:11:22");
    CameraMacs(0, kWired, kPlain, "");
    // Lost in the step just before the MAC items (stitching, which checks
    // the camera first; the audio step would end the run earlier).
    EditOptions([](CCheckOptions& o) { o.bStitching = 1; });
    Session(0).SetStepBody(27, [this](CDevTestSession& s) {
        // The connection thread's view of an unplugged camera.
        Camera(0).SetMode(camsim::Mode::Refuse);
        s.m_bTestRunning = 0;
        return StepEnd::Done;
    });
    Run();
    EXPECT_EQ(efuse_.Count("BurnSeparateWmac"), 0);
    EXPECT_EQ(MacLines(Cell(0).Texts(1)), std::vector<std::string>{});
    EXPECT_EQ(MacLines(Cell(0).Texts(0)),
              (std::vector<std::string>{"无线MAC校验异常，未烧录", "未获得设备无线Mac地址",
                                        "未获得设备有线Mac地址"}));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

}  // namespace
