// The identity-ownership store (see production/idbelongstore.h).
#include "production/idbelongstore.h"

#include "common/logfile.h"
#include "pl/str.h"
#include "pl/time.h"
#include "pl/utf8.h"
#include "production/sqlitedb.h"
#include "settings/texthelpers.h"
#include "sqltext.h"
#include "utf8column.h"

namespace {

// Keeps the ownership records in SQLite: it inserts a row per device, hands the rows out one at a
// time for upload, stores the outcome and counts rows by state. A new row has a NULL UploadState,
// which means not yet uploaded, until UpdateIdBelongState sets a word. QueryNextIdBelong walks the
// rows by Id, the caller passing back the last one it got. Maker and dealer names are UTF-8 in the
// database and GBK in the program.
constexpr char kInsert[] =
    "insert into Record(MakerName,MakerCode,DealerName,DealerCode,DeviceID,DeviceModel,PID,"
    "CreateTime) values(?,?,?,?,?,?,?,?)";
// Without ORDER BY SQLite promises no order: the upload thread must take the
// rows oldest first.
constexpr char kNext[] =
    "select Id,MakerName,MakerCode,DealerName,DealerCode,DeviceID,DeviceModel,PID from Record "
    "where (UploadState IS NULL OR UploadState <> ?) AND Id > ? ORDER BY Id LIMIT 1";
constexpr char kRefused[] =
    "插入ID归属数据失败 部分关键数据是空的，SN：%s，装机商代码：%s，经销商代码：%s";
// The values are bound in the order state, time, error text, Id, as UpdateIdBelongState lists
// them.
constexpr char kUpdateState[] =
    "update Record set UploadState=?,UploadTime=?,UploadErrorDesc=? where Id=?";

// The fixed width makes text order equal time order, and the first ten characters are the day,
// which CountTodayByState relies on.
std::string Now() {
    return pl::FormatLocalTime("%Y-%m-%d %H:%M:%S");
}

std::string ToUtf8(const std::string& gbk) {
    pl::Utf8String utf8;
    GbkToUtf8(gbk, utf8);
    return std::move(utf8).Release();
}

bool Count(const char* statement, const SqlValues& values, int& count) {
    count = 0;
    std::vector<SqlRow> rows;
    SqliteDb db;
    if (!db.QueryRows(kIdBelongDb, statement, values, rows)) {
        return false;
    }
    // A count without GROUP BY gives exactly one row even when nothing matches, so there is a
    // front row. Every statement passed in must name its column "num".
    count = pl::str::AtoI(SqlText(rows.front(), "num"));
    return true;
}

}  // namespace

bool InsertIdBelongRecord(int windowIndex, SIDBelongInsert record) {
    // These four fields are required, the same four that BuildRowLine asks for later. The names
    // and the PID may be empty.
    if (record.DeviceID.empty() || record.MakerCode.empty() || record.DealerCode.empty() ||
        record.DeviceModel.empty()) {
        WriteSessionLog(windowIndex,
                        pl::str::Format(kRefused, record.DeviceID.c_str(), record.MakerCode.c_str(),
                                        record.DealerCode.c_str()));
        return false;
    }
    const std::string createTime = Now();
    // The log shows the names as the station reads them (GBK); the database
    // gets them in UTF-8.
    SqlValues values = {record.MakerName, record.MakerCode,   record.DealerName, record.DealerCode,
                        record.DeviceID,  record.DeviceModel, record.PID,        createTime};
    const std::string logged = SqlWithValues(kInsert, values);
    // Places 0 and 2 are MakerName and DealerName in the column order of kInsert; a change to that
    // order must be made here too.
    values[0] = ToUtf8(record.MakerName);
    values[2] = ToUtf8(record.DealerName);
    SqliteDb db;
    const bool ok = db.Insert(kIdBelongDb, kInsert, values);
    WriteSessionLog(windowIndex,
                    (ok ? "插入ID归属数据成功 sql:" : "插入ID归属数据失败 sql:") + logged);
    return ok;
}

bool QueryNextIdBelong(int lastId, SIDBelongRecord& record) {
    std::vector<SqlRow> rows;
    SqliteDb db;
    // A row is offered unless its state is "success", so failed rows come up again when a caller
    // starts over from a low Id. NULL is tested separately in kNext because "<>" is not true for
    // NULL.
    if (!db.QueryRows(kIdBelongDb, kNext, {"success", std::to_string(lastId)}, rows)) {
        return false;
    }
    record = IdBelongRecordOf(rows.front());
    return true;
}

// Reads by column name, so the same function serves the selects here and those for saving to a
// file.
SIDBelongRecord IdBelongRecordOf(const SqlRow& row) {
    SIDBelongRecord r;
    r.Id = SqlText(row, "Id");
    r.MakerName = Utf8ColumnToGbk(SqlText(row, "MakerName"));
    r.MakerCode = SqlText(row, "MakerCode");
    r.DealerName = Utf8ColumnToGbk(SqlText(row, "DealerName"));
    r.DealerCode = SqlText(row, "DealerCode");
    r.DeviceID = SqlText(row, "DeviceID");
    r.DeviceModel = SqlText(row, "DeviceModel");
    r.PID = SqlText(row, "PID");
    return r;
}

// The time is stamped for failures as well as successes. The counts and the queries compare the
// state exactly, so "success" and "fail" must be spelled as they are there.
bool UpdateIdBelongState(const std::string& id, const std::string& state,
                         const std::string& errorDesc) {
    SqliteDb db;
    return db.Update(kIdBelongDb, kUpdateState, {state, Now(), errorDesc, id});
}

bool CountUnuploaded(int& count) {
    return Count("select count(Id) as num from Record where UploadState IS NULL", {}, count);
}

// Counts the rows marked "fail", of whatever day.
bool CountByState(int& count) {
    return Count("select count(Id) as num from Record where UploadState=?", {"fail"}, count);
}

bool CountTodayByState(int& count) {
    // substr, not LIKE: LIKE ignores case and takes "_" as a wildcard.
    return Count(
        "select count(Id) as num from Record where UploadState=? and substr(UploadTime,1,10)=?",
        {"success", pl::FormatLocalTime("%Y-%m-%d")}, count);
}

// Counts the rows marked "success"; no date is compared.
bool CountTodayByState2(int& count) {
    return Count("select count(Id) as num from Record where UploadState=?", {"success"}, count);
}
