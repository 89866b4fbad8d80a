// The NetworkManager Wi-Fi backend against python3-dbusmock's
// NetworkManager template on a private D-Bus daemon that this test binary
// starts once: the mock's wireless interfaces and networks, a connection
// added for a hotspot (kept in memory, never started by the service itself)
// and deleted again while the station's own connection stays, activation,
// and the signal levels from recorded iw output (iw itself never runs).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pcdev/nmwifibackend.h"
#include "pcdev/sdbusconn.h"
#include "qvtest/private_dbus.h"
#include "qvtest/temp_dir.h"

namespace {

constexpr const char* kNm = "org.freedesktop.NetworkManager";
constexpr const char* kMockPath = "/org/freedesktop";
constexpr const char* kMockIface = "org.freedesktop.DBus.Mock";
// The last part is the connection name that SetUp passes to AddWiFiConnection, so the two have to
// change together.
constexpr const char* kStationConnection = "/org/freedesktop/NetworkManager/Settings/home";

::testing::Environment* const g_nm = ::testing::AddGlobalTestEnvironment(
    new qvtest::PrivateDbusMock("networkmanager", "org.freedesktop.NetworkManager"));

// Each test talks to the same mock service, which SetUp empties and fills again. The test's own
// calls go over bus_, while the backend under test is given nothing but the iw runner, whose
// answers come from iwOutput_ and iwResult_.
class NmWifi : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(qvtest::PrivateDbusMock::Error(), "");
        ASSERT_GE(pcdev::OpenStationBus(&bus_), 0);
        // The mock process outlives the single test, so without this reset the devices, networks
        // and connections of earlier tests would pile up and the exact lists would fail.
        ASSERT_TRUE(Call(kMockPath, "Reset", ""));
        std::string wifi;
        ASSERT_TRUE(Call(kMockPath, "AddEthernetDevice", "ssi", "eth", "eth0", 100));
        // The reply is the object path of the new device, which the access points and the
        // station's connection below need as their first argument.
        ASSERT_TRUE(CallText(wifi, kMockPath, "AddWiFiDevice", "ssi", "wifi", "wlan0", 30));
        // The values travel as C variadic arguments: the u suffixes give the 32-bit unsigned type
        // that "u" reads, and the byte for "y" is passed as an int.
        for (const auto& [name, ssid] : {std::pair{"ap1", "HomeNet"}, {"ap2", "IPCVRN1"}}) {
            ASSERT_TRUE(Call(kMockPath, "AddAccessPoint", "ssssuuuyu", wifi.c_str(), name, ssid,
                             "00:11:22:33:44:55", 2u, 2412u, 54000u, 80, 0x100u));
        }
        // The station's own Wi-Fi connection.
        ASSERT_TRUE(Call(kMockPath, "AddWiFiConnection", "ssss", wifi.c_str(), "home", "HomeNet",
                         "wpa-psk"));
        // The runner records its arguments and reads iwOutput_ and iwResult_ at the time of the
        // call, so a test can change them between two calls. The fixed text "recorded" lets a test
        // see that the reason reaches LastError.
        backend_ = pcdev::MakeNetworkManagerWifiBackend(
            [this](const std::vector<std::string>& args, std::string& out, std::string& why) {
                iwCalls_.push_back(args);
                out = iwOutput_;
                why = "recorded";
                return iwResult_;
            });
    }
    void TearDown() override { pcdev::CloseBus(bus_); }

    // Calls a method of the mock's control interface, drops the reply and reports a failure with
    // the D-Bus message. The types string must match the arguments in number and type, since
    // sd-bus reads them unchecked; texts go in as C strings, never as std::string.
    template <class... Args>
    bool Call(const char* path, const char* method, const char* types, Args... args) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call_method(bus_, kNm, path, kMockIface, method, &error, nullptr,
                                         types, args...);
        if (r < 0) {
            ADD_FAILURE() << method << ": " << (error.message ? error.message : "?");
        }
        // Freed only after the failure was reported, because the message printed there belongs to
        // the error.
        sd_bus_error_free(&error);
        return r >= 0;
    }
    // Like Call, but hands back the text in the reply. It returns false and leaves out unchanged
    // if the call fails or the reply does not start with a string; it reports no failure itself,
    // so the caller has to check the result.
    template <class... Args>
    bool CallText(std::string& out, const char* path, const char* method, const char* types,
                  Args... args) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const char* text = nullptr;
        const int r =
            sd_bus_call_method(bus_, kNm, path, kMockIface, method, &error, &reply, types, args...);
        if (r >= 0 && sd_bus_message_read(reply, "s", &text) > 0) {
            // The text points into the reply, so it is copied before the reply is released; after
            // that the pointer is only compared with null.
            out = text;
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return r >= 0 && text != nullptr;
    }
    // The connections the service holds.
    std::vector<std::string> Connections() {
        // A failed call gives an empty list, the same as a service without connections, so the
        // tests compare with a list that has an entry.
        std::vector<std::string> paths;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(bus_, kNm, "/org/freedesktop/NetworkManager/Settings",
                               "org.freedesktop.NetworkManager.Settings", "ListConnections", &error,
                               &reply, "") >= 0) {
            sd_bus_message_enter_container(reply, 'a', "o");
            const char* p = nullptr;
            // The read returns 0 at the end of the array and a negative value on an error, and
            // both end the loop.
            while (sd_bus_message_read(reply, "o", &p) > 0) {
                paths.emplace_back(p);
            }
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return paths;
    }
    // The methods the mock saw on the settings object.
    std::vector<std::string> SettingsCalls() {
        std::vector<std::string> calls;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(bus_, kNm, "/org/freedesktop/NetworkManager/Settings", kMockIface,
                               "GetCalls", &error, &reply, "") >= 0) {
            // The mock returns one structure per call: the time, the method name and the
            // arguments.
            sd_bus_message_enter_container(reply, 'a', "(tsav)");
            while (sd_bus_message_enter_container(reply, 'r', "tsav") > 0) {
                std::uint64_t when = 0;
                const char* method = nullptr;
                sd_bus_message_read(reply, "ts", &when, &method);
                calls.emplace_back(method);
                // The arguments are not needed, but they have to be consumed: sd-bus refuses to
                // leave a container that still has unread content, and the loop would not reach
                // the next call.
                sd_bus_message_skip(reply, "av");
                sd_bus_message_exit_container(reply);
            }
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return calls;
    }

    // A connection's settings as "group.key=value" lines (texts and flags).
    std::vector<std::string> Settings(const std::string& path) {
        std::vector<std::string> lines;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* m = nullptr;
        if (sd_bus_call_method(bus_, kNm, path.c_str(),
                               "org.freedesktop.NetworkManager.Settings.Connection", "GetSettings",
                               &error, &m, "") >= 0) {
            // The reply is a dictionary of groups, each holding a dictionary of keys with variant
            // values, so the code enters two levels of arrays and entries and leaves them in
            // reverse order.
            sd_bus_message_enter_container(m, 'a', "{sa{sv}}");
            while (sd_bus_message_enter_container(m, 'e', "sa{sv}") > 0) {
                const char* group = nullptr;
                sd_bus_message_read(m, "s", &group);
                sd_bus_message_enter_container(m, 'a', "{sv}");
                while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                    const char* key = nullptr;
                    const char* contents = nullptr;
                    sd_bus_message_read(m, "s", &key);
                    // Looks at the type inside the variant without consuming it, so that the value
                    // can then be read with the right type or skipped.
                    sd_bus_message_peek_type(m, nullptr, &contents);
                    const std::string name = std::string(group) + "." + key + "=";
                    if (std::string(contents) == "s") {
                        const char* v = nullptr;
                        sd_bus_message_read(m, "v", "s", &v);
                        lines.push_back(name + v);
                    } else if (std::string(contents) == "b") {
                        // sd-bus stores a D-Bus boolean as an int, so a C++ bool here would be too
                        // small for the write.
                        int v = 0;
                        sd_bus_message_read(m, "v", "b", &v);
                        lines.push_back(name + (v ? "true" : "false"));
                    } else {
                        // Numbers, arrays and other values give no line, but they must still be
                        // passed over so that the entry can be closed and the next key read.
                        sd_bus_message_skip(m, "v");
                    }
                    sd_bus_message_exit_container(m);
                }
                // The first exit closes the group's dictionary of keys, the second the entry of
                // the group itself.
                sd_bus_message_exit_container(m);
                sd_bus_message_exit_container(m);
            }
        }
        sd_bus_message_unref(m);
        sd_bus_error_free(&error);
        return lines;
    }

    sd_bus* bus_ = nullptr;
    std::unique_ptr<pcdev::IWifiBackend> backend_;
    // The argument list of each iw run, in order, without the program name.
    std::vector<std::vector<std::string>> iwCalls_;
    std::string iwOutput_;
    int iwResult_ = pcdev::kWifiOk;
};

