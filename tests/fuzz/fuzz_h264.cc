// Repeated ExtractNALU over any bytes: the units tile the buffer from the
// first start code to its end.
#include <cstdint>
#include <cstdlib>

#include "rz/h264.h"
#include "rz/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RZ_Log()->setLevel(RZ_LOG_NONE);
    size_t pos = 0;
    while (pos < size) {
        const void* nalu = nullptr;
        int code = 0;
        size_t len = 0;
        if (RZ_H264Utils_ExtractNALU(data + pos, size - pos, &nalu, &code, &len) != 0) {
            break;
        }
        const uint8_t* at = static_cast<const uint8_t*>(nalu);
        if (at < data + pos || len == 0 || at + len > data + size || (code != 3 && code != 4)) {
            std::abort();
        }
        pos = static_cast<size_t>(at - data) + len;
    }
    return 0;
}
