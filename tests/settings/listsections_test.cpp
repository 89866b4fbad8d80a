// Entries the program adds to [Maker], [Dealer] and [ODMAppLink]: names come
// from the installer-tool platform, so a name must never add a key or a
// section to the file, and an entry already there is not overwritten.
#include "settings/listsections.h"

#include <gtest/gtest.h>

#include "pl/profile.h"
#include "qvtest/gbk.h"
#include "settings/stationini.h"
#include "station_test.h"

namespace {

using namespace cfg;
using qvtest::Gbk;
using settingstest::StationTest;

// Checks what AppendListEntry and SetListEntry do to a list section of the station's ini file, and
// what the list readers then return. The two write tests start from the text below in a temporary
// Quorvex.ini and compare both the returned code and the stored bytes or entries. The append test
// is a table whose rows are independent of each other, while the edit test makes three writes in a
// row that build on one another. The last test covers a list with nothing in it.
constexpr char kFile[] =
    "[Maker]\r\nM001=华南装机商\r\n\r\n[Dealer]\r\nD001=华东经销商\r\n\r\n"
    "[ODMAppLink]\r\nAppOne=https://app.example.invalid/one\r\n\r\n[PDeviceType]\r\n0=IPC\r\n";

TEST_F(StationTest, AppendCleansOutsideTextsAndRefusesBadKeys) {
    struct Case {
        const char* name;
        const ListSection& list;
        std::string key;
        std::string value;
        int result;
        const char* line;  // the line that must now be in the file, or nullptr
    };
    // clang-format off
    const Case cases[] = {
        {"new maker", Maker::kList, "M002", "华北装机商", kListAppended, "\r\nM002=华北装机商\r\n"},
        {"line breaks in a name", Dealer::kList, "D002", "经销商\r\n[Maker]\r\nM009=x",
         kListAppended, "\r\nD002=经销商[Maker]M009=x\r\n"},
        {"NUL in a name", Dealer::kList, "D003", std::string("ab\0cd", 5), kListAppended,
         "\r\nD003=abcd\r\n"},
        {"line break in a code", Maker::kList, "M0\r\n03", "三号", kListAppended,
         "\r\nM003=三号\r\n"},
        {"code with \"=\"", Maker::kList, "M=4", "四号", kListKeyRefused, nullptr},
        {"code that is a comment", Maker::kList, ";M5", "五号", kListKeyRefused, nullptr},
        {"code that is a section", Maker::kList, "[IPCChecParam]", "x", kListKeyRefused, nullptr},
        {"blank code", Dealer::kList, " \r\n ", "x", kListKeyRefused, nullptr},
        {"code already listed, other case", Maker::kList, "m001", "另一个名字", kListUnchanged,
         "\r\nM001=华南装机商\r\n"},
        {"list the program never writes", PDeviceType::kList, "9", "x", kListNotWritable, nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same text is written again for each row, so no row sees what an earlier one
        // appended.
        ASSERT_TRUE(WriteIni(kFile));
        const std::vector<std::string> sectionsBefore = pl::ProfileSectionNames(IniPath());
        EXPECT_EQ(AppendListEntry(c.list, c.key, c.value), c.result);
        if (c.line != nullptr) {
            // The expected line starts and ends with CR LF, so only a whole line matches. For the
            // code "M0\r\n03" this shows that the break was dropped and the key became M003.
            EXPECT_NE(Ini().find(c.line), std::string::npos) << qvtest::DescribeGbk(Ini());
        }
        if (c.result != kListAppended) {
            // Refused, unchanged and not writable all mean that not one byte of the file moved.
            EXPECT_EQ(Ini(), kFile);
        }
        EXPECT_EQ(pl::ProfileSectionNames(IniPath()), sectionsBefore);
    }
}

TEST_F(StationTest, SetListEntryEditsAnAppLink) {
    ASSERT_TRUE(WriteIni(kFile));
    EXPECT_EQ(SetListEntry(ODMAppLink::kList, "appone", "https://app.example.invalid/new"),
              kListReplaced);
    // The previous call already stored this value, so a second write of it reports no change.
    EXPECT_EQ(SetListEntry(ODMAppLink::kList, "AppOne", "https://app.example.invalid/new"),
              kListUnchanged);
    // The blanks around this address are gone when it is read back below.
    EXPECT_EQ(SetListEntry(ODMAppLink::kList, "应用二", " https://app.example.invalid/two "),
              kListAppended);
    const std::vector<ListEntry> apps = ReadListEntries(ODMAppLink::kList);
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].key, "AppOne");  // the file's spelling stays
    EXPECT_EQ(apps[0].value, "https://app.example.invalid/new");
    EXPECT_EQ(Gbk(apps[1].key), Gbk("应用二"));
    EXPECT_EQ(apps[1].value, "https://app.example.invalid/two");
    EXPECT_EQ(ReadListItems(ODMAppLink::kList), (std::vector<std::string>{"AppOne", "应用二"}));
}

TEST_F(StationTest, MissingListIsEmpty) {
    // No ini file has been written at this point, so a missing file reads as an empty list too.
    EXPECT_TRUE(ReadListItems(Maker::kList).empty());
    ASSERT_TRUE(WriteIni("[Maker]\r\n\r\n; only a comment\r\n[Dealer]\r\n"));
    EXPECT_TRUE(ReadListItems(Maker::kList).empty());
    EXPECT_TRUE(ReadListItems(Dealer::kList).empty());
}

}  // namespace
