// Brisko's reading of search answers on any bytes: the classification with
// both parsers, and each parser alone. No crash, no leak, a result in the
// documented set, and every field NUL-terminated within its width.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "brisko/replyparse.h"

namespace {

void CheckTerminated(const brisko::DiscoveredRouter& r) {
    const auto* bytes = reinterpret_cast<const char*>(&r);
    static const std::size_t widths[] = {32, 32, 32, 16, 32, 64, 32, 50, 50, 50};
    std::size_t at = 0;
    for (std::size_t w : widths) {
        if (std::memchr(bytes + at, '\0', w) == nullptr) {
            __builtin_trap();
        }
        at += w;
    }
    if (at != sizeof r) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One datagram holds at most 2047 bytes.
    const std::string_view text(reinterpret_cast<const char*>(data), size < 2047 ? size : 2047);
    static const std::string clientId = "VornAbCdEfGhIjKlMnOpQrStUvWxYzAb";
    brisko::DiscoveredRouter r{};
    const int rc = brisko::ClassifySearchReply(text, clientId, r);
    if (rc != brisko::kReplyAccepted && rc != brisko::kReplyUnauthorized &&
        rc != brisko::kReplyIgnored) {
        __builtin_trap();
    }
    CheckTerminated(r);
    brisko::DiscoveredRouter j{};
    brisko::ParseReplyJson(text, j);
    CheckTerminated(j);
    brisko::DiscoveredRouter t{};
    brisko::ParseReplyText(t, text);
    CheckTerminated(t);
    return 0;
}
