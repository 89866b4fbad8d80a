// The allocators of RzEmbedded: the thread-safe allocator inside a
// caller's block (what the talk test builds over 4096 bytes) and the
// process-wide heap allocator, single-threaded behaviour. The threaded
// cases live in memalloc_threads_test.cc.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rz/memalloc.h"
#include "rz/strlist.h"
#include "rze_fault.h"
#include "rze_test_support.h"

namespace {

using rzetest::AlignedBuffer;
using rzetest::Expect;
using rzetest::LogCapture;

// Managed size of a plain arena over a buffer of len bytes: what the
// thread-safe allocator's max must report.
int ArenaMax(int len) {
    AlignedBuffer buf(static_cast<size_t>(len));
    RZ_Alloc* arena = RZ_Alloc_Create(buf.data(), buf.len());
    int max = arena->max(arena);
    RZ_Alloc_Free(&arena, nullptr);
    return max;
}

TEST(MemAlloc, SmallOrNullBlockFallsBackToProcessAllocatorSilently) {
    LogCapture log;
    unsigned char small[512];
    RZ_Alloc* a = RZ_MemAlloc_Create(small, sizeof small);
    EXPECT_EQ(a, RZ_MemAlloc_OS());
    EXPECT_EQ(RZ_MemAlloc_Create(nullptr, 4096), RZ_MemAlloc_OS());
    EXPECT_TRUE(log.Lines().empty());

    // Freeing the process-wide allocator gives 0, no block, and leaves the
    // caller's handle as it was.
    void* mem = small;
    EXPECT_EQ(RZ_MemAlloc_Free(&a, &mem), 0);
    EXPECT_EQ(a, RZ_MemAlloc_OS());
    EXPECT_EQ(mem, nullptr);
}

TEST(MemAlloc, FreshAllocatorReportsZeroUsageAndFreeHandsBackTheBlock) {
    AlignedBuffer buf(4096);
    RZ_Alloc* a = RZ_MemAlloc_Create(buf.data(), buf.len());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a, RZ_MemAlloc_OS());
    EXPECT_STREQ(a->typeName(a), "MemAllocator");
    EXPECT_EQ(a->threadsafe(a), 1);
    EXPECT_EQ(a->usage(a), 0);
    EXPECT_EQ(a->max(a), ArenaMax(4096));

    // One byte costs a 16-byte block and its 16-byte header.
    unsigned char* p = static_cast<unsigned char*>(a->alloc(a, 1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(a->usage(a), 32);
    EXPECT_EQ(a->length(a, p), 0);
    // The whole rounded block is zero-filled, not just the byte asked for.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(p[i], 0) << i;
    }
    int peakWithBlock = a->peak(a);
    EXPECT_LE(peakWithBlock, a->max(a));
    a->freep(a, p);
    EXPECT_EQ(a->usage(a), 0);
    EXPECT_EQ(a->peak(a), peakWithBlock);

    void* mem = nullptr;
    EXPECT_EQ(RZ_MemAlloc_Free(&a, &mem), 4096);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(mem, buf.data());
}

TEST(MemAlloc, OperationsOnTheArena) {
    AlignedBuffer buf(4096);
    RZ_Alloc* a = RZ_MemAlloc_Create(buf.data(), buf.len());
    ASSERT_NE(a, nullptr);

    char* s = a->strdup(a, "camera");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "camera");
    char* n = a->strndup(a, "camera", 3);
    EXPECT_STREQ(n, "cam");
    const unsigned char bytes[5] = {0, 1, 2, 0xFF, 4};
    void* m = a->memdup(a, bytes, sizeof bytes);
    EXPECT_EQ(std::memcmp(m, bytes, sizeof bytes), 0);

    char* grown = static_cast<char*>(a->realloc(a, s, 100));
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(grown, "camera");

    a->freep(a, grown);
    a->freep(a, n);
    a->freep(a, m);
    a->freep(a, nullptr);
    EXPECT_EQ(a->usage(a), 0);

    // The free slot releases the allocator without handing back the block.
    a->free(a);
}

TEST(MemAlloc, RzUtilsObjectsLiveOnIt) {
    AlignedBuffer buf(4096);
    RZ_Alloc* a = RZ_MemAlloc_Create(buf.data(), buf.len());
    RZ_StrList* list = RZ_StrList_Create(a);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->insert(list, 1, "model", "QV-IPC", 7), 0);
    EXPECT_EQ(list->count(list), 1);
    EXPECT_GT(a->usage(a), 0);
    RZ_StrList_Free(&list);
    EXPECT_EQ(a->usage(a), 0);
    EXPECT_EQ(RZ_MemAlloc_Free(&a, nullptr), 4096);
}

