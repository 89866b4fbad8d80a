// production/snlog.h - SnLog, the daily serial-number log: one line per
// camera whose device information was read, unreadable without the log key.
//
// Who calls it: the session start-up creates the log (StartSerialNumberLog);
// the device-information steps of the four sessions write lines from their
// test threads (LogSerialNumber).
//
// File: "<folder>\snlog_%d%02d%02d.txt" (year unpadded) with the clock's
// local date at creation. One log per process: it keeps its file, and its
// date, for the life of the process, whatever folder later calls pass.
// Opened read-write, created when missing, never truncated, O_APPEND, with
// the platform's deny-write share.
//  - First line, only when the file did not exist before it was opened (or
//    was empty: a start killed before its first line left it so):
//    Md5HexString(word + "-" + key) (32 upper-case digits), CR LF. This
//    digest is not encrypted (a weak form kept for the readers).
//  - Every other line: Base64 of the AES-256-CBC ciphertext of the text
//    (production/aescipher.h), CR LF, written with one write under the
//    log's mutex, so lines of the four sessions never mix.
// Key (SnLogKey, 11 characters) and word (SnLogWord, 14) come from the
// station's secrets file; neither is ever logged or shown. A missing or
// wrong-length entry makes creation fail and no file is made.
//
// Results:
//  - GetInstance: the log; nullptr with `err` untouched (code kRecordOk)
//    when the folder is empty and no log exists yet; nullptr with `err`
//    filled when creation failed (kRecordFileError with the platform's
//    cause text, kRecordSecretMissing naming the entry). A failed creation
//    keeps no log and the next call tries again.
//  - The file stays the log's for the life of the process. Windows keeps an
//    open file from being moved or deleted; here it can be, so before each
//    line the log checks that its path still names a file and, when not,
//    opens it again as at creation (folder, digest line), under its mutex.
//  - WriteLine: kRecordOk; kRecordCipherUnavailable when the crypto library
//    gave no cipher context (nothing is written: never plaintext; the
//    operator is told once, with "云存返点创建失败，请联系技术人员！！！", and
//    "云存返点创建失败了,错误码：" goes to the log; each skipped line is logged
//    without its text); kRecordFileError when the write failed or the file
//    could not be opened again (the cause goes to the log; a line the write
//    cut short is taken off again, so the next line starts a line of its own).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pl/file.h"
#include "pl/sync.h"
#include "production/recorderror.h"
#include "production/sessionfields.h"

class SnLog {
  public:
    static SnLog* GetInstance(std::string_view folder, RecordError* err = nullptr);
    ~SnLog();
    SnLog(const SnLog&) = delete;
    SnLog& operator=(const SnLog&) = delete;

    int WriteLine(std::string_view text);
    const std::string& FilePath() const { return m_path; }

  private:
    SnLog() = default;
    // Builds the log in `folder`; kRecordOk or the failure.
    int Create(std::string_view folder, RecordError* err);
    // Opens m_path (its folder made first when missing), writing the digest
    // line into a new or empty file; kRecordOk or kRecordFileError.
    int OpenFile(const std::string& seed, RecordError* err);
    // Opens m_path again when it no longer names a file (the open one was
    // moved or deleted); kRecordOk when the file is there.
    int ReopenIfTakenAway();

    pl::File m_file;
    pl::Mutex m_mutex;
    std::string m_key;
    std::string m_folder;
    std::string m_path;  // fixed at creation, with its date
};

// Session start-up: creates the log in "<program dir>\log", or in
// "<program dir>\log\<[CloudStorage] customerName>" when that is set. On
// failure shows "无法创建序列号导入文件，原因是" with the cause (caption "警告")
// and turns the session's serial-number logging off.
void StartSerialNumberLog(SessionFields& session);
// While the session's serial-number logging is on, writes "ZE" + serial.
void LogSerialNumber(const SessionFields& session, std::string_view serial);

namespace qvproduction::test {
// Closes and forgets the process's log, so the next call creates it again.
void ResetSnLog();
}  // namespace qvproduction::test
