// UrlEncode with any bytes and any output size (the first two input bytes):
// it never writes past the size and always terminates, and what it writes
// holds only the characters of the encoding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "production/notices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const size_t outSize = (static_cast<size_t>(data[0]) << 8 | data[1]) % 1024;
    const std::string source(reinterpret_cast<const char*>(data + 2), size - 2);  // to the NUL
    std::vector<char> out(outSize + 16, '#');
    UrlEncode(source.c_str(), source.size(), out.data(), outSize);
    for (size_t i = outSize; i < out.size(); ++i) {
        if (out[i] != '#') {
            std::abort();
        }
    }
    if (outSize == 0) {
        return 0;
    }
    const size_t length = strnlen(out.data(), outSize);
    if (length >= outSize) {
        std::abort();
    }
    for (size_t i = 0; i < length; ++i) {
        const char c = out[i];
        if (!IsAsciiAlnum(static_cast<unsigned char>(c)) &&
            std::strchr("+%=!~*'()", c) == nullptr) {
            std::abort();
        }
    }
    return 0;
}
