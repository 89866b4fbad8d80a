// The camera's network, radio and time requests against the camera
// simulator, and the router's station list against a second simulator on
// 127.0.0.2 at the camera's port.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "camsim/route.h"
#include "common/base64.h"
#include "common/icmpping.h"
#include "pl/time.h"
#include "qvtest/echostub.h"
#include "session_fixture.h"

namespace {

using camsim::Reply;
using sessiontest::CameraSessionTest;

using sessiontest::EchoStub;

// Scripts simulator replies and checks how the session turns each one into a return code, an
// output argument or a log line. A test sets a reply with Answer, calls one session method, then
// checks the result and, where the sent bytes matter, the simulator's request log. The
// RouterSignal tests split the traffic: camera requests are answered by a function inside the
// test, while router requests cross a real socket. The replies must therefore be in place before
// the call that reads them. The last test needs neither fixture, because the profile text comes
// from a static function.
class Requests : public CameraSessionTest {};

// A positive reading has 100 subtracted, so "60" gives 60 - 100 = -40 and "7" gives -93, while a
// negative one such as "-55" is taken as it stands. Empty or malformed text, "-5x" included, ends
// at -100, the same value as a reading of 0.
TEST_F(Requests, StationSignalReadings) {
    const struct {
        const char* reply;
        int signal;
    } cases[] = {{"60", -40}, {"7", -93},    {"-55", -55},  {"", -100},
                 {"0", -100}, {"abc", -100}, {"-5x", -100}, {"-", -100}};
    for (const auto& c : cases) {
        Answer("GET", "/NetSDK/Network/wireless/stationsignal", Reply::Text(200, c.reply));
        EXPECT_EQ(session_->GetStationSignal(), c.signal) << c.reply;
        EXPECT_EQ(session_->GetStationSignalState(), c.signal) << c.reply;
    }
    // A failed request gives 101, which no row above yields, so a caller can tell "no answer" from
    // a weak signal.
    Answer("GET", "/NetSDK/Network/wireless/stationsignal", Reply::Text(500, ""));
    EXPECT_EQ(session_->GetStationSignal(), 101);
    EXPECT_EQ(session_->GetStationSignalState(), 101);
}

// These checks share one convention, 0 for present and -1 for everything else, so a reply of the
// wrong shape counts the same as a plain no.
TEST_F(Requests, ModuleStates) {
    Answer("GET", "/NetSDK/Network/wireless/Status", Reply::Text(200, "TRUE"));
    EXPECT_EQ(session_->GetWifiModuleStatus(), 0);
    Answer("GET", "/NetSDK/Network/wireless/Status", Reply::Text(200, "false"));
    EXPECT_EQ(session_->GetWifiModuleStatus(), -1);

    const struct {
        const char* reply;
        int result;
    } internet[] = {{"{\"RetCode\":\"0\"}", 0},
                    {"{\"RetCode\":\"1\"}", -1},
                    {"{\"RetCode\":0}", -1},  // a number is not the text "0"
                    {"{}", -1},
                    {"not json", -1}};
    for (const auto& c : internet) {
        Answer("POST", "/netsdk/R/PRODUCE/isWifiNetExist", Reply::Text(200, c.reply));
        EXPECT_EQ(session_->GetInternetWifiStatus(), c.result) << c.reply;
    }

    const struct {
        const char* reply;
        int result;
    } cellular[] = {{"{\"IMEI\":{\"code\":\"x\"}}", 0},
                    {"{\"IMEI\":{}}", -1},
                    {"{\"IMEI\":\"code\"}", -1},
                    {"[]", -1}};
    // IMEI has to be an object that holds a code member. The string "code" in its place fails, and
    // so does an array at the top level.
    for (const auto& c : cellular) {
        Answer("GET", "/NetSDK/Factory?cmd=Check4GModuleStatus", Reply::Text(200, c.reply));
        EXPECT_EQ(session_->Check4GModule(), c.result) << c.reply;
    }
}

// The wireless address is accepted under either of two keys, wmacAddress or wirelessMacAddress. An
// address missing from the reply leaves the caller's string untouched, so callers must not read an
// unchanged value as a fresh one.
TEST_F(Requests, MacsSetOnlyWhatThereIs) {
    Answer("GET", "/NetSDK/System/deviceInfo",
           Reply::Json(
               "{\"macAddress\":\"aa:bb:cc:00:00:01\",\"wmacAddress\":\"aa:bb:cc:00:00:02\"}"));
    std::string wired = "old", wireless = "old";
    session_->GetDeviceMacs(wired, wireless);
    EXPECT_EQ(wired, "aa:bb:cc:00:00:01");
    EXPECT_EQ(wireless, "aa:bb:cc:00:00:02");

    Answer("GET", "/NetSDK/System/deviceInfo", Reply::Json("{\"wirelessMacAddress\":\"w\"}"));
    // Reset to a value the first reply never held, so that finding it again proves the second call
    // did not write the wired address.
    wired = "kept";
    session_->GetDeviceMacs(wired, wireless);
    EXPECT_EQ(wired, "kept");
    EXPECT_EQ(wireless, "w");
}

TEST_F(Requests, HotspotSsidModes) {
    const struct {
        const char* mode;
        const char* ssid;
        int apFlag;
    } cases[] = {{"AccessPoint", "IPCVRN1", 1}, {"autoRepeater", "IPCVRN1", 1}, {"client", "", 0}};
    for (const auto& c : cases) {
        // Set to 1 before each row so that the client row shows the flag being cleared to 0, not
        // merely left alone.
        session_->m_bWifiApMode = 1;
        Answer("GET", "/NetSDK/Network/interface/4/wireless",
               Reply::Json(std::string("{\"wirelessMode\":\"") + c.mode +
                           "\",\"accessPointMode\":{\"wirelessEssId\":\"IPCVRN1\"}}"));
        // The filler lets the client row prove that the SSID is emptied even though the reply
        // still carries an accessPointMode name.
        std::string ssid = "x";
        session_->GetWifiSsid(ssid);
        EXPECT_EQ(ssid, c.ssid) << c.mode;
        EXPECT_EQ(session_->m_bWifiApMode.load(), c.apFlag) << c.mode;
    }
}

// With type index 1 and iWifiSSIDisTrue at 0, the hotspot name has to match the serial, otherwise
// the result is 102. A result of 103 means the name check was passed or skipped and the later
// signal step failed. The row "ipcVRN1" contains the serial VRN1 exactly and still gives 102, so
// the letters in front of the serial count too.
TEST_F(Requests, SsidMustNameTheDeviceOnlyForIndexOne) {
    const auto answerSsid = [this](const char* ssid) {
        Answer("GET", "/NetSDK/Network/interface/4/wireless",
               Reply::Json(std::string("{\"wirelessMode\":\"accessPoint\",\"accessPointMode\":"
                                       "{\"wirelessEssId\":\"") +
                           ssid + "\"}}"));
    };
    session_->m_sDevSerial = "VRN1";
    const struct {
        int typeIndex;
        int ssidIsTrue;
        const char* ssid;
        int result;
    } cases[] = {
        {1, 0, "IPCVRN2", 102},  // the rule applies
        {1, 0, "IPCVRN1", 103},  // passes the rule; this station measures no signal
        {0, 0, "IPCVRN2", 103},  // other device types skip the rule
        {1, 1, "IPCVRN2", 103},  // so does iWifiSSIDisTrue
        {1, 0, "ipcVRN1", 102},  // case counts
    };
    for (const auto& c : cases) {
        session_->iDeviceTypeIndex = c.typeIndex;
        session_->iWifiSSIDisTrue = c.ssidIsTrue;
        answerSsid(c.ssid);
        EXPECT_EQ(session_->CheckWifiSsid(), c.result) << c.ssid;
    }
    // A numeric wirelessMode gives 101, ahead of the name rule, although the last row left that
    // rule switched on.
    Answer("GET", "/NetSDK/Network/interface/4/wireless", Reply::Json("{\"wirelessMode\":1}"));
    EXPECT_EQ(session_->CheckWifiSsid(), 101);
}

// m_bRtcOldInterface picks the route and the body: 1 sends a quoted local time with its zone
// offset to localTime, 0 sends plain epoch seconds to rtc.
TEST_F(Requests, SetDeviceTimeBodies) {
    session_->m_bRtcOldInterface = 1;
    Answer("PUT", "/NetSDK/System/time/localTime", Reply::Json("{\"statusCode\":0}"));
    EXPECT_EQ(session_->SetDeviceTime(), 0);
    std::vector<camsim::Request> log = camera_.Log().Snapshot();
    // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
    // logged.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().body, "\"2024-06-03T09:00:00+08:00\"");
    // The time text has 25 characters and the two JSON quotes make 27, so the quotes are part of
    // what is sent.
    EXPECT_EQ(log.back().body.size(), 27u);

    session_->m_bRtcOldInterface = 0;
    const struct {
        const char* reply;
        int result;
    } cases[] = {{"{\"statusCode\":0}", 0},
                 {"nope", -2},
                 {"{}", -3},
                 {"{\"statusCode\":3}", -4},
                 {"{\"statusCode\":\"0\"}", -4}};
    // Each failing stage has its own code: -2 for text that is not JSON, -3 for a missing
    // statusCode, -4 for a statusCode other than the number 0. The string "0" therefore gives -4.
    for (const auto& c : cases) {
        Answer("PUT", "/NetSDK/System/time/rtc", Reply::Text(200, c.reply));
        EXPECT_EQ(session_->SetDeviceTime(), c.result) << c.reply;
    }
    // The snapshot has to be taken again, since the earlier one does not contain the rtc requests.
    log = camera_.Log().Snapshot();
    EXPECT_EQ(log.back().body, std::to_string(pl::Now()));
    Answer("PUT", "/NetSDK/System/time/rtc", Reply::Text(500, ""));
    EXPECT_EQ(session_->SetDeviceTime(), -1);
}

TEST_F(Requests, DeviceClockReadings) {
    Answer("GET", "/NetSDK/System/time/rtc", Reply::Text(200, "1717376400"));
    EXPECT_EQ(session_->GetDeviceRtcTime(), 1717376400);
    // A negative clock value is reported as 0 instead of being passed on.
    Answer("GET", "/NetSDK/System/time/rtc", Reply::Text(200, "-5"));
    EXPECT_EQ(session_->GetDeviceRtcTime(), 0);
    Answer("GET", "/NetSDK/System/time/localTime", Reply::Text(200, "\"2024-06-03 09:00:30\""));
    std::string text;
    session_->GetDeviceLocalTime(text);
    EXPECT_EQ(text, "\"2024-06-03 09:00:30\"");

    // With the last argument true, the empty device text is accepted and pc receives the PC time.
    // With false, the device text is compared with the PC clock, here 09:00:00, and a difference
    // of up to 30 seconds passes either way: 09:00:30 and 08:59:30 give 0, while 09:00:31 and
    // 08:59:29 give -1.
    std::int64_t pc = 0;
    EXPECT_EQ(session_->ShowSystemTime("", pc, true), 0);
    EXPECT_EQ(pc, static_cast<std::int64_t>(pl::Now()));
    EXPECT_EQ(session_->ShowSystemTime("\"2024-06-03 09:00:30\"", pc, false), 0);
    EXPECT_EQ(session_->ShowSystemTime("\"2024-06-03 08:59:30\"", pc, false), 0);
    EXPECT_EQ(session_->ShowSystemTime("\"2024-06-03 09:00:31\"", pc, false), -1);
    EXPECT_EQ(session_->ShowSystemTime("\"2024-06-03 08:59:29\"", pc, false), -1);
    EXPECT_EQ(session_->ShowSystemTime("", pc, false), -1);
    // One line for each of the six ShowSystemTime calls, the failing ones included.
    EXPECT_EQ(LogCount("当前系统时间为：\"2024-06-03 09:00:00\""), 6);
}

// A circle far outside any picture (cJSON gives the int limits for such
// numbers) is compared with the applied one without overflowing; the
// sanitizer build stops on a signed overflow here.
TEST_F(Requests, ValidAreaChangeOfExtremeCircles) {
    const char* kExtreme[] = {
        "{\"FixParam\":[{\"CenterCoordinateX\":-3e9,\"CenterCoordinateY\":-3e9,\"Radius\":-3e9}]}",
        "{\"FixParam\":[{\"CenterCoordinateX\":3e9,\"CenterCoordinateY\":3e9,\"Radius\":3e9}]}"};
    // The second circle puts x at the lowest int, so subtracting it from a fetched x of 2147483647
    // would need 4294967295, which int cannot hold. The lowest value is written as a subtraction
    // because 2147483648 does not fit in an int literal.
    const ValidAreaCircle applied[] = {{0, 0, 0}, {-2147483647 - 1, 5, 2147483647}};
    for (const char* document : kExtreme) {
        Answer("GET", "/netsdk/image/videomode", Reply::Json(document));
        // The comparison below works on the circle fetched here, so a failed fetch has to end the
        // test.
        ASSERT_EQ(session_->GetValidAreaParams(), 0) << document;
        for (const ValidAreaCircle& circle : applied) {
            session_->SetAppliedValidArea(circle, 1920, 1080);
            EXPECT_EQ(session_->OnValidAreaChanged(), 0) << document;
        }
    }
}

// The router answers on 127.0.0.2 at the camera's port.
class RouterSignal : public CameraSessionTest {
  protected:
    // The router has to start before its port is read, and the session's camera address takes that
    // same port because the router is contacted at the camera's port. A fatal failure here makes
    // gtest skip the test body.
    void SetUp() override {
        CameraSessionTest::SetUp();
        WriteSecrets("RouterUser=admin\nRouterPassword=rt-dummy-pw\n");
        ASSERT_EQ(router_.Start("127.0.0.2"), 0);
        // Camera requests through the request function, the router's over
        // its socket.
        session_->SetDeviceAddress("127.0.0.1", router_.PortText());
        // The function reads deviceInfo on every call, so a test can change the camera's reply
        // after SetUp. It returns 0 for the one known path and 404 for anything else.
        session_->SetRequestFunction(
            [this](std::string_view, std::string_view path, std::string_view, std::string& reply) {
                if (path == "/NetSDK/System/deviceInfo") {
                    reply = deviceInfo;
                    return 0;
                }
                return 404;
            });
        session_->SetEchoSender(echo_);
        session_->SetRouterAddress("127.0.0.2");
        session_->m_sSearchMac = "00:11:22:33:44:99";
    }
    void TearDown() override {
        router_.Stop();
        CameraSessionTest::TearDown();
    }
    // A later call takes precedence over an earlier list, which lets a test loop over replies. The
    // single scripted reply also serves repeated requests.
    void RouterList(const std::string& json) {
        router_.AddRoute(camsim::Route::Scripted("GET", "/NetSDK/Network/Wireless/Allstainfo",
                                                 {Reply::Json(json)}));
    }

