// fuzz_input.h: reading a fuzz input in parts and handing one to the code
// under test as a file.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace fuzz {

// The text of `rest` up to its first NUL byte (all of it when there is
// none); `rest` keeps what follows the NUL, or nothing. A missing part is
// empty, so any input gives every part.
inline std::string_view TakePart(std::string_view& rest) {
    const std::size_t nul = rest.find('\0');
    const std::string_view part = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    return part;
}

// Replaces the file at `path` with `bytes`, as they are.
inline void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fuzz
