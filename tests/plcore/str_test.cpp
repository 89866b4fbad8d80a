// MBCS-aware string helpers. The fault they guard against: byte-wise
// searching and case folding treat a GBK trail byte as '\\', '|', ']' or a
// letter, which splits a path at the wrong place or corrupts a name.
#include <gtest/gtest.h>
#include <pl/str.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "qvtest/gbk.h"

namespace {

namespace str = pl::str;

// U+7668 = B0 5C, U+7698 = B0 7C, U+4E04 = 81 41, U+4E64 = 81 61.
const std::string kBackslashTrail = "\xB0\x5C";
const std::string kBarTrail = "\xB0\x7C";
// Both characters share the lead byte 0x81 and differ only in the trail, 0x41 against 0x61.
// Folding byte by byte would turn one into the other.
const std::string kUpperATrail = "\x81\x41";
const std::string kLowerATrail = "\x81\x61";

TEST(Str, FindSkipsTrailBytes) {
    // "D:\" then B0 5C then "\x.ini": the separators are at 2 and 5.
    const std::string path = "D:\\" + kBackslashTrail + "\\x.ini";
    EXPECT_EQ(path.find('\\', 3), 4u) << "a byte-wise search stops in the character";
    // Offset 3 is the lead byte B0, so the search starts on a character boundary, steps over B0 5C
    // as one unit and reaches the separator at 5.
    EXPECT_EQ(str::Find(path, '\\', 3), 5);
    EXPECT_EQ(str::Find(path, '\\'), 2);
    EXPECT_EQ(str::ReverseFind(path, '\\'), 5);
    // The whole string is one character, so a backward search must not report its last byte
    // although that byte is 0x5C.
    EXPECT_EQ(str::ReverseFind(kBackslashTrail, '\\'), -1);

    const std::string list = kBarTrail + "|b";
    EXPECT_EQ(str::Find(list, '|'), 2);
    EXPECT_EQ(str::Find(kBarTrail, '|'), -1);
    EXPECT_EQ(str::Split(list, '|'), (std::vector<std::string>{kBarTrail, "b"}));
    // The 5C at offset 1 is in the search set but is a trail byte, so the first hit is the slash
    // at 2.
    EXPECT_EQ(str::FindOneOf(kBackslashTrail + "/", "\\/"), 2);

    // A match may neither start nor end inside a character.
    EXPECT_EQ(str::Find(kUpperATrail + "A", "A"), 2);
    // The bytes D0 CE do occur at offset 1, but they are the tail of one character and the head of
    // the next. CE C4 at offset 2 is a whole character and does match.
    EXPECT_EQ(str::Find("\xD6\xD0\xCE\xC4", "\xD0\xCE"), -1);
    EXPECT_EQ(str::Find("\xD6\xD0\xCE\xC4", "\xCE\xC4"), 2);
    // An empty needle matches at the start offset, while a start beyond the end yields -1 and is
    // not an error.
    EXPECT_EQ(str::Find("abc", ""), 0);
    EXPECT_EQ(str::Find("abc", 'c', 5), -1);
}

TEST(Str, CaseFoldingLeavesTrailBytes) {
    EXPECT_EQ(str::CompareNoCase("bOemInfraRed", "bOemInFraRed"), 0);
    EXPECT_TRUE(str::EqualsNoCase("bProductType", "bproducttype"));
    // Same lead byte, trail 'A' versus trail 'a': two different characters.
    EXPECT_NE(str::CompareNoCase(kUpperATrail, kLowerATrail), 0);
    EXPECT_FALSE(str::EqualsNoCase("x" + kUpperATrail, "X" + kLowerATrail));
    EXPECT_TRUE(str::EqualsNoCase("x" + kUpperATrail, "X" + kUpperATrail));
    // The order is that of the folded letters: c sorts before d. Raw bytes would give the opposite
    // sign, since 'a' (0x61) is above 'A' (0x41).
    EXPECT_LT(str::CompareNoCase("abc", "ABD"), 0);
    EXPECT_GT(str::CompareNoCase("abcd", "ABC"), 0);

    EXPECT_THAT(str::MakeLower("AB" + kUpperATrail + "C"),
                qvtest::GbkEq("ab" + kUpperATrail + "c"));
    EXPECT_THAT(str::MakeUpper("ab" + kLowerATrail + "c"),
                qvtest::GbkEq("AB" + kLowerATrail + "C"));
}

TEST(Str, TrimAndReplace) {
    EXPECT_EQ(str::Trim(" \t\r\n AB-12 \v\f"), "AB-12");
    EXPECT_EQ(str::TrimLeft("  a "), "a ");
    EXPECT_EQ(str::TrimRight("  a "), "  a");
    EXPECT_EQ(str::Trim(""), "");
    EXPECT_EQ(str::Trim("   "), "");
    // Trimming 'A' must not eat the trail byte of U+4E04.
    EXPECT_THAT(str::Trim(kUpperATrail + "A", "A"), qvtest::GbkEq(kUpperATrail));

    std::string s = kBackslashTrail + "\\dir\\" + kBackslashTrail;
    // The string holds four 0x5C bytes, two of them trails. The returned count of 2 covers just
    // the real separators, and the string is changed in place.
    EXPECT_EQ(str::Replace(s, '\\', '/'), 2);
    EXPECT_THAT(s, qvtest::GbkEq(kBackslashTrail + "/dir/" + kBackslashTrail));
    std::string t = "a==b==";
    EXPECT_EQ(str::Replace(t, "==", "="), 2);
    EXPECT_EQ(t, "a=b=");
    // An empty pattern replaces nothing and counts 0, unlike Find, where an empty needle is a
    // match.
    EXPECT_EQ(str::Replace(t, "", "x"), 0);
}

TEST(Str, TokenizeAndSplit) {
    const std::string text = ",,a," + kBarTrail + ",,b";
    int pos = 0;
    std::vector<std::string> tokens;
    // Tokenize reads from pos and moves it on; a negative pos means that no token was left. The
    // call returning the final "b" must still leave pos non-negative, because the loop tests pos
    // before it stores the token.
    for (std::string tok = str::Tokenize(text, ",", pos); pos >= 0;
         tok = str::Tokenize(text, ",", pos)) {
        tokens.push_back(tok);
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", kBarTrail, "b"}));
    // Split keeps the empty field between two separators, where Tokenize skips it, and empty input
    // gives one empty field instead of no fields.
    EXPECT_EQ(str::Split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(str::Split("", ','), (std::vector<std::string>{""}));
}

TEST(Str, LeftMidRightClamp) {
    EXPECT_EQ(str::Left("abc", 5), "abc");
    EXPECT_EQ(str::Left("abc", -1), "");
    EXPECT_EQ(str::Right("abc", 2), "bc");
    EXPECT_EQ(str::Right("abc", 9), "abc");
    EXPECT_EQ(str::Mid("abcdef", 2), "cdef");
    EXPECT_EQ(str::Mid("abcdef", 2, 2), "cd");
    // A start beyond the end gives an empty string, where std::string::substr would throw.
    EXPECT_EQ(str::Mid("abc", 7, 1), "");
    // The negative start is clamped to 0 before the count applies, giving "ab". Counting two bytes
    // from -3 would give nothing.
    EXPECT_EQ(str::Mid("abc", -3, 2), "ab");
}

TEST(Str, AtoITable) {
    // The rows fix three rules: blanks may precede the sign but not follow it, so "- 7" is 0;
    // reading stops at the first non-digit; values outside int saturate, so 2147483648 gives
    // INT_MAX.
    struct Case {
        const char* in;
        int out;
    } const cases[] = {
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-7", -7},
        {"  +42", 42},
        {" \t-0", 0},
        {"- 7", 0},
        {"2147483647", INT_MAX},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"-2147483648", INT_MIN},
        {"2147483648", INT_MAX},
        {"3.9", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str::AtoI(c.in), c.out) << "input \"" << c.in << "\"";
    }
}

// The scanf-like reader every checked number parse builds on: where it
// stops, the sign, the magnitude modulo 2^64 and whether it passed the limit.
TEST(Str, ScanNumberTable) {
    struct Case {
        const char* in;
        int base;
        // Passing the limit does not fail the scan. 4294967551 is 2^32 + 255, so a 32-bit
        // accumulator would see 255 and wrongly accept it.
        std::uint64_t limit;
        bool found;
        // Offset of the first byte not consumed: two blanks, a plus and two digits make 5 for "
        // \t+12.3". In "0xG" no hex digit follows the x, so just the 0 is taken and the end is 1.
        std::size_t end;
        bool negative;
        // 2^64 itself wraps to 0, so the value alone cannot show the overflow and beyond has to be
        // checked with it.
        std::uint64_t value;
        bool beyond;
    } const cases[] = {
        {" \t+12.3", 10, 255, true, 5, false, 12, false},
        {"-0", 10, 255, true, 2, true, 0, false},
        {"255", 10, 255, true, 3, false, 255, false},
        {"256", 10, 255, true, 3, false, 256, true},
        {"4294967551", 10, 255, true, 10, false, 4294967551u, true},
        {"18446744073709551616", 10, UINT64_MAX, true, 20, false, 0, true},
        {"0x1F:", 16, 0xFFFFFFFFu, true, 4, false, 0x1F, false},
        {"0xG", 16, 0xFFFFFFFFu, true, 1, false, 0, false},
        {"100000005", 16, 0xFFFFFFFFu, true, 9, false, 0x100000005u, true},
        {"-1", 16, 0xFFFFFFFFu, true, 2, true, 1, false},
        {"x", 10, 255, false, 0, false, 0, false},
        {"- 1", 10, 255, false, 1, true, 0, false},
        {"", 10, 255, false, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::size_t pos = 0;
        str::ScannedNumber n;
        ASSERT_EQ(str::ScanNumber(c.in, pos, c.base, c.limit, n), c.found);
        // Position and fields are compared only after a successful scan.
        if (c.found) {
            EXPECT_EQ(pos, c.end);
            EXPECT_EQ(n.negative, c.negative);
            EXPECT_EQ(n.value, c.value);
            EXPECT_EQ(n.beyond, c.beyond);
        }
    }
}

TEST(Str, HexDigitTable) {
    struct Case {
        // The rejected characters include the direct ASCII neighbours of the three digit ranges,
        // such as '/' and ':' around 0-9, to catch bounds that are off by one.
        char in;
        int out;
    } const cases[] = {
        {'0', 0},  {'9', 9},  {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15},  {'/', -1}, {':', -1},
        {'@', -1}, {'G', -1}, {'`', -1}, {'g', -1}, {' ', -1}, {'\0', -1}, {'x', -1}, {'\xD6', -1},
    };
    for (const Case& c : cases) {
        // The mask keeps a byte such as 0xD6 from printing as a sign-extended negative int where
        // char is signed.
        EXPECT_EQ(str::HexDigit(c.in), c.out) << "input 0x" << std::hex << (c.in & 0xFF);
    }
}

// Tabs, line breaks, NUL and DEL are control bytes; GBK lead and trail
// bytes (0x80 and up) and blanks are not.
TEST(Str, HasControlByteTable) {
    struct Case {
        // A view carries its own length, so the row with an embedded NUL is passed as three bytes
        // instead of ending at the NUL.
        std::string_view in;
        bool out;
    } const cases[] = {
        {"", false},     {"QV-SIM1 ok", false}, {"\xD6\xD0\xCE\xC4", false},
        {"a\tb", true},  {"a\r\nb", true},      {std::string_view("a\0b", 3), true},
        {"a\x7F", true}, {"\x1F", true},        {"~", false},
    };
    for (const Case& c : cases) {
        // The row index is printed because the input itself may hold control bytes. The
        // subtraction works since c is a reference into the array.
        EXPECT_EQ(str::HasControlByte(c.in), c.out) << "case " << (&c - cases);
    }
}

TEST(Str, FormatGrows) {
    EXPECT_EQ(str::Format("%s=%d", "nTotalNum", -3), "nTotalNum=-3");
    std::string big(1000, 'x');
    // The result is 1002 bytes long and must come back whole.
    EXPECT_EQ(str::Format("[%s]", big.c_str()), "[" + big + "]");
    EXPECT_EQ(str::Format("%u", 4294967295u), "4294967295");
}

}  // namespace
