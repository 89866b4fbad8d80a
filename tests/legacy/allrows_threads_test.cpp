// Whole cameras through every row of the main window's flow with every
// switch on that applies to them, each checked against one golden
// transcript: the camera's requests in order ("METHOD target", one a line;
// a gateway object's requests with their body), then the finish (finishes,
// verdict lines and item lists, counters, records, the label library's
// events). The operator answers every prompt, presses the keys, turns the
// camera, waves at the motion sensor, judges Bluetooth in the tool window
// and the battery in its window; the talk-back plays to a real websocket
// peer. Every wait runs on the manual clock.
//
// The goldens live in tests/legacy/golden/. After a deliberate change of
// the flow, rewrite them with QV_UPDATE_GOLDEN=1 in the environment and
// review the diff.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../engtools/fakebluetooth.h"
#include "camsim/camera.h"
#include "camsim/custom.h"
#include "camsim/factory.h"
#include "camsim/modulereport.h"
#include "camsim/route.h"
#include "custom/audioencoder.h"
#include "custom/fourg.h"
#include "custom/oemcustom.h"
#include "custom/singlechecks.h"
#include "custom/talktest.h"
#include "custom/wifimodule.h"
#include "legacy/legacycontrols.h"
#include "legacy/legacymodules.h"
#include "netlab/process.h"
#include "pl/codepage.h"
#include "pl/secrets.h"
#include "pl/time.h"
#include "qvtest/files.h"
#include "qvtest/sessionfakes.h"
#include "qvtest/stationmainwindow.h"
#include "qvtest/wspeer.h"
#include "session/labelsession.h"
#include "session/moduletestsprovider.h"
#include "session/productionprovider.h"
#include "session/prompts.h"
#include "simulatedgateway.h"
#include "wifimodule_fixture.h"

