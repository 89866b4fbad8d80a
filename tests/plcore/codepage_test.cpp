// Conversions between CP936, UTF-8 and UTF-16: the station's texts cross
// these borders at every widget, file name and platform reply, so a wrong
// byte here shows up as garbled names on labels and in logs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pl/codepage.h>

#include <string>

#include "qvtest/files.h"
#include "qvtest/gbk.h"

namespace {

using pl::cp::ACP;
using pl::cp::UTF8;

struct ConvCase {
    const char* name;
    std::string utf8;
    std::string gbk;
};

// Round trips: both directions give exactly the other column.
TEST(CodePage, RoundTripTable) {
    const ConvCase cases[] = {
        {"two Chinese characters", "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
        {"ASCII unchanged", "Quorvex.ini [IPCChecParam] a=b\\c|d",
         "Quorvex.ini [IPCChecParam] a=b\\c|d"},
        {"euro sign is 0x80", "\xE2\x82\xAC", "\x80"},
        {"empty", "", ""},
        {"mixed", "ID:\xE8\xAE\xBE\xE5\xA4\x87 ok", "ID:\xC9\xE8\xB1\xB8 ok"},
        // U+7668 B0 5C, U+7698 B0 7C, U+4E04 81 41, U+4E64 81 61: trail bytes
        // that a byte-wise converter would take for '\\', '|', 'A' and 'a'.
        {"trail byte 0x5C", "\xE7\x99\xA8", "\xB0\x5C"},
        {"trail byte 0x7C", "\xE7\x9A\x98", "\xB0\x7C"},
        {"trail bytes 'A' and 'a'", "\xE4\xB8\x84\xE4\xB9\xA4", "\x81\x41\x81\x61"},
    };
    for (const ConvCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qvtest::Hex(pl::cp::Convert(c.utf8, UTF8, ACP)), qvtest::Hex(c.gbk));
        EXPECT_EQ(qvtest::Hex(pl::cp::Convert(c.gbk, ACP, UTF8)), qvtest::Hex(c.utf8));
    }
}

// The source file is UTF-8 and the test binary is compiled with GBK
// literals: "中文" must arrive as the GBK bytes, u8"中文" as UTF-8.
TEST(CodePage, LiteralsOfBothKinds) {
#if defined(QV_GBK_LITERALS)
    EXPECT_EQ(qvtest::Hex("中文"), "D6 D0 CE C4");
#endif
    EXPECT_EQ(qvtest::Hex(pl::U8(u8"中文")), "E4 B8 AD E6 96 87");
    EXPECT_EQ(pl::cp::ToGbk(pl::Utf8(u8"中文")), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(pl::cp::ToUtf8("\xD6\xD0\xCE\xC4"), pl::Utf8(u8"中文"));
}

struct OneWayCase {
    const char* name;
    std::string in;
    pl::UINT from;
    pl::UINT to;
    std::string out;
};

// Replacement rules: a missing character becomes "?", an invalid sequence
// U+FFFD, and the conversion never stops early.
TEST(CodePage, ReplacementTable) {
    const OneWayCase cases[] = {
        {"emoji has no GBK form", "a\xF0\x9F\x98\x80z", UTF8, ACP, "a?z"},
        {"lone 0xFF to UTF-8",
         "a\xFF"
         "b",
         ACP, UTF8,
         "a\xEF\xBF\xBD"
         "b"},
        {"lone 0xFF to GBK",
         "a\xFF"
         "b",
         ACP, ACP, "a?b"},
        {"lead byte at the end", "\xD6\xD0\xCE", ACP, UTF8, "\xE4\xB8\xAD\xEF\xBF\xBD"},
        {"lead byte before ASCII keeps the ASCII",
         "\xD6"
         "0=1",
         ACP, UTF8,
         "\xEF\xBF\xBD"
         "0=1"},
        {"unmapped GBK pair is one character", "\xAA\xA1x", ACP, UTF8, "\xEF\xBF\xBDx"},
        {"truncated UTF-8 is one U+FFFD",
         "\xE4\xB8"
         "A",
         UTF8, ACP, "?A"},
        {"stray continuation bytes", "\x80\x80", UTF8, UTF8, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong encoding", "\xC0\xAF", UTF8, UTF8, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"encoded surrogate", "\xED\xA0\x80", UTF8, UTF8, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"text after a bad byte survives", "\xFF\xE4\xB8\xAD", UTF8, ACP, "?\xD6\xD0"},
        {"unknown code page", "abc", 1252, ACP, ""},
    };
    for (const OneWayCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qvtest::Hex(pl::cp::Convert(c.in, c.from, c.to)), qvtest::Hex(c.out));
    }
}

TEST(CodePage, Utf16Forms) {
    EXPECT_EQ(pl::cp::ToUtf16("\xD6\xD0\xCE\xC4", ACP), u"\u4E2D\u6587");
    EXPECT_EQ(pl::cp::ToUtf16("\xF0\x9F\x98\x80", UTF8), u"\U0001F600");
    EXPECT_EQ(pl::cp::FromUtf16(u"\u4E2D\u6587", ACP), "\xD6\xD0\xCE\xC4");
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(pl::cp::FromUtf16(lone, UTF8),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(pl::cp::FromUtf16(lone, ACP), "a?b");
}

TEST(CodePage, CharacterStructure) {
    // U+4E2D (D6 D0) then U+7698 (B0 7C): a cut at 3 bytes must not split the second.
    const std::string text = "\xD6\xD0\xB0\x7C";
    EXPECT_EQ(pl::cp::CharLength(text, 0), 2u);
    EXPECT_EQ(pl::cp::CharLength(text, 2), 2u);
    EXPECT_EQ(pl::cp::CutAtCharBoundary(text, 3), 2u);
    EXPECT_EQ(pl::cp::CutAtCharBoundary(text, 4), 4u);
    EXPECT_EQ(pl::cp::CharLength("\xD6"
                                 "0",
                                 0),
              1u);  // no valid trail byte
}

}  // namespace

namespace {

// The test support's printer: a failure shows a CP936 text as readable UTF-8
// next to its bytes, instead of GoogleTest's octal escapes.
TEST(CodePage, FailureMessagesShowGbkAsUtf8) {
    EXPECT_EQ(qvtest::DescribeGbk("\xD6\xD0\xCE\xC4"),
              "\"" + pl::U8(u8"中文") + "\" (D6 D0 CE C4)");
    EXPECT_EQ(::testing::PrintToString(qvtest::Gbk("\xD6\xD0")),
              "\"" + pl::U8(u8"中") + "\" (D6 D0)");
    ::testing::StringMatchResultListener listener;
    EXPECT_FALSE(::testing::ExplainMatchResult(qvtest::GbkEq("\xD6\xD0"), "\xCE\xC4", &listener));
    EXPECT_EQ(listener.str(), "which is \"" + pl::U8(u8"文") + "\" (CE C4)");
}

}  // namespace
