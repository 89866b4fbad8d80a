// SqliteDb (see production/sqlitedb.h).
#include "production/sqlitedb.h"

#include <sqlite3.h>

#include <string>

#include "pl/path.h"
#include "pl/str.h"
#include "pl/sync.h"
#include "sqlitecore.h"
#include "userbox.h"

namespace {

// Byte for byte the statements the station's files were always made with
// (the doubled blanks included): readers compare schemas.
constexpr char kCreateTestRecord[] =
    "CREATE TABLE  Record(DevType  CHAR(20),DevModel CHAR(20),WireMAC  CHAR(20),WirelessMAC  "
    "CHAR(20),FirmwareVersion CHAR(20),DevID CHAR(20),Extend_ID CHAR(20),TestResult "
    "CHAR(20),TestTime  CHAR(20));";
constexpr char kCreateIdBelong[] =
    "CREATE TABLE  Record(Id integer primary key autoincrement,MakerName CHAR(50),MakerCode "
    "CHAR(10),DealerName CHAR(50),DealerCode CHAR(10),DeviceID CHAR(50),DeviceModel "
    "CHAR(30),PID CHAR(30),CreateTime CHAR(20),UploadState CHAR(20),UploadTime "
    "CHAR(20),UploadErrorDesc CHAR(200));";
// Unlike the two statements above, this one succeeds without change when the table is already
// there.
constexpr char kCreateSerialNumbers[] =
    "create table if not exists snrecord(id integer primary key autoincrement,usn varchar(20));";

// The database lock; never destroyed, so a late caller at exit finds it.
pl::Mutex& DatabaseLock() {
    static auto* lock = new pl::Mutex();
    return *lock;
}

// Looks for a piece of the caller's path, case-sensitively, and the first match wins. Another path
// falls through to the test-record table, so a new database with a schema of its own needs its
// branch above the last return.
const char* CreateStatementFor(std::string_view path) {
    if (path.find("VornIPC_SN_sql") != std::string_view::npos) {
        return kCreateSerialNumbers;
    }
    if (path.find("Recode_IDBelong") != std::string_view::npos) {
        return kCreateIdBelong;
    }
    return kCreateTestRecord;
}

// Adds to the end of `text` without clearing it. A row with DevID "7" and a NULL Extend_ID becomes
// "DevID:7#Extend_ID:#&&", so NULL and an empty text look the same here.
void AppendResultText(const std::vector<SqlRow>& rows, std::string& text) {
    for (const SqlRow& row : rows) {
        for (const SqlField& field : row) {
            text += field.name;
            text += ':';
            if (field.value) {
                text += *field.value;
            }
            text += '#';
        }
        text += "&&";
    }
}

// RunLocked passes its Kind cast to int, so these numbers must stay in step with the order of that
// enum; CreateWithTable passes 0 directly. Each text takes exactly one %s.
const char* FailureFormat(int kind) {
    switch (kind) {
        case 0:
            return "数据库插入失败,错误信息:%s";
        case 1:
            return "数据库查询失败,错误信息:%s";
        case 2:
            return "数据库修改失败,错误信息:%s";
        default:
            return "数据库删除失败,错误信息:%s";
    }
}

}  // namespace

// The first column of that name counts. A NULL value and a missing column both come back as an
// empty string, so a misspelt name goes unnoticed.
std::string SqlText(const SqlRow& row, std::string_view name) {
    for (const SqlField& field : row) {
        if (field.name == name) {
            return field.value.value_or(std::string());
        }
    }
    return {};
}

SqliteDb::~SqliteDb() {
    Close();
}

bool SqliteDb::Insert(const char* path, const char* statement, const SqlValues& values) {
    return Run(Kind::Insert, path, statement, values, nullptr);
}

// `text` grows only on success; a query that matches no row returns false and leaves it as it was.
bool SqliteDb::Query(const char* path, const char* statement, const SqlValues& values,
                     std::string& text) {
    std::vector<SqlRow> rows;
    if (!Run(Kind::Query, path, statement, values, &rows)) {
        return false;
    }
    AppendResultText(rows, text);
    return true;
}

bool SqliteDb::QueryRows(const char* path, const char* statement, const SqlValues& values,
                         std::vector<SqlRow>& rows) {
    rows.clear();
    if (!Run(Kind::Query, path, statement, values, &rows)) {
        // A statement can fail after some rows were already collected; the caller must not see
        // such a partial result.
        rows.clear();
        return false;
    }
    return true;
}

