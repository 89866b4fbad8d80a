// Whole simulated cameras through the identity, clock, customisation and
// storage items: the real item bodies, the simulator's factory profile with
// a device clock the test sets, freezes or lets run on the test's clock,
// a fake echo for the wired network, and the real finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "camsim/route.h"
#include "camsim/state.h"
#include "common/icmpping.h"
#include "pl/time.h"
#include "qvtest/sessionfakes.h"
#include "qvtest/station.h"
#include "session/testdevice.h"
#include "settings/checkoptions.h"

namespace {

using camsim::Reply;
using camsim::Request;

// Answers every echo at once with success and a 1 ms round trip, so the network item gets its
// verdict without a packet leaving the PC.
class AnsweringEcho : public IEchoSender {
  public:
    bool Ready() const override { return true; }
    int SendEcho(std::uint32_t, pl::DWORD, EchoReply& reply) override {
        reply.status = kIpSuccess;
        reply.rttMs = 1;
        return 1;
    }
};

// The camera's clock: the test's wall clock plus an offset, or frozen.
struct DeviceClock {
    // Seconds the camera runs ahead of the wall clock, negative when behind; ignored while frozen
    // is set. The fields are atomic so that route handlers and the test body may use them from
    // different threads.
    std::atomic<std::int64_t> offset{0};
    std::atomic<bool> frozen{false};
    std::atomic<std::int64_t> frozenAt{0};
    std::atomic<std::int64_t> setSkew{0};  // added to every time the station sets

