// factorysim/scenario.h - a factory server described in a JSON file (the
// format is documented in tools/factorysim/examples/README.md).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "factorysim/server.h"

namespace factorysim {

struct Place {
    std::string address = "127.0.0.1";
    uint16_t port = 0;
};

// Applies the scenario to the server (before Start). False with `error`
// when the text is not a valid scenario; the server is then unchanged.
bool ApplyScenario(std::string_view text, Server& server, Place& place, std::string& error);

}  // namespace factorysim
