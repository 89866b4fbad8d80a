// The arena allocator: creation limits and LP64 figures, block choice,
// merging, realloc, counters, the dump, and the refusal of pointers that
// are not blocks of the arena.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "arena_map.h"
#include "rz/alloc.h"
#include "rzu_alloc.h"
#include "test_support.h"

namespace {

using rztest::ArenaBuffer;
using rztest::Captured;
using rztest::ExpectLine;
using rztest::LogLine;
using rztest::LogStateGuard;
using rztest::MapOf;
using rztest::MaskLineNumbers;

// Bytes in front of the managed area. Kept as an int because max, usage and length return int.
constexpr int kHeader = static_cast<int>(RZU_ALLOC_HEADER_BYTES);
// Each block costs this much beyond its rounded payload, and usage includes it.
constexpr int kEntryHeader = 16;

TEST(RzAlloc, RecordsAreThreeAddressesAndCountersRoundedToSixteen) {
    // The public record has fourteen operation slots.
    EXPECT_EQ(sizeof(RZ_Alloc), 14 * sizeof(void*));
    EXPECT_EQ(sizeof(ArenaEntry), 16u);
    // With both headers multiples of 16, each payload of an aligned buffer is 16-aligned too.
    EXPECT_EQ(kHeader % 16, 0);
    EXPECT_EQ(static_cast<size_t>(kHeader),
              (sizeof(AllocPrivated) + sizeof(RZ_Alloc) + 15) / 16 * 16);
}

TEST(RzAlloc, CreateRefusesShortOrMissingMemory) {
    LogStateGuard guard;
    ArenaBuffer buffer(1024);
    RZ_Alloc* a = nullptr;
    std::string out = Captured([&] { a = RZ_Alloc_Create(buffer.data(), 1023); });
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(MaskLineNumbers(out), ExpectLine("RZ_Alloc_Create", "len >= 1024"));
    // The length is large enough to pass, so the line can come from the null check alone.
    out = Captured([&] { a = RZ_Alloc_Create(nullptr, 4096); });
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(MaskLineNumbers(out), ExpectLine("RZ_Alloc_Create", "(((void *)0)) != mem"));
}

TEST(RzAlloc, ExactlyOneKiBManagesOneFreeEntry) {
    ArenaBuffer buffer(1024);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    ASSERT_NE(a, nullptr);
    // The handle points into the caller's buffer: the private record comes first, the public one
    // directly behind it.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(a), buffer.data() + sizeof(AllocPrivated));
    const int max = 1024 - kHeader;
    EXPECT_EQ(a->max(a), max);
    EXPECT_EQ(a->usage(a), 0);
    EXPECT_EQ(a->peak(a), 0);
    auto map = MapOf(a);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_FALSE(map[0].used);
    EXPECT_EQ(map[0].total, static_cast<unsigned>(max));
    EXPECT_EQ(map[0].header, reinterpret_cast<uintptr_t>(buffer.data() + kHeader));
    // The one free entry takes exactly max - 16 bytes, as an exact fit.
    void* all = a->alloc(a, max - kEntryHeader);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all, buffer.data() + kHeader + kEntryHeader);
    // Usage counts the header, so (max - 16) + 16 reaches max and the arena is full.
    EXPECT_EQ(a->usage(a), max);
    EXPECT_EQ(a->typeName(a), std::string("Allocator"));
    EXPECT_EQ(a->threadsafe(a), 0);
}

TEST(RzAlloc, MisalignedBlockStartsAtTheNextBoundary) {
    ArenaBuffer buffer(1030, 3);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    ASSERT_NE(a, nullptr);
    // The buffer starts 3 bytes past a boundary, and 13 more reach the next one.
    unsigned char* aligned = buffer.data() + 13;
    EXPECT_EQ(reinterpret_cast<unsigned char*>(a), aligned + sizeof(AllocPrivated));
    // 1030 - 13 leaves 1017 bytes, which is 63 * 16 + 9. The header is a multiple of 16, so the
    // last 9 bytes stay unused.
    EXPECT_EQ(a->max(a), (1030 - 13 - kHeader) / 16 * 16);
    void* memOut = nullptr;
    // Free gives back the length and address the arena was created with, not the aligned ones.
    EXPECT_EQ(RZ_Alloc_Free(&a, &memOut), 1030);
    EXPECT_EQ(memOut, buffer.data());
}

