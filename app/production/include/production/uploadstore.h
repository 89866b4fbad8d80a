// production/uploadstore.h - UploadStore, the two SQLite files of the
// factory-server result upload: "UploadData.db" (table UploadData, every
// uploaded result with its verdict) and "UploadFailed.db" (table
// UploadFailed, results waiting to be sent again). It talks to SQLite
// itself, not through SqliteDb.
//
// Who calls it: each session's constructor runs Init (under the upload-store
// lock) so both files exist from start-up; the result upload and the resend
// of failed uploads run their row operations on their threads.
//
// Use: the one store of the process is SessionStaticObject(); hold
// UploadStoreLock() around every use. A batch brackets its row operations
// with OpenDb(selector) and CloseDb(selector) on the same selector (1:
// "UploadFailed.db", any other value: "UploadData.db"): OpenDb opens the
// file and runs "BEGIN", CloseDb runs "COMMIT" and closes, so a batch is one
// transaction: a program killed before CloseDb leaves none of its rows.
// The store's operations take no lock themselves.
//
// Results (the codes its callers test):
//  - Init: 1 always (CreateTables' result is ignored).
//  - CreateTables: 1, or -2 when a missing file or its table cannot be made
//    (logged "修复SNConsumption.db失败，失败信息如下" with SQLite's text).
//    Only missing files are made, each with its table in one step (built
//    beside it and moved into place), and an empty file (no database yet)
//    gets its table in place; other present files are not opened or
//    checked. No connection stays open.
//  - OpenDb: true when the connection is open in a transaction (also when it
//    already was: no second transaction); false, logged, with the store
//    left closed. A missing file is made with its table first, as Init
//    makes it. CloseDb: true when there was nothing to close or the commit
//    succeeded.
//  - InsertData, InsertFailed, DeleteFailed, DeleteFailedRequest: 0 for an
//    empty serial number (nothing touched), 3 when the statement fails, 4
//    when it ran. DeleteFailed removes every kept row of the serial;
//    DeleteFailedRequest only those holding that very request text (another
//    window with the same serial may have kept a newer one meanwhile).
//  - UpdateFailed: 1 done, 0 failed. CountFailed: 1 when rows with the
//    serial number exist or the count cannot be read, 0 when there are none.
//  - ListFailed: 1 when UploadFailed holds a row, else 0 (also on error).
//  - LoadFailed: 1 with both lists replaced by the rows in rowid order, 0
//    when the statement cannot be prepared.
//  - QueryInt: the first column of the last row as an integer, -1 when no
//    row came back or on error.
// A row operation on a closed connection fails with its code and a log
// line. Every failed statement is logged (WriteLogPairText) with its values
// written in and SQLite's text, which the store also keeps (LastError).
// WriteTime is the clock's local time "YYYY-MM-DD HH:MM:SS".
#pragma once

#include <string>
#include <vector>

#include "pl/sync.h"

struct sqlite3;

inline constexpr char kUploadDataDb[] = "UploadData.db";
inline constexpr char kUploadFailedDb[] = "UploadFailed.db";

class UploadStore {
  public:
    UploadStore() = default;
    ~UploadStore();
    UploadStore(const UploadStore&) = delete;
    UploadStore& operator=(const UploadStore&) = delete;

    int Init();
    int CreateTables();
    bool OpenDb(int selector);
    bool CloseDb(int selector);

    int InsertData(const std::string& serial, const std::string& resultText, bool passed);
    int InsertFailed(const std::string& serial, const std::string& resultText);
    int DeleteFailed(const std::string& serial);
    int DeleteFailedRequest(const std::string& serial, const std::string& resultText);
    int UpdateFailed(const std::string& serial, const std::string& resultText);
    int CountFailed(const std::string& serial);
    int ListFailed();
    int LoadFailed(std::vector<std::string>& serials, std::vector<std::string>& resultTexts);
    int QueryInt(sqlite3* db, const char* statement);

    // One transaction over both files (the data file with "UploadFailed.db"
    // attached; with the rollback journal SQLite commits the two at once):
    // the data row as InsertData writes it, and the request kept in the
    // failed table as SaveFailedUpload keeps it (one row per serial; an
    // existing row takes the new text). Runs on its own connection, outside
    // any batch. 0 for an empty serial (nothing touched), 3 when nothing
    // could be committed (logged), 4 when both rows are committed.
    int RecordUpload(const std::string& serial, const std::string& resultText, bool passed);

    const std::string& LastError() const { return m_lastError; }

  private:
    sqlite3*& Connection(int selector) { return selector == 1 ? m_failed : m_data; }
    // Runs one row statement on `db`; false logs it with SQLite's text.
    bool Run(sqlite3* db, const char* statement, const std::vector<std::string>& values);
    // Run for a statement whose first value is the serial number, as the
    // row results say: 0 for an empty serial (nothing run), 3 failed, 4 ran.
    int RunForSerial(sqlite3* db, const char* statement, const std::vector<std::string>& values);
    void LogFailure(const char* statement, const std::vector<std::string>& values,
                    const std::string& error);

    sqlite3* m_data = nullptr;
    sqlite3* m_failed = nullptr;
    std::string m_lastError;
};

// The process's one store: a function-local static, built on first use with
// both connections null and never destroyed.
UploadStore& SessionStaticObject();
// The process-wide upload-store lock; users hold it around their use.
pl::Mutex& UploadStoreLock();
