// The link check against addresses that do not answer, which loopback
// cannot provide, and several windows checking at once: with raw ICMP
// sockets every socket sees every reply, so each check must keep to its own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/icmpping.h"
#include "qvtest/netns_lab.h"

namespace {

class PingNetns : public ::testing::Test {
  protected:
    void SetUp() override {
        QV_REQUIRE_NETNS();
        lab_ = std::make_unique<qvtest::NetnsLab>();
        pinger_ = lab_->AddNamespace("pinger");
        const std::string peer = lab_->AddNamespace("peer");
        ASSERT_TRUE(lab_->Link(pinger_, "eth0", "10.77.5.1/24", peer, "eth0", "10.77.5.2/24"))
            << lab_->LastError();
    }
    std::unique_ptr<qvtest::NetnsLab> lab_;
    std::string pinger_;
};

TEST_F(PingNetns, SingleEchoToAnUnusedAddressFails) {
    int unused = 0, peer = 0;
    bool ready = false;
    ASSERT_TRUE(qvtest::NetnsLab::RunIn(pinger_, [&] {
        CIcmpPing ping;
        ready = ping.IsReady();
        unused = ping.PingOnce("10.77.5.9", 300);
        peer = ping.PingOnce("10.77.5.2", 2000);
    }));
    if (!ready) {
        GTEST_SKIP() << "no ICMP socket may be opened in the namespace";
    }
    EXPECT_EQ(unused, -1);
    EXPECT_EQ(peer, 1);
}

TEST_F(PingNetns, FiveChecksAtOnceEachGetTheirOwnResult) {
    std::atomic<int> results[5] = {0, 0, 0, 0, 0};
    bool ready = false;
    ASSERT_TRUE(qvtest::NetnsLab::RunIn(pinger_, [&] {
        ready = CIcmpPing().IsReady();
        // Threads started here share the namespace and its ICMP traffic.
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&, i] {
                CIcmpPing ping;
                const std::string address = "127.0.0." + std::to_string(i + 1);
                results[i] = ping.Ping(address.c_str(), 1000);
            });
        }
        threads.emplace_back([&] {
            CIcmpPing ping;
            results[4] = ping.Ping("10.77.5.9", 250);
        });
        for (std::thread& t : threads) {
            t.join();
        }
    }));
    if (!ready) {
        GTEST_SKIP() << "no ICMP socket may be opened in the namespace";
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(results[i].load(), 1) << "127.0.0." << i + 1;
    }
    EXPECT_EQ(results[4].load(), -1) << "another window's replies are not this check's";
}

}  // namespace
