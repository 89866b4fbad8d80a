// Saving ownership rows as an attribution file (see production/idbelongsave.h).
#include "production/idbelongsave.h"

#include "common/logfile.h"
#include "pl/str.h"
#include "production/idbelongexport.h"
#include "production/idbelongstore.h"
#include "settings/texthelpers.h"

namespace {

// Selects ownership rows that were not uploaded, or whose upload failed, and turns them into the
// text of an attribution file. The rows from QueryIdBelongSaveRows go to FormatIdBelongRows, which
// converts each to a record and lets BuildRowLine check it and make its line. A row with unfit
// data is skipped and reported, while a failure to make the line ends the whole run with no text.
constexpr char kUnuploaded[] =
    "select Id,MakerName,MakerCode,DealerName,DealerCode,DeviceID,DeviceModel,PID from Record "
    "where UploadState IS NULL order by Id";
constexpr char kFailed[] =
    "select Id,MakerName,MakerCode,DealerName,DealerCode,DeviceID,DeviceModel,PID from Record "
    "where UploadState=? order by Id";

// The row as the log shows it: "name:value#" per column, names in CP936.
std::string RowText(const SIDBelongRecord& r) {
    return "Id:" + r.Id + "#MakerName:" + r.MakerName + "#MakerCode:" + r.MakerCode +
           "#DealerName:" + r.DealerName + "#DealerCode:" + r.DealerCode +
           "#DeviceID:" + r.DeviceID + "#DeviceModel:" + r.DeviceModel + "#PID:" + r.PID + "#";
}

}  // namespace

bool QueryIdBelongSaveRows(IdBelongSaveKind kind, std::vector<SqlRow>& rows) {
    SqliteDb db;
    if (kind == IdBelongSaveKind::Failed) {
        return db.QueryRows(kIdBelongDb, kFailed, {"fail"}, rows);
    }
    return db.QueryRows(kIdBelongDb, kUnuploaded, {}, rows);
}

// On false, error holds the reason. secretMissing, which may be null, tells the two kinds of
// refusal apart: it stays false when the row's own data is unfit and becomes true when
// MakeAttributionLine gives no line. Only the second kind fills err.
bool BuildRowLine(const SIDBelongRecord& r, std::string& line, std::string& error,
                  bool* secretMissing, RecordError* err) {
    line.clear();
    error.clear();
    if (secretMissing != nullptr) {
        *secretMissing = false;
    }
    if (r.DealerCode.empty() || r.MakerCode.empty() || r.DeviceID.empty() ||
        r.DeviceModel.empty()) {
        error = "设备ID 或 设备型号 或 装机商代码 或 经销商代码 是空的";
        WriteLogPair("拼接ID归属数据时 设备ID 或 装机商代码 或 经销商代码 是空的",
                     pl::str::Format("设备ID：%s，装机商代码：%s，经销商代码：%s，设备型号：%s",
                                     r.DeviceID.c_str(), r.MakerCode.c_str(), r.DealerCode.c_str(),
                                     r.DeviceModel.c_str()));
        return false;
    }
    // The row becomes one line of the file, as in the day file: the ID is
    // stored as the camera sent it.
    if (!IdBelongExport::FitsOneLine(r.DeviceID, r.MakerCode, r.DealerCode)) {
        error = "设备ID 或 装机商代码 或 经销商代码 含有控制字符";
        WriteLogPair("拼接ID归属数据时 设备ID 或 装机商代码 或 经销商代码 含有控制字符",
                     pl::str::Format("Id：%s", r.Id.c_str()));
        return false;
    }
    RecordError made;
    line = IdBelongExport::MakeAttributionLine(r.DeviceID, r.MakerCode, r.DealerCode, r.DeviceModel,
                                               &made);
    if (line.empty()) {
        error = made.text;
        if (secretMissing != nullptr) {
            *secretMissing = true;
        }
        SetRecordError(err, made.code, made.text);
        return false;
    }
    WriteLog("拼接ID归属数据 (型号加密)：" + line);
    return true;
}

int FormatIdBelongRows(const std::vector<SqlRow>& rows, std::string& text,
                       const std::function<void(const std::string& error)>& onRefused,
                       RecordError* err) {
    text.clear();
    int k = 0;
    for (const SqlRow& row : rows) {
        const SIDBelongRecord record = IdBelongRecordOf(row);
        // Logged before the checks, so a row that is refused below can still be found in the log
        // by its number and contents.
        WriteLogPair("解析ID归属数据库 所有上传失败的数据",
                     pl::str::Format("第%d行：%s", ++k, RowText(record).c_str()));
        std::string line, error;
        bool secretMissing = false;
        if (!BuildRowLine(record, line, error, &secretMissing, err)) {
            if (secretMissing) {
                // The lines already made are dropped too, so the caller gets either the text of
                // all acceptable rows or none, never a file cut off in the middle.
                text.clear();
                return kRecordSecretMissing;
            }
            if (onRefused) {
                onRefused(error);
            }
            // One unfit row does not hold back the others. The result is still kRecordOk, so
            // onRefused is the caller's only notice of the gap, and the text may even be empty.
            continue;
        }
        text += pl::str::Trim(line);
        text += "\r\n";
    }
    // Each line was given a line break, and this takes off the last one: the lines "A" and "B" end
    // as "A\r\nB".
    text = pl::str::Trim(text);
    return kRecordOk;
}
