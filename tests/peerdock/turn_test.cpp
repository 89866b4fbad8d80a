// The relay task against a fake owner whose relay links record their
// calls: channels kept while relayed streams live, dropped five passes
// after the last one (or after an open whose stream never came), the
// refusal in the clearing pass, the count rules and the refused relay
// addresses. The tests step the task by hand; one row runs the worker at
// its production period.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "fake_cloud.h"
#include "pd_log.h"
#include "pd_test_util.h"
#include "pd_tunables.h"
#include "peerdock.h"
#include "traversal_fixture.h"
#include "turn.h"

namespace {

using pdcloud::FieldOf;

using pdtest::kManual;
const char* const kChn = "turnserver<127.0.0.46:3478>";

Turnreq Request(const char* relay = "127.0.0.46", uint16_t port = 3478, const char* name = "ch-1") {
    Turnreq req;
    req.relay_ip = pdtest::Ipv4(relay);
    req.relay_port = htons(port);
    req.client_ip = pdtest::Ipv4("127.0.0.47");
    req.client_port = htons(4747);
    std::snprintf(req.channel_name, sizeof(req.channel_name), "%s", name);
    return req;
}

class TurnTest : public ::testing::Test {
  protected:
    void SetUp() override {
        P2PSDKSetLogLevel(7);
        owner_.SetMain(server_);
    }
    void TearDown() override {
        Stop();
        PdSetTurnPassMsForTest(0);
        P2PSDKSetLogLevel(6);
    }
    // Starts the task and waits for the worker's first pass (the countdown
    // leaves the 0 it starts with).
    void Start(int64_t pass_ms) {
        PdSetTurnPassMsForTest(pass_ms);
        task_ = TurnInit(&owner_);
        ASSERT_NE(task_, nullptr);
        ASSERT_TRUE(pdtest::WaitUntil([&] { return State().countdown == -1; }));
    }
    void Stop() {
        if (task_ != nullptr) {
            EXPECT_EQ(TurnDeinit(task_), 0);
            TurnFree(&task_);
        }
    }
    TurnStateForTest State() { return TurnStateOfForTest(task_); }
    bool Open(const Turnreq& req = Request(), const char* chn = kChn) {
        return TurnOpenChannel(chn, &req, task_);
    }
    void Pass(int n = 1) {
        for (int i = 0; i < n; ++i) {
            TurnRunPassForTest(task_);
        }
    }

    pdtest::FakeOwner owner_;
    pdtest::UdpReceiver server_{"127.0.0.2"};
    TurnTask* task_ = nullptr;
};

// A request, then a relayed stream: kept while the stream lives; five
// passes after its break the channels go and CloseAll is called once.
TEST_F(TurnTest, ChannelLivesWithItsStreamAndGoesFivePassesAfterIt) {
    pdtest::LogCapture log;
    Start(kManual);
    ASSERT_TRUE(Open());
    EXPECT_EQ(owner_.turn.Opens(), std::vector<std::string>{"127.0.0.46:3478 ch-1"});
    ASSERT_TRUE(server_.WaitCount(1));
    const std::string ready = server_.Items().at(0).text;
    EXPECT_EQ(ready, "<tavi ver=\"1.0\"><head><cmd>10011</cmd><tick>" + FieldOf(ready, "tick") +
                         "</tick></head><id>CLOUDID7</id><clientip>127.0.0.47</clientip>"
                         "<clientport>4747</clientport></tavi>");

    TurnIncChnref(kChn, task_);
    Pass(20);
    EXPECT_EQ(State().channels, 1);
    EXPECT_EQ(State().countdown, 5);
    TurnDecChnref(kChn, task_);
    EXPECT_EQ(State().refs, 0);
    Pass(4);
    EXPECT_EQ(State().channels, 1);
    EXPECT_EQ(owner_.turn.CloseAllCount(), 0);
    Pass();
    EXPECT_EQ(State().channels, 0);
    EXPECT_EQ(owner_.turn.CloseAllCount(), 1);
    Pass(10);
    EXPECT_EQ(owner_.turn.CloseAllCount(), 1) << "below 0 the countdown has no effect";
    Stop();
    const std::string t = "[ TRACE]MM-DD hh:mm:ss.mmm [DUD2UZ] ";
    std::vector<std::string> lines = log.Lines();
    for (const std::string& line : {t + "open ch-1 on " + kChn, t + "inc ref 1", t + "dec ref 0",
                                    t + "turn task ,closeall channels!!"}) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    }
}

TEST_F(TurnTest, OpenWithoutStreamIsDroppedAfterFivePasses) {
    Start(kManual);
    ASSERT_TRUE(Open());
    Pass(4);
    EXPECT_EQ(State().channels, 1);
    Pass();
    EXPECT_EQ(State().channels, 0);
    EXPECT_EQ(owner_.turn.CloseAllCount(), 1);
}

// An open in the pass that has just cleared (countdown 0) is refused; the
// next pass lets opens in again.
TEST_F(TurnTest, OpenDuringTheClearingPassIsRefused) {
    pdtest::LogCapture log;
    Start(kManual);
    bool refused_open = true;
    owner_.turn.OnCloseAll([&] { refused_open = Open(); });
    ASSERT_TRUE(Open());
    Pass(5);
    ASSERT_EQ(owner_.turn.CloseAllCount(), 1);
    EXPECT_FALSE(refused_open);
    EXPECT_EQ(State().channels, 0);
    owner_.turn.OnCloseAll(nullptr);
    Pass();
    EXPECT_TRUE(Open());
    EXPECT_EQ(State().channels, 1);
    EXPECT_EQ(owner_.turn.Opens().size(), 2u) << "the refused open asked for no link";
    Stop();
    std::vector<std::string> lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] turn task clearing,later!!"),
              lines.end());
}

