// production/devrecord.h - the camera's own production record
// ("netsdk/ProductionResult"): one JSON member per station that tested the
// camera ("SFPTest", "ImageTest", "WIFITest", "FinishedTest",
// "FinishedOldTest"), each {"UserId","PositionsId","Time","Result","describe"}.
//
// Called on the session's thread; each call builds its own client to the
// camera's address on port 80 with the camera's login (the camera's
// configured HTTP port is not used) and the factory clients' budgets.
//
// Results:
//  - WriteDeviceTestRecord: 0 written (HTTP 200), -1 otherwise; one attempt.
//  - CheckDeviceTestRecord: 0 may run, 1 no record of the earlier station,
//    3 the earlier station did not pass, 4 the record was not read (no HTTP
//    200, or a reply that is not JSON: an unreadable record never lets a
//    station run).
//  - ReadDeviceTestRecord: the HTTP status (or transport code) with the
//    reply text in `reply`.
#pragma once

#include <string>
#include <string_view>

class ProductionSession;

// "%4d-%2d-%2d %2d:%2d:%2d" of the clock's local time (blank-padded).
std::string RecordTimeText();

// The PUT body: the five members in order, `describe` inserted as it is
// (a describe that is not JSON goes out unchanged; the camera decides).
std::string BuildDeviceTestRecordBody(std::string_view userId, std::string_view stationId,
                                      std::string_view time, bool passed,
                                      std::string_view describe);

// The earlier-station judgement of a record text for `testName`, without a
// request: 0, 1, 3, or 4 for a text that is not JSON.
int JudgeDeviceTestRecord(std::string_view record, std::string_view testName);

int WriteDeviceTestRecord(ProductionSession& s, std::string_view address, std::string_view testName,
                          bool passed, std::string_view describe);
int CheckDeviceTestRecord(ProductionSession& s, std::string_view address,
                          std::string_view testName);
int ReadDeviceTestRecord(ProductionSession& s, std::string_view address, std::string& reply);
