// The platform login's address and reply check (see qmrreply.h).
#include "platform/qmrreply.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "settings/stationini.h"

namespace {

std::string Member(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItem(object, name);
    return cJSON_IsString(item) && item->valuestring != nullptr ? item->valuestring : "";
}

// The same number means different things in the two tables: 302 is a wrong account or password for
// the ownership login, but "log in first" for the tool login. The text ends with an open bracket
// that QmrCheckReply closes; other codes give null and no prefix.
const char* Prefix(int ack, bool ownershipCodes) {
    if (ownershipCodes) {
        switch (ack) {
            case 301:
                return "请先登录! (";
            case 302:
                return "账号或密码错误! (";
            case 303:
                return "当前账号无权限! (";
            case 304:
                return "token已过期! (";
            case 305:
                return "token错误! (";
            default:
                return nullptr;
        }
    }
    switch (ack) {
        case 302:
            return "请先登录! (";
        case 303:
            return "账号或密码错误! (";
        case 304:
            return "当前账号无权限! (";
        case 305:
            return "帐号已被禁用! (";
        default:
            return nullptr;
    }
}

}  // namespace

// true reads the address setting that the ownership login names in its messages, false the one of
// the tool login.
std::string QmrLoadServerAddress(bool toolApi) {
    return cfg::ReadText(
        toolApi ? cfg::ServerSet::QMRSeverAddrByToolApi : cfg::ServerSet::QMRSeverAddr,
        cfg::kSettingsWnd);
}

// True only for an ack that is the text "200"; error is then left untouched. Otherwise error holds
// a text for the operator, which may repeat the whole reply, token included, so Login redacts it.
bool QmrCheckReply(std::string_view reply, std::string& error, bool ownershipCodes) {
    const std::string text(reply.data(), strnlen(reply.data(), reply.size()));
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> json(
        cJSON_ParseWithLength(text.data(), text.size()), &cJSON_Delete);
    if (json == nullptr) {
        error =
            std::string(text.empty() ? "收到数据是空的" : "返回的数据格式不对") + ",json:" + text;
        return false;
    }
    const cJSON* ack = cJSON_GetObjectItem(json.get(), "ack");
    if (ack == nullptr) {
        error = "返回的数据异常,无ack字段";
        return false;
    }
    std::string ackText;
    int ackValue = 0;
    if (cJSON_IsString(ack) && ack->valuestring != nullptr) {
        ackText = ack->valuestring;
        if (ackText == "200") {
            return true;
        }
        const long value = std::strtol(ackText.c_str(), nullptr, 10);
        // strtol gives 0 for text without leading digits and the limits of long on overflow.
        // Values beyond 100000 either way become 0, which has no prefix, and the cast to int can't
        // lose anything.
        ackValue = (value > 100000 || value < -100000) ? 0 : static_cast<int>(value);
    } else {
        // A non-text ack is printed as it stands; a number also selects the prefix.
        std::unique_ptr<char, decltype(&cJSON_free)> printed(cJSON_PrintUnformatted(ack),
                                                             &cJSON_free);
        ackText = printed != nullptr ? printed.get() : "";
        // A number picks a prefix but is no success, not even 200.
        if (cJSON_IsNumber(ack)) {
            ackValue = ack->valueint;
        }
    }
    const bool hasMsg = cJSON_GetObjectItem(json.get(), "msg") != nullptr;
    const bool hasDesc = cJSON_GetObjectItem(json.get(), "desc") != nullptr;
    // With neither "msg" nor "desc" the whole reply is shown; if just one is there, the other's
    // place stays empty.
    error = (!hasMsg && !hasDesc) ? text
                                  : "Errcode:" + ackText + "," + Member(json.get(), "msg") + "," +
                                        Member(json.get(), "desc");
    // With ownershipCodes, ack "302" and msg "x" but no desc, the result is "账号或密码错误!
    // (Errcode:302,x,)".
    if (const char* prefix = Prefix(ackValue, ownershipCodes)) {
        error = prefix + error + ")";
    }
    return false;
}
