// The Bluetooth tool window over the real BlueZ backend, against the BlueZ
// mock on a private bus: the automatic search pairs the camera through
// Device1.Pair, and closing removes exactly that device while the keyboard
// the station had paired before stays. The RFCOMM TTY is never made here
// (no real device is touched): the test's backend answers that call itself.
#include <gtest/gtest.h>

#include "bluetooth_dialog.h"
#include "pl/str.h"
#include "pl/test/uitest.h"
#include "private_bluez.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"
#include "session/bluetoothdlg.h"
#include "settings/stationini.h"

namespace {

using namespace pl;
using namespace pl::ui;
using namespace session::res;

::testing::Environment* const g_bluez =
    ::testing::AddGlobalTestEnvironment(new engtest::PrivateBluez);

// Both addresses are spelled as the backend reports them, since the test compares a listed address
// with kKeyboard character by character.
constexpr const char* kCamera = "11:22:33:44:55:66";
constexpr const char* kKeyboard = "AA:BB:CC:00:00:01";

// BlueZ for everything but the kernel's RFCOMM TTY.
class BluezWithoutTty : public pcdev::IBluetoothBackend {
  public:
    // The wrapper makes its own BlueZ backend, separate from the ones Devices() makes, so the
    // fixture's checks read the bus and not state held by the window's backend.
    BluezWithoutTty() : bluez_(pcdev::MakeBluezBackend()) {}
    int ListRadios(std::vector<pcdev::BtRadio>& r) override { return bluez_->ListRadios(r); }
    int ListDevices(const pcdev::BtRadio& r, std::vector<pcdev::BtDevice>& d) override {
        return bluez_->ListDevices(r, d);
    }
    int Pair(const pcdev::BtRadio& r, const std::string& a) override { return bluez_->Pair(r, a); }
    int RemoveDevice(const pcdev::BtRadio& r, const std::string& a) override {
        return bluez_->RemoveDevice(r, a);
    }
    int StartDiscovery(const pcdev::BtRadio& r) override { return bluez_->StartDiscovery(r); }
    int StopDiscovery(const pcdev::BtRadio& r) override { return bluez_->StopDiscovery(r); }
    // Refuses without writing to the string argument, so the window gets no TTY name to work with.
    // Pairing is a separate call and still goes to BlueZ.
    int CreateSerialPort(const pcdev::BtRadio&, const std::string&, std::string&) override {
        return pcdev::kBtNeedCapability;
    }
    // No port was ever made through this wrapper, so there is nothing to hand on to BlueZ.
    int ReleaseSerialPort(const std::string&) override { return pcdev::kBtOk; }

  private:
    std::unique_ptr<pcdev::IBluetoothBackend> bluez_;
};

// Gives each test a fresh mock adapter "hci0" and a program folder whose ini turns the automatic
// search on. Tests change the mock through Call, let the dialog act through BluezWithoutTty, and
// read the outcome back through Devices().
class BluezWindow : public pl::test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_EQ(engtest::PrivateBluez::Error(), "");
        cfg::test::SetProgramFolder(tmp_.path());
        ASSERT_TRUE(
            qvtest::WriteFile(tmp_.Path("Quorvex.ini"), "[Bluetooth]\r\nbAutoSearch=1\r\n"));
        ASSERT_GE(pcdev::OpenStationBus(&bus_), 0);
        // The mock serves the whole test binary, so state left by an earlier test is dropped
        // before the adapter is added. The other way round, Reset would take the new adapter away.
        ASSERT_TRUE(Call("/", "org.freedesktop.DBus.Mock", "Reset", ""));
        ASSERT_TRUE(Call("/", "org.bluez.Mock", "AddAdapter", "ss", "hci0", "station"));
    }
    void TearDown() override {
        pcdev::CloseBus(bus_);
        cfg::test::SetProgramFolder("");
        UiTest::TearDown();
    }
    // The arguments reach sd-bus as C varargs, so the compiler does not check them against
    // `types`: "ssi" needs two C strings and then an int, and "" needs none. The reply is
    // discarded; true means only that the call did not fail.
    template <class... Args>
    bool Call(const char* path, const char* iface, const char* method, const char* types,
              Args... args) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int r = sd_bus_call_method(bus_, "org.bluez", path, iface, method, &error, nullptr, types,
                                   args...);
        sd_bus_error_free(&error);
        return r >= 0;
    }
    std::vector<pcdev::BtDevice> Devices() {
        auto bluez = pcdev::MakeBluezBackend();
        std::vector<pcdev::BtDevice> devices;
        // The result code is ignored; callers judge by the list alone.
        bluez->ListDevices(pcdev::BtRadio{"/org/bluez/hci0", ""}, devices);
        return devices;
    }

    qvtest::TempDir tmp_;
    sd_bus* bus_ = nullptr;
};

TEST_F(BluezWindow, PairsTheCameraAndClosingRemovesOnlyIt) {
    ASSERT_TRUE(Call("/", "org.bluez.Mock", "AddDevice", "sss", "hci0", kKeyboard, "Keyboard"));
    // The keyboard is paired before the dialog exists, so closing the dialog must tell it from a
    // device the dialog paired itself.
    ASSERT_TRUE(Call("/", "org.bluez.Mock", "PairDevice", "ssi", "hci0", kKeyboard, 0));
    ASSERT_TRUE(Call("/", "org.bluez.Mock", "AddDevice", "sss", "hci0", kCamera, "IPC-CAM"));

    CBluetoothDlg::Devices devices;
    devices.bluetooth = std::make_shared<BluezWithoutTty>();
    CBluetoothDlg dlg(devices);
    // Lower case on purpose: the mock names the camera "IPC-CAM", so the search must match without
    // regard to case.
    dlg.SetTargetName("ipc-cam");
    ASSERT_TRUE(dlg.Create(nullptr));
    const std::string paired = "蓝牙配对连接成功，请等待串口驱动安装完成";
    // Both conditions are needed: the log line shows that pairing succeeded, and being idle shows
    // that the window has finished its work before the bus is read.
    ASSERT_TRUE(WaitFor([&] {
        return dlg.IsIdle() &&
               Text(dlg.GetSafeHwnd(), IDC_BT_LOG).find(paired) != std::string::npos;
    }));
    for (const pcdev::BtDevice& d : Devices()) {
        EXPECT_TRUE(d.paired) << d.address;
    }
    CloseBox(dlg.GetSafeHwnd());
    // Read straight after CloseBox without waiting, so the removal has to be complete when closing
    // returns.
    std::vector<pcdev::BtDevice> left = Devices();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].address, kKeyboard);
    EXPECT_TRUE(left[0].paired);
    EXPECT_NE(Text(dlg.GetSafeHwnd(), IDC_BT_LOG).find("删除蓝牙设备成功!"), std::string::npos);
}

}  // namespace
