// The test-record store (see production/testrecord.h).
#include "production/testrecord.h"

#include "common/logfile.h"
#include "pl/profile.h"
#include "pl/time.h"
#include "pl/utf8.h"
#include "production/sqlitedb.h"
#include "settings/texthelpers.h"
#include "sqltext.h"

namespace {

// Nine placeholders for nine columns: the value lists in both insert functions below must keep
// this order, since values are bound by position.
constexpr char kInsertTestRecord[] =
    "insert into Record(DevType,DevModel,WireMAC,WirelessMAC,FirmwareVersion,DevID,Extend_ID,"
    "TestResult,TestTime) values(?,?,?,?,?,?,?,?,?)";

}  // namespace

// The index is tested before the plain "Wireless" case, so index 1 with "Wireless" gives
// "Wire_Dev". A type that no case names is passed on converted to GBK: index 0 with "4G" stores
// "4G".
std::string DevTypeWord(int deviceTypeIndex, std::string_view configuredType) {
    if (deviceTypeIndex == 0 && configuredType == "Wireless_Panoramic") {
        return "wireless_panoramic_Dev";
    }
    if (deviceTypeIndex == 1) {
        if (configuredType == "4G") {
            return "4G_Dev";
        }
        if (configuredType == "Wire_Wireless") {
            return "Wire_wireless_Dev";
        }
        return "Wire_Dev";
    }
    if (configuredType == "Wireless") {
        return "Wireless_Dev";
    }
    std::string gbk;
    Utf8ToGbk(pl::Utf8String::FromBytes(std::string(configuredType)), gbk);
    return gbk;
}

bool InsertTestRecord(const SessionFields& session, std::string result) {
    const std::string configured =
        pl::ProfileString(session.iniPath, "IPCChecParam", "sDevType", "", 256);
    // Kept in a variable because a failed insert needs the same values again for the log line, and
    // `result` has already been moved into it.
    const SqlValues values = {
        DevTypeWord(session.deviceTypeIndex, configured),
        session.model,
        session.wiredMac,
        session.wirelessMac,
        session.firmwareVersion,
        session.serialNumber,
        session.extendId,
        std::move(result),
        pl::FormatLocalTime("%Y-%m-%d %H:%M:%S"),
    };
    SqliteDb db;
    if (db.Insert(kTestRecordDb, kInsertTestRecord, values)) {
        return true;
    }
    WriteSessionLog(session.windowIndex,
                    "插入测试信息数据失败 sql:" + SqlWithValues(kInsertTestRecord, values));
    return false;
}

// Takes the device type as given instead of deriving it from the station's ini file. On failure it
// logs a fixed line without the statement.
bool InsertTestRecordAs(const SessionFields& session, std::string devType, std::string result) {
    const SqlValues values = {
        std::move(devType),  session.model,           session.wiredMac,
        session.wirelessMac, session.firmwareVersion, session.serialNumber,
        session.extendId,    std::move(result),       pl::FormatLocalTime("%Y-%m-%d %H:%M:%S"),
    };
    SqliteDb db;
    if (db.Insert(kTestRecordDb, kInsertTestRecord, values)) {
        return true;
    }
    WriteLog("插入测试信息数据失败");
    return false;
}
