/*
 * Sets up a simulated camera and router, a fake PC Wi-Fi backend and a session wired to them, then
 * runs the real module tests against these. A test scripts the replies first, runs a step, and
 * then reads the session's members, the captured output lines and the camera's request log. The
 * step runs on a worker while the test's own thread moves a manual clock, so the module's pauses
 * need not pass in real time.
 */
#include "wifimodule_fixture.h"

#include <atomic>

#include "common/base64.h"
#include "common/camerarequest.h"
#include "custom/wifimodule.h"
#include "pl/thread.h"

namespace wifitest {

// The dbm text goes in unquoted exactly as given, while the ssid is Base64 encoded: a with -50
// becomes {"essid":"YQ==","dBm":-50}. No hotspots give an empty APs array.
std::string ScanList(const std::vector<Ap>& aps) {
    std::string json = "{\"APs\":[";
    for (std::size_t i = 0; i < aps.size(); ++i) {
        json += (i == 0 ? "" : ",") + std::string("{\"essid\":\"") + Base64Encode(aps[i].ssid) +
                "\",\"dBm\":" + aps[i].dbm + "}";
    }
    return json + "]}";
}

void UseRoomyCameraBudgets() {
    qvcommon::CameraHttpTuning tuning;
    tuning.budgets.connectMs = 2000;
    tuning.budgets.sendMs = 2000;
    tuning.budgets.receiveMs = 2000;
    qvcommon::SetCameraHttpTuning(tuning);
}

void WifiModuleTest::SetUp() {
    CameraSessionTest::SetUp();
    UseRoomyCameraBudgets();
    WriteSecrets("RouterUser=admin\nRouterPassword=rt-dummy-pw\n");
    ASSERT_EQ(camera_.StartPeerOnOwnPort(router_, "127.0.0.2"), 0);
    session_->SetDeviceAddress("127.0.0.1", camera_.PortText());
    wifi_ = std::make_shared<sessiontest::FakeWifiBackend>();
    // Tests check that this connection is still there after a module run.
    wifi_->connections["/station/home"] = "HomeNet";
    session_->SetWifiBackend(wifi_);
    session_->SetEchoSender(echo_);
    session_->SetRouterAddress("127.0.0.2");
    session_->SetOutput(&out_);
    session_->m_bTestRunning = 1;
    // -1 stands for no verdict yet; a judged module stores 0 or 1.
    session_->m_nWIFIModuleResult = -1;
    session_->m_nNetWIFIModuleResult = -1;
    session_->bWIFIModule = 1;
    session_->bNetWIFIModule = 1;
    // RouterRates answers with this same MAC, so the two must be changed together.
    Camera("GET", "/NetSDK/System/deviceInfo",
           {camsim::Reply::Json("{\"macAddress\":\"aa:bb:cc:dd:ee:01\"}")});
    BoardStatus("true");
}

void WifiModuleTest::TearDown() {
    router_.Stop();
    session_->SetOutput(nullptr);
    CameraSessionTest::TearDown();
}

void WifiModuleTest::Camera(const char* method, const char* path,
                            std::vector<camsim::Reply> replies) {
    camera_.AddRoute(camsim::Route::Scripted(method, path, std::move(replies)));
}

void WifiModuleTest::RouterRates(const std::vector<int>& rates) {
    std::vector<camsim::Reply> replies;
    for (const int rate : rates) {
        replies.push_back(camsim::Reply::Json(
            "{\"staInfo\":[{\"mac\":\"aa:bb:cc:dd:ee:01\",\"rate\":" + std::to_string(rate) +
            "}]}"));
    }
    router_.AddRoute(
        camsim::Route::Scripted("GET", "/NetSDK/Network/Wireless/Allstainfo", std::move(replies)));
}

void WifiModuleTest::StationSignals(const std::vector<std::string>& texts) {
    std::vector<camsim::Reply> replies;
    for (const std::string& t : texts) {
        replies.push_back(camsim::Reply::Text(200, t));
    }
    Camera("GET", "/NetSDK/Network/wireless/stationsignal", std::move(replies));
}

void WifiModuleTest::BoardStatus(const std::string& reply) {
    Camera("GET", "/NetSDK/Network/wireless/Status", {camsim::Reply::Text(200, reply)});
}

namespace {

// Drives the manual clock until `body` has returned on its worker.
int Drive(pl::ManualClock& clock, CDevTestSession& s, const std::function<void()>& body,
          const std::function<void(int)>& each) {
    // Outlives the worker: the loop below waits for its last store.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    const bool started = pl::StartWorker("WifiStepTest", [body, finished] {
        body();
        finished->store(true);
    });
    if (!started) {
        return -1;
    }
    int steps = 0;
    int ticks = 0;
    while (!finished->load()) {
        // The clock moves only while something sleeps on it, so time does not run ahead of a busy
        // body. The 20 ms limit brings the loop back to check finished when the body ends without
        // another sleep.
        if (!clock.WaitForSleepers(1, std::chrono::milliseconds(20))) {
            continue;
        }
        clock.Advance(500);
        ++steps;
        if (each) {
            each(steps);
        }
        // Two steps of 500 ms make one second of the countdown: five steps give 2.5 s and two
        // ticks.
        if (steps % 2 == 0) {
            s.OnCountdownTimer(2);
            ++ticks;
        }
    }
    return ticks;
}

}  // namespace

// Returns the countdown ticks, or -1 when no worker started. The module's own return value is left
// in result_, written on the worker and complete once Drive is back.
int WifiModuleTest::RunWifiStep(const std::function<void(int)>& each) {
    return Drive(
        clock_.clock(), *session_, [this] { result_ = custom::TestWifiModuleSignal(*session_); },
        each);
}

int WifiModuleTest::RunNetWifiStep() {
    return Drive(clock_.clock(), *session_,
                 [this] { result_ = custom::TestNetWifiModuleSignal(*session_); }, {});
}

std::vector<std::string> WifiModuleTest::Lines(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : out_.lines) {
        if (l.rfind(prefix, 0) == 0) {
            out.push_back(l);
        }
    }
    return out;
}

// Each output line uses up at most one expected line, so a text listed twice must appear twice;
// other lines may stand between. An empty list is true.
bool WifiModuleTest::InOrder(const std::vector<std::string>& lines) {
    std::size_t at = 0;
    for (const std::string& l : out_.lines) {
        if (at < lines.size() && l == lines[at]) {
            ++at;
        }
    }
    return at == lines.size();
}

int WifiModuleTest::Requests(const std::string& method, const std::string& path) {
    int n = 0;
    for (const camsim::Request& r : camera_.Log().Snapshot()) {
        // The comparison is exact in letter case, so /NetSDK and /netsdk are counted apart.
        n += r.method == method && r.Path() == path ? 1 : 0;
    }
    return n;
}

}  // namespace wifitest
