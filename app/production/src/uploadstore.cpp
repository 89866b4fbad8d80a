// UploadStore (see production/uploadstore.h).
#include "production/uploadstore.h"

#include <sqlite3.h>

#include "common/logfile.h"
#include "pl/path.h"
#include "pl/str.h"
#include "pl/time.h"
#include "sqlitecore.h"
#include "sqltext.h"

namespace {

// Keeps upload results in two SQLite files, one logging results with their time, the other holding
// requests still to be sent again. OpenDb starts a transaction and CloseDb commits it and drops
// the connection, so statements run between the two form one batch. The statement methods never
// open a file themselves: without OpenDb they log an error and return their failure value. Callers
// share one process-wide store and one mutex, which the methods here don't take. The last error
// text stays in m_lastError.
constexpr char kCreateFailed[] =
    "create table if not exists UploadFailed(RecordSN varchar(30),ResultData char(1024));";
constexpr char kCreateData[] =
    "create table if not exists UploadData(RecordSN varchar(30),ResultData char(1024),TestResult "
    "char (10),WriteTime smalldatetime);";

// Result codes of RunForSerial. Callers compare with the number itself: the retry code takes 4 as
// the one success, so 0 and 3 both count as failures there.
constexpr int kEmptySerial = 0;
constexpr int kRowFailed = 3;
constexpr int kRowDone = 4;

// Selector 1 is the failed-request file; another value means the data file. CreateStatementFor
// must split the same way, or a file would get the other's table.
const char* FileFor(int selector) {
    return selector == 1 ? kUploadFailedDb : kUploadDataDb;
}

const char* CreateStatementFor(int selector) {
    return selector == 1 ? kCreateFailed : kCreateData;
}

// Creates a missing store file with its table, or the table in an empty
// file; false with SQLite's text.
bool CreateStoreFile(const char* file, const char* createStatement, std::string& error) {
    const std::string native = pl::NativePath(file);
    if (NativeFileExists(native)) {
        // A file with content is taken as complete and its table is not checked. An empty one gets
        // the table in place.
        if (!NativeFileIsEmpty(native)) {
            return true;
        }
        sqlite3* db = OpenDatabase(native, false, error);
        const bool made =
            db != nullptr && ExecuteStatement(db, createStatement, {}, nullptr, error);
        // sqlite3_close_v2 accepts null, so a failed open needs no branch of its own.
        sqlite3_close_v2(db);
        return made;
    }
    sqlite3* db = BeginCreation(native, error);
    if (db == nullptr) {
        return false;
    }
    const bool made = ExecuteStatement(db, createStatement, {}, nullptr, error);
    // The connection is closed before either outcome, so neither AbandonCreation nor
    // FinishCreation runs while this handle is open.
    sqlite3_close_v2(db);
    if (!made) {
        AbandonCreation(native);
        return false;
    }
    return FinishCreation(native, error);
}

}  // namespace

UploadStore::~UploadStore() {
    // The process's store is never destroyed; another store (a test's)
    // leaves nothing open, and an open batch is rolled back.
    sqlite3_close_v2(m_data);
    sqlite3_close_v2(m_failed);
}

// Returns 1 even if CreateTables failed; that failure shows in the log and in m_lastError, and
// OpenDb tries the creation again.
int UploadStore::Init() {
    CreateTables();
    return 1;
}

int UploadStore::CreateTables() {
    std::string error;
    // The || stops at the first failure, so the data file is not attempted when the failed-request
    // file could not be made.
    if (!CreateStoreFile(kUploadFailedDb, kCreateFailed, error) ||
        !CreateStoreFile(kUploadDataDb, kCreateData, error)) {
        m_lastError = error;
        WriteLogPairText("修复SNConsumption.db失败，失败信息如下", error.c_str());
        return -2;
    }
    return 1;
}

bool UploadStore::OpenDb(int selector) {
    // A reference to the member itself, so assigning db below changes the store's state.
    sqlite3*& db = Connection(selector);
    // An open connection already has its transaction. A second BEGIN would fail in SQLite, so the
    // running batch simply goes on.
    if (db != nullptr) {
        return true;
    }
    std::string error;
    // A file gone since start-up is made again with its table: opened with
    // create it would have none, and no later Init would give it one.
    if (CreateStoreFile(FileFor(selector), CreateStatementFor(selector), error)) {
        db = OpenDatabase(pl::NativePath(FileFor(selector)), false, error);
    }
    if (db != nullptr && ExecuteStatement(db, "BEGIN", {}, nullptr, error)) {
        return true;
    }
    // Reached when the open or the BEGIN failed. Resetting to null keeps later statements off a
    // closed handle and lets the next OpenDb start afresh.
    sqlite3_close_v2(db);
    db = nullptr;
    m_lastError = error;
    WriteLogPairText(pl::str::Format("打开%s失败", FileFor(selector)).c_str(), error.c_str());
    return false;
}

bool UploadStore::CloseDb(int selector) {
    sqlite3*& db = Connection(selector);
    if (db == nullptr) {
        // Nothing open means nothing to commit, which counts as success; a repeated CloseDb is
        // harmless.
        return true;
    }
    std::string error;
    const bool committed = ExecuteStatement(db, "COMMIT", {}, nullptr, error);
    if (!committed) {
        m_lastError = error;
        WriteLogPairText(pl::str::Format("提交%s失败", FileFor(selector)).c_str(), error.c_str());
    }
    // Closing with the transaction still open rolls it back: nothing of a
    // batch that could not be committed stays.
    sqlite3_close_v2(db);
    db = nullptr;
    return committed;
}

