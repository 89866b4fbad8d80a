// The test-record store: the DevType word, the rows a passed camera with a
// factory reset leaves, and the log line of a failed insert.
#include "production/testrecord.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pl/profile.h"
#include "pl/utf8.h"
#include "production/sqlitedb.h"
#include "qvtest/gbk.h"
#include "records_fixture.h"

namespace {

using qvtest::Gbk;

TEST(DevTypeWord, FollowsTheStationTypeTable) {
    // Under index 1, 4G and Wire_Wireless have their own words, and the other types tried, even an
    // empty one, give Wire_Dev. Wireless_Panoramic turns into a lower-case word under 0 but passes
    // unchanged under 2. The odd letter case is part of the expected value.
    struct Case {
        int index;
        std::string configured;
        std::string word;
    } cases[] = {
        {0, "Wireless_Panoramic", "wireless_panoramic_Dev"},
        {1, "4G", "4G_Dev"},
        {1, "Wire_Wireless", "Wire_wireless_Dev"},
        {1, "Wireless", "Wire_Dev"},
        {1, "", "Wire_Dev"},
        {2, "Wireless", "Wireless_Dev"},
        {0, "Wireless", "Wireless_Dev"},
        {2, "Wireless_Panoramic", "Wireless_Panoramic"},
        {2, "T9M-2", "T9M-2"},
        {2, "", ""},
        {-1, "4G", "4G"},
        // The configured type is UTF-8 and is stored in GBK.
        {2, pl::U8(u8"全景机"), "全景机"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + c.configured);
        EXPECT_EQ(Gbk(DevTypeWord(c.index, c.configured)), Gbk(c.word));
    }
}

class TestRecordTest : public records::RecordsTest {
  protected:
    // The extended ID is left empty, as it is before the factory reset. The window index 2 is the
    // number at the start of the log line, and the row's time comes from the fixture's clock.
    SessionFields Session() {
        SessionFields s;
        s.windowIndex = 2;
        s.iniPath = IniPath();
        s.programDir = Work();
        s.serialNumber = "VN0012345678";
        s.model = "T9M-2";
        s.firmwareVersion = "V5.1.0";
        s.wiredMac = "00:11:22:33:44:55";
        s.wirelessMac = "66:77:88:99:AA:BB";
        s.deviceTypeIndex = 2;
        return s;
    }
};

TEST_F(TestRecordTest, PassedCameraWithFactoryResetLeavesTwoRows) {
    // The type is read from the ini file at insert time; with device type index 2, "Wireless"
    // becomes the Wireless_Dev in the first column.
    ASSERT_TRUE(pl::WriteProfileString(IniPath(), "IPCChecParam", "sDevType", "Wireless"));
    SessionFields s = Session();
    ASSERT_TRUE(InsertTestRecord(s, "wait factory reset"));
    // 42,000 milliseconds move the second row from 09:00:00 to 09:00:42.
    clock_.Advance(42'000);
    s.extendId = "E30001A1_0012345678";
    ASSERT_TRUE(InsertTestRecord(s, "success"));
    EXPECT_EQ(records::Sqlite3(kTestRecordDb, "select * from Record order by rowid"),
              "Wireless_Dev|T9M-2|00:11:22:33:44:55|66:77:88:99:AA:BB|V5.1.0|VN0012345678||"
              "wait factory reset|2024-06-03 09:00:00\n"
              "Wireless_Dev|T9M-2|00:11:22:33:44:55|66:77:88:99:AA:BB|V5.1.0|VN0012345678|"
              "E30001A1_0012345678|success|2024-06-03 09:00:42\n");
    // An empty extended ID is stored as "", not NULL.
    EXPECT_EQ(records::Sqlite3(kTestRecordDb, "select count(*) from Record where Extend_ID=''"),
              "1\n");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(TestRecordTest, FailedInsertIsLoggedWithItsValues) {
    // The file exists and has a table, just not Record, so the insert creates nothing and fails.
    records::Sqlite3(Work(kTestRecordDb), "create table other(x)");
    SessionFields s = Session();
    s.model = "O'Neil";
    EXPECT_FALSE(InsertTestRecord(s, "fail"));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Gbk(Boxes()[0].text), Gbk("数据库插入失败,错误信息:no such table: Record"));
    // The log shows the statement with its values filled in and quotes doubled, so O'Neil reads
    // 'O''Neil'. DevType is empty because this test writes no sDevType to the ini file.
    EXPECT_EQ(Gbk(MainLog()),
              Gbk("[2024-06-03 09:00:00] 2 = 插入测试信息数据失败 sql:insert into "
                  "Record(DevType,DevModel,WireMAC,WirelessMAC,FirmwareVersion,DevID,Extend_ID,"
                  "TestResult,TestTime) values('','O''Neil','00:11:22:33:44:55','66:77:88:99:AA:"
                  "BB','V5.1.0','VN0012345678','','fail','2024-06-03 09:00:00')\r\n"));
}

}  // namespace
