// The program folder, the model-name rule and the UTF-8/GBK conversions
// that every settings window and import calls.
#include "settings/texthelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pl/path.h"
#include "qvtest/gbk.h"

namespace {

using qvtest::Gbk;

TEST(IsValidModelName, Table) {
    struct Case {
        std::string name;
        bool valid;
    };
    // Blanks around the name are ignored and a blank or empty name passes, but a blank inside is
    // refused. The accepted names hold ASCII letters, digits and hyphens; the full-width letter is
    // refused although it looks like an "A".
    const Case cases[] = {
        {"", true},         {"   ", true},    {"AB-12", true}, {" AB-12\t\r\n", true},
        {"AB_12", false},   {"AB 12", false}, {"AB%d", false}, {"\xA3\xC1", false},  // "Ａ"
        {"ab-XY-09", true}, {"AB.12", false},
    };
    for (const Case& c : cases) {
        // Names may hold raw GBK bytes, so the trace goes through DescribeGbk instead of printing
        // them directly.
        SCOPED_TRACE(qvtest::DescribeGbk(c.name));
        EXPECT_EQ(IsValidModelName(c.name), c.valid);
    }
}

TEST(GetModuleDir, InjectedPaths) {
    struct Case {
        const char* name;
        std::string exe;
        // Counts the terminating NUL: size 12 leaves 11 bytes of path.
        size_t size;
        std::string dir;
    };
    // The path is cut to the buffer first and split second. With size 9, "D:\line\" (8 bytes)
    // remains, and its last separator gives "D:\line". In the last case the final 5C belongs to a
    // character, so the split falls at the backslash after "D:"; a bytewise search would leave
    // half a character behind.
    const Case cases[] = {
        {"linux path", "/opt/line/station", 1024, "/opt/line"},
        {"windows path", "D:\\line\\station.exe", 1024, "D:\\line"},
        {"no separator", "station.exe", 1024, ""},
        // "D:\line\station.exe" cut to 11 bytes is "D:\line\sta", then cut
        // at its last separator.
        {"small buffer", "D:\\line\\station.exe", 12, "D:\\line"},
        {"buffer ends inside the folder", "D:\\line\\sub\\station.exe", 9, "D:\\line"},
        // "昞" is 95 5C: its trail byte is no separator.
        {"GBK name with trail byte 5C", "D:\\\x95\x5C\\station.exe", 1024, "D:\\\x95\x5C"},
        {"GBK name ending in trail byte 5C", "D:\\\x95\x5C", 1024, "D:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pl::test::SetModuleFileName(c.exe);
        // The buffer is exactly `size` bytes, so ASan sees any write past it.
        std::vector<char> buf(c.size, '#');
        EXPECT_EQ(GetModuleDir(buf.data(), buf.size()), buf.data());
        EXPECT_EQ(Gbk(buf.data()), Gbk(c.dir));
        // Zero-filled behind the text.
        for (size_t i = std::strlen(buf.data()); i < buf.size(); ++i) {
            // The scan starts at the terminator and runs to the last byte. The buffer was filled
            // with '#', so a byte left untouched is noticed.
            ASSERT_EQ(buf[i], '\0') << i;
        }
        // The overload without a buffer has no size to cut by, so it is compared only where the
        // buffer held the whole path.
        if (c.size == 1024) {
            EXPECT_EQ(Gbk(GetModuleDir()), Gbk(c.dir));
        }
    }
    // Also replaces the last injected path, so none of the table's paths stays behind for later
    // tests.
    pl::test::SetModuleFileName("");
    EXPECT_EQ(GetModuleDir(), pl::GetModuleDir());
}

TEST(Conversion, Utf8AndGbk) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string gbk;
        // False where a '?' stands in for the input, since the original bytes cannot be recovered
        // from it.
        bool roundTrip;
    };
    // The literals are split before "b" because b is a hex digit: written together, "\xFFb" would
    // be read as one longer escape.
    const Case cases[] = {
        {"two Chinese characters", "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4", true},
        {"ASCII unchanged", "AB-12 model=x", "AB-12 model=x", true},
        {"empty", "", "", true},
        {"euro sign is 0x80", "\xE2\x82\xAC", "\x80", true},
        {"a character GBK lacks becomes ?",
         "a\xF0\x9F\x98\x80"
         "b",
         "a?b", false},
        {"malformed UTF-8 becomes ?",
         "a\xFF"
         "b",
         "a?b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand to prove the result replaces the old content and is not appended; the
        // empty case must therefore clear it.
        std::string gbk = "old content";
        Utf8ToGbk(pl::Utf8String::FromBytes(c.utf8), gbk);
        EXPECT_EQ(Gbk(gbk), Gbk(c.gbk));
        if (c.roundTrip) {
            pl::Utf8String back = pl::Utf8String::FromBytes("old");
            GbkToUtf8(c.gbk, back);
            EXPECT_EQ(back.bytes(), c.utf8);
        }
    }
    pl::Utf8String utf8;
    GbkToUtf8("\xFF", utf8);  // a lone lead byte
    // These bytes are U+FFFD, the replacement character. UTF-8 can express it, whereas the
    // opposite direction falls back to '?'.
    EXPECT_EQ(utf8.bytes(), "\xEF\xBF\xBD");
}

// Where a UTF-8 text is cut to fit a buffer: never inside a character.
TEST(Conversion, Utf8CutLength) {
    struct Case {
        const char* name;
        std::string utf8;
        // Both numbers are bytes, not characters, and the cut never exceeds max.
        size_t max;
        size_t cut;
    };
    const std::string zhong = "\xE4\xB8\xAD";      // three bytes
    const std::string smile = "\xF0\x9F\x98\x80";  // four bytes
    // With "a" plus a three-byte character and max 3, the limit falls before the third byte of
    // that character, so the cut moves back to 1, where it starts. In the last case the bytes
    // around the limit are all continuation bytes with no character start near, so the cut stays
    // at 4 and does not run back to the "a".
    const Case cases[] = {
        {"fits", "abc", 3, 3},
        {"ASCII cut anywhere", "abcdef", 4, 4},
        {"after the first byte of a character", "a" + zhong, 2, 1},
        {"after the second byte", "a" + zhong, 3, 1},
        {"between two characters", zhong + zhong, 3, 3},
        {"inside a four-byte character", "a" + smile + "b", 4, 1},
        {"right after it", "a" + smile + "b", 5, 5},
        {"nothing fits", zhong, 2, 0},
        {"no UTF-8 at the cut", "a\x80\x80\x80\x80\x80", 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8CutLength(c.utf8, c.max), c.cut);
    }
}

}  // namespace
