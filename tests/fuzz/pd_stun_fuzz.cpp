// The STUN decoder: any bytes decode without a crash or a read past the
// input, and a message that decodes survives an encode-decode round trip
// with its type, transaction ID and attribute count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "stun_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly size bytes, so a read past the input is caught.
    std::vector<uint8_t> input(data, data + size);
    StunMessage msg;
    if (!StunDecode(input.data(), input.size(), &msg)) {
        return 0;
    }
    uint8_t buf[4096];
    size_t len = StunEncode(msg, buf, sizeof(buf));
    if (len == 0) {
        std::abort();  // everything the decoder accepts can be written again
    }
    StunMessage again;
    if (!StunDecode(buf, len, &again) || again.type != msg.type ||
        std::memcmp(again.id, msg.id, sizeof(msg.id)) != 0 ||
        StunAttributeCount(again) != StunAttributeCount(msg)) {
        std::abort();
    }
    return 0;
}
