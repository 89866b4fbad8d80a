// production/aging.h - whether a camera aged (burned in) long enough.
//
// Called on a session's test thread. The standard duration is [AgingTest]
// nHour (negative: 0) and nMinute (above 59 or negative: 2) of Quorvex.ini.
//
// Results:
//  - GetAgingStatus: 0 with both values read; -1 when the request failed
//    (status line "设备老化检测接口返回失败(错误码<r>)"), the reply is not
//    JSON or a member is missing.
//  - CheckAging: 0 when the camera answered, 1 otherwise. The session's
//    aging verdict (upload.items.agingVerdict) is 1 (failed) when the
//    camera did not answer readably, or, against a non-zero standard, when
//    it reports no aging or a shorter duration; with the standard 0 h 0 min
//    a readable answer passes. The state, duration and shortfall lines are
//    shown and logged as they are.
//  - ReadAgingReply: the reply judge (pure; fuzzed): 0 or -1.
#pragma once

#include <string_view>

class ProductionSession;

inline constexpr char kAgingTestPath[] = "/NetSDK/Factory?cmd=AgingTest";

int GetAgingStatus(ProductionSession& s, int& status, int& minutes);
int CheckAging(ProductionSession& s);
int ReadAgingReply(std::string_view reply, int& status, int& minutes);
