// The factory interface's handshake and the TF-card format: operations of
// the camera interface that nothing in the program invokes yet.
//
// The verify text is the lower-case MD5 of upper(nonce) + upper(request ID)
// + the station's 14-character handshake constant (secret
// "FactoryHandshakeConstant"). The constant never reaches a log; the
// camera-supplied request ID and the verify text enter the query
// percent-encoded, the digest being taken over the raw values.
#include <algorithm>
#include <optional>
#include <string>

#include "common/httpauth.h"
#include "common/md5.h"
#include "common/urlencode.h"
#include "pl/str.h"
#include "pl/usermessage.h"
#include "production/stationsecrets.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "session/uppercopy.h"
#include "sessionjson.h"

using qvsession::Json;
using qvsession::ParseJson;
using qvsession::StringMember;

namespace {

constexpr char kHandshakeSecret[] = "FactoryHandshakeConstant";
constexpr size_t kHandshakeLength = 14;
// Nonce, request ID and constant together stay below this.
constexpr size_t kVerifyTextLimit = 128;

// Letters a-z become capitals; every other byte stays.
std::string UpperAscii(const std::string& text) {
    // One byte more than the text for ToUpperCopy's NUL.
    std::string out(text.size() + 1, '\0');
    ToUpperCopy(text.data(), text.size(), out.data());
    out.resize(text.size());
    return out;
}

}  // namespace

void ToUpperCopy(const char* source, std::size_t length, char* destination) {
    for (std::size_t i = 0; i < length; ++i) {
        const char c = source[i];
        destination[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    }
    destination[length] = '\0';
}

int CDevTestSession::EnableFactoryTesting() {
    std::string reply;
    const int rc =
        HttpGet("/NetSDK/Factory?cmd=EnableFactoryTesting", GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        const std::string line = "开启出厂检测时返回失败(错误码" + std::to_string(rc) + ")";
        ShowStatus(line);
        Log(line);
        return rc;
    }
    Json root = ParseJson(reply);
    if (root == nullptr) {
        ShowStatus("使能出厂功能接口返回为空，请重试！");
        Log("EnableFactoryTesting() 返回值解析失败，解析的json为空");
        return 0;
    }
    const char* result = StringMember(root.get(), "Result");
    return result != nullptr && pl::str::EqualsNoCase(result, "Success") ? 1 : 0;
}

int CDevTestSession::GetInterfaceVersion() {
    m_sInterVersion.clear();
    std::string reply;
    const int rc =
        HttpGet("/NetSDK/Factory?cmd=GetInterfaceVersion", GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        const std::string line = "获取接口版本时返回失败(错误码" + std::to_string(rc) + ")";
        ShowStatus(line);
        Log(line);
        return rc;
    }
    Json root = ParseJson(reply);
    if (root == nullptr) {
        ShowStatus("获得接口的版本信息为空，请重试！");
        Log("GetInterfaceVersion() 函数解析的返回值为空");
        return 0;
    }
    if (const char* version = StringMember(root.get(), "InterVersion")) {
        m_sInterVersion = version;
    }
    return m_sInterVersion.empty() ? 0 : 1;
}

int CDevTestSession::GetFactoryNonce() {
    std::string reply;
    const int rc = HttpGet("/NetSDK/Factory?cmd=Getnonce", GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        const std::string line = "获取nonce时返回失败(错误码" + std::to_string(rc) + ")";
        ShowStatus(line);
        Log(line);
        return rc;
    }
    Json root = ParseJson(reply);
    if (root == nullptr) {
        // The main window's flow owns the box by the main window.
        Output().Box("未能获得nonce数据，请检查网络后重试！", "", pl::MB_OK);
        Log("Getnonce()返回值解析为空");
        return 0;
    }
    const char* requestId = StringMember(root.get(), "request_id");
    const char* nonce = StringMember(root.get(), "nonce");
    if (requestId != nullptr) {
        m_sRequestId = requestId;
    }
    if (nonce != nullptr) {
        m_sNonce = nonce;
    }
    return requestId != nullptr && nonce != nullptr ? 1 : 0;
}

int CDevTestSession::CheckFactoryInterface() {
    RecordError err;
    std::optional<std::string> constant =
        FixedLengthSecret(kHandshakeSecret, kHandshakeLength, &err);
    if (!constant) {
        Log("出厂接口校验无法进行: " + err.text);
        return 0;
    }
    std::string text = UpperAscii(m_sNonce) + UpperAscii(m_sRequestId) + *constant;
    const bool tooLong = text.size() >= kVerifyTextLimit;
    const std::string verify = tooLong ? std::string() : Md5HexLower(text);
    std::fill(text.begin(), text.end(), '\0');
    constant->assign(constant->size(), '\0');
    if (tooLong) {
        Log("出厂接口校验无法进行: nonce 与 request_id 过长");
        return 0;
    }
    const std::string target =
        "/NetSDK/Factory?cmd=CheckInterface&request_id=" + PercentEncode(m_sRequestId) +
        "&verify=" + PercentEncode(verify);
    std::string reply;
    const int rc = HttpGet(target, GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        const std::string line = "校验接口时返回失败(错误码" + std::to_string(rc) + ")";
        ShowStatus(line);
        Log(line);
        return rc;
    }
    Json root = ParseJson(reply);
    const char* result = StringMember(root.get(), "Result");
    return result != nullptr && std::string_view(result) == "Success" ? 1 : 0;
}

int CDevTestSession::FormatTfCard() {
    std::string reply;
    const int rc = HttpPut("/Netsdk/Factory?cmd=RecordStop", GetHttpAuthorization(),
                           "{\"Action\":\"format\"}", reply);
    if (rc != 0) {
        const std::string line = "格式化TF卡返回失败(错误码" + std::to_string(rc) + ")";
        ShowStatus(line);
        Log(line);
        return rc;
    }
    return 0;
}
