// The two platform logins (see platformlogin.h).
#include "platform/platformlogin.h"

#include <cjson/cJSON.h>

#include <cstring>
#include <memory>

#include "common/logfile.h"
#include "common/md5.h"
#include "common/urlencode.h"
#include "jsoninteger.h"
#include "jsonmembertext.h"
#include "pl/secrets.h"
#include "pl/str.h"
#include "platform/platformform.h"
#include "platform/platformsecrets.h"
#include "platform/qmrreply.h"
#include "settings/texthelpers.h"

namespace qvplatform {
namespace {

// Unlike JsonMemberText it also gives members that are not text: an ack sent as the number 500
// reads "500". A missing member gives "".
std::string PrintedMember(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItem(object, name);
    if (item == nullptr || cJSON_IsString(item)) {
        return JsonMemberText(object, name);
    }
    std::unique_ptr<char, decltype(&cJSON_free)> printed(cJSON_PrintUnformatted(item), &cJSON_free);
    return printed != nullptr ? printed.get() : "";
}

// What differs between the two logins. ownership decides whether the tool id is loaded and signed,
// which table of ack codes applies and whether a maker code is required; source names the address
// setting in messages.
struct LoginKind {
    bool ownership;
    const char* path;
    AddressSource source;
};

constexpr LoginKind kToolLogin{false, kToolLoginPath, {"ServerSet", "QMRSeverAddr"}};
constexpr LoginKind kOwnershipLogin{
    true, kOwnershipLoginPath, {"ServerSet", "QMRSeverAddrByToolApi"}};

QmrLoginResult Fail(std::string box) {
    QmrLoginResult result;
    result.box = std::move(box);
    return result;
}

// Runs both logins: load secrets, build the signed body, send, check the ack, then read the
// fields. Each failure is logged and returned as a text for the box. Replies and errors built from
// them pass through RedactLoginToken before they are logged or shown, as a reply may hold the
// token.
QmrLoginResult Login(const LoginKind& kind, std::string_view address, std::string_view account,
                     std::string_view password) {
    const std::string accountText(account);
    PlatformSecrets secrets;
    std::string error;
    if (!LoadPlatformSecrets(secrets, kind.ownership, error)) {
        WriteLogPair("登录QMR产测接口账号失败", error);
        return Fail("登录QMR失败，" + error);
    }
    std::string digest = QmrPasswordDigest(password);
    std::string body =
        kind.ownership ? MakeOwnershipLoginBody(account, digest, secrets.toolId, secrets.signKey)
                       : MakeToolLoginBody(account, digest, secrets.signKey);
    // The body now holds the digest, so this copy is no longer needed.
    WipeText(digest);
    WriteLogPair("请求登录QMR产测接口账号 user", accountText);
    std::string reply;
    const int status = SendPlatformForm(address, kind.source, kind.path, body, reply, error);
    // Wiped before the status is looked at, so that no return path leaves the digest behind in the
    // body.
    WipeText(body);
    if (status == kPlatformNotSent) {
        WriteLogPair("登录QMR产测接口账号失败", error);
        return Fail("登录QMR失败，" + error);
    }
    const std::string logged = RedactLoginToken(reply);
    WriteLogPair("登录QMR产测接口账号 url", kind.path);
    WriteLogPair("登录QMR产测接口账号 result", logged);
    if (status != 200) {
        // The message repeats the raw reply, hence the redaction on the next line.
        error = pl::str::Format("http错误码:%d, 错误提示:%s", status, reply.c_str());
        error = RedactLoginToken(error);
        WriteLogPair("登录QMR产测接口账号失败", error);
        return Fail("登录QMR失败，" + error);
    }
    // Lets only the text ack "200" pass; the kind picks the table that explains other codes.
    if (!QmrCheckReply(reply, error, kind.ownership)) {
        error = RedactLoginToken(error);
        WriteLogPairStrText("登录QMR产测接口账号：" + error + ", json", logged.c_str());
        return Fail("登录QMR产测接口账号失败，" + error);
    }
    QmrLoginReply fields = ReadLoginReply(reply);
    if (kind.ownership) {
        WriteLogPairStrText("登录QMR产测接口账号：" + accountText + ", json", logged.c_str());
    }
    // An accepted login can still lack its data. The ownership login also needs the maker code,
    // which ReadLoginReply leaves empty for -1, for fractions and for anything that is not a
    // number.
    const bool complete = fields.ack == "200" && !fields.token.empty() &&
                          (!kind.ownership || !fields.makerCode.empty());
    if (!complete) {
        WipeText(fields.token);
        error = pl::str::Format(
            kind.ownership ? "数据异常，获取不到login_token信息 或 装机商代码，ack：%s，desc：%s"
                           : "数据异常，获取不到login_token信息，ack：%s，desc：%s",
            fields.ack.c_str(), fields.desc.c_str());
        error = RedactLoginToken(error);
        WriteLogPair(kind.ownership ? "获取login_token或producterId失败" : "获取login_token失败",
                     error);
        return Fail("登录QMR失败，" + error);
    }
    WriteLogText(kind.ownership ? "获取login_token或producterId成功" : "获取login_token成功");
    QmrLoginResult result;
    result.ok = true;
    result.token = std::move(fields.token);
    // ReadLoginReply fills the maker fields for any reply that has them; the tool login does not
    // pass them on.
    if (kind.ownership) {
        result.makerCode = std::move(fields.makerCode);
        result.makerName = std::move(fields.makerName);
    }
    return result;
}

}  // namespace

// The login bodies carry and sign this lower-case hex MD5, not the password itself.
std::string QmrPasswordDigest(std::string_view password) {
    return Md5HexLower(password);
}

// Signs the bare values, account then digest, without their names. The signed text is raw while
// the form fields are percent-encoded, so encoding must not move ahead of signing.
std::string MakeToolLoginBody(std::string_view account, std::string_view digest,
                              std::string_view signKey) {
    std::string signText(account);
    signText += digest;
    std::string body = "sign=" + PlatformSign(signText, signKey) +
                       "&account=" + PercentEncode(account) + "&password=" + PercentEncode(digest);
    WipeText(signText);
    return body;
}

// Here the names are signed too, in a fixed order: for account ab the text is accountabpassword,
// the digest, toolImei and the tool id, with no separators. Another order gives another sign.
std::string MakeOwnershipLoginBody(std::string_view account, std::string_view digest,
                                   std::string_view toolId, std::string_view signKey) {
    std::string signText = "account";
    signText += account;
    signText += "password";
    signText += digest;
    signText += "toolImei";
    signText += toolId;
    std::string body = "sign=" + PlatformSign(signText, signKey) +
                       "&account=" + PercentEncode(account) + "&password=" + PercentEncode(digest) +
                       "&toolImei=" + PercentEncode(toolId);
    WipeText(signText);
    return body;
}

// Does not fail: what is missing or of the wrong type stays empty, and the caller decides whether
// that is enough. A reply that is not a JSON object gives all fields empty.
QmrLoginReply ReadLoginReply(std::string_view reply) {
    QmrLoginReply out;
    const std::string text(reply.data(), strnlen(reply.data(), reply.size()));
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> json(
        cJSON_ParseWithLength(text.data(), text.size()), &cJSON_Delete);
    if (json == nullptr || !cJSON_IsObject(json.get())) {
        return out;
    }
    // ack is read in printed form, so a number shows up in messages as well.
    out.ack = PrintedMember(json.get(), "ack");
    out.desc = JsonMemberText(json.get(), "desc");
    const cJSON* data = cJSON_GetObjectItem(json.get(), "data");
    if (!cJSON_IsObject(data)) {
        return out;
    }
    out.token = JsonMemberText(data, "loginToken");
    out.makerCode = JsonIntegerText(cJSON_GetObjectItem(data, "producterId"));
    // -1 is a valid integer to JsonIntegerText but counts as no maker code here; 42 stays "42".
    if (out.makerCode == "-1") {
        out.makerCode.clear();
    }
    const std::string nick = JsonMemberText(data, "nickName");
    if (!nick.empty()) {
        // Only the name is converted to GBK; the other fields keep the bytes of the reply.
        Utf8ToGbk(pl::Utf8String::FromBytes(nick), out.makerName);
    }
    return out;
}

QmrLoginResult QmrToolLogin(std::string_view address, std::string_view account,
                            std::string_view password) {
    return Login(kToolLogin, address, account, password);
}

QmrLoginResult QmrOwnershipToolLogin(std::string_view address, std::string_view account,
                                     std::string_view password) {
    return Login(kOwnershipLogin, address, account, password);
}

void WipeText(std::string& text) {
    pl::WipeSecret(text);
}

}  // namespace qvplatform
