// Program folder, model-name rule and UTF-8/GBK conversion (see
// settings/texthelpers.h).
#include "settings/texthelpers.h"

#include <cstring>

#include "pl/codepage.h"
#include "pl/path.h"
#include "pl/str.h"

namespace {

// Index of the last separator of a GBK text, walking whole characters.
size_t LastSeparator(std::string_view s) {
    size_t last = std::string_view::npos;
    for (size_t i = 0; i < s.size(); i += pl::cp::CharLength(s, i)) {
        if (s[i] == '\\' || s[i] == '/') {
            last = i;
        }
    }
    return last;
}

}  // namespace

char* GetModuleDir(char* buf, size_t size) {
    if (buf == nullptr || size == 0) {
        return buf;
    }
    std::memset(buf, 0, size);
    const std::string path = pl::GetModuleFileName();
    const size_t n = path.size() < size - 1 ? path.size() : size - 1;
    std::memcpy(buf, path.data(), n);
    const size_t sep = LastSeparator(std::string_view(buf, n));
    const size_t cut = sep == std::string_view::npos ? 0 : sep;
    std::memset(buf + cut, 0, n - cut);  // nothing of the file name stays behind
    return buf;
}

std::string GetModuleDir() {
    const std::string path = pl::GetModuleFileName();
    const size_t sep = LastSeparator(path);
    return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

bool IsValidModelName(std::string_view name) {
    for (char c : pl::str::Trim(name)) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

void Utf8ToGbk(const pl::Utf8String& src, std::string& dst) {
    dst = pl::cp::Convert(src.view(), pl::cp::UTF8, pl::cp::ACP);
}

void GbkToUtf8(std::string_view src, pl::Utf8String& dst) {
    dst = pl::Utf8String::FromBytes(pl::cp::Convert(src, pl::cp::ACP, pl::cp::UTF8));
}

size_t Utf8CutLength(std::string_view utf8, size_t maxBytes) {
    if (utf8.size() <= maxBytes) {
        return utf8.size();
    }
    // Back over the continuation bytes (10xxxxxx) of the character the cut
    // falls into; a UTF-8 character has at most three of them.
    size_t cut = maxBytes;
    for (int back = 0; back < 3 && cut > 0; ++back) {
        if ((static_cast<unsigned char>(utf8[cut]) & 0xC0) != 0x80) {
            return cut;
        }
        --cut;
    }
    return (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0xC0 ? cut : maxBytes;
}
