// Colours as templates write them (see report/attrs.h).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "report/attrs.h"

namespace report {
namespace {

// Both numbers stand for "no colour" and parse to nullopt; FormatColor writes only kClNone, so a
// parsed kClDefault comes back as 536870911.
constexpr std::int64_t kClNone = 0x1FFFFFFF;
constexpr std::int64_t kClDefault = 0x20000000;

struct Named {
    const char* name;
    std::int64_t tcolor;  // 0x00BBGGRR, or -1 for none
};
constexpr Named kNames[] = {
    {"clBlack", 0x000000},   {"clMaroon", 0x000080},  {"clGreen", 0x008000},
    {"clOlive", 0x008080},   {"clNavy", 0x800000},    {"clPurple", 0x800080},
    {"clTeal", 0x808000},    {"clGray", 0x808080},    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},     {"clLime", 0x00FF00},    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},    {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},   {"clWindow", 0xFFFFFF},  {"clWindowText", 0x000000},
    {"clBtnFace", 0xF0F0F0}, {"clNone", -1},          {"clTransparent", -1},
};

// Swaps the red and blue bytes and drops everything above bit 23: clNavy 0x800000 becomes
// 0x000080.
Rgb FromTColor(std::int64_t c) {
    const auto v = static_cast<std::uint32_t>(c);
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

// Windows system colours (0xFF0000xx): the few that labels meet.
Rgb SystemColor(std::uint32_t index) {
    switch (index) {
        case 5:   // window background
        case 14:  // highlight text
            return kWhite;
        case 15:  // button face
            return 0xF0F0F0;
        default:
            return kBlack;
    }
}

}  // namespace

// True with nullopt means transparent, while false means the text is no colour and leaves *out
// untouched.
bool ParseColor(std::string_view text, std::optional<Rgb>* out) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return false;
    }
    for (const Named& n : kNames) {
        // The match is case-sensitive: "clred" finds no entry and then fails the digit check.
        if (text == n.name) {
            *out = n.tcolor < 0 ? std::nullopt : std::optional<Rgb>(FromTColor(n.tcolor));
            return true;
        }
    }
    // strtoll would also skip blanks and take a sign: a colour is digits
    // only ("#RRGGBB", "$" and hexadecimal digits, or decimal digits after
    // an optional '-' for the system colours).
    const char prefix = text.front();
    const bool hex = prefix == '#' || prefix == '$';
    std::string_view digits = text.substr(hex ? 1 : 0);
    // Only the checked view loses the sign; a lone "-" leaves it empty and is refused below.
    if (!hex && digits.front() == '-') {
        digits.remove_prefix(1);
    }
    const bool allDigits =
        !digits.empty() && std::all_of(digits.begin(), digits.end(), [hex](char c) {
            const auto u = static_cast<unsigned char>(c);
            return (hex ? std::isxdigit(u) : std::isdigit(u)) != 0;
        });
    if (!allDigits || (prefix == '#' && digits.size() != 6)) {
        return false;
    }
    // strtoll needs a terminated string, which a view does not promise. The copy still holds the
    // '-', so the value keeps its sign.
    const std::string buf(text.substr(hex ? 1 : 0));
    const std::int64_t v = std::strtoll(buf.c_str(), nullptr, hex ? 16 : 10);
    // "#RRGGBB" is already in Rgb order, so it skips the byte swap.
    if (prefix == '#') {
        *out = static_cast<Rgb>(v);
        return true;
    }
    // Must come before the masking below, which would turn kClNone into 0xFFFFFF, an opaque white.
    if (v == kClNone || v == kClDefault) {
        *out = std::nullopt;
        return true;
    }
    // Wrapping to 32 bits lets signed and unsigned spellings meet: -16777211 becomes 0xFF000005,
    // system index 5, white.
    const auto u = static_cast<std::uint32_t>(v);
    if ((u & 0xFF000000u) == 0xFF000000u) {
        *out = SystemColor(u & 0xFFu);
        return true;
    }
    *out = FromTColor(u & 0xFFFFFFu);
    return true;
}

// Always writes a decimal number that ParseColor reads back to the same colour: red 0xFF0000 gives
// "255".
std::string FormatColor(const std::optional<Rgb>& color) {
    if (!color) {
        return std::to_string(kClNone);
    }
    const Rgb c = *color;
    const std::uint32_t tcolor = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    return std::to_string(tcolor);
}

}  // namespace report
