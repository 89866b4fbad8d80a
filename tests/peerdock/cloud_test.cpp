// The cloud session against pdcloud on loopback: the login pair and its
// repetition, the keep-alive and its answers, offline and relogin rules,
// server overrides, the hole and relay requests and their sender check,
// and the messages of the later tasks.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <string>
#include <vector>

#include "cloud_fixture.h"
#include "fake_cloud.h"
#include "pd_clock.h"
#include "pd_log.h"
#include "pd_test_util.h"
#include "pd_tunables.h"
#include "turn.h"
#include "udxa_internal.h"

namespace {

using pdcloud::FakeCloud;
using pdcloud::FieldOf;
using pdtest::SendFrom;
using pdtest::TaviText;

using pdtest::kE;

using pdtest::Contains;

// Index of the n-th (from 1) datagram with cmd, -1 when none.
int IndexOf(const std::vector<uint32_t>& cmds, uint32_t cmd, int n) {
    for (size_t i = 0; i < cmds.size(); ++i) {
        if (cmds[i] == cmd && --n == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The text of the last datagram with cmd, "" when none. (Logins and
// keep-alives the device repeats on a loaded machine may come after it.)
std::string LastText(const std::vector<pdcloud::Datagram>& log, uint32_t cmd) {
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
        if (it->cmd == cmd) {
            return it->text;
        }
    }
    return "";
}

class CloudTest : public pdtest::CloudFixture {
  protected:
    // Sends a genuine hole request (random 99) after datagrams the device
    // must drop: once it is handled, so were they. It must be the only
    // request the host and the hole task saw, and no relay channel opened.
    void ExpectOnlyTheGenuineHoleRequest(const sockaddr_in& device) {
        ASSERT_TRUE(cloud_.Send(device, TaviText(11101,
                                                 "<random>99</random><clientip>127.0.0.44"
                                                 "</clientip><clientport>4444</clientport>")));
        ASSERT_TRUE(host_.WaitCount("traversal", 1));
        EXPECT_EQ(host_.Events(), (std::vector<std::string>{"online PDCLOUD0001",
                                                            "traversal 1 10 127.0.0.44:4444 99"}));
        EXPECT_EQ(pdtest::HoleRecords(Udxa()), std::vector<std::string>{"99 127.0.0.44:4444"});
        EXPECT_EQ(TurnStateOfForTest(Udxa()->turn).channels, 0);
    }
};

TEST_F(CloudTest, UnansweredLoginRepeatsThePairWithAFreshSerialEachTime) {
    cloud_.SetLoginMode(FakeCloud::LoginMode::kSilent);
    Start();
    ASSERT_TRUE(cloud_.WaitCount(10000, 3, 10000));
    uint16_t udx_port =
        UdxaEngine(Udxa()) != nullptr ? ntohs(UdxaEngine(Udxa())->GetLocalAddr()->sin_port) : 0;
    ASSERT_EQ(P2PSDKDeinit(), 0);
    // A pair sent just before the stop may still be on its way to the cloud.
    const int serials = pdtest::g_serial_calls.load();
    ASSERT_TRUE(cloud_.WaitCount(10000, serials, 5000));
    ASSERT_TRUE(cloud_.WaitCount(10010, serials, 5000));
    auto log = cloud_.Log();
    int logins = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_NE(log[i].cmd, 10012u) << "no keep-alive without a login answer";
        EXPECT_EQ(ntohs(log[i].from.sin_port), udx_port) << "from the engine's port";
        if (log[i].cmd != 10000) {
            continue;
        }
        ++logins;
        std::string tick = FieldOf(log[i].text, "tick");
        EXPECT_LE(std::labs(std::atol(tick.c_str()) - static_cast<long>(time(nullptr))), 10);
        EXPECT_EQ(log[i].text, "<tavi 1.0><head><cmd>10000</cmd><tick>" + tick +
                                   "</tick></head><sn>CS-CLOUD0001</sn><channel>2</channel>"
                                   "<version>HW-2+0.6.4</version><vendor>Acme</vendor>"
                                   "<odmid>PDODM</odmid></tavi>");
        ASSERT_LT(i + 1, log.size());
        // On loopback the device is not behind translation: "open" is -1.
        EXPECT_EQ(log[i + 1].text, "<tavi ver=\"1.0\"><head><cmd>10010</cmd><tick>" + tick +
                                       "</tick></head><sn>CS-CLOUD0001</sn><transfer>1</transfer>"
                                       "<nettype>-1</nettype></tavi>");
    }
    EXPECT_EQ(pdtest::g_serial_calls.load(), logins) << "one serial call per login";
    EXPECT_EQ(host_.Count("online"), 0);
}

TEST_F(CloudTest, LoginAnswerWithoutVersionChangesNothing) {
    cloud_.SetLoginMode(FakeCloud::LoginMode::kNoVersion);
    Start();
    ASSERT_TRUE(cloud_.WaitCount(10000, 3, 10000));
    EXPECT_EQ(host_.Count("online"), 0);
    EXPECT_EQ(cloud_.Count(10012), 0);
    EXPECT_EQ(StatusFile().find("TaviId"), std::string::npos);
}

TEST_F(CloudTest, AcceptedLoginReportsOnlineOnceAndKeepsAlive) {
    StartOnline();
    // A loaded machine may answer the first logins too late: they repeat.
    int logins = cloud_.Count(10000);
    ASSERT_TRUE(cloud_.WaitCount(10012, 3, 10000));
    auto cmds = Commands(cloud_);
    // The first keep-alive follows the login answer at once.
    EXPECT_EQ(IndexOf(cmds, 10000, logins + 1), -1);
    auto log = cloud_.Log();
    const std::string& keepalive = log[static_cast<size_t>(IndexOf(cmds, 10012, 1))].text;
    EXPECT_EQ(keepalive, "<tavi ver=\"1.0\"><head><cmd>10012</cmd><tick>" +
                             FieldOf(keepalive, "tick") +
                             "</tick></head><id>PDCLOUD0001</id></tavi>");

    // A forced login accepted again reports nothing while online is set. A
    // login unanswered for a period clears online (and the next answer
    // reports it anew): the period is 1.5 s from here on, ample time for the
    // fake cloud's answer on a loaded machine.
    scope_.SetTimeScale(10);
    ASSERT_EQ(P2PSDKUpdateDevinfo(&record_), 0);
    ASSERT_TRUE(cloud_.WaitCount(10000, logins + 1, 10000));
    int keepalives = cloud_.Count(10012);
    ASSERT_TRUE(cloud_.WaitCount(10012, keepalives + 1, 10000));
    EXPECT_EQ(host_.Events(), std::vector<std::string>{"online PDCLOUD0001"});

    std::string status = StatusFile();
    std::string udx_port = std::to_string(ntohs(UdxaEngine(Udxa())->GetLocalAddr()->sin_port));
    for (const std::string& key :
         {"\"UdxListenPort\":\"" + udx_port + "\"", std::string("\"TaviSvr\":\"127.0.0.2\""),
          std::string("\"RepTaviSvr\":\"127.0.0.2\""), std::string("\"TaviId\":\"PDCLOUD0001\"")}) {
        EXPECT_NE(status.find(key), std::string::npos) << key << "\n" << status;
    }
}

// The cloud can answer the login while the start is still finishing (when
// the NAT check ends at once): the host still hears "online", once.
TEST_F(CloudTest, LoginAnsweredBeforeTheStartEndsStillReportsOnline) {
    PdTestPauseSoupInitBeforeOpen([](CSoup* soup) {
        pdtest::WaitUntil([soup] { return soup->udxa()->online.load(); }, 10000);
        // The cloud session's thread is now at the host's "online" call.
        PdPauseMs(50);
    });
    StartOnline();
    ASSERT_TRUE(cloud_.WaitCount(10012, 2, 10000));
    EXPECT_EQ(host_.Events(), std::vector<std::string>{"online PDCLOUD0001"});
}

TEST_F(CloudTest, OfflineAnswerReportsOfflineAndLogsInAtOnce) {
    pdtest::LogCapture log;
    StartOnline();
    int logins = cloud_.Count(10000);  // a loaded machine may have seen the first login twice
    cloud_.SetKeepalivePattern("0");
    ASSERT_TRUE(host_.WaitCount("offline", 1));
    ASSERT_TRUE(host_.WaitCount("online", 2)) << "the new login is accepted: online again";
    ASSERT_TRUE(cloud_.WaitCount(10000, logins + 1, 10000));
    auto cmds = Commands(cloud_);
    int relogin = IndexOf(cmds, 10000, logins + 1);
    ASSERT_GT(relogin, 0);
    EXPECT_EQ(cmds[static_cast<size_t>(relogin - 1)], 10012u) << "no keep-alive in between";
    EXPECT_EQ(host_.Events(), (std::vector<std::string>{"online PDCLOUD0001", "offline PDCLOUD0001",
                                                        "online PDCLOUD0001"}));
    P2PSDKDeinit();
    EXPECT_TRUE(Contains(log.Lines(), kE + "device offline, need relogin!"));
}

TEST_F(CloudTest, ChangedExternalPortReportsOfflineAndLogsInOnTheNextPass) {
    pdtest::LogCapture log;
    StartOnline();
    ASSERT_TRUE(cloud_.WaitCount(10012, 2, 10000));  // the address is known
    sockaddr_in device = cloud_.Device();
    int logins = cloud_.Count(10000);
    cloud_.SetExternalPort(12345);
    ASSERT_TRUE(host_.WaitCount("offline", 1));
    ASSERT_TRUE(cloud_.WaitCount(10000, logins + 1, 10000));
    auto cmds = Commands(cloud_);
    int relogin = IndexOf(cmds, 10000, logins + 1);
    ASSERT_GT(relogin, 0);
    EXPECT_EQ(cmds[static_cast<size_t>(relogin - 1)], 10012u);
    // Later answers carry the same new port: nothing more happens.
    int keepalives = cloud_.Count(10012);
    ASSERT_TRUE(cloud_.WaitCount(10012, keepalives + 2, 10000));
    EXPECT_EQ(host_.Count("offline"), 1);
    P2PSDKDeinit();
    EXPECT_TRUE(Contains(log.Lines(), kE + "udxa's extern addr changed: old<127.0.0.1:" +
                                          std::to_string(ntohs(device.sin_port)) +
                                          "> new<127.0.0.1:12345> relogin"));
}

// Six go unanswered: the answer to a keep-alive sent before, late on a
// loaded machine, may still end the first misses' run.
TEST_F(CloudTest, ThreeKeepalivesMissedInARowForceALoginAndOffline) {
    pdtest::LogCapture log;
    StartOnline();
    int logins = cloud_.Count(10000);
    cloud_.SetKeepalivePattern("xxxxxx");
    ASSERT_TRUE(host_.WaitCount("offline", 1, 15000));
    ASSERT_TRUE(cloud_.WaitCount(10000, logins + 1, 10000));
    auto cmds = Commands(cloud_);
    int relogin = IndexOf(cmds, 10000, logins + 1);
    ASSERT_GE(relogin, 3);
    for (int back = 1; back <= 3; ++back) {
        EXPECT_EQ(cmds[static_cast<size_t>(relogin - back)], 10012u);
    }
    P2PSDKDeinit();
    EXPECT_TRUE(Contains(log.Lines(), kE + "who break my heart, login again!!"));
}

// Misses between answers never add up: only three in a row mean the cloud
// has lost the device.
TEST_F(CloudTest, MissesBetweenAnswersNeverForceALogin) {
    StartOnline();
    // A loaded machine may answer the first logins too late: they repeat.
    int logins = cloud_.Count(10000);
    int keepalives = cloud_.Count(10012);
    cloud_.SetKeepalivePattern("xaxaxa");
    ASSERT_TRUE(cloud_.WaitCount(10012, keepalives + 7, 15000));
    EXPECT_EQ(cloud_.Count(10000), logins);
    EXPECT_EQ(host_.Count("offline"), 0);
}

TEST_F(CloudTest, ServerOverrideMovesTheLoginAndEmptyGoesBack) {
    StartOnline();
    FakeCloud other;
    ASSERT_EQ(other.Start("127.0.0.9"), 0);
    ASSERT_EQ(P2PSDKSetTaviServerAddr("127.0.0.9", other.port()), 0);
    ASSERT_TRUE(other.WaitCount(10000, 1, 10000));
    ASSERT_TRUE(other.WaitCount(10010, 1, 10000));
    ASSERT_TRUE(other.WaitCount(10012, 1, 10000));
    // Moving to another server is no outage. (A login the new server answers
    // late is repeated and may report online once more, without an offline.)
    EXPECT_EQ(host_.Count("offline"), 0);
    EXPECT_NE(StatusFile().find("\"TaviSvr\":\"127.0.0.9\""), std::string::npos);

    int logins = cloud_.Count(10000);
    ASSERT_EQ(P2PSDKSetTaviServerAddr("", 0), 0);
    ASSERT_TRUE(cloud_.WaitCount(10000, logins + 1, 10000))
        << "back to the built-in host and the default port";
    ASSERT_TRUE(cloud_.WaitCount(10012, cloud_.Count(10012) + 1, 10000));

    // The rep server alone: the login goes there, its companion to main.
    other.ClearLog();
    cloud_.ClearLog();
    UdxaSetRepTaviSvrAddr(Udxa(), "127.0.0.9", other.port());
    ASSERT_TRUE(other.WaitCount(10000, 1, 10000));
    ASSERT_TRUE(cloud_.WaitCount(10010, 1, 10000));
    EXPECT_EQ(other.Count(10010), 0);
    EXPECT_EQ(cloud_.Count(10000), 0);
}

TEST_F(CloudTest, HoleRequestPunchNoticeAndRelayRequestReachTheTasks) {
    StartOnline();
    sockaddr_in device = cloud_.Device();
    ASSERT_TRUE(cloud_.Send(device, TaviText(11101,
                                             "<random>77</random><clientip>127.0.0.44"
                                             "</clientip><clientport>4444</clientport>")));
    ASSERT_TRUE(host_.WaitCount("traversal 1 10", 1));
    ASSERT_TRUE(cloud_.WaitCount(10101, 1, 10000)) << "the hole task confirms the request";
    EXPECT_EQ(FieldOf(LastText(cloud_.Log(), 10101), "random"), "77");
    // A punch for an unknown random changes nothing; one for the known
    // random moves the punches to its sender.
    uint16_t stranger_port = 0;
    ASSERT_TRUE(
        SendFrom("127.0.0.45", device, TaviText(31101, "<random>78</random>"), &stranger_port));
    ASSERT_TRUE(host_.WaitCount("traversal 1 11", 1));
    EXPECT_EQ(pdtest::HoleRecords(Udxa()), std::vector<std::string>{"77 127.0.0.44:4444"});
    uint16_t client_port = 0;
    ASSERT_TRUE(
        SendFrom("127.0.0.45", device, TaviText(31101, "<random>77</random>"), &client_port));
    ASSERT_TRUE(host_.WaitCount("traversal 1 11", 2));
    const std::string punch_from = "127.0.0.45:" + std::to_string(client_port);
    EXPECT_EQ(pdtest::HoleRecords(Udxa()), std::vector<std::string>{"77 " + punch_from});

    ASSERT_TRUE(cloud_.Send(device, TaviText(11010,
                                             "<clientip>127.0.0.44</clientip><clientport>"
                                             "4444</clientport><turnserver>127.0.0.46:"
                                             "3478</turnserver><channelname>chan-1"
                                             "</channelname>")));
    ASSERT_TRUE(cloud_.WaitCount(10011, 1, 10000)) << "the relay task opened the channel";
    EXPECT_EQ(TurnStateOfForTest(Udxa()->turn).channels, 1);
    EXPECT_EQ(host_.Events(),
              (std::vector<std::string>{
                  "online PDCLOUD0001",
                  "traversal 1 10 127.0.0.44:4444 77",
                  "traversal 1 11 127.0.0.45:" + std::to_string(stranger_port) + " 78",
                  "traversal 1 11 " + punch_from + " 77",
              }));
}

// Only the current servers may command the device: the same replies from
// another address or another port change nothing.
TEST_F(CloudTest, RepliesFromOtherSendersAreIgnored) {
    StartOnline();
    int logins = cloud_.Count(10000);
    sockaddr_in device = cloud_.Device();
    const std::string forged[] = {
        TaviText(11012, "<exterip>127.0.0.1</exterip><exterport>9</exterport><status>0</status>"),
        TaviText(11101,
                 "<random>66</random><clientip>127.0.0.66</clientip><clientport>66"
                 "</clientport>"),
        TaviText(11010,
                 "<clientip>127.0.0.66</clientip><clientport>66</clientport><turnserver>"
                 "127.0.0.66:66</turnserver><channelname>evil</channelname>"),
        TaviText(11000, "<id>FORGED</id>"),
    };
    for (const std::string& text : forged) {
        ASSERT_TRUE(SendFrom("127.0.0.3", device, text));
        ASSERT_TRUE(SendFrom("127.0.0.2", device, text));  // the server's address, another port
    }
    ASSERT_NO_FATAL_FAILURE(ExpectOnlyTheGenuineHoleRequest(device));
    EXPECT_EQ(cloud_.Count(10011), 0);
    EXPECT_EQ(cloud_.Count(10000), logins) << "no login forced";
    EXPECT_EQ(StatusFile().find("FORGED"), std::string::npos);
}

TEST_F(CloudTest, IncompleteOrUnparsableRepliesAreDropped) {
    StartOnline();
    int logins = cloud_.Count(10000);
    sockaddr_in device = cloud_.Device();
    const std::string bad[] = {
        TaviText(11012, "<exterip>127.0.0.1</exterip><exterport>9</exterport>"),
        TaviText(11012, "<exterip>localhost</exterip><exterport>9</exterport><status>0</status>"),
        TaviText(11012, "<exterip>127.0.0.1</exterip><exterport>0</exterport><status>0</status>"),
        TaviText(11101, "<clientip>127.0.0.44</clientip><clientport>4444</clientport>"),
        TaviText(11101,
                 "<random>-1</random><clientip>127.0.0.44</clientip><clientport>4444"
                 "</clientport>"),
        TaviText(11101,
                 "<random>5000000000</random><clientip>127.0.0.44</clientip>"
                 "<clientport>4444</clientport>"),
        TaviText(11101,
                 "<random>1</random><clientip>127.0.0.44</clientip><clientport>70000"
                 "</clientport>"),
        TaviText(11010,
                 "<clientip>127.0.0.44</clientip><clientport>4444</clientport>"
                 "<turnserver>127.0.0.46</turnserver><channelname>c</channelname>"),
        TaviText(11010,
                 "<clientip>127.0.0.44</clientip><clientport>4444</clientport>"
                 "<turnserver>127.0.0.46:</turnserver><channelname>c</channelname>"),
        TaviText(11010,
                 "<clientip>127.0.0.44</clientip><clientport>4444</clientport>"
                 "<turnserver>127.0.0.46:3478</turnserver>"),
        TaviText(31101, "<random>x</random>"),
        TaviText(11000, "<id></id>"),
        "<tavi ver=\"1.0\"><head><cmd>11012</cmd>",  // cut short: not well-formed
        "<tavi",
        "<tavi ver=\"1.0\"><head><cmd>1x</cmd></head></tavi>",
    };
    for (const std::string& text : bad) {
        ASSERT_TRUE(cloud_.Send(device, text));
    }
    ASSERT_NO_FATAL_FAILURE(ExpectOnlyTheGenuineHoleRequest(device));
    EXPECT_EQ(cloud_.Count(10000), logins);
}

TEST_F(CloudTest, HoleAndRelayReadyGoToTheMainServersPort) {
    StartOnline();
    FakeCloud other;
    ASSERT_EQ(other.Start("127.0.0.2"), 0);
    ASSERT_EQ(P2PSDKSetTaviServerAddr("127.0.0.2", other.port()), 0);
    ASSERT_TRUE(other.WaitCount(10012, 1, 10000));
    in_addr client{};
    inet_pton(AF_INET, "127.0.0.44", &client);
    ASSERT_EQ(UdxaSendHoleReady(client.s_addr, htons(4444), 77, Udxa()), 0);
    ASSERT_TRUE(other.WaitCount(10101, 1, 10000));

    ASSERT_TRUE(
        other.Send(other.Device(), TaviText(11010,
                                            "<clientip>127.0.0.47</clientip><clientport>4747"
                                            "</clientport><turnserver>127.0.0.46:3478</turnserver>"
                                            "<channelname>chan-2</channelname>")));
    ASSERT_TRUE(other.WaitCount(10011, 1, 10000)) << "sent by the relay task";
    uint32_t ip = 0;
    uint16_t port = 0;
    UdxaMainServer(Udxa(), &ip, &port);
    EXPECT_EQ(pdtest::Dotted(ip), "127.0.0.2");
    EXPECT_EQ(ntohs(port), other.port());
    ASSERT_EQ(UdxaSendTurnReady(ip, port, Udxa()), 0);
    ASSERT_TRUE(other.WaitCount(10011, 2, 10000));
    for (const pdcloud::Datagram& d : other.Log()) {
        std::string tick = FieldOf(d.text, "tick");
        if (d.cmd == 10101) {
            EXPECT_EQ(d.text, "<tavi ver=\"1.0\"><head><cmd>10101</cmd><tick>" + tick +
                                  "</tick></head><clientip>127.0.0.44</clientip><clientport>4444"
                                  "</clientport><random>77</random></tavi>");
        } else if (d.cmd == 10011) {
            EXPECT_EQ(d.text, "<tavi ver=\"1.0\"><head><cmd>10011</cmd><tick>" + tick +
                                  "</tick></head><id>PDCLOUD0001</id><clientip>127.0.0.47"
                                  "</clientip><clientport>4747</clientport></tavi>");
        }
    }
    // Without an override the default port takes them.
    ASSERT_EQ(P2PSDKSetTaviServerAddr("", 0), 0);
    ASSERT_EQ(UdxaSendHoleReady(client.s_addr, htons(4444), 78, Udxa()), 0);
    ASSERT_TRUE(cloud_.WaitCount(10101, 1, 10000));
}

// Each start step that can fail undoes what came before it; the library
// then runs without a cloud session. Only a missing local address lets the
// session start (with UDX port 0).
TEST_F(CloudTest, FailedStartStepsAreUndone) {
    struct Row {
        int step;
        std::string line;
        bool session;
    };
    const Row rows[] = {
        {2, kE + "Async DNS Init Err!", false},
        {4, kE + "udxa init, proto linked list init faied", false},
        {5, kE + "udxa init, create fastudx failed", false},
        {6, kE + "get local addr failed,maybe port in use!!", true},
        {7, kE + "hole/turn task init failed", false},
        {9, kE + "Udxa init,create thread failed:11,Resource temporarily unavailable", false},
        {10,
         kE + "Udxa init err: failed create DiscoverThread :11:Resource temporarily unavailable!",
         false},
    };
    int threads = pdtest::BaselineThreads();
    record_ = host_.Record();
    for (const Row& row : rows) {
        SCOPED_TRACE("step " + std::to_string(row.step));
        P2PInfoResetForTest();
        std::vector<std::string> lines;
        {
            pdtest::LogCapture log;
            UdxaFailStepForTest(row.step);
            ASSERT_EQ(P2PSDKInit(&record_), 0);
            lines = log.Lines();
        }
        EXPECT_TRUE(Contains(lines, row.line));
        EXPECT_EQ(Contains(lines, kE + "P2PSDK-->pUdxa init failed"), !row.session);
        EXPECT_EQ(PdRunningSoupForTest()->udxa() != nullptr, row.session);
        if (row.session) {
            EXPECT_EQ(StatusFile().find("UdxListenPort"), std::string::npos);
            ASSERT_TRUE(cloud_.WaitCount(10000, 1, 10000)) << "the session runs without it";
        }
        ASSERT_EQ(P2PSDKDeinit(), 0);
        EXPECT_EQ(pdtest::SettledThreads(threads), threads);
    }
}

class QuietHooks final : public IUdxaHooks {
  public:
    void OnConnect(IUdxTcp*, int32_t) override {}
    void OnRead(IUdxTcp*, const void*, int32_t) override {}
    void OnMsgRead(IUdxTcp*, const void*, int32_t) override {}
    void OnDisconnect(IUdxTcp*) override {}
    int32_t OnCloudOnline(const char*) override { return 0; }
    int32_t OnCloudOffline(const char*) override { return 0; }
    int32_t OnTraversalEvent(int32_t, int32_t, uint32_t, uint16_t, uint32_t) override { return 0; }
    void CopyDevice(P2PDeviceRecord* out) const override { std::memset(out, 0, sizeof(*out)); }
};

// A keep-alive answer still on its way when a server change makes a login
// due used to mark the keep-alive answered: the login to the new server was
// never sent. An answer moves only the state that waits for it.
TEST(CloudReply, AKeepaliveAnswerNeverSwallowsADueLogin) {
    pdtest::CloudScope scope;
    pdtest::TempDir dir;
    P2PInfoSetDirForTest(dir.path().c_str());
    QuietHooks hooks;
    CUdxa* udxa = UdxaCreateDetachedForTest(&hooks);
    ASSERT_NE(udxa, nullptr);
    const sockaddr_in server = pdtest::Address("127.0.0.2", PdCloudDefaultPort());
    UdxaSetServersForTest(udxa, server.sin_addr.s_addr, server.sin_addr.s_addr);
    const std::string answer =
        TaviText(11012, "<exterip>127.0.0.1</exterip><exterport>9</exterport><status>1</status>");
    const std::string offline =
        TaviText(11012, "<exterip>127.0.0.1</exterip><exterport>9</exterport><status>0</status>");
    const std::string login = TaviText(11000, "<id>PDCLOUD0001</id>");
    struct Row {
        const char* name;
        int32_t before;
        const std::string& reply;
        int32_t after;
    };
    const Row rows[] = {
        {"keep-alive answered", kStateKeepaliveDue, answer, kStateKeepaliveAnswered},
        {"offline answer to a due keep-alive", kStateKeepaliveDue, offline,
         kStateKeepaliveAnswered},
        {"late answer, login due", kStateLoginDue, answer, kStateLoginDue},
        {"late offline answer, login due", kStateLoginDue, offline, kStateLoginDue},
        {"login answered", kStateLoginDue, login, kStateLoginAnswered},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        udxa->state.store(row.before);
        udxa->OnUnknownPacket(&server, row.reply.data(), static_cast<int32_t>(row.reply.size()));
        EXPECT_EQ(udxa->state.load(), row.after);
    }
    EXPECT_TRUE(udxa->relogin_now.load()) << "the offline answers still ask for a login";
    EXPECT_EQ(UdxaDeinit(udxa), 0);
    P2PInfoSetDirForTest(nullptr);
    P2PInfoResetForTest();
}

// A relayed stream as the engine reports it: the relay server's address.
class RelayedStream final : public IUdxTcp {
  public:
    explicit RelayedStream(const sockaddr_in& relay) : relay_(relay) {}
    int32_t GetSocket() override { return 1; }
    int32_t Send(const void*, int32_t) override { return 0; }
    int32_t SendMsg(const void*, int32_t) override { return 0; }
    IUdxWaiter* GetWaiter() override { return nullptr; }
    const sockaddr_in* GetRemoteAddr() override { return &relay_; }
    void SetBufferSize(int32_t) override {}
    int32_t IsTurn() override { return 1; }
    void Close() override {}
    void Admit() override {}

  private:
    sockaddr_in relay_;
};

// A relay link can come up in the moment its channel is dropped (its
// pairing collected before CloseAll ends it, its connect delivered after
// the clearing pass). It used to be counted, and its break, finding no
// channel, never counted it off: the count stayed up for good, so the
// channels of every later request were never dropped nor their links
// closed. It is counted only while its channel is listed.
TEST(CloudRelay, AStreamUpAfterItsChannelWasDroppedLeavesNothingCounted) {
    pdtest::CloudScope scope;
    pdtest::TempDir dir;
    P2PInfoSetDirForTest(dir.path().c_str());
    PdSetTurnPassMsForTest(3600 * 1000);  // the test runs the passes
    struct PassPeriodBack {
        ~PassPeriodBack() { PdSetTurnPassMsForTest(0); }
    } period_back;
    QuietHooks hooks;
    CUdxa* udxa = UdxaCreateDetachedForTest(&hooks);
    ASSERT_NE(udxa, nullptr);
    ASSERT_TRUE(pdtest::WaitUntil([&] { return TurnStateOfForTest(udxa->turn).countdown == -1; }));
    const sockaddr_in server = pdtest::Address("127.0.0.2", PdCloudDefaultPort());
    UdxaSetServersForTest(udxa, server.sin_addr.s_addr, server.sin_addr.s_addr);
    const std::string request =
        TaviText(11010,
                 "<clientip>127.0.0.44</clientip><clientport>4444</clientport>"
                 "<turnserver>127.0.0.46:3478</turnserver><channelname>late</channelname>");
    auto open = [&] {
        udxa->OnUnknownPacket(&server, request.data(), static_cast<int32_t>(request.size()));
        return TurnStateOfForTest(udxa->turn).channels;
    };
    auto passes = [&](int n) {
        for (int i = 0; i < n; ++i) {
            TurnRunPassForTest(udxa->turn);
        }
    };
    RelayedStream stream(pdtest::Address("127.0.0.46", 3478));

    ASSERT_EQ(open(), 1);
    passes(5);
    ASSERT_EQ(TurnStateOfForTest(udxa->turn).channels, 0);
    udxa->OnStreamConnect(&stream, 0);
    udxa->OnStreamBroken(&stream);
    EXPECT_EQ(TurnStateOfForTest(udxa->turn).refs, 0);

    // The next request's channel lives with its stream and goes five
    // passes after it, as always.
    passes(1);
    ASSERT_EQ(open(), 1);
    udxa->OnStreamConnect(&stream, 0);
    EXPECT_EQ(TurnStateOfForTest(udxa->turn).refs, 1);
    passes(8);
    EXPECT_EQ(TurnStateOfForTest(udxa->turn).channels, 1);
    udxa->OnStreamBroken(&stream);
    EXPECT_EQ(TurnStateOfForTest(udxa->turn).refs, 0);
    passes(5);
    EXPECT_EQ(TurnStateOfForTest(udxa->turn).channels, 0);

    EXPECT_EQ(UdxaDeinit(udxa), 0);
    P2PInfoSetDirForTest(nullptr);
    P2PInfoResetForTest();
}

class NeverDrains final : public IUdxTcp {
  public:
    int32_t GetSocket() override { return 1; }
    int32_t Send(const void*, int32_t) override { return 0; }
    int32_t SendMsg(const void*, int32_t) override { return 0; }
    IUdxWaiter* GetWaiter() override { return nullptr; }
    const sockaddr_in* GetRemoteAddr() override { return nullptr; }
    void SetBufferSize(int32_t) override {}
    int32_t IsTurn() override { return 0; }
    void Close() override {}
    void Admit() override {}
};

TEST(CloudSend, StreamThatNeverDrainsGivesUpAfterTheLimit) {
    pdtest::CloudScope scope;
    scope.SetTimeScale(100);  // 10 s become 100 ms
    NeverDrains stream;
    PdLogSetThreshold(0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(UdxaSend(&stream, "x", 1));
    EXPECT_FALSE(UdxaSendMsg(&stream, "x", 1));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    PdLogSetThreshold(6);
    EXPECT_GE(took, 190);
    EXPECT_LT(took, 2000);
}

}  // namespace
