// The identity-ownership store: which records are refused, the names'
// UTF-8 round trip, the order the upload thread takes rows in, the state
// update and the four counts.
#include "production/idbelongstore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pl/time.h"
#include "pl/utf8.h"
#include "production/sqlitedb.h"
#include "qvtest/gbk.h"
#include "records_fixture.h"

namespace {

using qvtest::Gbk;

// Each test starts in a fresh folder with the manual clock at 2024-06-03 09:00:00, so the database
// is missing until the first accepted insert and row IDs count up from 1. Rows go in through
// InsertIdBelongRecord, come out through QueryNextIdBelong and change through UpdateIdBelongState.
// The separate sqlite3 program looks at the stored bytes and sets states directly, so the store's
// reading code does not vouch for its own writing. Most rows come from one sample in which only
// the device ID varies.
SIDBelongInsert Record(std::string deviceId) {
    return {std::move(deviceId), "深圳装机商", "M001", "经销商'乙", "D002", "T9M-2", ""};
}

class IdBelongStoreTest : public records::RecordsTest {};

TEST_F(IdBelongStoreTest, RecordsWithoutKeyDataAreRefused) {
    struct Case {
        const char* name;
        SIDBelongInsert record;
        bool stored;
    } cases[] = {
        {"no device ID", {"", "n", "M1", "n", "D1", "T9", ""}, false},
        {"no maker code", {"SN1", "n", "", "n", "D1", "T9", ""}, false},
        {"no dealer code", {"SN1", "n", "M1", "n", "", "T9", ""}, false},
        {"no model", {"SN1", "n", "M1", "n", "D1", "", ""}, false},
        {"no names", {"SN2", "", "M1", "", "D1", "T9", ""}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InsertIdBelongRecord(1, c.record), c.stored);
    }
    // Id 1 belongs to SN2, the last case, so the four refused records used up no row number. Both
    // names may be empty; MakerName then reads back as empty text.
    EXPECT_EQ(records::Sqlite3(kIdBelongDb, "select Id, DeviceID, MakerName from Record"),
              "1|SN2|\n");
    // The refusal names three fields only, also when the model is missing.
    EXPECT_THAT(MainLog(), testing::HasSubstr("[2024-06-03 09:00:00] 1 = 插入ID归属数据失败 "
                                              "部分关键数据是空的，SN：SN1，装机商代码：M1，"
                                              "经销商代码：D1\r\n"));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(IdBelongStoreTest, NamesAreStoredInUtf8AndReadBackInGbk) {
    ASSERT_TRUE(InsertIdBelongRecord(0, Record("SN001")));
    // Hex shows the exact stored bytes, and the last column prints 1 because a new row's state is
    // NULL, not empty text. The quote in the dealer's name is stored once, although the logged
    // statement doubles it.
    EXPECT_EQ(records::Sqlite3(kIdBelongDb,
                               "select hex(MakerName), hex(DealerName), CreateTime, "
                               "UploadState is null from Record"),
              records::SqlHex(pl::U8(u8"深圳装机商")) + "|" +
                  records::SqlHex(pl::U8(u8"经销商'乙")) + "|2024-06-03 09:00:00|1\n");
    SIDBelongRecord row;
    ASSERT_TRUE(QueryNextIdBelong(0, row));
    EXPECT_EQ(row.Id, "1");
    EXPECT_EQ(Gbk(row.MakerName), Gbk("深圳装机商"));
    EXPECT_EQ(Gbk(row.DealerName), Gbk("经销商'乙"));
    EXPECT_EQ(row.MakerCode, "M001");
    EXPECT_EQ(row.DealerCode, "D002");
    EXPECT_EQ(row.DeviceID, "SN001");
    EXPECT_EQ(row.DeviceModel, "T9M-2");
    EXPECT_EQ(row.PID, "");
    // The log shows the statement with the names as the station reads them.
    EXPECT_THAT(Gbk(MainLog()),
                testing::Eq(Gbk(
                    "[2024-06-03 09:00:00] 0 = 插入ID归属数据成功 sql:insert into "
                    "Record(MakerName,MakerCode,DealerName,DealerCode,DeviceID,DeviceModel,PID,"
                    "CreateTime) values('深圳装机商','M001','经销商''乙','D002','SN001','T9M-2',"
                    "'','2024-06-03 09:00:00')\r\n")));
}

TEST_F(IdBelongStoreTest, UploadThreadTakesRowsNotYetUploadedInIdOrder) {
    // The temporary record lives until the call has returned, so the reference to it stays valid;
    // only the false result matters here.
    EXPECT_FALSE(QueryNextIdBelong(0, *std::make_unique<SIDBelongRecord>()));
    for (const char* id : {"A", "B", "C", "D", "E"}) {
        ASSERT_TRUE(InsertIdBelongRecord(0, Record(id)));
    }
    // States are set behind the store's back: rows 1 and 3 succeeded, 5 failed, 2 and 4 keep NULL.
    records::Sqlite3(kIdBelongDb, "update Record set UploadState='success' where Id in (1,3)");
    records::Sqlite3(kIdBelongDb, "update Record set UploadState='fail' where Id=5");
    struct Case {
        int lastId;
        // lastId itself is excluded. From 0 the search passes over uploaded row 1 and gives 2, and
        // from 4 it gives the failed row 5, so a failure is offered again. From 5 it finds nothing
        // and does not wrap round to rows 2 and 4, which still wait.
        const char* id;  // nullptr: none
    } cases[] = {{0, "2"}, {2, "4"}, {4, "5"}, {5, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastId);
        SIDBelongRecord row;
        EXPECT_EQ(QueryNextIdBelong(c.lastId, row), c.id != nullptr);
        if (c.id != nullptr) {
            EXPECT_EQ(row.Id, c.id);
        }
    }
}

TEST_F(IdBelongStoreTest, StateUpdateAndCountsFollowTheClock) {
    // Starting at -1 shows that the call sets the count to 0 even when it returns false.
    int count = -1;
    EXPECT_FALSE(CountUnuploaded(count));
    EXPECT_EQ(count, 0);
    for (int i = 1; i <= 6; ++i) {
        ASSERT_TRUE(InsertIdBelongRecord(0, Record("SN" + std::to_string(i))));
    }
    // Yesterday: 1 success, 2 fail. Today: 3 and 4 success; 5 and 6 wait.
    clock_.SetWall(pl::ManualClock::DefaultWall() - std::chrono::hours(24));
    ASSERT_TRUE(UpdateIdBelongState("1", "success", ""));
    ASSERT_TRUE(UpdateIdBelongState("2", "fail", "网络错误"));
    clock_.SetWall(pl::ManualClock::DefaultWall());
    ASSERT_TRUE(UpdateIdBelongState("3", "success", ""));
    ASSERT_TRUE(UpdateIdBelongState("4", "success", ""));
    EXPECT_EQ(
        records::Sqlite3(kIdBelongDb, "select Id, UploadState, UploadTime from Record where Id<=2"),
        "1|success|2024-06-02 09:00:00\n2|fail|2024-06-02 09:00:00\n");
    EXPECT_TRUE(CountUnuploaded(count));
    // Only rows 5 and 6, which have no state yet, are counted; failed row 2 is left out.
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(CountByState(count));
    // One matches failed row 2; three rows hold success by now.
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(CountTodayByState(count));
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(CountTodayByState2(count));
    // Only rows 3 and 4 carry today's date, so a count of 3 is not limited to today's uploads,
    // whatever the name says.
    EXPECT_EQ(count, 3);
    // A time whose date part only looks like today's to LIKE is not today.
    records::Sqlite3(kIdBelongDb, "update Record set UploadTime='2024_06_03 08:00:00' where Id=1");
    // Row 1 is a success, so the count would rise to 3 if its altered time passed for today.
    EXPECT_TRUE(CountTodayByState(count));
    EXPECT_EQ(count, 2);
    // After midnight nothing has been uploaded today yet.
    clock_.Advance(15 * 3600 * 1000);
    // 09:00 plus 15 hours is exactly 00:00:00 on 2024-06-04, the first second at which rows 3 and
    // 4 stop being today's.
    EXPECT_TRUE(CountTodayByState(count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(Boxes().empty());
}

}  // namespace
