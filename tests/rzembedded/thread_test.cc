// The thread pool: slots, stacks, names, stopping and joining, the dump,
// the supervisor's uptime and cleanup. Every test ends with
// RZ_Thread_GlobalCleanup, so each starts without a pool.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rz/memalloc.h"
#include "rz/thread.h"
#include "rze_fault.h"
#include "rze_test_support.h"

namespace {

using rzetest::Expect;
using rzetest::LogCapture;
using rzetest::SecondsSince;
using rzetest::WaitUntil;
using Clock = std::chrono::steady_clock;

// Drives the thread pool through its public calls and checks what comes back as return values, log
// texts and dump rows. A test starts routines with RZ_Thread_Create and hands them pointers to its
// own locals as uintptr_t words; the routines answer through promises, atomics or plain fields.
// The pool is shared by the whole process, so TearDown dismantles it even when an ASSERT has left
// the test early. TearDown runs after the locals of the test body are gone, so a routine must be
// finished with them before the body ends.
class ThreadPool : public testing::Test {
  protected:
    void TearDown() override { RZ_Thread_GlobalCleanup(); }

    // Busy slots as the dump shows them.
    static std::vector<RZ_ThreadDumpRow> Dump(int rows = 256) {
        std::vector<RZ_ThreadDumpRow> table(static_cast<size_t>(rows));
        // The 0xEE fill marks rows the dump did not write: their index reads 0xEEEEEEEE, far above
        // any real slot number. A zero fill would not do, because index 0 is the supervisor's row.
        std::memset(table.data(), 0xEE, table.size() * sizeof table[0]);
        int busy = RZ_Thread_Dump(table.data(), rows);
        std::vector<RZ_ThreadDumpRow> found;
        for (const auto& row : table) {
            if (row.index != 0xEEEEEEEEu) {
                found.push_back(row);
            }
        }
        // The returned count must agree with the rows actually written, so each use of this helper
        // checks the dump against itself as well.
        EXPECT_EQ(busy, static_cast<int>(found.size()));
        return found;
    }
};

// Runs until asked to stop, polling the stop flag between short sleeps.
int RunUntilStopped(RZ_Thread* self, int, uintptr_t*) {
    // Called by the routine on its own handle, terminate reports whether a stop was requested.
    // Called from another thread, the same function stops the routine and joins it, as
    // SuspendOutsideTheRoutineOnlyWarns shows.
    while (!self->terminate(self)) {
        self->suspend(self, 0, 5, 0);
    }
    return 0;
}

// argv[0]: std::promise<size_t>* receiving the stack size the OS gave.
int ReportStack(RZ_Thread*, int, uintptr_t* argv) {
    pthread_attr_t attr;
    size_t size = 0;
    // Asks the running thread for its real attributes rather than trusting the requested ones. If
    // the query fails, size stays 0 and is still sent, so the test fails on a comparison instead
    // of blocking on the future.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    reinterpret_cast<std::promise<size_t>*>(argv[0])->set_value(size);
    return 0;
}

TEST_F(ThreadPool, StackSizesAreClamped) {
    LogCapture log;
    // One case per outcome: 4096 is raised to 16384, 16777216 is cut to 8388608, 0 selects the
    // default of 1048576 without a warning, and 65536 lies in range and passes unchanged. The
    // warnings quote the size asked for, not the size given.
    struct Case {
        unsigned int asked;
        size_t given;
        const char* warning;
    } cases[] = {
        {4096, 16384, "Thread: Set Minimal Stack( Size = 4096 )."},
        {16 * 1024 * 1024, 8388608, "Thread: Set Maximal Stack( Size = 16777216 )."},
        {0, 1048576, nullptr},
        {65536, 65536, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        // Messages of the previous case must go, or its stack warning would break the check that
        // the last two cases log none.
        log.Clear();
        std::promise<size_t> stack;
        RZ_Thread* t = RZ_Thread_Create("stack", 0, c.asked, ReportStack, 1,
                                        reinterpret_cast<uintptr_t>(&stack));
        ASSERT_NE(t, nullptr);
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer's thread start enlarges small stacks for itself.
        EXPECT_GE(stack.get_future().get(), c.given);
#else
        EXPECT_EQ(stack.get_future().get(), c.given);
#endif
        // The free also waits for the routine to return, so the promise, which lives for one turn
        // of the loop, is not destroyed while set_value may still be using it.
        EXPECT_EQ(RZ_Thread_Free(&t), 0);
        if (c.warning != nullptr) {
            EXPECT_TRUE(log.Has(c.warning));
        } else {
            EXPECT_FALSE(log.Contains("Stack"));
        }
    }
}

TEST_F(ThreadPool, BacklogTwoRefusesTheThirdThread) {
    LogCapture log;
    ASSERT_EQ(RZ_Thread_GlobalStartup(nullptr, 2), 0);
    EXPECT_EQ(RZ_Thread_GlobalStartup(nullptr, 50), 0);  // the pool exists: unchanged
    // Three slots, slot 0 the supervisor's: two threads fit.
    RZ_Thread* first = RZ_Thread_Create("first", 0, 0, RunUntilStopped, 0);
    RZ_Thread* second = RZ_Thread_Create("second", 0, 0, RunUntilStopped, 0);
    RZ_Thread* third = RZ_Thread_Create("third", 0, 0, RunUntilStopped, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(third, nullptr);
    EXPECT_TRUE(log.Has("Thread: Allocate Failed."));
    // The supervisor and the two accepted threads; the refused creation leaves no row behind.
    EXPECT_EQ(Dump().size(), 3u);
    EXPECT_EQ(RZ_Thread_Free(&first), 0);
    EXPECT_EQ(first, nullptr);
    // The slot is free again once the routine has returned.
    RZ_Thread* again = RZ_Thread_Create("again", 0, 0, RunUntilStopped, 0);
    EXPECT_NE(again, nullptr);
    RZ_Thread_Free(&again);
    RZ_Thread_Free(&second);
}

TEST_F(ThreadPool, BacklogZeroAndBadArgumentsAreRefused) {
    LogCapture log;
    EXPECT_EQ(RZ_Thread_GlobalStartup(nullptr, 0), -1);
    EXPECT_EQ(RZ_Thread_Create("x", 0, 0, nullptr, 0), nullptr);
    // The limit is exclusive, so 31 words would be the most accepted. No words follow the 32 here,
    // so the count has to be refused before any word is read.
    EXPECT_EQ(RZ_Thread_Create("x", 0, 0, RunUntilStopped, 32), nullptr);
    EXPECT_EQ(RZ_Thread_Uptime(), 0u);  // none of them built a pool
    // The whole list is compared, so the order counts and an extra message fails the test. The
    // texts carry the checked condition after macro expansion, with NULL as ((void *)0) and the
    // limit as (32); rewording a condition in the pool changes them.
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                               Expect("RZ_Thread_GlobalStartup", "backlog > 0"),
                               Expect("RZ_Thread_Create", "(((void *)0)) != Func"),
                               Expect("RZ_Thread_Create", "argc < (32)"),
                           }));
}

