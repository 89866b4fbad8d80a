// The pan/tilt requests as the camera sees them, and the wait thread's
// modes, against the camera simulator.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "common/camerarequest.h"
#include "common/devhttp.h"
#include "common/httpauth.h"
#include "common/logfile.h"
#include "common/netnsguard.h"
#include "common/ptzrequests.h"
#include "qvtest/camerabudgets.h"
#include "qvtest/devfakes.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/manual_clock.h"
#include "qvtest/temp_dir_fixture.h"
#include "session/ptzwait.h"

namespace {

constexpr char kControl[] = "/cgi-bin/hi3510/ptzctrl.cgi";

class PtzTest : public qvtest::TempDirTest {
  protected:
    void SetUp() override {
        SetLogDir(tmp_.Path("logs"));
        qvcommon::CameraHttpTuning tuning;
        tuning.budgets.connectMs = qvtest::CameraBudgets::kLoadedMachineMs;
        tuning.budgets.sendMs = qvtest::CameraBudgets::kLoadedMachineMs;
        tuning.budgets.receiveMs = qvtest::CameraBudgets::kLoadedMachineMs;
        qvcommon::SetCameraHttpTuning(tuning);
        // The client's header and the simulator's policy have to name the same user and password,
        // so change both together.
        SetHttpAuthorization("YWRtaW46cHR6");  // admin:ptz
        camera_.SetAuth(camsim::AuthPolicy::Require("admin", "ptz"));
        camsim::Route control;
        control.method = "GET";
        control.path = kControl;
        // With the query ignored, this single route answers every action and speed. The tests
        // judge the query afterwards from the logged target.
        control.query = camsim::QueryMatch::Ignore;
        control.replies = {camsim::Reply::Json("{}")};
        camera_.AddRoute(control);
        camera_.AddRoute(camsim::Route::Scripted("PUT",
                                                 "/netsdk/ptz/channel/1/control?command=self_check",
                                                 {camsim::Reply::Json(camsim::kDefaultPutResult)}));
        ASSERT_EQ(camera_.Start("127.0.0.1"), 0);
        cell_.ip = "127.0.0.1";
        // Start is given only an address, so the port is read back once the simulator is running.
        cell_.port = camera_.PortText();
        // The refusal count is compared by difference, because earlier tests in the same process
        // may already have raised it.
        refusalsBefore_ = NetNamespaceGuardRefusals();
    }
    void TearDown() override {
        // A refused request that a test did not account for fails that test here, even when its
        // own checks passed.
        EXPECT_EQ(NetNamespaceGuardRefusals(), refusalsBefore_);
        camera_.Stop();
        qvcommon::SetCameraHttpTuning(qvcommon::CameraHttpTuning{});
        SetHttpAuthorization(nullptr);
    }

    // Each request as "METHOD path?query", in arrival order.
    std::vector<std::string> Requests() {
        std::vector<std::string> out;
        for (const camsim::Request& r : camera_.Log().Snapshot()) {
            out.push_back(r.method + " " + r.target);
        }
        return out;
    }
    // Gives the whole expected request line, parameter order included, because Requests() is
    // compared string by string. Act("zoomin", 30) ends in "?-step=0&-act=zoomin&-speed=30". The
    // default speed of 8 fits the direction moves and each stop, including the stop before a zoom.
    static std::string Act(const char* act, int speed = 8) {
        return std::string("GET ") + kControl + "?-step=0&-act=" + act +
               "&-speed=" + std::to_string(speed);
    }
    std::vector<std::string> Results() {
        std::vector<std::string> out;
        for (const std::string& e : cell_.Events()) {
            // rfind with position 0 can match only at the start, so this is a prefix test; other
            // events are dropped and the order stays.
            if (e.rfind("Result:", 0) == 0) {
                out.push_back(e);
            }
        }
        return out;
    }

