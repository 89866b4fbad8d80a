// The JSON core: the parser's lenient rules, numbers, strings and escapes,
// the printer's formats, nesting limits, copy, deletion, minify and the
// list operations.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rzu_json.h"
#include "test_support.h"

namespace {

using rztest::ArenaBuffer;
using rztest::Captured;
using rztest::LogLine;
using rztest::LogStateGuard;

// Runs a JSON parser, printer and tree editor over tables of inputs and compares the results with
// exact text, values and error offsets. Each test gets a fresh 1 MiB arena and an allocator on top
// of it. Many cases go through Reprint, which parses a text, prints the tree through Print and
// deletes it, so one string comparison covers both directions. Tests that build or edit trees by
// hand delete them themselves. Many then check that the allocator's usage is back at zero, which
// turns a forgotten block into a test failure.
class Json : public testing::Test {
  protected:
    ArenaBuffer buffer{1 << 20};
    // Must stay declared after buffer: members are initialised in declaration order, and this
    // initialiser reads buffer.
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());

    // Leaves the node alive and owned by the caller. The node must live on the fixture's
    // allocator, since the text is given back to that one.
    std::string Print(const JSON* node, bool formatted = false) {
        char* text = JSON_print(node, 0, formatted ? 1 : 0);
        if (text == nullptr) {
            return "<fail>";
        }
        // Copy first, then free: the printed block counts towards the allocator's usage until it
        // is released, and the usage checks at the end of tests would see it.
        std::string result = text;
        a->freep(a, text);
        return result;
    }
    // Parses and prints compact; "<fail@N>" gives the error offset.
    std::string Reprint(const std::string& text) {
        JSON* root = JSON_parse(a, text.c_str());
        if (root == nullptr) {
            // Read straight after the failed parse. The position points into the text that was
            // parsed, so subtracting its start gives a byte offset; a null position shows as -1.
            const char* at = JSON_getErrorPos();
            return "<fail@" + std::to_string(at == nullptr ? -1 : at - text.c_str()) + ">";
        }
        std::string printed = Print(root);
        JSON_delete(root);
        return printed;
    }
};

// The failure offsets name the first byte the parser could not use. In "[1.]" the number ends
// after "1", and the "." at offset 2 is neither a comma nor a closing bracket. In "[true,]" the
// comma is accepted, so the error lies on the bracket at offset 6.
TEST_F(Json, LenientParsingRules) {
    struct Case {
        const char* text;
        const char* printed;
    } cases[] = {
        {"0123", "123"},       // one leading zero skipped
        {"00", "0"},           // stops after the first zero
        {"[00]", "<fail@2>"},  // the second zero is not a separator
        {"1e", "1"},           // an exponent without digits is 0
        {"[1.]", "<fail@2>"},  // "." without a digit is left unread
        {"[1.5.]", "<fail@4>"},
        {"-0", "0"},
        {"-", "0"},                                 // a sign without digits reads as zero
        {"\"abc", "\"abc\""},                       // unterminated string ends with the text
        {"[1] trailing", "[1]"},                    // text after the value is not examined
        {"\x01\x02 \x1f[\x20true\x0b]", "[true]"},  // bytes 1-32 are white space
        {" {\"a\" : [ ] , \"b\":{ } }", "{\"a\":[],\"b\":{}}"},
        {"nul", "<fail@0>"},
        {"[true,]", "<fail@6>"},
        {"{\"a\" 1}", "<fail@5>"},
        {"{1:2}", "<fail@1>"},
        {"{\"a\":1,}", "<fail@7>"},
        {"[1 2]", "<fail@3>"},
        {"", "<fail@0>"},
        {"tru", "<fail@0>"},
        {"[\"\\q\\/\\\"\"]", "[\"q/\\\"\"]"},  // any escaped character gives itself
        // A \u escape never reads past the string's closing quote: the copy
        // stays inside the block counted for the string.
        {"[\"\\u1\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"]", "<fail@6>"},
    };
    for (const Case& c : cases) {
        // Adds the input to a failure message, since the loop reports the same source line for
        // each case.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Reprint(c.text), c.printed);
    }
    // Covers the failing inputs too: a parse that stops midway has to release the part of the tree
    // it had built.
    EXPECT_EQ(a->usage(a), 0);
}

