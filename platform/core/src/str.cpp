// MBCS-aware CString operations; every scan steps by pl::cp::CharLength.
#include "pl/str.h"

#include <climits>
#include <cstdio>

#include "pl/codepage.h"

namespace pl::str {
namespace {

// Formats, trims, searches, compares, splits and parses text whose characters may take one or two
// bytes. Positions and counts are byte offsets, mostly passed as int with -1 for "not found".
// Searching and trimming walk from the start of the string, because a byte in the middle does not
// tell whether it is a character or the second half of one; ScanBoundaries carries most of these
// walks. Left, Right, Mid and the number parser work on plain bytes. No state is kept between
// calls; Tokenize leaves its position with the caller.
bool IsAsciiUpper(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}
bool IsAsciiLower(unsigned char c) {
    return c >= 'a' && c <= 'z';
}
// Folds ASCII letters only; other bytes pass unchanged, so the result does not depend on the C
// locale.
unsigned char FoldLower(unsigned char c) {
    return IsAsciiUpper(c) ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// A set can match single-byte characters only. The length test keeps the lead byte of a
// double-byte character from matching a byte of the set.
bool InSet(std::string_view s, std::size_t i, std::size_t len, std::string_view chars) {
    return len == 1 && chars.find(s[i]) != std::string_view::npos;
}

std::size_t LeftEnd(std::string_view s, std::string_view chars) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t n = cp::CharLength(s, i);
        if (!InSet(s, i, n, chars)) {
            break;
        }
        i += n;
    }
    return i;
}

// Returns the end of the part to keep. It scans forward and remembers the end of the last
// character outside the set, since stepping back from the end could mistake a trail byte for a
// character. With blanks as the set, "ab  " gives 2; a string made only of set characters gives 0.
std::size_t RightStart(std::string_view s, std::string_view chars) {
    std::size_t keepEnd = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t n = cp::CharLength(s, i);
        if (!InSet(s, i, n, chars)) {
            keepEnd = i + n;
        }
        i += n;
    }
    return keepEnd;
}

int Clamp(std::size_t v) {
    return v > static_cast<std::size_t>(INT_MAX) ? INT_MAX : int(v);
}

// Calls f(position) for every character boundary of s from `from` on, until f
// returns true; returns that position or npos.
template <class F>
std::size_t ScanBoundaries(std::string_view s, std::size_t from, F&& f) {
    // The walk starts at 0 even when `from` is larger, as boundaries are known only from the
    // start. A `from` inside a double-byte character therefore takes effect at the next boundary.
    std::size_t i = 0;
    while (i < s.size()) {
        if (i >= from && f(i)) {
            return i;
        }
        i += cp::CharLength(s, i);
    }
    return std::string_view::npos;
}

}  // namespace

std::string VFormat(const char* fmt, va_list args) {
    if (fmt == nullptr) {
        return {};
    }
    char small[256];
    va_list copy;
    // vsnprintf uses up the list it is given, and `args` may be needed for a second pass, so each
    // pass gets its own copy.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof(small), fmt, copy);
    va_end(copy);
    if (n < 0) {
        return {};
    }
    // n leaves out the NUL: 255 characters still fit into the 256 bytes, while 256 need the second
    // pass with a buffer of 257.
    if (static_cast<std::size_t>(n) < sizeof(small)) {
        return std::string(small, static_cast<std::size_t>(n));
    }
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    va_copy(copy, args);
    std::vsnprintf(out.data(), out.size(), fmt, copy);
    va_end(copy);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string out = VFormat(fmt, args);
    va_end(args);
    return out;
}

std::string Trim(std::string_view s) {
    return Trim(s, kWhiteSpace);
}
std::string TrimLeft(std::string_view s) {
    return TrimLeft(s, kWhiteSpace);
}
std::string TrimRight(std::string_view s) {
    return TrimRight(s, kWhiteSpace);
}

