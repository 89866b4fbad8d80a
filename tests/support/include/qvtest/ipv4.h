// ipv4.h - a dotted IPv4 text as the station's host-order number, for tests
// of programs that link the station's address rules (common/ipv4addr.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "common/ipv4addr.h"

namespace qvtest {

inline std::uint32_t Ip(const char* text) {
    std::uint32_t ip = 0;
    EXPECT_TRUE(ParseDottedIPv4(text, ip)) << text;
    return ip;
}

}  // namespace qvtest
