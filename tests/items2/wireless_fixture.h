// The station harness for the Wi-Fi module and MAC items: a module-test
// fake whose starters run real threads on the manual clock (or fail to
// create them, as the starter does when the system has no thread left), and
// a production fake whose efuse read and burn go to the simulated camera,
// whose factory profile keeps the efuse MAC as one-time memory.
#pragma once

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

namespace wirelesstest {

using Flag = CDevTestSession::Flag;

// Camera 0's wired MAC and a wireless MAC of no legal head.
inline constexpr char kWired[] = "00:11:22:33:44:50";
inline constexpr char kPlain[] = "00:11:22:33:44:56";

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

}  // namespace wirelesstest
