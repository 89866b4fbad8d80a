// platform/idbelongfile.h - ownership record files and the upload's form.
//
// The settings window uploads a text file of ownership records (one a line,
// as the ownership export writes them). These functions read and check such
// a file and build the form the platform takes. Pure functions, any thread.
//
// ParseIdBelongRecords: the text up to its first NUL, without a leading
// UTF-8 byte-order mark, split at line ends (LF, CR LF or CR alone); lines
// are numbered from 1 by raw line, trimmed (blanks, tabs), empty ones
// skipped; every other line must hold "_" and have at least 35 characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qvplatform {

inline constexpr size_t kIdBelongFileCap = 16u * 1024u * 1024u;
inline constexpr size_t kIdBelongRecordMin = 35;

enum class RecordFileCheck {
    Ok,       // records holds every record in file order
    Empty,    // nothing but blanks and line breaks
    BadLine,  // badLine / badData name the first bad record
};

struct RecordFileResult {
    RecordFileCheck check = RecordFileCheck::Empty;
    std::vector<std::string> records;
    int badLine = 0;
    std::string badData;
};

RecordFileResult ParseIdBelongRecords(std::string_view text);

// Reads a record file whole (CP936 path). false with `error` (CP936, the
// system's cause) when it cannot be opened or read, is no regular file, or
// is larger than kIdBelongFileCap.
bool ReadIdBelongFile(const std::string& path, std::string& text, std::string& error);

// The records as a JSON array of strings without blanks: ["r1","r2"]; a '"'
// or '\' inside a record is escaped, so no record can break the array.
std::string MakeIdArray(const std::vector<std::string>& records);

// "taviIds=" + encoded array + "&sign=" + sign; the sign is computed over
// the raw array ("taviIds" + array + key).
std::string MakeUploadBody(std::string_view idArray, std::string_view signKey);

}  // namespace qvplatform
