// The screen test-list patcher on any file bytes: no crash, no leak; a file
// is patched exactly when it is judged a screen file, and the patched bytes
// are one still, with CR LF line ends only.
#include <cstdint>
#include <string>
#include <string_view>

#include "brisko/screenfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const brisko::LogSink quiet = [](std::string_view, bool) {};
    const bool screen = brisko::IsScreenText(text);
    int result = 2;
    const auto patched = brisko::PatchScreenText(text, {true, "QV_AP", "pw"}, quiet, result);
    if (result != -1 && result != 0 && result != 1) {
        __builtin_trap();
    }
    if (screen != (result == 1) || patched.has_value() != (result == 1)) {
        __builtin_trap();
    }
    if (patched) {
        if (!brisko::IsScreenText(*patched)) {
            __builtin_trap();
        }
        for (std::size_t i = 0; i < patched->size(); ++i) {
            if ((*patched)[i] == '\n' && (i == 0 || (*patched)[i - 1] != '\r')) {
                __builtin_trap();
            }
        }
    }
    int unfilled = 2;
    if (brisko::PatchScreenText(text, {false, "QV_AP", "pw"}, quiet, unfilled).has_value()) {
        __builtin_trap();
    }
    return 0;
}
