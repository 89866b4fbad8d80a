// The library's copy of the XML parser through its door: trees, attributes
// and hostile texts (deep, wide, cut anywhere) that must end in a tree or an
// error text, never a crash, a leak or a stack overflow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pd_xml.h"

namespace {

const PdXmlParser& Xml() {
    return *PdXmlBuiltinParser();
}

// Parses a copy and hands the root to check; frees everything.
template <class F>
void WithTree(const std::string& text, F check) {
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    void* root = Xml().parse(copy.data(), text.size());
    ASSERT_NE(root, nullptr);
    check(root);
    Xml().free(root);
}

TEST(XmlReader, TreeLinksAttributesAndText) {
    WithTree(
        "<?xml version=\"1.0\"?><!-- c --><a x='1' y=\"2\">t1<b/><c k=\"v\">cc</c><b "
        "id=\"2\"/>t2</a>",
        [](const void* root) {
            EXPECT_STREQ(Xml().error(root), "");
            EXPECT_STREQ(Xml().name(root), "a");
            EXPECT_STREQ(Xml().text(root), "t1t2");
            EXPECT_STREQ(Xml().attr(root, "y"), "2");
            EXPECT_STREQ(Xml().first_attr_name(root), "x");
            EXPECT_STREQ(Xml().first_attr_value(root), "1");
            EXPECT_EQ(Xml().attr(root, "z"), nullptr);
            const void* b = Xml().child(root);
            ASSERT_NE(b, nullptr);
            EXPECT_STREQ(Xml().name(b), "b");
            EXPECT_EQ(Xml().first_attr_name(b), nullptr);
            // The second <b> hangs on the first, not among the siblings.
            const void* c = Xml().sibling(b);
            ASSERT_NE(c, nullptr);
            EXPECT_STREQ(Xml().name(c), "c");
            EXPECT_STREQ(Xml().text(c), "cc");
            EXPECT_STREQ(Xml().attr(c, "k"), "v");
            EXPECT_EQ(Xml().sibling(c), nullptr);
        });
}

TEST(XmlReader, HostileShapesEndInATreeOrAnError) {
    const int kCount = 100000;
    std::string deep;
    for (int i = 0; i < kCount; ++i) {
        deep += "<d>";
    }
    for (int i = 0; i < kCount; ++i) {
        deep += "</d>";
    }
    WithTree(deep, [](const void* root) { EXPECT_STREQ(Xml().error(root), ""); });
    WithTree(deep.substr(0, deep.size() / 2), [](const void* root) {
        EXPECT_STREQ(Xml().error(root), "[error near line 1]: unclosed tag <d>");
    });

    std::string wide = "<w>";
    for (int i = 0; i < kCount; ++i) {
        wide += i % 2 == 0 ? "<a/>x" : "<b k=\"v\">y</b>";
    }
    wide += "</w>";
    WithTree(wide, [&](const void* root) {
        EXPECT_STREQ(Xml().error(root), "");
        EXPECT_EQ(std::string(Xml().text(root)).size(), static_cast<size_t>(kCount / 2));
    });

    std::string attrs = "<m";
    for (int i = 0; i < 10000; ++i) {
        attrs += " a" + std::to_string(i) + "=\"&amp;\"";
    }
    attrs += "/>";
    WithTree(attrs, [](const void* root) { EXPECT_STREQ(Xml().attr(root, "a9999"), "&"); });

    std::string amps(50000, '&');
    WithTree("<t>" + amps + "</t>", [&](const void* root) { EXPECT_EQ(Xml().text(root), amps); });
}

// Every text this parser reads comes from a peer: a document type
// declaration, with or without an internal subset, ends the parse, so no
// entity is ever declared (their expansion turned 64 KiB into megabytes);
// the predefined entities and character references still read.
TEST(XmlReader, DocumentTypeDeclarationsAreRefused) {
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"plain", "<!DOCTYPE t><t/>"},
        {"internal subset", "<!DOCTYPE t [<!ENTITY e \"x\">]><t a=\"&e;\"/>"},
        {"inside the root", "<SOUP><!DOCTYPE t [<!ENTITY e \"x\">]><auth usr=\"&e;\"/></SOUP>"},
        {"parameter entity", "<!DOCTYPE t [<!ENTITY % p \"<!ENTITY e 'x'>\"> %p;]><t/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WithTree(c.text, [&](const void* root) {
            EXPECT_STREQ(Xml().error(root), "[error near line 1]: DTD not allowed");
            const void* child = Xml().child(root);
            EXPECT_TRUE(child == nullptr || Xml().attr(child, "usr") == nullptr);
        });
    }
    WithTree("<t a=\"&lt;&gt;&amp;&quot;&apos;&#65;&#x42;\"/>", [](const void* root) {
        EXPECT_STREQ(Xml().error(root), "");
        EXPECT_STREQ(Xml().attr(root, "a"), "<>&\"'AB");
    });
}

TEST(XmlReader, EveryCutOfADocumentParses) {
    const std::string doc =
        "<?xml version=\"1.0\"?><SOUP version=\"1.0\"><auth usr=\"a&amp;b\" "
        "psw='p'/><x>t&#65;<![CDATA[c]]><!--k--></x></SOUP>";
    for (size_t cut = 0; cut <= doc.size(); ++cut) {
        WithTree(doc.substr(0, cut), [&](const void* root) {
            if (cut < doc.size()) {
                EXPECT_STRNE(Xml().error(root), "") << "cut at " << cut;
            } else {
                EXPECT_STREQ(Xml().error(root), "");
            }
        });
    }
}

}  // namespace
