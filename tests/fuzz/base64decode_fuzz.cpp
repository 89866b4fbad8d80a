// Base64Decode on any bytes: both forms, the buffer form with exactly the
// capacity its rule asks for and with one byte less, so ASan catches any
// read past the NUL or write past the capacity.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = Base64Decode(text);

    // The C form stops at the first NUL: give it exactly that much.
    const size_t len = std::strlen(text.c_str());
    std::vector<char> cText(text.c_str(), text.c_str() + len + 1);
    std::vector<unsigned char> out(Base64DecodedMax(len));
    int n = Base64Decode(cText.data(), out.data(), out.size());
    // Both forms stop at the NUL, so they agree.
    if (n < 0 || static_cast<size_t>(n) > out.size() ||
        std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n)) != decoded) {
        __builtin_trap();
    }
    if (n > 0) {
        std::vector<unsigned char> small(static_cast<size_t>(n) - 1);
        if (Base64Decode(cText.data(), small.data(), small.size()) != -1) {
            __builtin_trap();
        }
    }
    // What was decoded encodes back to a text that decodes the same.
    if (Base64Decode(Base64Encode(decoded)) != decoded) {
        __builtin_trap();
    }
    return 0;
}
