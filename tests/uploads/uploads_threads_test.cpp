// Four sessions upload while retry passes run: a kept request is never sent
// by a pass while its first send is still on its way, and no session waits
// for another session's round trip. The simulator holds every record answer
// for a while, so requests of one serial that overlapped would arrive less
// than that apart.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "common/icmpping.h"
#include "production/resultupload.h"
#include "production/uploadretry.h"
#include "uploads_fixture.h"

namespace uploadstest {
namespace {

constexpr int kDelayMs = 150;

class InstantSender : public IEchoSender {
  public:
    bool Ready() const override { return true; }
    int SendEcho(std::uint32_t, pl::DWORD, EchoReply& reply) override {
        reply.status = kIpSuccess;
        reply.rttMs = 1;
        return 1;
    }
};

uint64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

class UploadThreadsTest : public UploadsTest {
  protected:
    void SetUp() override {
        UploadsTest::SetUp();
        // Real time: the sessions and the passes sleep and wait for real.
        pl::SetClock(nullptr);
        StartServer();
        server.SetRecordMode(true);
        server.SetRecordDelay(kDelayMs);
        server.Log().SetObserver([this](const camsim::Request& r) {
            std::string serial;
            for (const auto& [name, value] : factorysim::DecodeQuery(r.target)) {
                if (name == "sn") {
                    serial = value;
                }
            }
            std::lock_guard<std::mutex> lock(mu_);
            arrivals_[serial].push_back(NowMs());
        });
        for (auto& s : sessions_) {
            s.fields = session.fields;
            s.upload.customerId = 7;
            s.upload.store = &store;
        }
    }
    void TearDown() override {
        server.Stop();
        UploadsTest::TearDown();
    }

    std::map<std::string, std::vector<uint64_t>> Arrivals() {
        std::lock_guard<std::mutex> lock(mu_);
        return arrivals_;
    }

    qvtest::FakeProductionSession sessions_[4];

  private:
    std::mutex mu_;
    std::map<std::string, std::vector<uint64_t>> arrivals_;
};

TEST_F(UploadThreadsTest, NoSessionWaitsForAnotherRoundTrip) {
    // Held long enough that a loaded machine starting four threads late
    // still sends all four before the first answer.
    constexpr int kHoldMs = 1500;
    server.SetRecordDelay(kHoldMs);
    std::thread threads[4];
    for (int i = 0; i < 4; ++i) {
        threads[i] = std::thread(
            [this, i] { SendFinishedTestResult(sessions_[i], "SN-" + std::to_string(i), 1); });
    }
    for (auto& t : threads) {
        t.join();
    }
    uint64_t first = UINT64_MAX, last = 0;
    for (const auto& [serial, times] : Arrivals()) {
        ASSERT_EQ(times.size(), 1u) << serial;
        first = std::min(first, times[0]);
        last = std::max(last, times[0]);
    }
    // Had a session waited for another's answer, the four would be at least
    // one held answer apart.
    EXPECT_LT(last - first, static_cast<uint64_t>(kHoldMs));
    EXPECT_EQ(Rows(kUploadDataDb, "select count(*) from UploadData"), "4\n");
}

TEST_F(UploadThreadsTest, PassNeverOverlapsAFirstSend) {
    server.SetAcceptPattern("ProductionApi/recordFinishedTest", {false, true, true});
    std::atomic<bool> stop{false};
    std::thread retry([&] {
        CIcmpPing ping(std::make_shared<InstantSender>());
        while (!stop.load()) {
            RunRetryPass(session, ping, "127.0.0.1");
            ::usleep(5000);
        }
    });
    std::thread threads[4];
    for (int i = 0; i < 4; ++i) {
        threads[i] = std::thread([this, i] {
            for (int n = 0; n < 4; ++n) {
                SendFinishedTestResult(sessions_[i],
                                       "SN-" + std::to_string(i) + "-" + std::to_string(n), 1);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // Let the passes take what is still kept.
    // (Asked through the store under its lock: the passes hold the file.)
    for (int wait = 0; wait < 1000; ++wait) {
        pl::Lock<pl::Mutex> lock(UploadStoreLock());
        ASSERT_TRUE(store.OpenDb(1));
        const int kept = store.ListFailed();
        store.CloseDb(1);
        if (kept == 0) {
            break;
        }
        lock.Unlock();
        ::usleep(20000);
    }
    stop = true;
    retry.join();
    EXPECT_EQ(Rows(kUploadFailedDb, "select count(*) from UploadFailed"), "0\n");
    for (auto& [serial, times] : Arrivals()) {
        SCOPED_TRACE(serial);
        std::sort(times.begin(), times.end());
        for (size_t i = 1; i < times.size(); ++i) {
            EXPECT_GE(times[i] - times[i - 1], static_cast<uint64_t>(kDelayMs));
        }
    }
    for (const auto& r : server.UploadRecords()) {
        EXPECT_EQ(r.repeats, 0) << r.serial;
        EXPECT_GE(r.accepted, 1) << r.serial;
    }
}

}  // namespace
}  // namespace uploadstest
