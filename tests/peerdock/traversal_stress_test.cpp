// Stress for ThreadSanitizer and AddressSanitizer: the hole and relay tasks
// driven from another thread while their workers run fast, the library
// started and stopped with the cloud and a client flooding it with
// traversal messages, and prompt stops of the workers.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cloud_fixture.h"
#include "hole.h"
#include "pd_test_util.h"
#include "pd_tunables.h"
#include "traversal_fixture.h"
#include "turn.h"

namespace {

using pdtest::SendFrom;
using pdtest::TaviText;

int64_t MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

class TraversalStress : public ::testing::Test {
  protected:
    void SetUp() override { P2PSDKSetLogLevel(0); }
    void TearDown() override {
        PdSetHolePassMsForTest(0);
        PdSetTurnPassMsForTest(0);
        PdSetDiscoverWaitMsForTest(0);
        P2PSDKSetLogLevel(6);
    }
    pdtest::FakeOwner owner_;
    pdtest::UdpReceiver client_;
};

TEST_F(TraversalStress, HoleRequestsMovedTenThousandTimesWhileTheWorkerRuns) {
    PdSetHolePassMsForTest(1);
    pdtest::UdpReceiver server("127.0.0.2");
    owner_.SetMain(server);
    HoleTask* task = HoleInit(&owner_);
    ASSERT_NE(task, nullptr);
    std::thread driver([&] {
        for (uint32_t i = 0; i < 10000; ++i) {
            Holereq req;
            req.punch_ip = client_.ip();
            req.punch_port = client_.port();
            req.ttl = kHolereqTtl;
            uint32_t random = i % 97;
            switch (i % 3) {
                case 0:
                    HolereqPush(random, &req, task);
                    break;
                case 1:
                    req.punch_port = htons(static_cast<uint16_t>(20000 + random));
                    HolereqUpdate(random, &req, task);
                    break;
                default:
                    HolereqPop(&req, task);
                    break;
            }
        }
    });
    driver.join();
    ASSERT_EQ(HoleDeinit(task), 0);
    HoleFree(&task);
}

// Bursts of opens and count changes, each followed by the clear the worker
// makes once the burst has left the count at 0: the bursts meet the
// worker's passes, and the clears meet the next burst's first opens.
TEST_F(TraversalStress, RelayChannelsAndCountsMovedWhileTheWorkerClears) {
    PdSetTurnPassMsForTest(1);
    pdtest::UdpReceiver server("127.0.0.2");
    owner_.SetMain(server);
    TurnTask* task = TurnInit(&owner_);
    ASSERT_NE(task, nullptr);
    std::thread driver([&] {
        const char* chn = "turnserver<127.0.0.46:3478>";
        Turnreq req;
        req.relay_ip = pdtest::Ipv4("127.0.0.46");
        req.relay_port = htons(3478);
        std::snprintf(req.channel_name, sizeof(req.channel_name), "stress");
        for (int burst = 0; burst < 40; ++burst) {
            int cleared = owner_.turn.CloseAllCount();
            int live = 0;
            bool listed = false;  // as in the session: streams only after an open
            for (int i = 0; i < 250; ++i) {
                switch (i % 5) {
                    case 0:
                        listed = TurnOpenChannel(chn, &req, task) || listed;
                        break;
                    case 1:
                    case 2:
                        if (listed) {
                            TurnIncChnref(chn, task);
                            ++live;
                        }
                        break;
                    default:
                        if (live > 0) {
                            TurnDecChnref(chn, task);
                            --live;
                        }
                        break;
                }
            }
            for (; live > 0; --live) {
                TurnDecChnref(chn, task);
            }
            // A stream counted just after a clear stays counted (an increment
            // looks nothing up) while its break, finding no channel, is lost;
            // like the session, the driver lists the channel again and then
            // lets those streams break.
            for (int round = 0; round < 1000 && TurnStateOfForTest(task).refs > 0; ++round) {
                if (TurnOpenChannel(chn, &req, task)) {
                    listed = true;
                    TurnDecChnref(chn, task);
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // clearing pass
                }
            }
            EXPECT_EQ(TurnStateOfForTest(task).refs, 0);
            if (!listed) {
                // The burst fell in the clearing pass: nothing to drop; the
                // next one starts once the pass is over.
                EXPECT_TRUE(pdtest::WaitUntil(
                    [&] { return TurnStateOfForTest(task).countdown != 0; }, 5000));
                continue;
            }
            // The worker drops what the burst left (an earlier clear within
            // the burst may have been followed by more opens).
            EXPECT_TRUE(pdtest::WaitUntil(
                [&] {
                    return owner_.turn.CloseAllCount() > cleared &&
                           TurnStateOfForTest(task).channels == 0;
                },
                5000));
        }
    });
    driver.join();
    TurnStateForTest state = TurnStateOfForTest(task);
    EXPECT_EQ(state.refs, 0);
    EXPECT_EQ(state.channels, 0);
    EXPECT_GE(owner_.turn.CloseAllCount(), 10);
    ASSERT_EQ(TurnDeinit(task), 0);
    TurnFree(&task);
}

// A stop wakes a worker from the middle of its sleep instead of letting it
// run out. The sleeps are a minute long, so a worker that waited one out
// would hold the stop for most of it; the bound leaves a loaded machine
// (seconds to schedule a handful of threads) far more than it needs.
constexpr int64_t kLongSleepMs = 60000;
constexpr int64_t kStopBoundMs = kLongSleepMs / 3;

TEST_F(TraversalStress, WorkersEndPromptlyFromTheMiddleOfALongSleep) {
    PdSetHolePassMsForTest(kLongSleepMs);
    PdSetTurnPassMsForTest(kLongSleepMs);
    HoleTask* hole = HoleInit(&owner_);
    TurnTask* turn = TurnInit(&owner_);
    ASSERT_NE(hole, nullptr);
    ASSERT_NE(turn, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // both deep in their sleeps
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HoleDeinit(hole), 0);
    EXPECT_EQ(TurnDeinit(turn), 0);
    EXPECT_LT(MsSince(start), kStopBoundMs);
    HoleFree(&hole);
    TurnFree(&turn);
}

// A library without a cloud stops promptly with every worker waiting: the
// discovery, hole and relay workers in a long sleep, the alive thread in
// its short one.
TEST_F(TraversalStress, LibraryStopEndsTheTraversalWorkersPromptly) {
    PdSetHolePassMsForTest(kLongSleepMs);
    PdSetTurnPassMsForTest(kLongSleepMs);
    PdSetDiscoverWaitMsForTest(kLongSleepMs);
    int threads = pdtest::BaselineThreads();
    P2PDeviceRecord record;
    std::memset(&record, 0, sizeof(record));
    std::snprintf(record.SerialNo, sizeof(record.SerialNo), "STOP0001");
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_EQ(P2PSDKInit(&record), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(P2PSDKDeinit(), 0);
        EXPECT_LT(MsSince(start), kStopBoundMs) << "cycle " << cycle;
        EXPECT_EQ(pdtest::SettledThreads(threads), threads);
    }
}

class TraversalCloudStress : public pdtest::CloudFixture {};

// Fifty starts and stops while the cloud sends hole and relay requests and
// a client floods the device with punches: no race, no leak, no thread
// left behind.
TEST_F(TraversalCloudStress, FiftyCyclesUnderHoleAndRelayTraffic) {
    int threads = pdtest::BaselineThreads();
    P2PSDKSetLogLevel(0);
    record_ = host_.Record();
    std::atomic<bool> flooding{true};
    std::atomic<uint32_t> device_ip{0};
    std::atomic<uint16_t> device_port{0};
    std::thread flood([&] {
        uint32_t random = 0;
        while (flooding.load()) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = device_ip.load();
            to.sin_port = device_port.load();
            if (to.sin_port == 0) {
                std::this_thread::yield();
                continue;
            }
            ++random;
            SendFrom("127.0.0.45", to,
                     TaviText(31101, "<random>" + std::to_string(random % 8) + "</random>"));
            if (random % 4 == 0) {
                cloud_.Send(to, TaviText(11101, "<random>" + std::to_string(random % 8) +
                                                    "</random><clientip>127.0.0.44</clientip>"
                                                    "<clientport>4444</clientport>"));
            }
            if (random % 16 == 0) {
                cloud_.Send(to, TaviText(11010,
                                         "<clientip>127.0.0.44</clientip><clientport>4444"
                                         "</clientport><turnserver>127.0.0.46:3478</turnserver>"
                                         "<channelname>flood</channelname>"));
            }
        }
    });
    for (int cycle = 0; cycle < 50; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        int logins = cloud_.Count(10000);
        int readies = cloud_.Count(10101);
        ASSERT_EQ(P2PSDKInit(&record_), 0);
        // The cloud's requests count once the servers have addresses, which
        // comes before the login: most cycles stop before it, every tenth
        // after it.
        device_ip.store(pdtest::Ipv4("127.0.0.1"));
        device_port.store(htons(Udxa()->udx_port.load()));
        EXPECT_TRUE(cloud_.WaitCount(10101, readies + 1, 5000)) << "the traffic reached the tasks";
        if (cycle % 10 == 9) {
            ASSERT_TRUE(cloud_.WaitCount(10000, logins + 1, 10000));
        }
        ASSERT_EQ(P2PSDKDeinit(), 0);
        ASSERT_EQ(pdtest::SettledThreads(threads + 1), threads + 1) << "only the flooder left";
    }
    flooding.store(false);
    flood.join();
    EXPECT_GT(cloud_.Count(10101), 0);
    EXPECT_GT(cloud_.Count(10011), 0);
}

}  // namespace
