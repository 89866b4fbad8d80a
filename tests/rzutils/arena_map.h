// Reads an arena's memory map back from its dump, for tests that check
// which entries exist without depending on the allocator's internals.
#pragma once

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "rz/alloc.h"
#include "test_support.h"

namespace rztest {

struct MapEntry {
    bool used;
    uintptr_t header;  // address of the entry header
    unsigned total;    // header + payload bytes
    bool operator==(const MapEntry& o) const {
        return used == o.used && header == o.header && total == o.total;
    }
};

inline std::vector<MapEntry> ParseMap(const std::string& dump) {
    static const std::regex line(
        "\t.{8}\t\033\\[(1;2;41|1;44)m #([0-9a-f]+), #([0-9a-f]+)  \033\\[0m "
        "#([0-9a-f]+)B,([0-9]+)B\r\n");
    std::vector<MapEntry> entries;
    for (std::sregex_iterator it(dump.begin(), dump.end(), line), end; it != end; ++it) {
        const std::smatch& m = *it;
        entries.push_back({m[1] == "1;2;41", static_cast<uintptr_t>(std::stoull(m[2], nullptr, 16)),
                           static_cast<unsigned>(std::stoul(m[5]))});
    }
    return entries;
}

inline std::vector<MapEntry> MapOf(RZ_Alloc* a) {
    return ParseMap(Captured([a] { a->dump(a); }));
}

}  // namespace rztest
