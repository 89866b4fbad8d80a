// The camera simulator's own parsers on any bytes: a request at the front
// of a connection's buffer, and a JSON scenario. The first byte picks one.
// A parsed request must lie within the buffer and its raw bytes must be the
// buffer's prefix; nothing may crash or leak.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "camsim/request.h"
#include "camsim/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        camsim::Request request;
        size_t consumed = 0;
        std::string error;
        const camsim::ParseResult r = camsim::ParseRequest(input, request, consumed, error);
        if (r == camsim::ParseResult::Complete &&
            (consumed > input.size() || request.raw != input.substr(0, consumed) ||
             request.raw.size() < request.body.size())) {
            std::abort();
        }
        if (r == camsim::ParseResult::Bad && error.empty()) {
            std::abort();
        }
    } else {
        camsim::Camera camera;  // never started: only the configuration is built
        camsim::ScenarioPlace place;
        std::string error;
        if (!camsim::ApplyScenario(input, "/nonexistent", camera, place, error) && error.empty()) {
            std::abort();
        }
    }
    return 0;
}
