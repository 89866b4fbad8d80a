// pl/str.h: the CString operations the station's code uses, on std::string
// texts that hold CP936 (GBK) bytes.
//
// Every function here is MBCS-aware in the manner of the _mbs* functions: it
// walks the text character by character (pl::cp::CharLength), so a GBK trail
// byte is never matched as a character of its own (0x5C '\\', 0x7C '|', ']'
// and the ASCII letters are all trail bytes too) and never case-folded.
// Plain strchr, tolower or std::string::find on GBK text would split or
// corrupt such characters.
//
// All functions are pure and reentrant. Positions are byte offsets; the Find
// family returns -1 when nothing is found (CString's convention). Left, Mid
// and Right count bytes and clamp out-of-range arguments, as CString does.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pl::str {

// vsnprintf into a buffer that grows to fit; never truncates.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string VFormat(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

// CString's white-space set: ' ', '\t', '\n', '\v', '\f', '\r'.
inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
// Removes leading/trailing characters found in `chars` (single-byte
// characters only; a trail byte is never removed on its own).
std::string Trim(std::string_view s, std::string_view chars);
std::string TrimLeft(std::string_view s, std::string_view chars);
std::string TrimRight(std::string_view s, std::string_view chars);

// First position >= from where the character or text starts at a character
// boundary; -1 when absent (or from out of range).
int Find(std::string_view s, char ch, int from = 0);
int Find(std::string_view s, std::string_view sub, int from = 0);
// Last position of the single-byte character ch; -1 when absent.
int ReverseFind(std::string_view s, char ch);
// First position of any single-byte character of `chars`; -1 when absent.
int FindOneOf(std::string_view s, std::string_view chars);

// ASCII letters compare without regard to case; every other byte (and every
// trail byte) compares by value. Returns <0, 0 or >0.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);

// ASCII letters that are not trail bytes change case; everything else stays.
std::string MakeUpper(std::string_view s);
std::string MakeLower(std::string_view s);

// Replaces every non-overlapping occurrence (at character boundaries) in
// place; returns how many were replaced. An empty `from` replaces nothing.
int Replace(std::string& s, std::string_view from, std::string_view to);
int Replace(std::string& s, char from, char to);

// Splits at every occurrence of `sep` (a character boundary); keeps empty
// fields, so "a,,b" gives {"a", "", "b"} and "" gives {""}.
std::vector<std::string> Split(std::string_view s, char sep);
std::vector<std::string> Split(std::string_view s, std::string_view sep);

// CString::Tokenize: skips delimiters from pos, returns the next token and
// moves pos past the delimiter that ended it; at the end returns "" and sets
// pos to -1.
std::string Tokenize(std::string_view s, std::string_view delims, int& pos);

std::string Left(std::string_view s, int count);
std::string Right(std::string_view s, int count);
std::string Mid(std::string_view s, int first);
std::string Mid(std::string_view s, int first, int count);

// One number as sscanf's "%d", "%u" or "%x" finds it at `pos`: white space,
// an optional sign, then digits of `base` (10 or 16; base 16 also takes a
// "0x" before a digit). `pos` ends after the last digit; false when no digit
// starts there. The magnitude is kept modulo 2^64 in `value`, and `beyond`
// says whether it passed `limit`, so the caller refuses, saturates or wraps
// as its format asks.
struct ScannedNumber {
    bool negative = false;
    std::uint64_t value = 0;
    bool beyond = false;
};
bool ScanNumber(std::string_view text, std::size_t& pos, int base, std::uint64_t limit,
                ScannedNumber& out);

// atoi as the station's code relies on it: leading white space, an optional
// sign, decimal digits, stop at the first other character; no digits gives 0;
// values beyond int saturate at INT_MIN / INT_MAX.
int AtoI(std::string_view s);

// True when the text holds a control byte (below 0x20, or 0x7F): a text
// that must stay one field of a line, or one quoted argument, holds none.
bool HasControlByte(std::string_view s);

// The value of a hexadecimal digit ('0'-'9', 'A'-'F', 'a'-'f'); -1 for any
// other byte.
constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace pl::str
