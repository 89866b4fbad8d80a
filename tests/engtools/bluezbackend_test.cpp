// The BlueZ backend against python3-dbusmock's BlueZ template on a private
// D-Bus daemon that this test binary starts once: radios and known devices,
// Pair on the target only, RemoveDevice only for the device named (never a
// device paired before), and the pairing agent answering for the device
// being paired and nobody else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "pcdev/bluetoothbackend.h"
#include "pcdev/sdbusconn.h"
#include "private_bluez.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"

namespace {

constexpr const char* kCamera = "11:22:33:44:55:66";
constexpr const char* kKeyboard = "AA:BB:CC:00:00:01";
constexpr const char* kOther = "11:22:33:44:55:99";
constexpr const char* kRadioPath = "/org/bluez/hci0";
constexpr const char* kAgentPath = "/org/quorvex/pairagent";

// D-Bus object paths allow no colons, so BlueZ writes the address with underscores:
// "11:22:33:44:55:66" becomes "/org/bluez/hci0/dev_11_22_33_44_55_66". The prefix holds no colon,
// so the loop can run over the whole string.
std::string DevicePath(const std::string& address) {
    std::string p = std::string(kRadioPath) + "/dev_" + address;
    for (char& c : p) {
        c = c == ':' ? '_' : c;
    }
    return p;
}

::testing::Environment* const g_bluez =
    ::testing::AddGlobalTestEnvironment(new engtest::PrivateBluez);

class BluezBackend : public ::testing::Test {
  protected:
    // The tests share one mock, so Reset comes first to drop the adapters and devices of the
    // previous test. The adapter is then added anew, which gives it an empty call list.
    void SetUp() override {
        ASSERT_EQ(engtest::PrivateBluez::Error(), "");
        ASSERT_GE(pcdev::OpenStationBus(&bus_), 0);
        ASSERT_TRUE(Call("/", "org.freedesktop.DBus.Mock", "Reset", ""));
        ASSERT_TRUE(Call("/", "org.bluez.Mock", "AddAdapter", "ss", "hci0", "station"));
        backend_ = pcdev::MakeBluezBackend();
    }
    void TearDown() override { pcdev::CloseBus(bus_); }

    // The arguments go through C varargs, so types must describe them exactly in number and type;
    // nothing converts or checks them at compile time. "ssi" takes two C strings and an int, and
    // "a{sv}" followed by 0 sends an empty dictionary. A failed call is recorded as a test failure
    // here, and the caller decides whether to stop.
    template <class... Args>
    bool Call(const char* path, const char* iface, const char* method, const char* types,
              Args... args) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int r = sd_bus_call_method(bus_, "org.bluez", path, iface, method, &error, nullptr, types,
                                   args...);
        if (r < 0) {
            ADD_FAILURE() << method << ": " << (error.message ? error.message : "?");
        }
        sd_bus_error_free(&error);
        return r >= 0;
    }
    void AddDevice(const char* address, const char* name, bool paired) {
        ASSERT_TRUE(Call("/", "org.bluez.Mock", "AddDevice", "sss", "hci0", address, name));
        if (paired) {
            // The mock's own interface sets the paired state, so the device's call list stays
            // empty and a later Pair entry can only come from the backend.
            ASSERT_TRUE(Call("/", "org.bluez.Mock", "PairDevice", "ssi", "hci0", address, 0));
        }
    }
    // The methods the mock saw on one object, with their first text argument.
    std::vector<std::string> CallsOn(const std::string& path) {
        // The reply is an array of entries with a time, a method name and the arguments as
        // variants. Each entry becomes one string, for example "RemoveDevice
        // /org/bluez/hci0/dev_11_22_33_44_55_66". An empty result can mean that nothing was called
        // or that the object does not exist.
        std::vector<std::string> calls;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(bus_, "org.bluez", path.c_str(), "org.freedesktop.DBus.Mock",
                               "GetCalls", &error, &reply, "") < 0) {
            sd_bus_error_free(&error);
            return calls;  // the object is gone
        }
        sd_bus_message_enter_container(reply, 'a', "(tsav)");
        while (sd_bus_message_enter_container(reply, 'r', "tsav") > 0) {
            uint64_t when = 0;
            const char* method = nullptr;
            sd_bus_message_read(reply, "ts", &when, &method);
            // Strings read from a message point into it, so they are copied before the message is
            // released.
            std::string call = method;
            sd_bus_message_enter_container(reply, 'a', "v");
            char type;
            const char* contents = nullptr;
            // Only a first argument that is a string or an object path is added to the text; an
            // entry without arguments, or with another type first, keeps just the method name.
            if (sd_bus_message_peek_type(reply, &type, &contents) > 0 && contents != nullptr &&
                (std::strcmp(contents, "s") == 0 || std::strcmp(contents, "o") == 0)) {
                const char* arg = nullptr;
                sd_bus_message_read(reply, "v", contents, &arg);
                call += std::string(" ") + arg;
            }
            // sd-bus refuses to leave a container with unread elements, so the remaining arguments
            // are skipped first. The two exits below then leave the argument array and the entry,
            // in that order.
            while (sd_bus_message_skip(reply, "v") > 0) {
            }
            sd_bus_message_exit_container(reply);
            sd_bus_message_exit_container(reply);
            calls.push_back(call);
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return calls;
    }
    pcdev::BtRadio Radio() {
        std::vector<pcdev::BtRadio> radios;
        EXPECT_EQ(backend_->ListRadios(radios), pcdev::kBtOk);
        return radios.empty() ? pcdev::BtRadio{} : radios[0];
    }

