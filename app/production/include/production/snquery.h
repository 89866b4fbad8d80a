// production/snquery.h - what the factory server knows of a serial number
// before identities are burned after aging: the identity record allocated
// to it, its place in the production process and its product model.
//
// Called on a session's test thread; nothing retries. Every query value is
// percent-encoded; replies are read whole.
//
// Results:
//  - RecheckUidBySn: 200 with the record filled (a value missing or longer
//    than its field is logged and left as the caller had it); -1 the reply
//    did not parse, its ack is not "200" or it has no "data"; 2 the request
//    failed. The query swaps the identity: user_id carries the station ID,
//    positions_id the user ID, as the server expects.
//  - ReadSnServerRecord (pure; fuzzed): the reply reader of the above, 200
//    or -1; `problems` gets the log lines in order (the caller writes them).
//  - GetStockProcess: 1 may go on, 22 possible duplicate, 23 in stock,
//    24 out of stock, -1 refused request, 19 no answer from the server.
//  - ParseProcessReply (pure; fuzzed): 12582 nothing stands in the way, 22,
//    23, 24 (24 wins over 23, 23 over 22) or -1 (ack not "200"). A member
//    counts as set when its printed form is longer than 8 characters.
//  - ParseBurnTestResult (pure): 12580 no data, 12581 failed, else 12582.
//  - CheckSnModel: true only when the server's product model is part of
//    the camera's model text (case counts).
#pragma once

#include <string>
#include <string_view>
#include <vector>

class ProductionSession;
struct cJSON;

// The server's identity record of a serial number; the sizes are limits
// (a value longer than its field is never stored cut).
struct SnServerRecord {
    static constexpr size_t kSnMax = 127, kUidMax = 511, kMacMax = 31, kDeviceCodeMax = 127;
    std::string sn;
    std::string uid;
    std::string mac;
    std::string wMac;
    std::string deviceCode;
};

inline constexpr int kProcessClear = 12582;
inline constexpr int kProcessDuplicate = 22;
inline constexpr int kProcessInStock = 23;
inline constexpr int kProcessOutOfStock = 24;
inline constexpr int kBurnResultKind = 2233558;
inline constexpr int kTestResultKind = 2233559;

int RecheckUidBySn(ProductionSession& s, std::string_view sn, SnServerRecord& record);
int ReadSnServerRecord(std::string_view reply, SnServerRecord& record,
                       std::vector<std::string>& problems);
int GetStockProcess(ProductionSession& s, std::string_view sn);
int ParseProcessReply(ProductionSession& s, std::string_view reply);
int ParseBurnTestResult(const cJSON* item, int kind);
bool CheckSnModel(ProductionSession& s, std::string_view sn);
