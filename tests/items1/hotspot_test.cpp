// The PC's side of a camera's hotspot over a scripted Wi-Fi backend: the
// failure codes in the order the connection is made, the first round for a
// new hotspot refused and the next connecting, later rounds reading the
// signal only, the clamp to -100..0, the passphrase secret, and deletion of
// the session's own connections only.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qvtest/fakewifibackend.h"
#include "session/wifibackendslot.h"
#include "session_fixture.h"

namespace {

using pcdev::kWifiFailed;
using pcdev::kWifiOk;
using pcdev::kWifiUnavailable;
using sessiontest::FakeWifiBackend;

constexpr char kPassphrase[] = "80611234";

class Hotspot : public sessiontest::CameraSessionTest {
  protected:
    void SetUp() override {
        CameraSessionTest::SetUp();
        WriteSecrets(std::string("HotspotPassphrase=") + kPassphrase + "\n");
        wifi_ = std::make_shared<FakeWifiBackend>();
        wifi_->visible = {"HomeNet", "IPCVRN1"};
        session_->SetWifiBackend(wifi_);
    }
    std::shared_ptr<FakeWifiBackend> wifi_;
};

TEST_F(Hotspot, FailureCodesInOrder) {
    const struct {
        const char* what;
        void (*script)(FakeWifiBackend&);
        const char* ssid;
        int code;
        const char* line;  // "" none
    } cases[] = {
        {"no SSID", [](FakeWifiBackend&) {}, "", 101, ""},
        {"open", [](FakeWifiBackend& f) { f.openResult = kWifiFailed; }, "IPCVRN1", 102, ""},
        {"interfaces", [](FakeWifiBackend& f) { f.interfacesResult = kWifiFailed; }, "IPCVRN1", 103,
         ""},
        {"no interface", [](FakeWifiBackend& f) { f.interfaces.clear(); }, "IPCVRN1", 104,
         "不存在无线网卡"},
        {"networks", [](FakeWifiBackend& f) { f.networksResult = kWifiFailed; }, "IPCVRN1", 105,
         ""},
        {"nothing visible", [](FakeWifiBackend& f) { f.visible.clear(); }, "IPCVRN1", 106,
         "附近没有无线网络"},
        {"other networks", [](FakeWifiBackend&) {}, "IPCVRN9", 107, "搜索不到该设备的无线热点"},
        {"refused", [](FakeWifiBackend& f) { f.activateResult = kWifiFailed; }, "IPCVRN1", 108,
         "设备热点存在但连接失败，可尝试手动连接"},
    };
    for (const auto& c : cases) {
        auto session = MakeSession();
        auto wifi = std::make_shared<FakeWifiBackend>();
        wifi->visible = {"HomeNet", "IPCVRN1"};
        c.script(*wifi);
        session->SetWifiBackend(wifi);
        const int before = *c.line != '\0' ? LogCount(c.line) : 0;
        EXPECT_EQ(session->ConnectDeviceHotspot(c.ssid), c.code) << c.what;
        if (*c.line != '\0') {
            EXPECT_EQ(LogCount(c.line), before + 1) << c.what;
        }
    }
    EXPECT_EQ(LogCount(kPassphrase), 0);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(Hotspot, NoWirelessInterfaceOnEveryCall) {
    wifi_->interfaces.clear();
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(session_->ConnectDeviceHotspot("IPCVRN1"), 104);
    }
    EXPECT_EQ(LogCount("不存在无线网卡"), 3);
    EXPECT_EQ(wifi_->Count("ListInterfaces"), 1);  // enumerated once
    EXPECT_EQ(wifi_->Count("Open"), 1);
}

TEST_F(Hotspot, FirstRoundRefusedThenConnectsThenOnlyReads) {
    // The camera's SSID given in other letter case still finds the network.
    EXPECT_EQ(session_->ConnectDeviceHotspot("ipcvrn1"), 108);
    EXPECT_EQ(LogCount("设备热点存在但连接失败"), 1);
    EXPECT_EQ(session_->ConnectDeviceHotspot("ipcvrn1"), -45);
    wifi_->linkDbm = -61;
    EXPECT_EQ(session_->ConnectDeviceHotspot("ipcvrn1"), -61);
    EXPECT_EQ(session_->ConnectDeviceHotspot("ipcvrn1"), -61);

    EXPECT_EQ(LogCount("设备热点连接成功"), 1);
    EXPECT_EQ(wifi_->Count("AddConnection"), 1);
    EXPECT_EQ(wifi_->Count("Activate"), 2);  // the refused one and the connecting one
    EXPECT_EQ(wifi_->Count("Activate /fake/connection/1"), 1);
    EXPECT_EQ(wifi_->Passphrases(), std::vector<std::string>{kPassphrase});
    EXPECT_EQ(LogCount(kPassphrase), 0);
}

TEST_F(Hotspot, MissingPassphraseAddsNothing) {
    for (const char* secrets : {"", "HotspotPassphrase=\n"}) {
        WriteSecrets(secrets);
        auto session = MakeSession();
        auto wifi = std::make_shared<FakeWifiBackend>();
        wifi->visible = {"IPCVRN1"};
        session->SetWifiBackend(wifi);
        EXPECT_EQ(session->ConnectDeviceHotspot("IPCVRN1"), 108);
        EXPECT_EQ(wifi->Count("AddConnection"), 0);
        EXPECT_EQ(wifi->Count("Activate"), 0);
    }
    EXPECT_EQ(LogCount("HotspotPassphrase"), 2);
}

// The signal is the hotspot's only: while the PC's interface is on another
// network (the station's own), that network's level is never reported.
TEST_F(Hotspot, NeverReportsTheSignalOfAnotherNetwork) {
    wifi_->connections["/station/home"] = "HomeNet";
    ASSERT_EQ(wifi_->Activate("wlan0", "/station/home"), kWifiOk);
    wifi_->linkDbm = -30;

    // The service refuses the hotspot's connection (a passphrase it does
    // not take, say): no connection, so no signal.
    wifi_->addResult = kWifiFailed;
    EXPECT_EQ(session_->ConnectDeviceHotspot("IPCVRN1"), 108);
    EXPECT_EQ(session_->ConnectDeviceHotspot("IPCVRN1"), 108);
    EXPECT_EQ(LogCount("设备热点存在但连接失败，可尝试手动连接"), 2);

    // Connected, then the interface falls back to the station's network.
    wifi_->addResult = kWifiOk;
    EXPECT_EQ(session_->ConnectDeviceHotspot("IPCVRN1"), 108);  // listed before it was added
    EXPECT_EQ(session_->ConnectDeviceHotspot("IPCVRN1"), -30);
    ASSERT_EQ(wifi_->Activate("wlan0", "/station/home"), kWifiOk);
    EXPECT_EQ(session_->ConnectDeviceHotspot("IPCVRN1"), 109);
    // The next round connects again through the connection it added.
    EXPECT_EQ(session_->ConnectDeviceHotspot("IPCVRN1"), -30);
    EXPECT_EQ(wifi_->Count("Activate /fake/connection/1"), 2);
    EXPECT_EQ(wifi_->Count("AddConnection"), 3);
    EXPECT_EQ(LogCount("设备热点连接成功"), 2);
}

TEST_F(Hotspot, SignalsAreClamped) {
    const struct {
        int measured, reported;
    } cases[] = {{5, 0}, {0, 0}, {-1, -1}, {-100, -100}, {-130, -100}};
    session_->ConnectDeviceHotspot("IPCVRN1");
    for (const auto& c : cases) {
        wifi_->linkDbm = c.measured;
        wifi_->networkDbm = c.measured;
        EXPECT_EQ(session_->ConnectDeviceHotspot("IPCVRN1"), c.reported) << c.measured;
        EXPECT_EQ(session_->QueryHotspotSignal("IPCVRN1"), c.reported) << c.measured;
    }
    wifi_->linkResult = kWifiFailed;
    EXPECT_EQ(session_->ConnectDeviceHotspot("IPCVRN1"), 109);
}

TEST_F(Hotspot, NamedNetworkSignal) {
    wifi_->networkDbm = -52;
    EXPECT_EQ(session_->QueryHotspotSignal("ipcVRN1"), -52);
    EXPECT_EQ(session_->QueryHotspotSignal("IPCVRN7"), -100);  // not received at all
    EXPECT_TRUE(Boxes().empty());

    // An error of the PC's Wi-Fi: its system message and our description.
    wifi_->networkResult = kWifiFailed;
    EXPECT_EQ(session_->QueryHotspotSignal("IPCVRN1"), 102);
    const std::vector<sessiontest::Box> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "系统消息:说明");
    EXPECT_EQ(wifi_->Count("AddConnection"), 0);  // reading never connects
}