TEST(RzAlloc, ZeroByteRequestTakesAHeaderOnlyBlock) {
    ArenaBuffer buffer(2048);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    void* p = a->alloc(a, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(a->usage(a), kEntryHeader);
    EXPECT_EQ(a->length(a, p), 0);
    void* q = a->alloc(a, 1);
    EXPECT_EQ(a->length(a, q), 16);
    // 16 for the empty block, and 16 + 16 for the one-byte request, which rounds up to a full
    // grain.
    EXPECT_EQ(a->usage(a), kEntryHeader + 32);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 16, 0u);
}

TEST(RzAlloc, AllocClearsTheRequestedBytes) {
    ArenaBuffer buffer(2048);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    auto* p = static_cast<unsigned char*>(a->alloc(a, 100));
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(p[i], 0) << i;
    }
}

// Blocks are cut from the end, so the layout upwards is spacer, low, spacer, high. The 16-byte
// spacers stay in use and keep the two freed blocks from merging with each other or with the front
// entry. Both then fit 32 exactly, and high is taken first because it comes later in address
// order.
TEST(RzAlloc, LastExactFitWins) {
    ArenaBuffer buffer(4096);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    void* high = a->alloc(a, 32);
    a->alloc(a, 16);
    void* low = a->alloc(a, 32);
    a->alloc(a, 16);
    ASSERT_LT(low, high);  // blocks come from the end of the free entry
    a->freep(a, high);
    a->freep(a, low);
    EXPECT_EQ(a->alloc(a, 32), high);
    EXPECT_EQ(a->alloc(a, 32), low);
}

// Freeing leaves two entries of 64 payload bytes. The first request splits the lower one: 64 - 32
// - 16 = 16 bytes stay at low, the new header lies at low + 16 and its payload at low + 32. The
// last request takes 48 of the upper 64, which moves its header up to high itself and its payload
// to high + 16.
TEST(RzAlloc, EqualSurplusSplitsTheFirstAndTakesItsEnd) {
    ArenaBuffer buffer(4096);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    auto* high = static_cast<unsigned char*>(a->alloc(a, 64));
    a->alloc(a, 16);
    auto* low = static_cast<unsigned char*>(a->alloc(a, 64));
    a->alloc(a, 16);
    a->freep(a, high);
    a->freep(a, low);
    // Both surpluses are 32: the lower entry is split, the block at its end.
    EXPECT_EQ(a->alloc(a, 32), low + 32);
    // The lower entry now has a surplus of 0 for 16 bytes: an exact fit.
    EXPECT_EQ(a->alloc(a, 16), low);
    // Sixteen spare bytes leave a header-only free entry in front.
    EXPECT_EQ(a->alloc(a, 48), high + 16);
    auto map = MapOf(a);
    bool zeroSizeFree = false;
    for (const auto& e : map) {
        // An empty free entry still totals 16, its header, which sits where the header of high
        // used to be.
        zeroSizeFree |=
            !e.used && e.total == 16 && e.header == reinterpret_cast<uintptr_t>(high) - 16;
    }
    EXPECT_TRUE(zeroSizeFree);
}