// The right end is searched only in what the left trim kept, so a string of nothing but set
// characters ends up empty. With blanks as the set, "  a b " keeps "a b ", then its first 3 bytes.
std::string Trim(std::string_view s, std::string_view chars) {
    std::size_t begin = LeftEnd(s, chars);
    std::string_view rest = s.substr(begin);
    return std::string(rest.substr(0, RightStart(rest, chars)));
}

std::string TrimLeft(std::string_view s, std::string_view chars) {
    return std::string(s.substr(LeftEnd(s, chars)));
}

std::string TrimRight(std::string_view s, std::string_view chars) {
    return std::string(s.substr(0, RightStart(s, chars)));
}

int Find(std::string_view s, char ch, int from) {
    if (from < 0 || static_cast<std::size_t>(from) >= s.size()) {
        return -1;
    }
    std::size_t at = ScanBoundaries(s, static_cast<std::size_t>(from), [&](std::size_t i) {
        return s[i] == ch && cp::CharLength(s, i) == 1;
    });
    return at == std::string_view::npos ? -1 : Clamp(at);
}

// An empty `sub` is found at `from` itself, even at the very end of s, which is why `from` may
// equal the size here but not in the single-character search.
int Find(std::string_view s, std::string_view sub, int from) {
    if (from < 0 || static_cast<std::size_t>(from) > s.size()) {
        return -1;
    }
    if (sub.empty()) {
        return from;
    }
    std::size_t at = ScanBoundaries(s, static_cast<std::size_t>(from), [&](std::size_t i) {
        if (s.compare(i, sub.size(), sub) != 0) {
            return false;
        }
        // The match must end at a boundary of s as well: a GBK character of s
        // may not be split by the end of the match.
        std::size_t end = i + sub.size();
        // Steps over the matched characters from their start. If the last one reaches past `end`,
        // j overshoots and the match is rejected.
        std::size_t j = i;
        while (j < end) {
            j += cp::CharLength(s, j);
        }
        return j == end;
    });
    return at == std::string_view::npos ? -1 : Clamp(at);
}

int ReverseFind(std::string_view s, char ch) {
    int last = -1;
    // The callback never stops the walk, so `last` ends as the final match.
    ScanBoundaries(s, 0, [&](std::size_t i) {
        if (s[i] == ch && cp::CharLength(s, i) == 1) {
            last = Clamp(i);
        }
        return false;
    });
    return last;
}

int FindOneOf(std::string_view s, std::string_view chars) {
    std::size_t at = ScanBoundaries(
        s, 0, [&](std::size_t i) { return InSet(s, i, cp::CharLength(s, i), chars); });
    return at == std::string_view::npos ? -1 : Clamp(at);
}

// Gives -1, 0 or 1. Letters fold to lower case before the comparison, so "_" sorts before "A",
// which counts as "a". When one string is the beginning of the other, the shorter sorts first.
int CompareNoCase(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        std::size_t na = cp::CharLength(a, i);
        std::size_t nb = cp::CharLength(b, j);
        if (na == 1 && nb == 1) {
            unsigned char ca = FoldLower(static_cast<unsigned char>(a[i]));
            unsigned char cb = FoldLower(static_cast<unsigned char>(b[j]));
            if (ca != cb) {
                return ca < cb ? -1 : 1;
            }
        } else {
            // Double-byte characters compare by their bytes, unfolded.
            std::string_view ca = a.substr(i, na);
            std::string_view cb = b.substr(j, nb);
            int r = ca.compare(cb);
            if (r != 0) {
                return r < 0 ? -1 : 1;
            }
        }
        i += na;
        j += nb;
    }
    if (i < a.size()) {
        return 1;
    }
    if (j < b.size()) {
        return -1;
    }
    return 0;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Folding never changes a length, so strings of different sizes are told apart without a scan.
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

