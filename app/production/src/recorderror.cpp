// Writing a records file whole (see production/recorderror.h).
#include "production/recorderror.h"

#include "pl/file.h"

int WriteRecordFile(std::string_view path, std::string_view text, RecordError* err) {
    pl::File file;
    pl::FileError fileError;
    if (!file.Open(path, pl::File::modeCreate | pl::File::modeWrite, &fileError)) {
        return SetRecordError(err, kRecordFileError, fileError.CauseText());
    }
    try {
        file.Write(text.data(), text.size());
        file.Close();
    } catch (const pl::FileError& e) {
        return SetRecordError(err, kRecordFileError, e.CauseText());
    }
    return kRecordOk;
}
