// SqliteDb against real SQLite files and the sqlite3 CLI: the tables the
// first insert creates, the result text, missing, table-less, locked and
// damaged files, and the boxes each failure shows.
#include "production/sqlitedb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "production/uploadstore.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "records_fixture.h"

namespace {

using qvtest::Gbk;
using records::Box;

// The nine placeholders take their values by position from the list TestRow builds, so the column
// order here and the order there must change together. A count that does not match is a failure of
// its own, as the Update without values shows further down.
constexpr char kInsertTest[] =
    "insert into Record(DevType,DevModel,WireMAC,WirelessMAC,FirmwareVersion,DevID,Extend_ID,"
    "TestResult,TestTime) values(?,?,?,?,?,?,?,?,?)";

// Only DevID varies between rows. Both MAC columns and Extend_ID are empty strings, and
// ValuesComeBackByteExact counts on that to tell "" from NULL.
SqlValues TestRow(const std::string& devId) {
    return {"Wire_Dev", "T9M-2", "", "", "V1", devId, "", "success", "2024-06-03 09:00:00"};
}

// The tests use bare file names and Work() paths for the same file, so they need Work() to be the
// current folder while they run.
class SqliteDbTest : public records::RecordsTest {
  protected:
    // Copies the texts in the order of Boxes(), so an ElementsAre on the result checks the number
    // of boxes and their order at once.
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const Box& b : Boxes()) {
            texts.push_back(b.text);
        }
        return texts;
    }
};

// The stored schema must be what SQLite makes of the exact statements the
// station's files were always created with (SQLite rewrites the head and
// drops the ";", so the reference comes from the CLI, not the literal).
TEST_F(SqliteDbTest, FirstInsertCreatesTheTableItsNameAsksFor) {
    // Odd spacing inside the column list is part of the expected result: SQLite stores that part
    // of the statement as written, and .schema prints it back. Tidying a blank in one of these
    // literals would make the comparison fail.
    const std::string testRecord =
        "CREATE TABLE  Record(DevType  CHAR(20),DevModel CHAR(20),WireMAC  CHAR(20),WirelessMAC  "
        "CHAR(20),FirmwareVersion CHAR(20),DevID CHAR(20),Extend_ID CHAR(20),TestResult "
        "CHAR(20),TestTime  CHAR(20));";
    const std::string idBelong =
        "CREATE TABLE  Record(Id integer primary key autoincrement,MakerName CHAR(50),MakerCode "
        "CHAR(10),DealerName CHAR(50),DealerCode CHAR(10),DeviceID CHAR(50),DeviceModel "
        "CHAR(30),PID CHAR(30),CreateTime CHAR(20),UploadState CHAR(20),UploadTime "
        "CHAR(20),UploadErrorDesc CHAR(200));";
    const std::string serials =
        "create table if not exists snrecord(id integer primary key autoincrement,usn "
        "varchar(20));";
    const std::string uploadFailed =
        "create table if not exists UploadFailed(RecordSN varchar(30),ResultData char(1024));";
    const std::string uploadData =
        "create table if not exists UploadData(RecordSN varchar(30),ResultData "
        "char(1024),TestResult char (10),WriteTime smalldatetime);";
    // The file name alone decides which table is made. Station_Other.db, which has neither special
    // part in its name, gets the test-record table; the last name holds both the IDBelong and the
    // SN part and gets the serial table, so the SN part wins.
    struct Case {
        const char* file;
        const char* insert;
        SqlValues values;
        std::string create;
    } cases[] = {
        {"Recode_TestInfo.db", kInsertTest, TestRow("A1"), testRecord},
        {"Recode_IDBelong.db", "insert into Record(DeviceID) values(?)", {"A1"}, idBelong},
        {"VornIPC_SN_sql.db", "insert into snrecord(usn) values(?)", {"A1"}, serials},
        {"Station_Other.db", kInsertTest, TestRow("A1"), testRecord},
        {"x_Recode_IDBelong_VornIPC_SN_sql.db",
         "insert into snrecord(usn) values(?)",
         {"A1"},
         serials},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SqliteDb db;
        // This insert has to make the file, the table and the row by itself. The CLI builds the
        // reference file only afterwards, under a different name, so the two cannot affect each
        // other.
        ASSERT_TRUE(db.Insert(c.file, c.insert, c.values));
        const std::string ref = Work(std::string("ref-") + c.file);
        records::Sqlite3(ref, c.create);
        EXPECT_EQ(records::Sqlite3(c.file, ".schema"), records::Sqlite3(ref, ".schema"));
        // The pattern matches every name, so this counts all schema entries. An autoincrement key
        // makes SQLite add its own sqlite_sequence table, which gives 2; the test-record table has
        // no such key and no index, which leaves 1.
        EXPECT_EQ(records::Sqlite3(c.file,
                                   "select count(*) from sqlite_master where name like "
                                   "'%'"),
                  c.create.find("autoincrement") != std::string::npos ? "2\n" : "1\n");
    }
    // The two upload files get their tables from UploadStore::Init and not from an insert through
    // SqliteDb, so they are checked apart from the cases above.
    UploadStore store;
    EXPECT_EQ(store.Init(), 1);
    for (auto [file, create] :
         {std::pair{kUploadFailedDb, uploadFailed}, std::pair{kUploadDataDb, uploadData}}) {
        const std::string ref = Work(std::string("ref-") + file);
        records::Sqlite3(ref, create);
        EXPECT_EQ(records::Sqlite3(file, ".schema"), records::Sqlite3(ref, ".schema")) << file;
    }
    EXPECT_TRUE(Boxes().empty());
    // No leftover of the creation beside the files.
    EXPECT_FALSE(qvtest::ReadFile(Work("Recode_TestInfo.db-creating")).has_value());
}

