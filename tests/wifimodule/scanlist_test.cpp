// The Wi-Fi judgement by the camera's own hotspot list, and the internet
// Wi-Fi module test that always uses it: named and any-hotspot modes, the
// readings that are no readings, lists of every size, broken replies and
// the three request forms as the camera received them.
#include <gtest/gtest.h>

#include "custom/wifimodule.h"
#include "wifimodule_fixture.h"

namespace wifitest {
namespace {

using camsim::Reply;

// Each test scripts the camera's list reply with List and then runs the judgement with Judge. List
// has to come first, because the judgement sends its request straight away and reads whatever the
// route holds by then.
class HotspotList : public WifiModuleTest {
  protected:
    // The table tests call this for each row, so a newly added script has to win over the earlier
    // one for the same path. The internet kind asks under /netsdk in lower case, and its tests
    // rely on this route answering that spelling as well.
    void List(const std::string& body, int status = 200) {
        Camera("GET", "/NetSDK/Wireless/ScanApList",
               {Reply::Text(status, body, "application/json")});
    }
    // The kind picks the request path and the member that takes the failure text: m_sWifiScanInfo
    // for kMainWifi, m_sNetWifiScanInfo for kNetWifi.
    bool Judge(const char* kind = custom::kMainWifi) {
        return custom::TestWifiSignalByScan(*session_, kind);
    }
};

// With no name set, hotspots are taken in list order until one reaches -39; if none does, the
// strongest is reported. For -50, -45, -60 that is b with -45, both shown and saved. The dead
// radio's -200 would turn into 56 if cut to its low 8 bits (256 - 200), and 56 itself has a row as
// no reading.
TEST_F(HotspotList, AnyAndNamedHotspots) {
    // Guards: a named test passed by someone else's hotspot (a prefix of the
    // name or a hidden network), and a dead radio passing through the low
    // 8 bits of its "dBm".
    const struct {
        const char* name;
        const char* ini;  // the name rule
        std::vector<Ap> aps;
        bool passed;
        std::string failure;  // the kind's failure text ("" when passed)
        // Expected m_nWifiRxSignal: the passing reading, or on a failure the strongest or the
        // named one. Each row starts from 0, so 0 means nothing was saved.
        int savedRx;
        const char* shown;
    } cases[] = {
        {"none strong enough",
         "",
         {{"a", "-50"}, {"b", "-45"}, {"c", "-60"}},
         false,
         "没有合格的热点(最高-45 dbm)",
         -45,
         "status:最高热点:b, 信号强度:-45, 标准强度:-39"},
        {"second passes",
         "",
         {{"a", "-50"}, {"b", "-30"}, {"c", "-20"}},
         true,
         "",
         -30,
         "status:热点:b, 信号强度:-30 dbm, 标准强度:-39 dbm"},
        {"first of equals stays strongest",
         "",
         {{"a", "-50"}, {"b", "-50"}},
         false,
         "没有合格的热点(最高-50 dbm)",
         -50,
         "status:最高热点:a, 信号强度:-50, 标准强度:-39"},
        {"dead radio", "", {{"a", "-200"}}, false, "没有合格的热点(最高-200 dbm)", -200, ""},
        {"positive is no reading",
         "",
         {{"a", "56"}},
         false,
         "设备获取不到任何热点",
         0,
         "status:\r\n设备获取不到任何热点"},
        {"reading after no reading",
         "",
         {{"a", "56"}, {"b", "-70"}},
         false,
         "没有合格的热点(最高-70 dbm)",
         -70,
         ""},
        {"prefix and hidden SSID",
         "StationAP01",
         {{"Station", "-10"}, {"", "-10"}},
         false,
         "找不到热点:StationAP01",
         0,
         "status:找不到热点:StationAP01"},
        {"longer SSID",
         "StationAP01",
         {{"StationAP011", "-10"}},
         false,
         "找不到热点:StationAP01",
         0,
         ""},
        {"first named match decides",
         "StationAP01",
         {{"x", "-5"}, {"StationAP01", "-40"}, {"StationAP01", "-10"}},
         false,
         "指定热点不合格-40 dbm",
         -40,
         "status:信号不合格! 信号强度:-40 dbm, 标准强度:-39 dbm"},
        {"named passes",
         "StationAP01",
         {{"StationAP01", "-39"}},
         true,
         "",
         -39,
         "status:信号合格! 信号强度:-39 dbm, 标准强度:-39 dbm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // CountLine below expects exactly one match, so the lines of the previous row must go.
        out_.lines.clear();
        // A marker, not a real failure text: a pass must leave it in place and a failure must
        // overwrite it.
        session_->m_sWifiScanInfo = "before";
        session_->m_nWifiRxSignal = 0;
        if (*c.ini != '\0') {
            WriteIni(
                {"[IPCChecParam]", "nWiFiNameWayIndex=1", std::string("szTestWiFiName=") + c.ini});
        } else {
            // nWiFiNameWayIndex stays 1 here too, so these rows show that an empty name alone
            // gives the any-hotspot rule.
            WriteIni({"[IPCChecParam]", "nWiFiNameWayIndex=1", "szTestWiFiName="});
        }
        List(ScanList(c.aps));
        EXPECT_EQ(Judge(), c.passed);
        EXPECT_EQ(session_->m_sWifiScanInfo, c.passed ? "before" : c.failure);
        EXPECT_EQ(session_->m_nWifiRxSignal.load(), c.savedRx);
        if (*c.shown != '\0') {
            EXPECT_EQ(CountLine(c.shown), 1);
        }
        const std::string rule =
            *c.ini != '\0' ? std::string("指定热点 ") + c.ini : std::string("任意热点");
        EXPECT_TRUE(
            InOrder({"status:", "status:\r\n热点要求: " + rule, "status:信号强度标准: -39 dbm",
                     "status:", "status:获取方式:设备启动时搜索热点列表",
                     "session:MainWifi 获取方式:设备启动时搜索热点列表"}));
    }
}

// Member names of the list in any letter case, as in every camera reply: a
// firmware writing "Aps", "ESSID" or "dbm" is judged by its hotspots.
TEST_F(HotspotList, MemberNamesInAnyLetterCase) {
    const char* const bodies[] = {
        "{\"Aps\":[{\"ESSID\":\"U3RhdGlvbkFQMDE=\",\"dbm\":-20}]}",
        "{\"aps\":[{\"Essid\":\"U3RhdGlvbkFQMDE=\",\"DBM\":-20}]}",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        out_.lines.clear();
        List(body);
        std::vector<std::string> ssids;
        std::vector<int> signals;
        std::string error;
        ASSERT_TRUE(custom::ScanApList(*session_, custom::kMainWifi, ssids, signals, error))
            << error;
        EXPECT_EQ(ssids, std::vector<std::string>{"StationAP01"});
        EXPECT_EQ(signals, std::vector<int>{-20});
        EXPECT_TRUE(Judge(custom::kNetWifi));
    }
}

// The second pass of the any-mode list is not looked at.
TEST_F(HotspotList, WalkStopsAtThePass) {
    List(ScanList({{"a", "-50"}, {"b", "-30"}, {"c", "-20"}}));
    EXPECT_TRUE(Judge());
    EXPECT_EQ(CountLine("status:热点:c, 信号强度:-20 dbm, 标准强度:-39 dbm"), 0);
    // The count is of the whole list, 3, although the walk ends at the second hotspot.
    EXPECT_EQ(CountLine("status:热点个数: 3 个"), 1);
}

TEST_F(HotspotList, StandardOutsideItsRangeReadsDefault) {
    // A reading of -39 would fail against 0 or 5, so the pass shows the default in use. Against
    // -100 it would pass either way, and there the status line tells the two apart.
    for (const char* stored : {"0", "-100", "5"}) {
        SCOPED_TRACE(stored);
        out_.lines.clear();
        WriteIni({"[IPCChecParam]", std::string("nWiFiSingnalStdBySearch=") + stored});
        List(ScanList({{"a", "-39"}}));
        EXPECT_TRUE(Judge());
        EXPECT_EQ(CountLine("status:信号强度标准: -39 dbm"), 1);
    }
    // A stored -99 is still in range: the reading of -99 just reaches it, but would fail against
    // the default -39.
    WriteIni({"[IPCChecParam]", "nWiFiSingnalStdBySearch=-99"});
    List(ScanList({{"a", "-99"}}));
    EXPECT_TRUE(Judge());
}

TEST_F(HotspotList, LongListsAndLongNamesKeepEverything) {
    std::vector<Ap> aps;
    for (int i = 0; i < 300; ++i) {
        aps.push_back({"ap" + std::to_string(i), std::to_string(-90 + i % 40)});
    }
    // By the formula this entry would be -90 + 299 % 40 = -71; the different value shows that the
    // last entry's own reading arrives.
    aps[299].dbm = "-51";
    List(ScanList(aps));
    std::vector<std::string> ssids;
    std::vector<int> signals;
    std::string error;
    ASSERT_TRUE(custom::ScanApList(*session_, custom::kMainWifi, ssids, signals, error));
    ASSERT_EQ(ssids.size(), 300u);
    EXPECT_EQ(signals[299], -51);
    EXPECT_EQ(CountLine("session:设备获取的热点300: ap299, -51"), 1);
    EXPECT_EQ(CountLine("session:设备获取的热点个数:300"), 1);

    // 400 Base64 characters decode to 300 bytes; 255 are kept.
    const std::string essid(400, 'Q');
    List("{\"APs\":[{\"essid\":\"" + essid + "\",\"dBm\":-20}]}");
    // The vectors still hold the 300 entries from above; the size of 1 below shows that the call
    // replaces their contents instead of appending.
    ASSERT_TRUE(custom::ScanApList(*session_, custom::kMainWifi, ssids, signals, error));
    ASSERT_EQ(ssids.size(), 1u);
    EXPECT_EQ(ssids[0].size(), 255u);
}

TEST_F(HotspotList, BrokenRepliesGiveTheirErrors) {
    // The rows go from the outside in: HTTP status, JSON, the list member, its entries, then an
    // entry's fields. The last two carry a valid essid so that dBm is what fails, and a dBm given
    // as the string "-5" counts as missing.
    const struct {
        const char* body;
        int status;
        const char* error;
    } cases[] = {
        {"", 500, "设备可能不支持获取热点列表接口(错误码500)"},
        {"", 404, "设备可能不支持获取热点列表接口(错误码404)"},
        {"not json", 200, "获取热点列表信息为空"},
        {"{\"hotspots\":[]}", 200, "获取热点列表失败 (无Aps字段)"},
        {"{\"APs\":[]}", 200, "设备获取不到任何热点"},
        {"{\"APs\":[7]}", 200, "获取热点列表失败 (解析Aps异常)"},
        {"{\"APs\":[{\"dBm\":-5}]}", 200, "获取热点列表失败 (无essid字段)"},
        {"{\"APs\":[{\"essid\":\"QQ==\"}]}", 200, "获取热点列表失败 (无dBm字段)"},
        {"{\"APs\":[{\"essid\":\"QQ==\",\"dBm\":\"-5\"}]}", 200, "获取热点列表失败 (无dBm字段)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        out_.lines.clear();
        List(c.body, c.status);
        EXPECT_FALSE(Judge(custom::kNetWifi));
        EXPECT_EQ(session_->m_sNetWifiScanInfo, c.error);
        EXPECT_EQ(CountLine(std::string("status:\r\n") + c.error), 1);
    }
    EXPECT_EQ(session_->m_sWifiScanInfo, "");  // the other kind's text untouched
}

TEST_F(HotspotList, RequestFormsAsReceived) {
    const std::string body = ScanList({{"a", "-10"}});
    Camera("GET", "/NetSDK/Wireless/ScanApList", {Reply::Json(body)});
    Camera("GET", "/netsdk/Wireless/ScanApList", {Reply::Json(body)});
    Camera("POST", "/netsdk/R/IpcWifiScanApList", {Reply::Json(body)});
    EXPECT_TRUE(Judge(custom::kMainWifi));
    EXPECT_TRUE(Judge(custom::kNetWifi));
    // Set only after the two plain judgements: with the flag on, the same main kind asks by POST
    // on the /netsdk/R path.
    session_->m_bUseTestDevice = 1;
    EXPECT_TRUE(Judge(custom::kMainWifi));
    // The whole log is compared, so an extra or reordered request fails too.
    EXPECT_EQ(sessiontest::Targets(camera_),
              (std::vector<std::string>{"GET /NetSDK/Wireless/ScanApList",
                                        "GET /netsdk/Wireless/ScanApList",
                                        "POST /netsdk/R/IpcWifiScanApList"}));
    for (const camsim::Request& r : camera_.Log().Snapshot()) {
        EXPECT_TRUE(r.body.empty());
    }
}

// The internet module: board status, then always the hotspot list.
TEST_F(HotspotList, InternetModule) {
    // A verdict of 0 is a pass and 1 a failure. A board reply of 1 ends the test before the
    // hotspot list, so that row expects no list request and keeps the board's value as the fail
    // reason.
    const struct {
        const char* retCode;
        int verdict;
        int board;
        int listRequests;
        const char* line;
    } cases[] = {
        {"0", 0, 0, 1, "passed:上网WIFI模块信号强度 检测成功"},
        {"1", 1, 1, 0, "failed:上网WIFI模块检测失败!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retCode);
        // Requests counts over the whole log, so the previous row's list request would be counted
        // again.
        camera_.Log().Clear();
        session_->m_nNetWIFIModuleResult = -1;
        session_->m_nLastResult = 0;
        Camera("POST", "/netsdk/R/PRODUCE/isWifiNetExist",
               {Reply::Json(std::string("{\"RetCode\":\"") + c.retCode + "\"}")});
        List(ScanList({{"a", "-10"}}));
        RunNetWifiStep();
        // The return value is 0 in both rows; pass or fail is read from the session's members.
        EXPECT_EQ(result_, 0);
        EXPECT_EQ(session_->m_nNetWIFIModuleResult.load(), c.verdict);
        EXPECT_EQ(session_->m_nNetWifiFailReason.load(), c.board);
        EXPECT_EQ(session_->m_nLastResult.load(), c.verdict);
        EXPECT_EQ(session_->m_bNetWifiModuleDone.load(), 1);
        EXPECT_EQ(Requests("GET", "/netsdk/Wireless/ScanApList"), c.listRequests);
        EXPECT_EQ(CountLine(c.line), 1);
    }
}

// The Wi-Fi module judged by the list: device types 1, 2 and 4 only.
TEST_F(HotspotList, ModuleTestByList) {
    WriteIni({"[IPCChecParam]", "bTestWiFiSingalBySearch=TRUE"});
    List(ScanList({{"a", "-60"}}));
    const struct {
        int index;
        bool byList;
    } cases[] = {{2, true}, {4, true}, {0, false}};
    // The router's rate passes while the list's -60 fails, so the verdict alone tells which way
    // was taken: 1 by the list, 0 by sampling.
    RouterRates({95});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        session_->iDeviceTypeIndex = c.index;
        // Cleared so that a 1 after the step can only come from the step's own reading of the ini.
        session_->bTestWiFiSingalBySearch = 0;
        session_->m_nWIFIModuleResult = -1;
        out_.lines.clear();
        RunWifiStep();
        EXPECT_EQ(session_->bTestWiFiSingalBySearch.load(), c.byList ? 1 : 0);
        EXPECT_EQ(session_->m_nWIFIModuleResult.load(), c.byList ? 1 : 0);
        EXPECT_EQ(Lines("session:无线信号值 TX signal:").size(), c.byList ? 0u : 1u);
        if (c.byList) {
            EXPECT_EQ(CountLine("failed:WIFI模块信号强度 检测失败!!!"), 1);
            EXPECT_EQ(session_->m_sWifiScanInfo, "没有合格的热点(最高-60 dbm)");
            EXPECT_EQ(session_->m_nWifiRxSignal.load(), -60);
        }
    }
}

}  // namespace
}  // namespace wifitest
