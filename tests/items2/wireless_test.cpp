// Whole simulated cameras through the Wi-Fi module waits and the MAC items:
// the real item bodies against the simulator's factory profile (its efuse
// MAC is one-time memory), a module-test fake whose starters run real
// threads on the manual clock (or fail to create them, as the starter does
// when the system has no thread left), and a production fake whose efuse
// read and burn go to the simulated camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "camsim/factory.h"
#include "common/httpauth.h"
#include "pl/str.h"
#include "pl/thread.h"
#include "pl/time.h"
#include "production/macwrite.h"
#include "qvtest/station.h"
#include "session/moduletestsprovider.h"
#include "session/productionprovider.h"
#include "session/prompts.h"
#include "settings/checkoptions.h"

namespace {

using Flag = CDevTestSession::Flag;

enum class Module { Passes, Fails, NoThread };

// The module tests as the starters' contract has them: switch off, nothing;
// else the done flag cleared and a thread started that takes `testMs` of
// clock time, writes the verdict (and on failure both failure flags), then
// the done flag; when the thread cannot be created the done flag is set
// back and nothing else happens.
class WifiModules : public sessiontest::FakeModuleTests {
  public:
    void StartWifiModuleTestThread(CDevTestSession& s) override {
        Add("StartWifiModuleTestThread");
        Start(s, s.bWIFIModule, s.m_nWIFIModuleResult, s.m_bWifiModuleDone,
              wifi[s.m_nWndIndex].load());
    }
    void StartNetWifiModuleTestThread(CDevTestSession& s) override {
        Add("StartNetWifiModuleTestThread");
        Start(s, s.bNetWIFIModule, s.m_nNetWIFIModuleResult, s.m_bNetWifiModuleDone,
              netWifi[s.m_nWndIndex].load());
    }
    void SetAll(Module wifiOutcome, Module netOutcome) {
        for (int i = 0; i < 4; ++i) {
            wifi[i] = wifiOutcome;
            netWifi[i] = netOutcome;
        }
    }

    std::array<std::atomic<Module>, 4> wifi{};
    std::array<std::atomic<Module>, 4> netWifi{};
    std::atomic<int> testMs{3000};
    std::atomic<int> live{0};

  private:
    void Start(CDevTestSession& s, int on, Flag& verdict, Flag& done, Module outcome) {
        if (on == 0) {
            return;
        }
        done = 0;
        if (outcome == Module::NoThread) {
            pl::test::FailNextThreadCreation(1);
        }
        live.fetch_add(1);
        const int ms = testMs.load();
        auto thread = pl::Thread::Begin(
            [this, &s, &verdict, &done, outcome, ms]() -> unsigned {
                for (int waited = 0; waited < ms && s.m_bTestRunning.load() != 0; waited += 100) {
                    pl::Sleep(100);
                }
                if (s.m_bTestRunning.load() != 0) {
                    verdict = outcome == Module::Passes ? 0 : 1;
                    if (outcome != Module::Passes) {
                        s.m_nLastResult = 1;
                        s.m_bRetestFailed = 1;
                    }
                }
                done = 1;
                live.fetch_sub(1);
                return 0;
            },
            true, "WifiModuleFake");
        if (!thread) {
            live.fetch_sub(1);
            done = 1;
            return;
        }
        thread->Resume();
    }
};

enum class Burn { Writes, Refused, WritesUnconfirmed };

// The efuse read and the burn against the simulated camera (on its own
// port: the harness's cameras do not listen on 80). The burn stands for the
// factory server's allocation: it is recorded as "BurnSeparateWmac" and,
// unless refused, writes `serverMac` into the camera's one-time memory.
class EfuseProduction : public sessiontest::FakeProduction {
  public:
    bool GetWirelessMac(CDevTestSession& s, const std::string&, std::string& mac) override {
        Add("GetWirelessMac");
        std::string reply;
        const int rc = s.HttpGet(kSetMacPath, GetHttpAuthorization(), "", reply);
        return ReadGetMacReply(rc == 0 ? 200 : rc, reply, mac);
    }
    bool BurnSeparateWmac(CDevTestSession& s, std::string& mac, std::string& failure) override {
        Add("BurnSeparateWmac");
        mac = serverMac;
        failure.clear();
        if (burn == Burn::Refused) {
            failure = refusal;
            return false;
        }
        // A camera whose read-back differs in letter case: the MAC is in
        // the efuse, the burn reports a mismatch.
        const std::string written =
            burn == Burn::WritesUnconfirmed ? pl::str::MakeLower(serverMac) : serverMac;
        std::string reply;
        const int rc = s.HttpPut(kSetMacPath, GetHttpAuthorization(), SetMacBody(written), reply);
        if (rc != 0 || !JudgeSetMacReply(200, reply, written)) {
            failure = "无线MAC烧录失败";
            return false;
        }
        if (burn == Burn::WritesUnconfirmed) {
            failure = "烧录后复检无线MAC不匹配";
            return false;
        }
        return true;
    }

