// Any camera reply through the SetMAC and GetMAC judges, and any text
// through the colon form: no crash; only status 200 can confirm a write.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "production/macwrite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const std::string mac = "aa:bb:cc:00:11:22";
    (void)JudgeSetMacReply(200, reply, mac);
    if (JudgeSetMacReply(500, reply, mac)) {
        std::abort();
    }
    std::string out = "unchanged";
    if (!ReadGetMacReply(200, reply, out) && out != "unchanged") {
        std::abort();
    }
    const std::string formatted = FormatMacColons(reply.substr(0, 64));
    const size_t n = std::min<size_t>(size, 64);
    if (formatted.size() != n + (n / 2 > 0 ? n / 2 - 1 : 0)) {
        std::abort();
    }
    return 0;
}
