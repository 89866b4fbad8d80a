// Fuzzes Base64 with any bytes: decode the bytes as text, encode what came
// out and decode that again (it must give the same bytes); encode the
// bytes themselves and decode them back. Output buffers are exactly as
// large as the capacity claimed, so any overrun is caught; the first byte
// picks a capacity shortfall to exercise the capacity checks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "rz/base64.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

std::string Decode(const std::string& text, int capacity, bool* ok) {
    std::unique_ptr<char[]> out(new char[static_cast<size_t>(capacity > 0 ? capacity : 1)]);
    int size = capacity;
    *ok = RZ_Base64_Decode(text.c_str(), out.get(), &size) == 0;
    if (!*ok) {
        Check(size == capacity);
        return {};
    }
    Check(size >= 0 && size <= capacity);
    return std::string(out.get(), static_cast<size_t>(size));
}

std::string Encode(const std::string& bytes, int capacity, bool* ok) {
    std::unique_ptr<char[]> out(new char[static_cast<size_t>(capacity > 0 ? capacity : 1)]);
    int size = capacity;
    *ok = RZ_Base64_Encode(bytes.data(), static_cast<int>(bytes.size()), out.get(), &size) == 0;
    if (!*ok) {
        return {};
    }
    Check(size < capacity && out[static_cast<size_t>(size)] == '\0');
    return std::string(out.get(), static_cast<size_t>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int shortfall = size > 0 ? data[0] % 8 : 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const int roomy = static_cast<int>(size) + 8;
    bool ok = false;

    std::string decoded = Decode(bytes, roomy, &ok);  // stops at the first NUL
    Decode(bytes, static_cast<int>(decoded.size()) - shortfall, &ok);
    if (!decoded.empty()) {
        bool encoded = false;
        std::string text = Encode(decoded, static_cast<int>(decoded.size()) * 2 + 8, &encoded);
        Check(encoded);
        bool again = false;
        Check(Decode(text, static_cast<int>(decoded.size()) + 2, &again) == decoded && again);
    }

    if (!bytes.empty()) {
        const int need = static_cast<int>(bytes.size() * 4 / 3 + 5);
        Encode(bytes, need - 1 - shortfall, &ok);
        Check(!ok);
        std::string text = Encode(bytes, need, &ok);
        Check(ok);
        bool back = false;
        Check(Decode(text, static_cast<int>(bytes.size()) + 2, &back) == bytes && back);
    }
    return 0;
}
