// The MES client (see production/mes.h).
#include "production/mes.h"

#include <cjson/cJSON.h>
#include <strings.h>

#include <memory>
#include <utility>
#include <vector>

#include "common/cjsonptr.h"
#include "common/httpclient.h"
#include "common/logfile.h"
#include "common/urlencode.h"
#include "pl/str.h"
#include "production/factory.h"
#include "production/productionsession.h"
#include "settings/texthelpers.h"

namespace {

using qvcommon::Json;

// The texts of one request kind.
struct MesTexts {
    // Stands before the logged request and its raw reply.
    const char* requestTag;
    // Stands before the reason when the MES answered 200 but did not accept.
    const char* refusedTag;
    // Stands before failures that leave no reply to judge: missing settings, an invalid host or a
    // status other than 200.
    const char* transportTag;
};
constexpr MesTexts kCheckRoute{"，MES_CheckRoute Post = ", "，MES_CheckRoute ",
                               "，MES 站位管控失败，"};
constexpr MesTexts kSaveNext{"，MES_SaveNextStation Post = ", "，MES_SaveNextStation ",
                             "，MES 过站处理失败，"};
constexpr MesTexts kBindData{"，MES_BindData Post = ", "，MES_BindData ", "，MES 绑定数据失败，"};

using Form = std::vector<std::pair<const char*, std::string_view>>;

// Joins the pairs in the order given, with & between them. Only the values are percent-encoded;
// the names are written as they are. The form holds views, so the strings behind them have to live
// until this returns; the callers build it within the call itself.
std::string FormText(const Form& form) {
    std::string text;
    for (const auto& [name, value] : form) {
        if (!text.empty()) {
            text += '&';
        }
        text += name;
        text += '=';
        text += PercentEncode(value);
    }
    return text;
}

std::string StringMember(const cJSON* root, const char* name) {
    const cJSON* item = cJSON_GetObjectItem(root, name);  // any case of the name
    // A missing member, or one that is no string, gives an empty text; cJSON_IsString accepts
    // null.
    return cJSON_IsString(item) && item->valuestring != nullptr ? item->valuestring : "";
}

// One request: false with `error` unless the MES answered 200; on 200 the
// reply is in `reply`.
bool Post(ProductionSession& s, const std::string& sn, const MesTexts& texts,
          const std::string& body, std::string& reply, int& status, std::string& error) {
    // The settings are checked before a client is made, and each outcome is logged under the
    // serial number. The error text has to be empty on entry, because it also serves as the mark
    // that a setting failed.
    const MesConfig& mes = s.upload.mes;
    const std::string head = "SN " + sn;
    std::string host;
    uint16_t port = 80;
    if (mes.apiServer.empty() || mes.apiUrl.empty()) {
        error = kMesNotConfigured;
    } else if (!qvcommon::SplitHostPort(mes.apiServer, host, port)) {
        error = kMesHostInvalid;
    }
    // A text left over from an earlier call would end the request here, which is why the public
    // functions clear error first.
    if (!error.empty()) {
        WriteSessionLog(s.fields.windowIndex, head + texts.transportTag + error);
        return false;
    }
    HttpClient client(HttpClient::NoCredentials{}, host.c_str(), nullptr, port);
    client.SetBudgets(FactoryClientBudgets());
    client.AppendHeader("Content-Type:application/x-www-form-urlencoded\r\n");
    // status is set only here; when the settings fail it keeps the 0 the caller gave it.
    status = client.Post(mes.apiUrl, body, &reply);
    client.Close();
    WriteSessionLog(s.fields.windowIndex,
                    head + texts.requestTag +
                        pl::str::Format("url:%s, InputData:%s, nRet:%d, result:%s",
                                        mes.apiUrl.c_str(), body.c_str(), status, reply.c_str()));
    // An error status is never judged as an answer. Its body goes to the log only, while error
    // gets just the code.
    if (status != 200) {
        error = pl::str::Format("MES服务器访问失败，错误码:%d", status);
        WriteSessionLog(s.fields.windowIndex,
                        head + texts.transportTag + error + " (" + reply + ")");
        return false;
    }
    return true;
}

// Judges a 200 reply; the refusal text is made by `refusal` from res and msg.
template <typename Refusal>
bool Judge(ProductionSession& s, const std::string& sn, const MesTexts& texts,
           const std::string& reply, const std::string& accepted, std::string& error,
           Refusal refusal) {
    // The reply's msg is UTF-8, while the error and log texts are built in GBK, so it is converted
    // before refusal puts it into a sentence. An accepted reply needs no conversion.
    std::string res, msgUtf8, msg;
    if (JudgeMesReply(reply, res, msgUtf8)) {
        WriteSessionLog(s.fields.windowIndex, "SN " + sn + accepted);
        return true;
    }
    Utf8ToGbk(pl::Utf8String::FromBytes(msgUtf8), msg);
    error = refusal(res, msg);
    WriteSessionLog(s.fields.windowIndex, "SN " + sn + texts.refusedTag + error);
    return false;
}

}  // namespace

