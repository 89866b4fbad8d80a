// Camera time texts and the GBK-safe byte cut: the edges of each (negative
// and far-future times, texts too short to read, counts past the end, a
// two-byte character at the cut).
#include "common/devtime.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "qvtest/gbk.h"

namespace {

TEST(DeviceTimeToText, LocalTimeWithDashesInTheTimePart) {
    const struct {
        int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "1970-01-01 08-00-00"},  // TZ=Asia/Shanghai
        {-1, ""},
        {1717376400, "2024-06-03 09-00-00"},
        {2147483648LL, "2038-01-19 11-14-08"},  // one past the 32-bit time
        {4102444800LL, "2100-01-01 08-00-00"},
        {INT64_MAX, ""},  // no year the system can hold
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceTimeToText(c.seconds), c.text) << c.seconds;
    }
}

TEST(ParseQuotedDeviceTime, ReadsTheQuotedCameraTime) {
    const struct {
        const char* text;
        int64_t seconds;
    } cases[] = {
        {"", -1},
        {"\"2024", -1},                         // too short for its positions
        {"\"2024-06-03 09:00:0", -1},           // one character short
        {"\"2024-06-03 09:00:00", 1717376400},  // the closing quote is not read
        {"\"2024-06-03 09:00:00\"", 1717376400},
        {"\"2038-01-19 11:14:08\"", 2147483648LL},
        {"\"1970-01-01 08:00:00\"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseQuotedDeviceTime(c.text), c.seconds) << c.text;
    }
    EXPECT_EQ(DeviceTimeToText(ParseQuotedDeviceTime("\"2024-06-03 09:00:00\"")),
              "2024-06-03 09-00-00");
}

TEST(CutTextBytes, KeepsWholeCharactersAndStaysInsideTheText) {
    const struct {
        const char* name;
        std::string text;
        size_t start;
        size_t count;
        std::string kept;
    } cases[] = {
        {"plain cut", "abcdef", 0, 3, "abc"},
        {"from an offset", "abcdef", 2, 3, "cde"},
        {"count past the end", "abcdef", 2, 10, "cdef"},
        {"start past the end", "abc", 5, 2, ""},
        {"zero count", "abc", 0, 0, ""},
        {"lead byte at count - 1", "中文", 0, 1, "中"},
        {"cut after a whole character", "中文", 0, 2, "中"},
        {"lead byte at count - 1 after ASCII", "a中b", 0, 2, "a中"},
        {"lead byte at count - 1 from an offset", "x中文", 1, 3, "中文"},
        {"trail byte at count - 1 keeps count", "中ab", 0, 2, "中"},
        {"lone lead byte at the end", "a\xD6", 0, 2, "a\xD6"},
        {"lead byte at count - 1 is the last byte", "ab\xD6", 0, 3, "ab\xD6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        CutTextBytes(text, c.start, c.count);
        EXPECT_EQ(qvtest::Gbk(text), qvtest::Gbk(c.kept));
    }
}

}  // namespace
