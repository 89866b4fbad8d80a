// Loading and saving template documents: what is refused and why, what is
// kept, and that a save never leaves a half-written template.
#include "report/template.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "labeltest.h"
#include "pl/codepage.h"
#include "pl/utf8.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"
#include "report/limits.h"
#include "report/model.h"

namespace {

using report::Status;
using report::Template;

const char kMinimal[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<TfrxReport><TfrxReportPage Name=\"Page1\" PaperWidth=\"40\" "
    "PaperHeight=\"30\"/></TfrxReport>";

// A template whose innermost element lies `depth` levels deep (the root
// is level 1).
std::string Nested(size_t depth) {
    std::string doc = "<TfrxReport><TfrxReportPage PaperWidth=\"40\" PaperHeight=\"30\"/>";
    for (size_t i = 1; i < depth; ++i) {
        doc += "<a>";
    }
    for (size_t i = 1; i < depth; ++i) {
        doc += "</a>";
    }
    return doc + "</TfrxReport>";
}

TEST(TemplateLoad, RefusesWhatIsNoTemplate) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"broken XML", "<?xml version=\"1.0\"?><TfrxReport><TfrxReportPage></TfrxReport>"},
        {"another program's XML", "<?xml version=\"1.0\"?><svg><rect/></svg>"},
        {"not XML at all", "PK\x03\x04 zip"},
        {"old binary form", std::string("TPF0\x0ATfrxReport\x00", 16)},
        {"compressed form", std::string("\x1F\x8B\x08\x00\x00\x00", 6)},
        {"unsupported encoding", "<?xml version=\"1.0\" encoding=\"koi8-r\"?><TfrxReport/>"},
        {"attribute over the cap",
         "<TfrxReport A=\"" + std::string(report::limits::kMaxAttributeBytes + 1, 'x') + "\"/>"},
        // A small file of deeply nested elements: its save (indented by
        // depth) would grow quadratically and hang the designer.
        {"nesting over the cap", Nested(report::limits::kMaxNesting + 1)},
        {"deep nesting", Nested(90000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Template t;
        Status s = Template::LoadBytes(c.bytes, &t);
        EXPECT_EQ(s.code, report::kInvalid);
        EXPECT_FALSE(s.text.empty());
    }
    Template t;
    EXPECT_TRUE(Template::LoadBytes(kMinimal, &t).ok());
    ASSERT_TRUE(Template::LoadBytes(Nested(report::limits::kMaxNesting), &t).ok());
    Template back;
    EXPECT_TRUE(Template::LoadBytes(t.SaveToString(), &back).ok());
}

TEST(TemplateLoad, TooManyNodesIsRefusedBeforeTheModel) {
    std::string doc = "<TfrxReport>";
    for (size_t i = 0; i <= report::limits::kMaxNodes; ++i) {
        doc += "<a/>";
    }
    doc += "</TfrxReport>";
    Template t;
    EXPECT_EQ(Template::LoadBytes(doc, &t).code, report::kInvalid);
}

TEST(TemplateLoad, HonoursTheDeclaredEncoding) {
    const std::string text = pl::U8(u8"型号");
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"UTF-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport T=\"" + text + "\"/>"},
        {"UTF-8 with BOM", "\xEF\xBB\xBF<?xml version=\"1.0\"?><TfrxReport T=\"" + text + "\"/>"},
        {"GBK", "<?xml version=\"1.0\" encoding=\"GB2312\"?><TfrxReport T=\"" +
                    pl::cp::ToGbk(pl::Utf8String::FromBytes(text)) + "\"/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Template t;
        Status s = Template::LoadBytes(c.bytes, &t);
        ASSERT_TRUE(s.ok()) << s.text;
        EXPECT_EQ(std::string(t.root().attribute("T").value()), text);
        // Saved as UTF-8 with a declaration that says so.
        const std::string saved = t.SaveToString();
        EXPECT_NE(saved.find("encoding=\"utf-8\""), std::string::npos);
        EXPECT_NE(saved.find(text), std::string::npos);
    }
    // UTF-16 with its BOM.
    std::u16string u16 =
        u"<?xml version=\"1.0\" encoding=\"utf-16\"?><TfrxReport T=\"\u578b\u53f7\"/>";
    std::string bytes = "\xFF\xFE";
    for (char16_t c : u16) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    Template t;
    ASSERT_TRUE(Template::LoadBytes(bytes, &t).ok());
    EXPECT_EQ(std::string(t.root().attribute("T").value()), text);
}

TEST(TemplateLoad, ExpandsNoEntities) {
    // A DOCTYPE is kept as it is: no entity of it is ever expanded, so a
    // template can neither read files nor blow up in memory.
    const std::string doc =
        "<?xml version=\"1.0\"?>"
        "<!DOCTYPE TfrxReport [<!ENTITY x SYSTEM \"file:///etc/passwd\">"
        "<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<TfrxReport T=\"&x;\" U=\"&b;\"><TfrxReportPage/></TfrxReport>";
    Template t;
    ASSERT_TRUE(Template::LoadBytes(doc, &t).ok());
    EXPECT_EQ(std::string(t.root().attribute("T").value()), "&x;");
    EXPECT_EQ(std::string(t.root().attribute("U").value()), "&b;");
}

