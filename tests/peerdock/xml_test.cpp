// XmlToKeyList's two-level walk, and IpToString.
//
// The walk is checked twice: over a parser stand-in whose tree the test
// builds (what the walk reads and in which order), and over real cloud
// replies through the parser copy the build carries (skipped in a build
// without one).
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "llist.h"
#include "netaddr.h"
#include "pd_xml.h"
#include "xmltokeylist.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Runs the walk on the text and returns its key and value pairs in list order. The walk must
// report 0 even for text that does not parse, so a parse error shows up here as an empty result
// and not as a return code.
Pairs Flatten(const std::string& text) {
    LList* list = LListInit();
    EXPECT_EQ(XmlToKeyList(text.data(), text.size(), list), 0);
    Pairs pairs;
    for (int32_t i = 0; i < LListSize(list); ++i) {
        pairs.emplace_back("", static_cast<const char*>(LListAt(list, i)));
    }
    // Keys are read back through the print, which shows them in order.
    char printed[kLListPrintSize] = "";
    // LListAt gives only the value, so the keys come from the printed form. This relies on one
    // printed line per entry, in index order, with the key as the first quoted string on its line.
    LListPrint(list, printed, sizeof(printed));
    std::string rest = printed;
    for (auto& pair : pairs) {
        size_t open = rest.find('"');
        size_t close = rest.find('"', open + 1);
        pair.first = rest.substr(open + 1, close - open - 1);
        // Drops the line just read, so that the next search finds the next entry's key and not
        // this entry's value.
        rest = rest.substr(rest.find('\n') + 1);
    }
    // The pairs hold their own string copies, so the list can go before they are returned.
    LListDestroy(&list);
    return pairs;
}

// A parser stand-in: the tree is built by the test, the walk is ours.
struct FakeElement {
    const char* name;
    const char* text;
    const char* attr_name;
    const char* attr_value;
    const FakeElement* child;
    const FakeElement* sibling;
};

// SetUp does not reset the root: each test on this fixture sets its own before it calls Flatten.
const FakeElement* g_fake_root = nullptr;
const char* g_fake_error = "";
int g_parsed = 0;
int g_freed = 0;
std::string g_seen_text;

const FakeElement* El(const void* e) {
    return static_cast<const FakeElement*>(e);
}

// The entries are matched to PdXmlParser's members by position. Several share one signature, so
// swapping name and text, for example, would still compile and only mix up the results. The last
// entry, lookup by attribute name, finds nothing: the walk has to get "ver" through the
// first-attribute pair.
const PdXmlParser kFakeParser = {
    [](char* text, size_t len) -> void* {
        ++g_parsed;
        // Saved before the overwrite below, or the tests would see only '#' characters.
        g_seen_text.assign(text, len);
        std::memset(text, '#', len);  // a real parser writes into its buffer
        return const_cast<FakeElement*>(g_fake_root);
    },
    [](const void*) { return g_fake_error; },
    [](void*) { ++g_freed; },
    [](const void* e) { return El(e)->name; },
    [](const void* e) { return El(e)->text; },
    [](const void* e) { return El(e)->attr_name; },
    [](const void* e) { return El(e)->attr_value; },
    [](const void* e) -> const void* { return El(e)->child; },
    [](const void* e) -> const void* { return El(e)->sibling; },
    [](const void*, const char*) -> const char* { return nullptr; },
};

class XmlWalkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PdXmlUseParserForTest(&kFakeParser);
        g_fake_error = "";
        g_parsed = g_freed = 0;
    }
    void TearDown() override { PdXmlUseParserForTest(nullptr); }
};

// The expected order is depth first: head, its children cmd and tick, then id and its child deep.
// The element deeper sits one level below deep and must not appear.
TEST_F(XmlWalkTest, RootThenVerThenChildrenAndGrandchildrenOnly) {
    // <tavi ver="1.0">T<head>H<cmd>11000</cmd><tick>5</tick></head>
    //   <id>X<deep>D<deeper/></deep></id></tavi>
    static const FakeElement deeper = {"deeper", "", nullptr, nullptr, nullptr, nullptr};
    static const FakeElement deep = {"deep", "D", nullptr, nullptr, &deeper, nullptr};
    static const FakeElement tick = {"tick", "5", nullptr, nullptr, nullptr, nullptr};
    static const FakeElement cmd = {"cmd", "11000", nullptr, nullptr, nullptr, &tick};
    static const FakeElement id = {"id", "X", nullptr, nullptr, &deep, nullptr};
    static const FakeElement head = {"head", "H", nullptr, nullptr, &cmd, &id};
    static const FakeElement root = {"tavi", "T", "ver", "1.0", &head, nullptr};
    g_fake_root = &root;
    const std::string text = "<the caller's bytes>";
    std::string copy = text;
    EXPECT_EQ(Flatten(copy), (Pairs{{"tavi", "T"},
                                    {"ver", "1.0"},
                                    {"head", "H"},
                                    {"cmd", "11000"},
                                    {"tick", "5"},
                                    {"id", "X"},
                                    {"deep", "D"}}));
    EXPECT_EQ(copy, text) << "the parser must work on a copy";
    EXPECT_EQ(g_seen_text, text);
    EXPECT_EQ(g_freed, 1);
}

