// String list and blob stack: keys and trimming, duplicates and overwrite,
// the value hand-over rule, takeKey's buffer rule, stack ends and peeking.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "arena_map.h"
#include "rz/stack.h"
#include "rz/strlist.h"
#include "test_support.h"

namespace {

using rztest::ArenaBuffer;
using rztest::Captured;
using rztest::ExpectLine;
using rztest::LogLine;
using rztest::LogStateGuard;
using rztest::MaskLineNumbers;

// Exercises the string list and the blob stack, both built on an RZ_Alloc arena over a local
// buffer, so that usage(a) shows whether an operation gave back its memory. Each fixture builds
// buffer, arena and container in member order, and the tests call through the object's function
// pointers with the object as first argument. The list tests centre on who owns a returned value:
// the caller's buffer if it is large enough, otherwise the entry itself. The stack tests cover
// both ends, peeking by position and short buffers. Refused calls are checked by their result and
// by the log line they print.
class StrList : public testing::Test {
  protected:
    ArenaBuffer buffer{1 << 16};
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    RZ_StrList* list = RZ_StrList_Create(a);

    // The length is passed without a terminator, and by default a second entry with the same key
    // is added rather than replacing the first.
    int Insert(const char* key, const std::string& value, int overwrite = 0) {
        return list->insert(list, overwrite, key, value.data(),
                            static_cast<unsigned>(value.size()));
    }
    std::string ValueOf(const char* key) {
        char buf[256];
        int len = sizeof buf;
        const char* value = nullptr;
        if (list->indexOfKey(list, key, &value, buf, &len) != 0) {
            return "<none>";
        }
        return std::string(value, static_cast<size_t>(len));
    }
};

TEST_F(StrList, DuplicatesAndOverwrite) {
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Insert("a", "1"), 0);
    EXPECT_EQ(Insert("b", "2"), 0);
    EXPECT_EQ(Insert("a", "3"), 0);
    EXPECT_EQ(list->count(list), 3);
    // hasKey answers the number of entries with the key, not just yes or no.
    EXPECT_EQ(list->hasKey(list, "a"), 2);
    EXPECT_EQ(ValueOf("a"), "1");
    // Overwrite deletes the first "a" only and appends the new entry.
    EXPECT_EQ(Insert("a", "4", 1), 0);
    const char* keys[3];
    std::string values[3];
    for (int i = 0; i < 3; ++i) {
        const char* value = nullptr;
        int len = 0;  // too small: the entry's own bytes, length untouched
        ASSERT_EQ(list->indexOf(list, i, &keys[i], &value, nullptr, &len), 0);
        EXPECT_EQ(len, 0);
        values[i] = value;  // values carry a NUL behind their bytes
    }
    EXPECT_STREQ(keys[0], "b");
    EXPECT_STREQ(keys[1], "a");
    EXPECT_STREQ(keys[2], "a");
    EXPECT_EQ(values[1] + values[2], "34");
    // Valid indexes run from 0 to count - 1. The out pointers may be null here, as the index is
    // refused.
    EXPECT_EQ(list->indexOf(list, 3, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(list->indexOf(list, -1, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST_F(StrList, OverwriteWithTheEntrysOwnBytes) {
    // Re-inserting an entry's value (as indexOf hands it out, no buffer) moves
    // it to the end; the bytes must be copied before the old entry goes.
    ASSERT_EQ(Insert("a", "hello"), 0);
    ASSERT_EQ(Insert("b", "world"), 0);
    // Each pass moves one entry to the end: a, b becomes b, a and then a, b again. Both words have
    // 5 bytes, hence the fixed length below.
    for (const char* key : {"a", "b"}) {
        SCOPED_TRACE(key);
        const char* value = nullptr;
        ASSERT_EQ(list->indexOfKey(list, key, &value, nullptr, nullptr), 0);
        // Copied into a string of its own, since value points into the entry that the next insert
        // deletes.
        std::string before = value;
        EXPECT_EQ(list->insert(list, 1, key, value, 5), 0);
        EXPECT_EQ(ValueOf(key), before);
    }
    EXPECT_EQ(list->count(list), 2);
    EXPECT_EQ(list->hasKey(list, "a"), 1);
    // No room for the new entry: the one it would overwrite stays.
    LogStateGuard guard;
    RZ_Log()->setLevel(RZ_LOG_NONE);
    std::vector<void*> fillers;  // leave no free entry that holds a node
    // Goes from large to small, taking each size until the arena refuses it, so that the remaining
    // gaps are too small even for a 96-byte block.
    for (size_t size : {4096, 512, 96}) {
        while (void* block = a->alloc(a, size)) {
            fillers.push_back(block);
        }
    }
    // The insert must allocate first and delete afterwards. In the other order a failed allocation
    // would lose the old value.
    EXPECT_EQ(Insert("a", "replacement", 1), -1);
    EXPECT_EQ(ValueOf("a"), "hello");
    EXPECT_EQ(list->count(list), 2);
    // The fillers are freed by hand because only this test knows of them.
    for (void* block : fillers) {
        a->freep(a, block);
    }
}

// Trimming applies both when a key is stored and when it is looked up, so "  a ", "a   " and " a"
// all name one entry.
TEST_F(StrList, KeysAreTrimmed) {
    EXPECT_EQ(Insert("  a ", "x"), 0);
    EXPECT_EQ(ValueOf("a"), "x");
    EXPECT_EQ(list->hasKey(list, "a   "), 1);
    EXPECT_EQ(list->remove(list, " a"), 0);
    EXPECT_EQ(list->count(list), 0);
    // 1024 characters are cut to 1023; longer keys count as empty.
    std::string longKey(1024, 'k');
    EXPECT_EQ(Insert(longKey.c_str(), "v"), 0);
    EXPECT_EQ(ValueOf(std::string(1023, 'k').c_str()), "v");
    LogStateGuard guard;
    RZ_Log()->setLevel(RZ_LOG_NONE);
    // An empty key is refused, so 1025 characters give -1 instead of a shortened key. The log is
    // silenced because the refusal prints a line.
    EXPECT_EQ(Insert(std::string(1025, 'k').c_str(), "v"), -1);
}

// The buffer's len is both input and output: the room on entry, the value's length after a copy.
// The three cases are too small, exact and roomy.
TEST_F(StrList, ValueHandOver) {
    ASSERT_EQ(Insert("k", "hello"), 0);
    char buf[8] = "zzzzzzz";
    const char* value = nullptr;
    int len = 2;  // too small for five bytes
    ASSERT_EQ(list->indexOfKey(list, "k", &value, buf, &len), 0);
    // With too little room the caller gets a pointer into the entry, while buf and len stay as
    // they were. Comparing value with buf tells the two outcomes apart.
    EXPECT_NE(value, buf);
    EXPECT_STREQ(value, "hello");
    EXPECT_EQ(len, 2);
    EXPECT_STREQ(buf, "zzzzzzz");
    len = 5;  // exactly the length: copied, no terminator written
    ASSERT_EQ(list->indexOfKey(list, "k", &value, buf, &len), 0);
    EXPECT_EQ(value, buf);
    // Five bytes overwrite the first five z, and the two left behind show that no terminator was
    // added.
    EXPECT_EQ(std::string(buf, 7), "hellozz");
    len = 8;
    ASSERT_EQ(list->indexOfKey(list, "k", &value, buf, &len), 0);
    // buf held "hellozz" before this call, so the comparison passes only if a terminator was
    // written this time.
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(len, 5);
    EXPECT_EQ(list->indexOfKey(list, "missing", &value, buf, &len), -1);
}

// takeKey returns the value and removes the entry in one call. A refusal must leave the entry in
// place, which the count of 1 confirms.
TEST_F(StrList, TakeKeyNeedsABufferThatHoldsTheValue) {
    ASSERT_EQ(Insert("k", "hello"), 0);
    const char* value = nullptr;
    char buf[16];
    int len = 4;
    // A pointer into the entry would dangle once it is removed: refused.
    EXPECT_EQ(list->takeKey(list, "k", &value, buf, &len), -1);
    EXPECT_EQ(list->takeKey(list, "k", &value, nullptr, nullptr), -1);
    EXPECT_EQ(list->count(list), 1);
    len = sizeof buf;
    EXPECT_EQ(list->takeKey(list, "k", &value, buf, &len), 0);
    EXPECT_EQ(value, buf);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(len, 5);
    EXPECT_EQ(list->count(list), 0);
    // The room is enough this time; the call fails because the key is gone.
    EXPECT_EQ(list->takeKey(list, "k", &value, buf, &len), -1);
}

TEST_F(StrList, ArgumentChecks) {
    LogStateGuard guard;
    // One refused call with the exact log text it must print. The condition shows NULL in its
    // expanded form, and an empty line means that the call fails silently.
    struct Case {
        const char* name;
        std::function<int()> call;
        std::string line;
    } cases[] = {
        {"insert null key", [&] { return list->insert(list, 0, nullptr, "x", 1); },
         ExpectLine("StrList_insert", "(((void *)0)) != key")},
        {"insert empty key", [&] { return list->insert(list, 0, "   ", "x", 1); },
         ExpectLine("StrList_insert", "strlen(key) > 0")},
        {"insert null data", [&] { return list->insert(list, 0, "k", nullptr, 1); },
         ExpectLine("StrList_insert", "(((void *)0)) != data")},
        {"insert no data", [&] { return list->insert(list, 0, "k", "x", 0); },
         ExpectLine("StrList_insert", "0 != data_len")},
        {"remove null key", [&] { return list->remove(list, nullptr); },
         ExpectLine("StrList_remove", "(((void *)0)) != key")},
        {"remove missing key", [&] { return list->remove(list, "nope"); }, ""},
        {"indexOfKey null key",
         [&] { return list->indexOfKey(list, nullptr, nullptr, nullptr, nullptr); },
         ExpectLine("StrList_indexOfKey", "(((void *)0)) != key")},
        {"hasKey null key", [&] { return list->hasKey(list, nullptr); },
         ExpectLine("StrList_hasKey", "(((void *)0)) != key")},
        {"hasKey empty key", [&] { return list->hasKey(list, ""); },
         ExpectLine("StrList_hasKey", "strlen(key) > 0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at 0 so that the -1 expected below can come only from the call.
        int result = 0;
        EXPECT_EQ(MaskLineNumbers(Captured([&] { result = c.call(); })), c.line);
        EXPECT_EQ(result, -1);
    }
    // A missing key is a normal answer of 0; only a bad argument gives -1.
    EXPECT_EQ(list->hasKey(list, "nope"), 0);
}

TEST_F(StrList, CreateFreeAndDump) {
    LogStateGuard guard;
    EXPECT_EQ(list->typeName(list), std::string("StrList"));
    EXPECT_EQ(list->threadsafe(list), 0);
    ASSERT_EQ(Insert("Host", "camera"), 0);
    std::string out = rztest::MaskAddresses(Captured([&] { list->dump(list); }));
    std::string sep = "    +" + std::string(65, '-') + "+\r\n";
    // The key is right-aligned in 30 columns, 26 spaces and the 4 letters of "Host", and 6 is the
    // length of "camera".
    std::string row = "    |" + std::string(26, ' ') + "Host  |         6 [";
    EXPECT_EQ(out.substr(0, out.find(row)), "\r\n   Table - String List\r\n" + sep);
    EXPECT_NE(out.find(row), std::string::npos) << out;
    // The dump ends with the separator and one blank line, so the tail compared is the separator's
    // length plus 2.
    EXPECT_EQ(out.substr(out.size() - sep.size() - 2), sep + "\r\n");
    RZ_StrList_Free(&list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(a->usage(a), 0);
    const std::string freeLine = ExpectLine(
        "RZ_StrList_Free", "(((void *)0)) != StrList_r && (((void *)0)) != StrList_r[0]");
    // The handle is null after the first free, so a second free prints the check line instead of
    // releasing twice. A null pointer to the handle gives the same line.
    EXPECT_EQ(MaskLineNumbers(Captured([&] { RZ_StrList_Free(&list); })), freeLine);
    EXPECT_EQ(MaskLineNumbers(Captured([] { RZ_StrList_Free(nullptr); })), freeLine);
    EXPECT_EQ(Captured([] { EXPECT_EQ(RZ_StrList_Create(nullptr), nullptr); }), "");
    // The free slot releases without touching the caller's handle.
    RZ_StrList* other = RZ_StrList_Create(a);
    other->insert(other, 0, "x", "y", 1);
    other->free(other);
    EXPECT_NE(other, nullptr);
}

TEST(StrListMemory, CreateWithoutRoomLogsAndGivesTheBlockBack) {
    LogStateGuard guard;
    ArenaBuffer small(1024);
    RZ_Alloc* a = RZ_Alloc_Create(small.data(), small.len());
    // Leave one free entry of 192 bytes: room for the object's block (about
    // 100 bytes on LP64) but not then for its container node (128).
    size_t room = static_cast<size_t>(a->max(a)) - 16 - 16 - 192;
    // Taking about 100 of the 192 bytes for the object leaves roughly 92, less than the 128 the
    // node needs, so creation fails at its second step.
    void* filler = a->alloc(a, room);
    ASSERT_NE(filler, nullptr);
    // Measured with the filler in place. Usage must return to this value after each failed
    // creation, or the object's first block has leaked.
    int usage = a->usage(a);
    std::string out = Captured([&] { EXPECT_EQ(RZ_StrList_Create(a), nullptr); });
    EXPECT_NE(out.find(LogLine(RZ_LOG_ERROR, "StrList: Out of Memory.")), std::string::npos) << out;
    EXPECT_EQ(a->usage(a), usage);
    out = Captured([&] { EXPECT_EQ(RZ_Stack_Create(a), nullptr); });
    EXPECT_NE(out.find(LogLine(RZ_LOG_ERROR, "Stack: Out of Memory.")), std::string::npos) << out;
    EXPECT_EQ(a->usage(a), usage);
}

// The members are initialised in the order written, so the buffer must come before the arena and
// the arena before the stack.
class Stack : public testing::Test {
  protected:
    ArenaBuffer buffer{1 << 16};
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    RZ_Stack* stack = RZ_Stack_Create(a);
    char buf[64] = {};
};

// The two ends report an empty stack differently: pop answers 0, popFront -1.
TEST_F(Stack, EmptyEnds) {
    EXPECT_EQ(stack->pop(stack, buf, sizeof buf), 0);
    EXPECT_EQ(stack->popFront(stack, buf, sizeof buf), -1);
    EXPECT_EQ(stack->count(stack), 0);
}

// Positions from 0 count from the oldest blob, negative ones from the newest: -1 is "CCC" and -3
// is "A". Past the ends, -4 gives 0 but 3 gives -1.
TEST_F(Stack, PeekPositions) {
    for (const char* blob : {"A", "BB", "CCC"}) {
        ASSERT_EQ(stack->push(stack, blob, static_cast<int>(std::strlen(blob))), 0);
    }
    struct Case {
        int position;
        int result;
        std::string bytes;
    } cases[] = {{-1, 3, "CCC"}, {-3, 1, "A"}, {-4, 0, ""}, {3, -1, ""}, {0, 1, "A"}, {1, 2, "BB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // Cleared for each case, so that the bytes compared end at a NUL and nothing remains from
        // the case before.
        std::memset(buf, 0, sizeof buf);
        EXPECT_EQ(stack->peek(stack, c.position, buf, sizeof buf), c.result);
        EXPECT_EQ(std::string(buf), c.bytes);
    }
    EXPECT_EQ(stack->count(stack), 3);
    // Peeking removed nothing. popFront then takes "A" and pop takes "CCC", which leaves "BB".
    EXPECT_EQ(stack->popFront(stack, buf, sizeof buf), 1);
    EXPECT_EQ(stack->pop(stack, buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "CCC");
    EXPECT_EQ(stack->count(stack), 1);
}

// The blob is removed whole even if only part of it fits. Of 10 bytes 4 are copied and the other 6
// are gone, as count and usage show.
TEST_F(Stack, ShortBufferLosesTheTail) {
    int empty = a->usage(a);
    ASSERT_EQ(stack->push(stack, "0123456789", 10), 0);
    EXPECT_EQ(stack->pop(stack, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(stack->count(stack), 0);
    EXPECT_EQ(a->usage(a), empty);
}

TEST_F(Stack, ArgumentsAndFree) {
    EXPECT_EQ(stack->push(stack, nullptr, 3), -1);
    EXPECT_EQ(stack->push(stack, "x", 0), -1);
    EXPECT_EQ(stack->push(stack, "x", -1), -1);
    ASSERT_EQ(stack->push(stack, "x", 1), 0);
    EXPECT_EQ(stack->pop(stack, nullptr, 4), -1);
    EXPECT_EQ(stack->pop(stack, buf, 0), -1);
    EXPECT_EQ(stack->popFront(stack, buf, -2), -1);
    EXPECT_EQ(stack->peek(stack, 0, nullptr, 1), -1);
    EXPECT_EQ(stack->typeName(stack), std::string("Stack"));
    EXPECT_EQ(Captured([&] { stack->dump(stack); }), "");
    // The byte pushed above was never popped, so a usage of 0 shows that freeing the stack
    // releases its blobs too.
    RZ_Stack_Free(&stack);
    EXPECT_EQ(stack, nullptr);
    EXPECT_EQ(a->usage(a), 0);
    // Unlike the list, the stack accepts a null handle or null pointer without printing a line.
    EXPECT_EQ(Captured([&] {
                  RZ_Stack_Free(&stack);
                  RZ_Stack_Free(nullptr);
              }),
              "");
    EXPECT_EQ(RZ_Stack_Create(nullptr), nullptr);
}

}  // namespace
