// GB2312 <-> UTF-8 both ways, with the output size taken from the input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rz/log.h"
#include "rz/textenc.h"

// Converts the bytes after the first in both directions through one shared output buffer. The
// guard byte just past the capacity is tested once, after the second call, so it catches an
// overrun by either.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RZ_Log()->setLevel(RZ_LOG_NONE);
    if (size == 0) {
        return 0;
    }
    // A first byte of 5 gives capacity 5, flag 1 and the guard at out[5].
    int capacity = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<char> out(static_cast<size_t>(capacity) + 1, '\x7F');
    int n = RZ_TextEnc_Gb2312ToUtf8(text.c_str(), data[0] & 1, out.data(), capacity);
    // Capacity 0 leaves no room for a terminator, so the result is not checked then.
    if (capacity > 0 && (n < 0 || n >= capacity || out[static_cast<size_t>(n)] != '\0')) {
        std::abort();
    }
    RZ_TextEnc_Utf8ToGb2312(text.c_str(), out.data(), capacity);
    if (out[static_cast<size_t>(capacity)] != '\x7F') {
        std::abort();
    }
    return 0;
}