TEST(TemplateLoad, FileResultsTellMissingFromUnreadable) {
    qvtest::TempDir tmp;
    Template t;
    EXPECT_EQ(Template::LoadFile(tmp.Path("none.fr3"), &t).code, report::kMissing);
    EXPECT_EQ(Template::LoadFile(tmp.Path("none/inner.fr3"), &t).code, report::kMissing);
    EXPECT_EQ(Template::LoadFile(tmp.path(), &t).code, report::kInvalid);  // a folder
    ASSERT_TRUE(qvtest::WriteFile(tmp.Path("ok.fr3"), kMinimal));
    EXPECT_TRUE(Template::LoadFile(tmp.Path("ok.fr3"), &t).ok());
}

TEST(TemplateSave, KeepsEverythingItDoesNotKnow) {
    Template t;
    ASSERT_TRUE(Template::LoadFile(labeltest::SamplePath("Vorn_IPC.fr3"), &t).ok());
    t.root().child("TfrxReportPage").attribute("PaperWidth").set_value("70");
    Template again;
    ASSERT_TRUE(Template::LoadBytes(t.SaveToString(), &again).ok());
    const pugi::xml_node root = again.root();
    EXPECT_STREQ(root.attribute("ReportOptions.CreateDate").value(), "43750.4212962963");
    EXPECT_STREQ(root.attribute("IniFile").value(), "\\Software\\Fast Reports");
    // Line breaks inside attribute texts survive as they were.
    const std::string script = root.attribute("ScriptText.Text").value();
    EXPECT_NE(script.find("begin\r\n\r\nend."), std::string::npos);
    EXPECT_TRUE(root.child("Datasets"));
    EXPECT_TRUE(root.child("Styles"));
    EXPECT_STREQ(root.child("Variables").first_child().attribute("Name").value(),
                 pl::U8(u8" 标签数据").c_str());
    const pugi::xml_node memo = root.child("TfrxReportPage")
                                    .child("TfrxMasterData")
                                    .find_child_by_attribute("Name", "Memo3");
    EXPECT_STREQ(memo.attribute("OnBeforePrint").value(), "Memo3OnBeforePrint");
    EXPECT_STREQ(root.child("TfrxReportPage").attribute("PaperWidth").value(), "70");
    // Attribute order is kept too (diffs of saved templates stay readable).
    EXPECT_STREQ(memo.first_attribute().name(), "Name");
}

TEST(TemplateSave, ReadsBackExactlyWhatItWrote) {
    // Chinese text, markup characters, quotes, every control character and
    // each kind of line break, in an attribute and in the text of an
    // element the engine does not know.
    std::string text = pl::U8(u8"型号 摄像机 <>&\"' ]]> -- ");
    for (char c = 1; c < 32; ++c) {
        text += c;
    }
    text += "a\r\nb\rc\nd\te  ";
    Template t = Template::NewLabel();
    t.root().append_attribute("Memo.Text").set_value(text.c_str());
    t.root().append_child("Extra").text().set(text.c_str());
    const std::string saved = t.SaveToString();
    Template back;
    ASSERT_TRUE(Template::LoadBytes(saved, &back).ok());
    EXPECT_EQ(std::string(back.root().attribute("Memo.Text").value()), text);
    EXPECT_EQ(std::string(back.root().child("Extra").text().get()), text);
    EXPECT_EQ(back.SaveToString(), saved);
}

