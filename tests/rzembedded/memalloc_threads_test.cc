// The allocators under several threads at once: the thread-safe
// allocator keeps its arena whole while 8 threads allocate and free, and
// a request that fails on a full arena leaves the lock free for the
// others.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "rz/memalloc.h"
#include "rze_test_support.h"

namespace {

using rzetest::AlignedBuffer;

// Each thread fills its blocks with its own letter, thread 0 with 'A' and thread 7 with 'H', so
// two overlapping blocks can show up as a foreign first byte when the owner frees one. The threads
// only count problems in atomics; the expectations run after the joins.
TEST(MemAllocThreads, EightThreadsShareOneAllocator) {
    AlignedBuffer buf(64 * 1024);
    RZ_Alloc* a = RZ_MemAlloc_Create(buf.data(), buf.len());
    ASSERT_NE(a, nullptr);
    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    std::atomic<int> corrupted{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<unsigned char*> mine;
            for (int i = 0; i < kRounds; ++i) {
                // Sizes stay within 1 to 200: thread 0 starts with 1, 8, 15 and thread 1 with 14.
                // A size is never 0, so reading the first byte later is valid.
                size_t size = static_cast<size_t>(1 + (i * 7 + t * 13) % 200);
                auto* p = static_cast<unsigned char*>(a->alloc(a, size));
                if (p == nullptr) {
                    ++failed;
                    continue;
                }
                std::memset(p, 'A' + t, size);
                mine.push_back(p);
                // The fifth block pushes out the oldest, so 8 threads hold at most 40 blocks,
                // roughly 9 KB with headers in a 64 KB arena. That is why no request is expected
                // to fail.
                if (mine.size() > 4) {  // keep a few blocks alive while others work
                    unsigned char* old = mine.front();
                    mine.erase(mine.begin());
                    if (old[0] != 'A' + t) {
                        ++corrupted;
                    }
                    a->freep(a, old);
                }
                if (i % 50 == 0) {
                    char* s = a->strdup(a, "G.711");
                    if (s == nullptr || std::strcmp(s, "G.711") != 0) {
                        ++corrupted;
                    }
                    a->freep(a, s);
                }
            }
            // The blocks still held must go back too, or the usage would not return to 0.
            for (unsigned char* p : mine) {
                if (p[0] != 'A' + t) {
                    ++corrupted;
                }
                a->freep(a, p);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(corrupted.load(), 0);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(a->usage(a), 0);
    EXPECT_LE(a->peak(a), a->max(a));
    EXPECT_EQ(RZ_MemAlloc_Free(&a, nullptr), 64 * 1024);
}

TEST(MemAllocThreads, FailedStrdupOnFullArenaLeavesOthersWorking) {
    RZ_Log()->setLevel(RZ_LOG_NONE);  // the out-of-memory lines are expected
    AlignedBuffer buf(4096);
    RZ_Alloc* a = RZ_MemAlloc_Create(buf.data(), buf.len());
    ASSERT_NE(a, nullptr);
    // With its terminator this text needs more than the whole arena manages, so the copy fails
    // whatever the other threads hold.
    std::string tooLong(static_cast<size_t>(a->max(a)), 'x');
    std::atomic<int> unexpected{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
            if (a->strdup(a, tooLong.c_str()) != nullptr) {
                ++unexpected;
            }
        }
    });
    // If the failing copy kept the lock, these threads would block in strdup and the joins would
    // never return.
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                char* s = a->strdup(a, "admin");
                if (s == nullptr) {
                    ++unexpected;
                    continue;
                }
                a->freep(a, s);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Only after the joins, when no thread can log a failure any more.
    RZ_Log()->setLevel(RZ_LOG_WARN);
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(a->usage(a), 0);
    RZ_MemAlloc_Free(&a, nullptr);
}

TEST(MemAllocThreads, ProcessAllocatorTotalsStayExact) {
    RZ_Alloc* os = RZ_MemAlloc_OS();
    int before = os->usage(os);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([os] {
            for (int i = 0; i < 500; ++i) {
                // Sizes include 0, and the second request may grow or shrink the block: round 70
                // goes from 6 to 71 bytes, round 110 from 46 to 11.
                void* p = os->alloc(os, static_cast<size_t>(i % 64));
                p = os->realloc(os, p, static_cast<size_t>(i % 100 + 1));
                os->freep(os, p);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(os->usage(os), before);
    // Even a one-byte block counts as 16 after rounding.
    EXPECT_GE(os->peak(os), before + 16);
}

}  // namespace