int ReceiveWords(RZ_Thread*, int argc, uintptr_t* argv) {
    auto* result = reinterpret_cast<std::promise<std::vector<uintptr_t>>*>(argv[0]);
    // The words are copied out so the test can look at them after the routine has returned. Word 0
    // is the promise's own address, which is why the test compares words 1 and 2.
    result->set_value(std::vector<uintptr_t>(argv, argv + argc));
    return 0;
}

TEST_F(ThreadPool, DefaultPoolAndArgumentWords) {
    LogCapture log;
    std::promise<std::vector<uintptr_t>> words;
    // The extra words are given as full uintptr_t values, since a bare 7 would be an int.
    // UINTPTR_MAX has all bits set, so a word narrowed on its way would show.
    RZ_Thread* t = RZ_Thread_Create(nullptr, 0, 0, ReceiveWords, 3,
                                    reinterpret_cast<uintptr_t>(&words), uintptr_t{7}, UINTPTR_MAX);
    ASSERT_NE(t, nullptr);
    std::vector<uintptr_t> got = words.get_future().get();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], 7u);
    EXPECT_EQ(got[2], UINTPTR_MAX);
    EXPECT_TRUE(log.Has("Thread: Default Max Thread Backlog 128."));
    RZ_Thread_Free(&t);
    // 129 slots: asking for more rows fills no row beyond them.
    std::vector<RZ_ThreadDumpRow> rows(300);
    std::memset(rows.data(), 0xEE, rows.size() * sizeof rows[0]);
    RZ_Thread_Dump(rows.data(), 300);
    EXPECT_EQ(rows[0].index, 0u);  // the supervisor
    // A backlog of 128 plus the supervisor gives slots 0 to 128, so row 129 is the first that must
    // keep its fill.
    EXPECT_EQ(rows[129].index, 0xEEEEEEEEu);
}

