// The XML parser, tree editing, serialisation and the RZ_XML object: the
// edge cases as tables, a corpus round trip checked against xmllint, and
// hostile documents on a small and a large arena.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rz/alloc.h"
#include "rz/xml.h"
#include "test_support.h"

namespace {

using rztest::ArenaBuffer;
using rztest::Captured;
using rztest::ExpectLine;
using rztest::LogLine;
using rztest::MaskLineNumbers;

// A parsed document on its own arena; the text lives as long as the tree.
class Doc {
  public:
    // The parser gets a writable pointer and an exact length, so it works on text_, a copy that
    // the object owns; callers can pass literals and temporaries. The arena defaults to 1 MiB, and
    // the hostile tests pass their own size.
    explicit Doc(const std::string& text, size_t arena = 1 << 20) : buffer_(arena), text_(text) {
        alloc_ = RZ_Alloc_Create(buffer_.data(), buffer_.len());
        root_ = cezxml_parse_str(alloc_, text_.data(), text_.size());
    }
    // The order matters: the tree goes back to the allocator first, then usage must read 0, then
    // the allocator goes, and buffer_ is destroyed after this body. Every test that uses Doc is
    // thereby a leak test too, also when its parse failed.
    ~Doc() {
        cezxml_free(root_);
        EXPECT_EQ(alloc_->usage(alloc_), 0) << "a block was not released";
        RZ_Alloc_Free(&alloc_, nullptr);
    }
    cezxml_t root() const { return root_; }
    std::string error() const { return cezxml_error(root_); }
    // The serialiser can return null when the arena is full, and a std::string must not be built
    // from null, so "(null)" stands in and shows up in a failed comparison. The text is not freed
    // here; it is gone once the tree is freed, or the destructor's usage check would fail.
    std::string xml() const {
        const char* s = cezxml_toxml(root_);
        return s != nullptr ? s : "(null)";
    }

