// Owned locks across threads: the faults guarded here are a release by the
// wrong thread freeing someone else's lock, and a mutex left locked forever
// by a thread that died holding it.
#include <gtest/gtest.h>
#include <pl/clock.h>
#include <pl/sync.h>
#include <pl/thread.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace {

TEST(SyncThreads, NonOwnerReleaseIsRefusedAndTheHoldStays) {
    pl::Mutex mutex;
    pl::CriticalSection cs;
    // Manual-reset events serve as one-way gates here: once set they stay set, so it does not
    // matter which thread arrives first.
    pl::Event held(true, false);
    pl::Event done(true, false);
    auto owner = pl::Thread::Begin(
        [&]() -> unsigned {
            mutex.Wait();
            cs.Enter();
            // Signalled only after both locks are taken, so the checks on the test's thread find
            // both of them held.
            held.Set();
            done.Wait();
            cs.Leave();
            mutex.Release();
            return 0;
        },
        false, "owner");
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(held.Wait(), pl::WAIT_OBJECT_0);

    // A refused release must also leave the hold untouched, which the two zero-timeout attempts
    // below verify.
    EXPECT_FALSE(mutex.Release());
    EXPECT_FALSE(cs.Leave());
    EXPECT_EQ(mutex.Wait(0), pl::WAIT_TIMEOUT) << "the owner still holds the mutex";
    EXPECT_FALSE(cs.TryEnter()) << "the owner still holds the critical section";

    done.Set();
    // Joining first guarantees that both locks were given up; otherwise the zero-timeout wait
    // could come too early. The owner released properly, so the result is not an abandoned one.
    ASSERT_TRUE(owner->Join());
    EXPECT_EQ(mutex.Wait(0), pl::WAIT_OBJECT_0);
    EXPECT_TRUE(mutex.Release());
    EXPECT_TRUE(cs.TryEnter());
    EXPECT_TRUE(cs.Leave());
}

TEST(SyncThreads, AbandonedMutexGoesToTheNextWaiter) {
    pl::Mutex mutex;
    pl::Event held(true, false);
    pl::Event go(true, false);
    auto dying = pl::Thread::Begin(
        [&]() -> unsigned {
            mutex.Wait();
            mutex.Wait();  // held twice, released never
            held.Set();
            go.Wait();
            return 0;
        },
        false, "dying");
    ASSERT_NE(dying, nullptr);
    // Without this handshake the test's thread could take the mutex before the dying thread does
    // and would see a normal acquisition.
    ASSERT_EQ(held.Wait(), pl::WAIT_OBJECT_0);
    go.Set();
    // There is no Join before this wait, so it may block until the thread ends and the mutex
    // passes over.
    EXPECT_EQ(mutex.Wait(), pl::WAIT_ABANDONED_0);
    EXPECT_TRUE(mutex.IsHeldByCurrentThread());
    EXPECT_EQ(mutex.Wait(0), pl::WAIT_OBJECT_0) << "recursion after taking it over";
    // Two waits on this thread need two releases. Had the dead thread's two holds been carried
    // over, the third release would succeed as well.
    EXPECT_TRUE(mutex.Release());
    EXPECT_TRUE(mutex.Release());
    EXPECT_FALSE(mutex.Release()) << "the dead owner's count is gone";

    std::atomic<pl::DWORD> got{0};
    auto next = pl::Thread::Begin(
        [&]() -> unsigned {
            got = mutex.Wait();
            mutex.Release();
            return 0;
        },
        false, "next");
    ASSERT_TRUE(next->Join());
    EXPECT_EQ(got.load(), pl::WAIT_OBJECT_0) << "only the first taker sees the abandonment";
}

TEST(SyncThreads, AbandonedMutexInAWaitForMultiple) {
    pl::Event other(false, false);
    pl::Mutex mutex;
    auto dying = pl::Thread::Begin(
        [&]() -> unsigned {
            mutex.Wait();
            return 0;
        },
        false, "dying");
    // The thread has ended before the wait starts, so this covers a mutex that is already
    // abandoned, not one abandoned during the wait.
    ASSERT_TRUE(dying->Join());
    // The mutex is at index 1 and the event is never set, so the result is the abandoned base plus
    // 1. The wait also grants ownership, which is why the release below succeeds.
    EXPECT_EQ(pl::WaitForMultipleObjects({&other, &mutex}, false, 1000), pl::WAIT_ABANDONED_0 + 1);
    EXPECT_TRUE(mutex.Release());
}

