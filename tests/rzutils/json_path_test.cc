// JSON paths: single-node query, apply and drop with their failure
// reports (goldens with the caret line), collection queries with deep
// scan, wildcards and filters, a consensus subset of the public JSONPath
// comparison suite, and hostile paths that must fail cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "json_test_support.h"
#include "rz/json.h"

namespace {

using rztest::Canonical;
using rztest::Captured;
using rztest::JsonArena;
using rztest::LogLine;
using rztest::LogStateGuard;
using rztest::MaskLineNumbers;

// The two error lines of a failed step: the reason with the first 16
// characters of the step, then a caret under the first of them.
std::string Report(const std::string& reason, const std::string& locate) {
    // The caret line is padded with exactly this many blanks, so the prefix has to end at the
    // opening quote. For "Path Error" it is 6 + 10 + 10 = 26 characters, which puts the caret
    // under character 26, the first one of the step.
    std::string first = "JSON: " + reason + ", Locate '";
    // A step shorter than 16 characters is kept whole, since substr clips the count to what is
    // there.
    return LogLine(RZ_LOG_ERROR, first + locate.substr(0, 16) + "', ") +
           LogLine(RZ_LOG_ERROR, std::string(first.size(), ' ') + "^");
}

// Fixture of the path tests. Query and Collect run a call with its log output captured and turn
// the result into text, so a case is a plain comparison of strings; Parse, Text and the allocator
// a are inherited.
class JsonPath : public JsonArena {
  protected:
    // CollectionStepsAreLogged changes the log level and does not set it back itself; the log
    // state is left to this member, which lives exactly as long as one test.
    LogStateGuard guard;