std::string MakeUpper(std::string_view s) {
    std::string out(s);
    // The change is made in place and keeps the size, so the view being scanned stays valid. Trail
    // bytes that look like letters are not visited.
    ScanBoundaries(out, 0, [&](std::size_t i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (IsAsciiLower(c) && cp::CharLength(out, i) == 1) {
            out[i] = static_cast<char>(c - 'a' + 'A');
        }
        return false;
    });
    return out;
}

std::string MakeLower(std::string_view s) {
    std::string out(s);
    ScanBoundaries(out, 0, [&](std::size_t i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (IsAsciiUpper(c) && cp::CharLength(out, i) == 1) {
            out[i] = static_cast<char>(c - 'A' + 'a');
        }
        return false;
    });
    return out;
}

// Builds the result from the gaps between matches and goes on behind each match, so inserted text
// is not searched again. Replacing "aa" by "b" in "aaa" gives "ba" and returns 1.
int Replace(std::string& s, std::string_view from, std::string_view to) {
    if (from.empty()) {
        return 0;
    }
    std::string out;
    int count = 0;
    std::size_t i = 0;
    std::size_t copied = 0;
    std::string_view view(s);
    while (i < view.size()) {
        int at = Find(view, from, static_cast<int>(i));
        if (at < 0) {
            break;
        }
        out.append(view.substr(copied, static_cast<std::size_t>(at) - copied));
        out.append(to);
        i = static_cast<std::size_t>(at) + from.size();
        copied = i;
        ++count;
    }
    if (count > 0) {
        out.append(view.substr(copied));
        // `view` points into s, so s may be overwritten only after the last piece has been copied.
        s = std::move(out);
    }
    return count;
}

int Replace(std::string& s, char from, char to) {
    int count = 0;
    ScanBoundaries(s, 0, [&](std::size_t i) {
        if (s[i] == from && cp::CharLength(s, i) == 1) {
            s[i] = to;
            ++count;
        }
        return false;
    });
    return count;
}

std::vector<std::string> Split(std::string_view s, char sep) {
    return Split(s, std::string_view(&sep, 1));
}

// Empty pieces are kept: "a,,b," split at "," gives "a", "", "b" and "". An empty string gives one
// empty piece, and an empty separator gives the whole string.
std::vector<std::string> Split(std::string_view s, std::string_view sep) {
    std::vector<std::string> out;
    if (sep.empty()) {
        out.emplace_back(s);
        return out;
    }
    std::size_t start = 0;
    while (true) {
        int at = Find(s, sep, static_cast<int>(start));
        if (at < 0) {
            out.emplace_back(s.substr(start));
            break;
        }
        out.emplace_back(s.substr(start, static_cast<std::size_t>(at) - start));
        start = static_cast<std::size_t>(at) + sep.size();
    }
    return out;
}

// Runs of delimiters count as one, unlike in Split. With "a,,b" and ",", pos 0 yields "a" and sets
// pos to 2, the next call yields "b" and sets pos to 4, and the one after returns empty with pos
// -1. Callers detect the end by pos, not by the token.
std::string Tokenize(std::string_view s, std::string_view delims, int& pos) {
    if (pos < 0 || static_cast<std::size_t>(pos) >= s.size()) {
        pos = -1;
        return {};
    }
    // Walk from the start so that pos is interpreted on character boundaries.
    std::size_t i = 0;
    while (i < static_cast<std::size_t>(pos)) {
        i += cp::CharLength(s, i);
    }
    while (i < s.size() && InSet(s, i, cp::CharLength(s, i), delims)) {
        // One byte is enough here, as InSet accepts single-byte characters only.
        ++i;
    }
    if (i >= s.size()) {
        pos = -1;
        return {};
    }
    std::size_t begin = i;
    while (i < s.size()) {
        std::size_t n = cp::CharLength(s, i);
        if (InSet(s, i, n, delims)) {
            break;
        }
        i += n;
    }
    // Steps over the delimiter that ended the token; a token that reaches the end of s leaves pos
    // at the size.
    pos = Clamp(i < s.size() ? i + 1 : i);
    return std::string(s.substr(begin, i - begin));
}

