// production/idbelongquery.h - the identity-ownership rows of a test-time
// span, an upload-time span, a model and an upload state, as the ownership
// query dialog lists and sums them up.
//
// Who calls it: that dialog on the GUI thread; reentrant.
//
// QueryIdBelongRows reads table Record of "Recode_IDBelong.db" through
// SqliteDb::QueryRows; the chosen conditions (test time, upload time, model,
// state, in this order) are fixed SQL fragments with bound values joined by
// AND. latestOnly: per DeviceID and UploadState among the matching rows the
// greatest CreateTime, joined back with the table on DeviceID, UploadState
// (IS, so NULL meets NULL) and CreateTime, so two rows of one time both
// appear. Rows in Id order. True when rows came back; false for none or a
// failure (whose box SqliteDb has shown).
//
// MakeIdBelongList turns rows into the nine list cells: DeviceModel 0,
// DeviceID 1, its short ID 2 (14-character IDs only), MakerName 3,
// DealerName 4, CreateTime 5, the state word 6, UploadTime 7,
// UploadErrorDesc 8. MakerName, DealerName and UploadErrorDesc are stored in
// UTF-8 and converted to CP936; the other columns are CP936 already and stay
// as stored. The state word: a value containing "success" "上传成功", "fail"
// "上传失败", empty or NULL "未上传" (each counted), anything else nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "production/recordsheetexporter.h"
#include "production/sqlitedb.h"

struct TimeSpan {
    std::string start;  // "%d-%02d-%02d %02d:%02d:%02d"
    std::string end;
};

enum class UploadStateFilter { Any, Success, Fail, NotUploaded };

struct IdBelongFilter {
    std::optional<TimeSpan> testTime;    // CreateTime
    std::optional<TimeSpan> uploadTime;  // UploadTime
    std::string model;                   // empty: any
    UploadStateFilter state = UploadStateFilter::Any;
    bool latestOnly = false;
};

bool QueryIdBelongRows(const IdBelongFilter& filter, std::vector<SqlRow>& rows);

struct IdBelongList {
    std::vector<SheetRow> rows;  // nine cells each
    int uploaded = 0;
    int failed = 0;
    int waiting = 0;
    // "查询结果: n    上传成功: n    上传失败: n    未上传: n    "
    std::string Summary() const;
};

const SheetRow& IdBelongHeaders();
inline constexpr int kIdBelongShortIdColumn = 2;
IdBelongList MakeIdBelongList(const std::vector<SqlRow>& rows);
