// Keyed list: the edge cases its users rely on, failure texts, and the
// guarantee that running out of memory never leaves half an entry behind.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "llist.h"
#include "pd_alloc.h"
#include "pd_log.h"
#include "pd_test_util.h"

namespace {

// Runs the list's calls from a single thread and compares what it then holds, often as printed
// text, with what the steps should give. ListGuard makes a fresh list for a test or table row and
// destroys it at the end of the scope, so no row sees another's entries. Misuse is checked through
// captured log lines, and lack of memory by making a chosen allocation fail, which is switched off
// again before the results are inspected.
struct ListGuard {
    LList* list = LListInit();
    ~ListGuard() {
        if (list != nullptr) {
            LListDestroy(&list);
        }
    }
};

// The start text goes into the buffer first because LListPrint appends after what is already
// there. The result is copied into the returned string, so it outlives the local buffer.
std::string Print(LList* list, const char* start = "") {
    char buf[kLListPrintSize];
    std::snprintf(buf, sizeof(buf), "%s", start);
    EXPECT_TRUE(LListPrint(list, buf, sizeof(buf)));
    return buf;
}

const char* Str(void* value) {
    return value != nullptr ? static_cast<const char*>(value) : "(null)";
}

// The steps get a new empty list and may check results on the way. The print afterwards shows the
// whole list, so leftover or misplaced entries fail the row too.
struct EdgeCase {
    const char* name;
    std::function<void(LList*)> steps;
    const char* expected_print;
};

// Each row builds a list and must print exactly as shown.
const EdgeCase kEdgeCases[] = {
    {"duplicate keys keep both, Get finds the first, Del removes the first",
     [](LList* l) {
         LListAddStr(l, "k", "first");
         LListAddStr(l, "k", "second");
         EXPECT_STREQ(Str(LListGetStr(l, "k")), "first");
         EXPECT_TRUE(LListDel(l, "k", 1));
         EXPECT_STREQ(Str(LListGetStr(l, "k")), "second");
     },
     "\"k\":\"second\",\n"},
    {"deleting the last entry, then adding, appends after the new last",
     [](LList* l) {
         LListAddStr(l, "a", "1");
         LListAddStr(l, "b", "2");
         // b was the last entry, so the end of the list must move back to a; otherwise c would be
         // attached to an entry that is gone.
         EXPECT_TRUE(LListDel(l, "b", 1));
         LListAddStr(l, "c", "3");
         EXPECT_EQ(LListSize(l), 2);
     },
     "\"a\":\"1\",\n\"c\":\"3\",\n"},
    {"deleting the only entry, then adding",
     [](LList* l) {
         LListAddStr(l, "a", "1");
         EXPECT_TRUE(LListDel(l, "a", 1));
         LListAddStr(l, "b", "2");
         EXPECT_EQ(LListSize(l), 1);
     },
     "\"b\":\"2\",\n"},
    {"a two-byte key does not find a three-byte key that begins with it",
     [](LList* l) {
         LListAddStr(l, "abc", "long");
         // Lengths must match as well as bytes: comparing just the first two bytes would take abc
         // for ab in the get, the delete and the update.
         EXPECT_EQ(LListGet(l, "ab", 2), nullptr);
         EXPECT_FALSE(LListDel(l, "ab", 2));
         EXPECT_FALSE(LListUpdate(l, "ab", 2, "x", 1));
         LListAddStr(l, "ab", "short");
         EXPECT_STREQ(Str(LListGet(l, "ab", 2)), "short");
         EXPECT_STREQ(Str(LListGet(l, "abc", 3)), "long");
     },
     "\"abc\":\"long\",\n\"ab\":\"short\",\n"},
    {"LListAt walks insertion order and gives null past the end",
     [](LList* l) {
         LListAddStr(l, "a", "1");
         LListAddStr(l, "b", "2");
         EXPECT_STREQ(Str(LListAt(l, 0)), "1");
         EXPECT_STREQ(Str(LListAt(l, 1)), "2");
         EXPECT_EQ(LListAt(l, 2), nullptr);
         EXPECT_EQ(LListAt(l, -1), nullptr);
     },
     "\"a\":\"1\",\n\"b\":\"2\",\n"},
    {"LListGet2 finds the first value beginning with the bytes, any length",
     [](LList* l) {
         LListAddStr(l, "a", "turnserver<1.2.3.4:5>");
         LListAddStr(l, "b", "turn");
         LListAddStr(l, "c", "tu");
         // The search looks at values, not keys, and order decides: the longer value in a wins
         // over the exact match in b. With turnx, a differs at the fifth byte and b is only four
         // bytes long, so nothing matches.
         EXPECT_STREQ(Str(LListGet2(l, "turn", 4)), "turnserver<1.2.3.4:5>");
         EXPECT_STREQ(Str(LListGet2(l, "turnx", 5)), "(null)");
         EXPECT_STREQ(Str(LListGet2(l, "tu", 2)), "turnserver<1.2.3.4:5>");
     },
     "\"a\":\"turnserver<1.2.3.4:5>\",\n\"b\":\"turn\",\n\"c\":\"tu\",\n"},
    {"a growing update keeps its trailing zero, a shrinking one too",
     [](LList* l) {
         LListAddStr(l, "k", "ab");
         EXPECT_TRUE(P2PInfoUpdate(l, "k", "abcdefghijklmnop"));
         EXPECT_STREQ(Str(LListGetStr(l, "k")), "abcdefghijklmnop");
         // Going from 16 characters to 2, a missing new terminator would show as xycdefghijklmnop.
         EXPECT_TRUE(P2PInfoUpdate(l, "k", "xy"));
         EXPECT_STREQ(Str(LListGetStr(l, "k")), "xy");
     },
     "\"k\":\"xy\",\n"},
    {"binary keys and values are copied whole with a zero after them",
     [](LList* l) {
         // Zeros inside the key and value show that the given lengths are used, not string ends.
         // The print does stop at zeros, so this entry appears as an empty key and v.
         const char key[] = {'\x00', '\x01', '\x02', '\x00'};
         const char value[] = {'v', '\x00', 'w'};
         EXPECT_TRUE(LListAdd(l, key, sizeof(key), value, sizeof(value)));
         auto* got = static_cast<const char*>(LListGet(l, key, sizeof(key)));
         ASSERT_NE(got, nullptr);
         EXPECT_EQ(std::memcmp(got, value, sizeof(value)), 0);
         EXPECT_EQ(got[sizeof(value)], '\0');
         EXPECT_EQ(LListGet(l, key, 3), nullptr);
     },
     "\"\":\"v\",\n"},
};

TEST(KeyedList, EdgeCasesTable) {
    for (const EdgeCase& row : kEdgeCases) {
        SCOPED_TRACE(row.name);
        ListGuard guard;
        ASSERT_NE(guard.list, nullptr);
        row.steps(guard.list);
        EXPECT_EQ(Print(guard.list), row.expected_print);
    }
}

TEST(KeyedList, PrintOnEmptyListLeavesTheText) {
    ListGuard guard;
    EXPECT_EQ(Print(guard.list, "kept"), "kept");
}

// The status file relies on the print stopping at 1023 characters plus the
// terminator, cutting a line in the middle when it must.
TEST(KeyedList, PrintCutsAt1023Characters) {
    ListGuard guard;
    std::string value(300, 'v');
    // Each line takes 8 characters before the value, 300 of value and 3 after, 311 in all. The
    // brace and three lines make 934, so 89 remain: the fourth line is cut after its first 81 v's
    // and the fifth is missing.
    for (int i = 0; i < 5; ++i) {
        LListAddStr(guard.list, ("key" + std::to_string(i)).c_str(), value.c_str());
    }
    std::string printed = Print(guard.list, "{");
    ASSERT_EQ(printed.size(), 1023u);
    std::string whole;
    for (int i = 0; i < 5; ++i) {
        whole += "\"key" + std::to_string(i) + "\":\"" + value + "\",\n";
    }
    EXPECT_EQ(printed, ("{" + whole).substr(0, 1023));
}

TEST(KeyedList, ClearEmptiesAndTheListStaysUsable) {
    ListGuard guard;
    LListAddStr(guard.list, "a", "1");
    LListAddStr(guard.list, "b", "2");
    // Clearing drops the entries but not the list itself, so the same pointer takes the next add.
    EXPECT_TRUE(LListClear(guard.list));
    EXPECT_EQ(LListSize(guard.list), 0);
    EXPECT_EQ(LListAt(guard.list, 0), nullptr);
    LListAddStr(guard.list, "c", "3");
    EXPECT_EQ(Print(guard.list), "\"c\":\"3\",\n");
}

// Every failure is one line at error level, with the texts operators know.
// One pass in insertion order; values change in place; a false ends it.
TEST(KeyedList, ForEachVisitsInOrderAndChangesValuesInPlace) {
    ListGuard g;
    for (const char* key : {"a", "b", "c"}) {
        ASSERT_TRUE(LListAddStr(g.list, key, "1"));
    }
    struct Walk {
        std::string keys;
        int stop_after;
    } walk{"", 2};
    auto visit = [](const void* key, size_t key_len, void* value, size_t value_len,
                    void* ctx) -> bool {
        auto* w = static_cast<Walk*>(ctx);
        w->keys.append(static_cast<const char*>(key), key_len);
        EXPECT_EQ(value_len, 1u);
        static_cast<char*>(value)[0] = '2';
        // Keys are one character long, so the length of keys counts visits: after a, 1 < 2 goes
        // on; after b, 2 < 2 stops, and c keeps its 1.
        return static_cast<int>(w->keys.size()) < w->stop_after;
    };
    // Stopping early still counts as success; the false results below are for null arguments.
    ASSERT_TRUE(LListForEach(g.list, visit, &walk));
    EXPECT_EQ(walk.keys, "ab");
    EXPECT_STREQ(LListGetStr(g.list, "a"), "2");
    EXPECT_STREQ(LListGetStr(g.list, "b"), "2");
    EXPECT_STREQ(LListGetStr(g.list, "c"), "1");
    EXPECT_FALSE(LListForEach(nullptr, visit, &walk));
    EXPECT_FALSE(LListForEach(g.list, nullptr, &walk));
}

TEST(KeyedList, FailureTextsTable) {
    struct Row {
        const char* name;
        std::function<void(LList*)> call;
        const char* line;
    };
    const Row rows[] = {
        {"add null args", [](LList*) { LListAdd(nullptr, "k", 1, "v", 1); }, "LListAdd null args"},
        {"add null value", [](LList* l) { LListAdd(l, "k", 1, nullptr, 1); }, "LListAdd null args"},
        {"del null", [](LList*) { LListDel(nullptr, "k", 1); }, "LListDel null args!!"},
        {"del missing", [](LList* l) { LListDel(l, "k", 1); }, "llist_del_base key cannot find!!"},
        {"update null", [](LList*) { LListUpdate(nullptr, "k", 1, "v", 1); },
         "LListUpdate null args"},
        {"update missing", [](LList* l) { LListUpdate(l, "k", 1, "v", 1); },
         "llist_update_base key cannot find "},
        {"get null", [](LList*) { LListGet(nullptr, "k", 1); }, "LListGet null hdr"},
        {"get2 null", [](LList*) { LListGet2(nullptr, "k", 1); }, "LListGet null hdr"},
        {"size null", [](LList*) { LListSize(nullptr); }, "LListSize Err:nil hdr"},
        {"at null", [](LList*) { LListAt(nullptr, 0); }, "LListAt null hdr"},
        {"print null",
         [](LList*) {
             char buf[8] = "";
             LListPrint(nullptr, buf, sizeof(buf));
         },
         "LListPrint null hdr"},
        {"clear null", [](LList*) { LListClear(nullptr); }, "linkedlist clear null hdr"},
        {"destroy null", [](LList*) { LListDestroy(nullptr); }, "linkedlist destroy null hdr"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ListGuard guard;
        // The capture starts after the list exists and ends before the guard destroys it, so it
        // covers just the row's call. The list is empty, which is what makes the "missing" rows
        // miss.
        pdtest::LogCapture log;
        row.call(guard.list);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{
                                   std::string("[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] ") + row.line});
    }
}

TEST(KeyedList, UpdateOfMissingTextKeyAlsoNamesTheKey) {
    ListGuard guard;
    pdtest::LogCapture log;
    // The general update does not say which key was missing, so the text version adds a second
    // line with the name.
    EXPECT_FALSE(P2PInfoUpdate(guard.list, "MaxCh", "4"));
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{
                  "[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] llist_update_base key cannot find ",
                  "[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] key MaxCh not found"}));
}

