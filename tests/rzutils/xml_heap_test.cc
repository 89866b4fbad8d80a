// The XML parser sources built as another library carries them: on the C
// heap (malloc/free, checked by ASan's leak detector) and under a private
// prefix, with nothing of RzUtils linked into this test.
#include <gtest/gtest.h>

#include <string>

#include "cezxml_impl.h"

namespace {

TEST(XmlHeapCopy, ParsesUnderItsOwnNamesWithoutAnAllocator) {
    // The macro renames the call: this binary defines no cezxml_parse_str.
    EXPECT_EQ(&cezxml_parse_str, &heap_cezxml_parse_str);
    std::string text = "<tavi ver=\"1.0\"><id>x</id><id>y</id><st>1</st></tavi>";
    cezxml_t root = cezxml_parse_str(nullptr, text.data(), text.size());
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(cezxml_error(root), "");
    EXPECT_EQ(root->allocator, nullptr);
    EXPECT_STREQ(cezxml_attr(root, "ver"), "1.0");
    EXPECT_STREQ(cezxml_child(root, "id")->txt, "x");
    EXPECT_STREQ(cezxml_child(root, "id")->sibling->name, "st");
    EXPECT_STREQ(cezxml_toxml(root), "<tavi ver=\"1.0\"><id>x</id><id>y</id><st>1</st></tavi>");
    cezxml_free(root);
}

TEST(XmlHeapCopy, DeepAndWideDocumentsParseSerialiseAndFree) {
    // 100 000 levels and 100 000 siblings: no recursion anywhere.
    for (int wide = 0; wide < 2; ++wide) {
        std::string text = wide ? "<r>" : "";
        for (int i = 0; i < 100000; ++i)
            text += wide ? "<e>x</e>" : "<e>";
        for (int i = 0; i < 100000 && !wide; ++i)
            text += "</e>";
        text += wide ? "</r>" : "";
        std::string copy = text;
        cezxml_t root = cezxml_parse_str(nullptr, copy.data(), copy.size());
        ASSERT_STREQ(cezxml_error(root), "");
        const char* out = cezxml_toxml(root);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::string(out), text);
        cezxml_free(root);
    }
}

TEST(XmlHeapCopy, ErrorsReleaseEverything) {
    for (std::string text :
         {"<a x=\"1", "<!DOCTYPE a [<!ENTITY % p \"x\"><!ENTITY e \"&e;\">]><a/>",
          "<a><b c='&lt;'>", "<a/><b/>"}) {
        cezxml_t root = cezxml_parse_str(nullptr, text.data(), text.size());
        EXPECT_STRNE(cezxml_error(root), "") << text;
        cezxml_free(root);
    }
}

}  // namespace