TEST_F(NmWifi, ListsTheMocksWirelessInterfacesAndNetworks) {
    ASSERT_EQ(backend_->Open(), pcdev::kWifiOk);
    std::vector<std::string> interfaces;
    ASSERT_EQ(backend_->ListInterfaces(interfaces), pcdev::kWifiOk);
    EXPECT_EQ(interfaces, std::vector<std::string>{"wlan0"});  // the wired one is not listed
    std::vector<pcdev::WifiNetwork> networks;
    ASSERT_EQ(backend_->ListNetworks("wlan0", networks), pcdev::kWifiOk);
    // An ASSERT, because the entries are accessed by index below.
    ASSERT_EQ(networks.size(), 2u);
    EXPECT_EQ(networks[0].ssid, "HomeNet");
    // The saved connection is matched to its network by the listing: HomeNet carries the station's
    // path, while IPCVRN1 has none yet and stays empty.
    EXPECT_EQ(networks[0].connection, kStationConnection);
    EXPECT_EQ(networks[1].ssid, "IPCVRN1");
    EXPECT_EQ(networks[1].connection, "");
    // An interface the service does not know is an error, not an empty list.
    EXPECT_EQ(backend_->ListNetworks("wlan9", networks), pcdev::kWifiFailed);
}

TEST_F(NmWifi, AddsActivatesAndDeletesOnlyItsOwnConnection) {
    ASSERT_EQ(backend_->Open(), pcdev::kWifiOk);
    std::vector<std::string> interfaces;
    ASSERT_EQ(backend_->ListInterfaces(interfaces), pcdev::kWifiOk);
    // Nothing to activate yet: the list entry names no connection.
    EXPECT_EQ(backend_->Activate("wlan0", ""), pcdev::kWifiFailed);

    std::string added;
    ASSERT_EQ(backend_->AddConnection("wlan0", "IPCVRN1", "80611234", added), pcdev::kWifiOk);
    ASSERT_FALSE(added.empty());
    EXPECT_NE(added, kStationConnection);
    // The mock offers no AddConnection2: the in-memory form it does offer.
    const std::vector<std::string> calls = SettingsCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "AddConnectionUnsaved"), 1);
    // Whole method names are compared, so AddConnectionUnsaved does not count as AddConnection
    // here.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "AddConnection"), 0);

    // WPA-PSK on this interface, never started by the service itself and
    // never the PC's default route.
    const std::vector<std::string> settings = Settings(added);
    // NetworkManager itself leaves secrets out of GetSettings; the mock hands them back, which is
    // what lets the key be checked here.
    for (const char* line :
         {"connection.type=802-11-wireless", "connection.interface-name=wlan0",
          "connection.autoconnect=false", "802-11-wireless-security.key-mgmt=wpa-psk",
          "802-11-wireless-security.psk=80611234", "ipv4.never-default=true"}) {
        EXPECT_NE(std::find(settings.begin(), settings.end(), line), settings.end()) << line;
    }

    std::vector<pcdev::WifiNetwork> networks;
    ASSERT_EQ(backend_->ListNetworks("wlan0", networks), pcdev::kWifiOk);
    ASSERT_EQ(networks.size(), 2u);
    // The hotspot's entry, empty before, now names the new connection, which is what a caller
    // passes to Activate.
    EXPECT_EQ(networks[1].connection, added);
    EXPECT_EQ(backend_->Activate("wlan0", "/org/freedesktop/NetworkManager/Settings/none"),
              pcdev::kWifiFailed);
    EXPECT_EQ(backend_->Activate("wlan0", added), pcdev::kWifiOk);

    iwOutput_ =
        "Connected to 00:11:22:33:44:55 (on wlan0)\n\tSSID: IPCVRN1\n\tfreq: 2412\n"
        "\tsignal: -47 dBm\n\ttx bitrate: 65.0 MBit/s\n";
    int dbm = 0;
    ASSERT_EQ(backend_->ReadLinkSignal("wlan0", "IPCVRN1", dbm), pcdev::kWifiOk);
    EXPECT_EQ(dbm, -47);
    // The recorded link is still the one to IPCVRN1, so asking for HomeNet must fail although the
    // output has a signal line.
    EXPECT_EQ(backend_->ReadLinkSignal("wlan0", "HomeNet", dbm), pcdev::kWifiFailed);
    ASSERT_EQ(iwCalls_.size(), 2u);
    EXPECT_EQ(iwCalls_[0], (std::vector<std::string>{"dev", "wlan0", "link"}));

    ASSERT_EQ(backend_->DeleteConnection(added), pcdev::kWifiOk);
    // Only the station's own connection is left, so the delete removed the added one and nothing
    // else.
    EXPECT_EQ(Connections(), std::vector<std::string>{kStationConnection});
    EXPECT_EQ(backend_->DeleteConnection(added), pcdev::kWifiFailed);  // gone already
}

