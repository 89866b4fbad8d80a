// Fuzzes the websocket handshake's reply check (parse, status, accept
// comparison) with any bytes, through the entry point the handshake uses,
// on a thread-safe allocator over 4096 bytes as in the talk test. Every
// head the check parses must be given back: the allocator's usage returns
// to 0. The first byte picks the key, so that some inputs can carry the
// matching accept value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rz/log.h"
#include "rz/memalloc.h"
#include "rze_httpws.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        RZ_Log()->setLevel(RZ_LOG_NONE);
        return true;
    }();
    (void)quiet;
    static const char* const kKeys[] = {"dGhlIHNhbXBsZSBub25jZQ==", "AAAAAAAAAAAAAAAAAAAAAA==", ""};
    const char* key = kKeys[size > 0 ? data[0] % 3 : 0];
    if (size > 0) {
        ++data;
        --size;
    }
    // The handshake hands over at most 4095 bytes and a NUL.
    size_t n = size < 4095 ? size : 4095;
    std::vector<char> reply(data, data + n);
    reply.push_back('\0');

    alignas(16) static unsigned char block[4096];
    RZ_Alloc* a = RZ_MemAlloc_Create(block, sizeof block);
    int result = rze_ws_check_reply(a, reply.data(), static_cast<int>(n), key);
    Check(result == 0 || result == -1);
    Check(a->usage(a) == 0);
    RZ_MemAlloc_Free(&a, nullptr);
    return 0;
}
