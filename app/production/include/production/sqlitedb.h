// production/sqlitedb.h - SqliteDb, the one door to the station's local
// SQLite files: the test records ("Recode_TestInfo.db"), the
// identity-ownership rows ("Recode_IDBelong.db") and the used serial numbers
// ("VornIPC_SN_sql.db"). The upload stores have their own code
// (production/uploadstore.h).
//
// Who calls it: the four sessions' test threads, the device manager's upload
// thread and the record dialogs on the GUI thread. Build a SqliteDb on the
// stack; one object belongs to one thread at a time, and any number of
// objects may work at once.
//
// Promises:
//  (1) One process-wide database lock (an owned pl::Mutex) serialises every
//      operation of every object: lock, open, one statement, close, unlock.
//      No connection outlives an operation.
//  (2) Every value is bound as text to a "?" of the statement; nothing is
//      pasted into SQL. The number of values must match the placeholders.
//  (3) Paths are CP936 with either separator; a bare file name lies in the
//      process's working folder. The first insert into a missing file
//      creates the file with the table its name asks for ("VornIPC_SN_sql"
//      in the path: snrecord; else "Recode_IDBelong": the ownership Record;
//      else the test-record Record). The table is built in
//      "<file>-creating" beside it and moved into place without replacing
//      anything, so a killed program leaves no file or a file with its table,
//      never a table-less file. An empty file (no database yet: what an open
//      leaves before the first write) gets its table in place. An existing
//      database without the table stays so, and the insert fails with
//      SQLite's "no such table".
//  (4) Query, QueryRows, Update and Delete open without creating: a missing
//      file gives false, creates nothing and shows nothing.
//  (5) Failures are told through pl::ShowUserMessage, after the connection is
//      closed and the lock released, in the order they happened (a failed
//      table creation before the insert's own box). A box the operator
//      leaves open therefore never blocks another thread's database work.
//  (6) Another process's lock is waited for up to 5 s; then the failure box
//      carries SQLite's "database is locked".
//  (7) Rollback journal with synchronous=FULL: a row whose insert returned
//      true survives a killed program.
//
// Results: true when the statement ran (Query/QueryRows: and at least one
// row came back); false for a null path or statement, a missing file
// (except for Insert), or any failure (which shows its box).
//
// Query text: for each row, "name:value#" per column (the column's name or
// alias; NULL gives an empty value), then "&&"; appended to the caller's
// text, which a failure or an empty result leaves unchanged. Nothing is
// escaped, so a value holding ":", "#" or "&&" cannot be cut apart again:
// read rows back with QueryRows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

// The station's SQLite files, as bare names in the working folder.
inline constexpr char kTestRecordDb[] = "Recode_TestInfo.db";
inline constexpr char kIdBelongDb[] = "Recode_IDBelong.db";
inline constexpr char kSerialNumberDb[] = "VornIPC_SN_sql.db";

using SqlValues = std::vector<std::string>;

// One column of a result row; a NULL value has no value.
struct SqlField {
    std::string name;
    std::optional<std::string> value;
};
using SqlRow = std::vector<SqlField>;

// The value of the named column ("" when NULL or absent).
std::string SqlText(const SqlRow& row, std::string_view name);

class SqliteDb {
  public:
    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    bool Insert(const char* path, const char* statement, const SqlValues& values = {});
    bool Query(const char* path, const char* statement, const SqlValues& values, std::string& text);
    // The rows replace `rows` (emptied on any failure).
    bool QueryRows(const char* path, const char* statement, const SqlValues& values,
                   std::vector<SqlRow>& rows);
    bool Update(const char* path, const char* statement, const SqlValues& values = {});
    bool Delete(const char* path, const char* statement, const SqlValues& values = {});
    // See RegisterSerialNumber below; shows no box.
    int RegisterSerial(const std::string& serial, std::string& error);

  private:
    enum class Kind { Insert, Query, Update, Delete };

    bool Run(Kind kind, const char* path, const char* statement, const SqlValues& values,
             std::vector<SqlRow>* rows);
    bool RunLocked(Kind kind, const char* path, const char* statement, const SqlValues& values,
                   std::vector<SqlRow>* rows);
    bool CreateWithTable(const std::string& native, const char* createStatement,
                         const char* insertStatement);
    bool CreateInEmptyFile(const std::string& native, const char* createStatement);
    // Opens the native path (creating it when asked); false queues "打开数据库失败".
    bool Open(const std::string& native, bool create);
    // Runs a statement without values; false queues "创建表失败,错误信息:%s".
    bool Exec(const char* statement);
    void Close();
    void Queue(std::string text);

    sqlite3* m_db = nullptr;
    std::vector<std::string>* m_boxes = nullptr;  // the running operation's boxes
};

// The serial numbers already used on the line ("VornIPC_SN_sql.db", table
// snrecord). IsSerialNumberUsed is true when a row holds `serial` (false
// also when the file is missing or cannot be read); RecordSerialNumber
// stores it and is true when it did.
bool IsSerialNumberUsed(const std::string& serial);
bool RecordSerialNumber(const std::string& serial);

// Looks `serial` up in snrecord and, when it is not there, records it, in one
// immediate transaction under the database lock, so two windows (or two
// stations on one file) can never both accept the same number. The file
// and its table are created as the first Insert would. Values are bound.
// Returns kSnRecorded, kSnAlreadyUsed, or kSnFailed with SQLite's text in
// `error` (nothing recorded). Shows no message box: the caller tells the
// operator.
inline constexpr int kSnRecorded = 0;
inline constexpr int kSnAlreadyUsed = 1;
inline constexpr int kSnFailed = -1;
int RegisterSerialNumber(const std::string& serial, std::string& error);

namespace qvproduction::test {
// Called at each step of a file's creation: 1 the temporary file is open,
// 2 its table is built and it is closed, 3 it is in place. nullptr: none.
// For the crash tests' child program.
void SetCreationHook(void (*hook)(int step));
}  // namespace qvproduction::test
