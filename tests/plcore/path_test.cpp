// Program folder and path translation: the station's "\" paths in GBK must
// reach the right file on Linux.
#include "pl/path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/temp_dir.h"

namespace {

using qvtest::Gbk;

// "昞" in GBK is 95 5C: its trail byte is the backslash.
constexpr char kTrail5C[] = "\x95\x5C";
constexpr char kTrail5CUtf8[] = "\xE6\x98\x9E";

TEST(NativePath, SeparatorsAndGbkNames) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"backslashes", "a\\b\\c.ini", "a/b/c.ini"},
        {"mixed", "a/b\\c", "a/b/c"},
        {"dot folder", ".\\Dump", "./Dump"},
        {"absolute", "/x\\y", "/x/y"},
        {"doubled separators", "a\\\\b//c", "a/b/c"},
        {"trailing separator", "a\\b\\", "a/b/"},
        {"trail byte 5C is no separator", std::string("d\\") + kTrail5C + "\\f",
         std::string("d/") + kTrail5CUtf8 + "/f"},
        {"GBK converted", "\xD6\xD0\xCE\xC4\\x", "\xE4\xB8\xAD\xE6\x96\x87/x"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pl::NativePath(c.in), c.out);
    }
}

TEST(NativePath, MissingComponentsMatchWithoutCase) {
    // Windows names are case-insensitive and the station's code spells its
    // folders freely ("conf", "Conf"); the existing spelling must be found.
    qvtest::TempDir tmp;
    ASSERT_EQ(::mkdir(tmp.Path("Conf").c_str(), 0755), 0);
    ASSERT_TRUE(qvtest::WriteFile(tmp.Path("Conf/Model.CONF"), "x"));

    EXPECT_EQ(pl::NativePath(tmp.path() + "\\conf\\model.conf"), tmp.Path("Conf/Model.CONF"));
    // A missing name keeps its spelling below the matched folder, so a new
    // file lands where the caller expects.
    EXPECT_EQ(pl::NativePath(tmp.path() + "\\CONF\\New.ini"), tmp.Path("Conf/New.ini"));
    // Nothing is matched below a folder that does not exist.
    EXPECT_EQ(pl::NativePath(tmp.path() + "\\none\\model.conf"), tmp.Path("none/model.conf"));
}

TEST(ModuleFileName, IsTheRunningExecutable) {
    std::string exe = pl::GetModuleFileName();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe[0], '/');
    EXPECT_NE(exe.find("plcore_tests"), std::string::npos) << exe;
    std::string dir = pl::GetModuleDir();
    EXPECT_EQ(exe.substr(0, dir.size() + 1), dir + "/");
    EXPECT_NE(dir.back(), '/');
    // An address inside the executable names the same file.
    EXPECT_EQ(pl::GetModuleFileName(reinterpret_cast<const void*>(&pl::GetModuleDir)), exe);
    EXPECT_TRUE(pl::CheckModulePath());
}

TEST(ModuleFileName, TestOverrideGivesAnotherFolder) {
    pl::test::SetModuleFileName(std::string("D:\\line\\") + kTrail5C + "\\station.exe");
    EXPECT_EQ(Gbk(pl::GetModuleDir()), Gbk(std::string("D:\\line\\") + kTrail5C));
    pl::test::SetModuleFileName("");
    EXPECT_NE(pl::GetModuleFileName().find("plcore_tests"), std::string::npos);
}

TEST(SafeFileNamePart, RefusesSeparatorsAndParent) {
    struct Case {
        std::string text;
        bool safe;
    };
    const Case cases[] = {
        {"model-A1", true},
        {"..", false},
        {"a..b", false},
        {"a/b", false},
        {"a\\b", false},
        {kTrail5C, true},
        {std::string("x\0y", 3), false},
        {"\xD6\xD0\xCE\xC4", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qvtest::DescribeGbk(c.text));
        EXPECT_EQ(pl::IsSafeFileNamePart(c.text), c.safe);
    }
}

}  // namespace
