// The main window's stitching step and valid-area derivation: the flow on
// the GUI thread with a recording stand-in for the device grid, its session
// against a simulated camera, every wait on the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "camsim/camera.h"
#include "common/camerarequest.h"
#include "common/logfile.h"
#include "common/videostate.h"
#include "legacy/legacyflow.h"
#include "modules_clock_driver.h"
#include "pl/path.h"
#include "pl/test/uitest.h"
#include "pl/time.h"
#include "pl/ui/wnd.h"
#include "qvtest/camerabudgets.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"
#include "session/sessionoutput.h"
#include "session/sessionrun.h"

namespace {

// Keeps the grid calls the tests compare, in the order they arrive and with their arguments in the
// text. The overrides with empty bodies leave no trace, so relayouts, render texts, type checks
// and countdowns never appear in an expected list.
class RecordingHost : public ILegacyHost {
  public:
    void SetValidArea(int x, int y, int radius) override {
        calls.push_back("SetValidArea " + std::to_string(x) + "," + std::to_string(y) + "," +
                        std::to_string(radius));
    }
    void CenterValidArea() override { calls.emplace_back("CenterValidArea"); }
    void RelayoutAll() override {}
    void SetRenderText(bool, std::string_view) override {}
    void SetPreviewMode(int mode) override {
        calls.push_back("SetPreviewMode " + std::to_string(mode));
    }
    void StopAllPlayers() override { calls.emplace_back("StopAllPlayers"); }
    void StartTypeCheck() override {}
    void SetCountdownTimer(int, bool) override {}
    std::vector<std::string> calls;
};

// Puts all channels into one list and marks each line with its source, such as "status:" or
// "result1:" for code 1. Expected lines have to include that prefix.
class LineOutput : public SessionOutput {
  public:
    void Status(std::string_view t) override { lines.push_back("status:" + std::string(t)); }
    void ChannelLog(std::string_view t) override { lines.push_back("log:" + std::string(t)); }
    void SessionLog(std::string_view t) override { lines.push_back("log:" + std::string(t)); }
    void Passed(std::string_view) override {}
    void Failed(std::string_view) override {}
    void DeviceInfo(std::string_view) override {}
    void ResultLine(std::string_view t, int code) override {
        lines.push_back("result" + std::to_string(code) + ":" + std::string(t));
    }
    void Caption(bool, std::string_view) override {}
    std::vector<std::string> lines;
};

using legacytest::ClockDriver;

constexpr char kVideoModePath[] = "/netsdk/image/videomode";
// The stitching step has to read this document before it can write the lens: when the GET fails,
// no PUT follows.
constexpr char kFixParam[] =
    R"({"FixParam":[{"CenterCoordinateX":1,"CenterCoordinateY":2,"Radius":3,"AngleX":0,)"
    R"("AngleY":0,"AngleZ":0},{"CenterCoordinateX":4,"CenterCoordinateY":5,"Radius":6,)"
    R"("AngleX":0,"AngleY":0,"AngleZ":0}]})";

// The flow is attached to the recording host and its session to the simulated camera, but the flow
// starts out unconnected; tests that need a connection call SetConnected(true). Results are then
// read from the host's calls, the output lines, the camera's request log and the flow's own state.
class LegacyLens : public pl::test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        pl::test::SetModuleFileName(tmp_.Path("Quorvex"));
        SetLogDir(pl::FromNativePath(tmp_.Path("Pelmora_log")));
        // Clock time passes ten times as fast as real time while a driver runs.
        budgets_.Set(60000);
        // The camera has to listen before the session gets its address below, because the port is
        // known only then.
        ASSERT_EQ(camera_.Start("127.0.0.1"), 0);
        camera_.AddRoute(
            camsim::Route::Scripted("GET", kVideoModePath, {camsim::Reply::Json(kFixParam)}));
        camera_.AddRoute(
            camsim::Route::Scripted("PUT", kVideoModePath, {camsim::Reply::Json("{}")}));
        flow_.Attach(pl::ui::Hwnd::Null, &host_);
        flow_.Session().SetOutput(&out_);
        flow_.Session().SetDeviceAddress("127.0.0.1", camera_.PortText());
    }
    // The codec, the bright area and the program's file name are global and outlive the fixture. A
    // codec left at 1 or 2 would make a later stitching test wait for a stitch that nobody
    // reports.
    void TearDown() override {
        g_nLastVideoCodec = 0;
        SetBrightArea({});
        budgets_.Restore();
        pl::test::SetModuleFileName("");
        UiTest::TearDown();
    }
    // Counts PUT requests to any path since the camera's log was last cleared.
    int Puts() {
        int n = 0;
        for (const camsim::Request& r : camera_.Log().Snapshot()) {
            n += r.method == "PUT" ? 1 : 0;
        }
        return n;
    }
    bool Has(const std::string& line) const {
        for (const std::string& l : out_.lines) {
            if (l == line) {
                return true;
            }
        }
        return false;
    }

    qvtest::TempDir tmp_;
    camsim::Camera camera_;
    qvtest::CameraBudgets budgets_;
    RecordingHost host_;
    LineOutput out_;
    // Declared last and so destroyed first, while the host, the output and the camera it was given
    // still exist.
    LegacyFlow flow_;
};

