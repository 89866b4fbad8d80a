// qvtest/files.h: small file helpers for tests (byte-exact, no conversion).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvtest {

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);
// Replaces the file with exactly these bytes; false on failure.
bool WriteFile(const std::string& path, std::string_view bytes);
// The permission bits of the file (st_mode & 07777), or -1.
int FileMode(const std::string& path);
// The bytes of every file below folder (sub-folders too, links not
// followed), one after another in directory order; "" when there is none.
std::string AllFilesBelow(const std::string& folder);
// Hex dump "D6 D0 CE C4" of bytes, for readable failure messages.
std::string Hex(std::string_view bytes);

}  // namespace qvtest
