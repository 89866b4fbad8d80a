// IPv4 address texts and value checks (see common/ipv4addr.h).
#include "common/ipv4addr.h"

#include <cstdio>

bool IsValidHostIPv4(std::uint32_t ip) {
    const std::uint32_t a = ip >> 24;
    const std::uint32_t b = (ip >> 16) & 0xFF;
    const std::uint32_t c = (ip >> 8) & 0xFF;
    const std::uint32_t d = ip & 0xFF;
    if (a == 0 || a >= 224 || a == 127) {
        return false;
    }
    if ((b | c | d) == 0 || (b & c & d) == 255) {
        return false;
    }
    if (a == 169 && b == 254) {
        return false;
    }
    return d != 0 && d != 255;
}

// Writes the result only on success. Leading zeros are read as decimal, so "010" means 10.
bool ParseDottedIPv4(std::string_view text, std::uint32_t& out) {
    std::uint32_t value = 0;
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') {
                return false;
            }
            ++pos;
        }
        std::uint32_t number = 0;
        int digits = 0;
        // Taking up to four digits lets "1234" be caught by the length check below, while number
        // stays too small to overflow.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
            number = number * 10 + static_cast<std::uint32_t>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || number > 255) {
            return false;
        }
        value = (value << 8) | number;
    }
    if (pos != text.size()) {
        return false;
    }
    out = value;
    return true;
}

std::string FormatIPv4(std::uint32_t ip) {
    // Fits the longest text, 15 characters, plus the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF,
                  ip & 0xFF);
    return text;
}

namespace {

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool IsMacAddressText(std::string_view text) {
    if (text.size() != 17) {
        return false;
    }
    const char sep = text[2];
    if (sep != ':' && sep != '-') {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Separators sit at indexes 2, 5, 8, 11 and 14, and must all match the first.
        if (i % 3 == 2) {
            if (text[i] != sep) {
                return false;
            }
        } else if (!IsHex(text[i])) {
            return false;
        }
    }
    return true;
}

bool IsPortText(std::string_view text) {
    // Five digits at most keep value under 100000, so it cannot wrap; "00080" passes as 80.
    if (text.empty() || text.size() > 5) {
        return false;
    }
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

bool IsTokenText(std::string_view text) {
    for (char ch : text) {
        // Without the unsigned cast, UTF-8 bytes could be negative and be refused as control
        // characters. Empty text passes.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

bool IsHeaderValueText(std::string_view text) {
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Unlike the token check, this admits spaces; CR, LF and tab are refused.
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}
