// Daily counters as locked read-modify-writes (see settings/stationcounters.h).
#include "settings/stationcounters.h"

#include <climits>
#include <string>

#include "pl/profile.h"
#include "pl/str.h"
#include "pl/time.h"
#include "settings/stationini.h"
#include "stationlog.h"

namespace cfg {
namespace {

namespace ipc = IPCChecParam;

int DefaultOf(const Key& key) {
    const Use* use = key.UseOf(kSession);
    return use == nullptr ? 0 : pl::str::AtoI(use->def);
}

DailyCounts ReadCounts(const pl::IniDocument& doc) {
    DailyCounts counts;
    counts.total = doc.Int(ipc::kSection, ipc::nTotalNum.name, DefaultOf(ipc::nTotalNum));
    counts.success = doc.Int(ipc::kSection, ipc::nSuccessNum.name, DefaultOf(ipc::nSuccessNum));
    counts.fail = doc.Int(ipc::kSection, ipc::nFailNum.name, DefaultOf(ipc::nFailNum));
    return counts;
}

int* CounterOf(DailyCounts& counts, const Key& key) {
    if (&key == &ipc::nTotalNum) {
        return &counts.total;
    }
    if (&key == &ipc::nSuccessNum) {
        return &counts.success;
    }
    if (&key == &ipc::nFailNum) {
        return &counts.fail;
    }
    return nullptr;
}

int SaturatedAdd(int a, int b) {
    long long sum = static_cast<long long>(a) + b;
    return sum > INT_MAX ? INT_MAX : sum < INT_MIN ? INT_MIN : static_cast<int>(sum);
}

// `today` is called inside the file's lock: a session that read the date
// just before midnight and got the lock after another had begun the new day
// would otherwise set the counters back to the old day and wipe the new
// day's counts.
template <class Today>
bool StartDayLocked(Today today, DailyCounts& counts) {
    counts = DailyCounts{};
    bool ok = pl::UpdateProfile(StationIniPath(), [&](pl::IniDocument& doc) {
        const std::string day(today());
        const Use* use = ipc::sBeginTime.UseOf(kSession);
        std::string begin = use == nullptr ? doc.String(ipc::kSection, ipc::sBeginTime.name, "")
                                           : doc.String(ipc::kSection, ipc::sBeginTime.name,
                                                        use->def, use->bufSize);
        if (begin == day) {
            counts = ReadCounts(doc);
            return true;  // nothing to write
        }
        return doc.Set(ipc::kSection, ipc::sBeginTime.name, day) &&
               doc.Set(ipc::kSection, ipc::nTotalNum.name, "0") &&
               doc.Set(ipc::kSection, ipc::nSuccessNum.name, "0") &&
               doc.Set(ipc::kSection, ipc::nFailNum.name, "0");
    });
    if (!ok) {
        counts = DailyCounts{};  // a new day starts at zero on screen all the same
        detail::LogWriteFailure(ipc::kSection, ipc::sBeginTime.name);
    }
    return ok;
}

}  // namespace

bool StartDay(std::string_view today, DailyCounts& counts) {
    return StartDayLocked([today] { return today; }, counts);
}

bool StartDay(DailyCounts& counts) {
    return StartDayLocked([] { return pl::FormatLocalTime("%Y-%m-%d"); }, counts);
}

bool AddToCounter(const Key& counter, int delta, DailyCounts& after) {
    after = DailyCounts{};
    if (CounterOf(after, counter) == nullptr) {
        detail::LogMisuse(counter, "AddToCounter", "not a daily counter");
        return false;
    }
    bool ok = pl::UpdateProfile(StationIniPath(), [&](pl::IniDocument& doc) {
        after = ReadCounts(doc);
        int* value = CounterOf(after, counter);
        *value = SaturatedAdd(*value, delta);
        return doc.Set(ipc::kSection, counter.name, std::to_string(*value));
    });
    if (!ok) {
        detail::LogWriteFailure(ipc::kSection, counter.name);
    }
    return ok;
}

}  // namespace cfg
