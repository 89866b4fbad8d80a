// HTTP heads: extract, check the lines of and parse any bytes, look
// options up in any case, then serialise into 256- and 4096-byte buffers;
// nothing is written past a buffer, every block comes back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rz/http.h"
#include "rz/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RZ_Log()->setLevel(RZ_LOG_NONE);
    std::string package(reinterpret_cast<const char*>(data), size);
    if (package.empty()) {
        return 0;
    }
    char protocol[17];
    unsigned major = 0, minor = 0;
    int len = static_cast<int>(package.size());
    if (RZ_HTTPUtils_ExtractHeadField(package.c_str(), &len, protocol, &major, &minor) == 0) {
        int answer = RZ_HTTPUtils_CheckHeadLines(package.data(), len);
        if (answer != 0 && answer != 400 && answer != 431) {
            std::abort();
        }
    }
    std::vector<unsigned char> memory(1 << 18);
    RZ_Alloc* a = RZ_Alloc_Create(memory.data(), static_cast<int>(memory.size()));
    len = static_cast<int>(package.size());
    HTTPHeadField* head = RZ_HTTPUtils_ParseHeadField(a, "HTTP", package.c_str(), &len);
    if (head != nullptr) {
        for (int size : {256, 4096}) {
            std::vector<char> text(static_cast<size_t>(size) + 1, '\x7F');
            int n = size;
            if (head->toText(head, text.data(), &n) == 0 && (n >= size || text[n] != '\0')) {
                std::abort();
            }
            if (text[static_cast<size_t>(size)] != '\x7F') {
                std::abort();  // written past the buffer
            }
        }
        for (int i = 0; i < head->countOption(head); ++i) {
            const char* name = nullptr;
            const char* value = nullptr;
            head->indexOfOption(head, i, &name, &value);
            RZ_HTTPUtils_GetRawOption(head, name, nullptr);
            const char* first = nullptr;
            const char* raw = nullptr;
            if (RZ_HTTPUtils_FindOption(head, name, &first, &raw) < 1 || first == nullptr ||
                raw == nullptr) {
                std::abort();  // an option is always found by its own name
            }
        }
        RZ_HTTPUtils_GetRawQuery(head);
        RZ_HTTPUtils_FreeHeadField(&head);
    }
    if (a->usage(a) != 0) {
        std::abort();
    }
    return 0;
}
