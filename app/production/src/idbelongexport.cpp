// IdBelongExport (see production/idbelongexport.h).
#include "production/idbelongexport.h"

#include "common/base64.h"
#include "common/logfile.h"
#include "common/md5.h"
#include "pl/path.h"
#include "pl/str.h"
#include "pl/time.h"
#include "production/stationsecrets.h"
#include "userbox.h"

// Appends attribution lines for devices to a text file named after the day, the maker code and the
// dealer code. WriteFile has to succeed first: it opens the file and stores folder and path, and
// BuildUploadText then adds a line with a check code on each successful call. A non-empty m_path
// marks the export as set up. Folder, path and file handle belong together and are used under
// m_mutex by the single shared instance.
IdBelongExport& IdBelongExport::GetInstance() {
    // Never destroyed: the day file stays open to the end of the process.
    static auto* instance = new IdBelongExport();
    return *instance;
}

int IdBelongExport::WriteFile(std::string_view folder, std::string_view makerCode,
                              std::string_view dealerCode, RecordError* err) {
    pl::Lock<pl::Mutex> lock(m_mutex);
    // The first successful call fixes the file. Later calls return success without looking at
    // their arguments, so new codes or a new day do not switch to another file.
    if (!m_path.empty()) {
        return kRecordOk;
    }
    // The codes come from the settings and the platform: they must not steer
    // the path.
    if (!pl::IsSafeFileNamePart(makerCode) || !pl::IsSafeFileNamePart(dealerCode)) {
        return SetRecordError(err, kRecordUnsafeName,
                              "装机商代码或经销商代码不能用于文件名：" + std::string(makerCode) +
                                  "，" + std::string(dealerCode));
    }
    const pl::SYSTEMTIME now = pl::GetLocalTime();
    // The views carry no terminator, so their lengths are passed along. Codes M1 and D2 on day 5
    // of month 3 give a name that ends in "0305-M1-D2.txt".
    const std::string path = pl::str::Format(
        "%.*s\\%d%02d%02d-%.*s-%.*s.txt", static_cast<int>(folder.size()), folder.data(), now.wYear,
        now.wMonth, now.wDay, static_cast<int>(makerCode.size()), makerCode.data(),
        static_cast<int>(dealerCode.size()), dealerCode.data());
    WriteLog(path);
    pl::FileError error;
    if (!OpenDayFile(folder, path, error)) {
        return SetRecordError(err, kRecordFileError, error.CauseText());
    }
    // Stored only after the file is open; after a failure m_path stays empty and WriteFile can be
    // tried again.
    m_folder.assign(folder);
    m_path = path;
    return kRecordOk;
}

// Changes m_file without locking, so the caller must already hold m_mutex, as both callers do.
bool IdBelongExport::OpenDayFile(std::string_view folder, const std::string& path,
                                 pl::FileError& error) {
    if (!pl::IsDirectory(folder)) {
        // The outcome is not checked here, because a folder that could not be made shows up as an
        // error from the Open below.
        EnsureFolder(folder);
    }
    // Create together with no-truncate keeps the lines of an existing file, append puts new ones
    // at its end, and the share mode keeps other writers out while it is open.
    return m_file.Open(path,
                       pl::File::modeReadWrite | pl::File::modeCreate | pl::File::modeNoTruncate |
                           pl::File::shareDenyWrite | pl::File::modeAppend,
                       &error);
}

int IdBelongExport::WriteDayFile(std::string_view folder, std::string_view makerCode,
                                 std::string_view dealerCode, RecordError* err) {
    return WriteFile(folder, makerCode, dealerCode, err);
}