// argv[0]: std::promise<void>* set right before a 10-second suspend;
// argv[1]: std::atomic<bool>* set when the suspend returned.
int SuspendTenSeconds(RZ_Thread* self, int, uintptr_t* argv) {
    // The test may call RZ_Thread_Free between this line and the suspend, so a stop that arrives
    // before the sleep begins has to end it too.
    reinterpret_cast<std::promise<void>*>(argv[0])->set_value();
    self->suspend(self, 10, 0, 0);
    reinterpret_cast<std::atomic<bool>*>(argv[1])->store(true);
    return 0;
}

TEST_F(ThreadPool, FreeEndsATenSecondSuspendAndWaitsForTheRoutine) {
    std::promise<void> suspending;
    std::atomic<bool> returned{false};
    RZ_Thread* t = RZ_Thread_Create("sleeper", 0, 0, SuspendTenSeconds, 2,
                                    reinterpret_cast<uintptr_t>(&suspending),
                                    reinterpret_cast<uintptr_t>(&returned));
    ASSERT_NE(t, nullptr);
    suspending.get_future().wait();
    // The clock starts after the routine has reported in, so thread start-up is not measured. One
    // second is far below the ten of the suspend, so passing means the sleep was cut short.
    auto start = Clock::now();
    EXPECT_EQ(RZ_Thread_Free(&t), 0);
    EXPECT_LT(SecondsSince(start), 1.0);
    EXPECT_TRUE(returned.load());  // joinable: Free returned after the routine
}

// argv[0]: std::future<void>* the routine waits on before it returns.
int WaitForRelease(RZ_Thread*, int, uintptr_t* argv) {
    // A uintptr_t carries no type, so this cast must match what the test passes: the address of a
    // std::shared_future<void>.
    reinterpret_cast<std::shared_future<void>*>(argv[0])->wait();
    return 0;
}

TEST_F(ThreadPool, FreeOfADetachedThreadReturnsAtOnce) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    RZ_Thread* t = RZ_Thread_Create("detached", 1, 0, WaitForRelease, 1,
                                    reinterpret_cast<uintptr_t>(&released));
    ASSERT_NE(t, nullptr);
    // The routine is still blocked and is released further down, so a free that waited for it
    // would hang here. The handle is given up at once, while the slot stays busy until the routine
    // returns.
    EXPECT_EQ(RZ_Thread_Free(&t), 0);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(Dump().size(), 2u);  // still running
    release.set_value();
    // This wait also protects the local future: the row disappears once the routine is done, and
    // after that the test may leave.
    EXPECT_TRUE(WaitUntil([] { return Dump().size() == 1u; }));
}

