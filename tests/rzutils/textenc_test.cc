// GB2312 <-> UTF-8: every table row against glibc iconv, the traditional
// rows, the empty codes, the output-room rule and the argument lines.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "rz/textenc.h"
#include "test_support.h"

namespace {

using rztest::Captured;
using rztest::ExpectLine;
using rztest::MaskLineNumbers;

// Tests the two converters against each other and against glibc's iconv. Decode and Encode wrap
// one direction each and check the status, so the tests can compare plain strings; Iconv supplies
// the independent answer. One test walks the whole code range in both directions, the next covers
// traditional forms and input without a mapping, and the last covers output room and refused
// arguments. Decode fills its buffer with a non-zero byte first, so the terminator it finds must
// have been written by the converter.
std::string Decode(const std::string& gb, int traditional = 0, int size = 256) {
    std::string out(static_cast<size_t>(size), '\xEE');
    int n = RZ_TextEnc_Gb2312ToUtf8(gb.c_str(), traditional, out.data(), size);
    EXPECT_GE(n, 0);
    EXPECT_EQ(out[static_cast<size_t>(n)], '\0');
    return out.substr(0, static_cast<size_t>(n));
}

// This direction answers 0 for success rather than a length, so the result is read up to its
// terminator.
std::string Encode(const std::string& utf8, int size = 256) {
    std::string out(static_cast<size_t>(size), '\xEE');
    EXPECT_EQ(RZ_TextEnc_Utf8ToGb2312(utf8.c_str(), out.data(), size), 0);
    return out.c_str();
}

// Converts with glibc and returns an empty string on failure, which can never equal the 3-byte
// text it is compared with.
std::string Iconv(const std::string& gb) {
    iconv_t cd = iconv_open("UTF-8", "GB2312");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string in = gb;
    char out[16] = {};
    char* inp = in.data();
    size_t inLeft = in.size();
    char* outp = out;
    size_t outLeft = sizeof out;
    size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    // outLeft counts the room still unused, so the difference is the number of bytes written.
    return r == static_cast<size_t>(-1) ? std::string() : std::string(out, sizeof out - outLeft);
}

TEST(TextEnc, EveryStandardCodeMatchesIconvAndRoundTrips) {
    int checked = 0;
    for (int lead = 0xB0; lead <= 0xD7; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            std::string gb = {static_cast<char>(lead), static_cast<char>(trail)};
            std::string utf8 = Decode(gb);
            ASSERT_EQ(utf8.size(), 3u) << std::hex << lead << trail;
            // The last row has no characters at trail bytes FA to FE. They decode like D7F9 and so
            // cannot round-trip, which is why they skip the checks below.
            if (lead == 0xD7 && trail >= 0xFA) {
                EXPECT_EQ(utf8, Decode("\xD7\xF9")) << "an empty code decodes like D7F9";
                continue;
            }
            ASSERT_EQ(utf8, Iconv(gb)) << std::hex << lead << trail;
            ASSERT_EQ(Encode(utf8), gb);
            ++checked;
        }
    }
    // 40 lead bytes times 94 trail bytes make 3760 codes, less the 5 empty ones.
    EXPECT_EQ(checked, 3755);
    // Six codes decode to this character, and encoding must choose the real one.
    EXPECT_EQ(Encode("\xE5\xBA\xA7"), "\xD7\xF9");
}

TEST(TextEnc, NamedCasesAndTraditionalRows) {
    EXPECT_EQ(Decode("\xC4\xE3\xBA\xC3"), "\xE4\xBD\xA0\xE5\xA5\xBD");
    EXPECT_EQ(Encode("\xE4\xBD\xA0\xE5\xA5\xBD"), "\xC4\xE3\xBA\xC3");
    EXPECT_EQ(Decode("\xB3\xA1"), "\xE5\x9C\xBA");
    // Codes whose traditional form differs. B3A1, for example, gives one character with the flag
    // at 0, checked above, and another with the flag at 1.
    struct Row {
        const char* gb;
        const char* traditional;
    } rows[] = {{"\xB3\xA1", "\xE5\xA0\xB4"}, {"\xB4\xA1", "\xE7\xA4\x8E"},
                {"\xB7\xA1", "\xE8\xB2\xB3"}, {"\xBE\xA1", "\xE7\x9B\xA1"},
                {"\xD1\xA1", "\xE9\x81\xB8"}, {"\xD2\xA1", "\xE6\x90\x96"}};
    for (const Row& r : rows) {
        EXPECT_EQ(Decode(r.gb, 1), r.traditional);
    }
    // The literal is split because a hex escape takes every hex digit that follows, and "A" would
    // become part of it. The same holds for "B" below.
    EXPECT_EQ(Decode("\xA1\xA1"
                     "A"),
              "A")
        << "a punctuation code and its trail byte are dropped";
    EXPECT_EQ(Decode("\x81\x9F"
                     "B"),
              "B");
    EXPECT_EQ(Encode("\xC3\xA9"), "  ") << "a character without a code: one space per byte";
    EXPECT_EQ(Encode("\xE4\xB8\x80"), "\xD2\xBB");
    EXPECT_EQ(Encode("\xE4\xB8"), "  ") << "a cut sequence never matches";
}

TEST(TextEnc, OutputRoomAndRefusedArguments) {
    rztest::LogStateGuard guard;
    char out[5];
    // Five bytes of room yield only two characters, so a caller must allow more than the text and
    // its terminator. The decoder answers the bytes written, the encoder 0.
    EXPECT_EQ(RZ_TextEnc_Gb2312ToUtf8("abcde", 0, out, 5), 2);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(RZ_TextEnc_Utf8ToGb2312("abcde", out, 5), 0);
    EXPECT_STREQ(out, "ab");
    std::string log = MaskLineNumbers(Captured([&] {
        // A size of 0 is logged but answers 0, while a null pointer answers -1. The expected log
        // below lists the lines in the order of these calls.
        EXPECT_EQ(RZ_TextEnc_Gb2312ToUtf8("a", 0, out, 0), 0);
        EXPECT_EQ(RZ_TextEnc_Utf8ToGb2312("a", out, 0), 0);
        EXPECT_EQ(RZ_TextEnc_Gb2312ToUtf8(nullptr, 0, out, 5), -1);
        EXPECT_EQ(RZ_TextEnc_Utf8ToGb2312("a", nullptr, 5), -1);
    }));
    EXPECT_EQ(log, ExpectLine("RZ_TextEnc_Gb2312ToUtf8", "text_utf8_max > 0") +
                       ExpectLine("RZ_TextEnc_Utf8ToGb2312", "text_gb2312_max > 0") +
                       ExpectLine("RZ_TextEnc_Gb2312ToUtf8", "(((void *)0)) != text_gb2312") +
                       ExpectLine("RZ_TextEnc_Utf8ToGb2312", "(((void *)0)) != text_gb2312"));
}

}  // namespace
