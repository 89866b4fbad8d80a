// The server list parsers: the downloaded reply and the environment's
// comma-separated list. Any bytes: no crash, no read past the input, and
// every address taken is a usable unicast IPv4 address.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pd_log.h"
#include "svrlist.h"

namespace {

void CheckList(const AddrList& list) {
    if (list.count < 0 || list.count > kAddrListMax) {
        std::abort();
    }
    for (int32_t i = 0; i < list.count; ++i) {
        uint32_t host = ntohl(list.addr[i]);
        if (host == 0 || host == 0xFFFFFFFFu || (host >> 28) == 0xE) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PdLogSetThreshold(0);
    std::vector<char> reply(data, data + size);
    AddrList from_reply;
    if (ParseSvrListReply(reply.data(), reply.size(), &from_reply)) {
        if (from_reply.count == 0) {
            std::abort();
        }
        CheckList(from_reply);
    }
    std::string text(reinterpret_cast<const char*>(data), size);  // terminated at the first 0
    AddrList from_env;
    int32_t added = ParseAddressList(text.c_str(), &from_env);
    if (added != from_env.count) {
        std::abort();
    }
    CheckList(from_env);
    return 0;
}
