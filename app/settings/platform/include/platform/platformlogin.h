// platform/platformlogin.h - the two platform logins of the login dialog.
//
// The login dialog (production/ui/qmrlogindlg.h) sends one of them on the
// UI thread and shows the box text of a failure; these functions show
// nothing themselves, so they run headless in tests and fuzz targets.
//
//   production-tool login: POST "ToolClientConfigManageApi/toolLogin" to
//     [ServerSet] QMRSeverAddr, form "sign=%s&account=%s&password=%s",
//     sign text account + digest + key;
//   ownership login: POST "/CollectDeviceOwnership/toolLogin" to
//     [ServerSet] QMRSeverAddrByToolApi, form
//     "sign=%s&account=%s&password=%s&toolImei=%s", sign text
//     "account" + account + "password" + digest + "toolImei" + tool id + key.
// The password digest is the lower-case MD5 of the password's bytes; the
// password itself never travels. Values are percent-encoded in the form;
// the sign covers the raw values, which the platform's form decoder gives
// back. Transport as platformform.h (SendPlatformForm).
//
// Invariants:
//  (1) No log line holds the password, its digest or a login token: every
//      reply, body or error logged passes RedactLoginToken first.
//  (2) The outputs are emptied first and stay empty on every failure.
//  (3) Local copies of the password and its digest are wiped after use.
//
// Results: ok with token (and for the ownership login maker code and name);
// otherwise `box` holds the text the dialog shows:
//   "登录QMR失败，" + not-sent text (no address, bad address, missing secret)
//   "登录QMR失败，http错误码:%d, 错误提示:%s"      no status 200
//   "登录QMR产测接口账号失败，" + QmrCheckReply's error
//   "登录QMR失败，数据异常，获取不到login_token信息[ 或 装机商代码]，ack：%s，desc：%s"
#pragma once

#include <string>
#include <string_view>

namespace qvplatform {

inline constexpr const char* kToolLoginPath = "ToolClientConfigManageApi/toolLogin";
inline constexpr const char* kOwnershipLoginPath = "/CollectDeviceOwnership/toolLogin";

// Lower-case MD5 of the password's bytes (GBK, as typed).
std::string QmrPasswordDigest(std::string_view password);

std::string MakeToolLoginBody(std::string_view account, std::string_view digest,
                              std::string_view signKey);
std::string MakeOwnershipLoginBody(std::string_view account, std::string_view digest,
                                   std::string_view toolId, std::string_view signKey);

// The members a login reply carries (looked up without regard to case).
// makerCode is the exact decimal text of a numeric "producterId" holding an
// integer below 2^53 in size, empty when missing, -1 or anything else;
// makerName is "nickName" converted from UTF-8 to GBK.
struct QmrLoginReply {
    std::string ack;  // the text, or a number as printed
    std::string desc;
    std::string token;
    std::string makerCode;
    std::string makerName;
};
QmrLoginReply ReadLoginReply(std::string_view reply);

struct QmrLoginResult {
    bool ok = false;
    std::string token;
    std::string makerCode;
    std::string makerName;
    std::string box;  // the failure's box text
};

QmrLoginResult QmrToolLogin(std::string_view address, std::string_view account,
                            std::string_view password);
QmrLoginResult QmrOwnershipToolLogin(std::string_view address, std::string_view account,
                                     std::string_view password);

// Overwrites the bytes of a text that held a secret, then empties it.
void WipeText(std::string& text);

}  // namespace qvplatform