TEST(RzAlloc, NeighboursMergeInEitherOrder) {
    // Freeing low first makes the second release join the entry below it; freeing high first makes
    // it join the entry above. These are separate steps for an allocator and both must give the
    // same map.
    for (bool lowFirst : {false, true}) {
        SCOPED_TRACE(lowFirst);
        ArenaBuffer buffer(4096);
        RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
        a->alloc(a, 16);  // keeps the pair away from the end
        auto* high = static_cast<unsigned char*>(a->alloc(a, 32));
        auto* low = static_cast<unsigned char*>(a->alloc(a, 48));
        a->alloc(a, 16);  // keeps the pair away from the front free entry
        const size_t entriesBefore = MapOf(a).size();
        a->freep(a, lowFirst ? low : high);
        a->freep(a, lowFirst ? high : low);
        auto map = MapOf(a);
        // The first release just marks an entry free and the count stays at five; the second turns
        // two entries into one.
        EXPECT_EQ(map.size(), entriesBefore - 1);
        bool merged = false;
        for (const auto& e : map) {
            merged |= !e.used && e.header == reinterpret_cast<uintptr_t>(low) - 16 &&
                      e.total == 32 + 48 + 2 * 16;
        }
        EXPECT_TRUE(merged);
        // The merged entry is one exact fit covering both headers.
        EXPECT_EQ(a->alloc(a, 32 + 48 + 16), low);
    }
}

TEST(RzAlloc, FreeingEverythingLeavesOneEntry) {
    ArenaBuffer buffer(4096);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    void* blocks[8];
    for (int i = 0; i < 8; ++i) {
        // Payloads of 16 to 128 bytes, already whole grains: 576 bytes and eight headers of 16
        // make a usage of 704.
        blocks[i] = a->alloc(a, 16 * (i + 1));
    }
    EXPECT_EQ(a->peak(a), a->usage(a));
    // This order meets each kind of release: block 3 has no free neighbour, block 1 has one, and
    // blocks 6, 2 and 4 have one on both sides.
    for (int i : {3, 0, 7, 5, 1, 6, 2, 4}) {
        a->freep(a, blocks[i]);
    }
    EXPECT_EQ(a->usage(a), 0);
    EXPECT_GT(a->peak(a), 0);
    auto map = MapOf(a);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[0].total, static_cast<unsigned>(a->max(a)));
}

TEST(RzAlloc, ReallocKeepsOrMovesTheBlock) {
    ArenaBuffer buffer(4096);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    // 20 bytes round to 32, which is why the realloc to 32 below stays in place.
    auto* p = static_cast<char*>(a->alloc(a, 20));
    std::strcpy(p, "hello");
    EXPECT_EQ(a->realloc(a, p, 32), p);  // within the rounded size
    EXPECT_EQ(a->realloc(a, p, 1), p);
    auto* q = static_cast<char*>(a->realloc(a, p, 100));
    ASSERT_NE(q, p);
    EXPECT_STREQ(q, "hello");
    EXPECT_EQ(a->length(a, p), -1);  // the old block is free
    // 100 rounds up to 112. The usage below is that one block and its header, so the move has
    // released the old one.
    EXPECT_EQ(a->length(a, q), 112);
    EXPECT_EQ(a->usage(a), 112 + 16);
    // No room: null, the old block stays.
    LogStateGuard guard;
    // Silences the out-of-memory line the next call would print.
    RZ_Log()->setLevel(RZ_LOG_NONE);
    EXPECT_EQ(a->realloc(a, q, 100000), nullptr);
    EXPECT_STREQ(q, "hello");
    EXPECT_EQ(a->length(a, q), 112);
    // A null pointer acts as alloc.
    EXPECT_NE(a->realloc(a, nullptr, 8), nullptr);
}

