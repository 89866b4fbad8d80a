// The test-record query (see production/testrecordquery.h).
#include "production/testrecordquery.h"

#include "pl/codepage.h"
#include "production/idcollect.h"

namespace {

// TestTime is "%Y-%m-%d %H:%M:%S", so text comparison is time order.
constexpr char kAll[] = "select * from Record where TestTime>=? and TestTime<=?";
// The placeholders stand in the order start, end, model; QueryTestRecords fills its values in that
// same order.
constexpr char kAllOfModel[] =
    "select * from Record where TestTime>=? and TestTime<=? and DevModel=?";
// The inner select finds the latest passing time per DevID within the range, and the join brings
// back the full row for it. Two passes of one device in the same second both come out. The head
// ends inside the inner where clause, so that a model condition can be added before the tail.
constexpr char kLastPassHead[] =
    "select R.* from Record R join (select DevID,TestResult,max(TestTime) as LastTime from "
    "Record where TestTime>=? and TestTime<=? and TestResult=?";
constexpr char kLastPassTail[] =
    " group by DevID,TestResult) G on R.DevID=G.DevID and R.TestResult=G.TestResult and "
    "R.TestTime=G.LastTime order by R.rowid";

}  // namespace

bool QueryTestRecords(const TestRecordFilter& filter, std::vector<SqlRow>& rows) {
    const bool byModel = !filter.model.empty();
    std::string statement;
    SqlValues values = {filter.start, filter.end};
    if (filter.lastPassOnly) {
        values.push_back("success");
        statement = std::string(kLastPassHead) + (byModel ? " and DevModel=?" : "") + kLastPassTail;
    } else {
        statement = std::string(byModel ? kAllOfModel : kAll) + " order by rowid";
    }
    // The model is pushed last because its placeholder comes last in both forms: start, end,
    // "success", model or start, end, model.
    if (byModel) {
        values.push_back(filter.model);
    }
    SqliteDb db;
    return db.QueryRows(kTestRecordDb, statement.c_str(), values, rows);
}

// A 14-byte ID is shortened by ShortId. One longer than 80 bytes that does not start with "|"
// gives the text after its last "|", or the whole ID if it has none. The rest give an empty text.
std::string CloudIdOf(std::string_view devId) {
    if (devId.size() == 14) {
        return ShortId(devId);
    }
    if (devId.size() > 80 && devId.front() != '|') {
        // The last "|" that is a character of its own: in GBK 0x7C may also
        // be the second byte of a Chinese character.
        size_t after = 0;
        for (size_t i = 0; i < devId.size(); i += pl::cp::CharLength(devId, i)) {
            if (devId[i] == '|') {
                after = i + 1;
            }
        }
        return std::string(devId.substr(after));
    }
    return {};
}

// The order must match TestRecordCells column by column; the seventh column is not stored but
// computed from DevID.
const SheetRow& TestRecordHeaders() {
    static const SheetRow headers = {"设备类型", "设备型号", "有线MAC", "无线MAC",  "软件版本",
                                     "设备ID",   "Tavi云ID", "扩展ID",  "测试结果", "测试时间"};
    return headers;
}

SheetRow TestRecordCells(const SqlRow& row) {
    const std::string devId = SqlText(row, "DevID");
    return {SqlText(row, "DevType"),
            SqlText(row, "DevModel"),
            SqlText(row, "WireMAC"),
            SqlText(row, "WirelessMAC"),
            SqlText(row, "FirmwareVersion"),
            devId,
            CloudIdOf(devId),
            SqlText(row, "Extend_ID"),
            SqlText(row, "TestResult"),
            SqlText(row, "TestTime")};
}
