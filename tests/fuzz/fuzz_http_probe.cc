// Fuzzes the HTTP server's probe: the bytes a port acceptor peeked from a
// new connection (not terminated, exactly as long as given). The answer is
// -1 (not mine) or the length of a complete head within the bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "rz/log.h"
#include "rze_httpserver_seams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        RZ_Log()->setLevel(RZ_LOG_NONE);
        return true;
    }();
    (void)quiet;
    // A heap copy of exactly size bytes, so a read past the end shows.
    std::vector<uint8_t> bytes(data, data + size);
    int answer = rze_httpserver_probe(nullptr, nullptr, bytes.empty() ? nullptr : bytes.data(),
                                      static_cast<int>(size));
    if (!(answer == -1 || (answer > 0 && static_cast<size_t>(answer) <= size))) {
        __builtin_trap();
    }
    return 0;
}
