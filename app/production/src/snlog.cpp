// SnLog (see production/snlog.h).
#include "production/snlog.h"

#include <atomic>

#include "common/logfile.h"
#include "common/md5.h"
#include "pl/path.h"
#include "pl/profile.h"
#include "pl/secrets.h"
#include "pl/str.h"
#include "pl/time.h"
#include "production/aescipher.h"
#include "production/idbelongexport.h"
#include "production/recorderror.h"
#include "production/stationsecrets.h"
#include "userbox.h"

namespace {

// Holds the one log of the process, and owns it once it is stored. It stays null until a creation
// has fully succeeded, so a reader sees either no log or one with its key loaded and its file
// open.
std::atomic<SnLog*> g_log{nullptr};

// The log-creation lock; never destroyed.
pl::Mutex& LogCreationLock() {
    // Allocated once and kept for the life of the process, so code that runs during shutdown can
    // still take the lock.
    static auto* lock = new pl::Mutex();
    return *lock;
}

}  // namespace

// Returns the existing log, or creates one when `folder` is not empty. Once a log exists, `folder`
// is ignored, even if it names another place. A failed creation stores nothing, so a later call
// with a folder tries again.
SnLog* SnLog::GetInstance(std::string_view folder, RecordError* err) {
    if (SnLog* log = g_log.load(std::memory_order_acquire)) {
        return log;
    }
    pl::Lock<pl::Mutex> lock(LogCreationLock());
    // Checked again under the lock: another thread may have finished creating the log between the
    // first check and here, and a second one would open the same file twice.
    if (SnLog* log = g_log.load(std::memory_order_acquire)) {
        return log;
    }
    // An empty folder makes the call a pure lookup; `err` is left as it was.
    if (folder.empty()) {
        return nullptr;
    }
    std::unique_ptr<SnLog> log(new SnLog());
    if (log->Create(folder, err) != kRecordOk) {
        return nullptr;
    }
    // The release store pairs with the acquire loads above: a thread that gets the pointer also
    // sees the members Create filled in. The unique_ptr gives up ownership only after this.
    g_log.store(log.get(), std::memory_order_release);
    return log.release();
}

SnLog::~SnLog() {
    pl::WipeSecret(m_key);
}

namespace {

// The text whose digest is a new file's first line; nullopt with `err`
// filled when the word is missing from the secrets file.
std::optional<std::string> HeaderSeed(const std::string& key, RecordError* err) {
    std::optional<std::string> word = FixedLengthSecret(kSnLogWordSecret, kSnLogWordLength, err);
    if (!word) {
        return std::nullopt;
    }
    // With word "W" and key "K" the seed is "W-K". It contains both secrets, so each caller wipes
    // it after use.
    std::string seed = *word + "-" + key;
    pl::WipeSecret(*word);
    return seed;
}

}  // namespace

// Loads the key and seed, fixes the file's path and opens it. The key stays in m_key because each
// later line is encrypted with it and a reopened file needs the seed again.
int SnLog::Create(std::string_view folder, RecordError* err) {
    // Both secrets first: without them no file is made at all.
    std::optional<std::string> key = FixedLengthSecret(kSnLogKeySecret, kSnLogKeyLength, err);
    if (!key) {
        return kRecordSecretMissing;
    }
    m_key = std::move(*key);
    std::optional<std::string> seed = HeaderSeed(m_key, err);
    if (!seed) {
        return kRecordSecretMissing;
    }
    const pl::SYSTEMTIME now = pl::GetLocalTime();
    m_folder.assign(folder);
    // 5 March 2024 gives "snlog_20240305.txt". The date is taken once, here, so a process that
    // runs past midnight goes on with the same file. The length is passed explicitly because a
    // string_view need not end in a null.
    m_path = pl::str::Format("%.*s\\snlog_%d%02d%02d.txt", static_cast<int>(folder.size()),
                             folder.data(), now.wYear, now.wMonth, now.wDay);
    const int result = OpenFile(*seed, err);
    pl::WipeSecret(*seed);
    return result;
}

int SnLog::OpenFile(const std::string& seed, RecordError* err) {
    if (!pl::IsDirectory(m_folder)) {
        IdBelongExport::EnsureFolder(m_folder);
    }
    // Must be asked before Open, which creates a missing file and would make the answer always
    // true.
    const bool existed = pl::FileExists(m_path);
    pl::FileError error;
    bool ok =
        m_file.Open(m_path,
                    pl::File::modeReadWrite | pl::File::modeCreate | pl::File::modeNoTruncate |
                        pl::File::shareDenyWrite | pl::File::modeAppend,
                    &error);
    // A file that already has content keeps its first line, and new records are appended after it.
    bool needsHeader = ok && !existed;
    if (ok && existed) {
        // An empty file is one a killed start made before its digest line.
        try {
            needsHeader = m_file.GetLength() == 0;
        } catch (const pl::FileError& e) {
            error = e;
            ok = false;
            m_file.Close();
        }
    }
    if (needsHeader) {
        const std::string header = Md5HexString(seed) + "\r\n";
        try {
            m_file.Write(header.data(), header.size());
        } catch (const pl::FileError& e) {
            // A new file without its digest line would never get one: remove
            // it, so that the next attempt starts afresh.
            error = e;
            ok = false;
            m_file.Close();
            pl::DeleteFile(m_path);
        }
    }
    if (!ok) {
        return SetRecordError(err, kRecordFileError, error.CauseText());
    }
    return kRecordOk;
}

