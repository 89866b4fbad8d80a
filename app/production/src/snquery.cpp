// Serial-number queries of the factory server (see production/snquery.h).
#include "production/snquery.h"

#include <cjson/cJSON.h>

#include <memory>
#include <vector>

#include "common/cjsonptr.h"
#include "common/logfile.h"
#include "pl/profile.h"
#include "pl/str.h"
#include "production/factory.h"
#include "production/productionsession.h"

namespace {

using qvcommon::Json;
using qvcommon::ParseJson;
using qvcommon::PrintUnformatted;

// Judges by the length of the printed JSON, quotes included: a text of six plain characters prints
// as 8 and does not count as set, one of seven prints as 9 and does.
bool MemberSet(const cJSON* data, const char* name) {
    return PrintUnformatted(cJSON_GetObjectItem(data, name)).size() > 8;
}

// Builds the path and parameters shared by the serial-number requests; the customer id always
// comes from the session.
std::string Query(ProductionSession& s, const char* path, std::string_view user,
                  std::string_view position, std::string_view sn) {
    return FactoryQuery(path)
        .Add("customer_id", s.upload.customerId)
        .Add("user_id", user)
        .Add("positions_id", position)
        .Add("sn", sn)
        .Text();
}

// Copies a text member no longer than `limit`; false when missing or longer.
bool CopyMember(const cJSON* data, const char* name, size_t limit, std::string& out) {
    // cJSON_GetObjectItem returns null for a missing name and cJSON_IsString is false for null, so
    // one test covers both a missing member and one of another type. On false, `out` keeps its
    // earlier value.
    const cJSON* item = cJSON_GetObjectItem(data, name);
    if (!cJSON_IsString(item) || std::string_view(item->valuestring).size() > limit) {
        return false;
    }
    out = item->valuestring;
    return true;
}

}  // namespace

// Returns 200 once the reply has ack "200" and a data member, otherwise -1. Bad single members do
// not change the result: each adds a line to `problems` and leaves its field in `record`
// untouched, so a caller that needs a certain field must check it.
int ReadSnServerRecord(std::string_view reply, SnServerRecord& record,
                       std::vector<std::string>& problems) {
    const Json root = ParseJson(reply);
    if (root == nullptr) {
        problems.emplace_back("Root字段错误");
        return -1;
    }
    const cJSON* ack = cJSON_GetObjectItem(root.get(), "ack");
    const cJSON* data = cJSON_GetObjectItem(root.get(), "data");
    // The ack must be the text "200"; a JSON number 200 is refused here.
    if (!cJSON_IsString(ack) || std::string_view(ack->valuestring) != "200" || data == nullptr) {
        return -1;
    }
    if (!CopyMember(data, "w_mac", SnServerRecord::kMacMax, record.wMac)) {
        problems.emplace_back("服务器w_mac错误");
    }
    if (!CopyMember(data, "uid", SnServerRecord::kUidMax, record.uid)) {
        problems.emplace_back("服务器uid错误");
    }
    if (!CopyMember(data, "mac", SnServerRecord::kMacMax, record.mac)) {
        problems.emplace_back("服务器mac错误");
    }
    if (!CopyMember(data, "deviceCode", SnServerRecord::kDeviceCodeMax, record.deviceCode)) {
        problems.emplace_back("服务器mac错误");
    }
    return 200;
}

// Returns 2 when the request itself fails, otherwise what ReadSnServerRecord returns: 200 or -1.
// record.sn is set before the request, so it is filled in even on failure.
int RecheckUidBySn(ProductionSession& s, std::string_view sn, SnServerRecord& record) {
    record.sn = std::string(sn);
    std::string reply;
    const int result = ServerGet(
        s, Query(s, "ProductionApi/getUidBySn", s.fields.stationId, s.fields.userId, sn), reply);
    if (result != 200) {
        s.ShowStatus(pl::str::Format("Http请求服务器检测接口返回失败(错误码%d)", result));
        return 2;
    }
    std::vector<std::string> problems;
    const int read = ReadSnServerRecord(reply, record, problems);
    for (const std::string& line : problems) {
        WriteSessionLog(s.fields.windowIndex, line);
    }
    return read;
}

// Turns a getProcess reply into one of the kProcess codes, or -1 when the ack is not "200". It
// shows the status text itself; GetStockProcess adds the log lines.
int ParseProcessReply(ProductionSession& s, std::string_view reply) {
    const Json root = ParseJson(reply);
    const cJSON* ack = root != nullptr ? cJSON_GetObjectItem(root.get(), "ack") : nullptr;
    const std::string ackText = ExtractQuotedText(PrintUnformatted(ack));
    if (ackText != "200") {
        WriteLogPair("请求错误", ackText);
        return -1;
    }
    const cJSON* data = cJSON_GetObjectItem(root.get(), "data");
    // The station's ini setting selects which of the two finished-goods members counts towards a
    // duplicate.
    const bool oldDevice = pl::ProfileInt(s.fields.iniPath, "IPCChecParam", "bOldDevice", 0) != 0;
    // All four steps must be set; a device with only some of them done is not reported as a
    // duplicate.
    const bool duplicate =
        MemberSet(data, "burn") &&
        MemberSet(data, oldDevice ? "finished_goods_after" : "finished_goods_before") &&
        MemberSet(data, "print_color_box_logo") && MemberSet(data, "parts");
    // The order decides the answer when several apply: out of stock wins over in stock, and both
    // win over a possible duplicate. A device with both "package" and "outStorage" set is reported
    // as out of stock.
    if (MemberSet(data, "outStorage")) {
        s.ShowStatus("设备已出库, 可能重码!!");
        return kProcessOutOfStock;
    }
    if (MemberSet(data, "package")) {
        s.ShowStatus("设备已入库, 可能重码!");
        return kProcessInStock;
    }
    if (duplicate) {
        s.ShowStatus("SN可能发生重码");
        return kProcessDuplicate;
    }
    return kProcessClear;
}