TEST_F(NmWifi, NetworkSignalFromTheScanDump) {
    iwOutput_ =
        "BSS 00:11:22:33:44:01(on wlan0)\n\tsignal: -70.00 dBm\n\tSSID: IPCVRN1\n"
        "BSS 00:11:22:33:44:02(on wlan0)\n\tsignal: -48.00 dBm\n\tSSID: IPCVRN1\n"
        "BSS 00:11:22:33:44:03(on wlan0)\n\tsignal: -30.00 dBm\n\tSSID: HomeNet\n";
    int dbm = 0;
    // The backend was not opened here, yet the iw arguments below must name wlan0. The name
    // matches regardless of case, and of -70 and -48 the stronger -48 wins; the -30 belongs to
    // another network.
    ASSERT_EQ(backend_->ReadNetworkSignal("ipcvrn1", dbm), pcdev::kWifiOk);
    EXPECT_EQ(dbm, -48);
    ASSERT_EQ(iwCalls_.size(), 1u);
    EXPECT_EQ(iwCalls_[0], (std::vector<std::string>{"dev", "wlan0", "scan", "dump"}));
    // A scan that worked but does not list the network has its own result, distinct from a failed
    // one.
    EXPECT_EQ(backend_->ReadNetworkSignal("IPCVRN2", dbm), pcdev::kWifiNotVisible);

    // iwOutput_ still lists the hotspot, so these checks show that the runner's result counts
    // before its output.
    iwResult_ = pcdev::kWifiUnavailable;  // no iw on this PC
    EXPECT_EQ(backend_->ReadNetworkSignal("IPCVRN1", dbm), pcdev::kWifiUnavailable);
    EXPECT_EQ(backend_->ReadLinkSignal("wlan0", "IPCVRN1", dbm), pcdev::kWifiUnavailable);
    iwResult_ = pcdev::kWifiFailed;
    EXPECT_EQ(backend_->ReadLinkSignal("wlan0", "IPCVRN1", dbm), pcdev::kWifiFailed);
    EXPECT_EQ(backend_->LastError().system, "recorded");
}

}  // namespace

