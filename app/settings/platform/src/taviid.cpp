// The platform's request token and cloud-ID allocation (see taviid.h).
#include "platform/taviid.h"

#include <cjson/cJSON.h>

#include <cstring>
#include <memory>

#include "common/logfile.h"
#include "common/urlencode.h"
#include "jsonmembertext.h"
#include "pl/str.h"
#include "platform/platformform.h"
#include "platform/platformlogin.h"
#include "platform/platformsecrets.h"
#include "platform/qmrreply.h"

namespace qvplatform {
namespace {

// Gets a cloud ID from the platform with two form requests. AllocateTaviId loads the signing key,
// has RequestToken fetch a request_id and nonce, signs them with the caller's fields in TaviIdSign
// and sends the body from MakeTaviIdBody. Both replies pass the same gates in order: sent, HTTP
// 200, QmrCheckReply, then the wanted members of the data object. The ID outputs are cleared first
// and filled only on success, while error carries the reason for a failure.
constexpr AddressSource kBaseSource{"ServerSet", "QMRSeverAddr"};

using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// data points into the returned tree, so the caller must keep the JsonPtr while it reads members.
// It is null when the reply does not parse, is not an object or has no data object. cJSON copies
// the strings it parses, so the local text may go out of scope.
JsonPtr ParseData(std::string_view reply, const cJSON*& data) {
    // The reply is cut at its first NUL byte: 10 bytes with a NUL at index 6 are parsed as 6
    // characters.
    const std::string text(reply.data(), strnlen(reply.data(), reply.size()));
    JsonPtr json(cJSON_ParseWithLength(text.data(), text.size()), &cJSON_Delete);
    data = nullptr;
    if (json != nullptr && cJSON_IsObject(json.get())) {
        const cJSON* item = cJSON_GetObjectItem(json.get(), "data");
        data = cJSON_IsObject(item) ? item : nullptr;
    }
    return json;
}

// Redaction runs on the finished message, since the reply inside it may repeat the login token.
std::string HttpError(int status, const std::string& reply) {
    return RedactLoginToken(pl::str::Format("http错误码:%d, 错误提示:%s", status, reply.c_str()));
}

}  // namespace

TokenFields ReadTokenFields(std::string_view reply) {
    const cJSON* data = nullptr;
    const JsonPtr json = ParseData(reply, data);
    TokenFields out;
    out.requestId = JsonMemberText(data, "request_id");
    out.nonce = JsonMemberText(data, "nonce");
    return out;
}

std::string ReadDeviceId(std::string_view reply) {
    const cJSON* data = nullptr;
    const JsonPtr json = ParseData(reply, data);
    return JsonMemberText(data, "device_id");
}

// The signed text is the nonce followed by names and values with no separators, in this fixed
// order and without percent encoding. Nonce n, type 1, token t, request r and tool 5 give
// ntaviid_type1login_tokentrequest_idrtool_id5. The joined text holds the login token, so it is
// wiped after signing.
std::string TaviIdSign(std::string_view nonce, std::string_view taviidType,
                       std::string_view loginToken, std::string_view requestId,
                       std::string_view toolId, std::string_view signKey) {
    std::string text(nonce);
    text += "taviid_type";
    text += taviidType;
    text += "login_token";
    text += loginToken;
    text += "request_id";
    text += requestId;
    text += "tool_id";
    text += toolId;
    std::string sign = PlatformSign(text, signKey);
    WipeText(text);
    return sign;
}

// The nonce is not a form field; it enters only through sign. Values are encoded so that an & or =
// inside one cannot split the form.
std::string MakeTaviIdBody(std::string_view requestId, std::string_view loginToken,
                           std::string_view sign, std::string_view toolId,
                           std::string_view taviidType) {
    return "request_id=" + PercentEncode(requestId) + "&login_token=" + PercentEncode(loginToken) +
           "&sign=" + PercentEncode(sign) + "&tool_id=" + PercentEncode(toolId) +
           "&taviid_type=" + PercentEncode(taviidType);
}

bool RequestToken(std::string_view base, std::string& requestId, std::string& nonce,
                  std::string& error) {
    requestId.clear();
    nonce.clear();
    error.clear();
    std::string reply;
    const int status = SendPlatformForm(base, kBaseSource, kTokenPath, "", reply, error);
    if (status == kPlatformNotSent) {
        WriteLogPair("获取request_id失败", error);
        return false;
    }
    const std::string logged = RedactLoginToken(reply);
    if (status != 200) {
        error = HttpError(status, reply);
        WriteLogPair("获取request_id失败", error);
        return false;
    }
    if (!QmrCheckReply(reply, error, false)) {
        error = RedactLoginToken(error);
        WriteLogPairStrText("获取request_id失败：" + error + ", json", logged.c_str());
        return false;
    }
    TokenFields fields = ReadTokenFields(reply);
    if (fields.requestId.empty()) {
        error = "数据异常，获取不到request_id信息";
        WriteLogPairStrText("获取request_id失败" + error + " json", logged.c_str());
        return false;
    }
    WriteLogPairStrText("获取request_id成功：" + fields.requestId, logged.c_str());
    // A reply with request_id but no nonce still fails, and the caller's strings stay empty
    // because both are moved out only at the end.
    if (fields.nonce.empty()) {
        error = "数据异常，获取不到nonce信息";
        WriteLogPairStrText("获取nonce失败" + error + " json", logged.c_str());
        return false;
    }
    WriteLogPairStrText("获取nonce成功：" + fields.nonce, logged.c_str());
    requestId = std::move(fields.requestId);
    nonce = std::move(fields.nonce);
    return true;
}

bool AllocateTaviId(std::string_view base, std::string_view loginToken, std::string_view taviidType,
                    std::string& deviceId, std::string_view toolId, std::string& error) {
    deviceId.clear();
    error.clear();
    PlatformSecrets secrets;
    // Loaded first, so that a failure here ends the call before a request is sent.
    if (!LoadPlatformSecrets(secrets, false, error)) {
        WriteLogPair("获取Tavi云ID失败", error);
        return false;
    }
    std::string requestId;
    std::string nonce;
    std::string tokenError;
    if (!RequestToken(base, requestId, nonce, tokenError)) {
        error = "获取接口凭证失败！" + tokenError;
        WriteLogText(error.c_str());
        return false;
    }
    const std::string sign =
        TaviIdSign(nonce, taviidType, loginToken, requestId, toolId, secrets.signKey);
    WipeText(secrets.signKey);
    std::string body = MakeTaviIdBody(requestId, loginToken, sign, toolId, taviidType);
    WriteLogText("请求分配Tavi云ID");
    WriteLogPair(kTaviIdPath, RedactLoginToken(body));
    std::string reply;
    const int status = SendPlatformForm(base, kBaseSource, kTaviIdPath, body, reply, error);
    // The body carries the login token, so it is wiped before the status is examined, which covers
    // the early returns below.
    WipeText(body);
    if (status == kPlatformNotSent) {
        WriteLogPair("获取Tavi云ID失败", error);
        return false;
    }
    const std::string logged = RedactLoginToken(reply);
    if (status != 200) {
        error = HttpError(status, reply);
        WriteLogPair("获取Tavi云ID失败", error);
        return false;
    }
    if (!QmrCheckReply(reply, error, false)) {
        error = RedactLoginToken(error);
        WriteLogPairStrText("获取Tavi云ID失败：" + error + ", json", logged.c_str());
        return false;
    }
    std::string id = ReadDeviceId(reply);
    if (id.empty()) {
        error = "数据异常，获取不到device_id信息";
        WriteLogPairStrText("获取Tavi云ID失败" + error + " json", logged.c_str());
        return false;
    }
    WriteLogPairStrText("获取Tavi云ID成功：" + id, logged.c_str());
    deviceId = std::move(id);
    return true;
}

}  // namespace qvplatform