TEST_F(SqliteDbTest, QueryTextHasNameColonValueHashPerColumnAndAmpersandsPerRow) {
    SqliteDb db;
    // The autoincrement key numbers the rows 1 to 7, with X1 to X6 in the first six and ABC in the
    // seventh. The cases below select by these ids: Id<=5 counts five rows, and Id>=6 leaves 6 and
    // 7.
    for (int i = 1; i <= 7; ++i) {
        ASSERT_TRUE(db.Insert(kIdBelongDb, "insert into Record(DeviceID) values(?)",
                              {i == 7 ? "ABC" : "X" + std::to_string(i)}));
    }
    // An alias replaces the column name in the text. NULL comes out as an empty value,
    // "UploadState:#&&", so a caller who must tell NULL from "" needs QueryRows. The ids are
    // passed as strings, and the integer affinity of Id lets SQLite compare "5" as a number.
    struct Case {
        const char* name;
        const char* select;
        SqlValues values;
        std::string text;
    } cases[] = {
        {"count alias", "select count(Id) as num from Record where Id<=?", {"5"}, "num:5#&&"},
        {"two columns", "select Id,DeviceID from Record where Id=?", {"7"}, "Id:7#DeviceID:ABC#&&"},
        {"NULL", "select UploadState from Record where Id=?", {"1"}, "UploadState:#&&"},
        {"two rows", "select Id from Record where Id>=? order by Id", {"6"}, "Id:6#&&Id:7#&&"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text starts non-empty to show that Query appends to its output and does not clear it
        // first.
        std::string text = "before|";
        EXPECT_TRUE(db.Query(kIdBelongDb, c.select, c.values, text));
        EXPECT_EQ(text, "before|" + c.text);
    }
    // No matching row gives false as well, with the output untouched and no box. False alone
    // therefore does not mean that the statement failed.
    std::string text = "kept";
    EXPECT_FALSE(db.Query(kIdBelongDb, "select Id from Record where Id=?", {"99"}, text));
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(Boxes().empty());
}

// For queries, updates and deletes a missing file is plain false, with the outputs left as they
// were. Insert is the call that may create a file, so it is given a null file name and then a null
// statement here, and must stop before it makes anything.
TEST_F(SqliteDbTest, MissingFileGivesFalseWithoutFileOrBox) {
    SqliteDb db;
    std::string text = "kept";
    std::vector<SqlRow> rows;
    EXPECT_FALSE(db.Query(kTestRecordDb, "select * from Record", {}, text));
    EXPECT_FALSE(db.QueryRows(kTestRecordDb, "select * from Record", {}, rows));
    EXPECT_FALSE(db.Update(kTestRecordDb, "update Record set DevID=?", {"x"}));
    EXPECT_FALSE(db.Delete(kTestRecordDb, "delete from Record", {}));
    EXPECT_FALSE(db.Insert(nullptr, kInsertTest, TestRow("A")));
    EXPECT_FALSE(db.Insert(kTestRecordDb, nullptr));
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(Boxes().empty());
    // Looks at the whole folder, so a journal or a half-made temporary file would show up too, not
    // just the database itself.
    EXPECT_EQ(qvtest::AllFilesBelow(Work()), "");
    EXPECT_FALSE(qvtest::ReadFile(Work(kTestRecordDb)).has_value());
}

TEST_F(SqliteDbTest, FailuresShowTheirBoxWithSqlitesText) {
    // A file that exists without the table stays so: the insert fails.
    records::Sqlite3(Work("Tableless.db"), "create table other(x)");
    ASSERT_TRUE(qvtest::WriteFile(Work("afile"), "a regular file"));
    SqliteDb db;
    EXPECT_FALSE(db.Insert("Tableless.db", kInsertTest, TestRow("A")));
    // A regular file stands where the path needs a folder, so the open itself fails. This is the
    // one box in the list below that carries no SQLite text.
    EXPECT_FALSE(db.Insert("afile/Recode_TestInfo.db", kInsertTest, TestRow("A")));
    // Makes the file and its table for the four calls that follow. Without it they would return
    // false silently, as they do for a missing file, and show no box.
    ASSERT_TRUE(db.Insert(kTestRecordDb, kInsertTest, TestRow("A")));
    std::string text;
    EXPECT_FALSE(db.Query(kTestRecordDb, "select missingcol from Record", {}, text));
    EXPECT_FALSE(db.Update(kTestRecordDb, "update Record set missingcol=?", {"x"}));
    EXPECT_FALSE(db.Delete(kTestRecordDb, "delete from Missing", {}));
    // One placeholder and no value. SQLite reads an unbound parameter as NULL, so running this
    // statement would wipe DevID in every row; the call is refused before that, with a text that
    // names both counts.
    EXPECT_FALSE(db.Update(kTestRecordDb, "update Record set DevID=?", {}));
    // Six failing calls give six boxes in call order, and the successful insert between them adds
    // none.
    EXPECT_THAT(BoxTexts(), testing::ElementsAre(
                                "数据库插入失败,错误信息:no such table: Record", "打开数据库失败",
                                "数据库查询失败,错误信息:no such column: missingcol",
                                "数据库修改失败,错误信息:no such column: missingcol",
                                "数据库删除失败,错误信息:no such table: Missing",
                                "数据库修改失败,错误信息:0 values for 1 placeholders"));
    for (const Box& b : Boxes()) {
        EXPECT_EQ(b.flags, 0u);  // MB_OK
    }
    EXPECT_EQ(records::Sqlite3("Tableless.db", ".tables"), "other\n");
    EXPECT_FALSE(qvtest::ReadFile(Work("afile/Recode_TestInfo.db-creating")).has_value());
}

// When the table cannot be built, the creation box comes first, then the
// insert's own, and no file is left under the name.
TEST_F(SqliteDbTest, FailedCreationShowsBothBoxesInOrderAndLeavesNoFile) {
    // SQLite cannot make the temporary file's journal where a folder stands.
    ASSERT_EQ(::mkdir(Work("Recode_TestInfo.db-creating-journal").c_str(), 0755), 0);
    SqliteDb db;
    // SQLite names a rollback journal after its database plus "-journal", and that name is now
    // taken by the folder. The creation fails first, and the insert then reports on its own that
    // there is no table.
    EXPECT_FALSE(db.Insert(kTestRecordDb, kInsertTest, TestRow("A")));
    const std::vector<std::string> texts = BoxTexts();
    // An ASSERT, because the next lines index the list and must not run on a shorter one.
    ASSERT_EQ(texts.size(), 2u);
    // Only the start of the text is fixed; the rest is SQLite's own wording for the journal it
    // could not open.
    EXPECT_THAT(texts[0], testing::StartsWith("创建表失败,错误信息:"));
    EXPECT_EQ(Gbk(texts[1]), Gbk("数据库插入失败,错误信息:no such table: Record"));
    EXPECT_FALSE(qvtest::ReadFile(Work(kTestRecordDb)).has_value());
    EXPECT_FALSE(qvtest::ReadFile(Work("Recode_TestInfo.db-creating")).has_value());
}

// Values go in bound: quotes, separators and SQL comment marks come back
// byte for byte, and CHAR(20) cuts nothing.
TEST_F(SqliteDbTest, ValuesComeBackByteExact) {
    // The order matters: the Chinese model name is sixth and is read back as rowid 6 below. The
    // first two values are also used by name in the update and the delete at the end.
    const std::string values[] = {
        "O'Brien",
        "a#b",
        "x&&y",
        "1;-- drop table Record",
        "k:v#&&",
        "中文型号",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-longer-than-twenty",
        "",
    };
    SqliteDb db;
    for (const std::string& v : values) {
        ASSERT_TRUE(db.Insert(kTestRecordDb, kInsertTest, TestRow(v)));
    }
    // The rows are read with QueryRows because values such as "k:v#&&" contain the very separators
    // of Query's text, and splitting that text would not give them back.
    std::vector<SqlRow> rows;
    ASSERT_TRUE(db.QueryRows(kTestRecordDb, "select DevID, Extend_ID from Record order by rowid",
                             {}, rows));
    ASSERT_EQ(rows.size(), std::size(values));
    for (size_t i = 0; i < rows.size(); ++i) {
        // DevID is looked up by its column name, while index 1 in the next lines is Extend_ID by
        // its place in the select list. Reordering the select would break only the indexed checks.
        EXPECT_EQ(Gbk(SqlText(rows[i], "DevID")), Gbk(values[i]));
        ASSERT_TRUE(rows[i][1].value.has_value());  // "" is not NULL
        EXPECT_EQ(*rows[i][1].value, "");
    }
    // The CLI sees the GBK bytes as they were given.
    EXPECT_EQ(records::Sqlite3(kTestRecordDb, "select hex(DevID) from Record where rowid=6"),
              records::SqlHex("中文型号") + "\n");
    ASSERT_TRUE(db.Update(kTestRecordDb, "update Record set TestResult=? where DevID=?",
                          {"fail", "O'Brien"}));
    ASSERT_TRUE(db.Delete(kTestRecordDb, "delete from Record where DevID=?", {"a#b"}));
    // Eight rows went in and "a#b" was deleted, which leaves 7. The update matched only O'Brien,
    // so the sum is 1; the quote in the bound value did not disturb the where clause.
    EXPECT_EQ(
        records::Sqlite3(kTestRecordDb, "select count(*), sum(TestResult='fail') from Record"),
        "7|1\n");
}

TEST_F(SqliteDbTest, ConnectionsUseRollbackJournalAndFullSync) {
    SqliteDb db;
    ASSERT_TRUE(db.Insert(kTestRecordDb, kInsertTest, TestRow("A")));
    std::vector<SqlRow> rows;
    ASSERT_TRUE(db.QueryRows(kTestRecordDb, "PRAGMA journal_mode", {}, rows));
    EXPECT_EQ(rows[0][0].value, "delete");
    // The vector is reused: its first cell reads "2" only if QueryRows replaces the earlier rows
    // and does not add to them.
    ASSERT_TRUE(db.QueryRows(kTestRecordDb, "PRAGMA synchronous", {}, rows));
    EXPECT_EQ(rows[0][0].value, "2");  // FULL
}

// Another process holds the file: the insert waits out the busy time-out,
// then fails with SQLite's text; after the release it goes through, and no
// row is lost or doubled.
TEST_F(SqliteDbTest, LockedFileFailsAfterBusyTimeoutThenSucceeds) {
    SqliteDb db;
    // The table must exist before the other process starts, because that process inserts into
    // Record itself.
    ASSERT_TRUE(db.Insert(kTestRecordDb, kInsertTest, TestRow("first")));
    // With isolation_level=None Python starts no transactions of its own, so BEGIN and COMMIT run
    // exactly where they are written. The exclusive lock is held until a line arrives on stdin.
    // The flushes are needed because output to a pipe is buffered, and the test would otherwise
    // wait for a line that is never sent.
    records::Child holder({"python3", "-c",
                           "import sqlite3,sys\n"
                           "c=sqlite3.connect(sys.argv[1],isolation_level=None)\n"
                           "c.execute('BEGIN EXCLUSIVE')\n"
                           "c.execute(\"insert into Record(DevID) values('held')\")\n"
                           "print('locked',flush=True)\n"
                           "sys.stdin.readline()\n"
                           "c.execute('COMMIT')\n"
                           "print('released',flush=True)\n",
                           Work(kTestRecordDb)});
    // Without this wait the insert could run before the lock is taken and succeed.
    ASSERT_EQ(holder.ReadLine(), "locked");
    EXPECT_FALSE(db.Insert(kTestRecordDb, kInsertTest, TestRow("second")));
    EXPECT_THAT(BoxTexts(), testing::ElementsAre("数据库插入失败,错误信息:database is locked"));
    // The content does not matter: any line ends the holder's readline and lets it commit. The
    // test then waits for "released", so that the second try cannot meet the lock again.
    holder.WriteLine("go");
    ASSERT_EQ(holder.ReadLine(), "released");
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_TRUE(db.Insert(kTestRecordDb, kInsertTest, TestRow("second")));
    // The row "held" shows that the holder's commit went through, and a single "second" shows that
    // the timed-out insert left nothing behind to be applied later.
    EXPECT_EQ(records::Sqlite3(kTestRecordDb, "select DevID from Record order by rowid"),
              "first\nheld\nsecond\n");
}

TEST_F(SqliteDbTest, DamagedFileIsReportedAndLeftUntouched) {
    // The fixed seed gives the same bytes on each run. The file must not be empty, because SQLite
    // treats a file of zero length as a new database and not as a damaged one.
    std::string garbage(8192, '\0');
    std::mt19937 rng(7);
    for (char& c : garbage) {
        c = static_cast<char>(rng());
    }
    ASSERT_TRUE(qvtest::WriteFile(Work(kTestRecordDb), garbage));
    const std::string before = records::Sha256sum(garbage);
    SqliteDb db;
    std::string text;
    EXPECT_FALSE(db.Insert(kTestRecordDb, kInsertTest, TestRow("A")));
    EXPECT_FALSE(db.Query(kTestRecordDb, "select * from Record", {}, text));
    EXPECT_THAT(BoxTexts(), testing::ElementsAre("数据库插入失败,错误信息:file is not a database",
                                                 "数据库查询失败,错误信息:file is not a database"));
    // If the file had been removed, the empty fallback would hash to something else, so a deletion
    // fails this check as well as a change.
    EXPECT_EQ(records::Sha256sum(qvtest::ReadFile(Work(kTestRecordDb)).value_or("")), before);
}

// An empty file is what an open leaves behind before the first write (the
// sqlite3 shell asked about a missing file, a killed creation). It holds no
// database yet: the first insert makes its table in it, so the station does
// not fail every later row for good; reads still create nothing.
TEST_F(SqliteDbTest, EmptyFileGetsItsTableAtTheFirstInsert) {
    records::Sqlite3(kIdBelongDb, "select count(*) from sqlite_master");
    records::Sqlite3(kSerialNumberDb, "select count(*) from sqlite_master");
    // The optional equals an empty string only when the file exists and has no bytes; a missing
    // file would give nullopt. This confirms the starting state before SqliteDb touches it.
    ASSERT_EQ(qvtest::ReadFile(Work(kIdBelongDb)), std::string());
    SqliteDb db;
    std::string text;
    // A query on the empty file acts as on a missing one: false, no box, and the file keeps its
    // zero length.
    EXPECT_FALSE(db.Query(kIdBelongDb, "select name from sqlite_master", {}, text));
    EXPECT_EQ(qvtest::ReadFile(Work(kIdBelongDb)), std::string());
    EXPECT_TRUE(Boxes().empty());

    ASSERT_TRUE(db.Insert(kIdBelongDb, "insert into Record(DeviceID) values(?)", {"A1"}));
    EXPECT_EQ(records::Sqlite3(kIdBelongDb, "select Id, DeviceID from Record"), "1|A1\n");
    // The same statement stands in FirstInsertCreatesTheTableItsNameAsksFor; a change to this
    // table has to be made in both places.
    const std::string ref = Work("ref.db");
    records::Sqlite3(ref,
                     "CREATE TABLE  Record(Id integer primary key autoincrement,MakerName "
                     "CHAR(50),MakerCode CHAR(10),DealerName CHAR(50),DealerCode CHAR(10),DeviceID "
                     "CHAR(50),DeviceModel CHAR(30),PID CHAR(30),CreateTime CHAR(20),UploadState "
                     "CHAR(20),UploadTime CHAR(20),UploadErrorDesc CHAR(200));");
    EXPECT_EQ(records::Sqlite3(kIdBelongDb, ".schema"), records::Sqlite3(ref, ".schema"));

    std::string error;
    // The serial number file is still the empty one left by the shell above, so a recorded number
    // means that its first insert built snrecord too.
    EXPECT_EQ(RegisterSerialNumber("SN001", error), kSnRecorded) << error;
    EXPECT_EQ(records::Sqlite3(kSerialNumberDb, "select usn from snrecord"), "SN001\n");
    EXPECT_TRUE(Boxes().empty());
}

// Asking about a number before one has been recorded answers no and creates no file; the first
// RecordSerialNumber does that.
TEST_F(SqliteDbTest, SerialNumbersAreRecordedAndFound) {
    EXPECT_FALSE(IsSerialNumberUsed("SN001"));
    EXPECT_FALSE(qvtest::ReadFile(Work(kSerialNumberDb)).has_value());
    ASSERT_TRUE(RecordSerialNumber("SN001"));
    EXPECT_TRUE(IsSerialNumberUsed("SN001"));
    EXPECT_FALSE(IsSerialNumberUsed("SN002"));
    // In a LIKE pattern "_" stands for any one character, so "SN00_" would match SN001. The lookup
    // has to compare the whole text exactly.
    EXPECT_FALSE(IsSerialNumberUsed("SN00_"));
    EXPECT_EQ(records::Sqlite3(kSerialNumberDb, "select id, usn from snrecord"), "1|SN001\n");
    EXPECT_TRUE(Boxes().empty());
}

}  // namespace
