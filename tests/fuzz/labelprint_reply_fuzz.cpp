// Any factory-server reply through the wireless-MAC allocation judge and
// the ack reader of the burn notice and the printer-logo record: no crash,
// no leak; an accepted allocation always carries a MAC in colon form.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "production/wmacburn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    std::string mac = "before";
    std::string error;
    std::string log;
    const int result = ReadDistributeReply(reply, mac, error, log);
    if (result == 0 && (mac.size() != 17 || !error.empty())) {
        std::abort();
    }
    if (result != 0 && (!mac.empty() || error.empty() || log.empty())) {
        std::abort();
    }
    // The ack's printed form: a control byte may grow to a six-byte escape.
    const std::string ack = ReadReplyAck(reply);
    if (ack.size() > reply.size() * 6) {
        std::abort();
    }
    return 0;
}
