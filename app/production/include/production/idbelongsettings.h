// production/idbelongsettings.h - the ownership settings of a camera's test
// session, today's passed count and the daily 4G identity list.
//
// The test session calls these on its own threads (start-up, test run,
// finish) and copies the results into its fields; they keep no state of
// their own except the 4G-list lock. Settings come from the station's
// Quorvex.ini (settings/stationini.h), texts are CP936.
//
// Invariants:
//  (1) Save4GIccidLine holds one process-wide owned lock for the whole call,
//      and writes each line with its CR LF in one append, so lines of the
//      four windows never mix.
//  (2) CountPassedToday reads the count from the structured result row with
//      bound values; a missing database is never created by it.
//  (3) Message boxes go through pl::ShowUserMessage with no lock held.
//
// Results:
//  - CheckOdmAppLink: the ODM-link flag; `link` the trimmed link (empty when
//    the flag is off). An empty link with the flag on shows the box.
//  - CountPassedToday: the number of distinct devices passed today, or -1
//    when the count cannot be read (logged on the window's channel).
//  - Save4GIccidLine: 1 written, 0 an empty line, -1 the folder or file
//    could not be used (logged; a line the write cut short is taken off).
//  - RecordMakerDealerChange: true when the maker or dealer code changed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "pl/win.h"

struct IdBelongSettings {
    bool record = false;  // [IPCChecParam] bRecordIDBelong "true" in any case
    int remindQty = 0;    // nRemindQTY: passed devices between confirmations
    std::string makerCode;
    std::string makerName;
    std::string dealerCode;
    std::string dealerName;
};

bool CheckOdmAppLink(std::string& link);

// Off (record false, remindQty 0, texts empty) unless bRecordIDBelong is
// "true" in any case; otherwise the codes, their names from [Maker] and
// [Dealer] (an empty or unknown code gives an empty name) and nRemindQTY,
// which is also logged.
IdBelongSettings LoadIdBelongSettings();

// A negative index (the main window's flow) logs to the main log without one.
int CountPassedToday(int windowIndex);

// Compares the stored codes with `current` (the session's), reloads
// `current`, writes the day's ownership file for the new codes and tells the
// operator what changed.
// Where the change record reports: by default the window's channel of the
// main log and pl::ShowUserMessage; the main window gives its own log line
// and boxes owned by it.
struct ChangeRecordOutput {
    std::function<void(std::string_view text)> log;
    std::function<int(std::string_view text, std::string_view caption, pl::UINT flags)> box;
};
bool RecordMakerDealerChange(int windowIndex, IdBelongSettings& current,
                             const ChangeRecordOutput& output = {});

int Save4GIccidLine(std::string_view line);
