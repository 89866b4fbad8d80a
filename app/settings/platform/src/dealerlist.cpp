// The dealer list of a logged-in platform account (see dealerlist.h).
#include "platform/dealerlist.h"

#include <cjson/cJSON.h>

#include <cstring>
#include <memory>

#include "common/logfile.h"
#include "common/urlencode.h"
#include "jsoninteger.h"
#include "pl/str.h"
#include "platform/platformform.h"
#include "platform/platformsecrets.h"
#include "platform/qmrreply.h"
#include "settings/texthelpers.h"

namespace qvplatform {

std::string MakeDealerListBody(std::string_view token, std::string_view toolId,
                               std::string_view signKey) {
    // PlatformSign appends the key itself, so the sign text has to end with the tool id. The sign
    // is hex digits and goes into the form without encoding.
    std::string signText = "loginToken";
    signText += token;
    signText += "toolImei";
    signText += toolId;
    return "loginToken=" + PercentEncode(token) + "&toolImei=" + PercentEncode(toolId) +
           "&sign=" + PlatformSign(signText, signKey);
}

void ParseDealerList(std::string_view reply, std::vector<std::string>& codes,
                     std::vector<std::string>& names) {
    codes.clear();
    names.clear();
    // Cuts the reply at its first NUL, so bytes after it cannot affect the parse.
    const std::string text(reply.data(), strnlen(reply.data(), reply.size()));
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> json(
        cJSON_ParseWithLength(text.data(), text.size()), &cJSON_Delete);
    const cJSON* data = json != nullptr ? cJSON_GetObjectItem(json.get(), "data") : nullptr;
    // Covers a reply that does not parse, a missing "data" and one of another type, since cJSON's
    // lookups and type tests accept null. Both lists then stay empty.
    if (!cJSON_IsArray(data)) {
        return;
    }
    int position = 0;
    const cJSON* element = nullptr;
    cJSON_ArrayForEach(element, data) {
        // Counts skipped elements too, so the logged number is the place in the reply, not the
        // index in codes. If the second of three has no code, the log shows 1, 2, 3 and the lists
        // hold two entries.
        ++position;
        const std::string code = JsonIntegerText(cJSON_GetObjectItem(element, "ownerId"));
        std::string name;
        const cJSON* owner = cJSON_GetObjectItem(element, "ownerName");
        if (cJSON_IsString(owner) && owner->valuestring != nullptr) {
            Utf8ToGbk(pl::Utf8String::FromBytes(owner->valuestring), name);
        }
        WriteLogPair("解析请求的经销商列表", pl::str::Format("序号：%d，代码：%s，名称：%s",
                                                             position, code.c_str(), name.c_str()));
        // Both lists grow together, so codes[i] and names[i] describe the same dealer; an element
        // without a usable code adds to neither.
        if (!code.empty()) {
            codes.push_back(code);
            names.push_back(name.empty() ? code : name);
        }
    }
}

bool FetchDealerList(std::string_view address, std::string_view token,
                     std::vector<std::string>& codes, std::vector<std::string>& names,
                     std::string& error) {
    // Emptied here as well as in ParseDealerList, because the failure returns below never reach
    // that call.
    codes.clear();
    names.clear();
    PlatformSecrets secrets;
    std::string reply;
    // Starting as not sent lets a failed secrets load share the failure branch below with a
    // refusal by SendPlatformForm; either one has filled error.
    int status = kPlatformNotSent;
    if (LoadPlatformSecrets(secrets, true, error)) {
        const std::string body = MakeDealerListBody(token, secrets.toolId, secrets.signKey);
        status = SendPlatformForm(address, {"ServerSet", "QMRSeverAddrByToolApi"}, kDealerListPath,
                                  body, reply, error);
    }
    if (status == kPlatformNotSent) {
        WriteLogPair("请求QMR账号 对应的经销商列表失败", error);
        return false;
    }
    // The redacted copy is for the log only; the checks and the parser below work on the reply as
    // received.
    const std::string logged = RedactLoginToken(reply);
    WriteLogPair("请求QMR账号 对应的经销商列表 url", kDealerListPath);
    WriteLogPair("请求QMR账号 对应的经销商列表 result", logged);
    if (status != 200) {
        // error carries the raw reply text to the caller, so it needs its own redaction before it
        // is logged.
        error = pl::str::Format("http错误码:%d, 错误提示:%s", status, reply.c_str());
        WriteLogPair("请求QMR账号 对应的经销商列表失败", RedactLoginToken(error));
        return false;
    }
    if (!QmrCheckReply(reply, error, true)) {
        WriteLogPairStrText(
            "请求QMR账号 对应的经销商列表失败：" + RedactLoginToken(error) + ", json",
            logged.c_str());
        return false;
    }
    // Reached only with an accepted reply. One without a "data" array still returns true, with
    // empty lists, so success does not promise a dealer.
    ParseDealerList(reply, codes, names);
    WriteLogPair("获取login_token或producterId成功", logged);
    return true;
}

}  // namespace qvplatform
