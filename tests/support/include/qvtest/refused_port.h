// qvtest/refused_port.h: a loopback port nothing listens on, for the tests
// of what a client does when its server is not there.
#pragma once

#include <cstdint>

namespace qvtest {

// A port of 127.0.0.1 held by a bound socket that never listens, for the
// rest of the process: a connect to it is refused.
uint16_t RefusedPort();

}  // namespace qvtest
