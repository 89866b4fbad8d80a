// wifimodule_fixture.h - a session of window 0 with its camera simulator on
// 127.0.0.1 and a test router on 127.0.0.2 (the same port), a scripted echo
// sender for the router's ping, a scripted PC Wi-Fi backend holding one
// connection of the station's own, and a recording sink. RunWifiStep runs a
// Wi-Fi module body on a worker thread while the test drives the manual
// clock: 500 ms per step, and the window's timer 2 every second step.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "camsim/route.h"
#include "common/icmpping.h"
#include "custom_fixture.h"
#include "qvtest/echostub.h"
#include "qvtest/fakewifibackend.h"
#include "qvtest/sessionfakes.h"
#include "session_fixture.h"

namespace wifitest {

using sessiontest::EchoStub;

// One hotspot of a scan list: its SSID (Base64-encoded into "essid") and its
// "dBm" text as the camera writes it.
struct Ap {
    std::string ssid;
    std::string dbm;
};
std::string ScanList(const std::vector<Ap>& aps);

// Camera request budgets of 2000 ms, set after the fixture's own short ones.
// No Wi-Fi module test waits for a request to time out, and on a loaded
// machine (CI's two cores, four windows at once) a loopback reply took
// longer than 200-300 ms and failed a reading or a scan list ("错误码-1").
void UseRoomyCameraBudgets();

class WifiModuleTest : public sessiontest::CameraSessionTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Scripted replies of the camera and the router, the last repeating.
    void Camera(const char* method, const char* path, std::vector<camsim::Reply> replies);
    void RouterRates(const std::vector<int>& rates);
    void StationSignals(const std::vector<std::string>& replies);
    void BoardStatus(const std::string& reply);

    // Runs the body on a worker thread under the manual clock; returns the
    // number of timer-2 ticks given. `each` runs after every 500 ms step.
    int RunWifiStep(const std::function<void(int step)>& each = {});
    int RunNetWifiStep();

    // Lines the sink received, in order, that start with `prefix`.
    std::vector<std::string> Lines(const std::string& prefix);
    int CountLine(const std::string& line) { return out_.Count(line); }
    // Whether `lines` appear in the sink in this order (others between).
    bool InOrder(const std::vector<std::string>& lines);
    int Requests(const std::string& method, const std::string& path);

    camsim::Camera router_;
    std::shared_ptr<EchoStub> echo_ = std::make_shared<EchoStub>();
    std::shared_ptr<sessiontest::FakeWifiBackend> wifi_;
    customtest::RecordingOutput out_;
    int result_ = -1;
};

}  // namespace wifitest