TEST_F(ThreadPool, FaultyFreesAreRefused) {
    LogCapture log;
    RZ_Thread* none = nullptr;
    // Without a pool the missing start-up is what gets reported, although the handle is null as
    // well. The null checks further down are reached once a pool exists.
    EXPECT_EQ(RZ_Thread_Free(&none), -1);
    EXPECT_TRUE(log.Has("Thread: RZ_Thread_GlobalStartup() First."));

    ASSERT_EQ(RZ_Thread_GlobalStartup(nullptr, 4), 0);
    // Drops the messages logged so far, because the comparison below expects exactly two.
    log.Clear();
    EXPECT_EQ(RZ_Thread_Free(nullptr), -1);
    EXPECT_EQ(RZ_Thread_Free(&none), -1);
    EXPECT_EQ(log.Texts(),
              (std::vector<std::string>{Expect("RZ_Thread_Free", "(((void *)0)) != Thread_r"),
                                        Expect("RZ_Thread_Free", "(((void *)0)) != Thread_r[0]")}));
}

// A routine that tries to free itself and reports the result.
int FreeMyself(RZ_Thread* self, int, uintptr_t* argv) {
    RZ_Thread* handle = self;
    // The refused free leaves the thread intact, so the routine can return normally and the test
    // can free it afterwards from outside.
    reinterpret_cast<std::promise<int>*>(argv[0])->set_value(RZ_Thread_Free(&handle));
    return 0;
}

TEST_F(ThreadPool, ARoutineCannotFreeItself) {
    LogCapture log;
    std::promise<int> result;
    RZ_Thread* t =
        RZ_Thread_Create("self", 0, 0, FreeMyself, 1, reinterpret_cast<uintptr_t>(&result));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(result.get_future().get(), -1);
    EXPECT_TRUE(log.Has(Expect("RZ_Thread_Free",
                               "!(0 != pthread_equal(pthread_self(), Privated->PThreadID) ? "
                               "(!(0)) : (0))")));
    EXPECT_EQ(RZ_Thread_Free(&t), 0);
}

// argv[0]: pthread_t* receiving the routine's OS thread identity.
int RecordIdentity(RZ_Thread*, int, uintptr_t* argv) {
    *reinterpret_cast<pthread_t*>(argv[0]) = pthread_self();
    return 0;
}

// Carries the handle in and the outcome back. The creator reads it after pthread_join, so the
// fields need no lock. The result starts at -2, which is neither the 0 of success nor the -1 of a
// refusal.
struct FreeFromThread {
    RZ_Thread* handle;
    pthread_t self;
    int result;
};

void* FreeHandleFromThread(void* arg) {
    auto* job = static_cast<FreeFromThread*>(arg);
    job->self = pthread_self();
    job->result = RZ_Thread_Free(&job->handle);
    return nullptr;
}

TEST_F(ThreadPool, AnEndedThreadsIdentityTakenByAnotherThreadIsNoSelfFree) {
    // The OS hands the identity of a joined thread to the next thread that
    // gets its stack; that thread is not the pool thread and may free it.
    constexpr size_t kStack = 65536;
    pthread_t ended{};
    RZ_Thread* t = RZ_Thread_Create("ended", 0, kStack, RecordIdentity, 1,
                                    reinterpret_cast<uintptr_t>(&ended));
    ASSERT_NE(t, nullptr);
    // Joins the OS thread but keeps the pool's handle valid, which sets up the case: a handle
    // whose recorded identity belongs to no living pool thread.
    EXPECT_EQ(t->terminate(t), 1);  // joined: the OS thread is gone

    FreeFromThread job{t, {}, -2};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The same stack size as the ended thread makes it likely that the C library reuses that stack
    // and with it the pthread_t. Reuse is not guaranteed.
    pthread_attr_setstacksize(&attr, kStack);
    pthread_t other;
    ASSERT_EQ(pthread_create(&other, &attr, FreeHandleFromThread, &job), 0);
    pthread_attr_destroy(&attr);
    pthread_join(other, nullptr);
    if (!pthread_equal(job.self, ended)) {
        RZ_Thread_Free(&t);
        GTEST_SKIP() << "the new thread got an identity of its own";
    }
    EXPECT_EQ(job.result, 0);
    EXPECT_EQ(job.handle, nullptr);
}

