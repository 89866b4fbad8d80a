// Ownership settings, passed count and 4G list (see production/idbelongsettings.h).
#include "production/idbelongsettings.h"

#include <cstdlib>
#include <exception>

#include "common/logfile.h"
#include "pl/codepage.h"
#include "pl/file.h"
#include "pl/profile.h"
#include "pl/str.h"
#include "pl/sync.h"
#include "pl/time.h"
#include "pl/usermessage.h"
#include "production/idbelongexport.h"
#include "production/recorderror.h"
#include "production/sqlitedb.h"
#include "settings/stationini.h"
#include "userbox.h"

namespace {

// The link is read into 128 bytes, as the session has always kept it.
constexpr size_t kOdmLinkBuffer = 128;

// Text of nothing but blanks gives an empty string. For " ab " first is 1 and last is 2, so two
// characters are kept.
std::string Trimmed(std::string text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The name of a code under [Maker] or [Dealer]; keys compare without regard
// to case, as the profile functions look them up.
std::string ListName(std::string_view section, const std::string& code) {
    if (code.empty()) {
        return {};
    }
    return pl::ProfileString(cfg::StationIniPath(), section, code, "");
}

// Reads the codes whether or not recording is switched on, and leaves record and remindQty at
// their defaults. LoadIdBelongSettings adds those two.
IdBelongSettings ReadCodesAndNames() {
    IdBelongSettings s;
    s.makerCode = cfg::ReadText(cfg::IPCChecParam::CurMakerCode, cfg::kSession);
    s.makerName = ListName(cfg::Maker::kList.name, s.makerCode);
    s.dealerCode = cfg::ReadText(cfg::IPCChecParam::CurDealerCode, cfg::kSession);
    s.dealerName = ListName(cfg::Dealer::kList.name, s.dealerCode);
    return s;
}

// Never destroyed: a session thread still writing at exit finds it.
pl::Mutex& FourGListLock() {
    static auto* lock = new pl::Mutex();
    return *lock;
}

}  // namespace

bool CheckOdmAppLink(std::string& link) {
    link.clear();
    if (!cfg::IsOn(cfg::IPCChecParam::bNeedODMAPP, cfg::kSession)) {
        return false;
    }
    std::string text = cfg::ReadText(cfg::IPCChecParam::CurODMAPPLink, cfg::kSession);
    // At most 127 bytes are kept, one less than the buffer size. The cut falls on a character
    // boundary, so a double-byte character is not split in half.
    text.resize(pl::cp::CutAtCharBoundary(text, kOdmLinkBuffer - 1));
    link = Trimmed(std::move(text));
    // An empty link warns the operator but the function still returns true: the result says that
    // the link is needed, not that there is one. Callers must look at link themselves.
    if (link.empty()) {
        pl::ShowUserMessage("当前选择的 ODM APP下载链接 为空，请检查 是否有误 再进行测试 !!!", "",
                            pl::MB_OK);
    }
    return true;
}

IdBelongSettings LoadIdBelongSettings() {
    // With recording off the caller gets default settings without the stored codes, and the
    // profile lists are not searched for names.
    if (!cfg::IsOn(cfg::IPCChecParam::bRecordIDBelong, cfg::kSession)) {
        return {};
    }
    IdBelongSettings s = ReadCodesAndNames();
    s.record = true;
    s.remindQty = cfg::ReadInt(cfg::IPCChecParam::nRemindQTY, cfg::kSession);
    WriteLogPairInt("装机商、经销商 弹窗确认提示频率(合格设备数)", s.remindQty);
    return s;
}

// Counts devices, not tests: one that passes at 09:00 and again at 15:00 counts once. The result
// is -1 when the number could not be read, which callers must keep apart from 0, a day without a
// pass.
int CountPassedToday(int windowIndex) {
    const std::string today = pl::FormatLocalTime("%Y-%m-%d");
    std::vector<SqlRow> rows;
    SqliteDb db;
    // TestTime is "%Y-%m-%d %H:%M:%S", so text comparison is time order.
    if (!db.QueryRows(kTestRecordDb,
                      "select count(distinct DevID) as num from Record where TestTime>=? and "
                      "TestTime<=? and TestResult=?",
                      {today + " 00:00:00", today + " 23:59:59", "success"}, rows) ||
        rows.empty()) {
        // A negative index stands for no channel, so the failure goes to the general log.
        if (windowIndex < 0) {
            WriteLog("数据库 查询合格设备数量 失败");
        } else {
            WriteChannelLog(windowIndex, "数据库 查询合格设备数量 失败");
        }
        return -1;
    }
    const std::string number = SqlText(rows.front(), "num");
    return number.empty() ? -1 : std::atoi(number.c_str());
}

bool RecordMakerDealerChange(int windowIndex, IdBelongSettings& current,
                             const ChangeRecordOutput& output) {
    // Read directly and not through LoadIdBelongSettings, so that a change is noticed with
    // recording switched off as well. Only the codes are compared; a new name for the same code is
    // no change.
    const IdBelongSettings stored = ReadCodesAndNames();
    const bool changed =
        stored.makerCode != current.makerCode || stored.dealerCode != current.dealerCode;
    std::string text;
    if (changed) {
        // The text must be made before current is reloaded below: current still holds the previous
        // choice here and stored the new one.
        text = pl::str::Format(
            "当前装机商与经销商已更改 ! \r\n\r\n    上一次设置 >> 装机商:%s (%s)   经销商:%s (%s) "
            "\r\n\r\n   当前的设置 >> 装机商:%s (%s)   经销商:%s (%s) ",
            current.makerName.c_str(), current.makerCode.c_str(), current.dealerName.c_str(),
            current.dealerCode.c_str(), stored.makerName.c_str(), stored.makerCode.c_str(),
            stored.dealerName.c_str(), stored.dealerCode.c_str());
    }
    current = LoadIdBelongSettings();
    // The day file is written with the reloaded codes, so it belongs to the new choice. If that
    // fails, the operator is told, but the change still stands and the function returns true.
    if (changed && current.record) {
        RecordError err;
        if (IdBelongExport::GetInstance().WriteDayFile(cfg::IdBelongDir(), current.makerCode,
                                                       current.dealerCode, &err) != kRecordOk) {
            const std::string message = "无法创建设备ID归属文件，原因是" + err.text;
            // Both outputs are optional callbacks; without them the message goes to the session
            // log and to a warning box.
            if (output.log) {
                output.log(message);
            } else {
                WriteSessionLog(windowIndex, message);
            }
            if (output.box) {
                output.box(message, "警告", pl::MB_OK);
            } else {
                ShowWarningBox(message);
            }
        }
    }
    if (changed) {
        if (output.box) {
            output.box(text, "", pl::MB_OK);
        } else {
            pl::ShowUserMessage(text, "", pl::MB_OK);
        }
    }
    return changed;
}

// Returns 1 when the line was written, 0 when it was empty and -1 when the file could not be
// opened or written. The lock covers the whole call, so sessions of this process write one after
// the other. The folder is created even for an empty line.
int Save4GIccidLine(std::string_view line) {
    pl::Lock<pl::Mutex> lock(FourGListLock());
    const std::string folder = cfg::ProgramFolder() + "\\Save4GICCIDDir";
    pl::CreateDirectory(folder);
    int result = 0;
    if (!line.empty()) {
        const std::tm day = pl::LocalTm();
        const std::string path =
            folder + pl::str::Format("\\%04d-%02d-%02d_4GICCID.txt", day.tm_year + 1900,
                                     day.tm_mon + 1, day.tm_mday);
        std::string record(line);
        record += "\r\n";
        pl::File file;
        pl::FileError err;
        // modeCreate with modeNoTruncate makes the day's first file and keeps the lines of an
        // existing one. Binary mode leaves the "\r\n" added above as it is.
        if (!file.Open(path,
                       pl::File::modeWrite | pl::File::modeCreate | pl::File::modeNoTruncate |
                           pl::File::modeAppend | pl::File::shareDenyNone | pl::File::typeBinary,
                       &err)) {
            WriteLogPair("4G ICCID 列表文件无法打开", path + " " + err.CauseText());
            result = -1;
        } else {
            try {
                AppendRecord(file, record);
                // Closed inside the try so that an error raised on closing counts as a failed
                // write; the result becomes 1 only after that.
                file.Close();
                result = 1;
            } catch (const std::exception&) {
                WriteLogPair("4G ICCID 列表文件写入失败", path);
                result = -1;
            }
        }
    }
    return result;
}
