// production/idbelongstore.h - the identity-ownership store: table Record of
// "Recode_IDBelong.db" (through SqliteDb), one row per passed camera whose
// ownership the station records, waiting for its upload.
//
// Who calls it: the session's test run and retest (InsertIdBelongRecord,
// from its test thread; a false result fails the camera), the device
// manager's upload thread (the next row, the state update, the counts; its
// CDevMnger methods forward here) and the operator panel's dialogs.
//
// Columns: Id (autoincrement, from 1), MakerName and DealerName (UTF-8:
// converted from GBK on insert and back on reading), MakerCode, DealerCode,
// DeviceID, DeviceModel, PID (as the caller holds them), CreateTime,
// UploadState (NULL: waiting; "success"; "fail"), UploadTime and
// UploadErrorDesc (set by each upload attempt). Times are the clock's local
// time "%Y-%m-%d %H:%M:%S".
//
// Results:
//  - InsertIdBelongRecord: false without a row when the device ID, maker
//    code, dealer code or model is empty (names may be empty), logged as
//    "插入ID归属数据失败 部分关键数据是空的，..."; otherwise whether the insert
//    succeeded, logged as "插入ID归属数据成功 sql:" / "插入ID归属数据失败 sql:"
//    with the values (names in GBK) written in.
//  - QueryNextIdBelong: true with the row of lowest Id above `lastId` whose
//    state is not "success"; false when there is none or it cannot be read.
//  - UpdateIdBelongState: whether the statement ran.
//  - The counts: true with the count when the count was read; false with 0.
#pragma once

#include <string>

#include "common/idbelongrecord.h"
#include "production/sqlitedb.h"

// The insert record: seven strings in this order.
struct SIDBelongInsert {
    std::string DeviceID;
    std::string MakerName;
    std::string MakerCode;
    std::string DealerName;
    std::string DealerCode;
    std::string DeviceModel;
    std::string PID;
};

bool InsertIdBelongRecord(int windowIndex, SIDBelongInsert record);

bool QueryNextIdBelong(int lastId, SIDBelongRecord& record);
// A row of the eight columns Id, MakerName, MakerCode, DealerName,
// DealerCode, DeviceID, DeviceModel, PID as a record, the two names
// converted from UTF-8 to CP936.
SIDBelongRecord IdBelongRecordOf(const SqlRow& row);
bool UpdateIdBelongState(const std::string& id, const std::string& state,
                         const std::string& errorDesc);

// Rows waiting for their first upload (UploadState NULL).
bool CountUnuploaded(int& count);
// Rows whose last upload failed.
bool CountByState(int& count);
// Rows uploaded today (UploadTime on the clock's date).
bool CountTodayByState(int& count);
// Rows uploaded, all days.
bool CountTodayByState2(int& count);