    // QueryPath's result printed, and what it logged.
    std::string Query(RZ_JSON* root, const char* path, std::string* log = nullptr) {
        RZ_JSON* found = nullptr;
        std::string out = Captured([&] { found = RZ_JSON_QueryPath(root, path); });
        // The string is replaced, not appended to, so one log variable can serve several calls in
        // a row. Without a log pointer the captured output is dropped.
        if (log != nullptr) {
            *log = out;
        }
        // The found node is still part of root's tree, so it is printed but never freed here. A
        // null result prints as "<null>", the text that failed queries are compared with.
        return Text(found);
    }
    // Unlike Query, the result is an array of its own that the caller has to release. Root stays
    // usable afterwards, and the tests go on querying it.
    std::string Collect(RZ_JSON* root, const char* path, std::string* log = nullptr) {
        RZ_JSON* result = nullptr;
        std::string out = Captured([&] { result = RZ_JSON_QueryCollection(root, path); });
        if (log != nullptr) {
            *log = out;
        }
        // The text has to be taken before the free, which releases the nodes it is printed from.
        std::string text = Text(result);
        RZ_JSON_Free(&result);
        return text;
    }
};

// The expected lines are written out byte by byte, with colour codes, CRLF and the blanks before
// the caret. The other tests build theirs with Report, so this one pins the layout without relying
// on that helper.
TEST_F(JsonPath, CaretStandsUnderTheStep) {
    RZ_JSON* root = Parse(R"({"a":1})");
    std::string log;
    EXPECT_EQ(Query(root, "$.1a", &log), "<null>");
    EXPECT_EQ(log,
              "\033[35;1m[ error] JSON: Pattern NOT Recognized, Locate '.1a', \033[0m\r\n"
              "\033[35;1m[ error]                                       ^\033[0m\r\n");
    // The failing step is a dot and 26 letters. The report shows 16 characters of it, the dot and
    // the letters a to o.
    EXPECT_EQ(Query(root, "$.a.abcdefghijklmnopqrstuvwxyz", &log), "<null>");
    EXPECT_EQ(log,
              "\033[35;1m[ error] JSON: Path Error, Locate '.abcdefghijklmno', \033[0m\r\n"
              "\033[35;1m[ error]                           ^\033[0m\r\n");
    RZ_JSON_Free(&root);
}

TEST_F(JsonPath, QueryFindsOneNode) {
    RZ_JSON* root =
        Parse(R"({"a":{"b":1},"list":[10,20,30],"k:v":2,"$id":3,"_u":4,"sp ace":5,"名字":6})");
    // The "$" may be left out, blanks around names and indexes are skipped, and empty brackets
    // mean index 0. An expression counts back from the length: with 3 items, (@.length-1) is index
    // 2, so 30, and (@.length-3) is index 0, so 10.
    struct Case {
        const char* path;
        const char* found;
    } cases[] = {
        {"$.a.b", "1"},
        {"a.b", "1"},
        {"$.a . b", "1"},
        {"$['a']['b']", "1"},
        {"$[\"a\"].b", "1"},
        {"$.list[0]", "10"},
        {"$.list[ 0 ]", "10"},
        {"$.list[]", "10"},
        {"$.list[2]", "30"},
        {"$.list[(@.length-1)]", "30"},
        {"$.list[( @.length - 3 )]", "10"},
        {"$.k:v", "2"},
        {"$.$id", "3"},
        {"$._u", "4"},
        {"$['sp ace']", "5"},
        {"$.名字", "6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string log;
        EXPECT_EQ(Query(root, c.path, &log), c.found);
        // A step that succeeds must log nothing, not even when its spelling is unusual.
        EXPECT_EQ(log, "");
    }
    // Pointers are compared here, because equal text would also pass for a copy; "$" has to give
    // back the very node that was passed in.
    EXPECT_EQ(RZ_JSON_QueryPath(root, "$"), root);
    RZ_JSON_Free(&root);
}

// Each path is given to both QueryPath and DropPath, which must fail at the same step for the same
// reason. In an expression the number taken from the length must lie between 1 and the length:
// with 3 items, 3 - 0 = 3 is past the end and 3 - 4 = -1 is before the start.
TEST_F(JsonPath, FailedStepsReportTheirReason) {
    RZ_JSON* root = Parse(R"({"a":[1,2,3],"o":{"x":1}})");
    struct Case {
        const char* path;
        const char* reason;  // null: no report
        // The path from the failing step on. Steps that succeeded before it are not shown, so
        // "$.a[5]" reports "[5]".
        const char* locate;
    } cases[] = {
        {"$.1a", "Pattern NOT Recognized", ".1a"},
        {"$.*", "Pattern NOT Recognized", ".*"},
        {"$.a[*]", "Pattern NOT Recognized", "[*]"},
        {"$.", "Pattern NOT Recognized", "."},
        {"$..x", "Pattern '.' NOT Support", "..x"},
        {"$['.x']", "Pattern '.' NOT Support", "['.x']"},
        {"$.a[1:2]", "Operate ':' NOT Support", "[1:2]"},
        {"$.a[0,1]", "Operate ',' NOT Support", "[0,1]"},
        {"$.a[x1]", "Array ID Error", "[x1]"},
        {"$.a[-1]", "Array ID Error", "[-1]"},
        {"$.a[5]", "Out of Range", "[5]"},
        {"$.a[(@.length-0)]", "Out of Range", "[(@.length-0)]"},
        {"$.a[(@.length-4)]", "Out of Range", "[(@.length-4)]"},
        {"$.a[(@.size)]", "Expression '@' NOT Support", "[(@.size)]"},
        {"$.a[(@.length-1x)]", "Expression '@' NOT Support", "[(@.length-1x)]"},
        {"$.a[(1)]", "Expression '()' NOT Support.", "[(1)]"},
        {"$.a[(@.length-1]", "Expression Error", "[(@.length-1]"},
        {"$.a[?@.x]", "Expression Error", "[?@.x]"},
        {"$.a.b", "Path Error", ".b"},
        {"$.missing", "Path Error", ".missing"},
        {"$[0]", "Path Error", "[0]"},
        {"$.o[0]", "Path Error", "[0]"},
        {"$.o[(@.length-1)]", "Path Error", "[(@.length-1)]"},
        {"$.a[?(@.x==1)]", nullptr, nullptr},  // filters find many nodes, never one
    };
    // Neither a failed query nor a failed drop may change the tree. The comparison follows the
    // loop, so a change shows up after the last case and not under the path that caused it.
    const std::string before = Text(root);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string log;
        EXPECT_EQ(Query(root, c.path, &log), "<null>");
        // The reason has to be tested first: where it is null, locate is null too, and building a
        // std::string from a null pointer is undefined.
        EXPECT_EQ(log, c.reason != nullptr ? Report(c.reason, c.locate) : "");
        // Drop reports the same step, then the path as not found.
        log = Captured([&] { EXPECT_EQ(RZ_JSON_DropPath(root, c.path), -1); });
        // The closing line quotes the whole path, while the report before it shows just the step.
        // For "$.a[5]" that is a report on "[5]" and then a line with "$.a[5]". The filter path
        // gets the closing line alone.
        EXPECT_EQ(log, (c.reason != nullptr ? Report(c.reason, c.locate) : "") +
                           LogLine(RZ_LOG_ERROR, std::string("JSON: Path( Path = \"") + c.path +
                                                     "\" ) NOT Found."));
    }
    EXPECT_EQ(Text(root), before);
    RZ_JSON_Free(&root);
}

TEST_F(JsonPath, ArgumentChecksAndLengthLimit) {
    RZ_JSON* root = Parse(R"({"a":1})");
    // "$." and 1021 letters make 1023 characters, the most that the check strlen(jpath) < 1024
    // lets through. One letter more makes 1024 and fails it.
    std::string longest = "$." + std::string(1021, 'b');  // 1023 characters
    std::string tooLong = longest + "c";
    std::string log;
    EXPECT_EQ(Query(root, longest.c_str(), &log), "<null>");
    // "Path Error" proves that the path was walked and not refused for its length; the root simply
    // has no such member. The step of 1022 characters is cut to the dot and 15 letters.
    EXPECT_EQ(log, Report("Path Error", "." + std::string(15, 'b')));
    EXPECT_EQ(Query(root, tooLong.c_str(), &log), "<null>");
    // The log holds the text of the failed condition with its values written out, such as (1024),
    // so rewording a check in the library changes these expected lines.
    EXPECT_EQ(MaskLineNumbers(log),
              rztest::ExpectLine("RZ_JSON_QueryPath", "strlen(jpath) < (1024)"));
    struct Case {
        const char* func;
        const char* condition;
        // Each call checks its own return value, null for the functions that give a node and -1
        // for the drop. The loop below adds the check of the log. Root and tooLong are captured by
        // reference and must outlive that loop.
        std::function<void()> call;
    } cases[] = {
        {"RZ_JSON_QueryPath", "(((void *)0)) != Obj",
         [] { EXPECT_EQ(RZ_JSON_QueryPath(nullptr, "$"), nullptr); }},
        {"RZ_JSON_QueryPath", "(((void *)0)) != jpath",
         [&] { EXPECT_EQ(RZ_JSON_QueryPath(root, nullptr), nullptr); }},
        {"RZ_JSON_QueryPath", "strlen(jpath) > 0",
         [&] { EXPECT_EQ(RZ_JSON_QueryPath(root, ""), nullptr); }},
        {"RZ_JSON_ApplyPath", "(((void *)0)) != Item",
         [&] { EXPECT_EQ(RZ_JSON_ApplyPath(root, "$.a", nullptr), nullptr); }},
        {"RZ_JSON_DropPath", "strlen(jpath) < (1024)",
         [&] { EXPECT_EQ(RZ_JSON_DropPath(root, tooLong.c_str()), -1); }},
        {"RZ_JSON_QueryCollection", "strlen(jpath) > 0",
         [&] { EXPECT_EQ(RZ_JSON_QueryCollection(root, ""), nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        EXPECT_EQ(MaskLineNumbers(Captured(c.call)), rztest::ExpectLine(c.func, c.condition));
    }
    RZ_JSON_Free(&root);
    // With the root freed, usage must be back at 0: none of the refused calls may keep a block.
    EXPECT_EQ(a->usage(a), 0);
}

TEST_F(JsonPath, ApplyBuildsWhatIsMissing) {
    // Missing objects and arrays are created on the way, and array slots before the index are
    // filled with the number 0: "$.arr[2]" gives 0, 0 and then the value. An existing node is
    // replaced where it stands, so "b" stays between "a" and "c". With 2 items, (@.length-2) is
    // index 0.
    struct Case {
        const char* before;
        const char* path;
        const char* after;
    } cases[] = {
        {"{}", "$.x.y", R"({"x":{"y":"v"}})"},
        {"{}", "$.arr[2]", R"({"arr":[0,0,"v"]})"},
        {"[]", "$[1].k", R"([0,{"k":"v"}])"},
        {R"({"a":1,"b":2,"c":3})", "$.b", R"({"a":1,"b":"v","c":3})"},
        {R"({"a":[1,2]})", "$.a[1]", R"({"a":[1,"v"]})"},
        {R"({"a":[1,2]})", "$.a[(@.length-2)]", R"({"a":["v",2]})"},
        {R"({"a":{"b":1}})", "$['a'][\"c\"]", R"({"a":{"b":1,"c":"v"}})"},
        // A node of the wrong kind is emptied first: an array's items would
        // become members without names, an object's members unnamed items.
        {R"({"a":[1,2]})", "$.a.k", R"({"a":{"k":"v"}})"},
        {R"({"a":{"z":1}})", "$.a[0]", R"({"a":["v"]})"},
        {R"({"a":"text"})", "$.a.k", R"({"a":{"k":"v"}})"},
        {R"([1,2])", "$", R"("v")"},
    };
    // Every case gets a new tree and a new item, because a successful apply changes the tree and
    // uses up the item.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " " + c.path);
        RZ_JSON* root = Parse(c.before);
        RZ_JSON* item = RZ_JSON_CreateString(a, "v");
        RZ_JSON* result = RZ_JSON_ApplyPath(root, c.path, item);
        EXPECT_NE(result, nullptr);
        EXPECT_EQ(Text(root), c.after);
        // The returned node must be the one that the same path now finds. For "$" that is root
        // itself, which has taken on the value of the item, so callers should go on with the
        // result and not with the pointer they passed in.
        EXPECT_EQ(RZ_JSON_QueryPath(root, c.path), result);
        RZ_JSON_Free(&root);
        // The item is never freed by the test. Usage 0 after freeing the root alone shows that a
        // successful apply took it over.
        EXPECT_EQ(a->usage(a), 0);
    }
}

TEST_F(JsonPath, ApplyRefusalsLeaveTheItemWithTheCaller) {
    RZ_JSON* root = Parse(R"({"a":{"b":1}})");
    const std::string before = Text(root);
    // The foreign item comes from a different allocator than the tree. Applying it must be
    // refused, since one tree would otherwise hold blocks of two allocators.
    rztest::SecondArena other;
    RZ_JSON* foreign = RZ_JSON_CreateNumber(other.a, 1);
    RZ_JSON* item = RZ_JSON_CreateNumber(a, 2);
    std::string log = Captured([&] {
        EXPECT_EQ(RZ_JSON_ApplyPath(root, "$.x.y", foreign), nullptr);
        // The next two calls would put a node underneath itself: first the root, then "a" in place
        // of its own member "b". Either would close a loop in the tree.
        EXPECT_EQ(RZ_JSON_ApplyPath(root, "$.a.b", root), nullptr);
        EXPECT_EQ(RZ_JSON_ApplyPath(root, "$.a.b", RZ_JSON_QueryPath(root, "$.a")), nullptr);
        EXPECT_EQ(RZ_JSON_ApplyPath(root, "$.a[x]", item), nullptr);
    });
    // Four refusals leave two reports. The bad index accounts for the second one, and just one of
    // the three calls before it logs anything.
    EXPECT_EQ(
        log, LogLine(RZ_LOG_ERROR, "JSON: Add the Same Object.") + Report("Array ID Error", "[x]"));
    // The refused "$.x.y" must not leave a half-built "x" behind either.
    EXPECT_EQ(Text(root), before);
    // The item still has no parent, so it belongs to the caller, who frees it here. The foreign
    // item is freed as well, while its own arena still exists.
    EXPECT_EQ(RZ_JSON_Parent(item), nullptr);
    RZ_JSON_Free(&item);
    RZ_JSON_Free(&foreign);
    RZ_JSON_Free(&root);
    EXPECT_EQ(a->usage(a), 0);
}

// A path kept in the document it builds on: the step that turns the string
// holding the path into an object releases that text while later steps
// still have to be read from it.
TEST_F(JsonPath, ApplyWithAPathStoredInTheTree) {
    // These 8 characters name the steps p, x and y; the last name fills the rest, 127 - 8 = 119
    // letters. The step into "p" is the one that turns the stored string into an object.
    std::string path = "$.p.x.y.";
    path += std::string(127 - path.size(), 'n');  // one 128-byte block with its NUL
    RZ_JSON* root = Parse("{\"p\":\"" + path + "\"}");
    RZ_JSON* item = RZ_JSON_CreateString(a, "applied");
    // This points at the text inside the node "p" and is not a copy of it.
    const char* stored = RZ_JSON_GetString(RZ_JSON_QueryPath(root, "$.p"), nullptr);
    ASSERT_STREQ(stored, path.c_str());
    RZ_JSON* target = RZ_JSON_ApplyPath(root, stored, item);
    ASSERT_NE(target, nullptr);
    // After the apply, stored may no longer be read. The lookup and the expected text use path,
    // the test's own copy, where substr(8) is the final name of 119 letters.
    EXPECT_EQ(RZ_JSON_QueryPath(root, path.c_str()), target);
    EXPECT_EQ(Text(root), "{\"p\":{\"x\":{\"y\":{\"" + path.substr(8) + "\":\"applied\"}}}}");
    RZ_JSON_Free(&root);
    EXPECT_EQ(a->usage(a), 0);
}

// An index that asks for more items than the allocator can hold fails at
// once, without filling the arena first.
TEST_F(JsonPath, HostileIndexFailsAtOnce) {
    RZ_JSON* root = Parse("[]");
    RZ_JSON* item = RZ_JSON_CreateNumber(a, 1);
    // Taken once the root and the item exist, so it covers everything that is meant to be in use
    // during the refused calls.
    const int usage = a->usage(a);
    std::string log = Captured([&] {
        // 2147483647 is the largest 32-bit int, so the item count it needs, one more, no longer
        // fits an int.
        EXPECT_EQ(RZ_JSON_ApplyPath(root, "$[2147483647]", item), nullptr);
        // Twenty nines do not fit 64 bits either. The number has to be refused as too large and
        // must not wrap round to some small index that would succeed.
        EXPECT_EQ(RZ_JSON_ApplyPath(root, "$[99999999999999999999]", item), nullptr);
    });
    // Each call logs twice, a plain out of memory line and then the report on the step. The second
    // index is longer than 16 characters, so its report shows the bracket and 15 nines.
    EXPECT_EQ(log, LogLine(RZ_LOG_ERROR, "JSON: Out of Memory.") +
                       Report("Out of Memory", "[2147483647]") +
                       LogLine(RZ_LOG_ERROR, "JSON: Out of Memory.") +
                       Report("Out of Memory", "[99999999999999999999]"));
    // A peak equal to the earlier usage proves that nothing was taken even for a moment. Usage
    // alone would not show blocks that were taken and given back.
    EXPECT_EQ(a->peak(a), usage);
    EXPECT_EQ(a->usage(a), usage);
    EXPECT_EQ(Text(root), "[]");
    // The item survived both refusals and can still be applied. Index 300 needs the slots 0 to
    // 300, hence 301 items.
    EXPECT_NE(RZ_JSON_ApplyPath(root, "$[300]", item), nullptr);
    EXPECT_EQ(RZ_JSON_ArraySize(root), 301);
    RZ_JSON_Free(&root);
}

// An allocator that knows no bound reports a max of 0 (RzEmbedded's
// process-heap allocator does): arrays still grow on it, and a hostile
// index still fails at once instead of taking memory until the heap runs
// out.
TEST_F(JsonPath, IndexGrowsArraysOnAnAllocatorWithoutABound) {
    // Replaced before the parse, so the tree is built under the same condition as the later
    // growth.
    a->max = [](RZ_Alloc*) { return 0; };
    RZ_JSON* root = Parse(R"({"list":[1]})");
    RZ_JSON* item = RZ_JSON_CreateString(a, "x");
    // The list holds one item, so slots 1 and 2 are filled with 0 before "x" lands in slot 3.
    RZ_JSON* applied = RZ_JSON_ApplyPath(root, "$.list[3]", item);
    EXPECT_NE(applied, nullptr);
    EXPECT_EQ(applied, RZ_JSON_QueryPath(root, "$.list[3]"));
    EXPECT_EQ(Text(root), R"({"list":[1,0,0,"x"]})");
    RZ_JSON* other = RZ_JSON_CreateNumber(a, 2);
    // Earlier work may have lifted the peak above the current usage, so the peak is compared with
    // its own value from before the refused call.
    const int peak = a->peak(a);
    std::string log =
        Captured([&] { EXPECT_EQ(RZ_JSON_ApplyPath(root, "$.list[2147483647]", other), nullptr); });
    EXPECT_NE(log.find(LogLine(RZ_LOG_ERROR, "JSON: Out of Memory.")), std::string::npos) << log;
    EXPECT_EQ(a->peak(a), peak);
    // The refused item is still the caller's to free; "x" went into the tree and is released with
    // the root.
    RZ_JSON_Free(&other);
    RZ_JSON_Free(&root);
}

TEST_F(JsonPath, DropRemovesOneNode) {
    RZ_JSON* root = Parse(R"({"a":{"b":1,"c":2},"list":[1,2,3]})");
    // The drops build on each other: the list [1,2,3] loses index 3 - 1 = 2 and becomes [1,2],
    // then loses index 0 and becomes [2].
    EXPECT_EQ(RZ_JSON_DropPath(root, "$.a.b"), 0);
    EXPECT_EQ(RZ_JSON_DropPath(root, "$.list[(@.length-1)]"), 0);
    EXPECT_EQ(RZ_JSON_DropPath(root, "$.list[0]"), 0);
    EXPECT_EQ(Text(root), R"({"a":{"c":2},"list":[2]})");
    std::string log = Captured([&] { EXPECT_EQ(RZ_JSON_DropPath(root, "$"), -1); });
    EXPECT_EQ(log, LogLine(RZ_LOG_ERROR, "JSON: Drop Root Path Forbidden."));
    // "$" means the node passed in, not the top of its tree. Dropping it is refused even for an
    // inner node that has a parent.
    RZ_JSON* a_node = RZ_JSON_QueryPath(root, "$.a");
    log = Captured([&] { EXPECT_EQ(RZ_JSON_DropPath(a_node, "$"), -1); });
    EXPECT_EQ(log, LogLine(RZ_LOG_ERROR, "JSON: Drop Root Path Forbidden."));
    // This releases the node that a_node points at, so a_node must not be used from here on.
    EXPECT_EQ(RZ_JSON_DropPath(root, "$.a"), 0);
    EXPECT_EQ(Text(root), R"({"list":[2]})");
    RZ_JSON_Free(&root);
    EXPECT_EQ(a->usage(a), 0);
}

TEST_F(JsonPath, CollectionQueries) {
    RZ_JSON* root = Parse(R"({"name":1,"a":{"name":2,"b":[{"name":3},{"x":{"name":4}}]},)"
                          R"("list":[{"age":30,"tag":"a"},{"age":30.00001,"tag":""},)"
                          R"({"age":31,"tag":null},{"age":"30"},{"name":"x","tag":0}]})");
    // With ==, a quoted number also matches numbers, while a bare number matches numbers alone and
    // 30.00001 counts as 30. Member names ignore case. != also keeps items that lack the member. A
    // bare (@.tag) skips "", null and missing tags but keeps 0, and ==null takes null and missing
    // ones.
    struct Case {
        const char* path;
        const char* result;
    } cases[] = {
        {"$..name", "[1,2,3,4,\"x\"]"},
        {"$.a.b[*].name", "[3]"},
        {"$.a.b.*.x.name", "[4]"},
        {"$.list[?(@.age==30)]", R"([{"age":30,"tag":"a"},{"age":30.000010,"tag":""}])"},
        {"$.list[?(@.AGE == 31)]", R"([{"age":31,"tag":null}])"},
        {"$.list[?(@.age===\"30\")]", R"([{"age":"30"}])"},  // strict: no number matches
        {"$.list[?(@.age==\"30\")]",
         R"([{"age":30,"tag":"a"},{"age":30.000010,"tag":""},{"age":"30"}])"},
        {"$.list[?(@.age!=30)]", R"([{"age":31,"tag":null},{"name":"x","tag":0}])"},
        {"$.list[?(@.age!==30)]", R"([{"age":31,"tag":null},{"age":"30"},{"name":"x","tag":0}])"},
        {"$.list[?(@.tag)]", R"([{"age":30,"tag":"a"},{"name":"x","tag":0}])"},
        {"$.list[?(@.tag==null)]", R"([{"age":31,"tag":null},{"age":"30"}])"},
        {"$.list[?(@.age==-1)]", "[]"},    // a negative number never matches
        {"$.list[?(@.name=='x')]", "[]"},  // nor a single-quoted text
        {"$.list[?(@.name==\"x\")]", R"([{"name":"x","tag":0}])"},
        {"$.list[?(age==30)]", "[]"},
        {"$.list[0]", "[]"},
        {"$.list[0,1]", "[]"},
        {"$.list[1:3]", "[]"},
        {"$.list[(@.length-1)]", "[]"},
        {"$['a']['name']", "[2]"},
        {"$.a['*']", "[]"},
        {"$.a['name]", "[]"},
        {"$.a.", R"([{"name":2,"b":[{"name":3},{"x":{"name":4}}]}])"},
        {"$.nothing.name", "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The log is not asked for here, so "[]" does not tell a refused step from one that
        // matched nothing. The checks after the loop look at the log for some of these failures.
        EXPECT_EQ(Collect(root, c.path), c.result);
    }
    // The root is collected as the single item of the result. It goes in as a copy: Collect frees
    // the result, and root is still used below.
    EXPECT_EQ(Collect(root, "$"), "[" + Text(root) + "]");
    EXPECT_EQ(Collect(root, "*"), "[" + Text(root) + "]");

    std::string log;
    // A filter needs an array, and "a" is an object. That gives a warning without a caret line,
    // while the malformed steps below it are reported as errors.
    EXPECT_EQ(Collect(root, "$.a[?(@.x)]", &log), "[]");
    EXPECT_EQ(log, LogLine(RZ_LOG_WARN, "JSON: Not Array Type."));
    EXPECT_EQ(Collect(root, "$.list[?(@.age==30)", &log), "[]");
    EXPECT_EQ(log, Report("Operator '[]' Error", "[?(@.age==30)"));
    EXPECT_EQ(Collect(root, "$.1a", &log), "[]");
    EXPECT_EQ(log, Report("Pattern NOT Recognized", ".1a"));
    RZ_JSON_Free(&root);
    EXPECT_EQ(a->usage(a), 0);
}

TEST_F(JsonPath, CollectionStepsAreLogged) {
    RZ_JSON* root = Parse(R"({"l":[{"k":1}]})");
    // The level has to be set before the query, since the step messages are logged at debug and
    // info level.
    RZ_Log()->setLevel(RZ_LOG_DEBUG);
    std::string log;
    EXPECT_EQ(Collect(root, "$.l[?(@.k)]", &log), R"([{"k":1}])");
    // For each step, "Operate" shows the path still to be done and "Collect" the step cut from it.
    // The filter is then peeled in two stages, first the text between the brackets, then the
    // condition between the parentheses.
    EXPECT_EQ(log, LogLine(RZ_LOG_DEBUG, "JSON: Operate \".l[?(@.k)]\".") +
                       LogLine(RZ_LOG_INFO, "JSON: Collect \".l\".") +
                       LogLine(RZ_LOG_DEBUG, "JSON: Operate \"[?(@.k)]\".") +
                       LogLine(RZ_LOG_INFO, "JSON: Collect \"[?(@.k)]\".") +
                       LogLine(RZ_LOG_INFO, "JSON: Square Bracket \"?(@.k)\".") +
                       LogLine(RZ_LOG_INFO, "JSON: Condition \"@.k\"."));
    RZ_JSON_Free(&root);
}

// A deep scan whose copies outgrow the arena ends with the empty array and
// leaves no block behind.
TEST_F(JsonPath, CollectionOutOfMemoryLeavesNothing) {
    // 32 KiB: enough for the document, too little for the copies that the deep scan makes of it.
    alignas(16) static unsigned char memory[32 << 10];
    RZ_Alloc* small = RZ_Alloc_Create(memory, sizeof memory);
    std::string text = R"({"v":1})";
    // Wraps the document 30 times. A scan that copies each nested object with all that is under it
    // needs 29 + 28 + ... + 1 = 435 levels, against 30 in the source.
    for (int i = 0; i < 30; ++i) {
        text = R"({"s":"a sixteen-byte text","a":)" + text + "}";
    }
    RZ_JSON* root = RZ_JSON_Parse(small, text.c_str());
    ASSERT_NE(root, nullptr);
    // The usage of the document alone, which has to be reached again once the result is freed.
    const int usage = small->usage(small);
    RZ_JSON* result = nullptr;
    std::string log = Captured([&] { result = RZ_JSON_QueryCollection(root, "$..*"); });
    // Running out of memory still gives an array and not null. It must be empty, so a caller never
    // mistakes a partial collection for a full one, and it has to be freed like any other.
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(RZ_JSON_ArraySize(result), 0);
    // This message has no full stop, unlike the one for a large index. LogLine closes the line
    // after the text, so neither expectation would match the other message.
    EXPECT_NE(log.find(LogLine(RZ_LOG_ERROR, "JSON: Out of Memory")), std::string::npos) << log;
    RZ_JSON_Free(&result);
    EXPECT_EQ(small->usage(small), usage);
    RZ_JSON_Free(&root);
    EXPECT_EQ(small->usage(small), 0);
}

// A subset of the public JSONPath comparison suite, with the suite's
// consensus results.
TEST_F(JsonPath, ConsensusQueries) {
    // Blanks outside the quotes are skipped, yet blanks inside a key count, so "$[ 'a' ]" finds 2
    // and none of the three padded keys. An index never stands for a member name: "$[0]" finds
    // nothing in {"0":"value"}.
    struct Case {
        const char* document;
        const char* path;
        const char* result;  // "<null>": not found
    } cases[] = {
        {R"({"key":"value"})", "$.key", "\"value\""},
        {R"({"key":"value"})", "$['key']", "\"value\""},
        {R"({"key":"value"})", "$[\"key\"]", "\"value\""},
        {R"({" a":1,"a":2," a ":3,"a ":4})", "$[ 'a' ]", "2"},
        {R"({"key":42,"key-":43,"-":44,"dash":45,"-dash":46,"":47,"key-dash":"value","something":"else"})",
         "$.key-dash", "\"value\""},
        {R"({"null":"value"})", "$.null", "\"value\""},
        {R"({"length":"value"})", "$.length", "\"value\""},
        {R"(["first","second","third","forth","fifth"])", "$[2]", "\"third\""},
        {R"(["first","second","third","forth","fifth"])", "$[0]", "\"first\""},
        {R"(["one element"])", "$[1]", "<null>"},
        {R"({"0":"value"})", "$[0]", "<null>"},
        {R"({"key":"value"})", "$.missing", "<null>"},
        // Where this engine's rules deliberately differ from the consensus:
        // names begin with "$", a letter or "_".
        {R"({"a":"first","2":"second","b":"third"})", "$.2", "<null>"},
        {R"({"0":"value"})", "$['0']", "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.document) + " " + c.path);
        RZ_JSON* root = Parse(c.document);
        // The result alone is compared; the reports that the "<null>" rows log are covered by
        // FailedStepsReportTheirReason.
        EXPECT_EQ(Query(root, c.path), c.result);
        RZ_JSON_Free(&root);
    }
}

TEST_F(JsonPath, ConsensusCollections) {
    // Near misses around 42: 42.0001 and 41.9999 must stay apart from it, and so must the text
    // "42", the array [42] and an object that holds 42 deeper down.
    const char* const kN =
        R"([{"key":0},{"key":42},{"key":-1},{"key":1},{"key":41},{"key":43},{"key":42.0001},)"
        R"({"key":41.9999},{"key":100},{"key":"some"},{"key":"42"},{"key":null},{"key":420},)"
        R"({"key":""},{"key":{}},{"key":[]},{"key":[42]},{"key":{"key":42}},{"key":{"some":42}},)"
        R"({"some":"value"}])";
    // Near misses around "value": longer texts that begin or end with it, and arrays or objects
    // that contain it.
    const char* const kS =
        R"([{"key":"some"},{"key":"value"},{"key":null},{"key":0},{"key":1},{"key":-1},)"
        R"({"key":""},{"key":{}},{"key":[]},{"key":"valuemore"},{"key":"morevalue"},)"
        R"({"key":["value"]},{"key":{"some":"value"}},{"key":{"key":"value"}},{"some":"value"}])";
    // Near misses around the booleans: 1, 0, "", null and empty containers must not pass for true
    // or false.
    const char* const kB =
        R"([{"some":"some value"},{"key":true},{"key":false},{"key":null},{"key":"value"},)"
        R"({"key":""},{"key":0},{"key":1},{"key":-1},{"key":42},{"key":{}},{"key":[]}])";
    struct Case {
        const char* document;
        const char* path;
        const char* result;
        // Set for the deep scan and for the members of an object, where the order of results is
        // left open. Items picked from an array must keep their order.
        bool anyOrder;
    } cases[] = {
        {R"({"object":{"key":"value","array":[{"key":"something"},{"key":{"key":"russian dolls"}}]},"key":"top"})",
         "$..key", R"(["top","value","something",{"key":"russian dolls"},"russian dolls"])", true},
        {R"({"some":"string","int":42,"object":{"key":"value"},"array":[0,1]})", "$.*",
         R"(["string",42,{"key":"value"},[0,1]])", true},
        {R"(["string",42,{"key":"value"},[0,1]])", "$[*]", R"(["string",42,{"key":"value"},[0,1]])",
         false},
        {kN, "$[?(@.key==42)]", R"([{"key":42}])", false},
        {kS, "$[?(@.key==\"value\")]", R"([{"key":"value"}])", false},
        {kB, "$[?(@.key==true)]", R"([{"key":true}])", false},
        {kB, "$[?(@.key==false)]", R"([{"key":false}])", false},
        // Deliberate differences: single-quoted right sides never match, and
        // index, union and slice steps collect nothing.
        {kS, "$[?(@.key=='value')]", "[]", false},
        {R"(["first","second","third"])", "$[2]", "[]", false},
        {R"(["first","second","third"])", "$[0,1]", "[]", false},
        {R"(["first","second","third"])", "$[1:3]", "[]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RZ_JSON* root = Parse(c.document);
        RZ_JSON* result = RZ_JSON_QueryCollection(root, c.path);
        // The expected text is parsed and printed by the same code as the result, so the
        // comparison does not depend on how the literal is spelled.
        RZ_JSON* expected = Parse(c.result);
        if (c.anyOrder) {
            // Compare as multisets: sort the printed items.
            std::vector<std::string> got, want;
            for (RZ_JSON* i = RZ_JSON_ArrayOf(result, 0); i != nullptr; i = RZ_JSON_NextItem(i)) {
                got.push_back(Canonical(i));
            }
            for (RZ_JSON* i = RZ_JSON_ArrayOf(expected, 0); i != nullptr; i = RZ_JSON_NextItem(i)) {
                want.push_back(Canonical(i));
            }
            // Sorting both lists keeps duplicates, so an item that is found twice or missed once
            // still fails the comparison.
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want);
        } else {
            EXPECT_EQ(Text(result), Text(expected));
        }
        RZ_JSON_Free(&expected);
        RZ_JSON_Free(&result);
        RZ_JSON_Free(&root);
    }
    EXPECT_EQ(a->usage(a), 0);
}

}  // namespace
