// The manual clock with worker threads: sleepers wake in deadline order, a
// periodic loop runs exactly as often as the advanced time allows, and timed
// waits of workers end only when the clock passes their deadline.
#include <gtest/gtest.h>
#include <pl/sync.h>
#include <pl/thread.h>
#include <pl/time.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "qvtest/manual_clock.h"

namespace {

struct Wake {
    int id;
    std::uint64_t at;
    bool operator==(const Wake&) const = default;
};

void PrintTo(const Wake& w, std::ostream* os) {
    *os << "{" << w.id << " @" << w.at << "}";
}

TEST(ClockThreads, SleepersWakeInDeadlineOrder) {
    qvtest::ScopedManualClock clock;
    const std::uint64_t t0 = pl::GetTickCount64();
    std::mutex mu;
    std::vector<Wake> wakes;
    std::vector<std::shared_ptr<pl::Thread>> threads;
    const int delays[] = {30, 10, 20, 10};
    for (int id = 0; id < 4; ++id) {
        const int delay = delays[id];
        threads.push_back(pl::Thread::Begin(
            [&, id, delay]() -> unsigned {
                pl::Sleep(static_cast<pl::DWORD>(delay));
                std::lock_guard<std::mutex> lk(mu);
                wakes.push_back({id, pl::GetTickCount64() - t0});
                return 0;
            },
            false, "sleeper"));
        // Parking in creation order makes the order of the two 10 ms sleepers fixed.
        ASSERT_TRUE(clock->WaitForSleepers(static_cast<std::size_t>(id + 1)));
    }
    clock->Advance(100);
    for (auto& t : threads) {
        ASSERT_TRUE(t->Join());
    }
    EXPECT_EQ(wakes, (std::vector<Wake>{{1, 10}, {3, 10}, {2, 20}, {0, 30}}));
    EXPECT_EQ(pl::GetTickCount64(), t0 + 100);
}

TEST(ClockThreads, PeriodicLoopRunsOncePerPeriod) {
    qvtest::ScopedManualClock clock;
    const std::uint64_t t0 = pl::GetTickCount64();
    std::vector<std::uint64_t> ticks;  // written by the worker only while the test waits
    pl::Event stop(true, false);
    auto worker = pl::Thread::Begin(
        [&]() -> unsigned {
            while (stop.Wait(1000) == pl::WAIT_TIMEOUT) {
                ticks.push_back(pl::GetTickCount64() - t0);
            }
            return 0;
        },
        false, "periodic");
    ASSERT_TRUE(clock->WaitForSleepers(1));
    clock->Advance(10000);
    ASSERT_TRUE(clock->WaitForSleepers(1));
    stop.Set();
    ASSERT_TRUE(worker->Join());
    ASSERT_EQ(ticks.size(), 10u);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_EQ(ticks[i], (i + 1) * 1000);
    }
}

TEST(ClockThreads, WorkerTimeoutEndsOnlyAtItsDeadline) {
    qvtest::ScopedManualClock clock;
    pl::Event never(false, false);
    pl::Event finished(true, false);
    pl::DWORD result = 0;
    auto worker = pl::Thread::Begin(
        [&]() -> unsigned {
            result = never.Wait(5000);
            finished.Set();
            return 0;
        },
        false, "timeout");
    ASSERT_TRUE(clock->WaitForSleepers(1));
    clock->Advance(4999);
    EXPECT_FALSE(finished.IsSet());
    EXPECT_EQ(clock->SleeperCount(), 1u);
    clock->Advance(1);
    ASSERT_TRUE(worker->Join());
    EXPECT_EQ(result, pl::WAIT_TIMEOUT);
}

// The driving thread's own timed wait runs the other threads' deadlines
// first: here the worker sets the event at its 300 ms mark, before the
// test's 1000 ms wait would end.
TEST(ClockThreads, DriverWaitLetsEarlierSleepersRun) {
    qvtest::ScopedManualClock clock;
    const std::uint64_t t0 = pl::GetTickCount64();
    pl::Event event(false, false);
    auto worker = pl::Thread::Begin(
        [&]() -> unsigned {
            pl::Sleep(300);
            event.Set();
            return 0;
        },
        false, "setter");
    ASSERT_TRUE(clock->WaitForSleepers(1));
    EXPECT_EQ(event.Wait(1000), pl::WAIT_OBJECT_0);
    EXPECT_EQ(pl::GetTickCount64(), t0 + 300);
    ASSERT_TRUE(worker->Join());
}

// A test installs its clock while threads wait on the real one: their timed
// waits end as timed out at once (they would otherwise sit out their whole
// real time), and an infinite wait goes on with the installed clock.
TEST(ClockThreads, InstallingAClockEndsTimedWaitsOnTheRealClock) {
    struct Shared {
        pl::Event started{true, false};
        pl::Event never{true, false};
        pl::Event later{true, false};
        std::atomic<int> slept{0};
        std::atomic<pl::DWORD> timed{pl::WAIT_FAILED};
        std::atomic<pl::DWORD> endless{pl::WAIT_FAILED};
    };
    // Shared by the workers: on a failure they may outlive the test.
    auto s = std::make_shared<Shared>();
    constexpr pl::DWORD kHour = 3'600'000;
    auto sleeper = pl::Thread::Begin(
        [s]() -> unsigned {
            pl::Sleep(kHour);
            s->slept = 1;
            return 0;
        },
        false, "real-sleep");
    auto waiter = pl::Thread::Begin(
        [s]() -> unsigned {
            s->started.Set();
            s->timed = s->never.Wait(kHour);
            s->endless = s->later.Wait(pl::INFINITE);
            return 0;
        },
        false, "real-wait");
    ASSERT_TRUE(sleeper && waiter);
    ASSERT_EQ(s->started.Wait(10000), pl::WAIT_OBJECT_0);
    // Time for both to park on the real clock. One that parks only after
    // the clock is installed parks on that clock: its hour passes there.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        qvtest::ScopedManualClock clock;
        clock->Advance(kHour);
        for (int i = 0; i < 1000 && (s->slept == 0 || s->timed == pl::WAIT_FAILED); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(s->slept.load(), 1) << "a real-clock sleep of an hour went on";
        EXPECT_EQ(s->timed.load(), pl::WAIT_TIMEOUT);
        s->later.Set();
        for (int i = 0; i < 1000 && s->endless == pl::WAIT_FAILED; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(s->endless.load(), pl::WAIT_OBJECT_0);
    }
}

}  // namespace
