// UploadStore::RecordUpload (see production/uploadstore.h): the record that
// must be on disk before a finished-product result leaves the station.
#include <sqlite3.h>

#include "common/logfile.h"
#include "pl/path.h"
#include "pl/time.h"
#include "production/uploadstore.h"
#include "sqlitecore.h"

int UploadStore::RecordUpload(const std::string& serial, const std::string& resultText,
                              bool passed) {
    if (serial.empty()) {
        return 0;
    }
    std::string error;
    const std::string dataFile = pl::NativePath(kUploadDataDb);
    const std::string failedFile = pl::NativePath(kUploadFailedDb);
    // Both files must exist with their tables (CreateTables makes them):
    // a file made here would have none, and would never get one.
    sqlite3* db = nullptr;
    if (NativeFileExists(dataFile) && NativeFileExists(failedFile)) {
        db = OpenDatabase(dataFile, false, error);
    } else {
        error = "上传数据库文件不存在";
    }
    std::vector<SqlRow> rows;
    bool ok =
        db != nullptr &&
        ExecuteStatement(db, "ATTACH DATABASE ? AS failed", {failedFile}, nullptr, error) &&
        ExecuteStatement(db, "BEGIN IMMEDIATE", {}, nullptr, error) &&
        ExecuteStatement(db,
                         "insert into main.UploadData(RecordSN,ResultData,TestResult,WriteTime) "
                         "values(?,?,?,?)",
                         {serial, resultText, passed ? "Success" : "Failed",
                          pl::FormatLocalTime("%Y-%m-%d %H:%M:%S")},
                         nullptr, error) &&
        ExecuteStatement(db, "select count(*) from failed.UploadFailed where RecordSN=?", {serial},
                         &rows, error);
    if (ok) {
        const bool kept = !rows.empty() && !rows.front().empty() &&
                          rows.front().front().value.value_or("0") != "0";
        ok = kept ? ExecuteStatement(db,
                                     "update failed.UploadFailed set ResultData=? where RecordSN=?",
                                     {resultText, serial}, nullptr, error)
                  : ExecuteStatement(db,
                                     "insert into failed.UploadFailed(RecordSN,ResultData) "
                                     "values(?,?)",
                                     {serial, resultText}, nullptr, error);
    }
    ok = ok && ExecuteStatement(db, "COMMIT", {}, nullptr, error);
    // Closing with the transaction open rolls both files back.
    sqlite3_close_v2(db);
    if (!ok) {
        m_lastError = error;
        WriteLogPairText("记录上传数据失败", error.c_str());
        return 3;
    }
    return 4;
}
