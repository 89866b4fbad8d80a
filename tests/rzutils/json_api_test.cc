// The exported JSON functions: typed reads, building and editing (with the
// links a tree must refuse), the text forms and the script assignment,
// whose every write must stay inside the caller's buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "json_test_support.h"
#include "rz/json.h"

namespace {

using rztest::Captured;
using rztest::JsonArena;
using rztest::LogLine;
using rztest::LogStateGuard;
using rztest::MaskLineNumbers;

// Adds nothing to JsonArena except a suite name of its own. The arena a and the helpers Parse and
// Text come from the base, and a test that ends by reading a usage of 0 proves that the calls
// before it released what they took.
class JsonApi : public JsonArena {};

TEST_F(JsonApi, TypeCodesAndTypedReads) {
    // One member for each kind of value, with true and false apart, so that each getter meets both
    // its own kind and the foreign ones.
    RZ_JSON* root = Parse(R"({"t":true,"f":false,"n":null,"x":2.5,"s":"text","a":[1],"o":{}})");
    struct Case {
        const char* key;
        int type;
        int boolean;       // GetBoolean with default 7
        double number;     // GetNumber with default -1
        const char* text;  // GetString with default "def"
    } cases[] = {
        {"t", RZ_JSON_TYPE_BOOLEAN, 1, -1, "def"}, {"f", RZ_JSON_TYPE_BOOLEAN, 0, -1, "def"},
        {"n", RZ_JSON_TYPE_NULL, 7, -1, "def"},    {"x", RZ_JSON_TYPE_NUMBER, 7, 2.5, "def"},
        {"s", RZ_JSON_TYPE_STRING, 7, -1, "text"}, {"a", RZ_JSON_TYPE_ARRAY, 7, -1, "def"},
        {"o", RZ_JSON_TYPE_OBJECT, 7, -1, "def"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        RZ_JSON* node = RZ_JSON_IndexOfName(root, c.key);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(RZ_JSON_TypeOf(node), c.type);
        // The default 7 is neither 0 nor 1, so reading 7 back can only mean that the node was not
        // a boolean.
        EXPECT_EQ(RZ_JSON_GetBoolean(node, 7), c.boolean);
        // The getters do not convert between kinds: true reads as the default -1 here, not as 1.
        EXPECT_EQ(RZ_JSON_GetNumber(node, -1), c.number);
        EXPECT_STREQ(RZ_JSON_GetString(node, "def"), c.text);
        EXPECT_STREQ(RZ_JSON_KeyOf(node), c.key);
        EXPECT_EQ(RZ_JSON_Parent(node), root);
    }
    EXPECT_EQ(RZ_JSON_TypeOf(nullptr), -1);
    // A reference node has no public type: the whole type word counts.
    JSON* ref = RZ_JSON_CreateString(a, "r");
    // The flag shares the type word with the kind, so the word no longer equals the plain string
    // type. It is taken off again before the free, so that the node is released as the string it
    // was created as.
    ref->type |= JSON_IsReference;
    EXPECT_EQ(RZ_JSON_TypeOf(ref), -1);
    ref->type &= ~JSON_IsReference;
    RZ_JSON_Free(&ref);

    // The size read counts the members of an object as it counts the elements of an array.
    EXPECT_EQ(RZ_JSON_ArraySize(root), 7);
    // A negative index reads as the first member, while an index past the end gives null: with 7
    // members, 6 is the last valid one.
    EXPECT_EQ(RZ_JSON_ArrayOf(root, -3), RZ_JSON_IndexOfName(root, "t"));
    EXPECT_EQ(RZ_JSON_ArrayOf(root, 7), nullptr);
    // The plain lookup compares the case of letters, so "T" misses the member "t" that the next
    // lookup finds.
    EXPECT_EQ(RZ_JSON_IndexOfName(root, "T"), nullptr);
    EXPECT_EQ(RZ_JSON_IndexOfCaseName(root, "T"), RZ_JSON_IndexOfName(root, "t"));
    EXPECT_EQ(RZ_JSON_NextItem(RZ_JSON_IndexOfName(root, "o")), nullptr);
    EXPECT_EQ(RZ_JSON_Allocator(root), a);
    {
        LogStateGuard guard;
        // The size of a null node is 0, but the call also prints a line. The printed condition is
        // the macro-expanded one, hence the (void *)0, and the source line number is masked so
        // that edits to the library do not break the comparison.
        std::string out = Captured([] { EXPECT_EQ(RZ_JSON_ArraySize(nullptr), 0); });
        EXPECT_EQ(MaskLineNumbers(out),
                  rztest::ExpectLine("RZ_JSON_ArraySize", "(((void *)0)) != Array"));
    }
    // The free takes the address of the pointer and clears it, so a second call on the same
    // variable sees null and answers -1 instead of releasing the tree twice.
    EXPECT_EQ(RZ_JSON_Free(&root), 0);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(RZ_JSON_Free(&root), -1);
    EXPECT_EQ(RZ_JSON_Free(nullptr), -1);
    EXPECT_EQ(a->usage(a), 0);
}

TEST_F(JsonApi, ParseFailureNamesWhereItStopped) {
    LogStateGuard guard;
    std::string out = Captured([&] {
        // The question mark cannot start a value, so parsing stops there. The message quotes the
        // input from that point, cut to 15 characters: the mark, ten digits and "abcd".
        EXPECT_EQ(RZ_JSON_Parse(a, R"({"camera":"QV", "ip": ?0123456789abcdefgh})"), nullptr);
    });
    EXPECT_EQ(out, LogLine(RZ_LOG_ERROR, "JSON: Parse JSON Text Failed @ ?0123456789abcd."));
    // The member "camera" was already complete when parsing failed, so the parts built up to then
    // must be released as well.
    EXPECT_EQ(a->usage(a), 0);
}

// Zero with a huge exponent is zero: 0 times an overflowed power of ten
// would give NaN, a number no copy compares equal to.
TEST_F(JsonApi, ZeroWithHugeExponentIsZero) {
    for (const char* text : {"0E4444", "-0e99999", "0.0e400"}) {
        SCOPED_TRACE(text);
        RZ_JSON* zero = Parse(text);
        // Negative zero compares equal to 0.0, so for "-0e99999" this check says nothing about the
        // sign; the text check on the next line does, as it wants "0" and not "-0".
        EXPECT_EQ(RZ_JSON_GetNumber(zero, -1), 0.0);
        EXPECT_EQ(Text(zero), "0");
        RZ_JSON_Free(&zero);
    }
}

TEST_F(JsonApi, BuildingAndEditing) {
    RZ_JSON* root = RZ_JSON_CreateObject(a);
    ASSERT_NE(RZ_JSON_AddNumberToObject(root, "a", 1), nullptr);
    ASSERT_NE(RZ_JSON_AddStringToObject(root, "s", "x"), nullptr);
    ASSERT_NE(RZ_JSON_AddBooleanToObject(root, "b", 0), nullptr);
    ASSERT_NE(RZ_JSON_AddNullToObject(root, "z"), nullptr);
    const int ints[] = {1, 2, 3};
    RZ_JSON* list = RZ_JSON_CreateIntArray(a, ints, 3);
    // Under a new name the add returns the item itself. The duplicate name further down gives
    // another node back, so callers should test the result against null and not against the item.
    EXPECT_EQ(RZ_JSON_AddItemToObject(root, "l", list), list);
    EXPECT_EQ(Text(root), R"({"a":1,"s":"x","b":false,"z":null,"l":[1,2,3]})");
    EXPECT_EQ(RZ_JSON_Parent(list), root);

    // A name already present: the item is appended, the earlier member returned.
    RZ_JSON* again = RZ_JSON_CreateNumber(a, 9);
    EXPECT_EQ(RZ_JSON_AddItemToObject(root, "a", again), RZ_JSON_IndexOfName(root, "a"));
    EXPECT_EQ(RZ_JSON_ArraySize(root), 6);
    // The drop takes only the first match. The appended "a" stays, which is why the next lookup
    // reads 9 and not the default 0.
    EXPECT_EQ(RZ_JSON_DropItemFromObject(root, "a"), 0);  // the first "a"
    EXPECT_EQ(RZ_JSON_GetNumber(RZ_JSON_IndexOfName(root, "a"), 0), 9);

    // Measured just before a refused add: an equal usage afterwards shows that no half-made string
    // node was left in the arena.
    int usage = a->usage(a);
    EXPECT_EQ(RZ_JSON_AddStringToObject(root, "t", nullptr), nullptr);
    EXPECT_EQ(a->usage(a), usage);

    EXPECT_EQ(RZ_JSON_DetachItemFromArray(list, 7), nullptr);
    EXPECT_EQ(Text(list), "[1,2,3]");
    // A negative index takes the first element, as in the index read, so the list becomes [2,3].
    // The detached node has no parent any more and now belongs to the caller.
    RZ_JSON* first = RZ_JSON_DetachItemFromArray(list, -1);
    EXPECT_EQ(Text(first), "1");
    EXPECT_EQ(RZ_JSON_Parent(first), nullptr);
    EXPECT_EQ(RZ_JSON_DetachItemFromArray(root, 0), nullptr);  // not an array
    // Dropping past the end counts as success with nothing removed, as does dropping a missing
    // name. The -1 is kept for a container that is null or of the wrong kind.
    EXPECT_EQ(RZ_JSON_DropItemFromArray(list, 9), 0);
    EXPECT_EQ(RZ_JSON_DropItemFromArray(root, 0), -1);
    EXPECT_EQ(RZ_JSON_DropItemFromObject(root, "missing"), 0);
    EXPECT_EQ(RZ_JSON_DropItemFromObject(nullptr, "a"), -1);
    // Index 1 of [2,3] holds 3, which is replaced and released, giving [2,1]. The item can be
    // linked here only because it was detached before; a node that still has a container is
    // refused.
    EXPECT_EQ(RZ_JSON_SetItemInArray(list, 1, first), first);
    EXPECT_EQ(Text(list), "[2,1]");
    RZ_JSON* detached = RZ_JSON_DetachItemFromObject(root, "s");
    EXPECT_EQ(Text(detached), "\"x\"");
    // The item was detached under the key "s" but takes over the key "b" together with the place
    // of the old member, so it prints first.
    EXPECT_EQ(RZ_JSON_SetItemInObject(root, "b", detached), detached);
    EXPECT_EQ(Text(root), R"({"b":"x","z":null,"l":[2,1],"a":9})");
    RZ_JSON_Free(&root);
    EXPECT_EQ(a->usage(a), 0);
}

TEST_F(JsonApi, SetItemKeepsKeyAndPlace) {
    RZ_JSON* root = Parse(R"({"a":1,"b":2,"c":3})");
    RZ_JSON* b = RZ_JSON_IndexOfName(root, "b");
    // The result is b itself and not the new string node: the node keeps its address, key and
    // neighbours and takes over only the value. Pointers to b held elsewhere stay usable, and the
    // item passed in is used up by the call.
    EXPECT_EQ(RZ_JSON_SetItem(b, RZ_JSON_CreateString(a, "str")), b);
    EXPECT_EQ(Text(root), R"({"a":1,"b":"str","c":3})");
    EXPECT_EQ(RZ_JSON_ForceType(b, RZ_JSON_TYPE_BOOLEAN), 0);
    EXPECT_EQ(RZ_JSON_TypeOf(b), RZ_JSON_TYPE_BOOLEAN);
    // The forced boolean reads as 0 and not as the default 5, so the node counts as a real boolean
    // although it held the text "str" before.
    EXPECT_EQ(RZ_JSON_GetBoolean(b, 5), 0);
    // A type code outside the accepted ones is refused, as is a null node.
    EXPECT_EQ(RZ_JSON_ForceType(b, 6), -1);
    EXPECT_EQ(RZ_JSON_ForceType(nullptr, 0), -1);
    RZ_JSON_Free(&root);
    EXPECT_EQ(a->usage(a), 0);
}

// ForceType leaves the children in place; the size read counts them as the
// index read reaches them.
TEST_F(JsonApi, ForcedKindKeepsItsChildrenCounted) {
    RZ_JSON* list = Parse("[1,2,3]");
    ASSERT_EQ(RZ_JSON_ForceType(list, RZ_JSON_TYPE_NULL), 0);
    EXPECT_EQ(RZ_JSON_ArraySize(list), 3);
    EXPECT_EQ(RZ_JSON_GetNumber(RZ_JSON_ArrayOf(list, 2), 0), 3);
    // The element is a number without children, so its size is 0. The 3 above therefore comes from
    // the children that are really linked, not from the kind.
    EXPECT_EQ(RZ_JSON_ArraySize(RZ_JSON_ArrayOf(list, 0)), 0);
    RZ_JSON_Free(&list);
    // The free reaches the children of a node forced to null too; otherwise the three numbers
    // would still count here.
    EXPECT_EQ(a->usage(a), 0);
}

// An allocator over the fixture's arena whose freep overwrites a block
// before giving it back, so that reading released memory shows.
struct PoisoningAlloc {
    // Must stay the first member: the library passes the address of ops to each callback, and
    // Arena turns that address back into the whole object.
    RZ_Alloc ops;
    // Borrowed, not owned. It must outlive this object and every tree made through it.
    RZ_Alloc* arena;

    // The cast holds only while ops sits at offset 0; with another member in front, it would read
    // the arena pointer from the wrong place.
    static RZ_Alloc* Arena(RZ_Alloc* self) {
        return reinterpret_cast<PoisoningAlloc*>(self)->arena;
    }
    // The table starts as a copy of the arena's own, and the entries below are then replaced.
    // Lambdas without a capture convert to plain function pointers, so each must find the arena
    // through its first argument, and must pass the arena itself on as self.
    explicit PoisoningAlloc(RZ_Alloc* under) : ops(*under), arena(under) {
        ops.alloc = [](RZ_Alloc* s, size_t n) { return Arena(s)->alloc(Arena(s), n); };
        ops.realloc = [](RZ_Alloc* s, void* p, size_t n) {
            return Arena(s)->realloc(Arena(s), p, n);
        };
        ops.strdup = [](RZ_Alloc* s, const char* t) { return Arena(s)->strdup(Arena(s), t); };
        ops.strndup = [](RZ_Alloc* s, const char* t, size_t n) {
            return Arena(s)->strndup(Arena(s), t, n);
        };
        ops.memdup = [](RZ_Alloc* s, const void* d, size_t n) {
            return Arena(s)->memdup(Arena(s), d, n);
        };
        ops.length = [](RZ_Alloc* s, const void* p) { return Arena(s)->length(Arena(s), p); };
        ops.freep = [](RZ_Alloc* s, void* p) {
            // The length has to be read while the block is still allocated. For null it is set to
            // -1, which skips the overwrite but still forwards the call.
            int n = p != nullptr ? Arena(s)->length(Arena(s), p) : -1;
            if (n > 0) {
                // After this the old text "port" reads as a run of Z, so a lookup with a released
                // key no longer finds its member.
                std::memset(p, 'Z', static_cast<size_t>(n));
            }
            Arena(s)->freep(Arena(s), p);
        };
    }
};

// Moving a member under its own key passes the item's key as the name; the
// result must not be looked up with that key after it was replaced.
TEST_F(JsonApi, AddingUnderTheItemsOwnKeyReadsNoReleasedText) {
    PoisoningAlloc poisoning(a);
    // Both objects use this one allocator, because an item from another allocator is refused by
    // the add.
    RZ_Alloc* p = &poisoning.ops;
    RZ_JSON* from = RZ_JSON_CreateObject(p);
    RZ_JSON* to = RZ_JSON_CreateObject(p);
    ASSERT_NE(RZ_JSON_AddNumberToObject(from, "port", 80), nullptr);
    RZ_JSON* moved = RZ_JSON_DetachItemFromObject(from, "port");
    // The name points into the very item being added, and linking gives that item a new key. The
    // result is the item itself, as "port" is not yet in the target.
    EXPECT_EQ(RZ_JSON_AddItemToObject(to, RZ_JSON_KeyOf(moved), moved), moved);
    EXPECT_EQ(Text(to), R"({"port":80})");
    RZ_JSON_Free(&from);
    RZ_JSON_Free(&to);
    // Usage is read from the arena and not from the wrapper, since the blocks are taken there.
    EXPECT_EQ(a->usage(a), 0);
}

// Every way an add or set could make a tree unsound is refused with null,
// and nothing is linked: the item stays the caller's, the tree unchanged.
TEST_F(JsonApi, RefusedLinks) {
    LogStateGuard guard;
    RZ_JSON* root = Parse(R"({"n":5,"s":"x","o":{"in":[1]}})");
    RZ_JSON* number = RZ_JSON_IndexOfName(root, "n");
    RZ_JSON* inner = RZ_JSON_QueryPath(root, "$.o.in");
    // One loose item serves most of the cases below. That works only because each refusal leaves
    // it without a container; a single wrong success would make the later cases fail for another
    // reason.
    RZ_JSON* item = RZ_JSON_CreateNumber(a, 1);
    const std::string before = Text(root);
    // Taken after the item was created, so the item is part of the count and only memory kept by a
    // refused call would show.
    const int usage = a->usage(a);

    rztest::SecondArena other;
    RZ_JSON* foreign = RZ_JSON_CreateNumber(other.a, 2);
    struct Case {
        const char* name;
        RZ_JSON* result;
    };
    std::string out = Captured([&] {
        // The calls run here, in the order written, while the table is being filled; the loop
        // below only looks at their results. The expression root->child->next is the second
        // member, "s".
        Case cases[] = {
            {"array add to a number", RZ_JSON_AddItemToArray(number, item)},
            {"object add to a string", RZ_JSON_AddItemToObject(root->child->next, "k", item)},
            {"value add to a number", RZ_JSON_AddNumberToObject(number, "k", 1)},
            {"string add to a number", RZ_JSON_AddStringToObject(number, "k", "v")},
            {"null add to a number", RZ_JSON_AddNullToObject(number, "k")},
            {"boolean add to a number", RZ_JSON_AddBooleanToObject(number, "k", 1)},
            {"other allocator", RZ_JSON_AddItemToArray(inner, foreign)},
            {"linked item", RZ_JSON_AddItemToArray(inner, number)},
            {"itself", RZ_JSON_AddItemToArray(inner, inner)},
            {"its container", RZ_JSON_AddItemToObject(inner, "up", root)},
            {"set past the end", RZ_JSON_SetItemInArray(inner, 3, item)},
            {"set missing name", RZ_JSON_SetItemInObject(root, "none", item)},
            {"set empty name", RZ_JSON_SetItemInObject(root, "", item)},
            {"swap in its container", RZ_JSON_SetItem(inner, root)},
            {"swap in a linked node", RZ_JSON_SetItem(inner, number)},
            {"null container", RZ_JSON_AddItemToArray(nullptr, item)},
            {"null name", RZ_JSON_AddItemToObject(root, nullptr, item)},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(c.result, nullptr) << c.name;
        }
    });
    // The whole output is compared, so just three of the seventeen refusals print a line and the
    // other fourteen are silent.
    EXPECT_EQ(out, LogLine(RZ_LOG_ERROR, "JSON: Add the Same Object.") +
                       LogLine(RZ_LOG_ERROR, "JSON: Add the Same Object.") +
                       LogLine(RZ_LOG_ERROR, "JSON: Add the Same Object."));
    EXPECT_EQ(Text(root), before);
    EXPECT_EQ(a->usage(a), usage);
    EXPECT_EQ(RZ_JSON_Parent(item), nullptr);
    // The object adds were given the name "k", but a refused item must not carry it afterwards.
    EXPECT_EQ(RZ_JSON_KeyOf(item), nullptr);
    // The item and the foreign node are freed by the test, since a refused link does not take them
    // over.
    RZ_JSON_Free(&item);
    RZ_JSON_Free(&foreign);
    RZ_JSON_Free(&root);
    EXPECT_EQ(a->usage(a), 0);
}

// Freeing a node that sits inside a tree takes it out of the tree first,
// instead of leaving its container pointing at freed memory.
TEST_F(JsonApi, FreeingAMemberUnlinksIt) {
    RZ_JSON* root = Parse(R"({"a":1,"b":2,"c":3})");
    RZ_JSON* b = RZ_JSON_IndexOfName(root, "b");
    // A member in the middle: its neighbours "a" and "c" have to be joined to each other.
    EXPECT_EQ(RZ_JSON_Free(&b), 0);
    EXPECT_EQ(Text(root), R"({"a":1,"c":3})");
    RZ_JSON* first = RZ_JSON_ArrayOf(root, 0);
    // The first member is the other case, as here the container's own child pointer has to move on
    // to "c".
    RZ_JSON_Free(&first);
    EXPECT_EQ(Text(root), R"({"c":3})");
    RZ_JSON_Free(&root);
    EXPECT_EQ(a->usage(a), 0);
}

TEST_F(JsonApi, TextForms) {
    RZ_JSON* list = Parse("[1,2]");
    char four[4];
    int size = sizeof four;
    // Four bytes hold three characters and the NUL. The call still returns 0 and sets size to 5,
    // the length of the whole text, so a caller learns of the cut by finding a size not smaller
    // than the buffer.
    EXPECT_EQ(RZ_JSON_ToText(list, 0, four, &size), 0);
    EXPECT_STREQ(four, "[1,");
    EXPECT_EQ(size, 5);
    char big[32];
    // This form returns the length, 6 for "[1, 2]", where ToText returns 0 and reports the length
    // through its pointer.
    EXPECT_EQ(RZ_JSON_StringifyV2(list, 1, big, sizeof big), 6);
    EXPECT_STREQ(big, "[1, 2]");
    EXPECT_EQ(RZ_JSON_StringifyV2(list, 0, big, 0), -1);
    EXPECT_EQ(RZ_JSON_StringifyV2(list, 0, nullptr, 8), -1);
    EXPECT_EQ(RZ_JSON_ToText(list, 0, big, nullptr), -1);
    size = 0;
    EXPECT_EQ(RZ_JSON_ToText(list, 0, big, &size), -1);

    // The cached text is released before the next one is made.
    RZ_JSON* object = Parse(R"({"k":[true,"v"]})");
    EXPECT_STREQ(RZ_JSON_Stringify(object, 0), R"({"k":[true,"v"]})");
    // Taken while the 16 characters of the compact text are cached on the node.
    const int usage = a->usage(a);
    // The result is owned by the node, so the loop drops it. If each call kept the text before it,
    // 50 rounds would go far beyond the 32 bytes allowed below; the formatted text is only 5
    // characters longer than the compact one.
    for (int i = 0; i < 50; ++i) {
        RZ_JSON_Stringify(object, i % 2);
    }
    EXPECT_STREQ(RZ_JSON_Stringify(object, 1), "{\n\t\"k\":\t[true, \"v\"]\n}");
    EXPECT_GE(a->usage(a), usage);
    EXPECT_LE(a->usage(a), usage + 32);

    // An array and not a pointer to a literal, because the text is rewritten in place. Both
    // comment styles and the blanks between tokens go, but the blank inside "x y" stays.
    char text[] = "{ \"a\" : 1, // note\n \"b\" : \"x y\" /* c */ }";
    EXPECT_EQ(RZ_JSON_Vacuum(text), 0);
    EXPECT_STREQ(text, R"({"a":1,"b":"x y"})");
    EXPECT_EQ(RZ_JSON_Vacuum(nullptr), -1);
    RZ_JSON_Free(&object);
    RZ_JSON_Free(&list);
    EXPECT_EQ(a->usage(a), 0);
}

// Returns the script, or "<-1>" for a refusal, which cannot be mistaken for a script since those
// start with "var ". It also checks, for each caller, that the returned length leaves the NUL out.
std::string JSVar(RZ_JSON* node, const char* name) {
    std::vector<char> buffer(4096);
    int n = RZ_JSON_ToJSVar(node, name, buffer.data(), static_cast<int>(buffer.size()));
    if (n < 0) {
        return "<-1>";
    }
    EXPECT_EQ(std::strlen(buffer.data()), static_cast<size_t>(n));
    return buffer.data();
}

TEST_F(JsonApi, ScriptAssignment) {
    struct Case {
        const char* json;
        // Null and the empty text both fall back to the name "obj".
        const char* name;
        const char* script;
    } cases[] = {
        {R"({"a":1,"s":"x","l":[true]})", "cfg", "var cfg={a:1,s:'x',l:[true]};"},
        {R"({"l":[],"o":{},"n":null})", nullptr, "var obj={l:[],o:{},n:null};"},
        {"[1,[2,[]],{}]", "", "var obj=[1,[2,[]],{}];"},
        {"\"plain\"", "$v_1", "var $v_1='plain';"},
        // A value from outside cannot end the string or the script element.
        {R"j({"s":"it's C:\\dir </script><script>x()"})j", "v",
         R"j(var v={s:'it\'s C:\\dir \x3c/script>\x3cscript>x()'};)j"},
        {R"({"s":"a\r\nb\tc\u2028d\u2029e"})", "v", R"(var v={s:'a\r\nb\x09c\u2028d\u2029e'};)"},
        // Keys are bare only as identifiers; others are quoted and escaped.
        {R"({"a-b":1,"_ok$":2,"9x":3,"</script>":4,"it's":5})", "v",
         R"(var v={'a-b':1,_ok$:2,'9x':3,'\x3c/script>':4,'it\'s':5};)"},
        // Numbers: the low 32 bits of the value truncated toward zero.
        {"[3.9,-1,-1.5,4294967296,4294967301]", "n", "var n=[3,4294967295,4294967295,0,5];"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        RZ_JSON* node = Parse(c.json);
        EXPECT_EQ(JSVar(node, c.name), c.script);
        RZ_JSON_Free(&node);
    }
    // Beyond the 64-bit range a conversion to an integer type is undefined;
    // the low 32 bits are still exact (2^64 + 8192 is a double).
    RZ_JSON* huge = RZ_JSON_CreateArray(a);
    // 1e20 is beyond 2^64, yet a double holds it exactly, so its remainder modulo 2^32 is well
    // defined: 1661992960.
    RZ_JSON_AddItemToArray(huge, RZ_JSON_CreateNumber(a, 1e20));
    // 2^64 is a multiple of 2^32 and drops out, leaving 8192. Doubles of this size are 4096 apart,
    // so the sum is exact.
    RZ_JSON_AddItemToArray(huge, RZ_JSON_CreateNumber(a, std::ldexp(1.0, 64) + 8192));
    // A negative value wraps as in 32-bit unsigned arithmetic: 4294967296 - 8192 = 4294959104.
    RZ_JSON_AddItemToArray(huge, RZ_JSON_CreateNumber(a, -(std::ldexp(1.0, 64) + 8192)));
    // 3 * 2^80 also drops out, which leaves 2^30 = 1073741824.
    RZ_JSON_AddItemToArray(huge,
                           RZ_JSON_CreateNumber(a, std::ldexp(3.0, 80) + std::ldexp(1.0, 30)));
    EXPECT_EQ(JSVar(huge, "n"), "var n=[1661992960,8192,4294959104,1073741824];");
    RZ_JSON_Free(&huge);

    RZ_JSON* special = RZ_JSON_CreateArray(a);
    // NaN and the infinities have no integer part to reduce, so they are written as 0, which keeps
    // the script valid.
    RZ_JSON_AddItemToArray(special, RZ_JSON_CreateNumber(a, std::nan("")));
    RZ_JSON_AddItemToArray(special, RZ_JSON_CreateNumber(a, HUGE_VAL));
    RZ_JSON_AddItemToArray(special, RZ_JSON_CreateNumber(a, -HUGE_VAL));
    // This one is finite, but its lowest bit lies far above bit 31, so its low 32 bits really are
    // 0.
    RZ_JSON_AddItemToArray(special, RZ_JSON_CreateNumber(a, std::numeric_limits<double>::max()));
    EXPECT_EQ(JSVar(special, "x"), "var x=[0,0,0,0];");
    // The variable name is script text too: only identifiers pass.
    EXPECT_EQ(JSVar(special, "a;alert(1)"), "<-1>");
    // A dotted path is refused too, as the text after "var " must be one plain identifier.
    EXPECT_EQ(JSVar(special, "window.x"), "<-1>");
    char buffer[8];
    EXPECT_EQ(RZ_JSON_ToJSVar(nullptr, "x", buffer, sizeof buffer), -1);
    EXPECT_EQ(RZ_JSON_ToJSVar(special, "x", nullptr, 8), -1);
    EXPECT_EQ(RZ_JSON_ToJSVar(special, "x", buffer, 0), -1);
    RZ_JSON_Free(&special);
    EXPECT_EQ(a->usage(a), 0);
}

// Every buffer size from 0 up: -1 until the text and its NUL fit, and never
// a byte past the end (each buffer is its own heap block, so ASan sees any
// overrun); a refused buffer holds an empty text.
TEST_F(JsonApi, ScriptAssignmentNeverPassesTheBuffer) {
    // The quote, the backslashes and the "<" grow into escapes of several characters, so some
    // buffer sizes end in the middle of one.
    RZ_JSON* node = Parse(R"({"model":"QV-IPC","ports":[80,554],"it's":"<b>\\</b>","on":true})");
    const std::string full = JSVar(node, "cfg");
    ASSERT_EQ(full,
              R"(var cfg={model:'QV-IPC',ports:[80,554],'it\'s':'\x3cb>\\\x3c/b>',on:true};)");
    // The last round, full.size() + 1, is the first size with room for the NUL and so the only one
    // that must succeed.
    for (size_t size = 0; size <= full.size() + 1; ++size) {
        SCOPED_TRACE(size);
        std::unique_ptr<char[]> buffer(size > 0 ? new char[size] : nullptr);
        if (size > 0) {
            // The filler makes sure that a NUL found at the start was written by the call and was
            // not there before.
            std::memset(buffer.get(), '#', size);
        }
        // For size 0 the call gets a pointer that is not null, so it is the size that must be
        // refused. A stray write would hit the loop counter.
        char* data = size > 0 ? buffer.get() : reinterpret_cast<char*>(&size);
        int n = RZ_JSON_ToJSVar(node, "cfg", data, static_cast<int>(size));
        if (size <= full.size()) {
            EXPECT_EQ(n, -1);
            if (size > 0) {
                EXPECT_EQ(buffer[0], '\0');
            }
        } else {
            EXPECT_EQ(n, static_cast<int>(full.size()));
            EXPECT_EQ(std::string(buffer.get()), full);
        }
    }
    RZ_JSON_Free(&node);
}

TEST_F(JsonApi, DuplicateAndItsFailure) {
    LogStateGuard guard;
    // The 900 characters, together with the nodes and the rest of the tree, cannot fit into the
    // 1024-byte arena used further down.
    RZ_JSON* root = Parse(R"({"a":[1,{"b":"c"}],"s":")" + std::string(900, 's') + "\"}");
    rztest::SecondArena other;
    // The copy is made wholly in the other arena, which its allocator then names, while the source
    // stays in a.
    RZ_JSON* copy = RZ_JSON_Duplicate(other.a, root);
    EXPECT_EQ(Text(copy), Text(root));
    EXPECT_EQ(RZ_JSON_Allocator(copy), other.a);
    RZ_JSON_Free(&copy);

    alignas(16) unsigned char small[1024];
    RZ_Alloc* tiny = RZ_Alloc_Create(small, sizeof small);
    std::string out = Captured([&] { EXPECT_EQ(RZ_JSON_Duplicate(tiny, root), nullptr); });
    // Searched for and not compared as a whole, so other lines in the output do not matter.
    EXPECT_NE(out.find(LogLine(RZ_LOG_ERROR, "JSON: Duplicate JSON Object Failed @ .")),
              std::string::npos)
        << out;
    // What was copied before the room ran out has been given back.
    EXPECT_EQ(tiny->usage(tiny), 0);
    RZ_JSON_Free(&root);
}

}  // namespace