// Makes sure m_file is open and still present at m_path, creating the file and its digest line
// anew if it was removed. WriteLine calls it with m_mutex held. After a failure the next line
// written tries again.
int SnLog::ReopenIfTakenAway() {
    if (m_file.IsOpen() && pl::FileExists(m_path)) {
        return kRecordOk;
    }
    m_file.Close();
    RecordError err;
    std::optional<std::string> seed = HeaderSeed(m_key, &err);
    if (seed) {
        OpenFile(*seed, &err);
        pl::WipeSecret(*seed);
    }
    if (err.code != kRecordOk) {
        WriteLogPair("写序列号日志失败", err.text);
    }
    return err.code;
}

// Encrypts `text` and appends it as one line. When encryption is not possible the record is
// dropped and an error returned; plain text is never written to the file instead.
int SnLog::WriteLine(std::string_view text) {
    bool tellOperator = false;
    int result = kRecordOk;
    {
        pl::Lock<pl::Mutex> lock(m_mutex);
        CAesCipher* cipher = CAesCipher::GetInstance();
        std::string line;
        if (!cipher->IsUsable()) {
            if (cipher->TakeFailureNotice()) {
                tellOperator = true;
                WriteSessionLogInt("云存返点创建失败了,错误码：",
                                   static_cast<uint32_t>(cipher->ErrorCode()));
            }
            WriteLog("序列号日志无法加密，未写入一条序列号记录");
            // The key is set before each line, as the cipher object comes from a shared
            // GetInstance and is not this log's own.
            result = kRecordCipherUnavailable;
        } else if (!cipher->SetKey(m_key) || !cipher->Encrypt(text, line)) {
            WriteLog("序列号日志加密失败，未写入一条序列号记录");
            // Comes after encryption, so a line that cannot be encrypted does not cause a file to
            // be recreated.
            result = kRecordCipherUnavailable;
        } else if (ReopenIfTakenAway() != kRecordOk) {
            result = kRecordFileError;
        } else {
            line += "\r\n";
            try {
                AppendRecord(m_file, line);
            } catch (const pl::FileError& e) {
                WriteLogPair("写序列号日志失败", e.CauseText());
                result = kRecordFileError;
            }
        }
    }
    // After the mutex: the other sessions keep logging while the box is open.
    if (tellOperator) {
        ShowRecordBox("云存返点创建失败，请联系技术人员！！！");
    }
    return result;
}

// Uses "<programDir>\log", or "<programDir>\log\c1" when customerName is "c1". Any failure warns
// the operator and clears snLogOn, which turns later LogSerialNumber calls into no-ops.
void StartSerialNumberLog(SessionFields& session) {
    std::string folder = session.programDir + "\\log";
    const std::string customer =
        pl::ProfileString(session.iniPath, "CloudStorage", "customerName", "", 256);
    RecordError err;
    // The name comes from an ini file and becomes part of a path, so it is checked before it is
    // joined to the folder.
    if (!customer.empty() && !pl::IsSafeFileNamePart(customer)) {
        SetRecordError(&err, kRecordUnsafeName,
                       "[CloudStorage] customerName 不能作为文件夹名：" + customer);
    } else {
        if (!customer.empty()) {
            folder += "\\" + customer;
        }
        if (SnLog::GetInstance(folder, &err) != nullptr) {
            return;
        }
    }
    ShowWarningBox("无法创建序列号导入文件，原因是" + err.text);
    session.snLogOn = false;
}

void LogSerialNumber(const SessionFields& session, std::string_view serial) {
    if (!session.snLogOn) {
        return;
    }
    // The empty folder asks only for an existing log; serial "123" is then recorded as "ZE123".
    if (SnLog* log = SnLog::GetInstance({})) {
        log->WriteLine("ZE" + std::string(serial));
    }
}

namespace qvproduction::test {
// Deletes the log so that the next GetInstance with a folder builds a new one. Pointers handed out
// earlier dangle afterwards, so no other thread may still be using the log.
void ResetSnLog() {
    pl::Lock<pl::Mutex> lock(LogCreationLock());
    delete g_log.exchange(nullptr);
}
}  // namespace qvproduction::test