    sd_bus* bus_ = nullptr;
    std::unique_ptr<pcdev::IBluetoothBackend> backend_;
};

TEST_F(BluezBackend, ListsTheRadioAndItsKnownDevices) {
    AddDevice(kCamera, "IPC-CAM", false);
    AddDevice(kKeyboard, "Keyboard K380", true);
    std::vector<pcdev::BtRadio> radios;
    ASSERT_EQ(backend_->ListRadios(radios), pcdev::kBtOk);
    ASSERT_EQ(radios.size(), 1u);
    EXPECT_EQ(radios[0].path, kRadioPath);
    EXPECT_EQ(radios[0].address, "00:01:02:03:04:05");
    std::vector<pcdev::BtDevice> devices;
    ASSERT_EQ(backend_->ListDevices(radios[0], devices), pcdev::kBtOk);
    ASSERT_EQ(devices.size(), 2u);
    // The devices may come in either order, so they are told apart by address. Together with the
    // size of 2 this checks both flags.
    for (const pcdev::BtDevice& d : devices) {
        if (d.address == kCamera) {
            EXPECT_EQ(d.name, "IPC-CAM");
            EXPECT_FALSE(d.paired);
        } else {
            EXPECT_EQ(d.address, kKeyboard);
            EXPECT_TRUE(d.paired);
        }
    }
}

TEST_F(BluezBackend, NoRadioIsAnEmptyList) {
    ASSERT_TRUE(Call("/", "org.bluez.Mock", "RemoveAdapter", "s", "hci0"));
    // The list starts with one entry, so finding it empty shows that ListRadios clears what the
    // caller passed in.
    std::vector<pcdev::BtRadio> radios(1);
    EXPECT_EQ(backend_->ListRadios(radios), pcdev::kBtOk);
    EXPECT_TRUE(radios.empty());
}

TEST_F(BluezBackend, PairTouchesTheTargetAndRemoveOnlyTheDeviceNamed) {
    AddDevice(kCamera, "IPC-CAM", false);
    AddDevice(kKeyboard, "Keyboard K380", true);
    const pcdev::BtRadio radio = Radio();
    EXPECT_EQ(backend_->Pair(radio, kCamera), pcdev::kBtOk);
    // Read before the second Pair below, which could add another entry to the same list.
    EXPECT_EQ(CallsOn(DevicePath(kCamera)), std::vector<std::string>{"Pair"});
    EXPECT_TRUE(CallsOn(DevicePath(kKeyboard)).empty());
    EXPECT_EQ(backend_->Pair(radio, kCamera), 183) << "already paired: AlreadyExists";
    EXPECT_EQ(backend_->Pair(radio, kOther), 1168) << "unknown device";

    EXPECT_EQ(backend_->RemoveDevice(radio, kCamera), pcdev::kBtOk);
    std::vector<std::string> adapterCalls = CallsOn(kRadioPath);
    // The list covers all calls since the adapter was added in SetUp, so equality also shows that
    // the three Pair attempts left no call on the adapter.
    EXPECT_EQ(adapterCalls, std::vector<std::string>{"RemoveDevice " + DevicePath(kCamera)});
    std::vector<pcdev::BtDevice> devices;
    ASSERT_EQ(backend_->ListDevices(radio, devices), pcdev::kBtOk);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].address, kKeyboard) << "the keyboard paired before stays";
}

TEST_F(BluezBackend, DiscoveryRunsWhileItsConnectionIsKept) {
    // The mock's StartDiscovery reads a filter that real BlueZ does not need.
    ASSERT_TRUE(Call(kRadioPath, "org.bluez.Adapter1", "SetDiscoveryFilter", "a{sv}", 0));
    // Setting the filter is itself recorded on the adapter. Without clearing, it would stand in
    // front of the two calls compared at the end.
    ASSERT_TRUE(Call(kRadioPath, "org.freedesktop.DBus.Mock", "ClearCalls", ""));
    const pcdev::BtRadio radio = Radio();
    EXPECT_EQ(backend_->StartDiscovery(radio), pcdev::kBtOk);
    EXPECT_EQ(backend_->StartDiscovery(radio), pcdev::kBtOk) << "a second start is no call";
    EXPECT_EQ(backend_->StopDiscovery(radio), pcdev::kBtOk);
    EXPECT_EQ(CallsOn(kRadioPath), (std::vector<std::string>{"StartDiscovery", "StopDiscovery"}));
}

