// Any MES or record reply: the MES judge accepts only a "res" of PASS in some
// case, and the acknowledgement reader never crashes (no ack, no text).
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "production/mes.h"
#include "production/notices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    std::string res, msg;
    if (JudgeMesReply(reply, res, msg) && strcasecmp(res.c_str(), "PASS") != 0) {
        std::abort();
    }
    bool present = true;
    const std::string ack = ReplyAck(reply, present);
    if (!present && !ack.empty()) {
        std::abort();
    }
    return 0;
}