TEST_F(LegacyLens, StitchingWithoutACameraFailsTheRun) {
    // Without SetConnected(true) the run ends before the grid or the camera is touched. It also
    // records a failed finish, which a connected run that fails does not.
    flow_.RunImageStitching();
    const CDevTestSession& s = flow_.Session();
    EXPECT_EQ(s.m_nStitchingResult.load(), 1);
    EXPECT_EQ(s.m_nLastResult.load(), 1);
    EXPECT_EQ(s.m_bRetestFailed.load(), 1);
    EXPECT_EQ(flow_.Finishes(), std::vector<bool>{false});
    EXPECT_EQ(camera_.Log().Count(), 0u);
    EXPECT_TRUE(host_.calls.empty());
}

TEST_F(LegacyLens, StitchingWaitsOnlyForAStitchOfTheLastCodec) {
    flow_.SetConnected(true);
    // With no codec seen there is no stitch to wait for, so the step goes on to write the lens
    // after 2000 ms. With codec 1 or 2 it looks for a stitch for another second and then fails,
    // because no stitch window is open.
    const struct {
        const char* name;
        int codec;
        bool passed;
        std::uint64_t waitedMs;  // at least (the driver moves on while the GUI looks)
    } cases[] = {
        {"no codec yet", 0, true, 2000},
        {"H.265 without a stitch window", 2, false, 3000},
        {"H.264 without a stitch window", 1, false, 3000},
    };
    // The flow's waits are on the manual clock, which stands still unless something moves it;
    // without a driver they would not end.
    ClockDriver driver(Clock());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera_.Log().Clear();
        out_.lines.clear();
        host_.calls.clear();
        g_nLastVideoCodec = c.codec;
        const std::uint64_t start = Clock().NowMs();
        flow_.RunImageStitching();
        const std::uint64_t waited = Clock().NowMs() - start;
        EXPECT_GE(waited, c.waitedMs);
        EXPECT_EQ(Puts(), c.passed ? 1 : 0);
        EXPECT_TRUE(Has(c.passed ? "status:图像拼接完成,参数已设置成功!" : "status:图像拼接失败"));
        // State 2 stands for a passed item and 1 for a failed one. The grid calls checked below
        // are the same in both cases, so the players are stopped after a failure too.
        EXPECT_EQ(flow_.ResultState(), c.passed ? 2 : 1);
        EXPECT_EQ(flow_.Session().m_nStitchingResult.load(), c.passed ? 0 : 1);
        EXPECT_EQ(host_.calls, (std::vector<std::string>{"SetPreviewMode 1", "StopAllPlayers"}));
        EXPECT_EQ(flow_.m_bStitchRunning.load(), 0);
    }
    EXPECT_TRUE(flow_.Finishes().empty()) << "the item's verdict only; no finish";
    EXPECT_NE(qvtest::AllFilesBelow(tmp_.Path("Pelmora_log")).find("开始打开图像拼接"),
              std::string::npos);
}

TEST_F(LegacyLens, StitchingWaitsWhileTheStitchWindowIsOpen) {
    flow_.SetConnected(true);
    pl::ui::Wnd stitch;
    // An ordinary window with this title is enough for the flow to take the stitch window as open,
    // as the next line checks.
    ASSERT_TRUE(stitch.Create("Two Fisheye panorama Stitch", pl::WS_POPUP | pl::WS_VISIBLE,
                              pl::RECT{0, 0, 200, 100}, nullptr));
    ASSERT_TRUE(LegacyFlow::IsStitchWindowOpen());
    g_nLastVideoCodec = 1;
    // The stitch library reports its H.264 stitch 3 s into the wait.
    std::thread library([] {
        // The first 2000 ms cover the flow's opening wait and the other 3000 ms fall into the wait
        // for the stitch. That is beyond the one second after which the step fails with no window
        // open, so passing shows that the open window prolongs the wait.
        pl::Sleep(2000 + 3000);
        g_bH264StitchDone = true;
    });
    // The thread has to be asleep before the start time is read. The clock does not move until the
    // driver exists, so the thread wakes exactly 5000 ms after that start.
    ASSERT_TRUE(Clock().WaitForSleepers(1));
    const std::uint64_t start = Clock().NowMs();
    {
        ClockDriver driver(Clock());
        flow_.RunImageStitching();
    }
    library.join();
    const std::uint64_t waited = Clock().NowMs() - start;
    EXPECT_GE(waited, 2000u + 3000u);
    EXPECT_EQ(Puts(), 1);
    EXPECT_TRUE(Has("status:图像拼接完成,参数已设置成功!"));
    EXPECT_EQ(flow_.ResultState(), 2);
    stitch.DestroyWindow();
    EXPECT_FALSE(LegacyFlow::IsStitchWindowOpen());
}

