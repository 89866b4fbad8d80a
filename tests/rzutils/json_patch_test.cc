// JSON merge patches: the cases of RFC 7396, member order and identity of
// the patched tree, generation with its trace lines, the comparison codes
// and the member sort, and the round-trip property
// MergePatch(from, CreatePatch(from, to)) == to on generated objects.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "json_test_support.h"
#include "rz/json.h"
#include "rzu_json_patch.h"

namespace {

using rztest::Canonical;
using rztest::Captured;
using rztest::JsonArena;

// The helpers take and return text and free the trees they make, so a test case is only a row of
// strings. Their results are canonical, which leaves the order of members out of the comparison;
// tests about order use Text instead.
class JsonPatch : public JsonArena {
  protected:
    // Applies a patch to a target, both given as text; the canonical result.
    std::string Apply(const char* target, const char* patch) {
        RZ_JSON* t = Parse(target);
        RZ_JSON* p = Parse(patch);
        RZ_JSON* result = RZ_JSON_MergePatch(t, p);
        std::string text = Canonical(result);
        // Only the result is freed and not t, because a merge hands the target node itself back.
        // Freeing both would release it twice.
        RZ_JSON_Free(&result);
        RZ_JSON_Free(&p);
        return text;
    }
    std::string Create(const char* from, const char* to) {
        RZ_JSON* f = Parse(from);
        RZ_JSON* t = Parse(to);
        // Stays null when the two trees do not differ. Canonical then gives "<null>", and the free
        // below merely answers -1.
        RZ_JSON* patch = nullptr;
        Captured([&] { patch = RZ_JSON_CreatePatch(a, f, t); });  // trace lines
        std::string text = Canonical(patch);
        RZ_JSON_Free(&patch);
        RZ_JSON_Free(&t);
        RZ_JSON_Free(&f);
        return text;
    }
    std::string CanonicalOf(const std::string& text) {
        // "<null>" stands for a null pointer and is not JSON, so it must not reach Parse.
        if (text == "<null>") {
            return text;
        }
        RZ_JSON* node = Parse(text);
        std::string result = Canonical(node);
        RZ_JSON_Free(&node);
        return result;
    }
};

TEST_F(JsonPatch, Rfc7396AppendixA) {
    struct Case {
        const char* target;
        const char* patch;
        // Goes through CanonicalOf before the comparison, so the members may be written here in
        // any order.
        const char* result;
    } cases[] = {
        {R"({"a":"b"})", R"({"a":"c"})", R"({"a":"c"})"},
        {R"({"a":"b"})", R"({"b":"c"})", R"({"a":"b","b":"c"})"},
        {R"({"a":"b"})", R"({"a":null})", "{}"},
        {R"({"a":"b","b":"c"})", R"({"a":null})", R"({"b":"c"})"},
        {R"({"a":["b"]})", R"({"a":"c"})", R"({"a":"c"})"},
        {R"({"a":"c"})", R"({"a":["b"]})", R"({"a":["b"]})"},
        {R"({"a":{"b":"c"}})", R"({"a":{"b":"d","c":null}})", R"({"a":{"b":"d"}})"},
        {R"({"a":[{"b":"c"}]})", R"({"a":[1]})", R"({"a":[1]})"},
        {R"(["a","b"])", R"(["c","d"])", R"(["c","d"])"},
        {R"({"a":"b"})", R"(["c"])", R"(["c"])"},
        {R"({"a":"foo"})", "null", "null"},
        {R"({"a":"foo"})", R"("bar")", R"("bar")"},
        {R"({"e":null})", R"({"a":1})", R"({"e":null,"a":1})"},
        {R"([1,2])", R"({"a":"b","c":null})", R"({"a":"b"})"},
        {"{}", R"({"a":{"bb":{"ccc":null}}})", R"({"a":{"bb":{}}})"},
        // Section 3.
        {R"({"title":"Goodbye!","author":{"givenName":"John","familyName":"Doe"},)"
         R"("tags":["example","sample"],"content":"This will be unchanged"})",
         R"({"title":"Hello!","phoneNumber":"+01-123-456-7890","author":{"familyName":null},)"
         R"("tags":["example"]})",
         R"({"title":"Hello!","author":{"givenName":"John"},"tags":["example"],)"
         R"("content":"This will be unchanged","phoneNumber":"+01-123-456-7890"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " + " + c.patch);
        EXPECT_EQ(Apply(c.target, c.patch), CanonicalOf(c.result));
        // Checked in each round, so a leak is reported with the case that caused it.
        EXPECT_EQ(a->usage(a), 0);
    }
}

TEST_F(JsonPatch, PatchedMembersMoveToTheEnd) {
    RZ_JSON* target = Parse(R"({"b":2,"c":4})");
    RZ_JSON* patch = Parse(R"({"b":3})");
    // A patched member is taken out and added again at the end, so "c" comes before "b" although
    // "b" was first.
    EXPECT_EQ(Text(RZ_JSON_MergePatch(target, patch)), R"({"c":4,"b":3})");
    RZ_JSON_Free(&patch);
    RZ_JSON_Free(&target);

    struct Case {
        const char* target;
        const char* patch;
        // Compared as exact text, order included. In the last row the patch names "a" twice and is
        // applied from left to right: the null removes the member, then the second entry adds it
        // with 2.
        const char* result;
    } cases[] = {
        {R"({"a":1,"b":2})", R"({"a":null})", R"({"b":2})"},
        {R"({"b":2})", R"({"c":{"d":1}})", R"({"b":2,"c":{"d":1}})"},
        {"[1,2]", "[1]", "[1]"},
        {"5", R"({"x":1})", R"({"x":1})"},
        {R"({"a":1})", R"({"a":null,"a":2})", R"({"a":2})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " + " + c.patch);
        RZ_JSON* t = Parse(c.target);
        RZ_JSON* p = Parse(c.patch);
        EXPECT_EQ(Text(RZ_JSON_MergePatch(t, p)), c.result);
        RZ_JSON_Free(&p);
        // Freeing through the old pointer works because the merge changed the node in place, even
        // where an array or a number became an object.
        RZ_JSON_Free(&t);
    }
    EXPECT_EQ(a->usage(a), 0);
}

// The patched node keeps its place in a tree: patching a member must not
// leave its container pointing at a deleted node.
TEST_F(JsonPatch, PatchingAMemberInPlace) {
    RZ_JSON* root = Parse(R"({"cfg":{"a":1},"next":true})");
    RZ_JSON* cfg = RZ_JSON_IndexOfName(root, "cfg");
    RZ_JSON* patch = Parse(R"(["replaced"])");
    // An array replaces the object completely, yet the result is still cfg: only the contents of
    // the node change, so the links from root stay valid.
    EXPECT_EQ(RZ_JSON_MergePatch(cfg, patch), cfg);
    EXPECT_EQ(Text(root), R"({"cfg":["replaced"],"next":true})");
    // A patch inside the target is read from a copy.
    RZ_JSON* self = Parse(R"({"a":{"b":1},"c":2})");
    // Target and patch are one tree here. Without the copy, moving a member in the target would
    // change the list that is being walked.
    EXPECT_EQ(Text(RZ_JSON_MergePatch(self, self)), R"({"a":{"b":1},"c":2})");
    RZ_JSON* inner = RZ_JSON_IndexOfName(self, "a");
    // The patch is {"b":1}, the value of "a". It is merged into the top level, so "b" appears at
    // the end and "a" itself stays as it was.
    EXPECT_EQ(Text(RZ_JSON_MergePatch(self, inner)), R"({"a":{"b":1},"c":2,"b":1})");
    RZ_JSON_Free(&self);
    RZ_JSON_Free(&patch);
    RZ_JSON_Free(&root);
    EXPECT_EQ(RZ_JSON_MergePatch(nullptr, nullptr), nullptr);
    EXPECT_EQ(a->usage(a), 0);
}

TEST_F(JsonPatch, TooDeepPatchIsRefused) {
    RZ_JSON* patch = RZ_JSON_CreateObject(a);
    RZ_JSON* level = patch;
    for (int i = 0; i < 600; ++i) {
        // The add returns the new inner object, as each level has no "x" yet, so the loop steps
        // one level down in each round.
        level = RZ_JSON_AddItemToObject(level, "x", RZ_JSON_CreateObject(a));
        ASSERT_NE(level, nullptr);
    }
    RZ_JSON* target = Parse(R"({"x":1})");
    EXPECT_EQ(RZ_JSON_MergePatch(target, patch), nullptr);
    // A refusal must come before the first change. The target is untouched and still the caller's,
    // so it is freed below on its own.
    EXPECT_EQ(Text(target), R"({"x":1})");
    EXPECT_EQ(RZ_JSON_CreatePatch(a, target, patch), nullptr);
    RZ_JSON_Free(&target);
    RZ_JSON_Free(&patch);
    EXPECT_EQ(a->usage(a), 0);
}

TEST_F(JsonPatch, Generation) {
    struct Case {
        const char* from;
        const char* to;
        // "<null>" means that no patch is needed. Arrays are not patched by element: one changed
        // value inside puts the whole new array into the patch. The rows with "A" and "a" show
        // that generation cannot rest on JSONUtils_compare alone, which calls such members equal.
        const char* patch;
    } cases[] = {
        {R"({"a":1,"b":2})", R"({"b":2,"c":3})", R"({"a":null,"c":3})"},
        {R"({"a":{"x":1},"b":[1]})", R"({"b":[1],"a":{"x":1}})", "<null>"},
        {R"({"a":{"x":1}})", R"({"a":{"x":2}})", R"({"a":{"x":2}})"},
        {R"({"a":[1,{"k":1}]})", R"({"a":[1,{"k":2}]})", R"({"a":[1,{"k":2}]})"},
        {R"({"a":1})", R"({"a":{"b":1}})", R"({"a":{"b":1}})"},
        {R"({"a":true})", R"({"a":false})", R"({"a":false})"},
        {"[1,2]", "[1,2]", "<null>"},
        {"[1,2]", R"({"a":1})", R"({"a":1})"},
        {R"({"a":1})", "7", "7"},
        // Keys that differ only in case are different members.
        {R"({"b":1,"C":1})", R"({"C":1})", R"({"b":null})"},
        {R"({"A":1})", R"({"a":1})", R"({"A":null,"a":1})"},
        {R"({"x":{"A":1}})", R"({"x":{"a":1}})", R"({"x":{"A":null,"a":1}})"},
        {R"({"x":[{"A":1}]})", R"({"x":[{"a":1}]})", R"({"x":[{"a":1}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(Create(c.from, c.to), CanonicalOf(c.patch));
    }
    EXPECT_EQ(a->usage(a), 0);
}

TEST_F(JsonPatch, GenerationTracesEachMemberStep) {
    RZ_JSON* from = Parse(R"({"a":1,"b":2})");
    RZ_JSON* to = Parse(R"({"b":2,"c":3})");
    RZ_JSON* patch = nullptr;
    std::string out = Captured([&] { patch = RZ_JSON_CreatePatch(a, from, to); });
    // The line number is matched as any digits, so edits to json_patch.c do not break the test.
    static const std::regex line("\r\n--  @  json_patch\\.c:[0-9]+ \r\n\r\n");
    EXPECT_EQ(
        std::distance(std::sregex_iterator(out.begin(), out.end(), line), std::sregex_iterator()),
        4)
        << out;  // a, b, c and the end
    // With the four matches cut out nothing may be left, which rules out any other output.
    EXPECT_TRUE(std::regex_replace(out, line, "").empty()) << out;
    RZ_JSON_Free(&patch);
    RZ_JSON_Free(&to);
    RZ_JSON_Free(&from);
}

TEST_F(JsonPatch, CompareCodes) {
    struct Case {
        const char* a;
        const char* b;
        // From the rows: -1 is for different kinds, and true and false count as two; -2 is for
        // numbers, -3 for texts, -4 for array lengths, -5 for an object with fewer members and -6
        // for different keys. A difference deeper down gives its own code, as the nested "x" and
        // "y" give -3.
        int code;
    } cases[] = {
        {"true", "false", -1},
        {"1", "\"1\"", -1},
        {"1", "2", -2},
        {"1.5", "1.25", -2},
        {"\"a\"", "\"b\"", -3},
        {"[1,2]", "[1]", -4},
        {"{}", R"({"a":1})", -5},
        {R"({"a":1})", R"({"b":1})", -6},
        {R"({"A":1})", R"({"a":1})", 0},
        {R"({"b":[1,{"x":"y"}],"a":null})", R"({"a":null,"b":[1,{"x":"y"}]})", 0},
        {R"([1,{"a":"x"}])", R"([1,{"a":"y"}])", -3},
        {R"({"a":1,"b":2})", R"({"a":1,"c":2})", -6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        RZ_JSON* x = Parse(c.a);
        RZ_JSON* y = Parse(c.b);
        EXPECT_EQ(JSONUtils_compare(x, y), c.code);
        RZ_JSON_Free(&y);
        RZ_JSON_Free(&x);
    }
    // A NaN equals itself here, so a copy of any tree compares equal.
    RZ_JSON* nan = RZ_JSON_CreateNumber(a, std::nan(""));
    RZ_JSON* nanCopy = RZ_JSON_Duplicate(a, nan);
    EXPECT_EQ(JSONUtils_compare(nan, nanCopy), 0);
    RZ_JSON_Free(&nanCopy);
    RZ_JSON_Free(&nan);
    // Comparing sorts the members of both trees in place.
    RZ_JSON* x = Parse(R"({"c":1,"B":2,"a":3})");
    RZ_JSON* y = Parse(R"({"a":3,"c":1,"B":2})");
    EXPECT_EQ(JSONUtils_compare(x, y), 0);
    // The keys are ordered without regard to case, so "B" lies between "a" and "c". Code that
    // needs the original member order must keep it before it compares.
    EXPECT_EQ(Text(x), R"({"a":3,"B":2,"c":1})");
    EXPECT_EQ(Text(y), R"({"a":3,"B":2,"c":1})");
    RZ_JSON_Free(&y);
    RZ_JSON_Free(&x);
}

TEST_F(JsonPatch, SortPutsTheLaterOfEqualKeysFirst) {
    struct Case {
        const char* object;
        // Among keys equal without regard to case the later one comes first, so "a":2 stands
        // before "A":1.
        const char* sorted;
    } cases[] = {
        {R"({"a":1,"a":2})", R"({"a":2,"a":1})"},
        {R"({"b":0,"A":1,"a":2})", R"({"a":2,"A":1,"b":0})"},
        {R"({"a":1,"b":2,"c":3})", R"({"a":1,"b":2,"c":3})"},
        {R"({"d":4,"c":3,"b":2,"a":1,"e":5})", R"({"a":1,"b":2,"c":3,"d":4,"e":5})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        RZ_JSON* object = Parse(c.object);
        // The sort returns the new head, which has to be stored back. The old child pointer may
        // now point into the middle of the list, and the members before it would be lost.
        object->child = JSONUtils_sortList(object->child);
        EXPECT_EQ(Text(object), c.sorted);
        int n = 0;
        for (JSON* m = object->child; m != nullptr; m = m->next, ++n) {
            // Only the head has no prev, and each link forward needs its matching link back, so
            // the sort has to repair both directions.
            EXPECT_EQ(m->prev == nullptr, n == 0);
            if (m->next != nullptr) {
                EXPECT_EQ(m->next->prev, m);
            }
        }
        RZ_JSON_Free(&object);
    }
    // Two missing keys count as equal, while a missing key and a text do not.
    EXPECT_EQ(JSONUtils_compareKeys(nullptr, nullptr), 0);
    EXPECT_NE(JSONUtils_compareKeys(nullptr, "a"), 0);
    EXPECT_EQ(JSONUtils_compareKeys("Key", "kEY"), 0);
}

// Random objects built from a small key alphabet (with case variants, so
// runs of keys equal without regard to case occur), values of every kind;
// "to" holds no null member, which a merge patch cannot express.
class TreeMaker {
  public:
    // The seed fixes the sequence, so a failing seed printed by the test can be run again. Another
    // standard library may draw other trees from it, as the distribution is not prescribed
    // exactly.
    TreeMaker(RZ_Alloc* a, uint32_t seed) : a_(a), rng_(seed) {}

    RZ_JSON* Object(int depth, bool allowNull) {
        // Each key is tried once, so an object holds no exact duplicates, but it can hold "a"
        // beside "A" or "ab" beside "aB".
        static const char* const kKeys[] = {"a", "A", "b", "B", "ab", "aB", "c", "_", "$x"};
        RZ_JSON* object = RZ_JSON_CreateObject(a_);
        for (const char* key : kKeys) {
            // One key in three is taken, on average three of the nine, and an empty object is
            // possible.
            if (Below(3) == 0) {
                RZ_JSON_AddItemToObject(object, key, Value(depth, allowNull));
            }
        }
        return object;
    }

  private:
    // Draws from 0 to n - 1, so n must be at least 1; with 0 the upper bound would wrap around to
    // the largest value.
    uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }

    RZ_JSON* Value(int depth, bool allowNull) {
        // At depth 0 only the cases 0 to 4 can come up, which ends the recursion. Above that, 5
        // and 6 fall to the default and make a nested object.
        switch (Below(depth > 0 ? 7 : 5)) {
            case 0:
                // Only four different numbers, so both trees often hold the same value under a key
                // and the unchanged path is taken too.
                return RZ_JSON_CreateNumber(a_, Below(4));
            case 1:
                return RZ_JSON_CreateString(a_, Below(2) ? "x" : "y");
            case 2:
                return RZ_JSON_CreateBoolean(a_, Below(2));
            case 3:
                // 9 lies outside the range of case 0, so a number put in place of a null can be
                // told apart in a failure.
                return allowNull ? RZ_JSON_CreateNull(a_) : RZ_JSON_CreateNumber(a_, 9);
            case 4: {
                RZ_JSON* list = RZ_JSON_CreateArray(a_);
                for (uint32_t i = Below(3); i > 0; --i) {
                    RZ_JSON_AddItemToArray(list, RZ_JSON_CreateNumber(a_, Below(2)));
                }
                return list;
            }
            default:
                return Object(depth - 1, allowNull);
        }
    }

    RZ_Alloc* a_;
    std::mt19937 rng_;
};

TEST_F(JsonPatch, GeneratedPatchTurnsFromIntoTo) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        TreeMaker maker(a, seed);
        RZ_JSON* from = maker.Object(3, true);
        RZ_JSON* to = maker.Object(3, false);
        // Taken before the patch is made, so that the expected text does not depend on what
        // generation does to the trees.
        const std::string want = Canonical(to);
        // The merge works on a copy, so "from" is still there for the check that is made when no
        // patch comes back.
        RZ_JSON* target = RZ_JSON_Duplicate(a, from);
        RZ_JSON* patch = nullptr;
        Captured([&] { patch = RZ_JSON_CreatePatch(a, from, to); });
        if (patch == nullptr) {
            // No patch is a claim that both trees are already equal, so the claim itself is
            // tested.
            EXPECT_EQ(Canonical(from), want);
        } else {
            target = RZ_JSON_MergePatch(target, patch);
        }
        EXPECT_EQ(Canonical(target), want);
        RZ_JSON_Free(&patch);
        RZ_JSON_Free(&target);
        RZ_JSON_Free(&to);
        RZ_JSON_Free(&from);
        // Stops at the first seed that leaks, since the leftover would make this check fail for
        // the later seeds as well.
        ASSERT_EQ(a->usage(a), 0);
    }
}

}  // namespace
