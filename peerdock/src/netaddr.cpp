// netaddr.cpp - dotted IPv4 texts.
#include "netaddr.h"

#include <cstdio>
#include <cstring>

// Turns an IPv4 address into dotted text, built in a local buffer before anything reaches the
// caller's.
char* IpToString(uint32_t ip, char* out, size_t size) {
    if (out == nullptr) {
        return nullptr;
    }
    unsigned char bytes[4];
    std::memcpy(bytes, &ip, sizeof(bytes));
    char text[16];
    int n =
        std::snprintf(text, sizeof(text), "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    if (n > 0 && static_cast<size_t>(n) < size) {
        std::memcpy(out, text, static_cast<size_t>(n) + 1);
    }
    return out;
}
