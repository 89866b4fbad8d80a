// production/recorderror.h - the failure a records operation hands back.
//
// Operations of this library that can fail for a reason the operator must
// read (a file that cannot be opened, a missing secret, a refused file-name
// part) return an integer code and fill a RecordError when the caller gives
// one. The text is CP936; for file errors it is the platform's cause text
// ("系统找不到指定的路径。" ...). It names files, settings and secret
// entries, never a secret's value.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "pl/file.h"

enum RecordErrorCode : int {
    kRecordOk = 0,
    kRecordFileError = -1,      // a file or folder could not be opened or written
    kRecordSecretMissing = -2,  // a secrets-file entry is missing or has the wrong length
    kRecordUnsafeName = -3,     // a text meant as a file-name part holds "/", "\" or ".."
    kRecordCipherUnavailable = -4,
};

struct RecordError {
    int code = kRecordOk;
    std::string text;
};

// Fills `err` (when given) and returns `code`.
inline int SetRecordError(RecordError* err, int code, std::string text) {
    if (err != nullptr) {
        err->code = code;
        err->text = std::move(text);
    }
    return code;
}

// Replaces the file at `path` (or creates it) with `text`: kRecordOk, or
// kRecordFileError with the platform's cause. The text is written to a
// temporary file beside `path` first and renamed over it once whole
// (pl::ReplaceFileWhole), so a failed write keeps the earlier file and leaves
// no partial one.
int WriteRecordFile(std::string_view path, std::string_view text, RecordError* err = nullptr);

// Appends `bytes` to `file` (opened for appending) as one record: when the
// write fails part-way (a full disk), the file is cut back to its length
// before the call, so no torn line is left for the next line to run into.
// Throws the write's pl::FileError.
void AppendRecord(pl::File& file, std::string_view bytes);