// Guards the agent: while we pair, it must not approve a pairing or a
// service request of any other device that happens to ask.
TEST_F(BluezBackend, TheAgentAnswersOnlyForTheDeviceBeingPaired) {
    qvtest::TempDir tmp;
    const std::string release = tmp.Path("release");
    AddDevice(kCamera, "IPC-CAM", false);
    // Pair is held in the mock until the test is done asking the agent.
    const std::string code =
        "import os, time\nwhile not os.path.exists('" + release + "'):\n    time.sleep(0.01)\n";
    // Replaces the mock's Pair with Python code that loops until the release file exists. The
    // backend's agent is thus in use for as long as the test needs it.
    ASSERT_TRUE(sd_bus_call_method(bus_, "org.bluez", DevicePath(kCamera).c_str(),
                                   "org.freedesktop.DBus.Mock", "AddMethod", nullptr, nullptr,
                                   "sssss", "org.bluez.Device1", "Pair", "", "",
                                   code.c_str()) >= 0);
    const pcdev::BtRadio radio = Radio();
    // A value Pair is not expected to return, so a result that was never written shows up. The
    // pairing thread writes it and the test reads it only after join.
    int result = -100;
    std::thread pairing([&] { result = backend_->Pair(radio, kCamera); });

    // Find the connection that holds our agent and ask it.
    auto ask = [&](const std::string& peer, const char* method, const char* types,
                   const std::string& device, std::string* errorName) {
        sd_bus_message* m = nullptr;
        sd_bus_message_new_method_call(bus_, &m, peer.c_str(), kAgentPath, "org.bluez.Agent1",
                                       method);
        if (std::strcmp(types, "ou") == 0) {
            sd_bus_message_append(m, "ou", device.c_str(), 123456u);
        } else {
            sd_bus_message_append(m, "o", device.c_str());
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int r = sd_bus_call(bus_, m, 2'000'000, &error, nullptr);
        *errorName = error.name != nullptr ? error.name : "";
        sd_bus_error_free(&error);
        sd_bus_message_unref(m);
        return r >= 0;
    };
    std::string agent;
    // The agent may not be registered yet when the thread has just started, so the search repeats
    // up to 200 times with a pause of 20 ms, about 4 s plus the time of the calls.
    for (int round = 0; round < 200 && agent.empty(); ++round) {
        char** names = nullptr;
        sd_bus_list_names(bus_, &names, nullptr);
        for (char** n = names; n != nullptr && *n != nullptr; ++n) {
            std::string errorName;
            // Only unique names, which start with a colon, are asked, one per connection. The
            // question is about a device that is not being paired, and the Rejected error singles
            // out our agent, as a connection without that object fails with a different error.
            // After a hit the loop goes on only to free the remaining names.
            if (agent.empty() && (*n)[0] == ':' &&
                !ask(*n, "RequestAuthorization", "o", DevicePath(kOther), &errorName) &&
                errorName == "org.bluez.Error.Rejected") {
                agent = *n;
            }
            std::free(*n);
        }
        std::free(names);
        if (agent.empty()) {
            ::usleep(20 * 1000);
        }
    }
    ASSERT_FALSE(agent.empty()) << "no agent answered";
    std::string errorName;
    EXPECT_FALSE(ask(agent, "RequestConfirmation", "ou", DevicePath(kOther), &errorName));
    EXPECT_EQ(errorName, "org.bluez.Error.Rejected");
    EXPECT_FALSE(ask(agent, "RequestAuthorization", "o", DevicePath(kOther), &errorName));
    // The same two requests that were refused for the other device must pass for the camera. This
    // has to happen before the release file is written, while the pairing is still in progress.
    EXPECT_TRUE(ask(agent, "RequestConfirmation", "ou", DevicePath(kCamera), &errorName));
    EXPECT_TRUE(ask(agent, "RequestAuthorization", "o", DevicePath(kCamera), &errorName));
    EXPECT_FALSE(ask(agent, "RequestPinCode", "o", DevicePath(kCamera), &errorName))
        << "no passkey to give";
    ASSERT_TRUE(qvtest::WriteFile(release, "go"));
    pairing.join();
    EXPECT_EQ(result, pcdev::kBtOk);
}

}  // namespace
