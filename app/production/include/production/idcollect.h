// production/idcollect.h - IdCollect: the daily collect logs in which every
// passed device's short ID is written once, per model group.
//
// Who calls it: the passed finish of each session builds an IdCollect on
// its test thread and calls WriteIdLog with the device's model and ID.
//
// Settings, [IDCollect] of Quorvex.ini: collectNum (groups, default 0),
// collect<n> (the models of group n in one text, default "collect1"),
// idLogName<n> (its log name, default "idLogName1"), sCollectDir (the
// folder, default "<program dir>\CollectId"). The first group whose text
// contains the model picks the log "<folder>\<idLogName>-%04d-%02d-%02d.log"
// (the clock's local date). A log name holding "/", "\" or ".." is refused.
//
// Promises:
//  (1) Each line is "<short ID> | <model>" and CR LF, appended with one
//      write on an O_APPEND file, so lines never mix.
//  (2) One process-wide lock covers WriteIdLog: a short ID is written once
//      per log even when the four windows pass devices at the same moment.
//  (3) The log is read afresh by each IdCollect (the text before the first
//      blank of each line, one CR stripped; a line without blank counts as
//      an empty ID).
//  (4) A log that cannot be opened is told in a box with the platform's
//      cause (shown after the lock is released); a failed read leaves the list empty and the ID is
//      still appended; a failed write leaves the device unlogged.
//  (5) A short ID holding a control byte or a blank is not written (a box
//      tells it): its line would break apart, or it would not read back
//      and be written again at every pass.
// Results: kRecordOk (also when nothing was to be written), kRecordUnsafeName
// (an unsafe log name, or the texts of (5)) or kRecordFileError.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pl/file.h"
#include "production/recorderror.h"

// The last 9 characters of the ID when its fifth is "0", else the last 10
// (the whole ID when shorter).
std::string ShortId(std::string_view deviceId);

// Collect logs larger than this are not read (they hold one short line per
// device and day).
inline constexpr std::size_t kMaxCollectLogBytes = 64u << 20;

// The IDs of a collect log's bytes (see promise 3).
std::vector<std::string> CollectLogIds(std::string_view content);

class IdCollect {
  public:
    // Settings from "<program dir>\Quorvex.ini".
    IdCollect();
    // Settings from "<programDir>\Quorvex.ini" (tests, other program folders).
    explicit IdCollect(std::string programDir);

    int WriteIdLog(std::string_view model, std::string_view deviceId);
    int LoadLog(const std::string& name);
    int AppendLine(std::string_view model, const std::string& shortId, const std::string& name);

    // [IDCollect] sCollectDir, or its default.
    std::string CollectDir() const;

  private:
    int WriteIdLogLocked(std::string_view model, std::string_view deviceId);
    void TellFileFailure(const std::string& path, const pl::FileError& error);
    // A box now, or after WriteIdLog released its lock.
    void Tell(std::string text);

    std::vector<std::string>* m_boxes = nullptr;
    std::string m_programDir;
    std::string m_iniPath;
    std::string m_logName;
    std::vector<std::string> m_ids;
};