    // A frozen clock returns the same frozenAt on each call; otherwise the camera moves with the
    // wall clock at a fixed distance.
    std::int64_t Now() const {
        return frozen ? frozenAt.load() : static_cast<std::int64_t>(pl::Now()) + offset.load();
    }
    // Updates both forms of the clock, so a set takes effect whether it runs or stands. With the
    // wall clock at 1000, setSkew -1 and t 1500, offset becomes 499 and frozenAt 1499, and either
    // way the camera reads 1499 in that second.
    void Set(std::int64_t t) {
        offset = t + setSkew.load() - static_cast<std::int64_t>(pl::Now());
        frozenAt = t + setSkew.load();
    }
};

camsim::Route Handled(const char* method, const char* path, camsim::Handler handler) {
    camsim::Route r;
    r.method = method;
    r.path = path;
    r.handler = std::move(handler);
    return r;
}

class ItemsRun : public qvtest::StationTest {
  protected:
    // Every item of these steps on, later items off.
    void AllOn() {
        EditOptions([](CCheckOptions& o) {
            o.bLed = 0;
            o.bDevID = 1;
            o.bDevVersion = 1;
            o.bEncryptionChip = 1;
            o.bNetwork = 1;
            o.bRTC = 1;
            o.bSDCard = 1;
            o.bcustomvoice = 1;
            o.badvanced = 1;
            o.bCloudShow = 1;
            o.bPowerShow = 1;
            o.bVideoStreamSet = 1;
            o.iVideoStreamSetIndex = 1;
        });
    }
    // The extra lines follow the [Capabilities] section, so they belong to it unless they begin
    // with a section header of their own.
    void Ini(std::vector<std::string> extra) {
        std::vector<std::string> lines = {"[IPCChecParam]",
                                          "bSDVideoDel=1",
                                          "bSDFormat=1",
                                          "[NewParam]",
                                          "bDANA=1",
                                          "bReleaseDate=true",
                                          "ReleaseDate=2024-05-01",
                                          "[Capabilities]",
                                          "iSetCapabilities=1"};
        lines.insert(lines.end(), extra.begin(), extra.end());
        WriteIni(lines);
    }
    // Has to run before the camera is connected, because it installs the echo and the clock routes
    // that the items talk to. The handlers share clock_ through this, and the session is returned
    // for tests that replace a step or start a retest.
    CDevTestSession& Prepare() {
        CDevTestSession& s = Session(0);
        s.SetEchoSender(std::make_shared<AnsweringEcho>());
        camsim::Camera& camera = Camera(0);
        camera.AddRoute(Handled("GET", "/NetSDK/System/time/rtc", [this](const Request&, auto&) {
            return Reply::Text(200, std::to_string(clock_.Now()));
        }));
        // The set passes through DeviceClock::Set, so setSkew shows up in the next read. The body
        // must begin with a decimal number of seconds, as std::stoll throws otherwise.
        camera.AddRoute(Handled("PUT", "/NetSDK/System/time/rtc", [this](const Request& r, auto&) {
            clock_.Set(std::stoll(r.body));
            return Reply::Json("{\"statusCode\":0}");
        }));
        // The quotation marks are part of the time format, which makes the reply a JSON string and
        // not bare text.
        camera.AddRoute(
            Handled("GET", "/NetSDK/System/time/localTime", [this](const Request&, auto&) {
                return Reply::Text(200, pl::FormatTime(static_cast<std::time_t>(clock_.Now()),
                                                       "\"%Y-%m-%d %H:%M:%S\""));
            }));
        // Ignores the request body and takes the test's wall clock, so offset ends up equal to
        // setSkew, give or take a second that ticks over in between.
        camera.AddRoute(
            Handled("PUT", "/NetSDK/System/time/localTime", [this](const Request&, auto&) {
                clock_.Set(static_cast<std::int64_t>(pl::Now()));
                return Reply::Json("{\"statusCode\":0}");
            }));
        // Answers success for any action without changing the simulated card, so deleting and
        // formatting are judged by the reply and by the logged request. The path is spelled NetSdk
        // here, and the expected requests below spell it the same way.
        camera.AddRoute(Handled("PUT", "/NetSdk/Factory?cmd=RecordStop", [](const Request&, auto&) {
            return Reply::Json("{\"Result\":\"Success\"}");
        }));
        return s;
    }
    // Waits for the first finish and then for the session to fall idle, so that the lists, logs
    // and results are complete when the test reads them. A failed ASSERT leaves only this method,
    // not the test that called it.
    void Run() {
        Connect(0);
        ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 60000));
        ASSERT_TRUE(RunUntilIdle(0));
    }
    std::vector<std::string> Passed() { return Cell(0).Texts(1); }
    std::vector<std::string> Failed() { return Cell(0).Texts(0); }
    // Compares whole lines, so a text that lacks its closing "!" does not match one that has it.
    static bool Has(const std::vector<std::string>& lines, const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    // The simulator's requests of these items, in order.
    std::vector<std::string> ItemRequests() {
        std::vector<std::string> out;
        // Keeps only the clock, card, record-stop and encryption chip requests, so other traffic
        // cannot upset the exact comparisons in the tests.
        for (const Request& r : Camera(0).Log().Snapshot()) {
            const std::string t = r.method + " " + r.target;
            if (t.find("time/") != std::string::npos || t.find("SDCard") != std::string::npos ||
                t.find("RecordStop") != std::string::npos ||
                t.find("EncryptionChip") != std::string::npos) {
                // Delete and format use the same target and differ only in the body, so the body
                // is added for them. The body of a clock set is left out because it changes with
                // the time of the run.
                out.push_back(t + (r.method == "PUT" && t.find("RecordStop") != std::string::npos
                                       ? " " + r.body
                                       : ""));
            }
        }
        return out;
    }

    // The fixture is built anew for each test, so the clock starts running and with no offset or
    // skew.
    DeviceClock clock_;
};