TEST_F(Hotspot, WithoutAWifiBackendOneLinePerRunAndNoBox) {
    const struct {
        const char* what;
        std::shared_ptr<FakeWifiBackend> wifi;
    } cases[] = {{"none installed", nullptr},
                 {"cannot start", std::make_shared<FakeWifiBackend>()}};
    for (const auto& c : cases) {
        auto session = MakeSession();
        if (c.wifi) {
            c.wifi->openResult = kWifiUnavailable;
        }
        session->SetWifiBackend(c.wifi);
        const int before = LogCount("无线网卡控制不可用");
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(session->QueryHotspotSignal("IPCVRN1"), 102) << c.what;
            EXPECT_EQ(session->ConnectDeviceHotspot("IPCVRN1"), 102) << c.what;
        }
        EXPECT_EQ(LogCount("无线网卡控制不可用"), before + 1) << c.what;
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(Hotspot, DeletesOnlyItsOwnConnections) {
    wifi_->connections["/station/home"] = "HomeNet";
    ASSERT_EQ(session_->ConnectDeviceHotspot("IPCVRN1"), 108);
    ASSERT_EQ(session_->ConnectDeviceHotspot("IPCVRN1"), -45);
    session_->DeleteWlanProfiles();
    session_->ClearHotspotFlags();
    EXPECT_EQ(wifi_->Count("Delete"), 1);
    EXPECT_EQ(wifi_->Count("Delete /fake/connection/1"), 1);
    EXPECT_EQ(wifi_->Connections(),
              (std::map<std::string, std::string>{{"/station/home", "HomeNet"}}));

    // The next camera gets a fresh connection, deleted in turn.
    ASSERT_EQ(session_->ConnectDeviceHotspot("IPCVRN1"), 108);
    ASSERT_EQ(session_->ConnectDeviceHotspot("IPCVRN1"), -45);
    session_->DeleteWlanProfiles();
    EXPECT_EQ(wifi_->Count("Delete /fake/connection/2"), 1);
    EXPECT_EQ(wifi_->Connections().size(), 1u);
}

TEST_F(Hotspot, SessionThatNeverConnectedDeletesNothing) {
    wifi_->connections["/station/home"] = "HomeNet";
    session_->DeleteWlanProfiles();
    EXPECT_EQ(session_->QueryHotspotSignal("IPCVRN1"), -50);
    session_->DeleteWlanProfiles();
    EXPECT_EQ(wifi_->Count("Delete"), 0);
    EXPECT_EQ(wifi_->Connections().size(), 1u);
}

// The process-wide factory gives each session a backend of its own.
TEST_F(Hotspot, FactoryMakesTheBackendOnFirstUse) {
    int made = 0;
    SetWifiBackendFactory([&made]() -> std::shared_ptr<pcdev::IWifiBackend> {
        ++made;
        auto wifi = std::make_shared<FakeWifiBackend>();
        wifi->visible = {"IPCVRN1"};
        wifi->networkDbm = -40;
        return wifi;
    });
    auto session = MakeSession();
    EXPECT_EQ(session->QueryHotspotSignal("IPCVRN1"), -40);
    EXPECT_EQ(session->QueryHotspotSignal("IPCVRN1"), -40);
    SetWifiBackendFactory({});
    EXPECT_EQ(made, 1);
}

}  // namespace
