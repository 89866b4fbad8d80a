// The library's own string helpers (internal names) and TrimSpaces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rz/plain.h"
#include "rzu_plain.h"

namespace {

// Checks the small string and memory helpers against fixed inputs, with the weight on edge cases:
// empty text, empty patterns, missing matches and buffers that are too small. Where two char
// pointers are compared, the address itself must match, so a right text at a wrong place fails;
// comparisons with a std::string look at the text only.
TEST(RzPlain, StrCaseStr) {
    const char* header = "Content-Length: 5";
    EXPECT_EQ(rz_strcasestr(header, "content-length"), header);
    // "Content-" is eight characters long, so the match starts at offset 8.
    EXPECT_EQ(rz_strcasestr(header, "LENGTH"), header + 8);
    EXPECT_EQ(rz_strcasestr("abc", ""), std::string("abc"));
    EXPECT_EQ(rz_strcasestr("", ""), nullptr);  // glibc answers the text here
    EXPECT_EQ(rz_strcasestr("abc", "abcd"), nullptr);
    // The first "a" matches but the next character does not; the search must start again at the
    // second "a".
    EXPECT_EQ(rz_strcasestr("aaB", "AB"), std::string("aB"));
}

TEST(RzPlain, StrTokR) {
    // An array and not a literal, because the tokenizer writes terminators into the text.
    char text[] = "a,,b";
    char* state = nullptr;
    EXPECT_STREQ(rz_strtok_r(text, ",", &state), "a");
    EXPECT_STREQ(rz_strtok_r(nullptr, ",", &state), "b");
    EXPECT_EQ(rz_strtok_r(nullptr, ",", &state), nullptr);
    // At the end the state rests on the terminator, so further calls keep returning null instead
    // of reading on.
    EXPECT_EQ(*state, '\0');
    EXPECT_EQ(rz_strtok_r(nullptr, ",", &state), nullptr);
    char only[] = ",,,";
    EXPECT_EQ(rz_strtok_r(only, ",", &state), nullptr);
    char words[] = " one  two ";
    std::vector<std::string> tokens;
    for (char* t = rz_strtok_r(words, " ", &state); t != nullptr;
         t = rz_strtok_r(nullptr, " ", &state)) {
        tokens.push_back(t);
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"one", "two"}));
}

TEST(RzPlain, StrNDupUsesTheHeap) {
    char* copy = rz_strndup("camera", 3);
    EXPECT_STREQ(copy, "cam");
    std::free(copy);
    // A limit beyond the end of the text copies up to the terminator only.
    copy = rz_strndup("cam", 10);
    EXPECT_STREQ(copy, "cam");
    std::free(copy);
}

TEST(RzPlain, RawMemChr) {
    const char data[] = "0123456789abcdefXYZ";
    for (int i = 0; i < 19; ++i) {  // every alignment of the start and the byte
        // The search takes no length, so the byte must be present. The 19 characters are all
        // different, which makes the first hit of data[i] exactly offset i.
        EXPECT_EQ(rz_rawmemchr(data, data[i]), data + i);
        EXPECT_EQ(rz_rawmemchr(data + i, 'Z'), data + 18);
    }
}

TEST(RzPlain, MemSeek) {
    // Lengths are passed explicitly. "three in two" would match if the search read past its two
    // bytes.
    const char range[] = "abcabd";
    struct Case {
        const char* name;
        size_t len;
        const char* pattern;
        size_t patternLen;
        int at;  // -1: null
    } cases[] = {
        {"three in three", 3, "abc", 3, 0}, {"three in two", 2, "abc", 3, -1},
        {"later match", 6, "abd", 3, 3},    {"one byte", 6, "d", 1, 5},
        {"empty pattern", 6, "a", 0, -1},   {"empty range", 0, "a", 1, -1},
        {"no match", 6, "abe", 3, -1},      {"long pattern", 6, "bcabd", 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* found = memseek(range, c.len, c.pattern, c.patternLen);
        EXPECT_EQ(found, c.at < 0 ? nullptr : range + c.at);
    }
}

TEST(RzPlain, SnprintfIsStandard) {
    char buf[8];
    // The result is the full length of "abcdef-42", 9, although only seven characters and the
    // terminator fit.
    EXPECT_EQ(rz_snprintf(buf, sizeof buf, "%s-%d", "abcdef", 42), 9);
    EXPECT_STREQ(buf, "abcdef-");
}

TEST(RzPlain, TrimSpaces) {
    struct Case {
        std::string text;
        size_t size;
        bool refused;
        std::string expected;
    } cases[] = {
        {"  key  ", 1024, false, "key"},
        {"   ", 1024, false, ""},
        {" a b ", 1024, false, "a b"},
        {"\tkey ", 1024, false, "\tkey"},  // only the space character is trimmed
        {std::string(1024, 'k'), 1024, false, std::string(1023, 'k')},  // cut to size - 1
        {std::string(1025, 'k'), 1024, true, ""},                       // longer than the buffer
        {"abcdef", 4, true, ""},
        {"abcd", 4, false, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        // Zero-filled, so the buffer reads as empty after a refusal whether or not the call wrote
        // to it.
        std::vector<char> buffer(c.size, '\0');
        char* result = TrimSpaces(c.text.c_str(), buffer.data(), c.size);
        EXPECT_EQ(result, c.refused ? nullptr : buffer.data());
        EXPECT_EQ(std::string(buffer.data()), c.expected);
    }
}

}  // namespace
