// Four simulated cameras at once through the picture items (stitching,
// valid area, pan/tilt, the three lights, the battery chip): the windows'
// sessions, their pan/tilt wait threads and the prompts' callbacks meet
// only in the verdict flags, the audio token and the counters. Then one
// camera fails a light and passes its retest.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "common/videostate.h"
#include "pl/win.h"
#include "qvtest/station.h"
#include "session/prompts.h"
#include "settings/checkoptions.h"

namespace {

bool Has(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

class PictureWindows : public qvtest::StationTest {
  protected:
    void SetUp() override {
        qvtest::StationTest::SetUp();
        g_nLastVideoCodec = 2;
        g_bH265StitchDone = true;
    }
    void TearDown() override {
        qvtest::StationTest::TearDown();
        g_nLastVideoCodec = 0;
        g_bH265StitchDone = false;
    }

    void Station() {
        WriteIni({"[IPCChecParam]", "iShowAreaIndex=0", "[NewParam]", "bYTCtrl=1",
                  "bInfraRedLight=1", "bWhiteLight=1", "bAlarmLight=1", "bTestBattery=1"});
        EditOptions([](CCheckOptions& o) {
            o.bDevID = 0;
            o.bSDCard = 0;
            o.bLed = 0;
            o.bStitching = 1;
            o.iShowAreaIndex = 0;
        });
        OperatorPrompts p;
        p.ptzResult = [](CDevTestSession& s) {
            s.SetPtzVerdict(0, 0);
            return pl::IDCANCEL;
        };
        // 合格, except the infrared light of the window told to fail once.
        p.light = [this](CDevTestSession& s, const LightPromptArgs& args) {
            if (args.lightKind == "WhiteLight") {
                s.SetWhiteLightVerdict(0);
            } else if (args.lightKind == "AlarmLight") {
                s.SetAlarmLightVerdict(0);
            } else {
                int failing = s.m_nWndIndex;
                s.SetIrLightVerdict(failInfrared_.compare_exchange_strong(failing, -1) ? 1 : 0);
            }
            return pl::IDOK;
        };
        p.retest = [this](CDevTestSession&, const std::string&, bool) {
            retests_++;
            return pl::IDOK;
        };
        SetOperatorPrompts(p);
        for (int w = 0; w < 4; ++w) {
            Session(w).SetStepBody(8, [](CDevTestSession& s) {
                s.SetBatteryVerdict(0);
                return StepEnd::Done;
            });
        }
    }

    int Calibrations(int w) {
        const std::vector<std::string> statuses = Cell(w).Results(1);
        return static_cast<int>(
            std::count(statuses.begin(), statuses.end(), std::string("\r\n开始进行有效区域校正")));
    }

    // Drives the windows until each has `finishes` finishes, writing each
    // window's circle when its calibration waits.
    bool RunWindows(const std::array<int, 4>& finishes) {
        // Calibrations already answered (earlier cameras of the window):
        // the circle is written only while this camera's item waits.
        std::array<int, 4> calibrated{};
        for (int w = 0; w < 4; ++w) {
            calibrated[w] = Calibrations(w);
        }
        return RunUntil(
            [&] {
                bool all = true;
                for (int w = 0; w < 4; ++w) {
                    const int waiting = Calibrations(w);
                    if (waiting > calibrated[w] && Finishes(w) < finishes[w]) {
                        Session(w).ApplyValidAreaParams();
                        calibrated[w] = waiting;
                    }
                    all = all && Finishes(w) == finishes[w];
                }
                return all;
            },
            300000);
    }

    std::atomic<int> failInfrared_{-1};
    std::atomic<int> retests_{0};
};

TEST_F(PictureWindows, FourCamerasPassInParallelThenOneRetests) {
    Station();
    for (int w = 0; w < 4; ++w) {
        Connect(w);
    }
    ASSERT_TRUE(RunWindows({1, 1, 1, 1}));
    for (int w = 0; w < 4; ++w) {
        ASSERT_TRUE(RunUntilIdle(w));
        SCOPED_TRACE("window " + std::to_string(w));
        EXPECT_EQ(FinishResults(w), std::vector<bool>{true});
        const std::vector<std::string> passed = Cell(w).Texts(1);
        for (const char* line : {"云台控制测试成功", "红外灯检测合格", "白光灯检测合格",
                                 "报警灯检测合格", "电池管理芯片检测合格"}) {
            EXPECT_TRUE(Has(passed, line)) << line;
        }
    }
    EXPECT_EQ(IniInt("IPCChecParam", "nSuccessNum"), 4);
    EXPECT_EQ(IniInt("IPCChecParam", "nTotalNum"), 4);

    // Window 2's next camera fails its infrared light and is retested.
    failInfrared_ = 2;
    Connect(2);
    ASSERT_TRUE(RunWindows({1, 1, 3, 1}));
    ASSERT_TRUE(RunUntilIdle(2));
    EXPECT_EQ(retests_.load(), 1);
    EXPECT_EQ(FinishResults(2), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(IniInt("IPCChecParam", "nTotalNum"), 5);
    EXPECT_EQ(IniInt("IPCChecParam", "nFailNum"), 1);
    EXPECT_EQ(IniInt("IPCChecParam", "nSuccessNum"), 5);
    // No window holds the audio token any more.
    EXPECT_TRUE(manager_->SelectAudioChannel(0));
    EXPECT_TRUE(manager_->ReleaseAudioChannel(0));
}

}  // namespace
