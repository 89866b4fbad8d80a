// Arbitrary file names (one per line) through the prompt-voice window's
// folder matching: nothing may crash, every match names a row whose base
// name is the file's name without its last four characters, and no name is
// matched twice.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "settings/promptvoice.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> names;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        names.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    const std::vector<cfg::PromptMatch> matches = cfg::MatchPromptFiles(names);
    Check(matches.size() <= names.size());
    size_t next = 0;  // matches keep the order of the names
    for (const cfg::PromptMatch& m : matches) {
        Check(m.row >= 0 && m.row < cfg::kPromptRowCount);
        Check(m.name.size() >= 4);
        Check(std::string_view(m.name).substr(0, m.name.size() - 4) ==
              cfg::kPromptRows[m.row].baseName);
        while (next < names.size() && names[next] != m.name) {
            ++next;
        }
        Check(next < names.size());
        ++next;
    }
    return 0;
}