    camsim::Camera camera_;
    devtest::FakeCell cell_;
    PtzRequests ptz_;
    int refusalsBefore_ = 0;
};

// Guards the order the head moves in: each move is preceded by a stop, the
// test ends stopped, and the operator sees the steps in order.
TEST_F(PtzTest, DirectionTestSendsSeventeenRequestsWithItsTexts) {
    // The manual clock must be in place before RunPtzWait. Nothing in the test advances it, so the
    // pauses themselves move it, which makes the elapsed time exact.
    qvtest::ScopedManualClock clock;
    const std::uint64_t start = clock->NowMs();
    int done = 0;
    RunPtzWait(1, ptz_, cell_, cell_.ip, cell_.port, [&] { ++done; });
    // Eight moves with a stop before each make 16 requests, and the closing stop makes 17. Up,
    // down, down, up and then left, right, right, left bring both axes back to where they began.
    EXPECT_EQ(Requests(),
              (std::vector<std::string>{
                  Act("stop"), Act("up"), Act("stop"), Act("down"), Act("stop"), Act("down"),
                  Act("stop"), Act("up"), Act("stop"), Act("left"), Act("stop"), Act("right"),
                  Act("stop"), Act("right"), Act("stop"), Act("left"), Act("stop")}));
    EXPECT_EQ(Results(),
              (std::vector<std::string>{"Result:云台快速测试中……:2", "Result:云台向上测试中……:2",
                                        "Result:云台向下测试中……:2", "Result:云台向上归位……:2",
                                        "Result:云台向左测试中……:2", "Result:云台向右测试中……:2",
                                        "Result:云台向左归位……:2", "Result:云台测试结束……:2"}));
    EXPECT_EQ(clock->NowMs() - start, 8000u) << "eight one-second pauses";
    EXPECT_EQ(done, 1);
    for (const camsim::Request& r : camera_.Log().Snapshot()) {
        EXPECT_EQ(r.HeaderValue("Authorization").value_or(""), "Basic YWRtaW46cHR6");
    }
}

// Every step is a pair of requests: a stop at speed 8, then the action at its own speed. Zooming
// uses 30, but the stop before it still carries 8.
TEST_F(PtzTest, EachMoveStepMapsToItsActionAndSpeed) {
    const struct {
        PtzMove move;
        const char* act;
        int speed;
    } cases[] = {
        {PtzMove::Up, "up", 8},          {PtzMove::Down, "down", 8},
        {PtzMove::Left, "left", 8},      {PtzMove::Right, "right", 8},
        {PtzMove::ZoomIn, "zoomin", 30}, {PtzMove::ZoomOut, "zoomout", 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.act);
        // Without clearing, the pairs of earlier cases would pile up and the exact comparison
        // would fail from the second case on.
        camera_.Log().Clear();
        EXPECT_EQ(ptz_.PtzMoveStep(c.move, cell_.ip, cell_.port), 0);
        EXPECT_EQ(Requests(), (std::vector<std::string>{Act("stop"), Act(c.act, c.speed)}));
    }
    camera_.Log().Clear();
    EXPECT_EQ(ptz_.PtzStop(cell_.ip, cell_.port), 0);
    EXPECT_EQ(Requests(), (std::vector<std::string>{Act("stop")}));
}

// The camera's answer to the self-check is not judged: an error answer or
// no camera at all still ends the automatic part.
TEST_F(PtzTest, SelfCheckMarksDoneWhateverTheCameraAnswers) {
    camera_.AddRoute(camsim::Route::Scripted("PUT",
                                             "/netsdk/ptz/channel/1/control?command=self_check",
                                             {camsim::Reply::Text(500, "broken")}));
    int done = 0;
    RunPtzWait(0, ptz_, cell_, cell_.ip, cell_.port, [&] { ++done; });
    // This has to be an ASSERT, since the next line indexes the first logged request and an empty
    // log has none.
    ASSERT_EQ(camera_.Log().Count(), 1u);
    const camsim::Request put = camera_.Log().Snapshot()[0];
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.target, "/netsdk/ptz/channel/1/control?command=self_check");
    // The command travels in the query alone.
    EXPECT_TRUE(put.body.empty());
    EXPECT_EQ(Results(),
              (std::vector<std::string>{"Result:云台自检测试中……:2", "Result:云台测试结束……:2"}));
    EXPECT_EQ(done, 1);

    // With connections refused, PtzSelfCheck still returns 0, so its result says nothing about
    // whether the camera was reached. The done counter carries on from the first run, hence 2 at
    // the end.
    camera_.SetMode(camsim::Mode::Refuse);
    EXPECT_EQ(ptz_.PtzSelfCheck(cell_.ip, cell_.port), 0);
    RunPtzWait(0, ptz_, cell_, cell_.ip, cell_.port, [&] { ++done; });
    EXPECT_EQ(done, 2);
}

// Mode 2 only shows that it is waiting, and modes outside the known ones, here 7 and -1, do
// nothing visible. None of them may call the done callback or send a request, or the item would
// end without a test.
TEST_F(PtzTest, WaitingModesLeaveTheItemOpen) {
    int done = 0;
    RunPtzWait(2, ptz_, cell_, cell_.ip, cell_.port, [&] { ++done; });
    EXPECT_EQ(Results(), (std::vector<std::string>{"Result:等待触发云台测试……:2"}));
    RunPtzWait(7, ptz_, cell_, cell_.ip, cell_.port, [&] { ++done; });
    RunPtzWait(-1, ptz_, cell_, cell_.ip, cell_.port, [&] { ++done; });
    // The one result is still the line from mode 2, because the cell keeps its events between
    // runs.
    EXPECT_EQ(Results().size(), 1u) << "other modes show nothing";
    EXPECT_EQ(done, 0);
    EXPECT_EQ(camera_.Log().Count(), 0u);
}

// The guard of the test binaries: a request to a camera's default address
// is refused before anything is sent, with a log line.
TEST_F(PtzTest, TestBinariesNeverReachOtherAddresses) {
    // Stop here if the guard is off, because the calls below would otherwise try real network
    // addresses.
    ASSERT_TRUE(NetNamespaceGuardOn());
    const int before = NetNamespaceGuardRefusals();
    // The self-check returns 0 even when refused, so only the counter and the log show the
    // refusal; DevHttpGet reports it as -2.
    EXPECT_EQ(ptz_.PtzSelfCheck("192.168.1.198", "80"), 0);
    std::string reply;
    EXPECT_EQ(DevHttpGet("192.168.168.168", "80", "/NetSDK/System/deviceInfo", "", reply), -2);
    EXPECT_EQ(NetNamespaceGuardRefusals(), before + 2);
    const std::string log = qvtest::AllFilesBelow(tmp_.Path("logs"));
    EXPECT_NE(log.find("network namespace guard: camera request to 192.168.1.198 refused"),
              std::string::npos);
    EXPECT_NE(log.find("camera request to 192.168.168.168 refused"), std::string::npos);
    // The two refusals were intended, so the baseline moves up; otherwise the check in TearDown
    // would fail this test.
    refusalsBefore_ = NetNamespaceGuardRefusals();
}

}  // namespace