    camsim::Camera router_;
    // Shared with the session, so a test can switch the echo answer off and count the probes sent.
    std::shared_ptr<EchoStub> echo_ = std::make_shared<EchoStub>();
    std::string deviceInfo = "{\"macAddress\":\"aa:bb:cc:dd:ee:01\"}";
};

// The entry without a mac is passed over, and the match then yields 72 - 100 = -28.
TEST_F(RouterSignal, MatchesTheMacIgnoringCaseWithTheStationAccount) {
    RouterList("{\"staInfo\":[{\"x\":1},{\"mac\":\"AA:BB:CC:DD:EE:01\",\"rate\":72}]}");
    EXPECT_EQ(session_->GetSignalByRouter(), -28);
    const std::vector<camsim::Request> log = router_.Log().Snapshot();
    // The wired MAC matches at the first try, so the list is fetched once. The check also guards
    // log[0] below.
    ASSERT_EQ(log.size(), 1u);
    bool basic = false;
    for (const auto& h : log[0].headers) {
        if (h.name == "Authorization") {
            basic = h.value == "Basic " + Base64Encode("admin:rt-dummy-pw");
        }
    }
    EXPECT_TRUE(basic);
    // The password goes out in the request header but must never reach the main log.
    EXPECT_EQ(MainLog().find("rt-dummy-pw"), std::string::npos);
    EXPECT_EQ(echo_->sent.load(), 1);
}

// The echo probe comes before the list request, so an unanswered probe gives 101 and the router
// logs nothing.
TEST_F(RouterSignal, SilentRouterGetsNoRequest) {
    echo_->answer = false;
    RouterList("{\"staInfo\":[]}");
    EXPECT_EQ(session_->GetSignalByRouter(), 101);
    EXPECT_EQ(router_.Log().Count(), 0u);
}

// The list lacks the wired MAC, so it is fetched a second time for m_sSearchMac, hence two
// requests. The rate may also be text: "55" gives 55 - 100 = -45.
TEST_F(RouterSignal, FallsBackToTheSearchMac) {
    RouterList("{\"staInfo\":[{\"mac\":\"00:11:22:33:44:99\",\"rate\":\"55\"}]}");
    EXPECT_EQ(session_->GetSignalByRouter(), -45);
    EXPECT_EQ(router_.Log().Count(), 2u);
}

TEST_F(RouterSignal, FailureCodes) {
    const struct {
        const char* list;
        int direct;
    } cases[] = {{"not json", 102},
                 {"{}", 103},
                 {"{\"staInfo\":[{\"mac\":\"aa:bb:cc:dd:ee:02\"}]}", 106},
                 {"{\"staInfo\":[{\"mac\":\"aa:bb:cc:dd:ee:01\"}]}", 107},
                 // Rates no router can report are no reading.
                 {"{\"staInfo\":[{\"mac\":\"aa:bb:cc:dd:ee:01\",\"rate\":1e300}]}", 107},
                 {"{\"staInfo\":[{\"mac\":\"aa:bb:cc:dd:ee:01\",\"rate\":-1e300}]}", 107},
                 {"{\"staInfo\":[{\"mac\":\"aa:bb:cc:dd:ee:01\",\"rate\":true}]}", 107}};
    // The direct call separates the causes: 102 for bad JSON, 103 for no staInfo, 106 for an
    // unlisted MAC, 107 for no usable rate. GetSignalByRouter turns all of them into 103 once the
    // search MAC has failed as well, so its codes must not be read with the direct call's
    // meanings.
    for (const auto& c : cases) {
        RouterList(c.list);
        EXPECT_EQ(session_->GetStationRateFromRouter("127.0.0.2", "aa:bb:cc:dd:ee:01"), c.direct)
            << c.list;
        EXPECT_EQ(session_->GetSignalByRouter(), 103) << c.list;
    }
    deviceInfo = "{}";
    EXPECT_EQ(session_->GetSignalByRouter(), 102);  // no wired MAC
    session_->SetRouterAddress("router.local");
    // deviceInfo is still empty, so getting 101 and not 102 shows that the address is checked
    // before the MAC is looked up.
    EXPECT_EQ(session_->GetSignalByRouter(), 101);  // only a dotted address
}

// Overwrites the account from SetUp with one lacking its password. The call then stops before any
// request and logs the name of the missing key.
TEST_F(RouterSignal, MissingAccountSendsNothing) {
    WriteSecrets("RouterUser=admin\n");
    RouterList("{\"staInfo\":[]}");
    EXPECT_EQ(session_->GetStationRateFromRouter("127.0.0.2", "aa"), 101);
    EXPECT_EQ(router_.Log().Count(), 0u);
    EXPECT_GE(LogCount("RouterPassword"), 1);
}

// The SSID appears in two forms. The hex element holds its raw bytes, 41 E4 3C 26, while the name
// elements escape < and & for XML and pass the byte E4 through unchanged.
TEST(WlanProfile, TextAndEscapes) {
    const std::string text = CDevTestSession::WlanProfileText("A\xE4<&", "12345678");
    EXPECT_EQ(text,
              "<?xml version=\"1.0\"?><WLANProfile "
              "xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\">"
              "\t\t<name>A\xE4&lt;&amp;</name>\t\t<SSIDConfig>\t\t<SSID>\t\t<hex>41E43C26</hex>"
              "\t\t<name>A\xE4&lt;&amp;</name>\t\t</SSID>\t\t</SSIDConfig>"
              "\t\t<connectionType>ESS</connectionType>\t\t<connectionMode>auto</connectionMode>"
              "\t\t<MSM>\t\t<security>\t\t<authEncryption>\t\t<authentication>WPA2PSK"
              "</authentication>\t\t<encryption>AES</encryption>\t\t<useOneX>false</useOneX>"
              "\t\t</authEncryption>\t\t<sharedKey>\t\t<keyType>passPhrase</keyType>"
              "\t\t<protected>false</protected>\t\t<keyMaterial>\t\t12345678\t\t</keyMaterial>"
              "\t\t</sharedKey>\t\t</security>\t\t</MSM>\t\t</WLANProfile>");
}

}  // namespace