std::string Left(std::string_view s, int count) {
    if (count <= 0) {
        return {};
    }
    // `count` is in bytes, so a caller that needs whole characters must pass a character boundary.
    return std::string(s.substr(0, static_cast<std::size_t>(count)));
}

std::string Right(std::string_view s, int count) {
    if (count <= 0) {
        return {};
    }
    std::size_t n = std::min(s.size(), static_cast<std::size_t>(count));
    return std::string(s.substr(s.size() - n));
}

std::string Mid(std::string_view s, int first) {
    return Mid(s, first, INT_MAX);
}

std::string Mid(std::string_view s, int first, int count) {
    if (first < 0) {
        first = 0;
    }
    // This check keeps `first` within s, since substr throws when the start lies past the end; a
    // count that is too large is simply cut.
    if (count <= 0 || static_cast<std::size_t>(first) >= s.size()) {
        return {};
    }
    return std::string(s.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

// Skips white space, takes one optional sign and reads digits, leaving pos at the first byte that
// is not a digit. On false, pos may already have moved past the blanks and the sign. The sign is
// only reported in `out`; value holds the magnitude.
bool ScanNumber(std::string_view text, std::size_t& pos, int base, std::uint64_t limit,
                ScannedNumber& out) {
    out = ScannedNumber{};
    while (pos < text.size() && kWhiteSpace.find(text[pos]) != std::string_view::npos) {
        ++pos;
    }
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        out.negative = text[pos] == '-';
        ++pos;
    }
    const auto digitAt = [&](std::size_t at) {
        if (at >= text.size()) {
            return -1;
        }
        if (base == 16) {
            return HexDigit(text[at]);
        }
        return text[at] >= '0' && text[at] <= '9' ? text[at] - '0' : -1;
    };
    // The prefix is skipped only when a hex digit follows. In "0xg" the number is therefore the 0,
    // and pos stops at the x.
    if (base == 16 && pos + 2 < text.size() && text[pos] == '0' &&
        (text[pos + 1] == 'x' || text[pos + 1] == 'X') && digitAt(pos + 2) >= 0) {
        pos += 2;
    }
    if (digitAt(pos) < 0) {
        return false;
    }
    const auto radix = static_cast<std::uint64_t>(base);
    for (int d = digitAt(pos); d >= 0; d = digitAt(++pos)) {
        const auto digit = static_cast<std::uint64_t>(d);
        // Until it passes the limit, value is the exact magnitude.
        if (!out.beyond) {
            // The division tests for 64-bit overflow first, so the product on the right cannot
            // wrap. With base 10 and limit 100, "105" goes 1, 10, and then 105 sets `beyond`,
            // which stays set while the remaining digits are still consumed.
            out.beyond =
                out.value > (UINT64_MAX - digit) / radix || out.value * radix + digit > limit;
        }
        out.value = out.value * radix + digit;  // modulo 2^64
    }
    return true;
}

int AtoI(std::string_view s) {
    std::size_t pos = 0;
    ScannedNumber n;
    // The limit is 2147483648, one above INT_MAX, so that the magnitude of INT_MIN is read
    // exactly. The same digits without a minus are cut to INT_MAX at the end. Text after the
    // digits is ignored: "12ab" gives 12.
    if (!ScanNumber(s, pos, 10, static_cast<std::uint64_t>(INT_MAX) + 1, n)) {
        return 0;
    }
    if (n.beyond) {
        return n.negative ? INT_MIN : INT_MAX;
    }
    const long long value =
        n.negative ? -static_cast<long long>(n.value) : static_cast<long long>(n.value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

bool HasControlByte(std::string_view s) {
    for (const char c : s) {
        // Where char is signed, bytes from 0x80 up would be negative and pass as less than 0x20,
        // making double-byte text look like control bytes. Tab, CR and LF do count as control
        // bytes.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

}  // namespace pl::str
