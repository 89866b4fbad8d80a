// pl/codepage.h: conversion between the station's local code page (CP936,
// GBK with 0x80 as the euro sign), UTF-8 and UTF-16.
//
// Callers: every module that meets a border where UTF-8 arrives or leaves
// (Qt widgets, file names, platform replies, SQLite). All functions are
// reentrant and may be called from any thread at once: each thread keeps its
// own iconv descriptors (an iconv_t is not thread-safe). They also work in a
// thread's exit hooks (pl::AtThreadExit), after those descriptors are gone.
//
// Rules (the same in every direction):
//  (1) An empty input gives an empty output.
//  (2) A character that the target code page lacks becomes "?".
//  (3) An invalid input sequence becomes U+FFFD (so "?" in CP936 and EF BF BD
//      in UTF-8) and conversion goes on with the next byte; no text is ever cut
//      short because of one bad byte. In CP936 a lead byte followed by a byte
//      of the trail range counts as one (unmapped) character; in UTF-8 each
//      maximal invalid subpart counts as one.
//  (4) An unknown code page gives an empty output.
//  (5) Never transliterates: "€" stays "€" where the target has it (0x80 in
//      CP936), otherwise "?".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pl/utf8.h"
#include "pl/win.h"

namespace pl::cp {

inline constexpr UINT ACP = 936;     // the stations' ANSI code page (GBK)
inline constexpr UINT UTF8 = 65001;  // CP_UTF8

// `from` and `to` are ACP (or CP_ACP, 0) or UTF8.
std::string Convert(std::string_view in, UINT from, UINT to);
std::u16string ToUtf16(std::string_view in, UINT from);
std::string FromUtf16(std::u16string_view in, UINT to);

// Typed forms of the two conversions the station uses.
Utf8String ToUtf8(std::string_view gbk);
std::string ToGbk(const Utf8String& utf8);
std::string ToGbk(std::u8string_view utf8);

// GBK structure: a lead byte is 0x81..0xFE; a trail byte 0x40..0xFE except
// 0x7F. A trail byte may be an ASCII letter, '\\' (0x5C), '|' (0x7C), ']'...
constexpr bool IsLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}
constexpr bool IsTrailByte(unsigned char c) {
    return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

// Length in bytes (1 or 2) of the character that starts at text[i]; i must be
// below text.size(). A lead byte without a valid trail byte after it counts
// as one byte, so a scan never swallows the ASCII character that follows it.
constexpr std::size_t CharLength(std::string_view text, std::size_t i) {
    return (IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() &&
            IsTrailByte(static_cast<unsigned char>(text[i + 1])))
               ? 2
               : 1;
}

// The largest prefix of text that is at most maxBytes long and does not end
// in the middle of a double-byte character.
std::size_t CutAtCharBoundary(std::string_view text, std::size_t maxBytes);

}  // namespace pl::cp