// The run's stitching row in the main window: the grid in preview mode 1
// first, a wait that lasts while the stitch window is open, the lens
// written, the players stopped; the result box is the finish's.
TEST_F(LegacyLens, RunStitchingRowWaitsForTheStitchWindow) {
    flow_.SetConnected(true);
    pl::ui::Wnd stitch;
    ASSERT_TRUE(stitch.Create("Two Fisheye panorama Stitch", pl::WS_POPUP | pl::WS_VISIBLE,
                              pl::RECT{0, 0, 200, 100}, nullptr));
    g_nLastVideoCodec = 1;
    // The flag is global and another test may have left it set; a stale true could end the wait
    // before the thread reports.
    g_bH264StitchDone = false;
    // The stitch library reports its H.264 stitch 3 s into the wait.
    std::thread library([] {
        pl::Sleep(3000);
        g_bH264StitchDone = true;
    });
    ASSERT_TRUE(Clock().WaitForSleepers(1));
    const std::uint64_t start = Clock().NowMs();
    {
        ClockDriver driver(Clock());
        // This calls the session's step directly, without the opening 2000 ms of
        // RunImageStitching, so the thread sleeps only 3000 ms. The item's state on the flow also
        // stays at 0 here.
        EXPECT_EQ(flow_.Session().RunStitchingStep(), 0);
        // Joined while the driver still moves the clock, since a thread asleep on a clock that
        // stands still would never return.
        library.join();
    }
    stitch.DestroyWindow();
    EXPECT_GE(Clock().NowMs() - start, 3000u);
    EXPECT_EQ(flow_.Session().m_nStitchingResult.load(), 0);
    EXPECT_EQ(Puts(), 1);
    EXPECT_TRUE(Has("status:图像拼接完成,参数已设置成功!"));
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"SetPreviewMode 1", "StopAllPlayers"}));
    EXPECT_EQ(flow_.ResultState(), 0);
    g_bH264StitchDone = false;
    // The row's log line stands in the main log without a window index.
    const std::string log = qvtest::AllFilesBelow(tmp_.Path("Pelmora_log"));
    EXPECT_NE(log.find("开始打开图像拼接"), std::string::npos);
    EXPECT_EQ(log.find("-1 = "), std::string::npos);
}

TEST_F(LegacyLens, StitchingThatCannotWriteTheLensFails) {
    flow_.SetConnected(true);
    // This replaces the fixture's good GET reply for the same path. The codec is still 0, so the
    // stitch wait itself passes and the failure comes from the lens alone.
    camera_.AddRoute(
        camsim::Route::Scripted("GET", kVideoModePath, {camsim::Reply::Text(404, "no")}));
    ClockDriver driver(Clock());
    flow_.RunImageStitching();
    // Has() compares whole lines, so this text is told apart from the shorter one shown when the
    // stitch did not come.
    EXPECT_TRUE(Has("status:图像拼接失败，参数设置失败!"));
    EXPECT_EQ(flow_.ResultState(), 1);
    EXPECT_EQ(Puts(), 0);
}

TEST_F(LegacyLens, DerivedValidAreaReachesTheGrid) {
    // The bright area gives the centre as the middle of each pair and the radius as the larger
    // half. {100, 500, 50, 350} has its middle at 300,200 and halves of 200 and 150, so the radius
    // is 200. {100, 300, 50, 650} gives 200,350 with halves of 100 and 300, so 300. A zero circle
    // or an unreadable reply leaves the grid as it is.
    const struct {
        const char* name;
        const char* reply;
        BrightArea bright;
        std::vector<std::string> calls;
    } cases[] = {
        {"small circle, bright area",
         R"({"FixParam":[{"CenterCoordinateX":5,"CenterCoordinateY":600,"Radius":400}]})",
         {100, 500, 50, 350},
         {"SetValidArea 300,200,200"}},
        {"taller than wide",
         R"({"FixParam":[{"CenterCoordinateX":5,"CenterCoordinateY":5,"Radius":5}]})",
         {100, 300, 50, 650},
         {"SetValidArea 200,350,300"}},
        {"camera's circle kept",
         R"({"FixParam":[{"CenterCoordinateX":960,"CenterCoordinateY":540,"Radius":500}]})",
         {100, 500, 50, 350},
         {"SetValidArea 960,540,500"}},
        {"zero circle ends",
         R"({"FixParam":[{"CenterCoordinateX":0,"CenterCoordinateY":0,"Radius":0}]})",
         {},
         {}},
        {"read fails", "<html>", {100, 500, 50, 350}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_.calls.clear();
        SetBrightArea(c.bright);
        camera_.AddRoute(
            camsim::Route::Scripted("GET", kVideoModePath, {camsim::Reply::Json(c.reply)}));
        // The flow was never set connected in this test; the derivation needs only the session's
        // device address.
        flow_.DeriveValidArea();
        EXPECT_EQ(host_.calls, c.calls);
    }
}

}  // namespace