TEST(RzAlloc, StringAndMemoryCopies) {
    ArenaBuffer buffer(4096);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    char* s = a->strdup(a, "camera");
    EXPECT_STREQ(s, "camera");
    // Six characters and the terminator are 7 bytes, rounded to 16.
    EXPECT_EQ(a->length(a, s), 16);
    char* t = a->strndup(a, "camera", 3);
    EXPECT_STREQ(t, "cam");
    // A limit beyond the end of the text stops at its terminator and does not read 100 bytes.
    char* u = a->strndup(a, "cam", 100);
    EXPECT_STREQ(u, "cam");
    // The leading zero shows that memdup goes by the given length; a string copy would stop at the
    // first byte.
    const unsigned char bytes[] = {0, 1, 2, 0xFF};
    auto* m = static_cast<unsigned char*>(a->memdup(a, bytes, sizeof bytes));
    EXPECT_EQ(std::memcmp(m, bytes, sizeof bytes), 0);
    EXPECT_EQ(a->length(a, m), 16);
}

TEST(RzAlloc, OutOfMemoryLeavesTheArenaUnchanged) {
    LogStateGuard guard;
    ArenaBuffer buffer(1024);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    a->alloc(a, 100);
    auto before = MapOf(a);
    int usage = a->usage(a);
    std::string out = Captured([&] { EXPECT_EQ(a->alloc(a, 1000), nullptr); });
    // The message names the rounded payload, 1008 for 1000 bytes, without the header.
    EXPECT_EQ(out, LogLine(RZ_LOG_ERROR, "Allocator: Out of Memory for 1008B."));
    EXPECT_EQ(MapOf(a), before);
    EXPECT_EQ(a->usage(a), usage);
}

TEST(RzAlloc, FreeReturnsLengthAndMemoryEvenWithBlocksInUse) {
    ArenaBuffer buffer(2000);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    a->alloc(a, 64);
    RZ_Alloc* copy = a;
    // Takes the handle by value, so it cannot set the caller's pointer to null. The arena stays
    // usable, and RZ_Alloc_Free below still returns its length and memory.
    a->free(a);  // the header's free: the caller's handle keeps its value
    EXPECT_EQ(a, copy);
    void* mem = nullptr;
    // Gets the address of the handle and therefore can clear it, even though a block is still in
    // use.
    EXPECT_EQ(RZ_Alloc_Free(&a, &mem), 2000);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(mem, buffer.data());
    EXPECT_EQ(RZ_Utils_LibraryRevision(), 29);
}

TEST(RzAlloc, ArgumentChecksLogTheirCondition) {
    LogStateGuard guard;
    ArenaBuffer buffer(2048);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    // One call with the exact output it should give; an empty line means the call is silent.
    // Releasing a null pointer is such a case. For length, a null handle gives 0 and a line, while
    // a null pointer gives -1 and no line.
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string line;
    } cases[] = {
        {"free null address", [] { EXPECT_EQ(RZ_Alloc_Free(nullptr, nullptr), -1); },
         ExpectLine("RZ_Alloc_Free", "(((void *)0)) != Allocator_r")},
        {"free null handle",
         [] {
             // The address is valid but the handle in it is null, so the first check passes and
             // the second one reports.
             RZ_Alloc* none = nullptr;
             EXPECT_EQ(RZ_Alloc_Free(&none, nullptr), -1);
         },
         ExpectLine("RZ_Alloc_Free", "(((void *)0)) != Allocator_r[0]")},
        {"alloc null handle", [a] { EXPECT_EQ(a->alloc(nullptr, 4), nullptr); },
         ExpectLine("Allocator_alloc_", "(((void *)0)) != Public")},
        {"strdup null text", [a] { EXPECT_EQ(a->strdup(a, nullptr), nullptr); },
         ExpectLine("Allocator_strdup", "(((void *)0)) != str")},
        {"strndup null text", [a] { EXPECT_EQ(a->strndup(a, nullptr, 3), nullptr); },
         ExpectLine("Allocator_strndup", "(((void *)0)) != str")},
        {"freep null handle", [a] { a->freep(nullptr, nullptr); },
         ExpectLine("Allocator_freep", "(((void *)0)) != Public")},
        {"length null handle", [a] { EXPECT_EQ(a->length(nullptr, nullptr), 0); },
         ExpectLine("Allocator_length", "(((void *)0)) != Public")},
        {"freep null pointer", [a] { a->freep(a, nullptr); }, ""},
        {"length null pointer", [a] { EXPECT_EQ(a->length(a, nullptr), -1); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MaskLineNumbers(Captured(c.call)), c.line);
    }
}

