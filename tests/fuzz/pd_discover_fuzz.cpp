// LAN discovery requests into the request-to-reply function: any bytes at
// all, cut at the responder's 256 bytes as the socket would. Nothing
// crashes or leaks, every reply is whole, bounded and one of the two
// forms, and a reply fed back gets no reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "discover_reply.h"
#include "pd_log.h"

namespace {

DiscoverSnapshot Snapshot() {
    DiscoverSnapshot s;
    std::memset(&s, 0, sizeof(s));
    std::memset(s.cloud_id, 'C', sizeof(s.cloud_id) - 1);
    std::strcpy(s.serial, "SN00012345");
    std::memset(s.hw_version, 'H', sizeof(s.hw_version) - 1);
    std::memset(s.vendor, 'V', sizeof(s.vendor) - 1);
    s.channels = -2147483647 - 1;
    s.remote_playback = true;
    s.udx_port = 65535;
    s.ltcp_port = 64444;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const DiscoverSnapshot state = [] {
        PdLogSetThreshold(0);
        return Snapshot();
    }();
    size_t len = size < kDiscoverRequestSize ? size : kDiscoverRequestSize;
    char reply[kDiscoverReplySize];
    int n = DiscoverReply(data, len, state, reply, sizeof(reply));
    if (n < 0 || n >= static_cast<int>(kDiscoverReplySize)) {
        std::abort();
    }
    if (n > 0) {
        static const char kHead[] = "<SOUP version=\"1.1\">\n\t<Discover taviid=\"";
        static const char kEnd[] = "</SOUP>";
        if (reply[n] != '\0' || std::strncmp(reply, kHead, sizeof(kHead) - 1) != 0 ||
            std::strcmp(reply + n - (sizeof(kEnd) - 1), kEnd) != 0) {
            std::abort();
        }
        // An answer that comes back (an echo service, another device) is
        // never answered again.
        char again[kDiscoverReplySize];
        if (DiscoverReply(reply, static_cast<size_t>(n), state, again, sizeof(again)) != 0) {
            std::abort();
        }
    }
    return 0;
}