TEST_F(ItemsRun, EverythingAgreesAndPasses) {
    AllOn();
    Ini({});
    Prepare();
    Run();
    const std::vector<std::string> passed = Passed();
    for (const char* text :
         {"设备ID检测合格!", "设备版本检测合格!", "授权校验成功!", "DANA验证成功!", "网卡检测合格!",
          "固件发布日期检测合格", "RTC检测合格!", "提示音定制成功", "custom_oem文件参数更改成功",
          "能力集定制成功!", "云卡定制成功", "电量显示定制成功", "录像码流定制成功",
          "SD卡检测合格!", "删除录像文件成功", "格式化SD卡成功"}) {
        EXPECT_TRUE(Has(passed, text)) << text;
    }
    EXPECT_EQ(Failed(), std::vector<std::string>{});
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
    EXPECT_EQ(Sql("Recode_TestInfo.db", "SELECT TestResult FROM Record;"), "success\n");
    // The order matters as much as the content: the clock is set before it is read back, and the
    // card status is read again before the delete and once more before the format.
    EXPECT_EQ(ItemRequests(), (std::vector<std::string>{
                                  "GET /NetSDK/Factory?cmd=CheckEncryptionChip",
                                  "PUT /NetSDK/System/time/rtc",
                                  "GET /NetSDK/System/time/rtc",
                                  "GET /NetSDK/SDCard/Status",
                                  "GET /NetSDK/SDCard/CheckRW",
                                  "GET /NetSDK/SDCard/Status",
                                  "PUT /NetSdk/Factory?cmd=RecordStop {\"Action\":\"delfile\"}",
                                  "GET /NetSDK/SDCard/Status",
                                  "PUT /NetSdk/Factory?cmd=RecordStop {\"Action\":\"format\"}",
                              }));
    // Stream index 1 from AllOn has to reach the module as "sub", and exactly once.
    EXPECT_EQ(modules_.Count("CustomizeRecordStream sub"), 1);
}

// The compare path: the camera's clock is only read.
class RtcCompare : public ItemsRun, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(RtcCompare, ToleranceIsSixtyThousandSeconds) {
    EditOptions([](CCheckOptions& o) {
        o.bLed = 0;
        o.bSDCard = 0;
        o.bDevID = 0;
        o.bRTC = 1;  // with the compare switch only the compare path runs
    });
    WriteIni({"[IPCChecParam]", "bRTCTest=true"});
    Prepare();
    // The offset is written directly, not through Set, because on this path no station write
    // should ever reach the camera.
    clock_.offset = GetParam();
    Run();
    // The limits themselves still pass: -60000 is inside, while -60001 and 60001 are outside.
    const bool inside = GetParam() >= -60000 && GetParam() <= 60000;
    EXPECT_EQ(Has(Passed(), "RTC检测合格!"), inside);
    EXPECT_EQ(Has(Failed(), "RTC检测失败，与系统时间不匹配"), !inside);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{inside});
    // rfind with position 0 can match only at the start of the line, so this rejects PUT requests
    // without tripping over the letters elsewhere.
    for (const std::string& t : ItemRequests()) {
        EXPECT_EQ(t.rfind("PUT", 0), std::string::npos) << "the compare path sets nothing: " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Offsets, RtcCompare, ::testing::Values(-60000, -60001, 60001));