TEST(RzAlloc, ForeignPointersAreRefusedBeforeAnyWrite) {
    LogStateGuard guard;
    ArenaBuffer buffer(2048);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    auto* p = static_cast<unsigned char*>(a->alloc(a, 64));
    auto* q = static_cast<unsigned char*>(a->alloc(a, 64));
    const std::string magic = LogLine(RZ_LOG_ALERT, "Alloctr: Block Magic Error.");
    int outside = 0;
    // Each pointer fails for another reason: p + 8 is not a multiple of 16 into the area, p + 32
    // is but has payload in front of it instead of a header, and buffer.data() lies in the
    // allocator's own records.
    struct Case {
        const char* name;
        void* ptr;
    } cases[] = {
        {"outside the area", &outside},
        {"off the grid", p + 8},
        {"inside a payload, on the grid", p + 32},
        {"before the first entry", buffer.data()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = MapOf(a);
        int usage = a->usage(a);
        EXPECT_EQ(Captured([&] { a->freep(a, c.ptr); }), magic);
        // A refused pointer must not be treated like null, which would allocate: the result is
        // null and the map stays the same.
        EXPECT_EQ(Captured([&] { EXPECT_EQ(a->realloc(a, c.ptr, 512), nullptr); }), magic);
        EXPECT_EQ(MapOf(a), before);
        EXPECT_EQ(a->usage(a), usage);
    }
    EXPECT_EQ(Captured([&] { EXPECT_EQ(a->length(a, &outside), -1); }), magic);
    // A double release is refused the same way and changes no counter.
    a->freep(a, q);
    // Read after the first release, so that the comparison isolates the second one.
    int usage = a->usage(a);
    EXPECT_EQ(Captured([&] { a->freep(a, q); }), magic);
    EXPECT_EQ(a->usage(a), usage);
    // A freed block gives -1 without a line, unlike the pointer outside the area above.
    EXPECT_EQ(Captured([&] { EXPECT_EQ(a->length(a, q), -1); }), "");
}

TEST(RzAlloc, CorruptedHeadersGiveTheMagicError) {
    LogStateGuard guard;
    ArenaBuffer buffer(2048);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    auto* p = static_cast<unsigned char*>(a->alloc(a, 64));
    const std::string magic = LogLine(RZ_LOG_ALERT, "Alloctr: Block Magic Error.");
    // A used header overwritten (say by an underrun of the block before).
    std::memset(p - 16, 0x41, 4);
    // The entry's header is the 16 bytes before the payload, with the magic at its start, so
    // overwriting 4 bytes there is enough to refuse the release.
    EXPECT_EQ(Captured([&] { a->freep(a, p); }), magic);
    EXPECT_EQ(Captured([&] { EXPECT_EQ(a->length(a, p), -1); }), "");
    // The front free entry's header overwritten: allocation fails.
    unsigned char* front = buffer.data() + kHeader;
    // The free entry at the lowest address is the one a request of 16 would be cut from, so the
    // damage is met during the search.
    std::memset(front, 0, 4);
    EXPECT_EQ(Captured([&] { EXPECT_EQ(a->alloc(a, 16), nullptr); }), magic);
}

TEST(RzAllocDeathTest, DumpOfACorruptedArenaEndsTheProcess) {
    ArenaBuffer buffer(2048);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    auto* p = static_cast<unsigned char*>(a->alloc(a, 64));
    // Breaks the magic of the used entry, which the dump checks while walking the area.
    std::memset(p - 16, 0, 4);
    // The statement runs in a child process, so the arena here survives for the second half.
    // EXPECT_EXIT matches against standard error, hence the dup2: the assertion line goes to
    // standard output.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            a->dump(a);
        },
        testing::ExitedWithCode(1),
        "\\[ alert\\] \"rzu_arena_dump\\(\\)\" Assertion Condition \\( \"ENTRY_MAGIC == "
        "Addr.Entry->magic\" \\) @ [0-9]+\\.");
    // A size that runs past the end of the area.
    reinterpret_cast<ArenaEntry*>(p - 16)->magic = ENTRY_MAGIC;
    // With the magic repaired the walk gets past this entry, but 4096 is more than the whole
    // 2048-byte buffer. The walk ends beyond the area, and the closing comparison with its end
    // fails.
    reinterpret_cast<ArenaEntry*>(p - 16)->size = 4096;
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            a->dump(a);
        },
        testing::ExitedWithCode(1),
        "Assertion Condition \\( \"Addr.bytes == Privated->Mem.end\" \\) @ [0-9]+\\.");
}

