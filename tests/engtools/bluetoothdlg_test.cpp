// The Bluetooth and serial-port tool window with a scripted backend: the
// opening texts, the automatic search and its pairing threads, the time
// limit on the station's clock, closing while a pairing runs, removal of the
// window's own pairings only, the verdict to the notify window, the port
// list, the manual search's picker, and pictures.
#include <gtest/gtest.h>

#include "bluetooth_dialog.h"
#include "common/windowmessages.h"
#include "fakebluetooth.h"
#include "pl/str.h"
#include "pl/test/uitest.h"
#include "pl/thread.h"
#include "pl/ui/controls.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/temp_dir.h"
#include "session/bluetoothdlg.h"
#include "session/btpickerdlg.h"
#include "settings/stationini.h"

namespace {

using namespace pl;
using namespace pl::ui;
using namespace session::res;
using engtest::FakeBluetooth;
using pl::test::ByTemplate;
using pl::test::UiTest;

constexpr const char* kCamera = "11:22:33:44:55:66";
constexpr const char* kCamera2 = "11:22:33:44:55:77";
constexpr const char* kKeyboard = "AA:BB:CC:00:00:01";
constexpr const char* kRadio = "/org/bluez/hci0";

// Enumerate hands out a fresh copy of devices on each call, so a test can change the vector while
// the window is open and see the change at the next drop-down of the port list.
class TablePorts : public pcdev::ISerialPortEnumerator {
  public:
    std::vector<pcdev::TtyDevice> devices;
    int Enumerate(std::vector<pcdev::TtyDevice>& out) override {
        out = devices;
        return 0;
    }
};

// The notify window's stand-in.
class VerdictWindow : public Wnd {
  public:
    // The handler keeps both parameters of each message in order of arrival, so a test can check
    // the number of verdicts as well as their values. It captures this, so the object must stay
    // where it is while its window can get messages.
    VerdictWindow() {
        OnMessage(WM_BLUETOOTH_RESULT, [this](WPARAM w, LPARAM l) {
            verdicts.push_back({w, l});
            return 0;
        });
    }
    std::vector<std::pair<WPARAM, LPARAM>> verdicts;
};

class BluetoothTool : public UiTest {
  protected:
    // The program folder has to point at the temporary directory and the ini has to be there
    // before a test opens the window. The fake starts with one radio and no devices; each test
    // adds its own before calling Open.
    void SetUp() override {
        UiTest::SetUp();
        cfg::test::SetProgramFolder(tmp_.path());
        SetAutoSearch("1");
        fake_ = std::make_shared<FakeBluetooth>();
        fake_->AddRadio(kRadio, "00:1A:7D:DA:71:13");
    }
    void TearDown() override {
        cfg::test::SetProgramFolder("");
        UiTest::TearDown();
    }
    // Takes effect for windows opened afterwards, so call it before Open. The ASSERT leaves only
    // this helper when the write fails; the calling test carries on with the failure recorded.
    void SetAutoSearch(const char* value) {
        ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("Quorvex.ini"),
                                      std::string("[Bluetooth]\r\nbAutoSearch=") + value + "\r\n"));
    }
    // Everything the window needs is set before Create, because the automatic search and its
    // pairing threads may already be running when this returns. Devices, gates and answers of the
    // fake must therefore be in place before the call. The device folder is the temporary
    // directory, which keeps the serial test away from the station's real ports.
    std::unique_ptr<CBluetoothDlg> Open(const std::string& target = "", Hwnd notify = Hwnd::Null) {
        CBluetoothDlg::Devices devices;
        devices.bluetooth = fake_;
        devices.serialPorts = &ports_;
        devices.deviceFolder = tmp_.path() + "/";
        auto dlg = std::make_unique<CBluetoothDlg>(devices);
        dlg->SetTargetName(target);
        dlg->SetNotifyWindow(notify);
        EXPECT_TRUE(dlg->Create(nullptr));
        Settle();
        return dlg;
    }
    // Each log line ends with "\r\n", so the split yields one empty element after the last line:
    // two lines in the window give a vector of three. Count lines with LogCount, or compare two
    // sizes, rather than reading size() as the number of lines.
    std::vector<std::string> Log(const CBluetoothDlg& dlg) {
        return pl::str::Split(Text(dlg.GetSafeHwnd(), IDC_BT_LOG), "\r\n");
    }
    // Compares whole lines, while LogCount and WaitForLog take a prefix. A line with a variable
    // tail, such as the port name after "已创建蓝牙虚拟串口", is found here only when the tail is given
    // too.
    bool LogHas(const CBluetoothDlg& dlg, std::string_view line) {
        for (const std::string& l : Log(dlg)) {
            if (l == line) {
                return true;
            }
        }
        return false;
    }
    int LogCount(const CBluetoothDlg& dlg, std::string_view prefix) {
        int n = 0;
        for (const std::string& l : Log(dlg)) {
            n += l.starts_with(prefix) ? 1 : 0;
        }
        return n;
    }
    // Until the window's log holds `count` lines starting with `prefix` (the
    // pairing threads' lines arrive as posted messages) and no pairing runs.
    void WaitForLog(const CBluetoothDlg& dlg, std::string_view prefix, int count = 1) {
        // Both conditions are needed: with two pairing threads one may have written its line while
        // the other still runs, and a thread can be finished before its posted lines reach the
        // log. More lines than count also end the wait, so tests that need an exact number check
        // LogCount afterwards.
        EXPECT_TRUE(WaitFor([&] { return LogCount(dlg, prefix) >= count && dlg.IsIdle(); }))
            << qvtest::DescribeGbk(prefix);
        Settle();
    }

    qvtest::TempDir tmp_;
    std::shared_ptr<FakeBluetooth> fake_;
    // The window gets a plain pointer to this member. The tests keep their window in a local
    // variable, so it is gone before the fixture and its ports are destroyed.
    TablePorts ports_;
};

