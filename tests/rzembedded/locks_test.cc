// Mutex, reader/writer lock and semaphore objects: their results across
// threads (EBUSY, -1, time-outs), failed initialisation, and the null
// handles that are silent for two of them and fatal for the third.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include "rz/locks.h"
#include "rz/memalloc.h"
#include "rze_fault.h"
#include "rze_test_support.h"

namespace {

using rzetest::AlignedBuffer;
using rzetest::LogCapture;
using rzetest::SecondsSince;
using Clock = std::chrono::steady_clock;

TEST(Locks, RecordsAndNames) {
    RZ_Mutex* m = RZ_Mutex_Create(nullptr);
    RZ_RWLock* rw = RZ_RWLock_Create(nullptr);
    RZ_Sem* sem = RZ_Sem_Create(nullptr, 0);
    ASSERT_TRUE(m != nullptr && rw != nullptr && sem != nullptr);
    EXPECT_STREQ(m->typeName(m), "Mutex");
    EXPECT_STREQ(rw->typeName(rw), "RWLock");
    EXPECT_STREQ(sem->typeName(sem), "Semaphore");
    // Adds up the three answers, so 3 means that each object reports 1.
    EXPECT_EQ(m->threadsafe(m) + rw->threadsafe(rw) + sem->threadsafe(sem), 3);
    RZ_Mutex_Free(&m);
    RZ_RWLock_Free(&rw);
    RZ_Sem_Free(&sem);
    // The free functions take the address of the handle and set it to null, so a stale handle is
    // not left behind.
    EXPECT_TRUE(m == nullptr && rw == nullptr && sem == nullptr);
}

TEST(Locks, MutexTrylockOnHeldMutexIsEbusy) {
    AlignedBuffer buf(2048);
    RZ_Alloc* a = RZ_MemAlloc_Create(buf.data(), buf.len());
    RZ_Mutex* m = RZ_Mutex_Create(a);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->lock(m), 0);
    // Starts at a value that is neither 0 nor EBUSY, so a result that was never written cannot
    // pass for an answer.
    int fromOther = -2;
    // The attempt comes from another thread while this one holds the lock. Joining in the same
    // statement makes the result safe to read on the next line.
    std::thread([&] { fromOther = m->trylock(m); }).join();
    EXPECT_EQ(fromOther, EBUSY);
    EXPECT_EQ(m->unlock(m), 0);
    std::thread([&] {
        fromOther = m->trylock(m);
        // Has to happen in the thread that took the lock, and before the mutex is freed below.
        m->unlock(m);
    }).join();
    EXPECT_EQ(fromOther, 0);
    m->free(m);  // the free slot gives the block back to the allocator
    EXPECT_EQ(a->usage(a), 0);
    RZ_MemAlloc_Free(&a, nullptr);
}

TEST(Locks, RWLockTryReadWhileWriterHoldsIsMinusOne) {
    RZ_RWLock* rw = RZ_RWLock_Create(nullptr);
    ASSERT_EQ(rw->wrlock(rw), 0);
    // Both start at 0, the value for success, so the -1 expected below must really come from the
    // calls. Unlike the mutex, this lock reports a refusal as -1 and not as EBUSY.
    int tryRead = 0, tryWrite = 0;
    std::thread([&] {
        tryRead = rw->tryrdlock(rw);
        tryWrite = rw->trywrlock(rw);
    }).join();
    EXPECT_EQ(tryRead, -1);
    EXPECT_EQ(tryWrite, -1);
    EXPECT_EQ(rw->unlock(rw), 0);
    // Readers share the lock; a writer is refused meanwhile.
    ASSERT_EQ(rw->rdlock(rw), 0);
    std::thread([&] {
        tryRead = rw->tryrdlock(rw);
        // Gives the second read lock back before the write attempt, so that the refusal is due to
        // the reader in the main thread alone. The check avoids unlocking something that was never
        // taken.
        if (tryRead == 0) {
            rw->unlock(rw);
        }
        tryWrite = rw->trywrlock(rw);
    }).join();
    EXPECT_EQ(tryRead, 0);
    EXPECT_EQ(tryWrite, -1);
    EXPECT_EQ(rw->unlock(rw), 0);
    RZ_RWLock_Free(&rw);
}

TEST(Locks, SemaphoreCountsAndTrywait) {
    RZ_Sem* sem = RZ_Sem_Create(nullptr, 0);
    // The error code is the return value itself, so callers need not look at errno.
    EXPECT_EQ(sem->trywait(sem), EAGAIN);
    EXPECT_EQ(sem->post(sem), 0);
    EXPECT_EQ(sem->post(sem), 0);
    // Two posts make 2. The trywait and the timed wait below take one each, which leaves the 0
    // checked at the end.
    EXPECT_EQ(sem->getValue(sem), 2);
    EXPECT_EQ(sem->trywait(sem), 0);
    EXPECT_EQ(sem->timedwait(sem, 1500), 0);  // a count is there: no wait
    EXPECT_EQ(sem->getValue(sem), 0);
    RZ_Sem_Free(&sem);
}

