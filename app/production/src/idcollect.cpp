// IdCollect (see production/idcollect.h).
#include "production/idcollect.h"

#include <algorithm>
#include <cerrno>

#include "pl/file.h"
#include "pl/path.h"
#include "pl/profile.h"
#include "pl/str.h"
#include "pl/sync.h"
#include "pl/time.h"
#include "production/recorderror.h"
#include "userbox.h"

namespace {

// Writes the short ID of a device once per day into the log of the group its model belongs to, as
// set in the ini file. WriteIdLog takes a process-wide lock, and under it WriteIdLogLocked picks
// the log, LoadLog reads the IDs already there into m_ids and AppendLine adds the new one.
// Messages raised under the lock are gathered and shown after it is released. The cached IDs
// belong to the file named in m_logName, so the two must change together.
constexpr char kSection[] = "IDCollect";
constexpr char kUnfitTexts[] = "设备ID含有控制字符或空格，未写入ID汇总日志";

// Never destroyed, so a thread still at work during exit can lock it.
pl::Mutex& CollectLock() {
    static auto* lock = new pl::Mutex();
    return *lock;
}

}  // namespace

// Keeps the last ten characters, or nine when the fifth is '0'. In a 14-character ID the last ten
// begin at that fifth character, so "ABCD0123456789" gives "123456789" without the zero, and
// "ABCD1234567890" gives "1234567890". An ID no longer than the part to keep is returned whole.
std::string ShortId(std::string_view deviceId) {
    const size_t keep = deviceId.size() > 4 && deviceId[4] == '0' ? 9 : 10;
    return std::string(deviceId.size() > keep ? deviceId.substr(deviceId.size() - keep) : deviceId);
}

std::vector<std::string> CollectLogIds(std::string_view content) {
    std::vector<std::string> ids;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        std::string_view line = content.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const size_t blank = line.find(' ');
        // A line without a blank gives an empty entry, not its whole text. "A1 | M\r\n\r\nA2 | M"
        // therefore gives "A1", "" and "A2".
        ids.emplace_back(blank == std::string_view::npos ? std::string_view()
                                                         : line.substr(0, blank));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return ids;
}

IdCollect::IdCollect() : IdCollect(pl::GetModuleDir()) {}

// m_iniPath is built from the member, as the parameter has been moved from by then. Members are
// initialised in the order of their declaration, so m_programDir must be declared first.
IdCollect::IdCollect(std::string programDir)
    : m_programDir(std::move(programDir)), m_iniPath(m_programDir + "\\Quorvex.ini") {}

std::string IdCollect::CollectDir() const {
    return pl::ProfileString(m_iniPath, kSection, "sCollectDir", m_programDir + "\\CollectId",
                             1024);
}

int IdCollect::WriteIdLog(std::string_view model, std::string_view deviceId) {
    // Nothing to record is not an error.
    if (model.empty() || deviceId.empty()) {
        return kRecordOk;
    }
    std::vector<std::string> boxes;
    int result = kRecordOk;
    {
        pl::Lock<pl::Mutex> lock(CollectLock());
        // While this is set, Tell adds to the list instead of opening a box. It points at a local
        // variable, so it is cleared again before the lock is released.
        m_boxes = &boxes;
        result = WriteIdLogLocked(model, deviceId);
        m_boxes = nullptr;
    }
    // After the lock: the other sessions' finishes go on while a box is open.
    for (const std::string& text : boxes) {
        ShowRecordBox(text);
    }
    return result;
}