TEST_F(BluetoothTool, OpeningTextsFollowTheAutoSearchSwitch) {
    struct Case {
        const char* value;
        const char* line;
        bool pairEnabled;
    };
    // "7" behaves like "1", so a value other than 0 can switch the search on. With the switch on
    // and no target name the search gives up with a message but leaves the pairing button enabled;
    // with "0" the button is disabled.
    const Case cases[] = {
        {"1", "目标蓝牙热点名称为空，自动搜索蓝牙热点失败", true},
        {"7", "目标蓝牙热点名称为空，自动搜索蓝牙热点失败", true},
        {"0", "可更改配置，设置搜索方式为默认自动搜索指定蓝牙热点", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SetAutoSearch(c.value);
        auto dlg = Open();
        Hwnd h = dlg->GetSafeHwnd();
        EXPECT_THAT(dlg->GetWindowText(), qvtest::GbkEq("蓝牙模块测试"));
        std::vector<std::string> log = Log(*dlg);
        ASSERT_GE(log.size(), 2u);
        EXPECT_THAT(log[0], qvtest::GbkEq("点击搜索按钮，搜索附近蓝牙热点..."));
        EXPECT_THAT(log[1], qvtest::GbkEq(c.line));
        EXPECT_EQ(Enabled(h, IDC_BT_PAIR), c.pairEnabled);
        EXPECT_TRUE(fake_->Calls().empty()) << "no pairing, no search";
    }
}

TEST_F(BluetoothTool, WithoutARadioItSaysSo) {
    // The fake from SetUp already has a radio, so it is replaced by an empty one. This must come
    // before Open, which hands the current pointer to the window.
    fake_ = std::make_shared<FakeBluetooth>();
    auto dlg = Open("IPC-CAM");
    std::vector<std::string> log = Log(*dlg);
    ASSERT_EQ(log.size(), 3u);  // the last line ends with "\r\n"
    EXPECT_THAT(log[1], qvtest::GbkEq("检测本地是否有安装蓝牙模块"));
    EXPECT_EQ(Text(dlg->GetSafeHwnd(), IDC_BT_TARGET), "") << "the search does not start";
}

TEST_F(BluetoothTool, TwoKnownDevicesWithTheNameGetTwoPairingThreads) {
    fake_->AddDevice(kRadio, kKeyboard, "Keyboard K380", true);
    fake_->AddDevice(kRadio, kCamera, "IPC-CAM");
    fake_->AddDevice(kRadio, kCamera2, "ipc-cam");
    // With the gate closed a Pair call stays inside the fake, so InsidePair can reach 2 only when
    // both calls overlap. If the devices were paired one after the other, the count would stop at
    // 1 and the wait would fail. The second camera's name differs in case only, so this also shows
    // that names match without regard to case.
    fake_->CloseGate();
    auto dlg = Open("IPC-CAM");
    ASSERT_TRUE(WaitFor([&] { return fake_->InsidePair() == 2; }))
        << "both pair at once, each on its own thread";
    EXPECT_EQ(Text(dlg->GetSafeHwnd(), IDC_BT_TARGET), "IPC-CAM");
    fake_->OpenGate();
    WaitForLog(*dlg, "已创建蓝牙虚拟串口", 2);
    EXPECT_EQ(LogCount(*dlg, "蓝牙配对连接成功，请等待串口驱动安装完成"), 2);
    EXPECT_EQ(fake_->CountCalls(std::string("Pair ") + kKeyboard), 0);
    EXPECT_FALSE(LogHas(*dlg, "未发现与设备对应的蓝牙热点，请尝试手动搜索"));
    dlg->DestroyWindow();
}

TEST_F(BluetoothTool, NoDeviceWithTheNameAsksForTheManualSearch) {
    fake_->AddDevice(kRadio, kKeyboard, "Keyboard K380", true);
    auto dlg = Open("IPC-CAM");
    EXPECT_TRUE(LogHas(*dlg, "未发现与设备对应的蓝牙热点，请尝试手动搜索"));
}

TEST_F(BluetoothTool, APairingThatCannotStartStopsTheWalk) {
    fake_->AddDevice(kRadio, kCamera, "IPC-CAM");
    fake_->AddDevice(kRadio, kCamera2, "IPC-CAM");
    // Only one thread creation fails. If the walk went on to the second camera, that thread would
    // start normally and leave a Pair call in the fake, which is what the empty call list rules
    // out.
    pl::test::FailNextThreadCreation(1);
    auto dlg = Open("IPC-CAM");
    Settle();
    EXPECT_TRUE(fake_->Calls().empty()) << "the second device is not tried after a failed start";
    EXPECT_TRUE(Enabled(dlg->GetSafeHwnd(), IDC_BT_PAIR));
    // A window that counts a running pairing refuses to close, as
    // ClosingWhilePairingKeepsTheWindowAndStopsThePairing shows. Hiding here proves that the
    // failed start left no count behind.
    CloseBox(dlg->GetSafeHwnd());
    EXPECT_FALSE(dlg->IsWindowVisible()) << "no pairing is counted as running";
}

TEST_F(BluetoothTool, PairingGivesUpAfterTheLimitOnTheClock) {
    fake_->AddDevice(kRadio, kCamera, "IPC-CAM");
    // The same error comes back in every round, so only the time limit can end this pairing.
    fake_->AlwaysPair(kCamera, 1244);
    auto dlg = Open("IPC-CAM");
    // Hidden: thirty log lines need no thirty repaints to be counted.
    dlg->ShowWindow(SW_HIDE);
    // The pairing thread must be asleep on the test clock before time moves. Otherwise the advance
    // could pass before its first sleep begins, and the rounds would no longer line up with the
    // seconds counted below.
    ASSERT_TRUE(Clock().WaitForSleepers(1));
    // Rounds run at 0, 1, 2 and so on up to 29 s, which makes 30 failed attempts, and the limit is
    // not reached yet. The next second brings the clock to 30 s, where the thread gives up instead
    // of trying again.
    AdvanceTime(29000);
    EXPECT_FALSE(LogHas(*dlg, "蓝牙配对时间过久，配对失败，结束配对!"));
    AdvanceTime(1000);
    WaitForLog(*dlg, "蓝牙配对时间过久，配对失败，结束配对!");
    EXPECT_TRUE(LogHas(*dlg, "蓝牙配对时间过久，配对失败，结束配对!"));
    EXPECT_EQ(LogCount(*dlg, "与设备蓝牙配对失败，错误码：1244"), 30)
        << "one round a second from 0 to 29 s";
    EXPECT_FALSE(fake_->IsPaired(kCamera));
}

TEST_F(BluetoothTool, ClosingWhilePairingKeepsTheWindowAndStopsThePairing) {
    fake_->AddDevice(kRadio, kCamera, "IPC-CAM");
    fake_->AlwaysPair(kCamera, 1167);
    // The gate holds the first Pair call, so the close request arrives for certain while a pairing
    // is running. The request is refused for now but remembered by the pairing thread.
    fake_->CloseGate();
    auto dlg = Open("IPC-CAM");
    ASSERT_TRUE(WaitFor([&] { return fake_->InsidePair() == 1; }));
    CloseBox(dlg->GetSafeHwnd());
    EXPECT_TRUE(LogHas(*dlg, "当前正在配对蓝牙，请稍后再退出"));
    EXPECT_TRUE(dlg->IsWindowVisible());
    fake_->OpenGate();
    ASSERT_TRUE(WaitFor([&] { return fake_->InsidePair() == 0; }));
    // After the gate opens, Pair returns its error and the thread sleeps until the next round. It
    // acts on the close request when the clock wakes it, so without the extra second the abort
    // line would not appear.
    ASSERT_TRUE(Clock().WaitForSleepers(1));
    AdvanceTime(1000);
    WaitForLog(*dlg, "中止蓝牙配对!!!");
    EXPECT_EQ(fake_->CountCalls(std::string("Pair ") + kCamera), 1) << "no round after the request";
    CloseBox(dlg->GetSafeHwnd());
    EXPECT_FALSE(dlg->IsWindowVisible()) << "closing hides the window";
    EXPECT_TRUE(IsWindow(dlg->GetSafeHwnd())) << "the object and its window stay";

    // Shown again (Alt+L): a pairing from the button runs instead of
    // ending at once.
    dlg->ShowWindow(SW_SHOW);
    Settle();
    // The camera now pairs at the first try. The counts below are totals for the whole test: the
    // second Pair call is the one from the button, and the abort line staying at 1 shows that the
    // earlier close request no longer applies.
    fake_->AlwaysPair(kCamera, pcdev::kBtOk);
    Click(dlg->GetSafeHwnd(), IDC_BT_PAIR);
    EXPECT_EQ(fake_->CountCalls(std::string("Pair ") + kCamera), 2);
    EXPECT_EQ(LogCount(*dlg, "中止蓝牙配对!!!"), 1) << "not aborted again";
    EXPECT_EQ(LogCount(*dlg, "蓝牙配对连接成功，请等待串口驱动安装完成"), 1);
    EXPECT_TRUE(fake_->IsPaired(kCamera));
}

// Guards the station's other devices: closing removes what this window
// paired and nothing else.
TEST_F(BluetoothTool, ClosingRemovesOnlyTheWindowsOwnPairing) {
    // The keyboard and the headset are paired before the window opens, the camera only by the
    // window itself. All three are known to the same radio, so a removal that went by radio or by
    // paired state would take the first two as well.
    fake_->AddDevice(kRadio, kKeyboard, "Keyboard K380", true);
    fake_->AddDevice(kRadio, "AA:BB:CC:00:00:02", "Headset", true);
    fake_->AddDevice(kRadio, kCamera, "IPC-CAM");
    auto dlg = Open("IPC-CAM");
    WaitForLog(*dlg, "已创建蓝牙虚拟串口");
    ASSERT_TRUE(fake_->IsPaired(kCamera));
    EXPECT_TRUE(LogHas(*dlg, "已创建蓝牙虚拟串口：rfcomm0"));
    CloseBox(dlg->GetSafeHwnd());
    EXPECT_FALSE(fake_->Knows(kCamera));
    EXPECT_TRUE(fake_->IsPaired(kKeyboard));
    EXPECT_TRUE(fake_->IsPaired("AA:BB:CC:00:00:02"));
    // Closing undoes both halves of the pairing: the serial port made for the camera is released,
    // and the device is removed.
    EXPECT_EQ(fake_->CountCalls("ReleaseSerialPort rfcomm0"), 1);
    EXPECT_EQ(fake_->CountCalls(std::string("RemoveDevice ") + kKeyboard), 0);
    EXPECT_TRUE(LogHas(*dlg, "删除蓝牙设备成功!"));
    // Button 1079 with nothing left: no line.
    dlg->ShowWindow(SW_SHOW);
    const int lines = static_cast<int>(Log(*dlg).size());
    Click(dlg->GetSafeHwnd(), IDC_BT_REMOVE);
    EXPECT_EQ(static_cast<int>(Log(*dlg).size()), lines);
    EXPECT_TRUE(fake_->IsPaired(kKeyboard));
}

TEST_F(BluetoothTool, WithoutTheTtyCapabilityThePairingStillCounts) {
    fake_->AddDevice(kRadio, kCamera, "IPC-CAM");
    // Pairing succeeds and only the creation of the serial port fails. The window must still
    // remember the device as its own, or the remove button would leave it paired.
    fake_->SetSerialPortResult(pcdev::kBtNeedCapability);
    auto dlg = Open("IPC-CAM");
    WaitForLog(*dlg, "无法创建蓝牙虚拟串口，需要CAP_NET_ADMIN");
    EXPECT_TRUE(LogHas(*dlg, "蓝牙配对连接成功，请等待串口驱动安装完成"));
    Click(dlg->GetSafeHwnd(), IDC_BT_REMOVE);
    EXPECT_FALSE(fake_->Knows(kCamera)) << "the pairing is the window's to remove";
    EXPECT_TRUE(LogHas(*dlg, "删除蓝牙设备成功!"));
}

TEST_F(BluetoothTool, TheNotifyWindowGetsTheVerdict) {
    VerdictWindow notify;
    ASSERT_TRUE(notify.Create("主窗口", WS_POPUP, RECT{0, 0, 40, 40}, nullptr));
    for (int answer : {IDYES, IDNO}) {
        SCOPED_TRACE(answer);
        notify.verdicts.clear();
        // The answer has to be queued before CloseBox, because the question comes up while the
        // window is closing.
        Boxes().Expect("蓝牙模块检测是否合格", answer);
        auto dlg = Open("", notify.GetSafeHwnd());
        CloseBox(dlg->GetSafeHwnd());
        Settle();
        ASSERT_EQ(notify.verdicts.size(), 1u);
        // The verdict's first parameter is 0 for yes and 1 for no, the reverse of a boolean
        // "passed". The receiver of the message depends on this order.
        EXPECT_EQ(notify.verdicts[0].first, answer == IDYES ? 0u : 1u);
        EXPECT_EQ(notify.verdicts[0].second, 0);
        const auto box = Boxes().shown().back();
        EXPECT_THAT(box.caption, qvtest::GbkEq("蓝牙检测"));
        EXPECT_EQ(box.flags, MB_YESNO | MB_ICONINFORMATION);
    }
    notify.DestroyWindow();
    // Without a notify window nobody is asked.
    auto dlg = Open();
    const std::size_t boxes = Boxes().shown().size();
    CloseBox(dlg->GetSafeHwnd());
    EXPECT_EQ(Boxes().shown().size(), boxes);
}

TEST_F(BluetoothTool, ThePortListKeepsBluetoothPortsOnly) {
    auto port = [](const char* name, const char* model) {
        pcdev::TtyDevice d;
        d.sysName = name;
        d.devNode = std::string("/dev/") + name;
        d.hasParent = true;
        d.modelFromDatabase = model;
        return d;
    };
    // Only the middle entry passes. It has no model text, so the name rfcomm1 must be what
    // identifies it, and it is listed under a fixed description. The third has "bluetooth" in
    // lower case and is left out.
    ports_.devices = {port("ttyUSB0", "USB-Serial Controller"), port("rfcomm1", ""),
                      port("ttyACM0", "bluetooth dongle")};
    auto dlg = Open();
    Hwnd h = dlg->GetSafeHwnd();
    // The list is filled when the combo box drops down, not when the window opens. Sending the
    // notification by hand triggers this without opening the list, and sending it again after
    // changing ports_ rebuilds it from scratch.
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BT_PORTS, CBN_DROPDOWN), 0);
    EXPECT_EQ(ComboItems(h, IDC_BT_PORTS),
              std::vector<std::string>{"Standard Serial over Bluetooth link (rfcomm1)"})
        << "\"Bluetooth\" compared with its case";
    EXPECT_EQ(Text(h, IDC_BT_PORTS), "Standard Serial over Bluetooth link (rfcomm1)");
    // The port does not exist in the test's device folder: the open fails.
    Boxes().Expect("打开串口失败,错误码：2", IDOK);
    Click(h, IDC_BT_SERIAL_TEST);
    EXPECT_TRUE(LogHas(*dlg, "开始打开串口rfcomm1"));
    // No Bluetooth port: the list stays empty and the test does nothing.
    ports_.devices = {port("ttyUSB0", "USB-Serial Controller")};
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BT_PORTS, CBN_DROPDOWN), 0);
    EXPECT_TRUE(ComboItems(h, IDC_BT_PORTS).empty());
    const std::size_t lines = Log(*dlg).size();
    Click(h, IDC_BT_SERIAL_TEST);
    EXPECT_EQ(Log(*dlg).size(), lines);
}

