// The dialog with a router: the simulator plays the router's HTTP interface
// on loopback (Basic authorisation with the account of "config.ini"); the
// search answers and the echo check are fakes. Connection, the channel read
// by router family, the watch ping, the read's retry, and the channel switch
// of button 4 with its refusals.
#include <gtest/gtest.h>
#include <time.h>

#include "camsim/camera.h"
#include "dialog_fixture.h"

namespace briskotest {
namespace {

using qvtest::GbkEq;

constexpr char kPassword[] = "Rtr-Pass-9";
constexpr char kWifiPath[] = "/netsdk/network/WIFI";
constexpr char kWirelessPath[] = "/netsdk/network/interface/4/Wireless";

long MonotonicSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec;
}

class BriskoRouterTest : public BriskoDialogTest {
  protected:
    void SetUp() override {
        BriskoDialogTest::SetUp();
        // The station's budgets: this router always answers, and a request
        // that outlived a short budget on a busy machine would send the
        // channel read into its retry wait, which only the manual clock ends.
        httpBudgets_ = {10000, 6000, 10000, 1};
        router_.SetAuth(camsim::AuthPolicy::Require("admin", kPassword));
        ASSERT_EQ(router_.Start("127.0.0.1"), 0);
        WriteConfig(std::string("[Channel]\r\nch1=1\r\nch2=6\r\nch3=11\r\n[RouterInfo]\r\n"
                                "RouterUser=admin\r\nRouterPsk=") +
                    kPassword + "\r\n");
    }
    // Starts the dialog and lets it find and connect to the router.
    Hwnd Connect(const std::string& model) {
        const Hwnd h = Open(Real({kLocal}));
        net_->Queue(kLocal, RouterReply(model, "127.0.0.1", router_.PortText()));
        Pass();
        EXPECT_TRUE(WaitFor([&] { return !Text(h, IDC_ROUTER_MODEL).empty(); }));
        return h;
    }
    int Puts() {
        int n = 0;
        for (const camsim::Request& r : router_.Log().Snapshot()) {
            n += r.method == "PUT" ? 1 : 0;
        }
        return n;
    }
    void Switch(Hwnd h, int comboIndex) {
        SelectItem(h, IDC_CHANNEL_COMBO, comboIndex);
        Click(h, IDC_SWITCH_CHANNEL);
        Settle();
    }
    camsim::Camera router_;
};

TEST_F(BriskoRouterTest, ConnectsReadsTheChannelByFamilyAndFillsTheEdits) {
    const struct {
        const char* model;
        const char* path;
        const char* document;
        const char* channel;
    } cases[] = {
        {"REPEATER", kWirelessPath, R"({"accessPointMode":{"wirelessApMode80211nChannel":"6"}})",
         "6"},
        {"T9M-2", kWifiPath, R"({"WifiChn":"11"})", "11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        router_.ClearRoutes();
        router_.Log().Clear();
        router_.AddJsonResource(c.path, c.document);
        const Hwnd h = Connect(c.model);
        EXPECT_TRUE(dlg_->IsConnected());
        EXPECT_THAT(Log(), GbkEq("已连接到路由器127.0.0.1\r\n"));
        EXPECT_EQ(RouterEdits(), (std::vector<std::string>{"TAVI-R1", c.model, "127.0.0.1",
                                                           router_.PortText(), "255.255.255.0",
                                                           "QV_TEST_AP", "ap-pass-1", c.channel}));
        const std::vector<camsim::Request> requests = router_.Log().Snapshot();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].Path(), c.path);
        EXPECT_EQ(Text(h, IDC_ROUTER_CHANNEL), c.channel);
        EXPECT_EQ(Log().find(kPassword), std::string::npos);
        Close();
        dlg_.reset();
    }
    // The password went out in the Authorization header only: it was stored
    // protected at start and shows nowhere.
    const std::string file = qvtest::ReadFile(tmp_.Path("config.ini")).value_or("");
    EXPECT_EQ(file.find(kPassword), std::string::npos);
    EXPECT_NE(file.find("RouterPsk=DP1:"), std::string::npos);
    EXPECT_EQ(qvtest::FileMode(tmp_.Path("config.ini")), 0600);
}

