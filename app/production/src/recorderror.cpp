// Writing a records file whole (see production/recorderror.h).
#include "production/recorderror.h"

#include <cerrno>
#include <cstdio>

#include "pl/file.h"
#include "pl/path.h"

int WriteRecordFile(std::string_view path, std::string_view text, RecordError* err) {
    // Written beside the target and put in its place only when whole: a write
    // the disk cuts short leaves the file saved there before untouched and no
    // half-written file behind.
    const std::string target(path);
    const std::string part = target + ".part";
    pl::File file;
    pl::FileError fileError;
    if (!file.Open(part, pl::File::modeCreate | pl::File::modeWrite, &fileError)) {
        return SetRecordError(err, kRecordFileError, fileError.CauseText());
    }
    try {
        file.Write(text.data(), text.size());
        file.Close();
    } catch (const pl::FileError& e) {
        file.Close();
        pl::DeleteFile(part);
        return SetRecordError(err, kRecordFileError, e.CauseText());
    }
    if (std::rename(pl::NativePath(part).c_str(), pl::NativePath(target).c_str()) != 0) {
        const int code = errno;
        pl::DeleteFile(part);
        return SetRecordError(
            err, kRecordFileError,
            pl::FileError(pl::FileError::CauseFromErrno(code), code, target).CauseText());
    }
    return kRecordOk;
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
