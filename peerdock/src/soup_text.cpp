// soup_text.cpp - see soup_text.h.
#include "soup_text.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "pd_alloc.h"

namespace {

// The entity that stands for c in an escaped text, or null where c stands
// for itself.
const char* XmlEntity(char c) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return "&quot;";
        default:
            return nullptr;
    }
}

}  // namespace

SoupText::~SoupText() {
    PdFree(buf_);
}

// Makes sure more bytes and a closing NUL fit behind len_. Once an allocation has failed it
// refuses until Clear resets the flag, so a later append cannot succeed and hide a gap.
bool SoupText::Grow(size_t more) {
    if (failed_) {
        return false;
    }
    // With 256 bytes held and 250 used, 5 more fit exactly with the NUL; 6 more need 257 and
    // double the buffer to 512.
    if (cap_ - len_ >= more + 1) {
        return true;
    }
    size_t want = len_ + more + 1;
    size_t cap = cap_ < 256 ? 256 : cap_;
    while (cap < want) {
        cap *= 2;
    }
    // The result goes to a local first, so on null buf_ keeps its old pointer and the destructor
    // still has it to free.
    char* grown = static_cast<char*>(PdRealloc(buf_, cap));
    if (grown == nullptr) {
        failed_ = true;
        return false;
    }
    buf_ = grown;
    cap_ = cap;
    return true;
}

// Every other append ends up here. A failed Grow adds nothing and leaves failed_ set, so a caller
// can chain appends and ask ok() once at the end.
SoupText& SoupText::Bytes(const void* data, size_t len) {
    if (len == 0 || !Grow(len)) {
        return *this;
    }
    std::memcpy(buf_ + len_, data, len);
    len_ += len;
    // The NUL is not counted in len_; the next append overwrites it.
    buf_[len_] = '\0';
    return *this;
}

SoupText& SoupText::Lit(const char* text) {
    return Bytes(text, std::strlen(text));
}

SoupText& SoupText::Esc(const char* text, size_t max) {
    if (text == nullptr) {
        return *this;
    }
    // strnlen never reads past max, so a fixed-size field without a NUL can be passed with its
    // size. The limit counts input bytes, not the longer escaped ones.
    size_t len = strnlen(text, max);
    size_t start = 0;
    for (size_t i = 0; i < len; ++i) {
        const char* entity = XmlEntity(text[i]);
        if (entity == nullptr) {
            continue;
        }
        // Plain characters are copied in runs: "a<b" appends "a", then the entity, then "b" after
        // the loop.
        Bytes(text + start, i - start);
        Lit(entity);
        start = i + 1;
    }
    return Bytes(text + start, len - start);
}

SoupText& SoupText::Int(int64_t value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof(digits), value);
    // The longest int64_t takes 20 characters with its sign, so to_chars cannot run out of room
    // and its error needs no check.
    return Bytes(digits, static_cast<size_t>(result.ptr - digits));
}

SoupText& SoupText::UInt(uint64_t value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof(digits), value);
    return Bytes(digits, static_cast<size_t>(result.ptr - digits));
}

SoupText& SoupText::Fixed1(double value) {
    // A double's integer part has at most 309 digits.
    char digits[400];
    auto result =
        std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::fixed, 1);
    if (result.ec != std::errc()) {
        return Lit("0.0");
    }
    return Bytes(digits, static_cast<size_t>(result.ptr - digits));
}

void SoupText::Reserve(size_t len) {
    // A failed reservation is not returned here; it shows in ok() and blocks later appends.
    Grow(len);
}

void SoupText::Clear() {
    len_ = 0;
    failed_ = false;
    if (buf_ != nullptr) {
        buf_[0] = '\0';
    }
}

void SoupText::Wipe() {
    if (buf_ != nullptr) {
        // The whole capacity is zeroed, not just len_ bytes, because Clear only resets the length
        // and an earlier, longer text may lie beyond it. A plain memset could be optimized away.
        explicit_bzero(buf_, cap_);
    }
    Clear();
}

namespace {

// The number's first character, past blanks and a '+'; *negative when a
// '-' came first.
const char* NumberStart(const char* text, bool* negative) {
    *negative = false;
    if (text == nullptr) {
        return "";
    }
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') {
        ++text;
    }
    // from_chars accepts a leading '-' but no '+', so the plus is skipped here while the minus
    // stays for it to read.
    if (*text == '+') {
        ++text;
    } else if (*text == '-') {
        *negative = true;
    }
    return text;
}

}  // namespace

// Reads into 64 bits and then clamps: "3000000000" gives 2147483647, and "12abc" gives 12.
int32_t SoupParseInt32(const char* text) {
    bool negative = false;
    const char* start = NumberStart(text, &negative);
    int64_t value = 0;
    auto result = std::from_chars(start, start + std::strlen(start), value);
    // from_chars stores no value when even 64 bits overflow, so the sign alone picks the limit.
    if (result.ec == std::errc::result_out_of_range) {
        return negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    }
    if (result.ec != std::errc()) {
        return 0;
    }
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

uint64_t SoupParseUInt64(const char* text) {
    bool negative = false;
    const char* start = NumberStart(text, &negative);
    if (negative) {
        return 0;
    }
    uint64_t value = 0;
    auto result = std::from_chars(start, start + std::strlen(start), value);
    if (result.ec == std::errc::result_out_of_range) {
        return std::numeric_limits<uint64_t>::max();
    }
    return result.ec == std::errc() ? value : 0;
}

// Unlike the integer readers, a value out of a float's range reads 0 instead of saturating.
// Exponents are taken: "1e3" reads 1000.
float SoupParseFloat(const char* text) {
    bool negative = false;
    const char* start = NumberStart(text, &negative);
    float value = 0.0f;
    auto result = std::from_chars(start, start + std::strlen(start), value);
    return result.ec == std::errc() ? value : 0.0f;
}

char* SoupXmlEscape(const char* text, char* out, size_t size) {
    if (size == 0) {
        return out;
    }
    size_t used = 0;
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        const char* entity = XmlEntity(*p);
        const size_t n = entity != nullptr ? std::strlen(entity) : 1;
        // The comparison keeps one byte for the NUL: with size 6, "a&" stops after "a", since 1 +
        // 5 leaves no room for it.
        if (used + n >= size) {
            break;
        }
        std::memcpy(out + used, entity != nullptr ? entity : p, n);
        used += n;
    }
    out[used] = '\0';
    return out;
}
