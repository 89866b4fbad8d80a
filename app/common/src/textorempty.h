// textorempty.h - a C-string argument that may be null, as a text.
#pragma once

#include <string>

// A null pointer reads as the empty text.
inline std::string TextOrEmpty(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}
