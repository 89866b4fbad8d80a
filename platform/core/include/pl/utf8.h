// pl/utf8.h: a distinct type for texts that hold UTF-8, and the helper that
// turns a u8"" literal into UTF-8 bytes.
//
// Every plain std::string of the station's code holds CP936 (GBK) bytes. Texts
// that arrive as UTF-8 (platform replies, SQLite values, model-file keys) travel
// as pl::Utf8String, which does not convert implicitly to or from std::string,
// so a UTF-8 text cannot reach a CP936 parameter without a conversion
// (pl::cp::ToGbk / pl::cp::ToUtf8 in pl/codepage.h).
//
// In C++20 u8"..." is an array of char8_t; pl::U8(u8"...") gives its UTF-8
// bytes as a std::string (for byte-level work and tests), pl::Utf8(u8"...")
// the same text as a Utf8String. Both are usable from any thread.
#pragma once

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace pl {

// The UTF-8 bytes of a u8 literal (or any char8_t text) as a std::string.
inline std::string U8(std::u8string_view text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

class Utf8String {
  public:
    Utf8String() = default;
    // Wraps bytes that the caller knows to be UTF-8 (a reply body, a SQLite
    // column). Nothing is checked or converted.
    static Utf8String FromBytes(std::string bytes) { return Utf8String(std::move(bytes)); }
    static Utf8String FromU8(std::u8string_view text) { return Utf8String(U8(text)); }

    const std::string& bytes() const { return bytes_; }
    std::string_view view() const { return bytes_; }
    const char* c_str() const { return bytes_.c_str(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    std::string Release() && { return std::move(bytes_); }

    Utf8String& operator+=(const Utf8String& other) {
        bytes_ += other.bytes_;
        return *this;
    }
    friend Utf8String operator+(Utf8String a, const Utf8String& b) { return a += b; }
    friend bool operator==(const Utf8String&, const Utf8String&) = default;
    friend std::strong_ordering operator<=>(const Utf8String& a, const Utf8String& b) {
        return a.bytes_.compare(b.bytes_) <=> 0;
    }

  private:
    explicit Utf8String(std::string bytes) : bytes_(std::move(bytes)) {}
    std::string bytes_;
};

inline Utf8String Utf8(std::u8string_view text) {
    return Utf8String::FromU8(text);
}

}  // namespace pl
