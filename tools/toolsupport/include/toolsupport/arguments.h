// toolsupport/arguments.h - the strict reading of command-line values that
// the tools share: a number is all digits and within its bounds (atoi took
// "99999" as a port and "abc" as 0), and an option's value is never the next
// option (a forgotten value made "--sn --user" the serial).
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace toolsupport {

// A whole decimal number (an optional '-' and digits, nothing else) within
// [min, max]; false otherwise, `value` unchanged.
template <typename T>
bool ParseNumber(std::string_view text, T min, T max, T& value) {
    T parsed{};
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, parsed);
    if (text.empty() || error != std::errc() || at != end || parsed < min || parsed > max) {
        return false;
    }
    value = parsed;
    return true;
}

// A TCP or UDP port a peer can listen on: 1 to 65535.
inline bool ParsePort(std::string_view text, uint16_t& port) {
    long value = 0;
    if (!ParseNumber<long>(text, 1, 65535, value)) {
        return false;
    }
    port = static_cast<uint16_t>(value);
    return true;
}

// Whether `text` can be an option's value: a word beginning with "--" is
// the next option, so the value was left out.
inline bool IsOptionValue(std::string_view text) {
    return text.substr(0, 2) != "--";
}

}  // namespace toolsupport
