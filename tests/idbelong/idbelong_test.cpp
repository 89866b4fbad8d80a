// The ownership settings a session loads, the ODM link check, today's
// passed count and the 4G list, as the operator and the files see them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "production/idbelongsettings.h"
#include "production/sqlitedb.h"
#include "qvtest/files.h"
#include "records_fixture.h"

namespace records {
namespace {

using ::testing::HasSubstr;

// Drives the functions through real files: a test writes the station's ini or database rows, makes
// the call, then checks the return value together with the main log, the message boxes and the
// files left behind. Expected dates and file names rest on the fixture's clock, which stands at
// 2024-06-03 until a test advances it.
class IdBelongTest : public RecordsTest {
  protected:
    void Station(const std::string& body) { ASSERT_TRUE(qvtest::WriteFile(IniPath(), body)); }
    // Binds the values as parameters, so punctuation in an ID is stored as it stands. The first
    // call also creates the database.
    void AddRecord(const std::string& devId, const std::string& result, const std::string& time) {
        SqliteDb db;
        ASSERT_TRUE(db.Insert(kTestRecordDb,
                              "insert into Record(DevID,TestResult,TestTime) values(?,?,?)",
                              {devId, result, time}));
    }
};

TEST_F(IdBelongTest, SettingsFollowTheSwitchAndTheLists) {
    struct Case {
        const char* name;
        const char* station;
        bool record;
        int remind;
        const char* makerName;
        const char* dealerName;
    };
    // The first case also shows that codes match their list keys in either letter case: M1 finds
    // "m1" and d7 finds "D7". In the second the reminder is 0, not the default of 200, because the
    // switch is off.
    const Case cases[] = {
        {"TRUE in capitals records",
         "[IPCChecParam]\r\nbRecordIDBelong=TRUE\r\nCurMakerCode=M1\r\n"
         "CurDealerCode=d7\r\nnRemindQTY=50\r\n[Maker]\r\nm1=厂一\r\n[Dealer]\r\nD7=店七\r\n",
         true, 50, "厂一", "店七"},
        {"yes is off and clears everything",
         "[IPCChecParam]\r\nbRecordIDBelong=yes\r\n"
         "CurMakerCode=M1\r\n[Maker]\r\nM1=厂一\r\n",
         false, 0, "", ""},
        {"missing switch records, unknown maker has no name, reminder default",
         "[IPCChecParam]\r\nCurMakerCode=M9\r\n[Maker]\r\nM1=厂一\r\n", true, 200, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station(c.station);
        const IdBelongSettings s = LoadIdBelongSettings();
        EXPECT_EQ(s.record, c.record);
        EXPECT_EQ(s.remindQty, c.remind);
        EXPECT_EQ(s.makerName, c.makerName);
        EXPECT_EQ(s.dealerName, c.dealerName);
        // CurMakerCode=M1 is set in the case that is off, so a code loaded regardless of the
        // switch would show here.
        if (!c.record) {
            EXPECT_TRUE(s.makerCode.empty() && s.dealerCode.empty());
        }
    }
    // The log covers all three loads, and the value 50 comes from the first.
    EXPECT_THAT(MainLog(), HasSubstr("装机商、经销商 弹窗确认提示频率(合格设备数) = 50"));
}

TEST_F(IdBelongTest, OdmLinkCheck) {
    // A value from before shows that the call clears the link when the switch is off, although the
    // ini still names one.
    std::string link = "old";
    Station("[IPCChecParam]\r\nbNeedODMAPP=false\r\nCurODMAPPLink=x\r\n");
    EXPECT_FALSE(CheckOdmAppLink(link));
    EXPECT_EQ(link, "");
    Station("[IPCChecParam]\r\nbNeedODMAPP=True\r\nCurODMAPPLink=  https://app.example/x  \r\n");
    EXPECT_TRUE(CheckOdmAppLink(link));
    EXPECT_EQ(link, "https://app.example/x");
    EXPECT_TRUE(Boxes().empty());
    Station("[IPCChecParam]\r\nbNeedODMAPP=true\r\nCurODMAPPLink=   \r\n");
    // The result follows the switch alone: a link of blanks is trimmed to nothing and still
    // returns true, and the box is what tells the operator.
    EXPECT_TRUE(CheckOdmAppLink(link));
    const std::vector<Box> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "当前选择的 ODM APP下载链接 为空，请检查 是否有误 再进行测试 !!!");
    EXPECT_EQ(boxes[0].caption, "");
}

TEST_F(IdBelongTest, PassedTodayCountsDistinctDevicesOnce) {
    // No database yet: -1, the channel line, and no file made.
    EXPECT_EQ(CountPassedToday(2), -1);
    EXPECT_THAT(MainLog(), HasSubstr("2 = 数据库 查询合格设备数量 失败"));
    struct stat st {};
    // The file must still be absent: a query that opened the database in create mode would leave
    // one behind.
    EXPECT_NE(::stat(Work(kTestRecordDb).c_str(), &st), 0);

    AddRecord("YESTERDAY1", "success", "2024-06-02 23:59:59");
    AddRecord("TOMORROW01", "success", "2024-06-04 00:00:00");
    AddRecord("FAILED0001", "fail", "2024-06-03 10:00:00");
    AddRecord("TWICE00001", "success", "2024-06-03 00:00:00");
    AddRecord("TWICE00001", "success", "2024-06-03 23:59:59");
    AddRecord("A#&&B:1#&&", "success", "2024-06-03 12:00:00");
    // TWICE00001 has rows at the day's first and last second and counts once, the ID with
    // punctuation is the other. The days on either side and the failed record are left out.
    EXPECT_EQ(CountPassedToday(0), 2);
}

TEST_F(IdBelongTest, FourGListDayFiles) {
    EXPECT_EQ(Save4GIccidLine(""), 0);
    EXPECT_TRUE(qvtest::AllFilesBelow(Work("Save4GICCIDDir")).empty());
    EXPECT_EQ(Save4GIccidLine("M1\tID1\tS1\t8986\t8612\t2024-06-03 09:00:00"), 1);
    EXPECT_EQ(Save4GIccidLine("M1\tID2\tS2\t8987\t8613\t2024-06-03 09:00:01"), 1);
    EXPECT_EQ(qvtest::ReadFile(Work("Save4GICCIDDir/2024-06-03_4GICCID.txt")).value_or(""),
              "M1\tID1\tS1\t8986\t8612\t2024-06-03 09:00:00\r\n"
              "M1\tID2\tS2\t8987\t8613\t2024-06-03 09:00:01\r\n");
    // A line the full disk cuts short is taken off again: the next one
    // stands on its own line.
    const std::string path = Work("Save4GICCIDDir/2024-06-03_4GICCID.txt");
    const std::string before = qvtest::ReadFile(path).value_or("");
    {
        // Ten more bytes fit, fewer than the line needs, so the write begins and stops partway.
        // The limit ends with this block, before the next save.
        FileSizeLimit full(before.size() + 10);
        EXPECT_EQ(Save4GIccidLine("M1\tID3\tS3\t8988\t8614\t2024-06-03 09:00:02"), -1);
    }
    EXPECT_EQ(qvtest::ReadFile(path).value_or(""), before);
    EXPECT_EQ(Save4GIccidLine("M1\tID4"), 1);
    EXPECT_EQ(qvtest::ReadFile(path).value_or(""), before + "M1\tID4\r\n");
    // One day in milliseconds. The next line holds no date, so the file name can only come from
    // the clock.
    clock_.Advance(24ull * 3600 * 1000);
    EXPECT_EQ(Save4GIccidLine("next day"), 1);
    EXPECT_EQ(qvtest::ReadFile(Work("Save4GICCIDDir/2024-06-04_4GICCID.txt")).value_or(""),
              "next day\r\n");
}

TEST_F(IdBelongTest, MakerDealerChangeWritesTheDayFileAndTells) {
    Station(
        "[IPCChecParam]\r\nbRecordIDBelong=true\r\nCurMakerCode=M1\r\nCurDealerCode=D1\r\n"
        "[Maker]\r\nM1=厂一\r\nM2=厂二\r\n[Dealer]\r\nD1=店一\r\n");
    IdBelongSettings current = LoadIdBelongSettings();
    // Nothing in the ini has changed since the load, so the call reports no change and shows no
    // box.
    EXPECT_FALSE(RecordMakerDealerChange(0, current));
    EXPECT_TRUE(Boxes().empty());

    Station(
        "[IPCChecParam]\r\nbRecordIDBelong=true\r\nCurMakerCode=M2\r\nCurDealerCode=D1\r\n"
        "[Maker]\r\nM1=厂一\r\nM2=厂二\r\n[Dealer]\r\nD1=店一\r\n");
    // The call compares the ini with current and then updates current in place. The box names both
    // settings, so the old ones have to be kept until its text is built.
    EXPECT_TRUE(RecordMakerDealerChange(0, current));
    EXPECT_EQ(current.makerCode, "M2");
    EXPECT_EQ(current.makerName, "厂二");
    // The day file is empty, its name carrying date, maker and dealer code. The fallback "missing"
    // tells an absent file from an empty one.
    EXPECT_EQ(qvtest::ReadFile(Work("IDBelong/20240603-M2-D1.txt")).value_or("missing"), "");
    const std::vector<Box> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "当前装机商与经销商已更改 ! \r\n\r\n    上一次设置 >> 装机商:厂一 (M1)   经销商:店一 "
              "(D1) \r\n\r\n   当前的设置 >> 装机商:厂二 (M2)   经销商:店一 (D1) ");
    EXPECT_EQ(boxes[0].caption, "");
}

}  // namespace
}  // namespace records