TEST(RzAllocDeathTest, CountersOfANullHandleAreBrokenInvariants) {
    ArenaBuffer buffer(1024);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    // These slots share one signature, so a list can hold them. Unlike alloc or length, which log
    // and return a value for a null handle, they end the process.
    for (auto slot : {a->max, a->peak, a->usage}) {
        EXPECT_EXIT(
            {
                dup2(STDERR_FILENO, STDOUT_FILENO);
                slot(nullptr);
            },
            testing::ExitedWithCode(1), "Assertion Condition \\( \"RZ_Nil != Public\" \\)");
    }
}

// The requests cost 128, 16 and 32 bytes with their headers and get the numbers 1 to 3. Number 2
// is then freed between two used neighbours, so it stays as a separate 16-byte entry and the usage
// is 128 + 32 = 160.
TEST(RzAlloc, DumpGolden) {
    ArenaBuffer buffer(1024);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    a->alloc(a, 100);
    void* p = a->alloc(a, 0);
    a->alloc(a, 16);
    a->freep(a, p);
    const int max = a->max(a);
    char head[1024];
    std::snprintf(head, sizeof head,
                  "\r\n\033[1;37m\tAssigned Memory (ADDR)\r\n\t|%18s|\r\n\t|<- %-12x ->|\r\n"
                  "\t+------------------+\r\n\t||%16s||\r\n\t++----------------++\r\n"
                  "\t |<- %-10x ->|\r\n\t |%16s|\r\n\t Duty Memory (ADDR)\r\n\r\n\r\n"
                  "\t %16s : #%08xB,%dB\r\n\t %16s : #%08xB,%dB\r\n\t %16s : %.3f%%\r\n"
                  "\033[0m\r\n\r\n",
                  "", 1024, "", max, "", "Memory usage", 160, 160, "Memory Free", max, max,
                  "Precentage", static_cast<double>(160.0f * 100 / static_cast<float>(max)));
    auto freeLine = [](unsigned total) {
        char line[128];
        std::snprintf(line, sizeof line, "\t%8s\t\033[1;44m #ADDR, #ADDR  \033[0m #%08xB,%uB\r\n",
                      "", total, total);
        return std::string(line);
    };
    auto usedLine = [](int seq, unsigned total) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "\t%-8d\t\033[1;2;41m #ADDR, #ADDR  \033[0m #%08xB,%uB\r\n", seq, total,
                      total);
        return std::string(line);
    };
    // In address order, so the newest block comes before the oldest. The totals add up to the
    // whole area: (max - 176) + 32 + 16 + 128 = max.
    std::string expected = std::string(head) + freeLine(max - 160 - 16) + usedLine(3, 32) +
                           freeLine(16) + usedLine(1, 128) + "\r\n\r\n";
    // The addresses change from run to run, so they are masked as ADDR before the comparison.
    EXPECT_EQ(rztest::MaskAddresses(Captured([a] { a->dump(a); })), expected);
}

}  // namespace
