// Nelto card files (brisko/nelto.h).
#include "brisko/nelto.h"

#include <cerrno>

#include "brisko/cardfiles.h"
#include "pl/file.h"
#include "pl/profile.h"
#include "pl/str.h"

namespace brisko {
namespace {

// Builds the Nelto test settings from the numbered Parm lines of a profile file and writes them to
// a master file and, for a prepared card, to the card. BuildNeltoLines brings the counter of the
// process into its range and puts it into the lines. Only after the files are written does
// AdvanceNeltoCounter store the next number, so a failed run uses the same number again. Processes
// 0 and 1 carry a device number, process 2 the last part of an IP address, and the others take
// their lines unchanged. The NeltoCounters object links the steps.
constexpr std::size_t kParmBuffer = 32;

bool IsNumbered(int process) {
    return process == 0 || process == 1;
}

// Steps through the range and wraps to its start. For 2 to 5, 4 gives 5, 5 gives 2, and a number
// outside the range, such as 1 or 9, also gives 2.
int Advance(int n, int begin, int end) {
    if (n < begin) {
        return begin;
    }
    return n < end ? n + 1 : begin;
}

// The range of the section, rewriting the keys that are not usable.
void CheckedRange(const std::string& path, const char* section, const char* beginKey,
                  const char* endKey, int low, int high, int endHigh, int fallbackBegin,
                  int fallbackEnd, int& begin, int& end) {
    // Missing keys read as 0, which lies below both lower limits in use, so an absent range takes
    // the fallback.
    begin = pl::ProfileInt(path, section, beginKey, 0);
    end = pl::ProfileInt(path, section, endKey, 0);
    bool fallback = false;
    if (begin < low || begin > high || begin > end) {
        pl::WriteProfileString(path, section, beginKey, std::to_string(fallbackBegin));
        fallback = true;
    }
    if (end > endHigh) {
        pl::WriteProfileString(path, section, endKey, std::to_string(fallbackEnd));
        fallback = true;
    }
    // One bad end is enough to return the whole fallback pair, so the caller never gets one end
    // from the file and the other from the fallback.
    if (fallback) {
        begin = fallbackBegin;
        end = fallbackEnd;
    }
}

}  // namespace

// The process is the index, so this table and the one in NeltoSection must keep the same order and
// hold kNeltoProcessCount entries. An unknown process gives an empty string rather than a null
// pointer, so the result can go straight into a format.
const char* NeltoProcessName(int process) {
    static const char* const kNames[] = {"半成品测试", "调焦测试", "吞吐量测试", "成品测试",
                                         "老化测试"};
    return process >= 0 && process < kNeltoProcessCount ? kNames[process] : "";
}

const char* NeltoSection(int process) {
    static const char* const kSections[] = {"semi_goods", "image", "wifi", "finished_goods",
                                            "Aging"};
    return process >= 0 && process < kNeltoProcessCount ? kSections[process] : "";
}

std::vector<std::string> BuildNeltoLines(const std::string& path, int process,
                                         NeltoCounters& counters) {
    const char* section = NeltoSection(process);
    int begin = 0, end = 0;
    if (IsNumbered(process)) {
        CheckedRange(path, section, "BeginNum", "EndNum", 1, 9, 9, 2, 5, begin, end);
        counters.deviceNumber = pl::ProfileInt(path, section, "testDevNum", 0);
        // A stored number outside the range starts again at its beginning. The correction stays in
        // memory here; the file gets a number only from AdvanceNeltoCounter.
        if (counters.deviceNumber < begin || counters.deviceNumber > end) {
            counters.deviceNumber = begin;
        }
    } else if (process == 2) {
        CheckedRange(path, section, "ipBegin", "ipEnd", 2, 254, 253, 11, 14, begin, end);
        counters.ipCounter = pl::ProfileInt(path, section, "ipCount", 0);
        if (counters.ipCounter < begin || counters.ipCounter > end) {
            counters.ipCounter = begin;
        }
    }
    std::vector<std::string> lines;
    for (int i = 0;; ++i) {
        std::string value =
            pl::ProfileString(path, section, "Parm" + std::to_string(i), "nothing", kParmBuffer);
        // The default value doubles as the end mark: lines are read from Parm0 upwards, and the
        // first missing number ends the list even if higher ones exist.
        if (value == "nothing") {
            break;
        }
        // The whole line is replaced, whatever else stood in it.
        if (IsNumbered(process) && value.find("testDevNum") != std::string::npos) {
            value = pl::str::Format("testDevNum=%d", counters.deviceNumber);
        } else if (process == 2 && value.find("ip=") != std::string::npos) {
            const std::size_t at = value.find("ip=");
            const std::size_t dot = value.rfind('.');
            // Cuts the last part of the address off. With ip=A.B.C.7 and a counter of 12, the
            // prefix is ip=A.B.C and the line becomes ip=A.B.C.12. The test dot > at is needed
            // because a dot standing only before the mark would make the length wrap round to a
            // huge value.
            const std::string prefix = dot != std::string::npos && dot > at
                                           ? value.substr(at, dot - at)
                                           : value.substr(at);
            value = pl::str::Format("%s.%d", prefix.c_str(), counters.ipCounter);
        }
        lines.push_back(std::move(value));
    }
    return lines;
}

// Expects a line from BuildNeltoLines together with its position there. That list has no gaps, so
// the position is also the number of the Parm key to write back. Lines without the mark of their
// process change nothing, and each line with it moves the counter once.
void AdvanceNeltoCounter(const std::string& line, int index, const std::string& path, int process,
                         NeltoCounters& counters) {
    const char* section = NeltoSection(process);
    const std::string parm = "Parm" + std::to_string(index);
    if (IsNumbered(process) && line.find("testDevNum") != std::string::npos) {
        int begin = pl::ProfileInt(path, section, "BeginNum", 0);
        int end = pl::ProfileInt(path, section, "EndNum", 0);
        // The range is read afresh from the file. The fallbacks here and for process 2 below
        // repeat those BuildNeltoLines passes to CheckedRange and must be changed together with
        // them.
        if (begin < 1 || end > 9) {
            begin = 2;
            end = 5;
        }
        counters.deviceNumber = Advance(counters.deviceNumber, begin, end);
        pl::WriteProfileString(path, section, "testDevNum", std::to_string(counters.deviceNumber));
        // The line goes back with the number just used, while testDevNum already holds the next
        // one. With 2 to 5 and a current number of 5, the line says 5 and the key says 2.
        pl::WriteProfileString(path, section, parm, line);
    } else if (process == 2 && line.find("ip=") != std::string::npos) {
        int begin = pl::ProfileInt(path, section, "ipBegin", 0);
        int end = pl::ProfileInt(path, section, "ipEnd", 0);
        if (begin < 2 || end > 253) {
            begin = 11;
            end = 14;
        }
        counters.ipCounter = Advance(counters.ipCounter, begin, end);
        pl::WriteProfileString(path, section, "ipCount", std::to_string(counters.ipCounter));
        pl::WriteProfileString(path, section, parm, line);
    }
}

// Puts a blank line before every line containing a bracket except the first: [a], x=1, [b] gives
// [a], x=1, a blank line, [b]. Each line ends with a line break, the last one too.
std::string NeltoFileText(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 0 && lines[i].find('[') != std::string::npos) {
            text += "\r\n";
        }
        text += lines[i] + "\r\n";
    }
    return text;
}

