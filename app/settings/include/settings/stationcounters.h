// settings/stationcounters.h - the station's daily counters in Quorvex.ini.
//
// [IPCChecParam] sBeginTime is the day ("%Y-%m-%d") that nTotalNum,
// nSuccessNum and nFailNum belong to. The four preview windows' sessions
// start tests and finish cameras at the same time, so each change is one
// locked read-modify-write of the stored station totals (UpdateProfile):
//  (1) StartDay resets the counters once when the day has changed, however
//      many sessions start on the new day at once;
//  (2) AddToCounter adds to the stored total, never to a copy a session read
//      earlier, so no count is lost between windows.
// The day change is seen only when a test starts (StartDay), not at
// midnight. Callable from any thread.
//
// Results: true when the file holds the result; false when it could not be
// written (one log line names the section and key). `counts` is filled in
// both cases with the counts as the caller should show them.
#pragma once

#include <string_view>

#include "settings/stationkeys.h"

namespace cfg {

struct DailyCounts {
    int total = 0;
    int success = 0;
    int fail = 0;
    friend bool operator==(const DailyCounts&, const DailyCounts&) = default;
};

// When sBeginTime differs from `today` (exact text), writes today and "0"
// into the three counters and gives zeros; otherwise gives the stored counts.
bool StartDay(std::string_view today, DailyCounts& counts);
// The same with today's local date from the clock.
bool StartDay(DailyCounts& counts);

// Adds `delta` to the stored nTotalNum, nSuccessNum or nFailNum (any other
// key is refused and logged) and gives all three counts after the change.
bool AddToCounter(const Key& counter, int delta, DailyCounts& after);

}  // namespace cfg
