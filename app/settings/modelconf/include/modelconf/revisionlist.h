// modelconf/revisionlist.h - the remembered 4G module revisions.
//
// [4GTest] ReversionHabites keeps the recent revisions separated by ",".
// The settings window shows them in its drop-down list and, on OK, keeps
// the current revision first and then at most four of the list's first
// entries. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace modelconf {

// The pieces between the commas, empty pieces skipped ("A,,B" gives A and B).
std::vector<std::string> SplitRevisions(std::string_view habits);

// The list to remember: `current` first, then each of the entries at
// positions 0 to 3 that is neither position `selected` (-1: none) nor
// equal to `current` (exact comparison), each after a ",".
std::string JoinRevisions(std::string_view current, const std::vector<std::string>& entries,
                          int selected);

}  // namespace modelconf
