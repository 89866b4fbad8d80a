// production/testrecord.h - the test-record store: one row per finished
// camera in table Record of "Recode_TestInfo.db" (through SqliteDb).
//
// Who calls it: the session's failed finish ("fail") and passed finish
// ("wait factory reset" or "success"), from its test thread. The query and
// export dialog reads the rows back.
//
// InsertTestRecord binds the nine columns in table order (DevType, DevModel,
// WireMAC, WirelessMAC, FirmwareVersion, DevID, Extend_ID, TestResult,
// TestTime); texts go in as the session holds them (CP936), TestTime is the
// clock's local time "%Y-%m-%d %H:%M:%S". [IPCChecParam] sDevType is read
// from the session's Quorvex.ini at each insert. A failed insert has shown
// SqliteDb's box; it is then logged as "插入测试信息数据失败 sql:" with the
// statement and its values to the window's session log, and not retried.
// Returns whether the row was stored (the session's flow does not look).
#pragma once

#include <string>
#include <string_view>

#include "production/sessionfields.h"

// The DevType word for [IPCChecParam] iDeviceTypeIndex and sDevType:
// index 0 "Wireless_Panoramic" gives "wireless_panoramic_Dev"; index 1 "4G"
// gives "4G_Dev", "Wire_Wireless" "Wire_wireless_Dev", anything else
// "Wire_Dev"; otherwise "Wireless" gives "Wireless_Dev" and anything else the
// configured type converted from UTF-8 to GBK.
std::string DevTypeWord(int deviceTypeIndex, std::string_view configuredType);

bool InsertTestRecord(const SessionFields& session, std::string result);

// The main window's form: the same row with the DevType word its caller
// chose; a failure is logged as "插入测试信息数据失败" to the main log (no
// window index, no statement).
bool InsertTestRecordAs(const SessionFields& session, std::string devType, std::string result);