TEST_F(BriskoRouterTest, AFailedWatchPingDisconnectsAndTheSearchFindsTheRouterAgain) {
    router_.AddJsonResource(kWirelessPath,
                            R"({"accessPointMode":{"wirelessApMode80211nChannel":"6"}})");
    Connect("REPEATER");
    AdvanceTime(1000);
    EXPECT_TRUE(dlg_->IsConnected()) << "answered watch pings change nothing";
    pinger_->answers = false;
    AdvanceTime(500);
    EXPECT_FALSE(dlg_->IsConnected());
    EXPECT_THAT(Log(), GbkEq("路由器:127.0.0.1断开连接\r\n"));
    EXPECT_EQ(RouterEdits(), std::vector<std::string>(8));
    const brisko::RouterRecord r = dlg_->Router();
    EXPECT_EQ(r.ip, "");
    EXPECT_EQ(r.port, "");
    EXPECT_EQ(r.netmask, "");
    EXPECT_EQ(r.ssid, "");
    EXPECT_EQ(r.psk, "");
    EXPECT_EQ(r.model, "REPEATER") << "model, cloud ID and channel keep their values";
    EXPECT_EQ(r.cloudId, "TAVI-R1");
    EXPECT_EQ(r.channel, "6");

    pinger_->answers = true;
    net_->Queue(kLocal, RouterReply("REPEATER", "127.0.0.1", router_.PortText()));
    Pass();
    EXPECT_TRUE(WaitFor([&] { return dlg_->IsConnected(); }));
    EXPECT_TRUE(WaitFor([&] { return Text(dlg_->GetSafeHwnd(), IDC_ROUTER_CHANNEL) == "6"; }));
}

TEST_F(BriskoRouterTest, TwoFailedChannelReadsGiveTheRedLineAfterTheRetryAndKeepTheConnection) {
    // No route: the router answers 404.
    const Hwnd h = Open(Real({kLocal}));
    net_->Queue(kLocal, RouterReply("REPEATER", "127.0.0.1", router_.PortText()));
    Pass();
    ASSERT_TRUE(WaitFor([&] { return Log().find("http请求失败！！") != std::string::npos; }));
    ASSERT_TRUE(Clock().WaitForSleepers(1));
    Settle();
    EXPECT_EQ(Log().find("获取路由器信道值失败！！！"), std::string::npos)
        << "not before the retry";
    AdvanceTime(2000);
    ASSERT_TRUE(WaitFor([&] { return !Text(h, IDC_ROUTER_MODEL).empty(); }));
    EXPECT_THAT(Log(), GbkEq("已连接到路由器127.0.0.1\r\nhttp请求失败！！\r\nhttp请求失败！！\r\n"
                             "获取路由器信道值失败！！！\r\n"));
    EXPECT_TRUE(dlg_->IsConnected());
    EXPECT_EQ(Text(h, IDC_ROUTER_CHANNEL), "");
    EXPECT_EQ(router_.Log().Count(), 2u);
}

// The link drops while the channel is being read (here during the read's
// retry wait): the edits timer 1 emptied stay empty, and the search stays on
// the address the router answered on.
TEST_F(BriskoRouterTest, ALinkLostDuringTheChannelReadLeavesTheEditsEmptyAndTheSearchInPlace) {
    Open(Real({kLocal, "10.2.0.2"}));
    net_->Queue(kLocal, RouterReply("REPEATER", "127.0.0.1", router_.PortText()));
    Pass();
    ASSERT_TRUE(WaitFor([&] { return Log().find("http请求失败！！") != std::string::npos; }));
    ASSERT_TRUE(Clock().WaitForSleepers(1));  // the read's retry wait
    pinger_->answers = false;
    AdvanceTime(500);
    EXPECT_FALSE(dlg_->IsConnected());
    AdvanceTime(1500);
    ASSERT_TRUE(WaitFor([&] { return Log().find("获取路由器信道值失败") != std::string::npos; }));
    ASSERT_TRUE(Clock().WaitForSleepers(1));  // back at the search timer
    Settle();
    EXPECT_EQ(RouterEdits(), std::vector<std::string>(8));
    EXPECT_EQ(Log().find("连接到路由器"), std::string::npos) << Log();
    EXPECT_EQ(net_->Opens(), std::vector<std::string>{kLocal});
}

