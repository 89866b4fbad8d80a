// The record server's list reader without a window: which elements become
// entries, the GBK description, and texts stripped of line breaks.
#include <gtest/gtest.h>

#include "settings/lp2plist.h"

namespace subwin {
namespace {

TEST(Lp2pList, Elements) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::pair<std::string, std::string>> entries;
    } cases[] = {
        {"both members needed",
         R"({"list":[{"chnDesc":"A","lp2pServer":"10.0.0.5"},{"chnDesc":"B"},{"lp2pServer":"x"}]})",
         {{"A", "10.0.0.5"}}},
        {"strings only",
         R"({"list":[{"chnDesc":1,"lp2pServer":"a"},{"chnDesc":"C","lp2pServer":"c"}]})",
         {{"C", "c"}}},
        {"UTF-8 to GBK",
         "{\"list\":[{\"chnDesc\":\"\xE5\x8D\x8E\xE5\x8D\x97\",\"lp2pServer\":\"s\"}]}",
         {{"\xBB\xAA\xC4\xCF", "s"}}},
        {"line breaks and NUL removed",
         R"({"list":[{"chnDesc":"A\r\n[X]\u0000","lp2pServer":"1.1.1.1\nk=v"}]})",
         {{"A[X]", "1.1.1.1k=v"}}},
        {"not an array", R"({"list":{"chnDesc":"A","lp2pServer":"1"}})", {}},
        {"not JSON", "<html>", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> got;
        for (const cfg::Lp2pServer& s : cfg::ParseLp2pList(c.text)) {
            got.emplace_back(s.description, s.address);
        }
        // Comparing whole vectors also checks the count and order, so an element that should have
        // been dropped fails the case.
        EXPECT_EQ(got, c.entries);
    }
}

}  // namespace
}  // namespace subwin