void UploadStore::LogFailure(const char* statement, const std::vector<std::string>& values,
                             const std::string& error) {
    m_lastError = error;
    WriteLogPairText(SqlWithValues(statement, values).c_str(), error.c_str());
}

bool UploadStore::Run(sqlite3* db, const char* statement, const std::vector<std::string>& values) {
    // This text is logged when db is null; otherwise ExecuteStatement gets the string to put its
    // own error in.
    std::string error = "数据库未打开";
    if (db != nullptr && ExecuteStatement(db, statement, values, nullptr, error)) {
        return true;
    }
    LogFailure(statement, values, error);
    return false;
}

int UploadStore::RunForSerial(sqlite3* db, const char* statement,
                              const std::vector<std::string>& values) {
    // The serial must be the first value, and the list must not be empty. UpdateFailed binds its
    // serial second and therefore calls Run directly.
    if (values.front().empty()) {
        return kEmptySerial;
    }
    return Run(db, statement, values) ? kRowDone : kRowFailed;
}

int UploadStore::InsertData(const std::string& serial, const std::string& resultText, bool passed) {
    return RunForSerial(
        m_data, "insert into UploadData(RecordSN,ResultData,TestResult,WriteTime) values(?,?,?,?)",
        {serial, resultText, passed ? "Success" : "Failed",
         pl::FormatLocalTime("%Y-%m-%d %H:%M:%S")});
}

int UploadStore::InsertFailed(const std::string& serial, const std::string& resultText) {
    return RunForSerial(m_failed, "insert into UploadFailed(RecordSN,ResultData) values(?,?)",
                        {serial, resultText});
}

// Removes every row of the serial, whatever request it holds; DeleteFailedRequest spares rows with
// another request.
int UploadStore::DeleteFailed(const std::string& serial) {
    return RunForSerial(m_failed, "delete from UploadFailed where RecordSN=?", {serial});
}

int UploadStore::DeleteFailedRequest(const std::string& serial, const std::string& resultText) {
    return RunForSerial(m_failed, "delete from UploadFailed where RecordSN=? and ResultData=?",
                        {serial, resultText});
}

int UploadStore::UpdateFailed(const std::string& serial, const std::string& resultText) {
    // Values follow the order of the question marks, so the request comes before the serial. Every
    // row of the serial is changed, and 1 means the statement ran, even if no row matched.
    return Run(m_failed, "update UploadFailed set ResultData=? where RecordSN=?",
               {resultText, serial})
               ? 1
               : 0;
}

int UploadStore::CountFailed(const std::string& serial) {
    static constexpr char kCount[] = "select count(*) from UploadFailed where RecordSN=?";
    std::vector<SqlRow> rows;
    std::string error = "数据库未打开";
    if (m_failed == nullptr || !ExecuteStatement(m_failed, kCount, {serial}, &rows, error) ||
        rows.empty() || rows.front().empty()) {
        // Unknown counts as present: the caller then updates instead of
        // adding a second row.
        LogFailure(kCount, {serial}, error);
        return 1;
    }
    // Reduces the count to a flag: three rows give 1, none gives 0.
    return pl::str::AtoI(rows.front().front().value.value_or("0")) != 0 ? 1 : 0;
}

int UploadStore::ListFailed() {
    static constexpr char kList[] = "select RecordSN,ResultData from UploadFailed";
    std::vector<SqlRow> rows;
    std::string error = "数据库未打开";
    if (m_failed == nullptr || !ExecuteStatement(m_failed, kList, {}, &rows, error)) {
        LogFailure(kList, {}, error);
        // A failed query also gives 0, so the caller sees the same as for an empty table; only the
        // log tells them apart.
        return 0;
    }
    return rows.empty() ? 0 : 1;
}

int UploadStore::LoadFailed(std::vector<std::string>& serials,
                            std::vector<std::string>& resultTexts) {
    static constexpr char kLoad[] = "select RecordSN,ResultData from UploadFailed order by rowid";
    // Both lists are emptied first, so a failed query leaves no old entries. On success they run
    // in parallel: serials[i] belongs to resultTexts[i], in rowid order.
    serials.clear();
    resultTexts.clear();
    std::vector<SqlRow> rows;
    std::string error = "数据库未打开";
    if (m_failed == nullptr || !ExecuteStatement(m_failed, kLoad, {}, &rows, error)) {
        LogFailure(kLoad, {}, error);
        return 0;
    }
    for (const SqlRow& row : rows) {
        serials.push_back(SqlText(row, "RecordSN"));
        resultTexts.push_back(SqlText(row, "ResultData"));
    }
    return 1;
}

int UploadStore::QueryInt(sqlite3* db, const char* statement) {
    std::vector<SqlRow> rows;
    std::string error = "数据库未打开";
    if (db == nullptr || statement == nullptr ||
        !ExecuteStatement(db, statement, {}, &rows, error)) {
        LogFailure(statement != nullptr ? statement : "", {}, error);
        return -1;
    }
    // The answer is the first column of the last row. No row gives -1 like a failed query, but
    // without a log entry.
    if (rows.empty() || rows.back().empty()) {
        return -1;
    }
    return pl::str::AtoI(rows.back().front().value.value_or(""));
}

UploadStore& SessionStaticObject() {
    // Never destroyed: a thread still busy at exit must not find it gone.
    static auto* store = new UploadStore();
    return *store;
}

// Guards the store and the in-flight serials across threads. It is never destroyed, so a thread
// still running at exit can use it.
pl::Mutex& UploadStoreLock() {
    static auto* lock = new pl::Mutex();
    return *lock;
}
