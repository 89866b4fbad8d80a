// cloud_serial.cpp - see cloud_serial.h.
#include "cloud_serial.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<void (*)(const char*, char*)> g_derive{nullptr};

}  // namespace

void RzECloud(const char* serial, char* out) {
    char in[kCloudSerialSize];
    std::snprintf(in, sizeof(in), "%s", serial != nullptr ? serial : "");
    // Emptied first, so a derivation that writes nothing leaves an empty text.
    out[0] = '\0';
    // Loaded once into a local, so a hook cleared meanwhile by another thread cannot turn null
    // between test and call.
    if (void (*derive)(const char*, char*) = g_derive.load()) {
        derive(in, out);
        out[kCloudSerialSize - 1] = '\0';  // whatever the derivation left
        return;
    }
    std::snprintf(out, kCloudSerialSize, "%s", in);
}

void RzECloudSetForTest(void (*fn)(const char* serial, char* out)) {
    g_derive.store(fn);
}
