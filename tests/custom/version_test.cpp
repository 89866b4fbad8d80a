// The version comparisons that gate the gateway's language request and the
// version item: numbers compare as numbers, the rest after the third is
// ignored, and a fourth field compares as exact text.
#include <gtest/gtest.h>

#include "custom/version.h"

namespace {

TEST(CompareVersion, NumbersNotText) {
    const struct {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"10.0.0.1", "9.9.9.9", 1},
        {"3.5.2.abc", "3.5.2.0", 0},
        {"3.5.2.9", "3.5.2.0", 0},
        {"3.10.0.0", "3.9.0.0", 1},
        {"", "1", -1},
        {"3.5.1", "3.5.2.0", -1},
        {"V3.5.2", "0.0.0", 0},
        {"3.x.9", "3.0.0", 0},
        {"4294967295.0.0", "1.0.0", 1},
        {"-1.0.0", "1.0.0", 1},  // read as %d, compared unsigned
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(custom::CompareVersion(c.a, c.b), c.result);
        EXPECT_EQ(custom::CompareVersion(c.b, c.a), -c.result);
    }
}

TEST(CompareVersionField, AsManyFieldsAsTheTarget) {
    const struct {
        const char* device;
        const char* target;
        bool match;
    } cases[] = {
        {"3.5.9.1", "3.5", true},        {"3.5.9.2", "3.5.9.1", false},
        {"3.5.9.b1", "3.5.9.B1", false}, {"3.5.9.b1", "3.5.9.b1", true},
        {"3.05.9.1", "3.5.9", true},     {"3.5.9.1.7", "3.5.9.1.8", true},
        {"3.5", "3.5.0", true},          {"3.6.9.1", "3.5", false},
        {"10.0.0.0", "1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " vs " + c.target);
        EXPECT_EQ(custom::CompareVersionField(c.device, c.target), c.match);
    }
}

}  // namespace
