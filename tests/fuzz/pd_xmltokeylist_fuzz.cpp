// XmlToKeyList over the library's copy of the XML parser: any bytes give a
// result of 0 and entries that are terminated texts, never a crash or a
// leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "llist.h"
#include "pd_log.h"
#include "xmltokeylist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PdLogSetThreshold(0);
    LList* list = LListInit();
    if (XmlToKeyList(reinterpret_cast<const char*>(data), size, list) != 0) {
        std::abort();
    }
    for (int32_t i = 0; i < LListSize(list); ++i) {
        const char* value = static_cast<const char*>(LListAt(list, i));
        // A value is a text of the input, or the "ver" marker the walk adds.
        if (value == nullptr || (std::strlen(value) > size && std::strcmp(value, "NO_VER") != 0)) {
            std::abort();
        }
    }
    LListDestroy(&list);
    return 0;
}
