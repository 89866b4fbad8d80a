// The ownership query (see production/idbelongquery.h).
#include "production/idbelongquery.h"

#include "pl/str.h"
#include "production/idcollect.h"
#include "utf8column.h"

namespace {

// Turns a filter into a parameterised SQL query on the Record table, and the rows it returns into
// display lines with totals. QueryIdBelongRows fills the raw rows, MakeIdBelongList builds one
// line per row while counting the upload states, and Summary prints those counts. The names and
// the error text are stored in UTF-8 and are converted to GBK on the way to the list.
std::string Utf8Column(const SqlRow& row, std::string_view name) {
    return Utf8ColumnToGbk(SqlText(row, name));
}

}  // namespace

bool QueryIdBelongRows(const IdBelongFilter& filter, std::vector<SqlRow>& rows) {
    std::vector<std::string> conditions;
    SqlValues values;
    // The question marks are bound in the order in which the values are pushed, so a condition and
    // its values must be added at the same point. Both ends of a time range are included.
    if (filter.testTime) {
        conditions.push_back("CreateTime>=? and CreateTime<=?");
        values.push_back(filter.testTime->start);
        values.push_back(filter.testTime->end);
    }
    if (filter.uploadTime) {
        conditions.push_back("UploadTime>=? and UploadTime<=?");
        values.push_back(filter.uploadTime->start);
        values.push_back(filter.uploadTime->end);
    }
    if (!filter.model.empty()) {
        conditions.push_back("DeviceModel=?");
        values.push_back(filter.model);
    }
    switch (filter.state) {
        case UploadStateFilter::Success:
            conditions.push_back("UploadState=?");
            values.push_back("success");
            break;
        case UploadStateFilter::Fail:
            conditions.push_back("UploadState=?");
            values.push_back("fail");
            break;
        case UploadStateFilter::NotUploaded:
            // SQL equality never matches NULL, so this state needs its own test and pushes no
            // value.
            conditions.push_back("UploadState IS NULL");
            break;
        case UploadStateFilter::Any:
            break;
    }
    std::string where;
    for (const std::string& c : conditions) {
        where += where.empty() ? " where " : " and ";
        where += c;
    }
    std::string statement;
    if (filter.latestOnly) {
        // Keeps the newest row per device and state, not per device: fails at 09:00 and 10:00 and
        // a success at 11:00 give two rows, those of 10:00 and 11:00. The join compares the state
        // with IS because "=" would lose the groups whose state is NULL.
        statement =
            "select R.* from (select DeviceID,UploadState,max(CreateTime) as LastTime from Record" +
            where +
            " group by DeviceID,UploadState) G left join Record R on R.DeviceID=G.DeviceID and "
            "R.UploadState IS G.UploadState and R.CreateTime=G.LastTime order by R.Id";
    } else {
        statement = "select * from Record" + where + " order by Id";
    }
    SqliteDb db;
    return db.QueryRows(kIdBelongDb, statement.c_str(), values, rows);
}

std::string IdBelongList::Summary() const {
    return pl::str::Format("%s: %d    %s: %d    %s: %d    %s: %d    ", "查询结果",
                           static_cast<int>(rows.size()), "上传成功", uploaded, "上传失败", failed,
                           "未上传", waiting);
}

const SheetRow& IdBelongHeaders() {
    static const SheetRow headers = {"设备型号", "设备ID",   "Tavi云ID", "装机商",      "经销商",
                                     "产测时间", "上传状态", "上传时间", "上传失败原因"};
    return headers;
}

IdBelongList MakeIdBelongList(const std::vector<SqlRow>& rows) {
    IdBelongList list;
    list.rows.reserve(rows.size());
    for (const SqlRow& row : rows) {
        const std::string deviceId = SqlText(row, "DeviceID");
        const std::string state = SqlText(row, "UploadState");
        std::string word;
        // A state that is neither empty nor one of the two words gets an empty word and no count,
        // so the three counters can add up to less than the number of rows.
        if (state.find("success") != std::string::npos) {
            word = "上传成功";
            ++list.uploaded;
        } else if (state.find("fail") != std::string::npos) {
            word = "上传失败";
            ++list.failed;
        } else if (state.empty()) {
            word = "未上传";
            ++list.waiting;
        }
        // The fields must stand in the order of IdBelongHeaders. The short ID is given only for a
        // 14-character device ID; for other lengths the cell stays empty.
        list.rows.push_back({SqlText(row, "DeviceModel"), deviceId,
                             deviceId.size() == 14 ? ShortId(deviceId) : std::string(),
                             Utf8Column(row, "MakerName"), Utf8Column(row, "DealerName"),
                             SqlText(row, "CreateTime"), word, SqlText(row, "UploadTime"),
                             Utf8Column(row, "UploadErrorDesc")});
    }
    return list;
}
