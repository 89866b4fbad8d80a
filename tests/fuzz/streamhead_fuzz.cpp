// Any bytes as a camera's reply head: the reader returns 0 or -1, reads at
// most 1023 bytes, and leaves the codec flag 0 or 1 (or as it was without a
// description).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "stream/streamrequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (int endResult : {0, -1}) {
        qvstream::MemoryByteSource socket(bytes, endResult);
        int32_t flag = 7;
        int result = qvstream::ReadStreamReplyHead(socket, flag);
        if ((result != 0 && result != -1) || socket.BytesRead() > qvstream::kReplyHeadMax ||
            (flag != 7 && flag != 0 && flag != 1) || (result == -1 && flag != 7)) {
            std::abort();
        }
    }
    return 0;
}
