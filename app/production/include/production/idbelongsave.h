// production/idbelongsave.h - the waiting or failed identity-ownership rows
// saved as an attribution file for a later upload, as the ownership export
// dialog does it.
//
// Who calls it: that dialog on the GUI thread; reentrant.
//
//  - QueryIdBelongSaveRows: the eight columns Id, MakerName, MakerCode,
//    DealerName, DealerCode, DeviceID, DeviceModel, PID of the rows whose
//    UploadState is NULL (Unuploaded) or "fail" (Failed), in Id order, read
//    as structured rows (a value holding "#", ":" or "&&" stays whole). True
//    when rows came back.
//  - BuildRowLine: false with the operator's error text when the dealer code,
//    maker code, device ID or model is empty (logged), or when the device
//    ID or a code holds a control byte (a line break or tab would cut the
//    line or forge another; logged); else true with the
//    attribution line of IdBelongExport::MakeAttributionLine (logged as
//    "拼接ID归属数据 (型号加密)："), or false with `secretMissing` set when no
//    check code can be made. The names are not part of the line.
//  - FormatIdBelongRows: each row logged ("第%d行：%s"), its line trimmed and
//    joined by CR LF, the whole text trimmed (no final line end). A refused
//    row goes to `onRefused` with its error text and is left out. Results:
//    kRecordOk; kRecordSecretMissing (no text; `err` names the entry).
//    The text is written with WriteRecordFile (production/recorderror.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/idbelongrecord.h"
#include "production/recorderror.h"
#include "production/sqlitedb.h"

enum class IdBelongSaveKind { Unuploaded, Failed };

bool QueryIdBelongSaveRows(IdBelongSaveKind kind, std::vector<SqlRow>& rows);
bool BuildRowLine(const SIDBelongRecord& record, std::string& line, std::string& error,
                  bool* secretMissing = nullptr, RecordError* err = nullptr);
int FormatIdBelongRows(const std::vector<SqlRow>& rows, std::string& text,
                       const std::function<void(const std::string& error)>& onRefused,
                       RecordError* err = nullptr);
