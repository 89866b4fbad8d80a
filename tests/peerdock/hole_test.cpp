// The hole task against a fake owner: confirmations at a loopback "main
// server", punches counted and timed at loopback "clients", records
// followed through repeats, client punches and connecting streams, and the
// refusals. Most tests step the task by hand (a long pass period); the
// cadence test runs the worker at its production period.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fake_cloud.h"
#include "hole.h"
#include "pd_log.h"
#include "pd_test_util.h"
#include "pd_tunables.h"
#include "peerdock.h"
#include "traversal_fixture.h"

namespace {

using pdcloud::FieldOf;
using pdtest::UdpReceiver;

using pdtest::kManual;

std::string Addr(const UdpReceiver& r) {
    return "127.0.0.1:" + std::to_string(r.host_port());
}

Holereq Request(const UdpReceiver& client) {
    Holereq req;
    req.punch_ip = client.ip();
    req.punch_port = client.port();
    req.ttl = kHolereqTtl;
    return req;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

class HoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        P2PSDKSetLogLevel(7);
        owner_.SetMain(server_);
    }
    void TearDown() override {
        Stop();
        PdSetHolePassMsForTest(0);
        P2PSDKSetLogLevel(6);
    }
    void Start(int64_t pass_ms) {
        PdSetHolePassMsForTest(pass_ms);
        task_ = HoleInit(&owner_);
        ASSERT_NE(task_, nullptr);
        // The worker's first pass runs at once; the test starts after it.
        ASSERT_TRUE(pdtest::WaitUntil([&] { return HolePassesForTest(task_) >= 1; }));
    }
    void Stop() {
        if (task_ != nullptr) {
            EXPECT_EQ(HoleDeinit(task_), 0);
            HoleFree(&task_);
        }
    }
    std::vector<Holereq> Records() {
        Holereq out[256];
        int32_t n = HoleRecordsForTest(task_, out, 256);
        return std::vector<Holereq>(out, out + std::min(n, 256));
    }
    bool Push(uint32_t random, const UdpReceiver& client) {
        Holereq req = Request(client);
        return HolereqPush(random, &req, task_);
    }
    bool Update(uint32_t random, const UdpReceiver& sender) {
        Holereq req = Request(sender);
        return HolereqUpdate(random, &req, task_);
    }
    bool Pop(const UdpReceiver& remote) {
        Holereq req = Request(remote);
        return HolereqPop(&req, task_);
    }
    void Pass(int n = 1) {
        for (int i = 0; i < n; ++i) {
            HoleRunPassForTest(task_);
        }
    }

    pdtest::FakeOwner owner_;
    UdpReceiver server_{"127.0.0.2"};
    UdpReceiver client_;
    HoleTask* task_ = nullptr;
};

// One 10101 at the main server, then exactly 50 punches with the random,
// 100 ms apart, then the record goes with its summary; every fifth punch of
// the process writes "->". Each gap is the period plus however long the
// worker waited for a core, which a loaded machine stretches: the period
// shows in the shortest gap, never below it.
TEST_F(HoleTest, NewRandomIsConfirmedOnceThenPunchedFiftyTimesAndRemoved) {
    pdtest::LogCapture log;
    Start(0);  // the production period
    ASSERT_TRUE(Push(4242, client_));
    ASSERT_TRUE(pdtest::WaitUntil([&] { return Records().empty(); }, 60000));
    Stop();

    auto ready = server_.Items();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].text, "<tavi ver=\"1.0\"><head><cmd>10101</cmd><tick>" +
                                 FieldOf(ready[0].text, "tick") +
                                 "</tick></head><clientip>127.0.0.1</clientip><clientport>" +
                                 std::to_string(client_.host_port()) +
                                 "</clientport><random>4242</random></tavi>");
    EXPECT_EQ(ready[0].from.sin_port, owner_.port()) << "from the engine's port";

    auto punches = client_.Items();
    ASSERT_EQ(punches.size(), 50u);
    auto shortest = std::chrono::nanoseconds::max();
    for (size_t i = 0; i < punches.size(); ++i) {
        EXPECT_EQ(punches[i].text, "<tavi ver=\"1.0\"><head><cmd>30101</cmd><tick>" +
                                       FieldOf(punches[i].text, "tick") +
                                       "</tick></head><random>4242</random></tavi>");
        EXPECT_EQ(punches[i].from.sin_port, owner_.port());
        if (i > 0) {
            auto gap = punches[i].stamped - punches[i - 1].stamped;
            EXPECT_GE(gap, std::chrono::milliseconds(90)) << i;
            shortest = std::min(shortest, gap);
        }
    }
    EXPECT_LT(shortest, std::chrono::milliseconds(150)) << "a period longer than 100 ms";

    const std::string& text = log.Text();
    EXPECT_EQ(Count(text, "->") - Count(text, "CleanPunchQueue-->"), 10u)
        << "50 punches, one mark per five";
    const std::string client = Addr(client_);
    EXPECT_NE(text.find("] GotHolereq: <" + client + ",random:4242>, idx:"), std::string::npos);
    std::string t = FieldOf(ready[0].text, "tick");
    size_t summary = text.find("] \nCleanPunchQueue--> \nOld>" + client + ",New>" + client +
                               " rnd:4242\n1stTime/Cnt[ Req:");
    ASSERT_NE(summary, std::string::npos) << text;
    EXPECT_NE(text.find(",PunchFrom:0/0,PunchTo:", summary), std::string::npos);
    EXPECT_NE(text.find("/50 Connected:0 ], Cnt:0\n", summary), std::string::npos);
}