// intValue is the value cut towards zero, so -2.75 gives -2, and a value outside the int32 range
// gives INT32_MIN, as 2147483648 does. The printed form follows numValue and is not affected by
// that: 1e10 still prints all its digits.
TEST_F(Json, NumbersAndTheirPrintedForms) {
    struct Case {
        const char* text;
        double value;
        int32_t intValue;
        const char* printed;
    } cases[] = {
        {"3", 3, 3, "3"},
        {"-17", -17, -17, "-17"},
        {"0.5", 0.5, 0, "0.500000"},
        {"1e-7", 1e-7, 0, "1.000000e-07"},
        {"1e10", 1e10, INT32_MIN, "10000000000"},
        {"2147483647", 2147483647.0, INT32_MAX, "2147483647"},
        {"-2147483648", -2147483648.0, INT32_MIN, "-2147483648"},
        {"2147483648", 2147483648.0, INT32_MIN, "2147483648"},
        {"1234567890.5", 1234567890.5, 1234567890, "1.234568e+09"},
        {"-2.75", -2.75, -2, "-2.750000"},
        {"1E2", 100, 100, "100"},
        {"1e+2", 100, 100, "100"},
        {"25e-1", 2.5, 2, "2.500000"},
        {"1e60", 1e60, INT32_MIN, "1.000000e+60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        JSON* n = JSON_parse(a, c.text);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->type, JSON_Number);
        EXPECT_DOUBLE_EQ(n->numValue, c.value);
        EXPECT_EQ(n->intValue, c.intValue);
        EXPECT_EQ(Print(n), c.printed);
        JSON_delete(n);
    }
}

// The fast number forms against printf itself: the same text for values of
// every magnitude, near rounding ties included.
std::string ReferenceNumber(double d) {
    // Has to hold the longest %.0f form: a whole number just below 1e60 has 60 digits, plus a sign
    // and the terminating NUL.
    char buf[JSON_NUMBER_TEXT_MAX];
    int32_t i = JSON_truncate(d);
    if (!std::isfinite(d)) {
        return "null";
    }
    // The integer form is tried first, which makes -0.0 print as "0" where %.0f would give "-0".
    // The DBL_EPSILON tolerance also turns tiny values into "0": 5e-324 differs from 0 by less
    // than the tolerance, while 1e-7 does not and goes on to %e.
    if (std::fabs(static_cast<double>(i) - d) <= DBL_EPSILON && d >= -2147483648.0 &&
        d <= 2147483647.0) {
        std::snprintf(buf, sizeof buf, "%d", i);
    } else if (std::fabs(std::floor(d) - d) <= DBL_EPSILON && std::fabs(d) < 1.0e60) {
        // Whole numbers beyond int32 keep all their digits up to, but not including, 1e60; 1e60
        // itself falls through to %e.
        std::snprintf(buf, sizeof buf, "%.0f", d);
    } else if (std::fabs(d) < 1.0e-6 || std::fabs(d) > 1.0e9) {
        // Both limits are exclusive, so 1e-6 prints as "0.000001" with %f. 1e9 never gets here,
        // being whole, but 1e9 + 0.5 does and loses its fraction in %e.
        std::snprintf(buf, sizeof buf, "%e", d);
    } else {
        std::snprintf(buf, sizeof buf, "%f", d);
    }
    return buf;
}

TEST(JsonNumbers, PrintedFormsMatchPrintf) {
    // A fixed seed gives the same values on each run, so a mismatch can be reproduced.
    std::mt19937_64 rng(2024);
    // Hand-picked values around the limits where the form changes (1e-6, 1e9, 1e60), the smallest
    // doubles, and decimals ending in 5 just past the last printed digit.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1e-6,
                                  -1e-6,
                                  1e9,
                                  1e9 + 0.5,
                                  999999.9999995,
                                  0.0000005,
                                  9.9999995e-7,
                                  9.9999996e-7,
                                  1e60,
                                  1e60 * 0.999999,
                                  1.8446744073709552e19,
                                  1e300,
                                  5e-324,
                                  2.2250738585072014e-308,
                                  -123.4565,
                                  0.1234565,
                                  1234567.5,
                                  9999999.5,
                                  4.35,
                                  2.675};
    for (int i = 0; i < 200000; ++i) {
        uint64_t bits = rng();
        double d;
        // Copying the bits reaches every kind of double, NaN and infinities included; those must
        // print as "null".
        std::memcpy(&d, &bits, sizeof d);
        values.push_back(d);  // every exponent
        // Decimal values with few digits, as documents carry them; and
        // values within a hair of a six-decimal rounding tie.
        double mantissa = static_cast<double>(rng() % 100000000) / 1000.0;
        // Ranges from -20 to 19, so the scaled values fall on both sides of the %f range.
        int exponent = static_cast<int>(rng() % 40) - 20;
        values.push_back(mantissa * std::pow(10.0, exponent));
        values.push_back((static_cast<double>(rng() % 2000000000) + 0.5) / 1e6);
        // Seven digits followed by a 5 make a near tie for %e as well: 1234567.5 scaled by 1e-15
        // is about 1.2345675e-09, and %e keeps only six decimals.
        values.push_back(-(static_cast<double>(rng() % 10000000) + 0.5) *
                         std::pow(10.0, exponent - 6));
    }
    int mismatches = 0;
    for (double d : values) {
        char out[JSON_NUMBER_TEXT_MAX];
        size_t n = JSON_formatNumber(d, JSON_truncate(d), out);
        std::string expected = ReferenceNumber(d);
        // The counter rises on each mismatch, but only the first ten are reported, so a broken
        // format does not flood the output.
        if (std::string(out, n) != expected && ++mismatches <= 10) {
            // Hexfloat shows the exact double; a decimal rendering could hide the last bits that
            // decide a rounding tie.
            ADD_FAILURE() << std::hexfloat << d << ": " << out << " != " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Exponents of 29 digits do not fit an integer type, yet the result must still be infinite or zero
// according to their sign. Infinity has no JSON form and prints as "null".
TEST_F(Json, HugeNumbersNeitherOverflowNorPrintInfinity) {
    struct Case {
        const char* text;
        const char* printed;
    } cases[] = {
        {"1e999", "null"},
        {"-1e999", "null"},
        {"1e-999", "0"},
        {"1e99999999999999999999999999999", "null"},
        {"1e-99999999999999999999999999999", "0"},
        {"123123e100000", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        JSON* n = JSON_parse(a, c.text);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(Print(n), c.printed);
        // The underflowing cases give 0 instead, so the INT32_MIN rule is checked for infinities
        // alone.
        if (std::isinf(n->numValue)) {
            EXPECT_EQ(n->intValue, INT32_MIN);
        }
        JSON_delete(n);
    }
    std::string digits(400, '9');  // the mantissa becomes infinite
    EXPECT_EQ(Reprint(digits), "null");
}

// Digit runs longer than a double's range and powers of ten outside it
// still give the value the text stands for: never NaN (printed "null"),
// nor a 0 where the exponent brings the value back into range.
TEST_F(Json, LongDigitRunsAndFarExponentsKeepTheirValue) {
    const std::string ones(400, '1');
    struct Case {
        std::string text;
        double value;
    } cases[] = {
        {"1." + ones, 1.1111111111111112},
        {"-1." + ones, -1.1111111111111112},
        {ones + "e-390", 1111111111.1111112},
        {"1" + std::string(300, '0') + "e-400", 1e-100},
        {"0." + std::string(399, '0') + "25e400", 2.5},
        {"5e-310", 5e-310},
    };
    for (const Case& c : cases) {
        // The first 24 characters are enough to tell the cases apart without printing hundreds of
        // digits.
        SCOPED_TRACE(c.text.substr(0, 24));
        JSON* n = JSON_parse(a, c.text.c_str());
        ASSERT_NE(n, nullptr);
        // The tolerance is relative, as the expected values span hundreds of powers of ten. For
        // 5e-310 it comes to about one step between neighbouring subnormal doubles.
        EXPECT_NEAR(n->numValue, c.value, std::fabs(c.value) * 1e-14);
        JSON_delete(n);
    }
    EXPECT_EQ(Reprint("1." + ones), "1.111111");
}

// Escapes become UTF-8. The pair d83d de00 combines to 0x10000 + (0x3d << 10) + 0x200 = 0x1F600,
// which takes four bytes.
TEST_F(Json, StringEscapesAndSurrogates) {
    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"\"\\u00e9\"", "\xC3\xA9"},
        {"\"\\u00E9\"", "\xC3\xA9"},
        {"\"\\u20AC\"", "\xE2\x82\xAC"},
        {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
        {"\"a\\u0000b\"", "ab"},         // NUL gives nothing
        {"\"a\\udc00b\"", "ab"},         // a lone low surrogate gives nothing
        {"\"a\\ud83dxyz\"", "axyz"},     // high surrogate without \u: its six characters only
        {"\"a\\ud83d\\u0041b\"", "ab"},  // high surrogate and no low one: both escapes read
        {"\"a\\uZZZZb\"", "ab"},         // not hex: the value is 0
        {"\"\\b\\f\\n\\r\\t\"", "\b\f\n\r\t"},
        {"\"a\\u12\"", "a"},  // too short before the closing quote
        {"\"x\\", "x"},       // a backslash as the last byte
        {"\"\\u00e", ""},     // cut inside the escape
        {"\"raw\x01\x1f\xff\"", "raw\x01\x1f\xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        JSON* n = JSON_parse(a, c.text);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->type, JSON_String);
        EXPECT_EQ(std::string(n->strValue), c.bytes);
        JSON_delete(n);
    }
    EXPECT_EQ(a->usage(a), 0);
}

TEST_F(Json, StringPrinting) {
    JSON* s = JSON_createString(a, "q\"b\\s\b\f\n\r\t\x01\x1f/\x7f\xc3\xa9");
    EXPECT_EQ(Print(s), "\"q\\\"b\\\\s\\b\\f\\n\\r\\t\\u0001\\u001f/\x7f\xc3\xa9\"");
    JSON_delete(s);
    JSON* empty = JSON_newItem(a, JSON_String);  // no text at all
    // A string node without text prints as nothing, not as a pair of quotes, and it still counts
    // as success: a failure would read "<fail>".
    EXPECT_EQ(Print(empty), "");
    JSON_delete(empty);
}

// Object members go on lines of their own, indented by tabs, while array elements share a line,
// separated by a comma and a space.
TEST_F(Json, FormattedPrinting) {
    JSON* root = JSON_parse(a, "{\"a\":1,\"b\":[1,2]}");
    EXPECT_EQ(Print(root, true), "{\n\t\"a\":\t1,\n\t\"b\":\t[1, 2]\n}");
    EXPECT_EQ(Print(root), "{\"a\":1,\"b\":[1,2]}");
    JSON_delete(root);
    root = JSON_parse(a, "{\"o\":{\"x\":{},\"l\":[{},[]]}}");
    // An empty object still breaks the line, and its brace sits one tab short of its key's line:
    // "x" is indented by two tabs and closes after one. A filled object such as "o" closes level
    // with its key. Being inside an array adds a level, hence two tabs in "l".
    EXPECT_EQ(Print(root, true),
              "{\n\t\"o\":\t{\n\t\t\"x\":\t{\n\t},\n\t\t\"l\":\t[{\n\t\t}, []]\n\t}\n}");
    JSON_delete(root);
    root = JSON_parse(a, "{}");
    EXPECT_EQ(Print(root, true), "{\n}");
    std::string dump = Captured([root] { root->dump(root); });
    // dump writes the formatted text with one CRLF before it and two after.
    EXPECT_EQ(dump, "\r\n{\n}\r\n\r\n");
    JSON_delete(root);
    EXPECT_EQ(a->usage(a), 0);
}

// The lookup for "A" must skip both "a" members, so case matters when a key with the exact
// spelling exists. A null key finds nothing.
TEST_F(Json, DuplicateKeysAreKeptAndLookupFindsTheFirst) {
    JSON* root = JSON_parse(a, "{\"a\":1,\"a\":2,\"A\":3}");
    EXPECT_EQ(Print(root), "{\"a\":1,\"a\":2,\"A\":3}");
    EXPECT_EQ(JSON_getObjectItem(root, "a")->intValue, 1);
    EXPECT_EQ(JSON_getObjectItem(root, "A")->intValue, 3);
    EXPECT_EQ(JSON_getObjectItem(root, "b"), nullptr);
    EXPECT_EQ(JSON_getObjectItem(root, nullptr), nullptr);
    for (JSON* c = root->child; c != nullptr; c = c->next) {
        EXPECT_EQ(c->parent, root);
    }
    JSON_delete(root);
}

TEST_F(Json, DeletingARootReturnsUsageToItsBaseline) {
    // This block is kept on purpose: with a baseline above zero, the test shows that deletion
    // releases the tree's own blocks and nothing else.
    a->alloc(a, 40);
    int baseline = a->usage(a);
    JSON* root = JSON_parse(
        a, "{\"名称\":\"摄像机\",\"list\":[1,2.5,\"x\",null,true,false,{\"k\":[[]]}],\"e\":{}}");
    ASSERT_NE(root, nullptr);
    EXPECT_GT(a->usage(a), baseline);
    char* text = JSON_print(root, 0, 1);
    a->freep(a, text);
    JSON_delete(root);
    EXPECT_EQ(a->usage(a), baseline);
}

TEST_F(Json, NestingLimit) {
    auto nested = [](int depth, char open, char close) {
        return std::string(static_cast<size_t>(depth), open) +
               std::string(static_cast<size_t>(depth), close);
    };
    // A depth equal to the limit is still accepted. Offsets count from 0, so the first bracket too
    // many sits at offset JSON_MAX_DEPTH.
    EXPECT_EQ(Reprint(nested(JSON_MAX_DEPTH, '[', ']')), nested(JSON_MAX_DEPTH, '[', ']'));
    // One level more fails at the bracket that exceeds the limit.
    EXPECT_EQ(Reprint(nested(JSON_MAX_DEPTH + 1, '[', ']')),
              "<fail@" + std::to_string(JSON_MAX_DEPTH) + ">");
    std::string objects;
    for (int i = 0; i < JSON_MAX_DEPTH + 1; ++i) {
        objects += "{\"k\":";
    }
    // Each opening {"k": is five bytes long, which puts the first object beyond the limit at five
    // times the depth.
    EXPECT_EQ(Reprint(objects + "1"), "<fail@" + std::to_string(5 * JSON_MAX_DEPTH) + ">");
    // The parser has to give up at the limit however much input follows, rather than go one call
    // deeper per bracket.
    EXPECT_EQ(Reprint(std::string(100000, '[')), "<fail@" + std::to_string(JSON_MAX_DEPTH) + ">");
    EXPECT_EQ(a->usage(a), 0);
}

TEST_F(Json, TreesDeeperThanTheLimitAreRefusedAndDeletedWithoutRecursion) {
    LogStateGuard guard;
    // Built through the list operations, far deeper than any parse allows
    // and deep enough that a recursive deletion would exhaust the stack.
    ArenaBuffer large(24 << 20);
    RZ_Alloc* big = RZ_Alloc_Create(large.data(), large.len());
    JSON* root = JSON_createArray(big);
    JSON* inner = root;
    for (int i = 0; i < 150000; ++i) {
        JSON* next = JSON_createArray(big);
        ASSERT_NE(next, nullptr);
        JSON_addItemToArray(inner, next);
        inner = next;
    }
    // The expected text spells out 512, unlike the NestingLimit test, which uses JSON_MAX_DEPTH;
    // keep it in step with the logged message.
    const std::string deep = LogLine(RZ_LOG_ERROR, "JSON: Nesting Deeper Than 512 Levels.");
    EXPECT_EQ(Captured([&] { EXPECT_EQ(JSON_print(root, 0, 0), nullptr); }), deep);
    // The copy goes to the fixture's allocator, not the one holding the tree, so the usage check
    // that follows measures the partial copy alone.
    EXPECT_EQ(Captured([&] { EXPECT_EQ(JSON_duplicate(a, root), nullptr); }), deep);
    EXPECT_EQ(a->usage(a), 0);  // the partial copy was released
    JSON_delete(root);
    EXPECT_EQ(big->usage(big), 0);
}

TEST_F(Json, DuplicateCopiesToAnotherAllocator) {
    ArenaBuffer other(1 << 16);
    RZ_Alloc* b = RZ_Alloc_Create(other.data(), other.len());
    JSON* root = JSON_parse(a, "{\"a\":[1,\"two\",{\"c\":null}],\"d\":-2.5}");
    root->type |= JSON_IsReference;  // the copy clears the reference bit
    JSON* copy = JSON_duplicate(b, root);
    // Taken off again so that the original is an ordinary tree when it is deleted and the usage
    // check applies to all of it.
    root->type &= ~JSON_IsReference;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->type, JSON_Object);
    EXPECT_EQ(copy->allocator, b);
    // Printed by hand because the text comes from the copy's allocator and must go back there;
    // Print would hand it to the other one.
    char* text = JSON_print(copy, 0, 0);
    EXPECT_STREQ(text, "{\"a\":[1,\"two\",{\"c\":null}],\"d\":-2.500000}");
    b->freep(b, text);
    EXPECT_EQ(copy->child->child->parent, copy->child);
    JSON_delete(root);
    // Zero while the copy is still alive shows that no block of the copy was taken from the
    // source's allocator.
    EXPECT_EQ(a->usage(a), 0);
    JSON_delete(copy);
    EXPECT_EQ(b->usage(b), 0);
}

TEST_F(Json, Minify) {
    struct Case {
        std::string text;
        std::string minified;
    } cases[] = {
        {" { \"a b\" : [ 1 ,\t2 ] }\r\n // trailing\n", "{\"a b\":[1,2]}"},
        {"[1,/* two */2]", "[1,2]"},
        {"[1/*/,2]", "[1,2]"},  // "/*/" is a whole comment
        {"[1/* open", "[1"},    // an unfinished comment ends the text
        {"\"say \\\"hi\\\"  // not a comment\"", "\"say \\\"hi\\\"  // not a comment\""},
        {"[1 // cut", "[1"},
        {"\"open string  x", "\"open string  x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string copy = c.text;
        // Works in place and only ever shortens the text, so a writable copy is needed. The
        // std::string keeps its old length, which is why the comparison runs up to the NUL.
        JSON_minify(copy.data());
        EXPECT_STREQ(copy.c_str(), c.minified.c_str());
    }
}

TEST_F(Json, ListOperations) {
    JSON* root = JSON_createObject(a);
    // Adding an item hands it over to its parent, so the single JSON_delete(root) at the end
    // releases the items still attached.
    JSON_addItemToObject(root, "n", JSON_createNumber(a, 4.75));
    JSON_addItemToObject(root, "s", JSON_createString(a, "text"));
    JSON* arr = JSON_createArray(a);
    JSON_addItemToObject(root, "arr", arr);
    JSON_addItemToArray(arr, JSON_createTrue(a));
    JSON_addItemToArray(arr, JSON_createFalse(a));
    JSON_addItemToArray(arr, JSON_createNull(a));
    EXPECT_EQ(Print(root), "{\"n\":4.750000,\"s\":\"text\",\"arr\":[true,false,null]}");
    EXPECT_EQ(JSON_getObjectItem(root, "n")->intValue, 4);

    JSON* first = JSON_detachItemFromArray(arr, -3);  // 0 or below: the first
    EXPECT_EQ(Print(first), "true");
    // A detached item belongs to the caller and must have no link left to its former siblings.
    EXPECT_EQ(first->next, nullptr);
    JSON_delete(first);
    EXPECT_EQ(JSON_detachItemFromArray(arr, 5), nullptr);
    // After the detach the array is [false,null], so index 1 is the null, which the replacement
    // releases.
    JSON_replaceItemInArray(arr, 1, JSON_createString(a, "x"));
    EXPECT_EQ(Print(arr), "[false,\"x\"]");
    JSON* unused = JSON_createNull(a);
    JSON_replaceItemInArray(arr, 7, unused);  // past the end: nothing happens
    // A replacement that finds no target does not take the new item over, so the caller still has
    // to delete it. The same goes for the unknown key "zzz" below.
    JSON_delete(unused);

    JSON_replaceItemInObject(root, "s", JSON_createNumber(a, 1));
    JSON* missing = JSON_createNull(a);
    JSON_replaceItemInObject(root, "zzz", missing);
    JSON_delete(missing);
    EXPECT_EQ(Print(root), "{\"n\":4.750000,\"s\":1,\"arr\":[false,\"x\"]}");
    JSON* n = JSON_detachItemFromObject(root, "n");
    EXPECT_STREQ(n->key, "n");
    JSON_delete(n);
    EXPECT_EQ(JSON_detachItemFromObject(root, "n"), nullptr);

    // swapNode: the target keeps its key and place, takes the value.
    JSON* target = JSON_getObjectItem(root, "s");
    // The parsed node is handed over and not deleted here; the final usage check fails if it or
    // the old value stays allocated.
    JSON_swapNode(target, JSON_parse(a, "{\"inner\":[1]}"));
    EXPECT_EQ(Print(root), "{\"s\":{\"inner\":[1]},\"arr\":[false,\"x\"]}");
    // The moved children must point to their new parent, not to the node they were parsed under.
    EXPECT_EQ(target->child->parent, target);
    JSON_delete(root);
    EXPECT_EQ(a->usage(a), 0);
}

// The arrays are created while the table is built, and the loop deletes each after printing. A
// count of 0 gives an empty array, whereas a null source with a count of 2 gives no node at all.
TEST_F(Json, ArrayBuilders) {
    const int ints[] = {1, -2, 3};
    const float floats[] = {0.5f, 2.0f};
    const double doubles[] = {1e10, -0.25};
    const char* const strings[] = {"a", "b\"c"};
    struct Case {
        JSON* array;
        const char* printed;
    } cases[] = {
        {JSON_createIntArray(a, ints, 3), "[1,-2,3]"},
        {JSON_createFloatArray(a, floats, 2), "[0.500000,2]"},
        {JSON_createDoubleArray(a, doubles, 2), "[10000000000,-0.250000]"},
        {JSON_createStringArray(a, strings, 2), "[\"a\",\"b\\\"c\"]"},
        {JSON_createIntArray(a, ints, 0), "[]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Print(c.array), c.printed);
        JSON_delete(c.array);
    }
    EXPECT_EQ(JSON_createIntArray(a, nullptr, 2), nullptr);
    EXPECT_EQ(a->usage(a), 0);
}

TEST_F(Json, CaseInsensitiveKeyComparison) {
    EXPECT_EQ(JSON_strcasecmp("Content", "cONTENT"), 0);
    EXPECT_EQ(JSON_strcasecmp(nullptr, nullptr), 0);
    EXPECT_NE(JSON_strcasecmp(nullptr, "a"), 0);
    EXPECT_NE(JSON_strcasecmp("a", nullptr), 0);
    // Letters are compared after folding: as raw bytes 'a' (97) would come after 'B' (66). Null
    // equals only null, and a prefix does not match the longer key.
    EXPECT_LT(JSON_strcasecmp("a", "B"), 0);
    EXPECT_NE(JSON_strcasecmp("ab", "a"), 0);
}

TEST_F(Json, MemoryFailuresReleaseEverything) {
    LogStateGuard guard;
    // 2048 bytes leave about 50 for each of the 41 elements, node and text together, so the parse
    // runs out partway through the array.
    ArenaBuffer small(2048);
    RZ_Alloc* tiny = RZ_Alloc_Create(small.data(), small.len());
    std::string text = "[";
    for (int i = 0; i < 40; ++i) {
        text += "\"entry\",";
    }
    text += "0]";
    std::string out = Captured([&] { EXPECT_EQ(JSON_parse(tiny, text.c_str()), nullptr); });
    // Searches instead of comparing the whole output, so further log lines may surround this one.
    EXPECT_NE(out.find(LogLine(RZ_LOG_ERROR, "JSON: Out of Memory.")), std::string::npos) << out;
    EXPECT_EQ(tiny->usage(tiny), 0);

    // A tree that fits, whose text does not.
    JSON* root = JSON_parse(tiny, "[\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\",1,2,3,4]");
    ASSERT_NE(root, nullptr);
    int usage = tiny->usage(tiny);
    // Fills the arena until about 32 bytes are left by the allocator's own figures. The long
    // string alone needs more than that when printed.
    tiny->alloc(tiny, static_cast<size_t>(tiny->max(tiny) - usage - 32));
    usage = tiny->usage(tiny);
    out = Captured([&] { EXPECT_EQ(JSON_print(root, 0, 1), nullptr); });
    EXPECT_NE(out.find(LogLine(RZ_LOG_ERROR, "JSON: Out of Memory.")), std::string::npos);
    // The usage was read again after the filler block, so equality means that the failed print
    // kept none of its buffers and left the tree allocated.
    EXPECT_EQ(tiny->usage(tiny), usage);
}

TEST_F(Json, NodeHeader) {
    JSON* n = JSON_createNull(a);
    EXPECT_EQ(n->typeName(n), std::string("JSON"));
    EXPECT_EQ(n->threadsafe(n), 0);
    EXPECT_EQ(n->allocator, a);
    // Freeing through the node's own function pointer must release it fully, just as JSON_delete
    // does in the other tests.
    n->free(n);
    EXPECT_EQ(a->usage(a), 0);
    // A missing allocator, text or node yields null instead of a crash.
    EXPECT_EQ(JSON_parse(nullptr, "1"), nullptr);
    EXPECT_EQ(JSON_parse(a, nullptr), nullptr);
    EXPECT_EQ(JSON_print(nullptr, 0, 0), nullptr);
}

}  // namespace
