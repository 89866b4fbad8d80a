// Text helpers the engine's sources share. The engine's texts are UTF-8
// (templates, expressions, the print scheduler's answers); the station reads
// messages and printed values in its code page (CP936).
#pragma once

#include <string>
#include <string_view>

#include "pl/codepage.h"

namespace report {

inline std::string Gbk(std::string_view utf8) {
    return pl::cp::ToGbk(pl::Utf8String::FromBytes(std::string(utf8)));
}

// ASCII letters lowered; every other byte (UTF-8 sequences too) kept.
inline std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return r;
}

}  // namespace report