TEST(BtPickerFilter, Table) {
    struct Case {
        std::string device;
        std::string target;
        bool ipcOnly;
        bool shown;
    };
    // An empty target lets all names through, otherwise the whole name must match without regard
    // to case: "IPC-CAM" is not shown for "IPC-CAM2". The ipcOnly switch also wants "IPC" in
    // capitals, so "my ipc" fails. In the last row 49 equal characters are enough although the
    // target goes on with "tail", so the comparison stops there.
    const Case cases[] = {
        {"Keyboard", "", false, true},
        {"IPC-CAM", "ipc-cam", false, true},
        {"IPC-CAM", "IPC-CAM2", false, false},
        {"Keyboard", "", true, false},
        {"my ipc", "", true, false},
        {"X-IPC", "", true, true},
        {"X-IPC", "x-ipc", true, true},
        {std::string(49, 'a'), std::string(49, 'a') + "tail", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(BtPickerShows(c.device, c.target, c.ipcOnly), c.shown);
    }
}

TEST_F(BluetoothTool, TheManualSearchOffersKnownAndFoundDevices) {
    SetAutoSearch("0");
    fake_->AddDevice(kRadio, kKeyboard, "Keyboard K380", true);
    fake_->AddDevice(kRadio, kCamera, "IPC-CAM-01");
    auto dlg = Open();
    Hwnd h = dlg->GetSafeHwnd();
    Click(h, IDC_BT_FILTER);
    std::vector<std::vector<std::string>> rows;
    // The handler is registered before the click on IDOK that opens the picker, since that click
    // does not return until the picker is closed. The rows are copied out because the list can no
    // longer be read by then.
    When(ByTemplate(IDD_BT_PICKER), [&](Hwnd picker) {
        // A device found while the picker is open appears at its refresh.
        fake_->AddDevice(kRadio, kCamera2, "IPC-CAM-02");
        AdvanceTime(1000);
        rows = ListRows(picker, IDC_PICK_LIST);
        SavePng(picker, "bluetooth_picker.png");
        // Rows count from 0, so this selects the camera that was added while the picker was open.
        // OK pairs it and leaves the picker up; Cancel closes it, which must end the discovery
        // that was started once.
        SelectItem(picker, IDC_PICK_LIST, 1);
        Click(picker, IDOK);
        Click(picker, IDCANCEL);
    });
    Click(h, IDOK);
    ASSERT_EQ(rows.size(), 2u) << "the keyboard is filtered out";
    EXPECT_EQ(rows[0][0], "IPC-CAM-01");
    EXPECT_EQ(rows[1][1], kCamera2);
    EXPECT_EQ(fake_->CountCalls(std::string("Pair ") + kCamera2), 1);
    EXPECT_TRUE(LogHas(*dlg, "蓝牙配对连接成功，请等待串口驱动安装完成"));
    EXPECT_EQ(fake_->CountCalls(std::string("StartDiscovery ") + kRadio), 1);
    EXPECT_EQ(fake_->CountCalls(std::string("StopDiscovery ") + kRadio), 1);
    EXPECT_EQ(fake_->CountCalls(std::string("Pair ") + kKeyboard), 0);
}

TEST_F(BluetoothTool, Picture) {
    // The port entry and the finished pairing give the picture a filled port list and a log with
    // content. The wait comes first so that the log is complete when the picture is taken.
    ports_.devices = {pcdev::TtyDevice{"", "/dev/rfcomm0", "rfcomm0", true, "", "", "", "", ""}};
    fake_->AddDevice(kRadio, kCamera, "IPC-CAM");
    auto dlg = Open("IPC-CAM");
    WaitForLog(*dlg, "已创建蓝牙虚拟串口");
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BT_PORTS, CBN_DROPDOWN), 0);
    Settle();
    SavePng(dlg->GetSafeHwnd(), "bluetooth_dialog.png");
}

}  // namespace