TEST(TemplateSave, ReplacesTheFileWholeAndKeepsItsMode) {
    qvtest::TempDir tmp;
    const std::string path = tmp.Path("label.fr3");
    ASSERT_TRUE(qvtest::WriteFile(path, kMinimal));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    Template t;
    ASSERT_TRUE(Template::LoadFile(path, &t).ok());
    t.root().append_attribute("Marker").set_value("1");
    ASSERT_TRUE(t.SaveFile(path).ok());
    EXPECT_EQ(qvtest::FileMode(path), 0640);
    EXPECT_EQ(labeltest::ListFiles(tmp.path()), std::vector<std::string>{"label.fr3"});
    Template back;
    ASSERT_TRUE(Template::LoadFile(path, &back).ok());
    EXPECT_STREQ(back.root().attribute("Marker").value(), "1");

    // A save that cannot complete leaves the old file as it was.
    const std::string before = labeltest::ReadAll(path);
    EXPECT_FALSE(t.SaveFile(tmp.Path("missing-folder/label.fr3")).ok());
    EXPECT_EQ(labeltest::ReadAll(path), before);
    // So does one whose file no load would take back.
    t.root().append_attribute("Huge").set_value(
        std::string(report::limits::kMaxFileBytes, 'x').c_str());
    EXPECT_FALSE(t.SaveFile(path).ok());
    EXPECT_EQ(labeltest::ReadAll(path), before);
    EXPECT_EQ(labeltest::ListFiles(tmp.path()), std::vector<std::string>{"label.fr3"});
    // A small file that breaks another cap of a load is not written either:
    // one attribute over its cap, more nodes than a template may hold.
    t.root().remove_attribute("Huge");
    t.root().append_attribute("Long").set_value(
        std::string(report::limits::kMaxAttributeBytes + 1, 'x').c_str());
    EXPECT_FALSE(t.SaveFile(path).ok());
    EXPECT_TRUE(labeltest::ReadAll(path) == before);
    t.root().remove_attribute("Long");
    for (size_t i = 0; i <= report::limits::kMaxNodes; ++i) {
        t.root().append_child("N");
    }
    EXPECT_FALSE(t.SaveFile(path).ok());
    EXPECT_TRUE(labeltest::ReadAll(path) == before);
    EXPECT_EQ(labeltest::ListFiles(tmp.path()), std::vector<std::string>{"label.fr3"});
    Template loaded;
    ASSERT_TRUE(Template::LoadFile(path, &loaded).ok());
}

TEST(TemplateSave, ASaveThroughASymbolicLinkReplacesTheFileItNames) {
    // Templates linked into ReportTbl from a shared folder: the edit goes
    // to the shared template and the link stays a link.
    qvtest::TempDir tmp;
    ASSERT_EQ(::mkdir(tmp.Path("shared").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(tmp.Path("ReportTbl").c_str(), 0755), 0);
    const std::string real = tmp.Path("shared/label.fr3");
    ASSERT_TRUE(qvtest::WriteFile(real, kMinimal));
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    struct Case {
        const char* name;
        std::string link, target;
    } cases[] = {
        {"absolute", tmp.Path("ReportTbl/abs.fr3"), real},
        {"relative", tmp.Path("ReportTbl/rel.fr3"), "../shared/label.fr3"},
        {"link to a link", tmp.Path("ReportTbl/twice.fr3"), "abs.fr3"},
    };
    int marker = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::symlink(c.target.c_str(), c.link.c_str()), 0);
        Template t;
        ASSERT_TRUE(Template::LoadFile(c.link, &t).ok());
        const std::string value = std::to_string(++marker);
        t.root().remove_attribute("Marker");
        t.root().append_attribute("Marker").set_value(value.c_str());
        ASSERT_TRUE(t.SaveFile(c.link).ok());
        struct stat st {};
        ASSERT_EQ(::lstat(c.link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
        Template back;
        ASSERT_TRUE(Template::LoadFile(real, &back).ok());
        EXPECT_STREQ(back.root().attribute("Marker").value(), value.c_str());
        EXPECT_EQ(qvtest::FileMode(real), 0640);
    }
    EXPECT_EQ(labeltest::ListFiles(tmp.Path("shared")), std::vector<std::string>{"label.fr3"});

    // A link to a template not made yet: the save creates it there.
    const std::string dangling = tmp.Path("ReportTbl/new.fr3");
    ASSERT_EQ(::symlink("../shared/new.fr3", dangling.c_str()), 0);
    ASSERT_TRUE(Template::NewLabel().SaveFile(dangling).ok());
    Template created;
    EXPECT_TRUE(Template::LoadFile(tmp.Path("shared/new.fr3"), &created).ok());

    // Links in a circle name no file: the save says so and writes nothing.
    const std::string a = tmp.Path("ReportTbl/a.fr3"), b = tmp.Path("ReportTbl/b.fr3");
    ASSERT_EQ(::symlink("b.fr3", a.c_str()), 0);
    ASSERT_EQ(::symlink("a.fr3", b.c_str()), 0);
    EXPECT_FALSE(Template::NewLabel().SaveFile(a).ok());
    struct stat st {};
    ASSERT_EQ(::lstat(a.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(TemplateNew, IsAnEmptyLabelWithBothVariables) {
    Template t = Template::NewLabel();
    report::LabelModel m;
    ASSERT_TRUE(report::BuildModel(t, &m).ok());
    ASSERT_EQ(m.pages.size(), 1u);
    EXPECT_EQ(m.pages[0].widthMm, 60);
    EXPECT_EQ(m.pages[0].heightMm, 40);
    EXPECT_TRUE(m.objects.empty());
    ASSERT_EQ(m.variables.size(), 2u);
    EXPECT_EQ(m.variables[0].name, "SN");
    EXPECT_EQ(m.variables[1].name, "Model");
    EXPECT_FALSE(m.hasScript);
    EXPECT_STREQ(t.root().attribute("PrintOptions.Printer").value(), "Default");
}

}  // namespace
