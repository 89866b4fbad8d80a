// pl/version.h - the program's own four-part version.
//
// Stands in for the version resource of a Windows program. A program target
// gets its version from the CMake function qv_program_version()
// (cmake/QvVersion.cmake), which adds a generated source that registers
// "a.b.c.d" during static initialisation. The registration is constant
// storage, so a read from another static constructor sees it or the empty
// text, never a half-built string.
//
// Results: GetModuleVersion() gives "a.b.c.d", or "" when the program has
// no registered version (the "no version resource" case);
// GetModuleProductVersion() fills the ProductVersion text the same way and
// returns true in every case. Callable from any thread.
#pragma once

#include <string>

namespace pl {

std::string GetModuleVersion();
bool GetModuleProductVersion(std::string& productVersion);

namespace detail {
// Used only by the generated registration source.
struct VersionRegistration {
    explicit VersionRegistration(const char* version);
};
}  // namespace detail

}  // namespace pl