// Returns true once the master file is written and, if prepared is set, the card file as well. If
// only the card write fails, the master already holds the new text, but the stored number has not
// moved.
bool BuildNeltoConfig(const std::string& masterPath, const std::string& cardPath, bool prepared,
                      const std::string& settingsPath, int process, NeltoCounters& counters,
                      const LogSink& log) {
    // Nothing is opened (and so nothing truncated) before there is a file to
    // write: no process chosen, or no lines for it (NeltoConfig.ini missing,
    // or without the process's section), would leave an empty
    // production_test.ini on the card and count as a success.
    if (process < 0 || process >= kNeltoProcessCount) {
        log("未选择Nelto工序，未写入配置文件", false);
        return false;
    }
    const std::vector<std::string> lines = BuildNeltoLines(settingsPath, process, counters);
    if (lines.empty()) {
        log(pl::str::Format("%s中没有[%s]的配置行，未写入配置文件", settingsPath.c_str(),
                            NeltoSection(process)),
            false);
        return false;
    }
    // A link (or pipe) in the card's place is refused, as for the card's
    // other files.
    if (prepared && IsLinkOrSpecialFile(cardPath)) {
        log(pl::str::Format("配置文件是链接或特殊文件，未修改：%s", cardPath.c_str()), false);
        return false;
    }
    // Each file is replaced whole: a full card or disk keeps the file it had
    // instead of a cut one, and the numbers advance only once both are written.
    const std::string text = NeltoFileText(lines);
    if (!pl::ReplaceFileWhole(masterPath, text)) {
        // Saved before the message is built, as that may change errno.
        const int err = errno;
        log(pl::str::Format("写入Nelto配置文件失败：%s，%s", masterPath.c_str(),
                            pl::FileError(pl::FileError::CauseFromErrno(err), err, masterPath)
                                .CauseText()
                                .c_str()),
            false);
        return false;
    }
    if (prepared && !pl::ReplaceFileWhole(cardPath, text)) {
        const int err = errno;
        log(pl::str::Format("写入SD卡配置文件失败：%s，%s", cardPath.c_str(),
                            pl::FileError(pl::FileError::CauseFromErrno(err), err, cardPath)
                                .CauseText()
                                .c_str()),
            false);
        return false;
    }
    // Advancing comes after both writes and uses the lines exactly as written, so the profile
    // records the numbers that are now in the files.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        AdvanceNeltoCounter(lines[i], static_cast<int>(i), settingsPath, process, counters);
    }
    for (const std::string& line : lines) {
        log(line, true);
    }
    return true;
}

}  // namespace brisko
