// Whole simulated cameras through the hotspot check, with the PC's Wi-Fi a
// scripted backend: the camera's SSID from the simulator, the SSID rule, the
// connection to the hotspot (refused on the first round, connected on the
// next), the signal judged, the session's own connection deleted at the end
// while the station's own survives, and the real finish. The step's body
// stands in for the Wi-Fi module test, which samples the SSID check in
// rounds and ends with the deletion.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "camsim/route.h"
#include "pl/secrets.h"
#include "qvtest/fakewifibackend.h"
#include "qvtest/station.h"
#include "settings/checkoptions.h"

namespace {

using camsim::Reply;
using camsim::Request;
using sessiontest::FakeWifiBackend;

constexpr int kWifiStep = 23;
constexpr int kRounds = 3;
constexpr int kWeakest = -70;
constexpr char kCameraSsid[] = "IPCVRN10000000001";  // "IPC" and the first camera's ID

StepEnd SampleHotspot(CDevTestSession& s) {
    int signal = 101;
    for (int round = 0; round < kRounds; ++round) {
        signal = s.CheckWifiSsid();
        if (signal < 1 && signal >= kWeakest) {
            break;
        }
    }
    s.DeleteWlanProfiles();
    s.ClearHotspotFlags();
    const bool passed = signal < 1 && signal >= kWeakest;
    s.ReportItem(passed ? "hotspot passed" : "hotspot failed", passed, s.m_nWIFIModuleResult);
    return StepEnd::Done;
}

struct HotspotCase {
    const char* name;
    int byConnection;  // [NewParam] bTestSignalByConIpcWifi
    const char* ssid;  // what the camera reports
    bool visible;      // the PC sees the hotspot
    int dbm;           // the signal the PC receives
    bool passes;
    int addedConnections;  // connections the session added (and deleted)
};

void PrintTo(const HotspotCase& c, std::ostream* os) {
    *os << c.name;
}

class HotspotRun : public qvtest::StationTest, public ::testing::WithParamInterface<HotspotCase> {
  protected:
    void Prepare(const HotspotCase& c) {
        EditOptions([](CCheckOptions& o) {
            o.bLed = 0;
            o.bSDCard = 0;
            o.bDevID = 1;
            o.bWIFIModule = 1;
        });
        WriteIni({"[IPCChecParam]", "iDeviceTypeIndex=1", "iWifiSSIDisTrue=0", "[NewParam]",
                  "bTestSignalByConIpcWifi=" + std::to_string(c.byConnection)});
        ASSERT_TRUE(pl::SetSecret("HotspotPassphrase", "80611234"));
        wifi_ = std::make_shared<FakeWifiBackend>();
        wifi_->visible = {"HomeNet"};
        if (c.visible) {
            wifi_->visible.push_back(kCameraSsid);
        }
        wifi_->connections["/station/home"] = "HomeNet";  // the station's own
        wifi_->linkDbm = c.dbm;
        wifi_->networkDbm = c.dbm;
        CDevTestSession& s = Session(0);
        s.SetWifiBackend(wifi_);
        s.SetStepBody(kWifiStep, SampleHotspot);
        const std::string ssid = c.ssid;
        camsim::Route route;
        route.method = "GET";
        route.path = "/NetSDK/Network/interface/4/wireless";
        route.handler = [ssid](const Request&, auto&) {
            return Reply::Json(
                "{\"wirelessMode\":\"accessPoint\",\"accessPointMode\":"
                "{\"wirelessEssId\":\"" +
                ssid + "\"}}");
        };
        Camera(0).AddRoute(std::move(route));
    }
    std::shared_ptr<FakeWifiBackend> wifi_;
};

TEST_P(HotspotRun, CameraPassesOrFails) {
    const HotspotCase& c = GetParam();
    Prepare(c);
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 60000));
    ASSERT_TRUE(RunUntilIdle(0));

    const std::vector<std::string> passed = Cell(0).Texts(1);
    const std::vector<std::string> failed = Cell(0).Texts(0);
    const auto has = [](const std::vector<std::string>& lines, const char* text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    EXPECT_EQ(has(passed, "hotspot passed"), c.passes);
    EXPECT_EQ(has(failed, "hotspot failed"), !c.passes);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{c.passes});
    EXPECT_EQ(Sql("Recode_TestInfo.db", "SELECT TestResult FROM Record;"),
              c.passes ? "success\n" : "fail\n");

    EXPECT_EQ(wifi_->Count("AddConnection"), c.addedConnections);
    EXPECT_EQ(wifi_->Count("Delete"), c.addedConnections);
    // Only the station's own connection is left.
    EXPECT_EQ(wifi_->Connections(),
              (std::map<std::string, std::string>{{"/station/home", "HomeNet"}}));
    EXPECT_EQ(LogCount("设备热点连接成功"), c.addedConnections);
    EXPECT_EQ(LogCount("80611234"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Hotspots, HotspotRun,
    ::testing::Values(
        // Connected on the second round, a good signal.
        HotspotCase{"Connected", 1, kCameraSsid, true, -48, true, 1},
        // Connected, but too weak on every round.
        HotspotCase{"Weak", 1, kCameraSsid, true, -85, false, 1},
        // The PC does not see the hotspot: 107 on every round, nothing added.
        HotspotCase{"NotVisible", 1, kCameraSsid, false, -48, false, 0},
        // The camera's SSID is not "IPC" and its ID: no measurement at all.
        HotspotCase{"ForeignSsid", 1, "IPCVRN99", true, -48, false, 0},
        // The named network's signal without a connection.
        HotspotCase{"ReadOnly", 0, kCameraSsid, true, -55, true, 0},
        HotspotCase{"ReadOnlyNotVisible", 0, kCameraSsid, false, -55, false, 0}),
    [](const ::testing::TestParamInfo<HotspotCase>& info) { return info.param.name; });

}  // namespace
