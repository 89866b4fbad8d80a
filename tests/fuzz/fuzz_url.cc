// URLs and query texts: ParseURL, DecodeURI, StripURI, ParseQuery, and
// EncodeURI into small buffers that must never be overrun.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rz/http.h"
#include "rz/log.h"

// Passes one NUL-terminated copy of the input to each URL routine in turn, ignoring most results.
// It aborts when an encode changes the guard byte behind its buffer, or when the query list leaves
// arena memory in use.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RZ_Log()->setLevel(RZ_LOG_NONE);
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* s = text.c_str();
    ParsedURL url;
    RZ_HTTPUtils_ParseURL(s, &url);
    std::vector<char> out(text.size() + 1);
    int n = static_cast<int>(out.size());
    RZ_HTTPUtils_DecodeURI(s, out.data(), &n);
    RZ_HTTPUtils_StripURI(s, out.data(), static_cast<int>(out.size()));
    for (int capacity : {1, 4, 16, 64}) {
        std::vector<char> enc(static_cast<size_t>(capacity) + 1, '\x7F');
        // The call takes n by address, so n is set again each round; with capacity 4 the guard is
        // enc[4].
        n = capacity;
        RZ_HTTPUtils_EncodeURI(s, enc.data(), &n);
        if (enc[static_cast<size_t>(capacity)] != '\x7F') {
            std::abort();
        }
    }
    std::vector<unsigned char> memory(1 << 16);
    RZ_Alloc* a = RZ_Alloc_Create(memory.data(), static_cast<int>(memory.size()));
    RZ_StrList* pairs = RZ_HTTPUtils_ParseQuery(a, s);
    if (pairs != nullptr) {
        RZ_StrList_Free(&pairs);
    }
    // Also reached when the parse returned null, so a failed parse must leave no block behind
    // either.
    if (a->usage(a) != 0) {
        std::abort();
    }
    return 0;
}
