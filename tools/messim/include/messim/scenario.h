// messim/scenario.h - an MES described in a JSON file (the format is
// documented in tools/messim/examples/README.md).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "messim/server.h"

namespace messim {

struct Place {
    std::string address = "127.0.0.1";
    uint16_t port = 0;
};

// Applies the scenario to the server (before Start). False with `error`
// when the text is not a valid scenario.
bool ApplyScenario(std::string_view text, Server& server, Place& place, std::string& error);

}  // namespace messim