// Renames itself, then reports the name it read back and the OS name.
int RenameMyself(RZ_Thread* self, int, uintptr_t* argv) {
    // Held as a std::string, so the old name survives the renames below whatever they do to the
    // returned pointer.
    std::string before = self->name(self, nullptr);
    self->name(self, "AudioTalkWorkerNumberOne");
    std::string tooLong(32, 'x');
    self->name(self, tooLong.c_str());  // refused: over 31 characters
    // Linux thread names take 16 bytes with the terminator, so the 24 characters of the new name
    // are cut to the 15 of "AudioTalkWorker".
    char os[16] = {};
    pthread_getname_np(pthread_self(), os, sizeof os);
    auto* out = reinterpret_cast<std::promise<std::vector<std::string>>*>(argv[0]);
    out->set_value({before, self->name(self, nullptr), os});
    // Stays alive after reporting, so the test can still try a rename from outside and find the
    // name in the dump.
    while (!self->terminate(self)) {
        self->suspend(self, 0, 5, 0);
    }
    return 0;
}

TEST_F(ThreadPool, NamesDefaultToTheSlotAndOnlyTheThreadRenamesItself) {
    std::promise<std::vector<std::string>> names;
    RZ_Thread* t = RZ_Thread_Create("", 0, 0, RenameMyself, 1, reinterpret_cast<uintptr_t>(&names));
    ASSERT_NE(t, nullptr);
    std::vector<std::string> got = names.get_future().get();
    EXPECT_EQ(got[0], "Thread[1]");  // slot 0 is the supervisor's
    EXPECT_EQ(got[1], "AudioTalkWorkerNumberOne");
    EXPECT_EQ(got[2], "AudioTalkWorker");                           // the OS keeps 15 characters
    EXPECT_STREQ(t->name(t, "Other"), "AudioTalkWorkerNumberOne");  // not from outside
    auto rows = Dump();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_STREQ(rows[1].name, "AudioTalkWorkerNumberOne");
    RZ_Thread_Free(&t);
}

TEST_F(ThreadPool, SuspendOutsideTheRoutineOnlyWarns) {
    LogCapture log;
    RZ_Thread* t = RZ_Thread_Create("worker", 0, 0, RunUntilStopped, 0);
    ASSERT_NE(t, nullptr);
    auto start = Clock::now();
    t->suspend(t, 5, 0, 0);
    EXPECT_LT(SecondsSince(start), 1.0);
    EXPECT_TRUE(log.Has("Thread: Function RZ_Thread::suspend() MUST be Called in Routine."));
    EXPECT_EQ(t->terminate(t), 1);  // from outside: stops and joins
    // Terminate has already emptied the slot, leaving the supervisor's row, yet the handle still
    // has to be freed.
    EXPECT_EQ(Dump().size(), 1u);
    RZ_Thread_Free(&t);
}

