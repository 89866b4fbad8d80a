// Version comparisons (custom/version.h).
#include "custom/version.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pl/str.h"

namespace custom {
namespace {

// One "%d" at `pos` (pl::str::ScanNumber), wrapped modulo 2^32 like the
// unsigned value the stations compare. false when no number starts there.
bool ReadNumber(std::string_view text, size_t& pos, std::uint32_t& out) {
    pl::str::ScannedNumber n;
    if (!pl::str::ScanNumber(text, pos, 10, UINT64_MAX, n)) {
        return false;
    }
    // The cast keeps the low 32 bits, so 4294967297 becomes 1. A negative number is then
    // subtracted from zero in unsigned arithmetic: -1 becomes 4294967295.
    const auto value = static_cast<std::uint32_t>(n.value);
    out = n.negative ? 0u - value : value;
    return true;
}

// Stops at the first missing dot or number and leaves the remaining places 0: "2.5" gives 2, 5, 0
// and "2.x.7" gives 2, 0, 0. Whatever follows the third number is ignored.
std::array<std::uint32_t, 3> ThreeNumbers(std::string_view text) {
    std::array<std::uint32_t, 3> n{};
    size_t pos = 0;
    for (size_t i = 0; i < n.size(); ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.') {
                break;
            }
            ++pos;
        }
        if (!ReadNumber(text, pos, n[i])) {
            break;
        }
    }
    return n;
}

// Yields at least one field, since empty text gives one empty field, and keeps empty fields
// between adjacent dots. The views point into `text`, whose characters must outlive the result.
std::vector<std::string_view> Fields(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        out.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) {
            return out;
        }
        start = dot + 1;
    }
}

std::uint32_t FieldNumber(std::string_view field) {
    size_t pos = 0;
    std::uint32_t value = 0;
    return ReadNumber(field, pos, value) ? value : 0u;
}

}  // namespace

// Compares number by number, so 1.10.0 ranks above 1.9.0, and "1.2" equals "1.2.0". The order is
// unsigned, which puts a negative part above ordinary ones.
int CompareVersion(std::string_view a, std::string_view b) {
    const auto x = ThreeNumbers(a);
    const auto y = ThreeNumbers(b);
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i] != y[i]) {
            return x[i] < y[i] ? -1 : 1;
        }
    }
    return 0;
}

bool CompareVersionField(std::string_view device, std::string_view target) {
    const std::vector<std::string_view> want = Fields(target);
    const std::vector<std::string_view> have = Fields(device);
    // The target sets how many fields count, up to four: target "1.2" accepts device "1.2.9".
    const size_t count = want.size() < 4 ? want.size() : 4;
    for (size_t i = 0; i < count; ++i) {
        const std::string_view mine = i < have.size() ? have[i] : std::string_view{};
        // The first three fields match by value, so "01" equals "1" and a field the device lacks
        // counts as 0. The fourth must match as text, where "01" and "1" differ and a lacking
        // field is empty.
        if (i < 3 ? FieldNumber(mine) != FieldNumber(want[i]) : mine != want[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace custom