// Guards against a failed copy leaving a node with a null value in the list
// (a later Print or Get would read through it): each allocation of an add
// and of a growing update fails in turn, and the list must stay as before.
TEST(KeyedList, FailedAllocationLeavesTheListWhole) {
    for (long nth = 1; nth <= 4; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        ListGuard guard;
        ASSERT_TRUE(LListAddStr(guard.list, "a", "1"));
        // Counting starts here, after the first entry is in, so the failure falls in the add or
        // the update below.
        PdAllocFailNth(nth);
        bool added = LListAddStr(guard.list, "b", "2");
        bool grown = P2PInfoUpdate(guard.list, "a", "a much longer value");
        PdAllocFailNth(0);
        // The return values decide what is expected: if the add fails and the update succeeds, the
        // print must be the longer a alone, with size 1. A call that returns false but still
        // changed the list fails here.
        std::string expected = std::string("\"a\":\"") + (grown ? "a much longer value" : "1") +
                               "\",\n" + (added ? "\"b\":\"2\",\n" : "");
        EXPECT_EQ(Print(guard.list), expected);
        EXPECT_EQ(LListSize(guard.list), added ? 2 : 1);
        // With both calls successful the nth allocation was not reached, and that round would have
        // tested nothing.
        EXPECT_FALSE(added && grown) << "one of the two must have met the failure";
    }
}

TEST(KeyedList, FailedInitReturnsNull) {
    pdtest::LogCapture log;
    // The first allocation inside LListInit fails; no guard is used because there should be no
    // list to destroy.
    PdAllocFailNth(1);
    LList* list = LListInit();
    PdAllocFailNth(0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] "
                                                    "linkedlist hdr calloc failed"});
}

}  // namespace
