// The registered program version (see pl/version.h).
#include "pl/version.h"

#include <atomic>

namespace pl {
namespace {
// Constant-initialised, so it is valid before any static constructor runs.
std::atomic<const char*> g_version{nullptr};
}  // namespace

detail::VersionRegistration::VersionRegistration(const char* version) {
    g_version.store(version, std::memory_order_release);
}

std::string GetModuleVersion() {
    const char* v = g_version.load(std::memory_order_acquire);
    return v != nullptr ? std::string(v) : std::string();
}

bool GetModuleProductVersion(std::string& productVersion) {
    productVersion = GetModuleVersion();
    return true;
}

}  // namespace pl