namespace {

// A service that offers AddConnection2 gets the connection in memory only
// (and blocked from starting by itself) through it.
TEST_F(NmWifi, InMemoryThroughAddConnection2WhereOffered) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Adds the method to the running mock before the backend opens. Its script returns a path only
    // for the flags 0x22, which in NetworkManager's interface are 0x2 for in memory and 0x20 for
    // blocking autoconnect; with other flags it returns None, which does not fit the declared
    // reply.
    ASSERT_GE(sd_bus_call_method(
                  bus_, kNm, "/org/freedesktop/NetworkManager/Settings", kMockIface, "AddMethod",
                  &error, nullptr, "sssss", "org.freedesktop.NetworkManager.Settings",
                  "AddConnection2", "a{sa{sv}}ua{sv}", "oa{sv}",
                  "ret = (self.SettingsAddConnection(args[0]), {}) if args[1] == 0x22 else None"),
              0)
        << (error.message ? error.message : "?");
    sd_bus_error_free(&error);
    ASSERT_EQ(backend_->Open(), pcdev::kWifiOk);
    std::string added;
    ASSERT_EQ(backend_->AddConnection("wlan0", "IPCVRN1", "80611234", added), pcdev::kWifiOk);
    EXPECT_FALSE(added.empty());
    const std::vector<std::string> calls = SettingsCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "AddConnection2"), 1);
    // With the newer method on offer, the fallback used in the earlier test must not be called as
    // well.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "AddConnectionUnsaved"), 0);
}

}  // namespace

