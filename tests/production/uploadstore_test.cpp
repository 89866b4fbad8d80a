// UploadStore against real files: what Init makes and leaves alone, the
// result codes of the row operations, and a store whose files fail.
#include "production/uploadstore.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "records_fixture.h"

namespace {

using qvtest::Gbk;
using testing::HasSubstr;

// Descriptors of this process open on files of `folder`.
int OpenFilesBelow(const std::string& folder) {
    // Each entry of /proc/self/fd is a link to the open file, and its target is compared with the
    // start of the folder path. The tests use the count to show that a store call left no database
    // handle open.
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d)) {
            // readlink writes no terminating zero, so the buffer is cleared first and its last
            // byte is kept out of the call.
            char target[4096] = {};
            std::string link = std::string("/proc/self/fd/") + e->d_name;
            // The entries "." and ".." are folders and not links, so readlink fails on them and
            // they are not counted.
            if (::readlink(link.c_str(), target, sizeof target - 1) > 0 &&
                std::string(target).rfind(folder, 0) == 0) {
                ++n;
            }
        }
        ::closedir(d);
    }
    return n;
}

class UploadStoreTest : public records::RecordsTest {};

TEST_F(UploadStoreTest, InitMakesMissingFilesAndLeavesPresentOnesAlone) {
    UploadStore store;
    EXPECT_EQ(store.Init(), 1);
    EXPECT_EQ(OpenFilesBelow(Work()), 0);
    EXPECT_EQ(records::Sqlite3(kUploadFailedDb, ".tables"), "UploadFailed\n");
    EXPECT_EQ(records::Sqlite3(kUploadDataDb, ".tables"), "UploadData\n");

    // Present files are not opened, let alone changed or checked.
    ASSERT_EQ(::unlink(kUploadDataDb), 0);
    // The file now holds the wrong table on purpose. A repair or a check by Init or CreateTables
    // would show as a changed file or another result code, yet both still return 1.
    records::Sqlite3(Work(kUploadDataDb), "create table other(x)");
    const std::string data = qvtest::ReadFile(Work(kUploadDataDb)).value();
    const std::string failed = qvtest::ReadFile(Work(kUploadFailedDb)).value();
    struct stat before {};
    ASSERT_EQ(::stat(kUploadDataDb, &before), 0);
    EXPECT_EQ(store.Init(), 1);
    EXPECT_EQ(store.CreateTables(), 1);
    struct stat after {};
    ASSERT_EQ(::stat(kUploadDataDb, &after), 0);
    EXPECT_EQ(qvtest::ReadFile(Work(kUploadDataDb)), data);
    EXPECT_EQ(qvtest::ReadFile(Work(kUploadFailedDb)), failed);
    // The time stamp catches a rewrite with identical bytes, which the content comparison would
    // miss.
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(records::Sqlite3(kUploadDataDb, ".tables"), "other\n");
    EXPECT_EQ(OpenFilesBelow(Work()), 0);
}

// An empty file (an open that never wrote) holds no table yet: Init gives it
// one, as it does a missing file.
TEST_F(UploadStoreTest, InitGivesAnEmptyFileItsTable) {
    ASSERT_TRUE(qvtest::WriteFile(Work(kUploadDataDb), ""));
    ASSERT_TRUE(qvtest::WriteFile(Work(kUploadFailedDb), ""));
    UploadStore store;
    EXPECT_EQ(store.Init(), 1);
    EXPECT_EQ(records::Sqlite3(kUploadFailedDb, ".tables"), "UploadFailed\n");
    EXPECT_EQ(records::Sqlite3(kUploadDataDb, ".tables"), "UploadData\n");
    EXPECT_EQ(OpenFilesBelow(Work()), 0);
    EXPECT_EQ(MainLog(), "");
}

