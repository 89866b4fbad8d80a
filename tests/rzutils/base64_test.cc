// Base64: the RFC 4648 vectors both ways and the edge cases of the
// capacity rules, skipped bytes and padding.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "rz/base64.h"

namespace {

// Exercises Base64 encoding and decoding through two string helpers, and through direct calls
// where return codes and the size argument matter. That argument goes in as the buffer's capacity
// and comes back as the number of bytes produced. The helpers turn a nonzero return into "<fail>",
// so a table can list refusals beside expected text.
std::string Encode(const std::string& data, int capacity = 256) {
    std::string out(static_cast<size_t>(capacity), '\xEE');
    int size = capacity;
    if (RZ_Base64_Encode(data.data(), static_cast<int>(data.size()), out.data(), &size) != 0) {
        return "<fail>";
    }
    // The terminator sits just past the reported size, which does not count it. The 0xEE fill
    // keeps a missing terminator from passing as a leftover zero.
    EXPECT_EQ(out[static_cast<size_t>(size)], '\0');
    return out.substr(0, static_cast<size_t>(size));
}

std::string Decode(const std::string& text, int capacity = 256) {
    std::string out(static_cast<size_t>(capacity), '\xEE');
    int size = capacity;
    if (RZ_Base64_Decode(text.c_str(), out.data(), &size) != 0) {
        return "<fail>";
    }
    // The length comes from size and not from a terminator, so decoded zero bytes survive.
    return out.substr(0, static_cast<size_t>(size));
}

TEST(RzBase64, Rfc4648Vectors) {
    struct Case {
        const char* data;
        const char* text;
    } cases[] = {{"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(Encode(c.data), c.text);
        EXPECT_EQ(Decode(c.text), c.data);
    }
}

TEST(RzBase64, EncodeCapacityAndArguments) {
    char buf[64];
    int size = 5;
    // For one byte the rule gives floor(4 / 3) + 5 = 6, while "Zg==" and its terminator take 5.
    EXPECT_EQ(RZ_Base64_Encode("x", 1, buf, &size), -1);  // the text would fit, the rule says 6
    EXPECT_EQ(size, 5);
    size = 6;
    EXPECT_EQ(RZ_Base64_Encode("x", 1, buf, &size), 0);
    EXPECT_EQ(size, 4);
    struct Case {
        const char* name;
        const void* data;
        int len;
        char* buf;
        int* size;
    };
    int big = 64;
    const Case bad[] = {{"len 0", "x", 0, buf, &big},
                        {"negative len", "x", -3, buf, &big},
                        {"null data", nullptr, 1, buf, &big},
                        {"null buffer", "x", 1, nullptr, &big},
                        {"null size", "x", 1, buf, nullptr}};
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RZ_Base64_Encode(c.data, c.len, c.buf, c.size), -1);
    }
    // Three bytes need 4 + 5 = 9, so 9 is accepted and 8 refused. This form returns the text
    // length instead of writing it back.
    EXPECT_EQ(RZ_Base64_EncodeV2("abc", 3, buf, 9), 4);
    EXPECT_EQ(RZ_Base64_EncodeV2("abc", 3, buf, 8), -1);
}

TEST(RzBase64, EncodeCapacityRuleDoesNotWrapForHugeLengths) {
    // floor(4 * len / 3) + 5 on 32 bits wrapped to a small number for
    // len >= 2^30 and let a small buffer through; the data is never read
    // when the capacity check fails.
    char buf[16];
    int size = 16;
    static const char byte = 'x';
    // 4 * 2^30 is 2^32, which wraps to 0 in 32 bits and would leave a need of only 5, less than
    // the 16 offered.
    EXPECT_EQ(RZ_Base64_Encode(&byte, 1 << 30, buf, &size), -1);
    EXPECT_EQ(RZ_Base64_Encode(&byte, INT_MAX, buf, &size), -1);
    EXPECT_EQ(size, 16);
}

TEST(RzBase64, GroupsGiveFourCharacters) {
    EXPECT_EQ(Encode("\x01\x02\x03"), "AQID");
    EXPECT_EQ(Encode("\x01\x02"), "AQI=");
    EXPECT_EQ(Encode("\x01"), "AQ==");
    // The explicit length keeps the trailing zero byte, which a plain literal would lose.
    EXPECT_EQ(Encode(std::string("\xff\xfe\x00", 3)), "//4A");
}

TEST(RzBase64, DecodeEdgeCases) {
    struct Case {
        const char* name;
        std::string text;
        int capacity;
        // Each group yields three bytes with '=' as zero bits, then the final padding is taken
        // off: "Zg==Zg==" gives 6 - 2 = 4. Room for the last group's full three bytes is needed
        // even when fewer remain.
        std::string expected;
    } cases[] = {
        {"CR LF inside is skipped", "Zm\r\n9v", 64, "foo"},
        {"other bytes are skipped", " Zm\x01 9v\xC3\xA9", 64, "foo"},
        {"three counted characters", "Zm9", 64, "<fail>"},
        {"empty text", "", 64, "<fail>"},
        {"only spaces", "    ", 64, "<fail>"},
        {"== with capacity 2", "Zg==", 2, "<fail>"},
        {"== with capacity 3", "Zg==", 3, "f"},
        {"two padded groups give four bytes", "Zg==Zg==", 64, std::string("f\0\0f", 4)},
        {"= inside counts as zero bits", "Z=8=", 64, std::string("d\x0f", 2)},
        {"capacity of the whole last group", "Zm9v", 2, "<fail>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.text, c.capacity), c.expected);
    }
    char buf[514];
    EXPECT_EQ(RZ_Base64_DecodeV2("Zm9v", buf, 514), 3);
    EXPECT_EQ(RZ_Base64_DecodeV2("Zm9", buf, 514), -1);
    int size = 10;
    EXPECT_EQ(RZ_Base64_Decode(nullptr, buf, &size), -1);
    EXPECT_EQ(RZ_Base64_Decode("Zm9v", nullptr, &size), -1);
    EXPECT_EQ(RZ_Base64_Decode("Zm9v", buf, nullptr), -1);
    EXPECT_EQ(size, 10);
}

TEST(RzBase64, RoundTripOfEveryByteValue) {
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all.push_back(static_cast<char>(i));
    }
    // A step of 37 moves the length through remainders 1, 2 and 0 modulo 3, so each padding form
    // occurs. Length 223 needs 297 + 5 = 302 bytes, more than the helpers' default 256.
    for (size_t n = 1; n <= all.size(); n += 37) {
        std::string part = all.substr(0, n);
        EXPECT_EQ(Decode(Encode(part, 512), 512), part) << n;
    }
}

}  // namespace
