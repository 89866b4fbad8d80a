// production/testrecordquery.h - the test records of a time span, as the
// test-record query and export dialog lists them.
//
// Who calls it: that dialog on the GUI thread; reentrant.
//
// QueryTestRecords reads table Record of "Recode_TestInfo.db" through
// SqliteDb::QueryRows (start, end and model bound, never pasted):
//  - all rows whose TestTime lies from start to end (text comparison, both
//    ends included) and, with a model, whose DevModel equals it;
//  - lastPassOnly: per DevID and TestResult among such rows whose TestResult
//    is "success", the greatest TestTime, then every row of Record with that
//    DevID, TestResult and TestTime.
// Rows come in stored order. True when at least one row came back; false for
// none or a failure (whose box SqliteDb has shown).
//
// The list row of a record: the nine stored columns by name with the cloud ID
// after DevID (see TestRecordHeaders). CloudIdOf: a DevID of exactly 14
// characters gives its short ID (last 9 when the fifth is "0", else last 10);
// one longer than 80 gives the part after its last "|" (the whole DevID
// without "|"), nothing when it starts with "|"; any other gives nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "production/recordsheetexporter.h"
#include "production/sqlitedb.h"

struct TestRecordFilter {
    std::string start;  // "%d-%02d-%02d %02d:%02d:%02d"
    std::string end;
    std::string model;  // empty: any
    bool lastPassOnly = false;
};

bool QueryTestRecords(const TestRecordFilter& filter, std::vector<SqlRow>& rows);

std::string CloudIdOf(std::string_view devId);

// The ten list headers in order; the cloud ID is column kCloudIdColumn.
const SheetRow& TestRecordHeaders();
inline constexpr int kCloudIdColumn = 6;
SheetRow TestRecordCells(const SqlRow& row);