// A repeated request: ttl back to 50, request and ready counts 2/2, a second
// 10101 with the new request's address, the punch address kept.
TEST_F(HoleTest, RepeatedRandomRefreshesTheRecordAndConfirmsAgain) {
    Start(kManual);
    UdpReceiver other;
    ASSERT_TRUE(Push(7, client_));
    Pass(10);
    ASSERT_EQ(Records().at(0).ttl, 40);
    ASSERT_TRUE(Push(7, other));
    std::vector<Holereq> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].ttl, 50);
    EXPECT_EQ(records[0].req_count, 2);
    EXPECT_EQ(records[0].ready_count, 2);
    EXPECT_EQ(records[0].punch_port, client_.port());
    EXPECT_EQ(records[0].announced_port, client_.port());
    EXPECT_EQ(records[0].punch_to_count, 10);

    ASSERT_TRUE(server_.WaitCount(2));
    auto ready = server_.Items();
    EXPECT_EQ(FieldOf(ready[1].text, "clientport"), std::to_string(other.host_port()));
    EXPECT_EQ(FieldOf(ready[1].text, "random"), "7");
    Pass(51);
    EXPECT_TRUE(Records().empty());
    ASSERT_TRUE(client_.WaitCount(60));
    EXPECT_EQ(other.Count(), 0u);
}

// A client punch from a new address moves the following punches there and
// logs the change; one for an unknown random changes nothing.
TEST_F(HoleTest, ClientPunchRedirectsThePunches) {
    pdtest::LogCapture log;
    Start(kManual);
    UdpReceiver moved;
    ASSERT_TRUE(Push(9, client_));
    Pass(3);
    ASSERT_FALSE(Update(10, moved));
    EXPECT_EQ(Records().at(0).punch_port, client_.port());
    ASSERT_TRUE(Update(9, moved));
    Pass(4);
    ASSERT_TRUE(client_.WaitCount(3));
    ASSERT_TRUE(moved.WaitCount(4));
    Holereq rec = Records().at(0);
    EXPECT_EQ(rec.punch_port, moved.port());
    EXPECT_EQ(rec.announced_port, client_.port());
    EXPECT_EQ(rec.punch_from_count, 1);
    EXPECT_NE(rec.punch_from_time, 0u);
    Stop();
    // The task's punches, from the engine's port: tests side by side on
    // loopback may send a stray datagram to a port the system handed out.
    auto items = client_.Items();
    EXPECT_EQ(std::count_if(items.begin(), items.end(),
                            [&](const UdpReceiver::Item& item) {
                                return item.from.sin_port == owner_.port();
                            }),
              3)
        << items.size() << " datagrams in all";
    std::vector<std::string> lines = log.Lines();
    const std::string i = "[  INFO]MM-DD hh:mm:ss.mmm [DUD2UZ] ";
    const std::string e = "[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] ";
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        i + "update holereq  <" + Addr(moved) + ",random:9> to <" + Addr(client_) +
                            ",random:9>"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        e + "update holereq : <" + Addr(moved) + ",random:10> not find"),
              lines.end());
}

// In a host program loopback never names a remote peer: a hole request
// (a cloud reply a spoofer can fake) or a client punch that points the
// device at 127.0.0.0/8 is refused and nothing is punched there.
TEST_F(HoleTest, LoopbackTargetsAreRefusedOutsideTests) {
    pdtest::LogCapture log;
    Start(kManual);
    ASSERT_TRUE(Push(9, client_)) << "the test's own allowance";
    PdSetLoopbackPeersForTest(false);
    UdpReceiver moved;
    EXPECT_FALSE(Push(10, client_));
    EXPECT_FALSE(Update(9, moved));
    PdSetLoopbackPeersForTest(true);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records().at(0).punch_port, client_.port()) << "the punch did not move";
    Stop();
    const std::string& text = log.Text();
    EXPECT_NE(text.find("] holereq push <" + Addr(client_) + ",random:10> refused: bad address\n"),
              std::string::npos);
    EXPECT_NE(text.find("] update holereq <" + Addr(moved) + ",random:9> refused: bad address\n"),
              std::string::npos);
}