TEST(MemAlloc, FullArenaFailsOneRequestAndStaysUsable) {
    LogCapture log;
    AlignedBuffer buf(1024);
    RZ_Alloc* a = RZ_MemAlloc_Create(buf.data(), buf.len());
    ASSERT_NE(a, nullptr);
    std::string big(static_cast<size_t>(a->max(a)), 'x');
    EXPECT_EQ(a->strdup(a, big.c_str()), nullptr);
    EXPECT_TRUE(log.Contains("Allocator: Out of Memory for"));
    // The mutex was released on the failure path: the next call goes on.
    void* p = a->alloc(a, 64);
    EXPECT_NE(p, nullptr);
    a->freep(a, p);
    EXPECT_EQ(a->usage(a), 0);
    RZ_MemAlloc_Free(&a, nullptr);
}

TEST(MemAlloc, MutexFailureGivesNullAndTheWarning) {
    LogCapture log;
    AlignedBuffer buf(2048);
    rze_fault_fail_lock_inits(1);
    EXPECT_EQ(RZ_MemAlloc_Create(buf.data(), buf.len()), nullptr);
    EXPECT_TRUE(log.Has("RzEmbdded: Pthread Mutex Init Failed! Ret: 11.\n"));
    EXPECT_TRUE(log.Has(Expect("RZ_MemAlloc_Create", "(((void *)0)) != Privated->Mutex")));
    // The block is untouched by a later, working allocator.
    RZ_Alloc* a = RZ_MemAlloc_Create(buf.data(), buf.len());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->usage(a), 0);
    RZ_MemAlloc_Free(&a, nullptr);
}

TEST(MemAlloc, FreeRefusesNullAddressAndHandle) {
    LogCapture log;
    EXPECT_EQ(RZ_MemAlloc_Free(nullptr, nullptr), -1);
    RZ_Alloc* none = nullptr;
    EXPECT_EQ(RZ_MemAlloc_Free(&none, nullptr), -1);
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                               Expect("RZ_MemAlloc_Free", "(((void *)0)) != Alloctr_r"),
                               Expect("RZ_MemAlloc_Free", "(((void *)0)) != Alloctr_r[0]")}));
}

TEST(MemAllocOS, BlocksAreRoundedZeroFilledAndCounted) {
    RZ_Alloc* os = RZ_MemAlloc_OS();
    EXPECT_EQ(os, RZ_MemAlloc_OS());
    EXPECT_STREQ(os->typeName(os), "MemAllocator");
    EXPECT_EQ(os->threadsafe(os), 1);
    EXPECT_EQ(os->max(os), 0);

    int before = os->usage(os);
    unsigned char* p = static_cast<unsigned char*>(os->alloc(os, 17));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(os->usage(os) - before, 32);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(p[i], 0) << i;
    }
    EXPECT_GE(os->peak(os), os->usage(os));
    EXPECT_EQ(os->length(os, p), 0);

    std::memset(p, 'a', 17);
    unsigned char* q = static_cast<unsigned char*>(os->realloc(os, p, 40));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(os->usage(os) - before, 48);
    EXPECT_EQ(std::memcmp(q, std::string(17, 'a').data(), 17), 0);
    for (int i = 32; i < 48; ++i) {
        EXPECT_EQ(q[i], 0) << i;  // the grown part is cleared too
    }
    os->freep(os, q);
    EXPECT_EQ(os->usage(os), before);
}

TEST(MemAllocOS, Copies) {
    RZ_Alloc* os = RZ_MemAlloc_OS();
    int before = os->usage(os);
    char* s = os->strdup(os, "station");
    EXPECT_STREQ(s, "station");
    // strndup keeps the first n bytes of a longer text, and stops at the
    // end of a shorter one.
    char* n = os->strndup(os, "station", 4);
    EXPECT_STREQ(n, "stat");
    char* whole = os->strndup(os, "ab", 100);
    EXPECT_STREQ(whole, "ab");
    const char bytes[3] = {'x', 0, 'y'};
    char* m = static_cast<char*>(os->memdup(os, bytes, 3));
    EXPECT_EQ(std::memcmp(m, bytes, 3), 0);
    for (void* ptr : {static_cast<void*>(s), static_cast<void*>(n), static_cast<void*>(whole),
                      static_cast<void*>(m)}) {
        os->freep(os, ptr);
    }
    EXPECT_EQ(os->usage(os), before);
    // The free slot leaves the process-wide allocator alive.
    os->free(os);
    void* p = os->alloc(os, 8);
    EXPECT_NE(p, nullptr);
    os->freep(os, p);
}

TEST(MemAlloc, LibraryRevision) {
    EXPECT_EQ(RZ_Embedded_LibraryRevision(), 36);
}

}  // namespace
