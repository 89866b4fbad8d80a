// Any scenario text through the factory-server simulator's loader: a clear
// refusal or a server set up, never a crash (the server is not started).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "factorysim/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    factorysim::Server server;
    factorysim::Place place;
    std::string error;
    const bool ok = factorysim::ApplyScenario(
        std::string_view(reinterpret_cast<const char*>(data), size), server, place, error);
    if (!ok && error.empty()) {
        std::abort();
    }
    return 0;
}
