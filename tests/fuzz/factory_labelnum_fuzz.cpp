// Any stored PrintSN text gives a 12-character serial of today or the
// day's refusal; any body gets a check character of the alphabet.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "production/labelnum.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string serial = NextPrintSnAfter(text, "20250305");
    if (!serial.empty() && (serial.size() != 12 || serial.compare(0, 8, "20250305") != 0 ||
                            serial.compare(8, 4, "0000") == 0)) {
        std::abort();
    }
    if (serial.empty() != (text.substr(0, 12) == "202503059999")) {
        std::abort();  // only a used-up counter is refused
    }
    static const char kAlphabet[] =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const char check = CheckCharBase62(text);
    if (check == '\0' || std::strchr(kAlphabet, check) == nullptr) {
        std::abort();
    }
    return 0;
}