namespace {

using camsim::Reply;
using camsim::Route;

constexpr char kTalkPassword[] = "Tk-dummy-allrows-7";
constexpr char kKeyPress[] = "/NetSDK/Factory?cmd=KeyPressStatus";
constexpr int kBatteryText = 1177;  // the battery window's finding line

std::string Utf8(const std::string& gbk) {
    return pl::cp::ToUtf8(gbk).bytes();
}

std::string ReadAll(const std::string& path) {
    return qvtest::ReadFile(path).value_or("");
}

// The harness's fake module tests with the real operations of the rows:
// the talk-back goes to the websocket peer instead of the camera's port.
class RowModules : public sessiontest::FakeModuleTests {
  public:
    int DisableAudioEncoder(CDevTestSession& s, int mode) override {
        return custom::DisableAudioEncoder(s, mode);
    }
    int ReadDanaleUid(CDevTestSession& s) override { return custom::ReadDanaleUid(s); }
    void TestBatteryChip(CDevTestSession& s) override { custom::TestBatteryChip(s); }
    int CustomizeOem(CDevTestSession& s, int) override { return custom::CustomizeOem(s); }
    int CustomizeGatewayLanguage(CDevTestSession& s) override {
        return custom::CustomizeGatewayLanguage(s);
    }
    void StartWifiModuleTestThread(CDevTestSession& s) override {
        custom::StartWifiModuleTestThread(s);
    }
    int Test4G(CDevTestSession& s) override { return custom::Test4G(s); }
    int GetGsensorAngles(CDevTestSession& s) override { return custom::GetGsensorAngles(s); }
    void RunTalkTest(CDevTestSession& s, const std::string&, const std::string&,
                     const std::string& file) override {
        custom::RunTalkTest(s, "127.0.0.1", peerPort, file);
    }
    std::string peerPort;  // set before the run
};

// The harness's fake production with the real label printing of the
// session (the label library in the program folder: the fake one).
class LabelProduction : public sessiontest::FakeProduction {
  public:
    PrintResult PrintLabel(CDevTestSession& s, const std::string& id, int flag) override {
        Add("PrintLabel " + id);
        return PrintSessionLabel(s, id, flag);
    }
};

// `text` as the fake label library writes an argument ("x" + lower hex).
std::string FakeLibraryHex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "x";
    for (const char c : text) {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

class AllRows : public qvtest::StationMainWindowTest {
  protected:
    void SetUp() override {
        StationMainWindowTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        SetModuleTestsProvider(&modules_);
        SetProductionProvider(&labels_);
        ASSERT_TRUE(qvtest::WriteFile(Work("libVornReport.so"),
                                      qvtest::ReadFile(LEGACY_FAKE_REPORT).value_or("")));
        ::setenv("LABELPRINT_FAKE_LOG", Work("fake.log").c_str(), 1);
        ASSERT_TRUE(pl::SetSecret("TalkUser", "admin"));
        ASSERT_TRUE(pl::SetSecret("TalkPassword", kTalkPassword));
        for (int i = 0; i < 640; ++i) {
            recording_ += static_cast<char>((i * 29 + 7) & 0xFF);
        }
        std::ofstream(Work("audio.g711"), std::ios::binary) << recording_;
        bluetooth_ = std::make_shared<engtest::FakeBluetooth>();
        bluetooth_->AddRadio("/org/bluez/hci0", "00:1A:7D:DA:71:13");
        legacy::test::SetBluetoothDevices([this] {
            CBluetoothDlg::Devices devices;
            devices.bluetooth = bluetooth_;
            devices.serialPorts = &ports_;
            return devices;
        });
        // The operator closes the Bluetooth tool window and judges it (0:
        // the window goes without asking, after the camera was unplugged
        // when `unplugInBluetooth_`).
        When(pl::test::ByTitle("蓝牙模块测试"), [this](pl::ui::Hwnd h) {
            if (unplugInBluetooth_) {
                MainFlow().SetConnected(false);
            }
            if (bluetoothAnswer_ == 0) {
                pl::ui::DestroyWindow(h);
                return;
            }
            Boxes().Expect("蓝牙模块检测是否合格", bluetoothAnswer_);
            CloseBox(h);
        });
    }
    void TearDown() override {
        if (HasFailure()) {
            std::printf("%s\npeer: %s\n", MainLog().c_str(), ReadAll(Work("peer.out")).c_str());
            for (const std::string& line : StatusLines()) {
                std::printf("status: %s\n", line.c_str());
            }
        }
        SetOperatorPrompts({});
        SetLabelIdScanPrompt({});
        if (gateway_) {
            MainFlow().Session().DeleteTestDevice();
            qvsession::test::ForgetTestDeviceLibrary();
        }
        StationMainWindowTest::TearDown();
        ::unsetenv("LABELPRINT_FAKE_LOG");
        SetModuleTestsProvider(nullptr);
        legacy::test::SetBluetoothDevices(nullptr);
        legacy::test::ResetSettingsOpened();
        if (peer_.Running()) {
            peer_.Stop(15);
        }
    }

    // The talk-back peer; false when it did not come up.
    bool StartPeer() {
        modules_.peerPort =
            qvtest::StartTalkServer(peer_, Work("played.g711"), kTalkPassword, Work("peer.out"));
        return !modules_.peerPort.empty();
    }

    // Every switch of the main window's run on that a camera of this model
    // takes, the station's settings for each row, the operator's answers.
    void EverySwitchOn(const std::vector<std::string>& more = {}) {
        std::vector<std::string> ini = {"[IPCChecParam]",
                                        "sDevType=Wire",
                                        "iDeviceTypeIndex=1",
                                        "sdovbeginmac=00:11:22",
                                        "bRTCTest=true",
                                        "nDeviceSPPlay=1",
                                        "nAudioSleep=0",
                                        "iRecKeyTimeout=20",
                                        "iMCKeyTimeout=20",
                                        "iResetKeyTimeout=20",
                                        "iPIRTimeout=20",
                                        "iShowAreaIndex=0",
                                        "bTestWiFiSingalBySearch=true",
                                        "nWiFiNameWayIndex=0",
                                        "nWiFiSingnalStdBySearch=-70",
                                        "bTest4G=1",
                                        "bSDVideoDel=1",
                                        "bSDFormat=1",
                                        "[4GSleep]",
                                        "Sleep=2000",
                                        "Count=3",
                                        "WorkSleep=3000",
                                        "WorkCount=4",
                                        "[4GTest]",
                                        "SignalVal=20",
                                        "[NewParam]",
                                        "bDANA=1",
                                        "bMCKey=1",
                                        "bTestGSensor=1",
                                        "bYTCtrl=1",
                                        "bInfraRedLight=1",
                                        "bWhiteLight=1",
                                        "bTestBattery=1",
                                        "lablePrintIndex=1",
                                        "[LablePrint]",
                                        "lable1=Demo_IPC",
                                        "[Bluetooth]",
                                        "bTestBluetooth=1"};
        ini.insert(ini.end(), more.begin(), more.end());
        WriteIni(ini);
        EditOptions([](CCheckOptions& o) {
            o.iAudioStreamIndex = 1;
            o.bDevID = o.bDevVersion = o.bEncryptionChip = o.bNetwork = o.bSDCard = 1;
            o.bRTC = o.bLed = o.bPIR = o.bAudio = o.bRecKey = o.bResetKey = 1;
            o.bWIFIModule = o.bStitching = o.bwifimac = o.bRecoveryFactory = 1;
            o.badvanced = o.bChangeSound = o.bYTParam = 1;
            o.bOemWhiteLight = o.bOemInFraRed = o.bOemAlarmLight = o.bIRToAlarm = 1;
            o.bLabelID = o.bPrint = 1;
            o.iShowAreaIndex = 0;
            o.iDeviceTypeIndex = 1;
        });
        camsim::AddCustomProfile(MainCamera());
        camsim::Camera& cam = MainCamera();
        cam.AddRoute(
            Route::Scripted("PUT", "/NetSDK/System/time/rtc", {Reply::Json("{\"statusCode\":0}")}));
        Route rtc;  // the camera's clock reads the station's
        rtc.method = "GET";
        rtc.path = "/NetSDK/System/time/rtc";
        rtc.handler = [](const camsim::Request&, camsim::CameraState&) {
            return Reply::Text(200, std::to_string(static_cast<long long>(pl::Now())));
        };
        cam.AddRoute(std::move(rtc));
        cam.AddRoute(
            Route::Scripted("GET", "/NetSDK/Network/wireless/Status", {Reply::Text(200, "true")}));
        cam.AddRoute(Route::Scripted("GET", "/cgi-bin/danale_uid.cgi", {Reply::Text(200, "ok")}));
        // The camera turned after its reference was read twice.
        cam.AddRoute(Route::Scripted(
            "GET", "/netsdk/system/module/gsensor",
            {Reply::Json(R"({"angles":{"anglesX":1.5,"anglesY":2.5,"anglesZ":3.5}})"),
             Reply::Json(R"({"angles":{"anglesX":1.5,"anglesY":2.5,"anglesZ":3.5}})"),
             Reply::Json(R"({"angles":{"anglesX":40.5,"anglesY":50.5,"anglesZ":60.5}})")}));
        cam.AddRoute(Route::Scripted("GET", "/NetSDK/Wireless/ScanApList",
                                     {Reply::Json(wifitest::ScanList({{"QVTest", "-40"}}))}));
        cam.AddRoute(camsim::FourGReportRoute({camsim::FourGReport{}}));
        // The operator presses each key on the second poll after its step
        // cleared the key states.
        Route press;
        press.method = "PUT";
        press.path = kKeyPress;
        press.handler = [](const camsim::Request&, camsim::CameraState& state) {
            for (const char* key : {"Video", "Sync", "Reset"}) {
                camsim::PressKeyAfterPolls(state, key, 2);
            }
            return Reply::Json("{\"Result\":\"Success\"}");
        };
        cam.AddRoute(std::move(press));

        OperatorPrompts p;
        p.led = [](CDevTestSession& s) {
            s.OnLedVerdict(1);
            return 1;
        };
        p.audio = [](CDevTestSession& s) {
            // The operator answers once the playback has ended.
            while (s.m_bTalkIdle.load() == 0 && s.m_bTestRunning.load() != 0) {
                pl::Sleep(20);
            }
            s.OnAudioConfirmed();
            return 1;
        };
        p.ptzResult = [](CDevTestSession& s) {
            s.SetPtzVerdict(0, 0);
            return pl::IDCANCEL;
        };
        p.light = [](CDevTestSession& s, const LightPromptArgs& args) {
            if (args.lightKind == "WhiteLight") {
                s.SetWhiteLightVerdict(0);
            } else {
                s.SetIrLightVerdict(0);
            }
            return pl::IDOK;
        };
        SetOperatorPrompts(p);
        // The operator scans the label just printed.
        SetLabelIdScanPrompt(
            [this](int, const std::string&) { return MainFlow().Session().m_sLabelId; });
    }

    // Drives the clock until `done`, answering the battery window (测试合格)
    // once its own camera test has ended.
    bool Run(const std::function<bool()>& done) {
        return RunUntil(
            [&] {
                const pl::ui::Hwnd battery = MainFlow().BatteryWindow();
                if (battery != pl::ui::Hwnd::Null && pl::ui::IsWindowVisible(battery) &&
                    Text(battery, kBatteryText) == "重置门铃按键状态失败") {
                    Click(battery, pl::IDOK);
                }
                return done();
            },
            600000);
    }

    // The camera's requests since the last Clear, "METHOD target". The
    // battery window's own key reset (its thread, beside the run) is
    // left out: it races the rows that follow its opening.
    // A retest's requests (from `retestAt` on) follow a "-- retest" line.
    std::vector<std::string> Requests(std::size_t retestAt = SIZE_MAX) {
        std::vector<std::string> seen;
        bool batterySkipped = false;
        const std::vector<camsim::Request> log = MainCamera().Log().Snapshot();
        for (std::size_t i = 0; i < log.size(); ++i) {
            const camsim::Request& r = log[i];
            if (i == retestAt) {
                seen.push_back("-- retest");
            }
            if (!batterySkipped && r.method == "PUT" && r.target == kKeyPress) {
                batterySkipped = true;
                continue;
            }
            seen.push_back(
                r.method + " " + r.target +
                (r.target.rfind("/gwsim/", 0) == 0 && !r.body.empty() ? " " + r.body : ""));
        }
        return seen;
    }

    // The finish part of a transcript: each finish, the status lines that
    // judge an item or the camera, the counters and the records.
    std::vector<std::string> Finish() {
        std::vector<std::string> out;
        for (const bool passed : MainFlow().Finishes()) {
            out.push_back(std::string("finish ") + (passed ? "passed" : "failed"));
        }
        // Verdict lines, and the finish's lists of items ("S1-设备ID", ...).
        for (const std::string& line : StatusLines()) {
            const bool verdict = line.find("合格") != std::string::npos ||
                                 line.find("失败") != std::string::npos ||
                                 line.find("成功") != std::string::npos ||
                                 line.find("网络断开") != std::string::npos;
            const bool listed =
                (line.size() > 1 && line[0] == 'S' && line[1] >= '0' && line[1] <= '9') ||
                line.rfind("34-", 0) == 0;
            if (verdict || listed) {
                out.push_back("status " + Utf8(line));
            }
        }
        out.push_back("result " + Utf8(MainText(legacy::IDC_RESULT_BOX)));
        for (const char* key : {"nTotalNum", "nSuccessNum", "nFailNum"}) {
            out.push_back(std::string(key) + " " + std::to_string(IniInt("IPCChecParam", key)));
        }
        std::istringstream records(Sql(
            "Recode_TestInfo.db", "select DevType, DevID, TestResult from Record order by rowid"));
        for (std::string line; std::getline(records, line);) {
            out.push_back("record " + line);
        }
        // The label library's loads, prints and unloads, in order.
        std::istringstream library(ReadAll(Work("fake.log")));
        for (std::string line; std::getline(library, line);) {
            out.push_back("label " + line.substr(0, line.find(' ')));
        }
        return out;
    }

    // Compares `lines` with the golden file `name` whole; QV_UPDATE_GOLDEN=1
    // rewrites it instead.
    void ExpectGolden(const std::string& name, const std::vector<std::string>& lines) {
        const std::string path = std::string(QV_LEGACY_GOLDEN_DIR) + "/" + name;
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        const char* update = std::getenv("QV_UPDATE_GOLDEN");
        if (update != nullptr && std::string(update) == "1") {
            ASSERT_TRUE(qvtest::WriteFile(path, text)) << path;
            return;
        }
        const std::optional<std::string> golden = qvtest::ReadFile(path);
        ASSERT_TRUE(golden.has_value())
            << "no golden " << path << " (QV_UPDATE_GOLDEN=1 writes it)";
        if (*golden == text) {
            return;
        }
        std::vector<std::string> want;
        std::istringstream in(*golden);
        for (std::string line; std::getline(in, line);) {
            want.push_back(line);
        }
        // The first difference and a few lines around it.
        std::size_t at = 0;
        while (at < want.size() && at < lines.size() && want[at] == lines[at]) {
            ++at;
        }
        std::ostringstream diff;
        diff << name << " differs at line " << at + 1 << " (golden " << want.size()
             << " lines, now " << lines.size() << "):\n";
        const std::size_t from = at < 3 ? 0 : at - 3;
        for (std::size_t i = from; i < at + 6; ++i) {
            if (i < want.size() && (i >= lines.size() || want[i] != lines[i])) {
                diff << "- " << want[i] << "\n";
            }
            if (i < lines.size() && (i >= want.size() || want[i] != lines[i])) {
                diff << "+ " << lines[i] << "\n";
            } else if (i < lines.size()) {
                diff << "  " << lines[i] << "\n";
            }
        }
        ADD_FAILURE() << diff.str();
    }

    std::vector<std::string> Transcript(std::size_t retestAt = SIZE_MAX) {
        std::vector<std::string> all = Requests(retestAt);
        all.push_back("--");
        const std::vector<std::string> finish = Finish();
        all.insert(all.end(), finish.begin(), finish.end());
        return all;
    }

    // Starts the camera's run with its motion-sensor events.
    void StartCamera(std::string_view deviceType = "IPC") {
        MainFlow();
        MainCamera().Log().Clear();
        ASSERT_TRUE(StartMainFlow(deviceType));
        StartPirEvents(MainFlow().Session(), 3, 1000, 5000);
    }

    RowModules modules_;
    LabelProduction labels_;
    bool gateway_ = false;
    int bluetoothAnswer_ = pl::IDYES;
    bool unplugInBluetooth_ = false;
    netlab::Process peer_;
    std::string recording_;
    std::shared_ptr<engtest::FakeBluetooth> bluetooth_;
    class NoPorts : public pcdev::ISerialPortEnumerator {
      public:
        int Enumerate(std::vector<pcdev::TtyDevice>& out) override {
            out.clear();
            return 0;
        }
    } ports_;
};

// One camera with every switch on passes every row: the camera's requests
// in the rows' order, the talk-back heard by the peer, the battery window's
// own camera test, one passed finish with its label and record.
TEST_F(AllRows, EverySwitchOnPassesOnce) {
    ASSERT_TRUE(StartPeer());
    EverySwitchOn();
    StartCamera();
    ASSERT_TRUE(Run([&] { return !MainFlow().TestThreadRunning(); }));
    Settle();

    ExpectGolden("allrows_passed.txt", Transcript());
    EXPECT_EQ(MainFlow().Finishes(), std::vector<bool>{true});
    EXPECT_EQ(LogCount("重置门铃按键状态失败"), 1) << "the battery window tested the camera";
    // The label printed with the configured template carries the ID the
    // label check scanned.
    const std::string labelId = MainFlow().Session().m_sLabelId;
    EXPECT_FALSE(labelId.empty());
    const std::string library = ReadAll(Work("fake.log"));
    EXPECT_EQ(library.find("print " + FakeLibraryHex(labelId)), library.find("print ")) << library;
    EXPECT_NE(library.find(" " + FakeLibraryHex("Demo_IPC") + " "), std::string::npos) << library;
    EXPECT_EQ(ReadAll(Work("played.g711")), recording_);
    EXPECT_EQ(MainLog().find(kTalkPassword), std::string::npos);
    EXPECT_FALSE(MainEnabled(legacy::IDC_RETEST_FAILED));
}

// The same camera answers DANA with 500 once: the rows after it still run
// and the camera fails once; the retest (button 1081) runs only the DANA
// row again, with the identity and the circle read anew and the card
// formatted (the failed run never formatted it), and the camera passes.
TEST_F(AllRows, FailedDanaRetestedThroughTheRunsTable) {
    ASSERT_TRUE(StartPeer());
    EverySwitchOn();
    MainCamera().AddRoute(Route::Scripted("GET", "/cgi-bin/danale_uid.cgi",
                                          {Reply::Text(500, "busy"), Reply::Text(200, "ok")}));
    StartCamera();
    ASSERT_TRUE(Run([&] { return !MainFlow().TestThreadRunning(); }));
    Settle();
    ASSERT_EQ(MainFlow().Finishes(), std::vector<bool>{false});
    ASSERT_TRUE(MainEnabled(legacy::IDC_RETEST_FAILED));

    const std::size_t retestAt = MainCamera().Log().Snapshot().size();
    Click(MainWindowHandle(), legacy::IDC_RETEST_FAILED);
    ASSERT_TRUE(Run(
        [&] { return MainFlow().Finishes().size() == 2 && MainFlow().m_nOwnThreads.load() == 0; }));
    Settle();

    ExpectGolden("allrows_dana_retest.txt", Transcript(retestAt));
    EXPECT_EQ(MainFlow().Finishes(), (std::vector<bool>{false, true}));
}

// A gateway through its rows with every switch on: the language and the
// P2P vendor through its test-device object (the reference plugin in the
// program folder, speaking to the simulated gateway), no OEM row.
TEST_F(AllRows, GatewayEverySwitchOnPassesOnce) {
    gateway_ = true;
    ASSERT_NO_FATAL_FAILURE(
        legacytest::MakeSimulatedGateway(MainCamera(), Work("libVornTestDeviceDLL.so")));
    // The gateway takes every operation of its object; the operator
    // presses each key on its second query.
    for (const char* op : {"CheckSdCard", "SetLanguage", "SetParameters", "BlinkLed", "TalkTest",
                           "Get4GState", "FactoryReset"}) {
        MainCamera().AddRoute(
            Route::Scripted("POST", std::string("/gwsim/") + op, {Reply::Json(R"({"result":0})")}));
    }
    for (const char* op : {"QuerySyncKey", "QueryResetKey"}) {
        MainCamera().AddRoute(
            Route::Scripted("POST", std::string("/gwsim/") + op,
                            {Reply::Json(R"({"result":1})"), Reply::Json(R"({"result":0})")}));
    }
    ASSERT_TRUE(StartPeer());
    EverySwitchOn({"[AdvancedOEM]", "blp2p=true", "lp2pserver=VORN_BRAND"});
    StartCamera("GATEWAY");
    ASSERT_TRUE(Run([&] { return !MainFlow().TestThreadRunning(); }));
    Settle();

    ExpectGolden("allrows_gateway.txt", Transcript());
    EXPECT_EQ(MainFlow().Session().m_bUseTestDevice.load(), 1);
    EXPECT_EQ(MainFlow().Finishes(), std::vector<bool>{true});
}

// The Bluetooth row asks the tool window, not the camera: the operator's
// answer decides the item; a window closed without a verdict fails it
// after the bounded wait; a camera unplugged meanwhile ends the run with
// one failed finish (the row leaves the finish to the run).
TEST_F(AllRows, BluetoothRowTakesTheToolWindowsVerdict) {
    struct Case {
        const char* name;
        int answer;
        bool unplug;
        int verdict;
        const char* line;
    };
    // The passing case last: a passed camera started again is asked about.
    const Case cases[] = {
        {"no", pl::IDNO, false, 1, "蓝牙模块检测失败"},
        {"no verdict", 0, false, 1, "蓝牙模块检测失败"},
        {"unplugged", 0, true, 1, "网络断开，检测退出"},
        {"yes", pl::IDYES, false, 0, "蓝牙模块检测合格"},
    };
    WriteIni({"[IPCChecParam]", "sDevType=Wire", "iDeviceTypeIndex=1", "[Bluetooth]",
              "bTestBluetooth=1"});
    EditOptions([](CCheckOptions& o) {
        o.bLed = o.bSDCard = 0;
        o.bDevID = 1;
        o.iDeviceTypeIndex = 1;
    });
    MainFlow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bluetoothAnswer_ = c.answer;
        unplugInBluetooth_ = c.unplug;
        const std::size_t finishesBefore = MainFlow().Finishes().size();
        MainCamera().Log().Clear();
        ASSERT_TRUE(StartMainFlow());
        ASSERT_TRUE(RunUntilMainIdle());
        Settle();

        const std::vector<bool> all = MainFlow().Finishes();
        EXPECT_EQ(std::vector<bool>(all.begin() + static_cast<long>(finishesBefore), all.end()),
                  std::vector<bool>{c.verdict == 0});
        EXPECT_EQ(MainFlow().Session().m_nBluetoothResult.load(), c.verdict);
        // Each run starts with an empty status box.
        const std::vector<std::string> lines = StatusLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 1) << c.line;
        for (const camsim::Request& r : MainCamera().Log().Snapshot()) {
            EXPECT_EQ(r.target.find("BlueTooth"), std::string::npos) << "the camera is not asked";
        }
    }
}

}  // namespace