TEST_F(UploadStoreTest, RowOperationsReturnTheirCodes) {
    UploadStore store;
    ASSERT_EQ(store.Init(), 1);
    // An empty serial number touches nothing: the store is not even open.
    EXPECT_EQ(store.InsertData("", "x", true), 0);
    EXPECT_EQ(store.InsertFailed("", "x"), 0);
    EXPECT_EQ(store.DeleteFailed(""), 0);
    EXPECT_EQ(MainLog(), "");

    // Index 1 is the file of failed uploads and index 0 the one that takes InsertData. Each has to
    // be opened before its row calls, and opening it again while open still returns true.
    ASSERT_TRUE(store.OpenDb(1));
    ASSERT_TRUE(store.OpenDb(1));  // no second transaction
    // 0 means that there are no rows, and 1 further down that there are some. Inserts and deletes
    // use other codes: 4 when done, 3 when the statement failed, 0 when the serial number was
    // empty.
    EXPECT_EQ(store.ListFailed(), 0);
    EXPECT_EQ(store.InsertFailed("SN2", "ProductionApi/a?sn=SN2"), 4);
    EXPECT_EQ(store.InsertFailed("SN1", "ProductionApi/a?sn=SN1"), 4);
    EXPECT_EQ(store.InsertFailed("SN3", "ProductionApi/a?sn=SN3&x='1'"), 4);
    EXPECT_EQ(store.CountFailed("SN1"), 1);
    EXPECT_EQ(store.CountFailed("SN9"), 0);
    EXPECT_EQ(store.UpdateFailed("SN1", "ProductionApi/b?sn=SN1"), 1);
    EXPECT_EQ(store.DeleteFailed("SN2"), 4);
    EXPECT_EQ(store.ListFailed(), 1);
    // Both lists start with a stale entry to show that LoadFailed clears them before filling. The
    // same index in both belongs to one row, so they must stay in step.
    std::vector<std::string> serials = {"stale"}, texts = {"stale"};
    EXPECT_EQ(store.LoadFailed(serials, texts), 1);
    EXPECT_THAT(serials, testing::ElementsAre("SN1", "SN3"));
    EXPECT_THAT(texts,
                testing::ElementsAre("ProductionApi/b?sn=SN1", "ProductionApi/a?sn=SN3&x='1'"));
    // The batch is one transaction, so the CLI checks wait until both files are closed; before
    // that another process would not see the rows.
    EXPECT_TRUE(store.CloseDb(1));

    ASSERT_TRUE(store.OpenDb(0));
    // The flag is stored as a word: true becomes Success and false becomes Failed. The clock then
    // moves 61,000 milliseconds, which puts the second row at 09:01:01.
    EXPECT_EQ(store.InsertData("SN1", "ProductionApi/a?sn=SN1", true), 4);
    clock_.Advance(61'000);
    EXPECT_EQ(store.InsertData("SN2", "ProductionApi/a?sn=SN2", false), 4);
    EXPECT_TRUE(store.CloseDb(0));
    EXPECT_EQ(records::Sqlite3(kUploadDataDb, "select * from UploadData"),
              "SN1|ProductionApi/a?sn=SN1|Success|2024-06-03 09:00:00\n"
              "SN2|ProductionApi/a?sn=SN2|Failed|2024-06-03 09:01:01\n");
    // Three failed uploads were added and one deleted, which leaves 2. The InsertData call for a
    // failed upload adds nothing here.
    EXPECT_EQ(records::Sqlite3(kUploadFailedDb, "select count(*) from UploadFailed"), "2\n");
    EXPECT_EQ(OpenFilesBelow(Work()), 0);
    EXPECT_EQ(MainLog(), "");
}

// A store file gone since start-up (Init only makes missing files) comes
// back with its table when a batch opens it: a file without its table would
// fail every later row, after a restart too.
TEST_F(UploadStoreTest, BatchOnAFileGoneSinceStartUpMakesItWithItsTable) {
    UploadStore store;
    ASSERT_EQ(store.Init(), 1);
    ASSERT_EQ(::unlink(kUploadDataDb), 0);
    ASSERT_EQ(::unlink(kUploadFailedDb), 0);
    // Both batches are open at the same time, each on its own file, so closing one must not end
    // the other.
    ASSERT_TRUE(store.OpenDb(0));
    ASSERT_TRUE(store.OpenDb(1));
    EXPECT_EQ(store.InsertData("SN1", "ProductionApi/a?sn=SN1", true), 4);
    EXPECT_EQ(store.InsertFailed("SN1", "ProductionApi/a?sn=SN1"), 4);
    EXPECT_TRUE(store.CloseDb(0));
    EXPECT_TRUE(store.CloseDb(1));
    EXPECT_EQ(records::Sqlite3(kUploadDataDb, "select RecordSN from UploadData"), "SN1\n");
    EXPECT_EQ(records::Sqlite3(kUploadFailedDb, "select RecordSN from UploadFailed"), "SN1\n");
    EXPECT_EQ(MainLog(), "");
}

TEST_F(UploadStoreTest, FailedStatementsGiveFailureCodesAndLogLines) {
    // Files without their tables.
    records::Sqlite3(Work(kUploadFailedDb), "create table other(x)");
    records::Sqlite3(Work(kUploadDataDb), "create table other(x)");
    UploadStore store;
    // Opening works on a file that lacks its table; the missing table shows only when a statement
    // runs.
    ASSERT_TRUE(store.OpenDb(0));
    ASSERT_TRUE(store.OpenDb(1));
    EXPECT_EQ(store.InsertData("SN1", "a'b", true), 3);
    EXPECT_EQ(store.InsertFailed("SN1", "t"), 3);
    EXPECT_EQ(store.DeleteFailed("SN1"), 3);
    // A failed update gives 0, not the 3 of inserts and deletes.
    EXPECT_EQ(store.UpdateFailed("SN1", "t"), 0);
    // A failed count gives 1, the same value as one row found. The log and LastError are what tell
    // the two apart.
    EXPECT_EQ(store.CountFailed("SN1"), 1);  // cannot be prepared
    EXPECT_EQ(store.ListFailed(), 0);
    std::vector<std::string> serials, texts;
    EXPECT_EQ(store.LoadFailed(serials, texts), 0);
    // LastError keeps SQLite's text from the failed statement before it, here the one of
    // LoadFailed.
    EXPECT_EQ(store.LastError(), "no such table: UploadFailed");
    EXPECT_TRUE(store.CloseDb(0));
    EXPECT_TRUE(store.CloseDb(1));
    const std::string log = MainLog();
    // Each line holds the statement with its values filled in and quotes doubled, then " = " and
    // the reason. It can be matched to the row that was not stored.
    EXPECT_THAT(log, HasSubstr("] insert into UploadData(RecordSN,ResultData,TestResult,"
                               "WriteTime) values('SN1','a''b','Success','2024-06-03 "
                               "09:00:00') = no such table: UploadData\r\n"));
    EXPECT_THAT(log, HasSubstr("] select count(*) from UploadFailed where RecordSN='SN1' = no "
                               "such table: UploadFailed\r\n"));

    // A closed store: the same codes, and a line that says why.
    EXPECT_EQ(store.InsertData("SN1", "t", true), 3);
    EXPECT_EQ(store.UpdateFailed("SN1", "t"), 0);
    EXPECT_EQ(store.CountFailed("SN1"), 1);
    EXPECT_EQ(store.ListFailed(), 0);
    // A null handle gives -1, the same as a query that yields no row.
    EXPECT_EQ(store.QueryInt(nullptr, "select 1"), -1);
    EXPECT_THAT(MainLog(), HasSubstr("values('SN1','t','Success','2024-06-03 09:00:00') = "
                                     "数据库未打开\r\n"));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(UploadStoreTest, UnopenableFileFailsCleanly) {
    // A folder stands where the file should be.
    ASSERT_EQ(::mkdir(kUploadDataDb, 0755), 0);
    UploadStore store;
    // Init makes only what is missing, and a folder under the name counts as present. The failure
    // therefore first shows in OpenDb.
    EXPECT_EQ(store.Init(), 1);
    EXPECT_FALSE(store.OpenDb(0));
    EXPECT_EQ(store.InsertData("SN1", "t", true), 3);
    // Closing a file that never opened still returns true, so a caller can close without checking
    // the open first.
    EXPECT_TRUE(store.CloseDb(0));
    EXPECT_THAT(MainLog(), HasSubstr("打开UploadData.db失败 = "));
    EXPECT_EQ(OpenFilesBelow(Work()), 0);

    // A table that cannot be made: -2, logged, nothing left open or behind.
    ASSERT_EQ(::unlink(kUploadFailedDb), 0);
    // CreateTables skips files that exist, so UploadFailed.db had to be removed first. The folder
    // takes the name of the temporary file's journal, and SQLite cannot write the table.
    ASSERT_EQ(::mkdir("UploadFailed.db-creating-journal", 0755), 0);
    EXPECT_EQ(store.CreateTables(), -2);
    EXPECT_THAT(MainLog(), HasSubstr("修复SNConsumption.db失败，失败信息如下 = "));
    EXPECT_FALSE(qvtest::ReadFile(Work(kUploadFailedDb)).has_value());
    EXPECT_EQ(OpenFilesBelow(Work()), 0);
}

TEST_F(UploadStoreTest, QueryIntKeepsTheLastRowsFirstColumn) {
    // QueryInt works on the handle it is given, so the store needs no Init here, and the caller
    // still has to close the handle.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    UploadStore store;
    // Each row overwrites the one before it: 5 is read first, then 7, and 7 is returned. No row
    // and a statement that cannot be prepared both leave -1.
    EXPECT_EQ(store.QueryInt(db, "select 5 union all select 7"), 7);
    EXPECT_EQ(store.QueryInt(db, "select 5 where 0"), -1);
    EXPECT_EQ(store.QueryInt(db, "select from"), -1);
    sqlite3_close(db);
}

TEST(SessionStaticObject, IsOneStoreWithItsLock) {
    EXPECT_EQ(&SessionStaticObject(), &SessionStaticObject());
    // The lock is taken through one call of UploadStoreLock and checked through another, so the
    // check holds only if both return the same mutex. It is released at the end of the test.
    pl::Lock<pl::Mutex> lock(UploadStoreLock());
    EXPECT_TRUE(UploadStoreLock().IsHeldByCurrentThread());
}

}  // namespace
