// Worker threads: start failures are reported, suspended threads wait for
// Resume (and only they wait at all), references stay valid after the end,
// exit hooks run, and OpenSSL's per-thread state outlives the process's end.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <pl/clock.h>
#include <pl/sync.h>
#include <pl/thread.h>
#include <pl/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Threads, FailNextThreadCreationMakesStartWorkerFail) {
    pl::Event ran(true, false);
    pl::test::FailNextThreadCreation(2);
    EXPECT_FALSE(pl::StartWorker("fail1", [&] { ran.Set(); }));
    EXPECT_EQ(pl::Thread::Begin([] { return 0u; }, false, "fail2"), nullptr);
    EXPECT_TRUE(pl::StartWorker("works", [&] { ran.Set(); }));
    EXPECT_EQ(ran.Wait(10000), pl::WAIT_OBJECT_0);
}

TEST(Threads, SuspendedThreadRunsAfterResumeAndStaysReferenced) {
    std::atomic<bool> ran{false};
    std::atomic<pl::DWORD> idInside{0};
    auto thread = pl::Thread::Begin(
        [&]() -> unsigned {
            ran = true;
            idInside = pl::GetCurrentThreadId();
            return 42;
        },
        true, "suspended");
    ASSERT_NE(thread, nullptr);
    std::weak_ptr<pl::Thread> weak = thread;
    EXPECT_TRUE(thread->IsRunning());
    EXPECT_FALSE(thread->Join(0));
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(thread->ExitCode(), pl::STILL_ACTIVE);
    thread->Resume();
    ASSERT_TRUE(thread->Join());
    EXPECT_TRUE(ran.load());
    EXPECT_FALSE(thread->IsRunning());
    EXPECT_EQ(thread->ExitCode(), 42u);
    EXPECT_EQ(thread->Id(), idInside.load());
    EXPECT_NE(thread->Id(), pl::GetCurrentThreadId());
    thread.reset();
    // The thread dropped its own reference when it ended; ours was the last.
    for (int i = 0; i < 1000 && !weak.expired(); ++i) {
        pl::Sleep(1);
    }
    EXPECT_TRUE(weak.expired());
}

TEST(Threads, NameIsCutToFifteenBytes) {
    std::string comm;
    auto thread = pl::Thread::Begin(
        [&]() -> unsigned {
            std::ifstream in("/proc/thread-self/comm");
            std::getline(in, comm);
            return 0;
        },
        false, "DeviceSearchThread");
    ASSERT_TRUE(thread->Join());
    EXPECT_EQ(comm, "DeviceSearchThr");
}

// The real clock, counting what threads other than its maker ask of it.
class CountingClock final : public pl::Clock {
  public:
    std::uint64_t NowMs() override {
        Note();
        return real_.NowMs();
    }
    std::chrono::system_clock::time_point Wall() override {
        Note();
        return real_.Wall();
    }
    void Park(pl::Parker& self, std::uint64_t deadlineMs) override {
        Note();
        real_.Park(self, deadlineMs);
    }
    int OtherThreads() const { return others_.load(); }

  private:
    void Note() {
        if (std::this_thread::get_id() != maker_) {
            others_.fetch_add(1);
        }
    }
    pl::Clock& real_ = pl::GetClock();  // made before any clock is installed
    const std::thread::id maker_ = std::this_thread::get_id();
    std::atomic<int> others_{0};
};

// A test removes its clock once the threads it waits for are done; a
// worker it merely started (a reaper, say) must not be in a wait then.
TEST(Threads, StartedWorkerTouchesNoClockOfItsOwn) {
    CountingClock clock;
    pl::SetClock(&clock);
    std::atomic<bool> ran{false};
    auto thread = pl::Thread::Begin(
        [&]() -> unsigned {
            ran = true;
            return 0;
        },
        false, "noclock");
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->Join());
    pl::SetClock(nullptr);
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(clock.OtherThreads(), 0);
}

TEST(Threads, ExitHooksRunLastFirstBeforeJoinReturns) {
    std::vector<int> order;  // touched by the worker only until Join returns
    auto thread = pl::Thread::Begin(
        [&]() -> unsigned {
            pl::AtThreadExit([&] { order.push_back(1); });
            pl::AtThreadExit([&] { order.push_back(2); });
            order.push_back(0);
            return 0;
        },
        false, "hooks");
    ASSERT_TRUE(thread->Join());
    EXPECT_EQ(order, (std::vector<int>{0, 2, 1}));
}

TEST(Threads, ManyWorkersAllRun) {
    constexpr int kWorkers = 32;
    std::atomic<int> count{0};
    pl::Event all(true, false);
    for (int i = 0; i < kWorkers; ++i) {
        ASSERT_TRUE(pl::StartWorker("many", [&] {
            if (++count == kWorkers) {
                all.Set();
            }
        }));
    }
    EXPECT_EQ(all.Wait(20000), pl::WAIT_OBJECT_0);
}

// A thread that uses OpenSSL and ends only after the process has begun to
// exit keeps its OpenSSL state to its end: OpenSSL's own clean-up at exit
// would have taken the key that frees it (the leak checker of the
// sanitizer build tells).
TEST(ThreadsDeathTest, ThreadEndingDuringExitLeavesNoOpenSslState) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::thread late;
            static std::atomic<bool> exiting{false};
            std::atexit([] {
                exiting = true;
                late.join();
            });
            static std::atomic<bool> used{false};
            late = std::thread([] {
                ERR_set_mark();
                ERR_pop_to_mark();
                used = true;
                while (!exiting) {
                    ::usleep(1000);
                }
            });
            while (!used) {
                ::usleep(1000);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