// Returns 1 when nothing speaks against the serial number, 19 when the server could not be
// reached, -1 for a refused or unreadable reply, and otherwise the kProcess code found.
int GetStockProcess(ProductionSession& s, std::string_view sn) {
    const int window = s.fields.windowIndex;
    const std::string path =
        Query(s, "ProductionApi/getProcess", s.fields.userId, s.fields.stationId, sn);
    std::string reply;
    const int result = ServerGet(s, path, reply);
    if (result != 200) {
        const std::string text = pl::str::Format("访问服务器失败:%d", result);
        s.AddOverlayText(text, 0);
        WriteSessionLog(window, text);
        return 19;
    }
    // The raw reply is logged before it is parsed, so the log also shows replies that parsing
    // rejects.
    WriteSessionLog(window, reply);
    const int code = ParseProcessReply(s, reply);
    switch (code) {
        case kProcessClear:
            return 1;
        case -1:
            WriteSessionLog(window,
                            pl::str::Format("请求错误:%s  Rsp:%s", path.c_str(), reply.c_str()));
            s.AddOverlayText("请求错误,看log", 0);
            WriteSessionLog(window, "请求错误,看log");
            return -1;
        case kProcessDuplicate:
            return kProcessDuplicate;
        case kProcessInStock:
            WriteSessionLog(window, "设备已入库, 可能重码!");
            return code;
        case kProcessOutOfStock:
            WriteSessionLog(window, "设备已出库, 可能重码!");
            return code;
        default:
            return 1;
    }
}

// Gives 12580 for no result, 12581 for a result of 0 and 12582 for another value. A `kind` other
// than kBurnResultKind reads "test_res".
int ParseBurnTestResult(const cJSON* item, int kind) {
    // Short printed forms such as "{}" (2 characters) or "null" (4) hold no result, while
    // {"burn_res":"0"} has 16 and goes on.
    if (PrintUnformatted(item).size() <= 5) {
        return 12580;
    }
    const cJSON* member =
        cJSON_GetObjectItem(item, kind == kBurnResultKind ? "burn_res" : "test_res");
    const std::string text =
        cJSON_IsString(member) ? member->valuestring : ExtractQuotedText(PrintUnformatted(member));
    // Accepts zero both as the text "0" and as the number 0, which prints without quotes.
    if (text == "0" || PrintUnformatted(member) == "0") {
        return 12581;
    }
    return 12582;
}

// True only if the server's model for this serial number fits the session's model. Every failure,
// a failed request included, is logged and gives false.
bool CheckSnModel(ProductionSession& s, std::string_view sn) {
    const int window = s.fields.windowIndex;
    std::string reply;
    const int result = ServerGet(
        s, Query(s, "ProductionApi/getProductModelBySn", s.fields.userId, s.fields.stationId, sn),
        reply);
    if (result != 200) {
        WriteSessionLog(window, "校验SN类型-访问服务器失败");
        return false;
    }
    // `data`, `ack` and `model` point into this tree, so `root` must live until the last
    // comparison.
    const Json root = ParseJson(reply);
    const cJSON* data = root != nullptr ? cJSON_GetObjectItem(root.get(), "data") : nullptr;
    if (data == nullptr) {
        WriteSessionLog(window, "校验SN类型-服务器数据转类型错误");
        return false;
    }
    const cJSON* ack = cJSON_GetObjectItem(root.get(), "ack");
    if (!cJSON_IsString(ack) || std::string_view(ack->valuestring) != "200") {
        WriteSessionLog(window, reply);
        return false;
    }
    const cJSON* model = cJSON_GetObjectItem(data, "productModel");
    // An empty model has to be refused here, because find("") succeeds at position 0 and would
    // match any session model.
    if (!cJSON_IsString(model) || *model->valuestring == '\0') {
        WriteSessionLog(window, "服务器获取的设备类型为空");
        return false;
    }
    // The server's model need only be part of the session's: "X10" fits a session model "X10-B",
    // but "X10-B" does not fit "X10". Case matters.
    if (s.fields.model.find(model->valuestring) == std::string::npos) {
        WriteSessionLog(window, "校验SN类型-SN类型与设备类型不匹配");
        return false;
    }
    return true;
}
