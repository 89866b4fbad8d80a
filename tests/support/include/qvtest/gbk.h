// qvtest/gbk.h: readable GoogleTest failure messages for CP936 texts.
//
// GoogleTest prints a std::string holding GBK bytes as escapes ("\xD6\xD0"),
// which nobody can read. Wrap such texts in qvtest::Gbk (or compare with the
// GbkEq matcher) and failures show them as UTF-8 with their bytes:
//   EXPECT_EQ(qvtest::Gbk(value), qvtest::Gbk("中文"));
//   EXPECT_THAT(value, qvtest::GbkEq("中文"));
#pragma once

#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <string_view>

namespace qvtest {

// "中文" (D6 D0 CE C4) as it prints: the text in UTF-8 and the bytes in hex.
std::string DescribeGbk(std::string_view gbk);

struct Gbk {
    explicit Gbk(std::string_view text) : bytes(text) {}
    std::string bytes;
    friend bool operator==(const Gbk&, const Gbk&) = default;
};

// GoogleTest's printer hook, found by argument-dependent lookup.
void PrintTo(const Gbk& text, std::ostream* os);

MATCHER_P(GbkEq, expected, "equals " + DescribeGbk(std::string_view(expected))) {
    std::string_view want(expected);
    if (std::string_view(arg) == want) {
        return true;
    }
    *result_listener << "which is " << DescribeGbk(std::string_view(arg));
    return false;
}

}  // namespace qvtest