  private:
    ArenaBuffer buffer_;
    std::string text_;
    RZ_Alloc* alloc_;
    cezxml_t root_;
};

std::string Err(int line, const std::string& what) {
    return "[error near line " + std::to_string(line) + "]: " + what;
}

// An offset counts the characters of the parent's text that precede the child. The two pieces are
// joined to "xy"; b stands before any text (0), c after the "x" (1), and the serialiser uses these
// numbers to split the text again. Empty elements come back as a start and an end tag.
TEST(XmlParse, OffsetsTextAndRoundTrip) {
    Doc d("<a><b/>x<c/>y</a>");
    ASSERT_EQ(d.error(), "");
    cezxml_t a = d.root();
    EXPECT_STREQ(a->txt, "xy");
    EXPECT_EQ(cezxml_child(a, "b")->off, 0u);
    EXPECT_EQ(cezxml_child(a, "c")->off, 1u);
    EXPECT_EQ(d.xml(), "<a><b></b>x<c></c>y</a>");
}

TEST(XmlParse, ErrorsWithLineNumbers) {
    struct Case {
        const char* text;
        std::string error;
    } cases[] = {
        {"<a><b></a>", Err(1, "unexpected closing tag </a>")},
        {"<a>\n\n<b>", Err(3, "unclosed tag <b>")},
        {"", Err(1, "root tag missing")},
        {"no markup", Err(1, "root tag missing")},
        {"<a/><b/>", Err(1, "markup outside of root element")},
        {"<a x=\"1>", Err(1, "missing \"")},
        {"<a x='1>", Err(1, "missing '")},
        {"<a/ >", Err(1, "missing >")},
        {"<a><!-- x </a>", Err(1, "unclosed <!--")},
        {"<a><![CDATA[x</a>", Err(1, "unclosed <![CDATA[")},
        {"<!DOCTYPE a [ <a/>x", Err(1, "unclosed <!DOCTYPE")},
        {"<a><?pi </a>", Err(1, "unclosed <?")},
        {"<?>", Err(1, "unclosed <?")},
        {"<a>< b/></a>", Err(1, "unexpected <")},
        {"<!DOCTYPE a [<!ENTITY e \"&e;\">]><a/>", Err(1, "circular entity declaration &e;")},
        {"<!DOCTYPE a [<!ENTITY x \"&y;\"><!ENTITY y \"&x;\">]><a/>",
         Err(1, "circular entity declaration &y;")},
        {"<!DOCTYPE a [<!ATTLIST a b CDATA \"1]><a/>", Err(1, "malformed <!ATTLIST")},
        {"<!DOCTYPE a [<!ATTLIST ]><a/>", Err(1, "unclosed <!ATTLIST")},
        {"<a>\n</a>\n<!-- c -->", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Doc d(c.text);
        EXPECT_EQ(d.error(), c.error);
    }
    // A failed parse still hands back what was built up to the fault, so a and the unclosed b can
    // both be reached next to the error text.
    Doc partial("<a><b></a>");
    EXPECT_STREQ(partial.root()->name, "a");
    ASSERT_NE(cezxml_child(partial.root(), "b"), nullptr);
}

// Decimal and lower-case x references become UTF-8: 20320 is U+4F60, bytes E4 BD A0. A capital X,
// an undeclared name, number 0 and a missing semicolon leave the text as written. In attributes a
// tab, a newline and a CR LF pair each become one space; a type declared as NMTOKENS also trims
// the ends and collapses runs, so "  p \t q  " gives "p q".
TEST(XmlParse, ReferencesAndAttributeNormalisation) {
    struct Case {
        const char* text;
        const char* txt;   // root text
        const char* attr;  // value of attribute v, or null
    } cases[] = {
        {"<a>&lt;&#x41;&#65;&#20320;</a>", "<AA\xE4\xBD\xA0", nullptr},
        {"<a>&#X41;&undeclared;&#0;&#65</a>", "&#X41;&undeclared;&#0;&#65", nullptr},
        {"<a>&#99999999999999;</a>", "\xFD\xBF\xBF\xBF\xBF\xBF", nullptr},  // saturates at 2^31-1
        {"<a v=\"x\ty\nz\r\nw\"/>", "", "x y z w"},
        {"<!DOCTYPE a [<!ATTLIST a v NMTOKENS #IMPLIED>]><a v=\"  p \t q  \"/>", "", "p q"},
        {"<a>l1\r\nl2\rl3</a>", "l1\nl2\nl3", nullptr},
        {"<a><![CDATA[<x>&amp;]]></a>", "<x>&amp;", nullptr},
        {"<!DOCTYPE a [<!ENTITY e \"E&#38;&lt;\">]><a v=\"&e;\">&e;</a>", "E&<", "E&<"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Doc d(c.text);
        ASSERT_EQ(d.error(), "");
        EXPECT_STREQ(d.root()->txt, c.txt);
        // Null means that the row makes no claim about the attribute, not that it must be absent.
        if (c.attr != nullptr) {
            EXPECT_STREQ(cezxml_attr(d.root(), "v"), c.attr);
        }
    }
}

TEST(XmlParse, DtdDefaultsFileUnderTheNamedElement) {
    // The second ATTLIST names element b, and b is also an attribute name
    // declared before: its defaults must land under element b.
    Doc d(
        "<!DOCTYPE a [<!ATTLIST a c CDATA \"1\" b CDATA \"2\">"
        "<!ATTLIST b d CDATA \"3\">]><a><b/></a>");
    ASSERT_EQ(d.error(), "");
    cezxml_t b = cezxml_child(d.root(), "b");
    EXPECT_STREQ(cezxml_attr(d.root(), "c"), "1");
    EXPECT_STREQ(cezxml_attr(d.root(), "b"), "2");
    // A default declared for b must not leak to a, which is what filing it under the wrong element
    // would cause.
    EXPECT_EQ(cezxml_attr(d.root(), "d"), nullptr);
    EXPECT_STREQ(cezxml_attr(b, "d"), "3");
    // Declared defaults are written out like attributes that stood in the document, and the DTD
    // itself is not, so the output differs from the input but parses to the same values.
    EXPECT_EQ(d.xml(), "<a c=\"1\" b=\"2\"><b d=\"3\"></b></a>");
}

TEST(XmlParse, StandaloneAndInstructionsBeforeAndAfterTheRoot) {
    Doc d("<?xml version=\"1.0\" standalone='yes'?><?t one?><?e?><a/><?t two?>");
    ASSERT_EQ(d.error(), "");
    // The standalone flag is a field of the root type, which the plain element handle does not
    // show. The cast holds because this pointer is the document root that the parser returned.
    auto* root = reinterpret_cast<cezxml_root_t>(d.root());
    EXPECT_EQ(root->standalone, 1);
    // The XML declaration sets the flag above but is not kept as an instruction: its list is
    // empty, and the serialised text below lacks it.
    EXPECT_EQ(cezxml_pi(d.root(), "xml")[0], nullptr);
    // The list holds the contents in document order, then a null, then a string with one mark for
    // each content: '<' for before the root and '>' for after it. "one" and "two" therefore give
    // "<>".
    const char** t = cezxml_pi(d.root(), "t");
    ASSERT_STREQ(t[0], "one");
    ASSERT_STREQ(t[1], "two");
    EXPECT_EQ(t[2], nullptr);
    EXPECT_STREQ(t[3], "<>");
    // An instruction before the root is followed by a newline, one after it is preceded by a
    // newline; the mark string tells the two apart.
    EXPECT_EQ(d.xml(), "<?t one?>\n<?e?>\n<a></a>\n<?t two?>");
}

// U+1F600 takes two UTF-16 units, which the parser must join into the one four-byte sequence F0 9F
// 98 80; converting each unit by itself would give two invalid three-byte ones.
TEST(XmlParse, Utf16LittleEndianParsesLikeItsUtf8Form) {
    std::u16string wide = u"<a v=\"\u4F60\">x\U0001F600</a>";
    std::string bytes = "\xFF\xFE";
    // Splitting each unit by hand, low byte first, gives little-endian text to match the FF FE
    // mark whatever the byte order of the host.
    for (char16_t c : wide) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    Doc d(bytes);
    ASSERT_EQ(d.error(), "");
    EXPECT_STREQ(cezxml_attr(d.root(), "v"), "\xE4\xBD\xA0");
    EXPECT_STREQ(d.root()->txt, "x\xF0\x9F\x98\x80");
}

// Newline, tab and CR in an attribute must be written as references, because as plain characters
// the next parse would turn them into spaces. A CR in text would likewise come back as a newline.
// CDATA sections are not remembered: their content is escaped like other text.
TEST(XmlSerialise, EscapingAndCdata) {
    Doc d("<a q='&quot;&#10;&#9;&#13;'>&lt;&gt;&amp;&#13;<![CDATA[<&>]]></a>");
    ASSERT_EQ(d.error(), "");
    EXPECT_EQ(d.xml(), "<a q=\"&quot;&#xA;&#x9;&#xD;\">&lt;&gt;&amp;&#xD;&lt;&amp;&gt;</a>");
    const char* first = cezxml_toxml(d.root());
    // The copy is taken before the second call, so the comparison does not depend on the first
    // buffer outliving it.
    std::string copy = first;
    EXPECT_EQ(copy, cezxml_toxml(d.root())) << "a second call gives the same text anew";
}

// Each edit has to keep several links in step: the document order, the chain of elements with the
// same name that cezxml_idx walks, and the sibling chain with one entry for each name. The lookups
// after each edit check the chains, the serialised text checks the order.
TEST(XmlEdit, AttributesChildrenCutAndFree) {
    ArenaBuffer buffer(1 << 16);
    RZ_Alloc* alloc = RZ_Alloc_Create(buffer.data(), buffer.len());
    cezxml_t root = cezxml_new(alloc, "r");
    cezxml_t x1 = cezxml_add_child(root, "x", 0);
    cezxml_t y = cezxml_add_child(root, "y", 0);
    cezxml_t x2 = cezxml_add_child(root, "x", 0);
    cezxml_add_child(root, "z", 0);
    EXPECT_EQ(cezxml_toxml(root), std::string("<r><x></x><y></y><x></x><z></z></r>"))
        << "equal offsets keep earlier elements first";
    cezxml_set_attr(x1, "k", "v");
    cezxml_set_attr(x1, "m", "w");
    // At this level a null value removes the attribute. The list then reads m, w, null, marks,
    // which is why the marks are found at index 3.
    cezxml_set_attr(x1, "k", nullptr);
    EXPECT_EQ(cezxml_attr(x1, "k"), nullptr);
    EXPECT_STREQ(cezxml_attr(x1, "m"), "w");
    EXPECT_STREQ(x1->attr[3], "\xC0") << "one mark left, name and value owned";
    cezxml_set_txt(y, "t<");

    // Cutting the first child: the later x is still found.
    EXPECT_EQ(cezxml_cut(x1), x1);
    // x1 was the head of its name chain and the entry for x among the siblings. The cut must put
    // x2 in that place, or x2 and the names behind it could no longer be found.
    EXPECT_EQ(cezxml_child(root, "x"), x2);
    EXPECT_EQ(cezxml_child(root, "z")->name, std::string("z"));
    EXPECT_EQ(cezxml_toxml(root), std::string("<r><y>t&lt;</y><x></x><z></z></r>"));
    // A cut element belongs to the caller; freeing the root would not reach it any more.
    cezxml_free(x1);

    // An element inserted ahead of the first of its name heads its chain.
    cezxml_t early = cezxml_new(alloc, "x");
    cezxml_set_txt(y, "0123456789");
    cezxml_insert(early, y, 5);
    // Offset 2 lies before early's 5, so late takes over as head of the name chain although it was
    // added second. The ten digits are split accordingly: 01, x, 234, x, 56789.
    cezxml_t late = cezxml_add_child(y, "x", 2);
    EXPECT_EQ(cezxml_child(y, "x"), late);
    EXPECT_EQ(cezxml_idx(cezxml_child(y, "x"), 1), early);
    EXPECT_EQ(late->sibling, nullptr) << "one entry per name in the name chain";
    EXPECT_EQ(cezxml_toxml(y), std::string("<y>01<x></x>234<x></x>56789</y>"));

    // Freeing a still-linked element takes its followers too; the root
    // then frees what is left.
    cezxml_free(cezxml_cut(y));
    cezxml_free(root);
    EXPECT_EQ(alloc->usage(alloc), 0);
}

TEST(XmlObject, DocumentsAttributesAndAllocatorRule) {
    rztest::LogStateGuard guard;
    ArenaBuffer one(1 << 16), two(1 << 14);
    RZ_Alloc* a = RZ_Alloc_Create(one.data(), one.len());
    RZ_Alloc* b = RZ_Alloc_Create(two.data(), two.len());
    cezxml_t cfg = RZ_XML_Create(a, "cfg");
    EXPECT_STREQ(cfg->typeName(cfg), "XML");
    EXPECT_STREQ(RZ_XML_ToText(cfg), "<cfg></cfg>");
    cezxml_t item = RZ_XML_AddElementByName(cfg, "item");
    RZ_XML_SetAttr(item, "id", "1");
    EXPECT_STREQ(RZ_XML_ToText(cfg), "<cfg><item id=\"1\"></item></cfg>");
    EXPECT_STREQ(RZ_XML_GetAttr(item, "absent", "dflt"), "dflt");
    // Unlike cezxml_set_attr, the object call does not remove an attribute on null: it stores an
    // empty value, so the lookup gives "" and not the default.
    RZ_XML_SetAttr(item, "empty", nullptr);
    EXPECT_STREQ(RZ_XML_GetAttr(item, "empty", "dflt"), "");
    RZ_XML_AddElementByName(cfg, "item");
    // The result is the number of elements with that name, not just yes or no.
    EXPECT_EQ(RZ_XML_HasElement(cfg, "item"), 2);
    EXPECT_EQ(RZ_XML_NextElement(item), cezxml_idx(item, 1));
    EXPECT_STREQ(RZ_XML_GetText(nullptr), "");
    EXPECT_EQ(RZ_XML_Allocator(cfg), a);
    EXPECT_EQ(RZ_XML_GetElement(cfg), nullptr);

    // A tree must stay on one allocator. The refusal is logged and leaves the element without a
    // parent, so it remains the caller's and is freed on its own at the end.
    cezxml_t foreign = RZ_XML_Create(b, "x");
    std::string out = Captured([&] { EXPECT_EQ(RZ_XML_AddElement(cfg, foreign), nullptr); });
    EXPECT_EQ(out, LogLine(RZ_LOG_ERROR,
                           "XML: XML( Name = \"cfg\" ) and Element( Name = \"x\") "
                           "Allocator Unmatch."));
    EXPECT_EQ(foreign->parent, nullptr);

    // The text is an array because the parser takes writable characters. Length 0 does not mean an
    // empty document here: the whole string is parsed, up to its NUL.
    char text[] = "<!DOCTYPE a [<!ATTLIST a c CDATA \"1\">]><a/>";
    cezxml_t parsed = RZ_XML_Parse(a, text, 0);
    EXPECT_STREQ(RZ_XML_GetAttr(parsed, "c", "none"), "1");

    out = MaskLineNumbers(Captured([&] {
        EXPECT_EQ(RZ_XML_SetAttr(cfg, "", "v"), nullptr);
        EXPECT_EQ(RZ_XML_Free(&parsed), 0);
        // The first call sets the caller's pointer to null, so a repeated free is refused with -1
        // instead of releasing the tree twice.
        EXPECT_EQ(RZ_XML_Free(&parsed), -1);
        EXPECT_EQ(RZ_XML_Create(nullptr, "x"), nullptr);
    }));
    // The checks log their condition after macro expansion, so NULL appears as ((void *)0). The
    // expected texts follow the parameter names in the sources: renaming one there changes the
    // line here.
    EXPECT_EQ(out, ExpectLine("RZ_XML_SetAttr", "strlen(name) > 0") +
                       ExpectLine("RZ_XML_Free", "(((void *)0)) != XML_r[0]") +
                       ExpectLine("RZ_XML_Create", "(((void *)0)) != Alloctr"));
    EXPECT_EQ(RZ_XML_Free(&cfg), 0);
    EXPECT_EQ(RZ_XML_Free(&foreign), 0);
    EXPECT_EQ(a->usage(a), 0);
    EXPECT_EQ(b->usage(b), 0);
}

TEST(XmlObject, ElementsMoveBetweenDocumentsButNeverUnderThemselves) {
    rztest::LogStateGuard guard;
    ArenaBuffer buf(1 << 16);
    RZ_Alloc* a = RZ_Alloc_Create(buf.data(), buf.len());
    char text[] = "<old><keep/><move n=\"1\"><leaf/></move></old>";
    cezxml_t old = RZ_XML_Parse(a, text, 0);
    cezxml_t cfg = RZ_XML_Create(a, "cfg");
    cezxml_t item = RZ_XML_AddElementByName(cfg, "item");
    cezxml_t sub = RZ_XML_AddElementByName(item, "sub");

    // A cut element outlives the document it came from; a whole document
    // can become an element of another.
    cezxml_t moved = cezxml_cut(cezxml_child(old, "move"));
    // The old document goes before moved is used again, so anything in moved that still pointed
    // into its blocks would spoil the text compared below.
    EXPECT_EQ(RZ_XML_Free(&old), 0);
    EXPECT_EQ(RZ_XML_AddElement(sub, moved), moved);
    cezxml_t other = RZ_XML_Create(a, "other");
    // The last argument decides the place, not the order of the calls: other is added after item
    // but comes out ahead of it.
    EXPECT_EQ(RZ_XML_PutElement(cfg, other, 0), other);
    EXPECT_STREQ(RZ_XML_ToText(cfg),
                 "<cfg><other></other><item><sub><move n=\"1\"><leaf></leaf></move></sub></item>"
                 "</cfg>");

    // Under itself or under one of its own descendants the tree would
    // become a loop: refused, nothing changes.
    std::string out = MaskLineNumbers(Captured([&] {
        // Three depths of the same loop: an element under itself, item under its own child, and
        // the document root under a leaf four levels below it.
        EXPECT_EQ(RZ_XML_AddElement(cfg, cfg), nullptr);
        EXPECT_EQ(RZ_XML_AddElement(sub, item), nullptr);
        EXPECT_EQ(RZ_XML_AddElement(cezxml_child(moved, "leaf"), cfg), nullptr);
    }));
    // RZ_XML_AddElement was called, yet the logged name is RZ_XML_PutElement: adding goes through
    // putting, so one check covers both.
    std::string refused = ExpectLine("RZ_XML_PutElement", "!subtree_holds(EzElement, EzXML)");
    EXPECT_EQ(out, refused + refused + refused);
    EXPECT_EQ(cfg->parent, nullptr);
    EXPECT_EQ(item->parent, cfg);
    // dump writes to standard output and not to the log, so it needs the other capture; it ends
    // the text with CR LF.
    testing::internal::CaptureStdout();
    cfg->dump(cfg);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "<cfg><other></other><item><sub><move n=\"1\"><leaf></leaf></move></sub></item>"
              "</cfg>\r\n");
    out = MaskLineNumbers(Captured([&] { cfg->free(nullptr); }));
    EXPECT_EQ(out, ExpectLine("Object_free", "(((void *)0)) != EzXML"));
    EXPECT_EQ(RZ_XML_Free(&cfg), 0);
    EXPECT_EQ(a->usage(a), 0);
}

// Structural equality of two trees: names, attributes in order, texts,
// children in document order with their offsets.
void ExpectSameTree(cezxml_t x, cezxml_t y, const std::string& where) {
    // A failed ASSERT returns from this call only, so the caller goes on with the next child. The
    // function recurses once for each level, which suits the corpus but not the deeply nested
    // hostile documents.
    ASSERT_STREQ(x->name, y->name) << where;
    EXPECT_STREQ(x->txt, y->txt) << where << "/" << x->name;
    // Declared defaults come back as written attributes: compare what a
    // lookup gives, both ways.
    for (cezxml_t a : {x, y}) {
        // Names and values alternate, and a null name ends the list, hence the step of 2.
        for (size_t i = 0; a->attr[i] != nullptr; i += 2) {
            EXPECT_STREQ(cezxml_attr(x, a->attr[i]), cezxml_attr(y, a->attr[i]))
                << where << "/" << x->name << "@" << a->attr[i];
        }
    }
    cezxml_t cx = x->child, cy = y->child;
    for (; cx != nullptr && cy != nullptr; cx = cx->ordered, cy = cy->ordered) {
        EXPECT_EQ(cx->off, cy->off);
        ExpectSameTree(cx, cy, where + "/" + x->name);
    }
    // The loop stops at the end of the shorter list; both pointers are null only if the counts
    // agree.
    EXPECT_EQ(cx == nullptr, cy == nullptr) << where << " child count";
}

std::vector<std::filesystem::path> Corpus() {
    const char* source = std::getenv("QV_SOURCE_DIR");
    std::filesystem::path dir =
        std::filesystem::path(source ? source : RZ_TEST_SOURCE_DIR) / "tests" / "data" / "xml";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        files.push_back(entry.path());
    }
    // Without a lower bound an empty directory would let the corpus test pass with nothing
    // checked. EXPECT is needed because ASSERT cannot be used in a function that returns a value.
    EXPECT_GE(files.size(), 5u);
    return files;
}

TEST(XmlCorpus, WellFormedByXmllintParseAndRoundTrip) {
    for (const auto& file : Corpus()) {
        SCOPED_TRACE(file.string());
        std::string command = "xmllint --noout '" + file.string() + "' 2>&1";
        // A missing xmllint also gives a non-zero status, so the tool must be installed for this
        // test.
        ASSERT_EQ(std::system(command.c_str()), 0) << "xmllint must find the file well-formed";
        // Binary mode keeps line ends and byte order marks as they are in the file.
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        Doc first(text.str());
        ASSERT_EQ(first.error(), "");
        // The output is parsed again instead of being compared with the file, since defaults,
        // CDATA and empty elements are written differently. From the first output on, the text
        // must no longer change.
        Doc second(first.xml());
        ASSERT_EQ(second.error(), "");
        ExpectSameTree(first.root(), second.root(), "");
        EXPECT_EQ(first.xml(), second.xml());
    }
}

// Hostile documents: each must end with a tree or an error text, on a
// 64 KiB and a 16 MiB arena, without crash, leak or deep recursion.
std::vector<std::pair<std::string, std::string>> HostileDocuments() {
    std::vector<std::pair<std::string, std::string>> docs;
    std::string nested;
    for (int i = 0; i < 100000; ++i)
        nested += "<e>";
    for (int i = 0; i < 100000; ++i)
        nested += "</e>";
    docs.emplace_back("100000 nested elements", nested);
    std::string siblings = "<r>";
    for (int i = 0; i < 100000; ++i)
        siblings += "<e/>\n";
    docs.emplace_back("100000 siblings", siblings + "</r>");
    // Each level repeats the one below ten times, so l9 stands for 10^9 copies of "lol", about 3
    // GB, from a document of less than 1 KB.
    std::string laughs = "<!DOCTYPE a [<!ENTITY l0 \"lol\">";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    // Keep this the third entry: the test of the expansion budget picks it by index.
    docs.emplace_back("10 levels of 10 references", laughs + "]><a>&l9;</a>");
    // No nesting here: 1000 references to 50000 characters make 50 MB, more than the larger arena
    // holds.
    std::string big = "<!DOCTYPE a [<!ENTITY big \"" + std::string(50000, 'x') + "\">]><a>";
    for (int i = 0; i < 1000; ++i)
        big += "&big;";
    docs.emplace_back("one large entity referenced many times", big + "</a>");
    std::string attrs = "<a";
    for (int i = 0; i < 10000; ++i)
        attrs += " n" + std::to_string(i) + "=\"v\"";
    docs.emplace_back("10000 attributes", attrs + "/>");
    // The result is just "end", but reaching it takes 1999 steps from one entity to the next,
    // which would show an expansion that recurses for each.
    std::string chain = "<!DOCTYPE a [<!ENTITY c0 \"end\">";
    for (int i = 1; i < 2000; ++i) {
        chain += "<!ENTITY c" + std::to_string(i) + " \"&c" + std::to_string(i - 1) + ";\">";
    }
    docs.emplace_back("long entity chain", chain + "]><a>&c1999;</a>");
    // The explicit length keeps the NULs; built from the literal alone, the string would end at
    // the first one.
    docs.emplace_back("NUL bytes", std::string("<a>x\0y</a>\0<b/>", 15));
    // Two bytes of mark, four units and one byte left over: the last unit is only half there.
    docs.emplace_back("odd-length UTF-16", std::string("\xFF\xFE<\0a\0/\0>\0x", 11));
    docs.emplace_back("lone high surrogate at the end",
                      std::string("\xFF\xFE<\0a\0/\0>\0\x00\xD8", 12));
    return docs;
}

// The bound tells a parse that runs away (an expansion without end) from
// one that ends: a sanitizer build on a loaded machine has taken over 12 s
// for the 10000 attributes.
TEST(XmlHostile, EndsWithATreeOrAnErrorOnSmallAndLargeArenas) {
    for (size_t arena : {size_t{64} << 10, size_t{16} << 20}) {
        for (const auto& [name, text] : HostileDocuments()) {
            SCOPED_TRACE(name + " on " + std::to_string(arena) + " bytes");
            rztest::LogStateGuard guard;
            RZ_Log()->setLevel(RZ_LOG_NONE);  // out-of-memory lines of the arena
            auto start = std::chrono::steady_clock::now();
            {
                // The inner block makes the release of the tree part of the measured time. Even on
                // an arena too small for the document the root must not be null, because it
                // carries the error.
                Doc d(text, arena);
                ASSERT_NE(d.root(), nullptr);
                if (d.error().empty()) {
                    const char* s = cezxml_toxml(d.root());
                    (void)s;  // may be null when the arena is full
                }
            }
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
        }
    }
}

TEST(XmlHostile, ExpansionPastTheBudgetEndsWithItsOwnError) {
    std::string laughs = HostileDocuments()[2].second;
    Doc d(laughs, 16 << 20);
    EXPECT_EQ(d.error(), Err(1, "entity expansion too large"));
}

TEST(XmlHostile, ValidDocumentCutAtEveryByte) {
    std::string text =
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"E\"><!ATTLIST a c CDATA \"1\">]>"
        "<a x=\"&e;\"><b>t&lt;</b><![CDATA[c]]><!--m--><?p i?></a>";
    for (size_t n = 1; n <= text.size(); ++n) {
        SCOPED_TRACE(n);
        // An exact-size heap copy, so ASan sees any read past len.
        char* copy = static_cast<char*>(std::malloc(n));
        std::memcpy(copy, text.data(), n);
        ArenaBuffer buffer(1 << 16);
        RZ_Alloc* alloc = RZ_Alloc_Create(buffer.data(), buffer.len());
        cezxml_t root = cezxml_parse_str(alloc, copy, n);
        ASSERT_NE(root, nullptr);
        // The last byte closes the root element, so every shorter prefix is incomplete and must
        // give an error; only the full length parses.
        EXPECT_EQ(std::string(cezxml_error(root)).empty(), n == text.size());
        cezxml_toxml(root);
        // The tree goes before the text, since it may still point into it. Broken trees are
        // serialised as well, for the sake of the sanitizer.
        cezxml_free(root);
        EXPECT_EQ(alloc->usage(alloc), 0);
        std::free(copy);
    }
}

}  // namespace