TEST_F(ThreadPool, DumpRowsSitAtTheirSlots) {
    ASSERT_EQ(RZ_Thread_GlobalStartup(nullptr, 8), 0);
    RZ_Thread* a = RZ_Thread_Create("alpha", 0, 20000, RunUntilStopped, 0);
    RZ_Thread* b = RZ_Thread_Create("beta", 0, 0, RunUntilStopped, 0);
    RZ_Thread* c = RZ_Thread_Create("gamma", 0, 0, RunUntilStopped, 0);
    RZ_Thread_Free(&b);  // slot 2 becomes free
    // Waits until both remaining threads have left the creating state; otherwise the state check
    // on alpha's row could fail on a slow start.
    ASSERT_TRUE(WaitUntil([] {
        auto rows = Dump();
        return rows.size() == 3u && std::none_of(rows.begin(), rows.end(), [](const auto& row) {
                   return row.state == RZ_THREAD_STATE_CREATING;
               });
    }));

    RZ_ThreadDumpRow rows[9];
    std::memset(rows, 0xEE, sizeof rows);
    EXPECT_EQ(RZ_Thread_Dump(rows, 9), 3);
    EXPECT_STREQ(rows[0].name, "ThSupervisor");
    EXPECT_STREQ(rows[1].name, "alpha");
    EXPECT_EQ(rows[1].index, 1u);
    // Whole kilobytes, rounded down: 20000 / 1024 is 19.5, shown as 19. The size is above the
    // 16384 minimum, so it was not raised.
    EXPECT_EQ(rows[1].stackKB, 19u);
    EXPECT_EQ(rows[1].reserved, 0u);
    EXPECT_TRUE(rows[1].state == RZ_THREAD_STATE_RUNNING ||
                rows[1].state == RZ_THREAD_STATE_SUSPENDED);
    EXPECT_EQ(rows[2].index, 0xEEEEEEEEu);  // free slot: row untouched
    EXPECT_STREQ(rows[3].name, "gamma");
    EXPECT_EQ(rows[3].stackKB, 1024u);
    // Fewer rows than slots: only those rows are looked at.
    std::memset(rows, 0xEE, sizeof rows);
    // The count covers the rows offered, not the whole pool: the supervisor and alpha are counted,
    // gamma in slot 3 is not.
    EXPECT_EQ(RZ_Thread_Dump(rows, 2), 2);
    EXPECT_EQ(rows[2].index, 0xEEEEEEEEu);
    EXPECT_EQ(RZ_Thread_Dump(nullptr, 9), 0);
    EXPECT_EQ(RZ_Thread_Dump(rows, 0), 0);
    RZ_Thread_Free(&a);
    RZ_Thread_Free(&c);
}

TEST_F(ThreadPool, FailedStartFreesTheSlot) {
    LogCapture log;
    ASSERT_EQ(RZ_Thread_GlobalStartup(nullptr, 1), 0);
    // Armed after the start-up, so the single failure falls on "doomed" and not on the
    // supervisor's own thread. With a backlog of 1, "next" can succeed only if the failed creation
    // gave its slot back.
    rze_fault_fail_thread_starts(1);
    EXPECT_EQ(RZ_Thread_Create("doomed", 0, 0, RunUntilStopped, 0), nullptr);
    EXPECT_TRUE(
        log.Has("Thread: Create Thread Failed ( Error = 11, Message = Resource "
                "temporarily unavailable )."));
    EXPECT_TRUE(log.Has("Thread: Create Thread Failed."));
    RZ_Thread* t = RZ_Thread_Create("next", 0, 0, RunUntilStopped, 0);
    EXPECT_NE(t, nullptr);
    RZ_Thread_Free(&t);
}

int ReturnAtOnce(RZ_Thread*, int, uintptr_t*) {
    return 0;
}

TEST_F(ThreadPool, EndedJoinableThreadsSlotIsReused) {
    ASSERT_EQ(RZ_Thread_GlobalStartup(nullptr, 1), 0);  // one slot beside the supervisor
    for (int i = 0; i < 20; ++i) {
        // A returned routine no longer counts as busy even though nobody has joined it, so the
        // dump shows when the only slot may be taken again.
        ASSERT_TRUE(WaitUntil([] { return Dump().size() == 1u; }));
        // Never freed by the caller: the next creation joins it.
        ASSERT_NE(RZ_Thread_Create("short", 0, 0, ReturnAtOnce, 0), nullptr) << i;
    }
}