// Accepts only a res of PASS, in any case. Both outputs are cleared first, so a reply that is no
// JSON is refused with empty texts and not with those of an earlier reply.
bool JudgeMesReply(std::string_view reply, std::string& res, std::string& msgUtf8) {
    res.clear();
    msgUtf8.clear();
    // The view need not end in a null byte, so the length is passed along.
    const Json root(cJSON_ParseWithLength(reply.data(), reply.size()));
    if (root == nullptr) {
        return false;
    }
    res = StringMember(root.get(), "res");
    msgUtf8 = StringMember(root.get(), "msg");
    return strcasecmp(res.c_str(), "PASS") == 0;
}

// Asks the MES whether this serial may be worked on at the station. It returns true only after a
// 200 reply with PASS; otherwise error holds the reason, which has already been logged.
bool MES_CheckRoute(ProductionSession& s, std::string_view sn, std::string_view station,
                    std::string& error) {
    error.clear();
    const std::string serial(sn);
    // Without a serial the MES would have nothing to look up, so no request is sent.
    if (serial.empty()) {
        error = "MES站位管控失败，SN是空的";
        WriteSessionLog(s.fields.windowIndex, error);
        return false;
    }
    const std::string body = FormText({{"Device", s.upload.mes.deviceId},
                                       {"Station", station},
                                       {"action", "CheckRoute"},
                                       {"Sn", serial}});
    std::string reply;
    int status = 0;
    // Post has filled error and logged it, so nothing is added here.
    if (!Post(s, serial, kCheckRoute, body, reply, status, error)) {
        return false;
    }
    return Judge(s, serial, kCheckRoute, reply, "，MES 站位管控成功", error,
                 [](const std::string& res, const std::string& msg) {
                     return pl::str::Format("站位管控失败 (res:%s, msg:%s)", res.c_str(),
                                            msg.c_str());
                 });
}

// Reports the serial as done at this station. It takes the same path as MES_CheckRoute, but the
// form also names the line and the PC.
bool MES_SaveNextStation(ProductionSession& s, std::string_view sn, std::string_view station,
                         std::string& error) {
    error.clear();
    const std::string serial(sn);
    if (serial.empty()) {
        error = "MES过站处理失败，SN是空的";
        WriteSessionLog(s.fields.windowIndex, error);
        return false;
    }
    const MesConfig& mes = s.upload.mes;
    const std::string body = FormText({{"Device", mes.deviceId},
                                       {"Station", station},
                                       {"action", "Save2NextStation"},
                                       {"Sn", serial},
                                       {"Line", mes.lineName},
                                       {"Pcname", mes.pcName}});
    std::string reply;
    int status = 0;
    if (!Post(s, serial, kSaveNext, body, reply, status, error)) {
        return false;
    }
    return Judge(s, serial, kSaveNext, reply, "，MES 过站处理成功", error,
                 [](const std::string& res, const std::string& msg) {
                     return pl::str::Format("过站处理失败 (res:%s, msg:%s)", res.c_str(),
                                            msg.c_str());
                 });
}