// The count rules: an increment looks nothing up, a decrement acts only on
// a listed channel and never goes below 0; duplicate opens add entries.
TEST_F(TurnTest, CountRules) {
    pdtest::LogCapture log;
    Start(kManual);
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Open());
    EXPECT_EQ(State().channels, 2) << "no search for an existing entry";
    TurnDecChnref(kChn, task_);
    EXPECT_EQ(State().refs, 0) << "at 0 it stays 0";
    TurnIncChnref("turnserver<10.9.9.9:1>", task_);
    EXPECT_EQ(State().refs, 1) << "counted without a lookup";
    TurnDecChnref("turnserver<127.0.0.1:5555>", task_);
    EXPECT_EQ(State().refs, 1) << "a broken direct stream names no channel";
    TurnDecChnref(kChn, task_);
    EXPECT_EQ(State().refs, 0);
    TurnIncChnref(nullptr, task_);
    TurnDecChnref(kChn, nullptr);
    EXPECT_EQ(State().refs, 0);
    Stop();
    std::vector<std::string> lines = log.Lines();
    const std::string e = "[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] ";
    for (const std::string& line :
         {e + "dec ref, turnreq task already,clear!", e + "TurnIncChnref err:nil args!",
          e + "TurnDecChnref err:nil args!"}) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    }
}

// Relay servers must be unicast addresses with a port, and no network's
// broadcast address; a ready message that cannot go out fails the open.
TEST_F(TurnTest, BadRelayAddressesAreRefused) {
    pdtest::LogCapture log;
    Start(kManual);
    struct Row {
        const char* ip;
        uint16_t port;
    };
    const Row rows[] = {{"0.0.0.0", 3478},   {"255.255.255.255", 3478}, {"224.0.0.5", 3478},
                        {"250.1.1.1", 3478}, {"127.0.0.46", 0},         {"127.255.255.255", 3478}};
    for (const Row& row : rows) {
        EXPECT_FALSE(Open(Request(row.ip, row.port))) << row.ip << ":" << row.port;
    }
    EXPECT_FALSE(TurnOpenChannel(nullptr, nullptr, task_));
    EXPECT_EQ(State().channels, 0);
    EXPECT_TRUE(owner_.turn.Opens().empty());

    owner_.main_ip.store(0);
    EXPECT_FALSE(Open());
    EXPECT_EQ(State().channels, 1) << "recorded and requested; only the ready message failed";
    Stop();
    EXPECT_EQ(server_.Count(), 0u);
    std::vector<std::string> lines = log.Lines();
    const std::string e = "[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] ";
    for (const std::string& line :
         {e + "TurnOpenChannel err:invalid turnserver <0.0.0.0:3478>",
          e + "TurnOpenChannel err:invalid turnserver <255.255.255.255:3478>",
          e + "TurnOpenChannel err:invalid turnserver <127.0.0.46:0>",
          e + "TurnOpenChannel err:invalid turnserver <127.255.255.255:3478>",
          e + "TurnOpenChannel err:nil args!", e + "turn openchannel,  send ready failed"}) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    }
}

// A relay on loopback is refused in a host program (the tests allow it).
TEST_F(TurnTest, LoopbackRelayIsRefusedOutsideTests) {
    pdtest::LogCapture log;
    Start(kManual);
    PdSetLoopbackPeersForTest(false);
    EXPECT_FALSE(Open(Request("127.0.0.46", 3478)));
    PdSetLoopbackPeersForTest(true);
    EXPECT_EQ(State().channels, 0);
    EXPECT_TRUE(owner_.turn.Opens().empty());
    Stop();
    EXPECT_NE(log.Text().find("] TurnOpenChannel err:invalid turnserver <127.0.0.46:3478>\n"),
              std::string::npos);
}

// After the stop a late sink call finds a closed task and does nothing.
TEST_F(TurnTest, ClosedTaskTakesNothing) {
    Start(kManual);
    ASSERT_EQ(TurnDeinit(task_), 0);
    EXPECT_FALSE(Open());
    TurnIncChnref(kChn, task_);
    EXPECT_EQ(State().refs, 0);
    TurnFree(&task_);
    EXPECT_EQ(TurnDeinit(nullptr), -1);
}

// At the production period: an open whose stream never comes is dropped
// about five seconds later, at the fifth pass of one second. A loaded
// machine delays every pass; a period of two seconds would need eight.
TEST_F(TurnTest, RealTimeDropAfterAboutFiveSeconds) {
    Start(0);
    auto opened = std::chrono::steady_clock::now();
    ASSERT_TRUE(Open());
    ASSERT_TRUE(pdtest::WaitUntil([&] { return owner_.turn.CloseAllCount() == 1; }, 60000));
    auto after = std::chrono::steady_clock::now() - opened;
    EXPECT_GE(after, std::chrono::milliseconds(4000));
    EXPECT_LT(after, std::chrono::milliseconds(8000));
    EXPECT_EQ(State().channels, 0);
}

}  // namespace
