// Threads of the customisation: the lens switch of every ticked window, a
// lens thread that cannot start, and the one-key pass flags read by other
// windows' dialogs while one window sets them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "custom/lensswitch.h"
#include "custom_fixture.h"
#include "pl/thread.h"
#include "station_support.h"

namespace customtest {
namespace {

constexpr char kDualLens[] = "{\"spDigitalZoom\":1,\"deviceModel\":\"QV-SIM2\"}";

class LensStation : public CustomStation {
  protected:
    void SetUp() override {
        CustomStation::SetUp();
        SetModuleTestsProvider(&all_);
    }
    RealModuleTests all_;
};

TEST_F(LensStation, EveryTickedWindowSwitchesItsOwnCamera) {
    WriteIni(
        {"[MultChannelSettings]", "Dev1_Check=1", "Dev2_Check=0", "Dev3_Check=1", "Dev4_Check=0"});
    for (int w = 0; w < 4; ++w) {
        Session(w).DeviceUnderTest() = 1;
        Session(w).SetDeviceAddress(Camera(w).Address(), Camera(w).PortText());
        camsim::SetOemCapabilities(Camera(w).State(), kDualLens);
        camsim::SetCurrentLens(Camera(w).State(), w == 2 ? 1 : 0);
        Camera(w).Log().Clear();
    }
    manager_->StartLensSwitchForChecked();
    ASSERT_TRUE(RunUntil([] { return custom::test::RunningLensThreads() == 0; }, 10000));
    EXPECT_EQ(camsim::CurrentLens(Camera(0).State()), 1);
    EXPECT_EQ(camsim::CurrentLens(Camera(2).State()), 0);
    EXPECT_EQ(Cell(0).Results(1), std::vector<std::string>{"切换到镜头2 成功"});
    EXPECT_EQ(Cell(2).Results(1), std::vector<std::string>{"切换到镜头1 成功"});
    for (int w : {1, 3}) {
        EXPECT_EQ(Camera(w).Log().Snapshot().size(), 0u);
        EXPECT_EQ(camsim::CurrentLens(Camera(w).State()), 0);
    }
}

class LensThreadStart : public CustomTest {};

TEST_F(LensThreadStart, ThreadThatCannotStartIsReported) {
    RecordingOutput sink;
    session_->SetOutput(&sink);
    pl::test::FailNextThreadCreation();
    EXPECT_EQ(session_->StartSwitchLensTask(), 0);
    EXPECT_EQ(sink.Count("failed:创建切换镜头任务失败"), 1);
    EXPECT_EQ(sink.Count("session:创建切换镜头任务失败"), 1);
    EXPECT_EQ(custom::test::RunningLensThreads(), 0);
    EXPECT_TRUE(Requests().empty());
    session_->SetOutput(nullptr);
}

// A session going away while its lens switch waits for the camera waits for
// the switch: the thread never touches a session that is gone.
TEST_F(LensThreadStart, SessionWaitsForItsLensSwitch) {
    camsim::Reply slow = camsim::Reply::Json(kDualLens);
    slow.delayMs = 300;
    camera_.AddRoute(camsim::Route::Scripted("GET", "/netsdk/system/capabilities", {slow}));
    session_->DeviceUnderTest() = 1;
    ASSERT_EQ(session_->StartSwitchLensTask(), 1);
    ASSERT_TRUE(camera_.Log().WaitForCount(1, 5000)) << "the switch asks the camera";
    session_.reset();
    EXPECT_EQ(custom::test::RunningLensThreads(), 0);
}

// One window's pass button sets "WLight" in four sessions while the dialogs
// of the four windows poll their own session's flag.
TEST_F(LensThreadStart, OneKeyPassFlagsCrossWindows) {
    std::vector<std::unique_ptr<CDevTestSession>> sessions;
    for (int w = 0; w < 4; ++w) {
        sessions.push_back(MakeSession(w));
    }
    std::atomic<bool> stop{false};
    std::atomic<int> odd{0};
    std::vector<std::thread> pollers;
    for (int w = 0; w < 4; ++w) {
        pollers.emplace_back([&, w] {
            while (!stop.load()) {
                const int v = sessions[w]->GetManualVerdict("WLight") ? 1 : 0;
                odd += (v != 0 && v != 1) ? 1 : 0;
                odd += sessions[w]->GetManualVerdict("wlight") ? 1 : 0;
            }
        });
    }
    std::thread setter([&] {
        for (int round = 0; round < 200; ++round) {
            for (auto& s : sessions) {
                s->SetManualVerdict("WLight", round % 2 == 0);
                s->SetManualVerdict("wlight", true);  // no such kind: nothing changes
            }
        }
        for (auto& s : sessions) {
            s->SetManualVerdict("WLight", true);
        }
    });
    setter.join();
    stop = true;
    for (std::thread& t : pollers) {
        t.join();
    }
    EXPECT_EQ(odd.load(), 0);
    for (auto& s : sessions) {
        EXPECT_TRUE(s->GetManualVerdict("WLight"));
        for (const char* other : {"IRLight", "YT", "ARLight", "yt", "wlight", ""}) {
            EXPECT_FALSE(s->GetManualVerdict(other)) << other;
        }
        for (const char* kind : {"WLight", "IRLight", "YT", "ARLight"}) {
            s->SetManualVerdict(kind, true);
        }
        s->Init();
        for (const char* kind : {"WLight", "IRLight", "YT", "ARLight"}) {
            EXPECT_FALSE(s->GetManualVerdict(kind)) << kind;
        }
    }
}

}  // namespace
}  // namespace customtest