int IdBelongExport::BuildUploadText(std::string_view deviceId, std::string_view makerCode,
                                    std::string_view dealerCode, std::string_view model) {
    pl::Lock<pl::Mutex> lock(m_mutex);
    if (m_path.empty()) {
        lock.Unlock();  // no box under the mutex
        ShowWarningBox("归属信息没有建立");
        return kRecordFileError;
    }
    // A line break in one of these fields would split the record in two. The model is not tested,
    // because the file holds it only in Base64 form.
    if (!FitsOneLine(deviceId, makerCode, dealerCode)) {
        WriteLog("设备ID归属未写入：设备ID或装机商、经销商代码含有控制字符");
        return kRecordUnsafeName;
    }
    RecordError err;
    // Built before the file is touched, so a missing salt leaves the file unchanged.
    const std::string line = MakeAttributionLine(deviceId, makerCode, dealerCode, model, &err);
    if (line.empty()) {
        WriteLogPair("设备ID归属校验码无法生成", err.text);
        return err.code;
    }
    // This readable variant goes to the log only; it shows the model as plain text where the file
    // line has it encoded.
    std::string plainFields =
        std::string(makerCode) + "_" + std::string(dealerCode) + "_" + std::string(deviceId);
    const std::string trimmed = pl::str::Trim(model);
    if (!trimmed.empty()) {
        plainFields += "_" + trimmed;
    }
    // If the file was removed or renamed, the old handle no longer leads to m_path. It is closed
    // and the same path opened again, which also recreates a missing folder.
    if (!m_file.IsOpen() || !pl::FileExists(m_path)) {
        m_file.Close();
        pl::FileError error;
        if (!OpenDayFile(m_folder, m_path, error)) {
            WriteLogPair("写设备ID归属文件失败", error.CauseText());
            return kRecordFileError;
        }
    }
    try {
        // A failed append arrives as an exception and is turned into a return code here; the log
        // lines below are reached only after a successful write.
        AppendRecord(m_file, line + "\r\n");
    } catch (const pl::FileError& e) {
        WriteLogPair("写设备ID归属文件失败", e.CauseText());
        return kRecordFileError;
    }
    WriteLog("设备ID归属 (型号加密)：" + line);
    WriteLog("设备ID归属：" + plainFields);
    return kRecordOk;
}

// Tells whether WriteFile has succeeded, not whether the handle is open at this moment;
// BuildUploadText reopens it when needed.
bool IdBelongExport::IsOpen() {
    pl::Lock<pl::Mutex> lock(m_mutex);
    return !m_path.empty();
}

std::string IdBelongExport::FilePath() {
    pl::Lock<pl::Mutex> lock(m_mutex);
    return m_path;
}

bool IdBelongExport::FitsOneLine(std::string_view deviceId, std::string_view makerCode,
                                 std::string_view dealerCode) {
    return !pl::str::HasControlByte(deviceId) && !pl::str::HasControlByte(makerCode) &&
           !pl::str::HasControlByte(dealerCode);
}

// Joins the fields with "_" for the file and with "+" for the check code. M1, D2, ID 77 and model
// "A" give M1_D2_77_QQ==_ plus the code, which is computed over M1+D2+77+QQ==.
std::string IdBelongExport::MakeAttributionLine(std::string_view deviceId,
                                                std::string_view makerCode,
                                                std::string_view dealerCode, std::string_view model,
                                                RecordError* err) {
    const std::string trimmed = pl::str::Trim(model);
    std::string fields =
        std::string(makerCode) + "_" + std::string(dealerCode) + "_" + std::string(deviceId);
    std::string checked =
        std::string(makerCode) + "+" + std::string(dealerCode) + "+" + std::string(deviceId);
    // A blank model is left out of both texts, so the line then has one field fewer instead of an
    // empty one.
    if (!trimmed.empty()) {
        const std::string encoded = Base64Encode(trimmed);
        fields += "_" + encoded;
        checked += "+" + encoded;
    }
    const std::string code = MakeCheckCode(checked, err);
    // An empty line tells the caller that no code could be made; the reason is in err.
    if (code.empty()) {
        return {};
    }
    return fields + "_" + code;
}

std::string IdBelongExport::MakeCheckCode(std::string_view text, RecordError* err) {
    std::optional<std::string> salt =
        FixedLengthSecret(kCheckCodeSaltSecret, kCheckCodeSaltLength, err);
    if (!salt) {
        return {};
    }
    std::string input = std::string(text) + *salt;
    const std::string digest = Md5HexString(input);
    // Both strings contain the salt, so they are overwritten as soon as the digest exists.
    input.assign(input.size(), '\0');
    salt->assign(salt->size(), '\0');
    // Keeps the middle 16 of the 32 hex digits, positions 8 to 23, in lower case. Whoever verifies
    // a line has to cut and fold the digest the same way.
    return pl::str::MakeLower(digest.substr(8, 16));
}

bool IdBelongExport::EnsureFolder(std::string_view path) {
    return pl::CreateDirectoryTree(path);
}

namespace qvproduction::test {
void ResetIdBelongExport() {
    IdBelongExport& instance = IdBelongExport::GetInstance();
    pl::Lock<pl::Mutex> lock(instance.m_mutex);
    instance.m_file.Close();
    instance.m_folder.clear();
    // Emptying the path is what lets the next WriteFile open a file again instead of returning
    // early.
    instance.m_path.clear();
}
}  // namespace qvproduction::test