TEST_F(ThreadPool, FourCreatorsAtOnceNeverShareASlot) {
    ASSERT_EQ(RZ_Thread_GlobalStartup(nullptr, 40), 0);
    constexpr int kCreators = 4, kEach = 8;
    std::vector<RZ_Thread*> made(kCreators * kEach, nullptr);
    std::vector<std::thread> creators;
    for (int c = 0; c < kCreators; ++c) {
        creators.emplace_back([&, c] {
            for (int i = 0; i < kEach; ++i) {
                std::string name = "c" + std::to_string(c) + "-" + std::to_string(i);
                // Each creator writes its own range of eight entries, for example 8 to 15 for
                // creator 1, so the vector needs no lock. It was sized beforehand and does not
                // move.
                made[static_cast<size_t>(c * kEach + i)] =
                    RZ_Thread_Create(name.c_str(), 0, 0, RunUntilStopped, 0);
            }
        });
    }
    for (auto& t : creators) {
        t.join();
    }
    // Two creations sharing a slot would return the same handle and shrink the set. The 32 threads
    // fit the backlog of 40, so a null handle here would be a real failure.
    std::set<RZ_Thread*> distinct(made.begin(), made.end());
    EXPECT_EQ(distinct.size(), made.size());
    EXPECT_EQ(distinct.count(nullptr), 0u);
    auto rows = Dump();
    EXPECT_EQ(rows.size(), 1u + kCreators * kEach);
    std::set<std::string> names;
    for (const auto& row : rows) {
        names.insert(row.name);
    }
    EXPECT_EQ(names.size(), rows.size());
    for (RZ_Thread*& t : made) {
        EXPECT_EQ(RZ_Thread_Free(&t), 0);
    }
}

// argv[0]: std::atomic<int>* counting routines that saw the stop flag.
int CountStop(RZ_Thread* self, int, uintptr_t* argv) {
    while (!self->terminate(self)) {
        // An hour's sleep: the test can finish in reasonable time only if a stop request wakes the
        // suspend.
        self->suspend(self, 3600, 0, 0);
    }
    // Delays the count, so a cleanup that merely signals the routines and returns would be caught
    // with fewer than five.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a slow wind-down
    reinterpret_cast<std::atomic<int>*>(argv[0])->fetch_add(1);
    return 0;
}

TEST_F(ThreadPool, CleanupWaitsForEveryRoutine) {
    LogCapture log;
    std::atomic<int> stopped{0};
    for (int i = 0; i < 5; ++i) {
        // The remainder i % 2 alternates the detached flag: threads 0, 2 and 4 are joinable, 1 and
        // 3 detached. Cleanup has to wait for both kinds, also because they all write to the local
        // counter.
        ASSERT_NE(
            RZ_Thread_Create("w", i % 2, 0, CountStop, 1, reinterpret_cast<uintptr_t>(&stopped)),
            nullptr);
    }
    RZ_Thread_GlobalCleanup();
    EXPECT_EQ(stopped.load(), 5);
    EXPECT_TRUE(log.Has("Thread: Wait for Cleanup."));
    EXPECT_EQ(RZ_Thread_Uptime(), 0u);
    RZ_ThreadDumpRow row;
    EXPECT_EQ(RZ_Thread_Dump(&row, 1), 0);
    // A later start-up builds a new pool.
    ASSERT_EQ(RZ_Thread_GlobalStartup(nullptr, 2), 0);
    EXPECT_EQ(Dump().size(), 1u);
}

TEST_F(ThreadPool, UptimeAndAgeCountSeconds) {
    ASSERT_EQ(RZ_Thread_GlobalStartup(nullptr, 2), 0);
    EXPECT_EQ(RZ_Thread_Uptime(), 0u);
    auto start = Clock::now();
    ASSERT_TRUE(WaitUntil([] { return RZ_Thread_Uptime() >= 2; }));
    double took = SecondsSince(start);
    // Uptime counts whole seconds, so reaching 2 should take about two. The bounds leave room for
    // where the ticks fall and for polling delay.
    EXPECT_GT(took, 1.5);
    EXPECT_LT(took, 3.5);
    RZ_Thread* t = RZ_Thread_Create("young", 0, 0, RunUntilStopped, 0);
    // Age counts from the thread's own creation: the pool has been up for at least two seconds by
    // now, yet the new thread reports 0.
    EXPECT_EQ(t->age(t), 0u);
    EXPECT_EQ(RZ_ClockNano(), 0);
    RZ_Thread_Free(&t);
}

}  // namespace