TEST_F(XmlWalkTest, VerOnlyFromAFirstAttributeVerEqualTo10) {
    struct Row {
        const char* name;
        const char* attr;
        const char* value;
        const char* ver;
    };
    // Both halves of the attribute count: "id" with the value 1.0 fails on the name, "ver" with
    // 2.0 on the value.
    const Row rows[] = {
        {"ver 1.0", "ver", "1.0", "1.0"},
        {"no attribute", nullptr, nullptr, "NO_VER"},
        {"another first attribute", "id", "1.0", "NO_VER"},
        {"ver 2.0", "ver", "2.0", "NO_VER"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const FakeElement root = {"tavi", "", row.attr, row.value, nullptr, nullptr};
        g_fake_root = &root;
        EXPECT_EQ(Flatten("x"), (Pairs{{"tavi", ""}, {"ver", row.ver}}));
    }
}

// Each top-level element gets its own "ver" entry, so that key may occur twice, unlike the
// repeated child name in the table below.
TEST_F(XmlWalkTest, SiblingsOfTheRootAreWalkedToo) {
    static const FakeElement second = {"b", "2", nullptr, nullptr, nullptr, nullptr};
    static const FakeElement first = {"a", "1", "ver", "1.0", nullptr, &second};
    g_fake_root = &first;
    EXPECT_EQ(Flatten("x"), (Pairs{{"a", "1"}, {"ver", "1.0"}, {"b", "2"}, {"ver", "NO_VER"}}));
}

// The tree is usable here, yet a non-empty error text alone must keep the list empty. The tree
// still has to be freed once on this path.
TEST_F(XmlWalkTest, ErrorTextGivesNothingAndFreesTheTree) {
    static const FakeElement root = {"tavi", "", "ver", "1.0", nullptr, nullptr};
    g_fake_root = &root;
    g_fake_error = "[error near line 1]: unclosed <tavi>";
    EXPECT_EQ(Flatten("<tavi ver=\"1.0\">"), Pairs{});
    EXPECT_EQ(g_freed, 1);
}

// A null text is refused even with length 0, whereas an empty but non-null text returns 0 and
// lists nothing, as the table below shows.
TEST(XmlToKeyList, RefusesNullArguments) {
    LList* list = LListInit();
    EXPECT_EQ(XmlToKeyList(nullptr, 0, list), -1);
    EXPECT_EQ(XmlToKeyList("<a/>", 4, nullptr), -1);
    LListDestroy(&list);
}

// Real replies through the parser copy the build carries.
TEST(XmlToKeyListParser, CloudRepliesTable) {
    if (PdXmlBuiltinParser() == nullptr) {
        GTEST_SKIP() << "this build carries no XML parser";
    }
    struct Row {
        const char* name;
        const char* text;
        Pairs pairs;
    };
    const Row rows[] = {
        {"ver 1.0 root with children and grandchildren",
         "<tavi ver=\"1.0\"><head><cmd>11000</cmd><tick>1</tick></head><id>abc</id></tavi>",
         {{"tavi", ""},
          {"ver", "1.0"},
          {"head", ""},
          {"cmd", "11000"},
          {"tick", "1"},
          {"id", "abc"}}},
        {"no attribute", "<tavi><id>x</id></tavi>", {{"tavi", ""}, {"ver", "NO_VER"}, {"id", "x"}}},
        {"another first attribute",
         "<tavi id=\"1\" ver=\"1.0\"><id>x</id></tavi>",
         {{"tavi", ""}, {"ver", "NO_VER"}, {"id", "x"}}},
        {"a repeated child name is listed once",
         "<tavi ver=\"1.0\"><id>first</id><id>second</id><st>1</st></tavi>",
         {{"tavi", ""}, {"ver", "1.0"}, {"id", "first"}, {"st", "1"}}},
        {"great-grandchildren are not listed",
         "<tavi ver=\"1.0\"><a><b>2<c>3</c></b></a></tavi>",
         {{"tavi", ""}, {"ver", "1.0"}, {"a", ""}, {"b", "2"}}},
        {"text that does not parse gives nothing", "<tavi ver=\"1.0\"><id>x</tavi", {}},
        {"markup after the root gives nothing", "<tavi ver=\"1.0\"/><x/>", {}},
        {"empty text gives nothing", "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Flatten(row.text), row.pairs);
    }
}

// Text that does not fit leaves the buffer as it was, with no shortened address, and the buffer is
// still what comes back. The address goes in as inet_pton stores it, in network byte order.
TEST(IpToString, CopiesOnlyWhenTheTextFits) {
    uint32_t ip = 0;
    ASSERT_EQ(inet_pton(AF_INET, "192.168.100.200", &ip), 1);
    char small[10] = "unchanged";
    EXPECT_EQ(IpToString(ip, small, sizeof(small)), small);
    EXPECT_STREQ(small, "unchanged");
    char exact[15] = "unchanged";  // 15 characters need 16 bytes
    IpToString(ip, exact, sizeof(exact));
    EXPECT_STREQ(exact, "unchanged");
    // The smallest buffer that takes this address: 15 characters and the terminator.
    char room[16] = "";
    IpToString(ip, room, sizeof(room));
    EXPECT_STREQ(room, "192.168.100.200");
    uint32_t short_ip = 0;
    ASSERT_EQ(inet_pton(AF_INET, "1.2.3.4", &short_ip), 1);
    // The 10-byte buffer that was too small above now takes 7 characters and the terminator, so
    // the text's real length decides and not a fixed minimum size.
    IpToString(short_ip, small, sizeof(small));
    EXPECT_STREQ(small, "1.2.3.4");
}

}  // namespace
