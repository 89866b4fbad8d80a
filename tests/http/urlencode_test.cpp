// Percent-encoding of query and form values: unreserved characters stay,
// everything that could end a value or a target is encoded.
#include "common/urlencode.h"

#include <gtest/gtest.h>

namespace {

TEST(PercentEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
    using namespace std::string_literals;
    const struct {
        std::string value;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"a&b=c", "a%26b%3Dc"},
        {"x?y#z/w", "x%3Fy%23z%2Fw"},
        {"+%", "%2B%25"},
        {"\r\n", "%0D%0A"},
        {"a\0b"s, "a%00b"},
        {"中", "%D6%D0"},  // GBK bytes, as the station holds its texts
        {"\xff\x80", "%FF%80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PercentEncode(c.value), c.encoded) << c.encoded;
    }
}

}  // namespace