// Ties one more value, described by dataType, to the serial number. Serial, type and value all
// have to be present; the station is sent without a check.
bool MES_BindData(ProductionSession& s, std::string_view sn, std::string_view station,
                  std::string_view dataType, std::string_view dataValue, std::string& error) {
    error.clear();
    const std::string serial(sn), type(dataType), value(dataValue);
    // Logged before the check, so a call refused for empty data still shows which part was
    // missing.
    WriteSessionLog(s.fields.windowIndex,
                    pl::str::Format("SN绑定其他数据, SN:%s, DataType:%s, DataValue:%s",
                                    serial.c_str(), type.c_str(), value.c_str()));
    if (serial.empty() || type.empty() || value.empty()) {
        error = "MES绑定数据失败，存在空数据";
        WriteSessionLog(s.fields.windowIndex, error);
        return false;
    }
    const std::string body = FormText({{"Device", s.upload.mes.deviceId},
                                       {"Station", station},
                                       {"action", "BindData"},
                                       {"Sn", serial},
                                       {"DataType", type},
                                       {"DataValue", value}});
    std::string reply;
    int status = 0;
    if (!Post(s, serial, kBindData, body, reply, status, error)) {
        return false;
    }
    return Judge(s, serial, kBindData, reply, "，MES 绑定数据成功, " + type + ":" + value, error,
                 [&type](const std::string& res, const std::string& msg) {
                     return pl::str::Format("SN绑定%s数据失败 (res:%s, msg:%s)", type.c_str(),
                                            res.c_str(), msg.c_str());
                 });
}

// Adds the model and the chosen MES names to the JSON text in describe, keeping its other members.
// When nothing is to be recorded or a step fails, describe keeps its old text.
void RecordMesInfo(ProductionSession& s, std::string& describe) {
    const MesConfig& mes = s.upload.mes;
    if (!mes.uploadLineName && !mes.uploadStationName) {
        WriteSessionLog(s.fields.windowIndex, "没有需要记录的对接MES信息");
        return;
    }
    Json root(cJSON_ParseWithLength(describe.data(), describe.size()));
    // Text that does not parse, or is an array or a plain value, is replaced by a new object; its
    // content does not reach the result.
    if (root == nullptr || !cJSON_IsObject(root.get())) {
        root.reset(cJSON_CreateObject());
    }
    // One null test covers both allocations: without a root no info is created.
    cJSON* info = root != nullptr ? cJSON_CreateObject() : nullptr;
    if (info == nullptr) {
        s.ShowStatus("创建对接MES信息失败！！！");
        WriteSessionLog(s.fields.windowIndex, "创建对接MES信息失败！！");
        return;
    }
    // A describe that already names MESInfo gets the new one.
    cJSON_DeleteItemFromObjectCaseSensitive(root.get(), "MESInfo");
    // From here root owns info and frees it with the tree, so info must not be deleted separately.
    cJSON_AddItemToObject(root.get(), "MESInfo", info);
    cJSON_AddStringToObject(info, "Model", s.fields.model.c_str());
    if (mes.uploadLineName) {
        cJSON_AddStringToObject(info, "LineName", mes.lineName.c_str());
    }
    if (mes.uploadStationName) {
        cJSON_AddStringToObject(info, "StationName", mes.stationName.c_str());
    }
    char* printed = cJSON_PrintUnformatted(root.get());
    if (printed == nullptr) {
        s.ShowStatus("创建对接MES信息失败！！！");
        WriteSessionLog(s.fields.windowIndex, "创建对接MES信息失败！！");
        return;
    }
    // describe is overwritten only once the whole text exists, and copied before the buffer is
    // freed.
    describe = printed;
    cJSON_free(printed);
    WriteSessionLog(s.fields.windowIndex, describe);
}
