// The remembered 4G revisions: empty pieces skipped when split; on save the
// current text first, then positions 0 to 3 without the selected entry and
// without copies of the current text.
#include <gtest/gtest.h>

#include "modelconf/revisionlist.h"

namespace {

using namespace modelconf;
using List = std::vector<std::string>;

TEST(RevisionList, Split) {
    EXPECT_EQ(SplitRevisions("A,,B"), (List{"A", "B"}));
    EXPECT_EQ(SplitRevisions(",A,B,"), (List{"A", "B"}));
    EXPECT_EQ(SplitRevisions(""), List{});
    EXPECT_EQ(SplitRevisions(",,"), List{});
    EXPECT_EQ(SplitRevisions("EC200U V1.0"), (List{"EC200U V1.0"}));
}

TEST(RevisionList, Join) {
    struct Row {
        const char* current;
        List entries;
        int selected;
        const char* saved;
    };
    const Row rows[] = {
        {"C", {"A", "B", "D", "E", "F"}, -1, "C,A,B,D,E"},  // typed: positions 0 to 3
        {"B", {"A", "B", "D"}, 1, "B,A,D"},                 // picked
        {"A", {"A", "B"}, -1, "A,B"},                       // typed equal to an entry
        {"a", {"A", "B"}, -1, "a,A,B"},                     // exact comparison
        {"X", {}, -1, "X"},
        {"", {"A"}, -1, ",A"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(JoinRevisions(row.current, row.entries, row.selected), row.saved) << row.saved;
    }
}

}  // namespace