namespace {

// One access point as `iw dev <if> scan dump` prints it: a current access
// point lists its rates, security and HT/VHT/HE elements, some KiB in all.
std::string ScanEntry(int index, const std::string& ssid, int dbm) {
    char head[96];
    // The index is spread over two bytes to keep the addresses distinct beyond 255: 300 gives
    // 01:2c at the end.
    std::snprintf(head, sizeof head, "BSS 02:00:00:00:%02x:%02x(on wlan0)\n", index / 256,
                  index % 256);
    std::string entry = head;
    entry += "\tlast seen: 120 ms ago\n\tfreq: 2437\n\tbeacon interval: 100 TUs\n";
    entry += "\tsignal: " + std::to_string(dbm) + ".00 dBm\n";
    entry += "\tInformation elements from Probe Response frame:\n\tSSID: " + ssid + "\n";
    // The filler makes up about 3.7 KB of each entry, so a few dozen entries already form a large
    // dump.
    for (int line = 0; line < 90; ++line) {
        entry += "\t\t * HE capability element " + std::to_string(line) + ": supported\n";
    }
    return entry;
}

// The stand-in for iw: a script that prints the recorded dump.
std::string WriteIwStandIn(const qvtest::TempDir& tmp, const std::string& dump) {
    const std::string dumpPath = tmp.Path("dump.txt");
    const std::string program = tmp.Path("iw");
    // The temporary stream is closed at the end of the statement, so the dump is complete on disk
    // before anything reads it.
    std::ofstream(dumpPath, std::ios::binary) << dump;
    // The script ignores its arguments and prints the dump for any iw command. With exec the shell
    // is replaced by cat, so the runner deals with a single process. Both files lie in tmp, which
    // must outlive the runner.
    std::ofstream(program) << "#!/bin/sh\nexec cat '" << dumpPath << "'\n";
    ::chmod(program.c_str(), 0755);
    return program;
}

// A busy factory floor shows dozens of access points; the camera's hotspot
// may be listed last. The whole list is read, and a list too long to keep
// whole fails instead of passing for a list without the hotspot.
TEST(IwProgram, ScanDumpOfABusyAirIsReadWholeOrFails) {
    qvtest::TempDir tmp;
    std::string busy;
    for (int i = 0; i < 80; ++i) {
        busy += ScanEntry(i, "Neighbour" + std::to_string(i), -60);
    }
    // Makes sure the dump is long enough to matter: 80 entries of more than 3.6 KB exceed 200 KiB,
    // so the hotspot added next sits far behind the start.
    ASSERT_GT(busy.size(), 200u * 1024);
    busy += ScanEntry(80, "IPCVRN1", -41);

    std::string out, why;
    pcdev::IwRunner iw = pcdev::IwProgramRunner(WriteIwStandIn(tmp, busy));
    ASSERT_EQ(iw({"dev", "wlan0", "scan", "dump"}, out, why), pcdev::kWifiOk) << why;
    // Equal sizes show that nothing was cut off; the hotspot is the last entry and would be the
    // first to go missing.
    EXPECT_EQ(out.size(), busy.size());
    int dbm = 0;
    ASSERT_TRUE(pcdev::StrongestScanSignal(out, "IPCVRN1", dbm));
    EXPECT_EQ(dbm, -41);

    std::string endless;
    // Takes more than 1,300 entries to pass 5 MiB, a size the runner is expected to refuse.
    for (int i = 0; endless.size() <= 5u * 1024 * 1024; ++i) {
        endless += ScanEntry(i, "Neighbour" + std::to_string(i), -60);
    }
    iw = pcdev::IwProgramRunner(WriteIwStandIn(tmp, endless));
    // Emptied first, as out still holds the earlier dump; the check below then shows that a
    // refused list leaves no partial output behind.
    out.clear();
    EXPECT_EQ(iw({"dev", "wlan0", "scan", "dump"}, out, why), pcdev::kWifiFailed);
    EXPECT_TRUE(out.empty());
}

}  // namespace
