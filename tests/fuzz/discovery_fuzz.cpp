// Camera answers to the discovery search on any bytes: the classification,
// both parsers (with an ordinary and a factory-default sender address) and
// the cloud-ID rule. No crash, no leak, and every field of every record ends
// with a NUL inside its width. The datagram is kept at most 4095 bytes and
// ends at its first NUL, as the client reads it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/devsearchinfo.h"
#include "common/discoveryreply.h"

namespace {

void CheckTerminated(const SDevSearchInfo& info) {
    const auto* bytes = reinterpret_cast<const char*>(&info);
    static const size_t widths[] = {32, 32, 32, 32, 32, 32, 16, 16, 32, 64, 160, 16, 16,
                                    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  16};
    size_t at = 0;
    for (size_t w : widths) {
        if (std::memchr(bytes + at, '\0', w) == nullptr) {
            __builtin_trap();
        }
        at += w;
    }
    if (at != sizeof info) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A missing "Tavi-ID" is reported on standard output; keep the run quiet.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 0;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string datagram(reinterpret_cast<const char*>(data), size > 4095 ? 4095 : size);
    const char* text = datagram.c_str();
    (void)ClassifySearchReply(text);
    CheckTerminated(ParseSearchReply(text, "10.0.0.7"));
    CheckTerminated(ParseReplyJson(text, "192.168.168.168"));
    CheckTerminated(ParseReplyJson(text, "172.14.10.1"));
    CheckTerminated(ParseReplyText(text));

    SDevSearchInfo info{};
    CopySearchField(info.szCloudId, datagram, kSearchTextLimit);
    CloudIdFromDeviceId(text, info.szCloudId);
    CheckTerminated(info);
    (void)HexPairToByte(text);
    return 0;
}