// A stream from the punch address leaves exactly one more punch; one from
// another address changes nothing.
TEST_F(HoleTest, ConnectedStreamLeavesOneLastPunch) {
    pdtest::LogCapture log;
    Start(kManual);
    UdpReceiver stranger;
    ASSERT_TRUE(Push(11, client_));
    Pass(2);
    EXPECT_FALSE(Pop(stranger));
    EXPECT_EQ(Records().at(0).ttl, 48);
    ASSERT_TRUE(Pop(client_));
    EXPECT_EQ(Records().at(0).ttl, 1);
    EXPECT_NE(Records().at(0).connected_time, 0u);
    Pass();
    EXPECT_EQ(Records().at(0).ttl, 0);
    Pass();
    EXPECT_TRUE(Records().empty());
    ASSERT_TRUE(client_.WaitCount(3));
    Stop();
    EXPECT_EQ(client_.Count(), 3u);
    EXPECT_NE(log.Text().find("] Holereq pop not find <" + Addr(stranger) +
                              ",random:invalid>, timeout:\n"),
              std::string::npos);
    EXPECT_NE(log.Text().find(",PunchTo:"), std::string::npos);
}

// Punch targets must be unicast addresses with a port, and no network's
// broadcast address (127.255.255.255 is loopback's, and the engine's socket
// may broadcast); a confirmation that cannot go out fails the push but
// keeps the record.
TEST_F(HoleTest, BadTargetsAreRefusedAndAFailedConfirmationIsReported) {
    pdtest::LogCapture log;
    Start(kManual);
    struct Row {
        const char* ip;
        uint16_t port;
    };
    const Row rows[] = {{"0.0.0.0", 5000},   {"0.1.2.3", 5000},        {"255.255.255.255", 5000},
                        {"224.0.0.1", 5000}, {"239.9.9.9", 5000},      {"240.0.0.1", 5000},
                        {"127.0.0.1", 0},    {"127.255.255.255", 5000}};
    uint32_t random = 100;
    for (const Row& row : rows) {
        Holereq req;
        req.punch_ip = pdtest::Ipv4(row.ip);
        req.punch_port = htons(row.port);
        req.ttl = kHolereqTtl;
        EXPECT_FALSE(HolereqPush(random++, &req, task_)) << row.ip << ":" << row.port;
    }
    EXPECT_TRUE(Records().empty());
    EXPECT_FALSE(HolereqPush(1, nullptr, task_));
    Holereq any = Request(client_);
    EXPECT_FALSE(HolereqUpdate(1, &any, nullptr));
    EXPECT_FALSE(HolereqPop(nullptr, task_));

    owner_.main_ip.store(0);  // the main server has no address yet
    EXPECT_FALSE(Push(5, client_));
    EXPECT_EQ(Records().size(), 1u);
    Stop();
    EXPECT_EQ(server_.Count(), 0u);
    const std::string& text = log.Text();
    EXPECT_NE(text.find("] holereq push <255.255.255.255:5000,random:102> refused: bad address\n"),
              std::string::npos);
    EXPECT_NE(text.find("] holereq push <127.0.0.1:0,random:106> refused: bad address\n"),
              std::string::npos);
    EXPECT_NE(text.find("] holereq push <127.255.255.255:5000,random:107> refused: bad address\n"),
              std::string::npos);
    EXPECT_EQ(Count(text, "refused: bad address"), 8u);
    EXPECT_NE(text.find("] HolereqPush invalid  req<(nil)> Hole("), std::string::npos);
    EXPECT_NE(text.find("] hole_push_req  send confirm failed\n"), std::string::npos);
}

// After the stop a late sink call finds a closed task and does nothing.
TEST_F(HoleTest, ClosedTaskTakesNothing) {
    Start(kManual);
    ASSERT_EQ(HoleDeinit(task_), 0);
    EXPECT_FALSE(Push(1, client_));
    EXPECT_FALSE(Update(1, client_));
    EXPECT_FALSE(Pop(client_));
    EXPECT_TRUE(Records().empty());
    HoleFree(&task_);
    EXPECT_EQ(HoleDeinit(nullptr), -1);
    EXPECT_EQ(server_.Count(), 0u);
}

// Many attempts at once, pushed from several threads while the worker runs
// fast: every record ends removed (ASan checks that nothing leaks).
TEST_F(HoleTest, TwoHundredConcurrentAttemptsAllEndRemoved) {
    P2PSDKSetLogLevel(0);
    Start(2);
    std::vector<std::thread> pushers;
    for (int t = 0; t < 4; ++t) {
        pushers.emplace_back([this, t] {
            for (uint32_t i = 0; i < 50; ++i) {
                Holereq req = Request(client_);
                EXPECT_TRUE(HolereqPush(static_cast<uint32_t>(t) * 1000 + i, &req, task_));
            }
        });
    }
    for (std::thread& pusher : pushers) {
        pusher.join();
    }
    ASSERT_TRUE(server_.WaitCount(200));
    EXPECT_TRUE(pdtest::WaitUntil([&] { return Records().empty(); }, 15000));
}

}  // namespace