bool SqliteDb::Update(const char* path, const char* statement, const SqlValues& values) {
    return Run(Kind::Update, path, statement, values, nullptr);
}

bool SqliteDb::Delete(const char* path, const char* statement, const SqlValues& values) {
    return Run(Kind::Delete, path, statement, values, nullptr);
}

// Each call is a complete cycle under the process-wide lock: open, run, close. No connection
// outlives it, so one statement cannot rely on a transaction begun by an earlier call.
bool SqliteDb::Run(Kind kind, const char* path, const char* statement, const SqlValues& values,
                   std::vector<SqlRow>* rows) {
    std::vector<std::string> boxes;
    bool ok;
    {
        pl::Lock<pl::Mutex> lock(DatabaseLock());
        // From here Queue collects the messages instead of showing them. The pointer refers to a
        // local vector, so it is reset before this function ends.
        m_boxes = &boxes;
        ok = RunLocked(kind, path, statement, values, rows);
        Close();
        m_boxes = nullptr;
    }
    // Shown only now: a box left open must not hold the lock (the GUI thread
    // that serves it may itself be waiting for the database).
    for (const std::string& text : boxes) {
        ShowRecordBox(text);
    }
    return ok;
}

bool SqliteDb::RunLocked(Kind kind, const char* path, const char* statement,
                         const SqlValues& values, std::vector<SqlRow>* rows) {
    if (path == nullptr || statement == nullptr) {
        return false;
    }
    const std::string native = pl::NativePath(path);
    if (!NativeFileExists(native)) {
        // Only an insert may bring a file into being. A query, update or delete on a missing file
        // fails without a message box.
        if (kind != Kind::Insert) {
            return false;
        }
        if (!CreateWithTable(native, CreateStatementFor(path), statement)) {
            return false;
        }
    } else if (kind == Kind::Insert && NativeFileIsEmpty(native) &&
               !CreateInEmptyFile(native, CreateStatementFor(path))) {
        return false;
    }
    // Never create here: a file that vanished since is a failure, not a new
    // file without table.
    if (!Open(native, false)) {
        return false;
    }
    std::string error;
    if (!ExecuteStatement(m_db, statement, values, rows, error)) {
        Queue(pl::str::Format(FailureFormat(static_cast<int>(kind)), error.c_str()));
        return false;
    }
    // For a query, success means at least one row: a select that runs well but finds nothing
    // returns false with no box queued. IsSerialNumberUsed builds on this.
    return kind != Kind::Query || (rows != nullptr && !rows->empty());
}

// While the table is made, m_db is the connection to the temporary file. On success nothing stays
// open, and the caller opens the finished file under its real name.
bool SqliteDb::CreateWithTable(const std::string& native, const char* createStatement,
                               const char* insertStatement) {
    std::string error;
    m_db = BeginCreation(native, error);
    if (m_db == nullptr) {
        Queue("打开数据库失败");
        return false;
    }
    if (!Exec(createStatement)) {
        // The insert fails too and says why in its own box, after this one;
        // nothing is left under the file's name.
        ExecuteStatement(m_db, insertStatement, {}, nullptr, error);
        Queue(pl::str::Format(FailureFormat(0), error.c_str()));
        // The connection has to be closed before its file is removed.
        Close();
        AbandonCreation(native);
        return false;
    }
    // FinishCreation expects a closed file, so this must come before the move.
    Close();
    if (!FinishCreation(native, error)) {
        Queue("打开数据库失败");
        return false;
    }
    return true;
}

// Returns false only when the file cannot be opened. A failed table creation queues its box but
// still returns true.
bool SqliteDb::CreateInEmptyFile(const std::string& native, const char* createStatement) {
    if (!Open(native, false)) {
        return false;
    }
    // A hot journal SQLite rolled back on opening may have filled it.
    std::vector<SqlRow> tables;
    std::string error;
    if (!ExecuteStatement(m_db, "select name from sqlite_master", {}, &tables, error) ||
        tables.empty()) {
        // Not checked, as for a new file: the insert that follows says why.
        Exec(createStatement);
    }
    Close();
    return true;
}