    std::atomic<Burn> burn{Burn::Writes};
    std::string serverMac = "0E:A4:7D:AA:BB:CC";
    std::string refusal;
};

class WirelessItems : public qvtest::StationTest {
  protected:
    void SetUp() override {
        StationTest::SetUp();
        SetModuleTestsProvider(&wifi_);
        SetProductionProvider(&efuse_);
    }
    void TearDown() override {
        for (qvtest::StationCell& cell : cells_) {
            if (cell.session) {
                cell.session->m_bTestRunning = 0;
            }
        }
        EXPECT_TRUE(RunUntil([&] { return wifi_.live.load() == 0; }, 60000));
        StationTest::TearDown();
    }

    // Only the items of a test on; the 4G item (passing) keeps the run
    // going when no Wi-Fi module is on.
    void Switches(bool wifiModule, bool netWifiModule, bool wifiMac) {
        EditOptions([=](CCheckOptions& o) {
            o.bDevID = 0;
            o.bSDCard = 0;
            o.bLed = 0;
            o.bWIFIModule = wifiModule ? 1 : 0;
            o.bNetWIFIModule = netWifiModule ? 1 : 0;
            o.bwifimac = wifiMac ? 1 : 0;
        });
        WriteIni({"[IPCChecParam]", "bTest4G=1"});
    }
    void MacSettings(bool burn, const std::string& heads, const std::string& wired) {
        WriteIni({"[IPCChecParam]", std::string("bBurnWMAC=") + (burn ? "TRUE" : "false"),
                  "sdovbeginmac=" + heads, "wiredbeginmac=" + wired});
    }
    void CameraMacs(int w, const std::string& wired, const std::string& wireless,
                    const std::string& efuse) {
        camsim::Identity id = Camera(w).State().GetIdentity();
        id.mac = wired;
        id.wirelessMac = wireless;
        Camera(w).State().SetIdentity(id);
        camsim::SetEfuseMac(Camera(w).State(), efuse);
    }
    // The retest prompt: "重测" the first time (after `between` ran), then
    // "次品处理".
    void RetestOnce(std::function<void(CDevTestSession&)> between = {}) {
        OperatorPrompts p;
        p.retest = [this, between](CDevTestSession& s, const std::string&, bool) {
            if (retestPrompts_.fetch_add(1) == 0) {
                if (between) {
                    between(s);
                }
                return pl::IDOK;
            }
            return pl::IDCANCEL;
        };
        SetOperatorPrompts(p);
    }
    void Run(int w = 0, int finishes = 1) {
        Connect(w);
        ASSERT_TRUE(RunUntil([&] { return Finishes(w) >= finishes; }, 120000));
        ASSERT_TRUE(RunUntilIdle(w));
    }
    static int Count(const std::vector<std::string>& lines, const std::string& text) {
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& text) {
        return Count(lines, text) > 0;
    }
    // The list lines of the MAC items, in order.
    static std::vector<std::string> MacLines(const std::vector<std::string>& lines) {
        std::vector<std::string> out;
        for (const std::string& line : lines) {
            if (line.find("MAC") != std::string::npos || line.find("Mac") != std::string::npos) {
                out.push_back(line);
            }
        }
        return out;
    }
    int Requests(int w, const std::string& method, const std::string& target) {
        int n = 0;
        for (const camsim::Request& r : Camera(w).Log().Snapshot()) {
            n += r.method == method && r.target == target ? 1 : 0;
        }
        return n;
    }

    WifiModules wifi_;
    EfuseProduction efuse_;
    std::atomic<int> retestPrompts_{0};
};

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
// overlay exit and one failed finish; the test thread does not wait for the
// module thread.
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

const char kWired[] = "00:11:22:33:44:50";
const char kPlain[] = "00:11:22:33:44:56";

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
    Session(0).SetStepBody(2, [this](CDevTestSession& s) {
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
