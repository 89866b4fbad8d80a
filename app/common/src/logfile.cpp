// Daily log files (see common/logfile.h).
#include "common/logfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "pl/codepage.h"
#include "pl/file.h"
#include "pl/path.h"
#include "pl/profile.h"
#include "pl/sync.h"
#include "pl/time.h"
#include "textorempty.h"

namespace {

enum class Log { Main, Collect, FourG };

constexpr char kFourGFolder[] = ".\\Pelmora_4Glog";

// The log writers' one lock; never destroyed, so a late line at exit still
// finds it.
pl::CriticalSection& LogLock() {
    static auto* lock = new pl::CriticalSection();
    return *lock;
}

std::mutex g_folderMutex;  // guards the two values below, never held over I/O
std::string g_mainFolder;
bool g_folderSet = false;

bool IsAbsolute(const std::string& path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
           (path.size() >= 2 && path[1] == ':');
}

// Walks whole characters: the second byte of a GBK character may be 0x5C
// and is never taken for a separator.
std::string StripTrailingSeparators(std::string path) {
    std::size_t keep = 0;  // the end of the last character that is not a separator
    for (std::size_t i = 0; i < path.size(); i += pl::cp::CharLength(path, i)) {
        if (path[i] != '\\' && path[i] != '/') {
            keep = i + pl::cp::CharLength(path, i);
        }
    }
    path.resize(keep > 0 ? keep : std::min<std::size_t>(path.size(), 1));
    return path;
}

std::string ReadFolderSetting() {
    const std::string programFolder = pl::GetModuleDir();
    std::string value =
        pl::ProfileString(programFolder + "\\Quorvex.ini", "StationPaths", "LogDir", "", 1024);
    if (value.empty()) {
        return programFolder + "\\Pelmora_log";
    }
    value = StripTrailingSeparators(value);
    return IsAbsolute(value) ? value : programFolder + "\\" + value;
}

// The main folder: set by SetLogDir, else read from the setting on first
// use. The file is read with no lock held; two first callers may both read
// it, and the first to finish wins.
std::string MainFolder() {
    {
        std::lock_guard<std::mutex> lock(g_folderMutex);
        if (g_folderSet) {
            return g_mainFolder;
        }
    }
    std::string folder = ReadFolderSetting();
    std::lock_guard<std::mutex> lock(g_folderMutex);
    if (!g_folderSet) {
        g_mainFolder = std::move(folder);
        g_folderSet = true;
    }
    return g_mainFolder;
}

std::string FolderOf(Log log) {
    switch (log) {
        case Log::Main:
            return MainFolder();
        case Log::Collect:
            return MainFolder() + "\\Collect";
        case Log::FourG:
            break;
    }
    return kFourGFolder;
}

std::string DayFileName(const pl::SYSTEMTIME& t) {
    char name[32];
    std::snprintf(name, sizeof name, "%04u-%02u-%02u.log", t.wYear, t.wMonth, t.wDay);
    return name;
}

std::string Stamp(const pl::SYSTEMTIME& t) {
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "[%04u-%02u-%02u %02u:%02u:%02u] ", t.wYear, t.wMonth,
                  t.wDay, t.wHour, t.wMinute, t.wSecond);
    return stamp;
}

// The folder exists afterwards (created one level deep when missing).
bool EnsureFolder(const std::string& folder) {
    return pl::IsDirectory(folder) || pl::CreateDirectory(folder) || errno == EEXIST;
}

std::string PathFor(Log log, const pl::SYSTEMTIME& t) {
    std::string folder = FolderOf(log);
    if (!EnsureFolder(folder)) {
        return {};
    }
    return folder + "\\" + DayFileName(t);
}

// Writes one composed line. The time is taken once, so the stamp and the
// day's file always agree, also at midnight.
void Append(Log log, const std::string& pieces) {
    const pl::SYSTEMTIME t = pl::GetLocalTime();
    const std::string line = log == Log::Collect ? pieces : Stamp(t) + pieces;
    FolderOf(log);  // reads the setting before the lock, on the first call
    pl::Lock<pl::CriticalSection> lock(LogLock());
    std::string path = PathFor(log, t);
    if (!path.empty()) {
        pl::AppendTextLine(path, line);  // a failure drops the line silently
    }
}

std::string Pair(std::string_view name, std::string_view value) {
    std::string line(name);
    line += " = ";
    line += value;
    return line;
}

}  // namespace

void SetLogDir(std::string_view folder) {
    std::lock_guard<std::mutex> lock(g_folderMutex);
    g_mainFolder = StripTrailingSeparators(std::string(folder));
    g_folderSet = true;
}

std::string GetLogDir() {
    return MainFolder();
}

namespace qvcommon::test {
void ForgetLogDir() {
    std::lock_guard<std::mutex> lock(g_folderMutex);
    g_mainFolder.clear();
    g_folderSet = false;
}
}  // namespace qvcommon::test

std::string GetLogFilePath() {
    return PathFor(Log::Main, pl::GetLocalTime());
}
std::string Get4GLogFilePath() {
    return PathFor(Log::FourG, pl::GetLocalTime());
}
std::string GetCollectLogFilePath() {
    return PathFor(Log::Collect, pl::GetLocalTime());
}
std::string LogTimestamp() {
    return Stamp(pl::GetLocalTime());
}

void WriteLog(std::string_view text) {
    Append(Log::Main, std::string(text));
}
void WriteLogText(const char* text) {
    Append(Log::Main, TextOrEmpty(text));
}
void WriteLogInt(int32_t value) {
    Append(Log::Main, std::to_string(value));
}
void WriteLogPairText(const char* name, const char* text) {
    Append(Log::Main, Pair(TextOrEmpty(name), TextOrEmpty(text)));
}
void WriteLogPair(const char* name, std::string_view text) {
    Append(Log::Main, Pair(TextOrEmpty(name), text));
}
void WriteLogPairStrText(std::string_view name, const char* text) {
    Append(Log::Main, Pair(name, TextOrEmpty(text)));
}
void WriteLogPairStr(std::string_view name, std::string_view text) {
    Append(Log::Main, Pair(name, text));
}
void WriteLogPairInt(const char* name, int32_t value) {
    Append(Log::Main, Pair(TextOrEmpty(name), std::to_string(value)));
}
void WriteSessionLogInt(const char* name, uint32_t value) {
    Append(Log::Main, Pair(TextOrEmpty(name), std::to_string(value)));
}
// A negative index is the main window's own flow: its lines carry no index.
void WriteChannelLog(int index, const char* text) {
    Append(Log::Main, index < 0 ? std::string(TextOrEmpty(text))
                                : Pair(std::to_string(index), TextOrEmpty(text)));
}
void WriteSessionLog(int index, std::string_view text) {
    Append(Log::Main, index < 0 ? std::string(text) : Pair(std::to_string(index), text));
}
void WriteChannelLogInt(int index, int32_t value) {
    Append(Log::Main,
           index < 0 ? std::to_string(value) : Pair(std::to_string(index), std::to_string(value)));
}
void Write4GLog(const char* text) {
    Append(Log::FourG, TextOrEmpty(text));
}
void Write4GLogStr(std::string_view text) {
    Append(Log::FourG, std::string(text));
}
void WriteCollectLog(std::string_view text) {
    Append(Log::Collect, std::string(text));
}
