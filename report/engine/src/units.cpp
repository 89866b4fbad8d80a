// Numbers and booleans of the template's attributes (see report/units.h).
#include "report/units.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace report {
namespace {

// Turns attribute text into numbers and booleans, and numbers back into text. Each parser strips
// blanks and tabs at both ends, accepts the text only when all of it is used up, and writes its
// out parameter on success alone, so a caller's default survives a false return. The number
// conversions go through from_chars and to_chars, which ignore the locale.
std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

bool ParseNumber(std::string_view text, double* out) {
    text = TrimSpaces(text);
    if (text.empty() || text.size() > 64) {
        return false;
    }
    std::string buf(text);
    // A decimal comma counts as a point: "1,5" gives 1.5. "1,234.5" becomes "1.234.5", where
    // parsing stops at the second point, so it is refused.
    for (char& c : buf) {
        if (c == ',') {
            c = '.';
        }
    }
    const char* first = buf.data();
    // from_chars takes a leading minus but no plus.
    if (*first == '+') {
        ++first;
    }
    double v = 0;
    auto [ptr, ec] = std::from_chars(first, buf.data() + buf.size(), v);
    // from_chars also reads "inf" and "nan", hence the finite check.
    if (ec != std::errc() || ptr != buf.data() + buf.size() || !std::isfinite(v)) {
        return false;
    }
    *out = v;
    return true;
}

bool ParseInt(std::string_view text, int* out) {
    text = TrimSpaces(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    int v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // "12.5" stops at the point and is refused, not cut to 12; a value beyond int sets ec.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) {
        return false;
    }
    *out = v;
    return true;
}

std::string FormatNumber(double value) {
    if (!std::isfinite(value)) {
        return "0";
    }
    char buf[64];
    if (std::fabs(value) >= 1e15) {
        // No decimals to round off; the shortest form that reads back the
        // same ("1e+20"), where the fixed form would not fit.
        auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
        return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
    }
    double rounded = std::round(value * 100000.0) / 100000.0;
    if (rounded == 0) {
        rounded = 0;  // no "-0"
    }
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, 5);
    if (ec != std::errc()) {
        return "0";
    }
    std::string s(buf, ptr);
    // Five decimals guarantee a point, which stops this loop before the integer's own zeros: 100
    // goes from "100.00000" to "100." and then "100".
    while (!s.empty() && s.back() == '0') {
        s.pop_back();
    }
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    return s;
}

bool ParseBool(std::string_view text, bool* out) {
    text = TrimSpaces(text);
    auto eq = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (size_t i = 0; i < a.size(); ++i) {
            char c = a[i];
            // Only the first argument is folded, so the second must be lower case.
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
            if (c != b[i]) {
                return false;
            }
        }
        return true;
    };
    if (eq(text, "true") || text == "1") {
        *out = true;
        return true;
    }
    if (eq(text, "false") || text == "0") {
        *out = false;
        return true;
    }
    return false;
}

}  // namespace report
