/*
 * Converts between a comma-separated revision text and its pieces, dropping empty pieces when
 * splitting and putting the current revision first when joining.
 */
#include "modelconf/revisionlist.h"

namespace modelconf {

std::vector<std::string> SplitRevisions(std::string_view habits) {
    std::vector<std::string> pieces;
    while (true) {
        const std::size_t comma = habits.find(',');
        // Without a comma the count is npos, which takes the whole rest. "A,,B," gives "A" and
        // "B".
        const std::string_view piece = habits.substr(0, comma);
        if (!piece.empty()) {
            pieces.emplace_back(piece);
        }
        if (comma == std::string_view::npos) {
            return pieces;
        }
        habits.remove_prefix(comma + 1);
    }
}

std::string JoinRevisions(std::string_view current, const std::vector<std::string>& entries,
                          int selected) {
    std::string list(current);
    for (std::size_t i = 0; i < entries.size() && i < 4; ++i) {
        // Current "A" with entries "A", "B", "C" and selected 1 gives "A,C". Entries after the
        // fourth are ignored.
        if (static_cast<int>(i) == selected || entries[i] == current) {
            continue;
        }
        list += ",";
        list += entries[i];
    }
    return list;
}

}  // namespace modelconf