int IdCollect::WriteIdLogLocked(std::string_view model, std::string_view deviceId) {
    const std::string shortId = ShortId(deviceId);
    const int groups = pl::ProfileInt(m_iniPath, kSection, "collectNum", 0);
    std::string logName;
    // The first group that lists the model and has a log name wins. The model is looked for as
    // part of the list's text, so "X1" is also found in a list that names "X12".
    for (int i = 1; i <= groups && logName.empty(); ++i) {
        const std::string models = pl::ProfileString(
            m_iniPath, kSection, pl::str::Format("collect%d", i), "collect1", 2048);
        if (pl::str::Find(models, model) >= 0) {
            logName = pl::ProfileString(m_iniPath, kSection, pl::str::Format("idLogName%d", i),
                                        "idLogName1", 256);
        }
    }
    // A model that no group lists is simply not collected.
    if (logName.empty()) {
        return kRecordOk;
    }
    // The name comes from the settings and becomes a file name.
    if (!pl::IsSafeFileNamePart(logName)) {
        Tell("[IDCollect] 日志名不能用作文件名：" + logName);
        return kRecordUnsafeName;
    }
    // The camera's ID becomes one field of a line, read back up to its first
    // blank: a line break would end the line (or forge another) and a blank
    // would never match again, so the ID would be written at every pass.
    if (pl::str::HasControlByte(shortId) || shortId.find(' ') != std::string::npos) {
        Tell(kUnfitTexts);
        return kRecordUnsafeName;
    }
    const pl::SYSTEMTIME now = pl::GetLocalTime();
    const std::string name =
        pl::str::Format("%s-%04d-%02d-%02d.log", logName.c_str(), now.wYear, now.wMonth, now.wDay);
    // The name changes with the day and with the model's group. The IDs of the old file must then
    // go, or an ID written there would be taken as present in the new one.
    if (!m_logName.empty() && m_logName != name) {
        m_ids.clear();
    }
    m_logName = name;
    if (m_ids.empty()) {
        LoadLog(name);
    }
    return AppendLine(model, shortId, name);
}

int IdCollect::LoadLog(const std::string& name) {
    const std::string folder = CollectDir();
    if (!pl::IsDirectory(folder)) {
        pl::CreateDirectoryTree(folder);
    }
    const std::string path = folder + "\\" + name;
    pl::File file;
    pl::FileError error;
    // The first access of the day creates an empty log; an existing one keeps its contents.
    if (!file.Open(path, pl::File::modeRead | pl::File::modeCreate | pl::File::modeNoTruncate,
                   &error)) {
        TellFileFailure(path, error);
        return kRecordFileError;
    }
    try {
        const uint64_t length = file.GetLength();
        // Checked before the buffer is allocated, so an oversized log is reported and not loaded
        // into memory.
        if (length > kMaxCollectLogBytes) {
            throw pl::FileError(pl::FileError::genericException, EFBIG, path);
        }
        std::string content(static_cast<size_t>(length), '\0');
        // Cut to the number of bytes really read, otherwise zero bytes left at the end would be
        // parsed as log text.
        content.resize(file.Read(content.data(), content.size()));
        std::vector<std::string> ids = CollectLogIds(content);
        m_ids.insert(m_ids.end(), std::make_move_iterator(ids.begin()),
                     std::make_move_iterator(ids.end()));
    } catch (const pl::FileError& e) {
        TellFileFailure(path, e);
        return kRecordFileError;
    }
    return kRecordOk;
}

int IdCollect::AppendLine(std::string_view model, const std::string& shortId,
                          const std::string& name) {
    // Only the ID is compared, so the same ID under another model of the group is not written
    // again.
    if (std::find(m_ids.begin(), m_ids.end(), shortId) != m_ids.end()) {
        return kRecordOk;
    }
    m_ids.push_back(shortId);
    const std::string path = CollectDir() + "\\" + name;
    // The blank after the ID is what CollectLogIds looks for when it reads the line back.
    if (!pl::AppendTextLine(path, shortId + " | " + std::string(model))) {
        // Saved first, because later calls may change errno.
        const int err = errno;
        // Not in the log, so not counted as written: the next pass tries again.
        m_ids.pop_back();
        TellFileFailure(path, pl::FileError(pl::FileError::CauseFromErrno(err), err, path));
        return kRecordFileError;
    }
    return kRecordOk;
}

void IdCollect::TellFileFailure(const std::string& path, const pl::FileError& error) {
    Tell(error.CauseText() + "\r\n" + path);
}

void IdCollect::Tell(std::string text) {
    if (m_boxes != nullptr) {
        m_boxes->push_back(std::move(text));
    } else {
        ShowRecordBox(text);
    }
}
