// Locks, events and waitable timers on one thread, with the manual clock.
#include <gtest/gtest.h>
#include <pl/sync.h>
#include <pl/time.h>

#include "qvtest/manual_clock.h"

namespace {

TEST(Sync, LocksAreRecursive) {
    pl::CriticalSection cs;
    cs.Enter();
    cs.Enter();
    EXPECT_TRUE(cs.TryEnter());
    EXPECT_TRUE(cs.Leave());
    EXPECT_TRUE(cs.Leave());
    EXPECT_TRUE(cs.IsHeldByCurrentThread());
    EXPECT_TRUE(cs.Leave());
    EXPECT_FALSE(cs.IsHeldByCurrentThread());
    EXPECT_FALSE(cs.Leave()) << "leaving a free lock is refused";

    pl::Mutex m;
    EXPECT_EQ(m.Wait(), pl::WAIT_OBJECT_0);
    EXPECT_EQ(m.Wait(0), pl::WAIT_OBJECT_0);
    EXPECT_TRUE(m.Release());
    EXPECT_TRUE(m.Release());
    EXPECT_FALSE(m.Release());

    pl::Mutex owned(true);
    EXPECT_TRUE(owned.IsHeldByCurrentThread());
    { pl::Lock<pl::Mutex> again(owned); }
    EXPECT_TRUE(owned.Release());
    EXPECT_FALSE(owned.IsHeldByCurrentThread());
}

TEST(Sync, EventsAutoAndManualReset) {
    pl::Event autoReset(false, true);
    EXPECT_EQ(autoReset.Wait(0), pl::WAIT_OBJECT_0);
    EXPECT_EQ(autoReset.Wait(0), pl::WAIT_TIMEOUT) << "the wait consumed the signal";

    pl::Event manual(true, false);
    EXPECT_FALSE(manual.IsSet());
    manual.Set();
    EXPECT_EQ(manual.Wait(0), pl::WAIT_OBJECT_0);
    EXPECT_EQ(manual.Wait(0), pl::WAIT_OBJECT_0);
    manual.Reset();
    EXPECT_EQ(manual.Wait(0), pl::WAIT_TIMEOUT);
}

// The device manager starts with a periodic timer due at once and an
// auto-reset event created signalled, polled together: the first two polls
// must both succeed (timer first, then event), the third must not.
TEST(Sync, TimerDueZeroAndSignalledEventGiveTwoPolls) {
    qvtest::ScopedManualClock clock;
    pl::WaitableTimer timer(false);
    pl::Event startEvent(false, true);
    ASSERT_TRUE(timer.Set(0, 10000));
    EXPECT_EQ(pl::WaitForMultipleObjects({&timer, &startEvent}, false, 0), pl::WAIT_OBJECT_0);
    EXPECT_EQ(pl::WaitForMultipleObjects({&timer, &startEvent}, false, 0), pl::WAIT_OBJECT_0 + 1);
    EXPECT_EQ(pl::WaitForMultipleObjects({&timer, &startEvent}, false, 0), pl::WAIT_TIMEOUT);
    clock->Advance(10000);
    EXPECT_EQ(pl::WaitForMultipleObjects({&timer, &startEvent}, false, 0), pl::WAIT_OBJECT_0);
}

TEST(Sync, MissedPeriodsCollapseIntoOne) {
    qvtest::ScopedManualClock clock;
    pl::WaitableTimer timer(false);
    timer.Set(1000, 1000);
    EXPECT_EQ(timer.Wait(0), pl::WAIT_TIMEOUT);
    clock->Advance(5500);  // five periods passed unobserved
    EXPECT_EQ(timer.Wait(0), pl::WAIT_OBJECT_0);
    EXPECT_EQ(timer.Wait(0), pl::WAIT_TIMEOUT) << "one signal for all missed periods";
    clock->Advance(499);
    EXPECT_EQ(timer.Wait(0), pl::WAIT_TIMEOUT);
    clock->Advance(1);  // the next period boundary: 6000 after Set
    EXPECT_EQ(timer.Wait(0), pl::WAIT_OBJECT_0);

    // A wait on the driving thread runs the clock to the next boundary.
    const std::uint64_t before = pl::GetTickCount64();
    EXPECT_EQ(timer.Wait(5000), pl::WAIT_OBJECT_0);
    EXPECT_EQ(pl::GetTickCount64(), before + 1000);

    timer.Cancel();
    EXPECT_EQ(timer.Wait(3000), pl::WAIT_TIMEOUT);
}

TEST(Sync, OneShotAndManualResetTimers) {
    qvtest::ScopedManualClock clock;
    pl::WaitableTimer once(false);
    once.Set(-300, 0);  // the Win32 relative form
    EXPECT_EQ(once.Wait(pl::INFINITE), pl::WAIT_OBJECT_0);
    EXPECT_EQ(once.Wait(10000), pl::WAIT_TIMEOUT) << "a one-shot timer fires once";

    pl::WaitableTimer manual(true);
    manual.Set(100, 0);
    clock->Advance(100);
    EXPECT_EQ(manual.Wait(0), pl::WAIT_OBJECT_0);
    EXPECT_EQ(manual.Wait(0), pl::WAIT_OBJECT_0) << "manual reset stays signalled";
    manual.Set(100, 0);
    EXPECT_EQ(manual.Wait(0), pl::WAIT_TIMEOUT) << "setting it again resets the signal";
}

// Cancelling stops the timer but keeps a signal already due, also one that
// no wait has looked at yet.
TEST(Sync, CancelKeepsASignalAlreadyDue) {
    qvtest::ScopedManualClock clock;
    pl::WaitableTimer timer(false);
    timer.Set(1000, 0);
    clock->Advance(1000);  // due; nobody waits
    timer.Cancel();
    EXPECT_EQ(timer.Wait(0), pl::WAIT_OBJECT_0);
    EXPECT_EQ(timer.Wait(0), pl::WAIT_TIMEOUT);

    pl::WaitableTimer periodic(true);
    periodic.Set(500, 1000);
    clock->Advance(200);
    periodic.Cancel();  // before its due time: no signal, none later
    clock->Advance(5000);
    EXPECT_EQ(periodic.Wait(0), pl::WAIT_TIMEOUT);
}

TEST(Sync, WaitAllTakesEverythingOrNothing) {
    pl::Event a(false, true);
    pl::Event b(false, false);
    EXPECT_EQ(pl::WaitForMultipleObjects({&a, &b}, true, 0), pl::WAIT_TIMEOUT);
    EXPECT_TRUE(a.IsSet()) << "a failed wait-all consumes nothing";
    b.Set();
    EXPECT_EQ(pl::WaitForMultipleObjects({&a, &b}, true, 0), pl::WAIT_OBJECT_0);
    EXPECT_FALSE(a.IsSet());
    EXPECT_FALSE(b.IsSet());
}

TEST(Sync, BadWaitArguments) {
    pl::Event a(true, true);
    EXPECT_EQ(pl::WaitForMultipleObjects({}, false, 0), pl::WAIT_FAILED);
    EXPECT_EQ(pl::WaitForMultipleObjects({&a, nullptr}, false, 0), pl::WAIT_FAILED);
    EXPECT_EQ(pl::WaitForMultipleObjects({&a, &a}, true, 0), pl::WAIT_FAILED);
    EXPECT_EQ(pl::WaitForMultipleObjects({&a, &a}, false, 0), pl::WAIT_OBJECT_0);
}

}  // namespace