TEST(SyncThreads, LockedCounterStaysExact) {
    pl::CriticalSection cs;
    pl::Mutex mutex;
    // Plain integers on purpose: only the locks keep the increments from getting lost, and 4
    // threads with 2000 rounds must give exactly 8000.
    long counter = 0;
    long counter2 = 0;
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::shared_ptr<pl::Thread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(pl::Thread::Begin(
            [&]() -> unsigned {
                for (int i = 0; i < kRounds; ++i) {
                    {
                        // The inner scope frees the critical section before the mutex is taken. If
                        // they were nested, the critical section would serialize both counters and
                        // the mutex would prove nothing.
                        pl::Lock<pl::CriticalSection> lock(cs);
                        ++counter;
                    }
                    pl::Lock<pl::Mutex> lock(mutex);
                    ++counter2;
                }
                return 0;
            },
            false, "counter"));
        ASSERT_NE(threads.back(), nullptr);
    }
    // The counters may be read without a lock only after every thread has been joined.
    for (auto& t : threads) {
        ASSERT_TRUE(t->Join());
    }
    EXPECT_EQ(counter, kThreads * kRounds);
    EXPECT_EQ(counter2, kThreads * kRounds);
}

TEST(SyncThreads, EventWakesAWaitingThread) {
    pl::Event ready(false, false);
    pl::Event reply(false, false);
    auto worker = pl::Thread::Begin(
        [&]() -> unsigned {
            if (pl::WaitForMultipleObjects({&ready}, false, pl::INFINITE) != pl::WAIT_OBJECT_0) {
                return 1;
            }
            reply.Set();
            return 7;
        },
        false, "waiter");
    // The worker may not be waiting yet; the event keeps its signal until a wait consumes it, so
    // either order works.
    ready.Set();
    EXPECT_EQ(reply.Wait(), pl::WAIT_OBJECT_0);
    ASSERT_TRUE(worker->Join());
    EXPECT_EQ(worker->ExitCode(), 7u);
}

// The real clock, counting the parks that have a deadline (the waits of the
// test's own thread have none).
class TimedParkCounter : public pl::Clock {
  public:
    explicit TimedParkCounter(pl::Clock& real) : real_(real) {}
    std::uint64_t NowMs() override { return real_.NowMs(); }
    std::chrono::system_clock::time_point Wall() override { return real_.Wall(); }
    void Park(pl::Parker& self, std::uint64_t deadlineMs) override {
        if (deadlineMs != pl::kNoDeadline) {
            // Counted before parking, so the test can see the park while the thread is still in
            // it.
            ++timedParks_;
        }
        real_.Park(self, deadlineMs);
    }
    unsigned TimedParks() const { return timedParks_.load(); }

  private:
    pl::Clock& real_;
    std::atomic<unsigned> timedParks_{0};
};

// A timer due in the far future (a huge due time) is waited for like one
// that never comes: the waiting thread parks once and stays parked.
TEST(SyncThreads, FarFutureTimerIsWaitedForWithoutSpinning) {
    // The current clock is fetched before the counter is installed; afterwards the counter would
    // forward to itself.
    TimedParkCounter counter(pl::GetClock());
    pl::SetClock(&counter);
    pl::WaitableTimer far(false);
    far.Set(INT64_MAX, 0);
    pl::Event stop(false, false);
    // Starts as a failure value, so a worker that never stored its result cannot pass for success.
    std::atomic<pl::DWORD> result{pl::WAIT_FAILED};
    auto worker = pl::Thread::Begin(
        [&]() -> unsigned {
            result = pl::WaitForMultipleObjects({&far, &stop}, false, pl::INFINITE);
            return 0;
        },
        false, "far-timer");
    ASSERT_TRUE(worker);
    // Waits up to about 10 seconds (1000 times 10 ms) for the first timed park, so a slow thread
    // start does not count as a missing park.
    for (int i = 0; i < 1000 && counter.TimedParks() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A thread that spins parks thousands of times in this while.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Sampled before stop is set, so parks caused by the wake-up stay out of the count.
    const unsigned parks = counter.TimedParks();
    stop.Set();
    // The worker must be finished before the clock is removed, because its wait runs through the
    // counter, a local of this test.
    EXPECT_TRUE(worker->Join());
    pl::SetClock(nullptr);
    EXPECT_EQ(result.load(), pl::WAIT_OBJECT_0 + 1);
    // The polling loop above can also run out, so this confirms that a timed park really happened.
    EXPECT_GE(parks, 1u);
    EXPECT_LE(parks, 3u) << "the waiting thread spun instead of parking";
}

}  // namespace
