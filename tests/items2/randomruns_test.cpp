// Seeded randomised runs of a whole station with every switch on: four
// cameras whose simulators answer each request at random (the route's own
// answer, 404, 401, 500, garbage, silence or a reset; each camera its own
// fault rate), an operator who answers every prompt and box at random and
// sometimes asks for a retest. Whatever happens, each window's camera ends
// in exactly one finish per run and retest, or in one of the run's early
// exits before its test counter; a passed camera has no failed verdict; the
// station's counts add up; no thread, timer, lock, scanning mark or QR
// window is left behind.
//
// The seed is in each failure's trace; QV_RANDOM_SEED=<n> runs that seed
// alone. It replays the simulators' answers to each target and the
// operator's choices in order; how many polls fit into a countdown still
// depends on the threads' timing, so a replay is close, not exact.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "allswitches_fixture.h"
#include "common/camerarequest.h"
#include "pl/codepage.h"
#include "pl/usermessage.h"
#include "pl/win.h"
#include "session/prompts.h"

namespace {

using namespace wirelesstest;
using S = CDevTestSession;

// The first seed's run once found a fault (a retest's failed finish starting
// the next retest while the retest before it still ended).
std::vector<std::uint64_t> Seeds() {
    if (const char* chosen = std::getenv("QV_RANDOM_SEED"); chosen != nullptr && *chosen != 0) {
        return {std::strtoull(chosen, nullptr, 0)};
    }
    static constexpr std::uint64_t kSeeds[] = {0x5eed01, 0x5eed02, 0x5eed03, 0x5eed04, 0x5eed05};
#if defined(__SANITIZE_THREAD__)
    constexpr size_t kRuns = 1;
#elif defined(__SANITIZE_ADDRESS__)
    constexpr size_t kRuns = 2;
#else
    constexpr size_t kRuns = 5;
#endif
    return std::vector<std::uint64_t>(kSeeds, kSeeds + kRuns);
}

// The verdicts of the items a station with every switch on judges.
#define VERDICT(member) \
    { #member, &S::member }
const struct {
    const char* name;
    S::Flag S::*member;
} kVerdicts[] = {
    VERDICT(m_nDevIDResult),
    VERDICT(m_nDevVersionResult),
    VERDICT(m_nEncryptionChipResult),
    VERDICT(m_nDANAResult),
    VERDICT(m_nNetworkResult),
    VERDICT(m_nReleaseDateResult),
    VERDICT(m_nCustomVoiceResult),
    VERDICT(m_nAdvancedResult),
    VERDICT(m_nCapabilitiesResult),
    VERDICT(m_nCloudSimResult),
    VERDICT(m_nPowerShowResult),
    VERDICT(m_nVideoStreamSetResult),
    VERDICT(m_nLedResult),
    VERDICT(m_nPIRResult),
    VERDICT(m_nAudioResult),
    VERDICT(m_nRecKeyResult),
    VERDICT(m_nMCKeyResult),
    VERDICT(m_nCallKeyResult),
    VERDICT(m_nWIFIModuleResult),
    VERDICT(m_nNetWIFIModuleResult),
    VERDICT(m_nGSensorResult),
    VERDICT(m_nStitchingResult),
    VERDICT(m_nBurnWMacResult),
    VERDICT(m_nWifiMacResult),
    VERDICT(m_nWiredMacResult),
    VERDICT(m_nBluetoothResult),
    VERDICT(m_nValidAreaResult),
    VERDICT(m_nYTCtrlResult),
    VERDICT(m_nInfraRedLightResult),
    VERDICT(m_nWhiteLightResult),
    VERDICT(m_nAlarmLightResult),
    VERDICT(m_nBatteryChipResult),
    VERDICT(m_nScanCodeResult),
    VERDICT(m_nResetKeyResult),
    VERDICT(m_n4GResult),
    VERDICT(m_nSDCardResult),
    VERDICT(m_nSDVideoDelResult),
    VERDICT(m_nSDFormatResult),
};
#undef VERDICT

// The test counter's status line: the run got past its early exits.
constexpr char kCounterLine[] = "==========第[ ";

class RandomRuns : public EverySwitchStation, public ::testing::WithParamInterface<std::uint64_t> {
  protected:
    void SetUp() override {
        EverySwitchStation::SetUp();
        seed_ = GetParam();
        for (int w = 0; w < 4; ++w) {
            random_[w].seed(seed_ * 8 + static_cast<std::uint64_t>(w));
            calibration_[w].seed(seed_ * 8 + 4 + static_cast<std::uint64_t>(w));
        }
        boxRandom_.seed(~seed_);
        // Camera request budgets of 100 to 300 ms: silence and resets cost
        // little.
        qvcommon::CameraHttpTuning tuning;
        const std::uint32_t budget = 100 + static_cast<std::uint32_t>(seed_ % 201);
        tuning.budgets.connectMs = budget;
        tuning.budgets.sendMs = budget;
        tuning.budgets.receiveMs = budget;
        qvcommon::SetCameraHttpTuning(tuning);
        // A run waits out many silent requests, each in real time.
        SetRunUntilRealCap(240000);
        // Boxes of the session (pl::ShowUserMessage) answered at random.
        pl::SetUserMessageHandler([this](std::string_view text, std::string_view, unsigned) {
            std::lock_guard<std::mutex> lock(boxMutex_);
            boxes_.emplace_back(text);
            return boxRandom_() % 2 == 0 ? pl::IDOK : pl::IDCANCEL;
        });
    }

    // A number below `bound` from the window's generator.
    int Draw(int w, int bound) {
        std::lock_guard<std::mutex> lock(randomMutex_);
        return static_cast<int>(random_[w]() % static_cast<std::uint64_t>(bound));
    }
    bool Pass(int w) { return Draw(w, 4) != 0; }  // the operator says 合格 three times in four

    // Every camera's simulator behind a fault layer of its own seed and
    // rate (from about one fault in 170 requests to three in four).
    void ChaoticCameras() {
        static constexpr unsigned kRouteWeights[] = {1000, 150, 40, 2};
        for (int w = 0; w < 4; ++w) {
            camsim::ChaosPolicy chaos;
            chaos.seed = seed_ ^ (0x9e3779b97f4a7c15ULL * static_cast<std::uint64_t>(w + 1));
            chaos.weights = camsim::ChaosPolicy::Faulty(kRouteWeights[Draw(w, 4)]);
            Camera(w).SetChaos(chaos);
        }
    }

    void RandomOperator() {
        OperatorPrompts p;
        p.led = [this](S& s) {
            const bool on = Pass(s.m_nWndIndex);
            s.OnLedVerdict(on ? 1 : 0);
            return on ? pl::IDOK : pl::IDCANCEL;
        };
        p.audio = [this](S& s) {
            if (Pass(s.m_nWndIndex)) {
                s.OnAudioConfirmed();
                return pl::IDOK;
            }
            s.OnAudioFailed();
            return pl::IDCANCEL;
        };
        p.irCut = [this](S& s) {
            const bool ok = Pass(s.m_nWndIndex);
            s.OnIrCutVerdict(ok ? 1 : 0);
            return ok ? pl::IDOK : pl::IDCANCEL;
        };
        // 合格, 不合格 or 人工测试 (the manual dialog then decides).
        p.ptzResult = [this](S& s) {
            switch (Draw(s.m_nWndIndex, 3)) {
                case 0:
                    s.SetPtzVerdict(0, 0);
                    break;
                case 1:
                    s.SetPtzVerdict(1, 0);
                    break;
                default:
                    s.SetPtzVerdict(1, 1);
                    break;
            }
            return pl::IDCANCEL;
        };
        p.ptzDialog = [this](S& s, int, int) {
            const bool ok = Pass(s.m_nWndIndex);
            s.SetPtzVerdict(ok ? 0 : 1, 0);
            return ok ? pl::IDOK : pl::IDCANCEL;
        };
        p.light = [this](S& s, const LightPromptArgs& args) {
            const int verdict = Pass(s.m_nWndIndex) ? 0 : 1;
            if (args.lightKind == "WhiteLight") {
                s.SetWhiteLightVerdict(verdict);
            } else if (args.lightKind == "AlarmLight") {
                s.SetAlarmLightVerdict(verdict);
            } else {
                s.SetIrLightVerdict(verdict);
            }
            return verdict == 0 ? pl::IDOK : pl::IDCANCEL;
        };
        p.tipsBox = [this](S& s, const TipsBoxArgs&) {
            return Pass(s.m_nWndIndex) ? pl::IDOK : pl::IDCANCEL;
        };
        // "重测" at most twice per camera.
        p.retest = [this](S& s, const std::string&, bool) {
            const int w = s.m_nWndIndex;
            if (retests_[w].load() < 2 && Draw(w, 2) == 0) {
                retests_[w]++;
                return pl::IDOK;
            }
            return pl::IDCANCEL;
        };
        p.label = [](S&, const std::string&) { return pl::IDOK; };
        p.qrWindow = [this](bool show) { qrShown_ = show; };
        SetOperatorPrompts(p);
        for (int w = 0; w < 4; ++w) {
            CameraMacs(w, "00:11:22:33:44:5" + std::to_string(w), kPlain, "");
            // The operator closes the battery window with 合格 or 不合格.
            Session(w).SetStepBody(8, [this](S& s) {
                s.SetBatteryVerdict(Pass(s.m_nWndIndex) ? 0 : 1);
                return StepEnd::Done;
            });
            PressKeysAndShowQr(w);
        }
    }

    // Drives the station until every window's camera is done and every
    // session thread has ended; a calibration that waits gets its verdict
    // through ApplyValidAreaParams at random, else it times out.
    bool RunToTheEnd() {
        std::array<int, 4> calibrated{};
        return RunUntil(
            [&] {
                bool idle = true;
                for (int w = 0; w < 4; ++w) {
                    const int waiting = Calibrations(w);
                    if (waiting > calibrated[w]) {
                        calibrated[w] = waiting;
                        if (calibration_[w]() % 2 == 0) {
                            Session(w).ApplyValidAreaParams();
                        }
                    }
                    idle = idle && Session(w).m_bHaveTestFuncRun.load() == 0;
                }
                return idle && wifi_.live.load() == 0 && SessionThreads().empty();
            },
            1800000);
    }

    // The window's overlay and status lines, one a line (UTF-8).
    std::string WindowText(int w) const {
        std::string out;
        for (const std::string& event : cells_[w].Events()) {
            out += pl::cp::Convert(event, pl::cp::ACP, pl::cp::UTF8) + "\n";
        }
        return out;
    }

    int CounterLines(int w) const {
        int n = 0;
        for (const std::string& status : cells_[w].Results(1)) {
            n += status.rfind(kCounterLine, 0) == 0 ? 1 : 0;
        }
        return n;
    }

    std::uint64_t seed_ = 0;
    std::mutex randomMutex_;
    std::array<std::mt19937_64, 4> random_;       // the operator's choices
    std::array<std::mt19937_64, 4> calibration_;  // the test thread's
    std::array<std::atomic<int>, 4> retests_{};
    std::atomic<bool> qrShown_{false};
    std::mutex boxMutex_;
    std::mt19937_64 boxRandom_;       // boxMutex_
    std::vector<std::string> boxes_;  // boxMutex_
};

TEST_P(RandomRuns, EachCameraEndsOnceAndLeavesNothingBehind) {
    SCOPED_TRACE("seed " + std::to_string(seed_) + " (QV_RANDOM_SEED=" + std::to_string(seed_) +
                 " replays it)");
    EverySwitchOn();
    WriteIni({"[IPCChecParam]", "iRecKeyTimeout=5", "iMCKeyTimeout=5", "iCallKeyTimeout=5",
              "iResetKeyTimeout=5", "iScanCodeTimeout=5", "iValidAreaTimeout=10"});
    RandomOperator();
    ChaoticCameras();
    for (int w = 0; w < 4; ++w) {
        Connect(w);
    }
    ASSERT_TRUE(RunToTheEnd());

    int passed = 0, failed = 0, started = 0, faults = 0, earlyExits = 0, unreadInfo = 0;
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE("window " + std::to_string(w));
        const std::vector<bool> finishes = FinishResults(w);
        const int counters = CounterLines(w);
        EXPECT_LE(counters, 1);
        started += counters;
        if (counters == 0) {
            earlyExits++;
            for (const std::string& status : Cell(w).Results(1)) {
                unreadInfo += status.rfind("获取设备信息失败（错误码：", 0) == 0 ? 1 : 0;
            }
        }
        // One finish for the run (unless it took an early exit before its
        // counter) and one for each retest.
        EXPECT_EQ(static_cast<int>(finishes.size()), counters + retests_[w].load());
        for (size_t i = 0; i + 1 < finishes.size(); ++i) {
            EXPECT_FALSE(finishes[i]) << "only a failed camera is retested";
        }
        for (bool p : finishes) {
            (p ? passed : failed)++;
        }
        if (!finishes.empty() && finishes.back()) {
            S& s = Session(w);
            std::string failedVerdicts;
            for (const auto& verdict : kVerdicts) {
                if ((s.*verdict.member).load() == 1) {
                    failedVerdicts += std::string(" ") + verdict.name;
                }
            }
            EXPECT_EQ(failedVerdicts, "") << "a passed camera with failed verdicts; its window:\n"
                                          << WindowText(w);
        }
        EXPECT_TRUE(Cell(w).Timers().empty());
        EXPECT_TRUE(manager_->SelectAudioChannel(w)) << "the audio token is left held";
        EXPECT_TRUE(manager_->ReleaseAudioChannel(w));
        const std::array<int, camsim::kChaosAnswerCount> counts = Camera(w).ChaosCounts();
        for (int k = 1; k < camsim::kChaosAnswerCount; ++k) {
            faults += counts[k];
        }
    }
    // The built-in seeds are known to draw faults; a seed chosen to replay
    // may draw the lowest fault rate for every camera over a short run and
    // see none (one in a few hundred does).
    if (std::getenv("QV_RANDOM_SEED") == nullptr) {
        EXPECT_GT(faults, 0) << "the simulators never failed a request";
    }
    // The only early exits of these runs: a device-information request that
    // failed, or an answer the station could not read (it asks whether to
    // test again).
    for (const std::string& box : boxes_) {
        unreadInfo += box == "未能获得设备信息数据，是否重新测试？" ||
                              box == "未能获得设备序列号数据，是否重新测试？"
                          ? 1
                          : 0;
    }
    EXPECT_LE(earlyExits, unreadInfo);
    EXPECT_EQ(IniInt("IPCChecParam", "nTotalNum"), started);
    EXPECT_EQ(IniInt("IPCChecParam", "nSuccessNum"), passed);
    EXPECT_EQ(IniInt("IPCChecParam", "nFailNum"), failed);
    EXPECT_FALSE(manager_->AnyChannelFlag()) << "a scanning mark is left set";
    EXPECT_FALSE(qrShown_.load()) << "the QR window is left shown";
    EXPECT_EQ(SessionThreads(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomRuns, ::testing::ValuesIn(Seeds()));

}  // namespace