TEST_F(ItemsRun, ClockSetButReadBackEarlierFails) {
    EditOptions([](CCheckOptions& o) {
        o.bLed = 0;
        o.bSDCard = 0;
        o.bDevID = 0;
        o.bRTC = 1;
    });
    Prepare();
    // The camera falls one second behind whenever it is set: a set to 1000 reads back as 999
    // within the same second, and a value earlier than the one set must fail.
    clock_.setSkew = -1;
    Run();
    EXPECT_TRUE(Has(Failed(), "RTC检测失败!"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

// The old interface leaves the verdict to the running check of step 26.
class RtcOldInterface : public ItemsRun, public ::testing::WithParamInterface<bool> {};

TEST_P(RtcOldInterface, RunningCheckDecides) {
    const bool running = GetParam();
    EditOptions([](CCheckOptions& o) {
        o.bLed = 0;
        o.bSDCard = 0;
        o.bDevID = 0;
        o.bRTC = 1;
    });
    CDevTestSession& s = Prepare();
    // The device-information step marks these models; here the lens step
    // stands in for it, and stops the camera's clock when it should stand.
    s.SetStepBody(2, [this, running](CDevTestSession& session) {
        session.m_bRtcOldInterface = 1;
        if (!running) {
            // Freezing stops the movement but not the setting: Set still writes frozenAt, so the
            // camera accepts the new time and then repeats it on each read.
            clock_.frozen = true;
        }
        return StepEnd::Done;
    });
    Run();
    if (running) {
        EXPECT_TRUE(Has(Passed(), "RTC检测合格!"));
    } else {
        EXPECT_TRUE(Has(Failed(), "RTC检测失败!"));
    }
    // The set is reported as successful in both cases, so the failure with a standing clock comes
    // from the running check alone.
    EXPECT_TRUE(Has(Cell(0).Results(1), "设置RTC成功!"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{running});
}

INSTANTIATE_TEST_SUITE_P(Clock, RtcOldInterface, ::testing::Bool());

TEST_F(ItemsRun, CardTestFileRescuesTheReadWriteCheck) {
    EditOptions([](CCheckOptions& o) {
        o.bLed = 0;
        o.bDevID = 0;
        o.bSDCard = 1;
    });
    Prepare();
    // Changed before Run, so the item meets the failed read on its first check and still has to
    // end in the passed list.
    Camera(0).State().Update([](camsim::StateData& d) { d.values["factory.read"] = "Fail"; });
    Run();
    EXPECT_TRUE(Has(Passed(), "SD卡检测合格!"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
}

TEST_F(ItemsRun, EarlierFailureKeepsTheCardUnformatted) {
    AllOn();
    Ini({});
    Prepare();
    // One flag drives the result of several module operations, which is why both the prompt sounds
    // and the record stream are expected to fail below.
    modules_.boolResult = false;  // the prompt sounds (and others) fail
    Run();
    EXPECT_TRUE(Has(Failed(), "提示音定制失败"));
    EXPECT_TRUE(Has(Failed(), "录像码流定制失败"));
    EXPECT_EQ(LogCount(" =录像码流定制失败"), 1);
    // Ini asks for formatting and the card itself is not disturbed, so the missing format request
    // can only come from the earlier failures.
    for (const std::string& t : ItemRequests()) {
        EXPECT_EQ(t.find("format"), std::string::npos) << t;
    }
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

TEST_F(ItemsRun, RejectedOemLightFailsTheCamera) {
    EditOptions([](CCheckOptions& o) {
        o.bLed = 0;
        o.bSDCard = 0;
        o.bDevID = 1;
        o.bOemWhiteLight = 1;
    });
    Prepare();
    modules_.oemScripted = true;
    // A scripted -1 is a failed change and fails the camera; the next test scripts 1, which counts
    // as nothing to do.
    modules_.oemResult = -1;
    Run();
    EXPECT_TRUE(Has(Failed(), "定制白光灯失败!"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

// Without any OEM switch the operation still decides (the installation mode,
// the bulb type or a K8 camera may need a change); "nothing to do" shows
// nothing and passes.
TEST_F(ItemsRun, OemWithoutSwitchesLetsTheOperationDecide) {
    EditOptions([](CCheckOptions& o) {
        o.bLed = 0;
        o.bSDCard = 0;
        o.bDevID = 1;
    });
    Prepare();
    modules_.oemScripted = true;
    modules_.oemResult = 1;
    CDevTestSession& s = Session(0);
    // Checks the precondition that the switch is off by default; otherwise the single call counted
    // below would prove nothing.
    EXPECT_EQ(s.bOemWhiteLight, 0);
    Run();
    EXPECT_EQ(modules_.Count("CustomizeOem"), 1);
    EXPECT_FALSE(Has(Passed(), "custom_oem文件参数更改成功"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
}

// A camera whose card failed: the retest checks the card again and, now
// that it passes, formats it; its first log lines drop the closing "!".
TEST_F(ItemsRun, RetestRerunsTheCardAndFormats) {
    EditOptions([](CCheckOptions& o) {
        o.bLed = 0;
        o.bDevID = 0;
        o.bSDCard = 1;
    });
    WriteIni({"[IPCChecParam]", "bSDFormat=1"});
    CDevTestSession& s = Prepare();
    // The status is stored as JSON text, so the callers pass the inner quotation marks along with
    // the word.
    const auto card = [this](const char* status) {
        Camera(0).State().Update(
            [status](camsim::StateData& d) { d.values["factory.sdStatus"] = status; });
    };
    card("\"none\"");
    Run();
    EXPECT_TRUE(Has(Failed(), "SD卡检测失败,不存在!"));
    card("\"ok\"");
    // Drops the first run's requests, so the list read at the end holds the retest's only.
    Camera(0).Log().Clear();
    s.StartRetestThread();
    // The finish count carries on across runs, so the retest is over when it reaches 2.
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 2; }, 60000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_TRUE(Has(Passed(), "SD卡检测合格!"));
    EXPECT_TRUE(Has(Passed(), "格式化SD卡成功"));
    EXPECT_EQ(FinishResults(0), (std::vector<bool>{false, true}));
    const std::vector<std::string> requests = ItemRequests();
    // back() on an empty vector is undefined, so the test has to stop here if nothing was logged.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), "PUT /NetSdk/Factory?cmd=RecordStop {\"Action\":\"format\"}");
}

// A gateway tested through its test-device object: the authorisation chip
// passes without a request, the language asks for a restart (logged once
// without its closing mark), the LP2P vendor goes through the object and the
// SD card is the object's own check.
class GatewayItems : public ItemsRun {
  protected:
    // The pointer is cleared before the base teardown, so nothing there can reach or release
    // device_, which belongs to the fixture.
    void TearDown() override {
        Session(0).m_pTestDevice = nullptr;  // the test's object, not the plugin's
        ItemsRun::TearDown();
    }
    sessiontest::FakeTestDevice device_;
};

TEST_F(GatewayItems, TakeTheirOwnPaths) {
    EditOptions([](CCheckOptions& o) {
        o.bLed = 0;
        o.bDevID = 0;
        o.bEncryptionChip = 1;
        o.bChangeSound = 1;
        o.bSDCard = 1;
    });
    WriteIni({"[AdvancedOEM]", "blp2p=TRUE", "lp2pserver=VORN_BRAND"});
    camsim::Identity id = Camera(0).State().GetIdentity();
    id.firmware = "3.5.2.0";
    Camera(0).State().SetIdentity(id);
    Prepare();
    Session(0).m_pTestDevice = &device_;
    // Connects by hand because Run gives no model name; the two waits after it are the same as in
    // Run.
    Connect(0, "GATEWAY");
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 60000));
    ASSERT_TRUE(RunUntilIdle(0));
    // Stops the test if the session did not choose the test device, since the checks below hold
    // only on that path.
    ASSERT_EQ(Session(0).m_bUseTestDevice.load(), 1);

    const std::vector<std::string> passed = Passed();
    for (const char* text :
         {"授权校验成功!", "声音切换成功，需重启设备验证!", "品牌LP2P定制成功", "SD卡检测合格!"}) {
        EXPECT_TRUE(Has(passed, text)) << text;
    }
    EXPECT_EQ(Failed(), std::vector<std::string>{});
    EXPECT_GE(LogCount("当前设备为授权类型1"), 1);
    // Status, log, list: the log line between drops the "!" of the others.
    EXPECT_EQ(LogCount("声音切换成功，需重启设备验证!"), 2);
    // The shorter text is also contained in the two lines that end in "!", so the count is 2 + 1 =
    // 3.
    EXPECT_EQ(LogCount("声音切换成功，需重启设备验证"), 3);
    EXPECT_EQ(device_.Texts(), std::vector<std::string>{"{\"P2PVendor\":\"VORN_BRAND\"}"});
    const std::vector<int> ops = device_.Positions();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), kTestDeviceSdCard), 1);
    // Neither the chip nor the card may cause a request to the camera, as both were settled
    // without it.
    for (const std::string& t : ItemRequests()) {
        EXPECT_EQ(t.find("EncryptionChip"), std::string::npos) << t;
        EXPECT_EQ(t.find("SDCard"), std::string::npos) << t;
    }
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
}

}  // namespace
