// XML: parse, serialise, parse again, on a small and a large arena. Any
// input ends with a tree or an error text; every block comes back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rz/log.h"
#include "rz/xml.h"

static void RoundTrip(const uint8_t* data, size_t size, size_t arena) {
    static std::vector<unsigned char> memory(size_t{4} << 20);  // reused: no 4 MiB clear per run
    RZ_Alloc* a = RZ_Alloc_Create(memory.data(), static_cast<int>(arena));
    std::vector<char> text(data, data + size);
    cezxml_t root = cezxml_parse_str(a, text.data(), text.size());
    if (root == nullptr) {
        RZ_Alloc_Free(&a, nullptr);
        return;
    }
    const char* out = cezxml_toxml(root);
    if (out != nullptr && cezxml_error(root)[0] == '\0') {
        std::vector<char> again(out, out + std::strlen(out));
        if (!again.empty()) {
            cezxml_t second = cezxml_parse_str(a, again.data(), again.size());
            if (second != nullptr) {
                cezxml_toxml(second);
                cezxml_free(second);
            }
        }
    }
    cezxml_free(root);
    if (a->usage(a) != 0) {
        std::abort();  // a block was not given back
    }
    RZ_Alloc_Free(&a, nullptr);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RZ_Log()->setLevel(RZ_LOG_NONE);
    RoundTrip(data, size, 64 << 10);
    RoundTrip(data, size, 4 << 20);
    return 0;
}