TEST(Locks, SemaphoreTimedWaitTimesOutAfterItsMilliseconds) {
    RZ_Sem* sem = RZ_Sem_Create(nullptr, 0);
    auto start = Clock::now();
    // 1500 ms is a second and a half, so both the whole seconds and the remainder must enter the
    // deadline for the bounds below to hold.
    EXPECT_EQ(sem->timedwait(sem, 1500), ETIMEDOUT);
    double took = SecondsSince(start);
    // The lower bound allows 50 ms for differences in measuring time; the upper one leaves room
    // for a busy machine.
    EXPECT_GE(took, 1.45);
    EXPECT_LT(took, 3.0);
    RZ_Sem_Free(&sem);
}

TEST(Locks, SemaphorePostFromAnotherThreadReleasesAtOnce) {
    RZ_Sem* sem = RZ_Sem_Create(nullptr, 0);
    // Tells the main thread that the waiter is running. The waiter may not have reached its wait
    // by then, but an early post stays in the count, so both orders give the same result.
    RZ_Sem* started = RZ_Sem_Create(nullptr, 0);
    for (unsigned int ms : {1500u, 0u}) {  // 0: wait without a limit
        SCOPED_TRACE(ms);
        auto waiter = std::async(std::launch::async, [&] {
            started->post(started);
            auto start = Clock::now();
            int ret = sem->timedwait(sem, ms);
            return std::make_pair(ret, SecondsSince(start));
        });
        ASSERT_EQ(started->timedwait(started, 0), 0);
        EXPECT_EQ(sem->post(sem), 0);
        auto [ret, took] = waiter.get();
        EXPECT_EQ(ret, 0);
        // Less than the 1500 ms limit, so the waiter was released by the post and not by running
        // out of time.
        EXPECT_LT(took, 1.0);
    }
    RZ_Sem_Free(&sem);
    RZ_Sem_Free(&started);
}

TEST(Locks, FailedInitialisationGivesNullAndReturnsTheBlock) {
    LogCapture log;
    AlignedBuffer buf(2048);
    RZ_Alloc* a = RZ_MemAlloc_Create(buf.data(), buf.len());
    // One failure for each of the three Create calls below, so the count has to change along with
    // them.
    rze_fault_fail_lock_inits(3);
    EXPECT_EQ(RZ_Mutex_Create(a), nullptr);
    EXPECT_EQ(RZ_RWLock_Create(a), nullptr);
    EXPECT_EQ(RZ_Sem_Create(a, 1), nullptr);
    // The memory taken for each object must be back in the allocator although its Create returned
    // null.
    EXPECT_EQ(a->usage(a), 0);
    EXPECT_TRUE(log.Has("RzEmbdded: Pthread Mutex Init Failed! Ret: 11.\n"));
    EXPECT_TRUE(
        log.Has("RzEmbedded src\\semaphore:RZ_Sem_Create: sem_init Failed. Ret: -1, "
                "Errno: 28"));
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.level, RZ_LOG_ALERT) << line.text;
    }
    RZ_MemAlloc_Free(&a, nullptr);
}

TEST(Locks, NullHandlesOfMutexAndSemaphoreAreSilent) {
    LogCapture log;
    // Two kinds of null are tried for each type: no address at all, and the address of a handle
    // that is null.
    RZ_Mutex_Free(nullptr);
    RZ_Mutex* m = nullptr;
    RZ_Mutex_Free(&m);
    RZ_Sem_Free(nullptr);
    RZ_Sem* s = nullptr;
    RZ_Sem_Free(&s);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(LocksDeathTest, NullReaderWriterHandleEndsTheProcess) {
    // In this style the child runs the test program afresh instead of going on from a fork, which
    // is the sturdier choice when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The log goes to standard output; the child sends it to standard error
    // so that the death test can read the assertion line.
    auto freeNull = [](bool nullAddress) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        RZ_RWLock* none = nullptr;
        RZ_RWLock_Free(nullAddress ? nullptr : &none);
    };
    // A regular expression, hence the escaped brackets. The digits after the @ are left open, so
    // the expectation does not depend on one fixed number.
    const char* line =
        "\"RZ_RWLock_Free\\(\\)\" Assertion Condition \\( \"RZ_Nil != RWLock_r && RZ_Nil != "
        "RWLock_r\\[0\\]\" \\) @ [0-9]+\\.";
    // Covers the missing address first and the null handle second; both must log the same
    // condition and exit with code 1.
    EXPECT_EXIT(freeNull(true), testing::ExitedWithCode(1), line);
    EXPECT_EXIT(freeNull(false), testing::ExitedWithCode(1), line);
}

}  // namespace
