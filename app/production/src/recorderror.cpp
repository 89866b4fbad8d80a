// Writing a records file whole (see production/recorderror.h).
#include "production/recorderror.h"

#include <cerrno>

#include "pl/file.h"

int WriteRecordFile(std::string_view path, std::string_view text, RecordError* err) {
    // Written beside the target and put in its place only when whole: a write
    // the disk cuts short leaves the file saved there before untouched and no
    // half-written file behind.
    if (pl::ReplaceFileWhole(path, text)) {
        return kRecordOk;
    }
    const int code = errno;
    return SetRecordError(
        err, kRecordFileError,
        pl::FileError(pl::FileError::CauseFromErrno(code), code, std::string(path)).CauseText());
}

void AppendRecord(pl::File& file, std::string_view bytes) {
    const uint64_t before = file.GetLength();
    try {
        file.Write(bytes.data(), bytes.size());
    } catch (const pl::FileError&) {
        try {
            file.SetLength(before);
        } catch (const pl::FileError&) {
            // The write's failure is the one to report.
        }
        throw;
    }
}