bool SqliteDb::Open(const std::string& native, bool create) {
    // Drops any earlier connection first, so overwriting m_db cannot leak a handle.
    Close();
    std::string error;
    m_db = OpenDatabase(native, create, error);
    if (m_db == nullptr) {
        Queue("打开数据库失败");
        return false;
    }
    return true;
}

bool SqliteDb::Exec(const char* statement) {
    std::string error;
    if (m_db != nullptr && ExecuteStatement(m_db, statement, {}, nullptr, error)) {
        return true;
    }
    Queue(pl::str::Format("创建表失败,错误信息:%s", error.c_str()));
    return false;
}

// Clearing m_db makes a second call harmless; Run, Open and the destructor may each call this
// without asking whether something is open.
void SqliteDb::Close() {
    if (m_db != nullptr) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

// Inside Run or RegisterSerial the text is kept until the lock is released or turned into an error
// text; without a collecting vector it is shown at once.
void SqliteDb::Queue(std::string text) {
    if (m_boxes != nullptr) {
        m_boxes->push_back(std::move(text));
    } else {
        ShowRecordBox(text);
    }
}

// True only when a row was found; false covers an unused serial as well as a lookup that failed.
// RegisterSerial tells the two apart.
bool IsSerialNumberUsed(const std::string& serial) {
    std::vector<SqlRow> rows;
    SqliteDb db;
    return db.QueryRows(kSerialNumberDb, "select usn from snrecord where usn=?", {serial}, rows);
}

// Inserts without looking first, and the table has no unique constraint on usn, so the same serial
// can be stored twice. RegisterSerial checks and records in one step.
bool RecordSerialNumber(const std::string& serial) {
    SqliteDb db;
    return db.Insert(kSerialNumberDb, "insert into snrecord(usn) values(?)", {serial});
}

// Holds the database lock throughout instead of going through Run, because the check and the
// insert must share one connection and one transaction. Collected box texts are not shown; they
// serve only as a fallback for `error`.
int SqliteDb::RegisterSerial(const std::string& serial, std::string& error) {
    std::vector<std::string> boxes;
    pl::Lock<pl::Mutex> lock(DatabaseLock());
    m_boxes = &boxes;
    const std::string native = pl::NativePath(kSerialNumberDb);
    constexpr char kInsert[] = "insert into snrecord(usn) values(?)";
    int result = kSnFailed;
    // A file with content is used as it is, an empty one gets its table in place, and a missing
    // one is created complete.
    bool ready = NativeFileExists(native)
                     ? !NativeFileIsEmpty(native) || CreateInEmptyFile(native, kCreateSerialNumbers)
                     : CreateWithTable(native, kCreateSerialNumbers, kInsert);
    ready = ready && Open(native, false);
    std::vector<SqlRow> rows;
    // IMMEDIATE takes SQLite's write lock before the select. Another process therefore cannot
    // insert the same serial between the check and the insert.
    if (ready && ExecuteStatement(m_db, "BEGIN IMMEDIATE", {}, nullptr, error)) {
        if (!ExecuteStatement(m_db, "select usn from snrecord where usn=?", {serial}, &rows,
                              error)) {
            result = kSnFailed;
        } else if (!rows.empty()) {
            result = kSnAlreadyUsed;
        } else if (ExecuteStatement(m_db, kInsert, {serial}, nullptr, error)) {
            result = kSnRecorded;
        }
        // A rollback's own error goes here, so it cannot overwrite the text of the statement that
        // failed before it. An error from COMMIT does reach the caller and turns the result into
        // kSnFailed.
        std::string ignored;
        const char* end = result == kSnRecorded ? "COMMIT" : "ROLLBACK";
        if (!ExecuteStatement(m_db, end, {}, nullptr, result == kSnRecorded ? error : ignored)) {
            result = kSnFailed;
        }
    }
    // When creating or opening the file failed, the reason sits only in the queued texts, so they
    // are joined into `error`.
    if (result == kSnFailed && error.empty()) {
        for (const std::string& text : boxes) {
            error += text;
        }
    }
    Close();
    m_boxes = nullptr;
    return result;
}

int RegisterSerialNumber(const std::string& serial, std::string& error) {
    // RegisterSerial falls back to the queued texts only if `error` is empty, so text left from an
    // earlier call would hide the real reason.
    error.clear();
    SqliteDb db;
    return db.RegisterSerial(serial, error);
}