TEST_F(BriskoRouterTest, SwitchingARepeaterPutsTheNewChannelAndLeavesTheEdit) {
    router_.AddJsonResource(kWirelessPath,
                            R"({"accessPointMode":{"wirelessApMode80211nChannel":"6"}})");
    const Hwnd h = Connect("REPEATER");
    Switch(h, 2);
    EXPECT_EQ(Puts(), 1);
    EXPECT_NE(router_.State().Document(kWirelessPath).find("\"11\""), std::string::npos);
    EXPECT_THAT(
        Log(),
        GbkEq("已连接到路由器127.0.0.1\r\n切换信道成功\r\n设备将重新连接,请耐心等待...\r\n"));
    EXPECT_EQ(Text(h, IDC_ROUTER_CHANNEL), "6");
    EXPECT_EQ(dlg_->Router().channel, "6");
}

TEST_F(BriskoRouterTest, GatewaySwitchIsVerifiedByReadBack) {
    router_.AddJsonResource(kWifiPath, R"({"WifiChn":"6"})");
    const Hwnd h = Connect("T9M-2");
    Switch(h, 1);  // "6": the present channel
    EXPECT_EQ(Puts(), 0);
    EXPECT_NE(Log().find("错误：\r\n切换信号与设备信道相同\r\n"), std::string::npos);
    Switch(h, 2);  // "11"
    EXPECT_EQ(Puts(), 1);
    EXPECT_EQ(Text(h, IDC_ROUTER_CHANNEL), "11");
    EXPECT_EQ(dlg_->Router().channel, "11");
    EXPECT_NE(Log().find("切换信道成功\r\n"), std::string::npos);

    // A router that takes the PUT but keeps its channel fails the read-back.
    router_.ClearRoutes();
    router_.AddRoute(
        camsim::Route::Scripted("GET", kWifiPath, {camsim::Reply::Json(R"({"WifiChn":"6"})")}));
    router_.AddRoute(camsim::Route::Scripted("PUT", kWifiPath, {camsim::Reply::Json("{}")}));
    Switch(h, 0);  // "1"
    EXPECT_EQ(Puts(), 2);
    EXPECT_TRUE(Log().ends_with("切换路由器信道失败！！！\r\n"));
    EXPECT_EQ(Text(h, IDC_ROUTER_CHANNEL), "11") << "edit and record only change when verified";
    EXPECT_EQ(dlg_->Router().channel, "11");
}

TEST_F(BriskoRouterTest, SwitchRefusals) {
    const Hwnd h = Open(Real({kLocal}));
    Click(h, IDC_SWITCH_CHANNEL);
    EXPECT_THAT(Log(), GbkEq("请先连接IPC路由器...")) << "nothing connected";
    dlg_->SetLogText("");
    router_.AddJsonResource(kWifiPath, R"({"WifiChn":6})");
    net_->Queue(kLocal, RouterReply("T9M-2", "127.0.0.1", router_.PortText()));
    Pass();
    ASSERT_TRUE(Clock().WaitForSleepers(1));  // the read's retry wait
    AdvanceTime(2000);
    ASSERT_TRUE(WaitFor([&] { return !Text(h, IDC_ROUTER_MODEL).empty(); }));
    EXPECT_TRUE(Log().ends_with("获取路由器信道值失败！！！\r\n"));
    Switch(h, 2);
    EXPECT_TRUE(Log().ends_with("获取信道失败！！！\r\n")) << "a numeric channel reads as empty";
    EXPECT_EQ(Puts(), 0);
}

TEST_F(BriskoRouterTest, AnExitDuringAStalledChannelReadDoesNotWaitOutTheRequest) {
    // A router that takes the request and never answers, with the budgets
    // of the station: the read would hold the thread for the whole receive
    // wait (and its retry for another).
    UseRealClock();
    httpBudgets_ = {10000, 6000, 45000, 1};
    router_.SetMode(camsim::Mode::Silent);
    net_->Queue(kLocal, RouterReply("REPEATER", "127.0.0.1", router_.PortText()));
    dlg_ = std::make_unique<brisko::CBriskoDlg>(Env(Real({kLocal})));
    OpenModal(*dlg_);
    ASSERT_TRUE(WaitFor([&] { return router_.Log().Count() == 1; }, 20000))
        << "the channel read has reached the router";
    const long start = MonotonicSeconds();
    Close();
    EXPECT_LT(MonotonicSeconds() - start, 20) << "the exit waited for the stalled request";
}

}  // namespace
}  // namespace briskotest
