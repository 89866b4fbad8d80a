// One platform form request and its reply convention (see platformform.h).
#include "platform/platformform.h"

#include <cjson/cJSON.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "common/cjsonptr.h"
#include "common/httpclient.h"
#include "common/httptransport.h"
#include "common/logfile.h"
#include "jsonmembertext.h"
#include "pl/str.h"
#include "platform/httppostbycurl.h"
#include "platform/platformsecrets.h"

namespace qvplatform {
namespace {

// The text of a non-text "ack" in the error line (a number as printed).
std::string AckText(const cJSON* ack) {
    if (cJSON_IsString(ack) && ack->valuestring != nullptr) {
        return ack->valuestring;
    }
    // A number 500 gives 500 and an object its compact JSON; "" when printing fails.
    std::unique_ptr<char, decltype(&cJSON_free)> printed(cJSON_PrintUnformatted(ack), &cJSON_free);
    return printed != nullptr ? printed.get() : "";
}

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 text pass through
// unchanged.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// at must not exceed text.size(), or the subtraction wraps round. At the very end of the text the
// rest is 0 and any non-empty word fails.
bool StartsNoCase(std::string_view text, size_t at, std::string_view word) {
    if (text.size() - at < word.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        if (Lower(text[at + i]) != Lower(word[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Returns kPlatformNotSent, with error set, when no request was made. Otherwise it returns a
// status for ReducePlatformReply and leaves error alone, even when the transfer failed. source
// only names the setting in messages; the address itself comes from the caller.
int SendPlatformForm(std::string_view address, const AddressSource& source, std::string_view path,
                     std::string_view body, std::string& reply, std::string& error) {
    const std::string where = "[" + std::string(source.section) + "] " + std::string(source.key);
    if (address.empty()) {
        error = "平台地址未配置: " + where;
        return kPlatformNotSent;
    }
    std::string user, password;
    // HttpPostByCurl loads the account again by itself. Loading it here first turns a missing
    // entry into an error text the caller can show.
    if (!LoadPlatformAccount(user, password, error)) {
        return kPlatformNotSent;
    }
    if (address.substr(0, 5) == "https") {
        const int code = HttpPostByCurl(address, path, body, reply);
        // HttpPostByCurl returns a transfer code, so its 0 becomes the 200 that
        // ReducePlatformReply expects. Any other code passes as it is: 7 later shows up as
        // "http错误码:7".
        return code == 0 ? 200 : code;
    }
    std::string host;
    uint16_t port = 0;
    if (!qvcommon::SplitHostPort(address, host, port)) {
        error = "平台地址无效: " + where + " " + std::string(address);
        return kPlatformNotSent;
    }
    // The platform allows a plain base; the operator learns once per run
    // that its requests (token, password digest) then travel readable.
    static std::atomic<bool> warned{false};
    // exchange returns the old value, so of several requests at once just one logs the warning.
    // The flag is shared by all addresses.
    if (!warned.exchange(true)) {
        WriteLogPair("警告: 平台请求未经TLS加密发送", where + " " + std::string(address));
    }
    HttpClient client(host.c_str(), user.c_str(), password.c_str(), nullptr, port);
    client.AppendHeader("Content-Type:application/x-www-form-urlencoded\r\n");
    client.SetBudgets(PlatformBudgets());
    const int status = client.Post(path, body, &reply);
    client.Close();
    return status;
}

// Returns 0 for success, -1 for a status other than 200, -2 for a reply that is not a JSON object
// or has no "ack", and -3 for an ack other than the text "200". error is set for -1 and -3 only.
int ReducePlatformReply(int status, std::string_view reply, std::string& data, std::string& error) {
    // Cuts at the first NUL, so that the parser and the error messages work on the same text.
    const std::string text(reply.data(), strnlen(reply.data(), reply.size()));
    if (status != 200) {
        error = pl::str::Format("http错误码:%d, 错误提示:%s", status, text.c_str());
        return -1;
    }
    qvcommon::Json json(cJSON_ParseWithLength(text.data(), text.size()));
    if (json == nullptr || !cJSON_IsObject(json.get())) {
        return -2;
    }
    const cJSON* ack = cJSON_GetObjectItem(json.get(), "ack");
    if (ack == nullptr) {
        return -2;
    }
    // Only the text "200" is success: a number 200 ends in -3 with "错误码:200".
    if (!cJSON_IsString(ack) || ack->valuestring == nullptr ||
        std::strcmp(ack->valuestring, "200") != 0) {
        const bool hasMsg = cJSON_GetObjectItem(json.get(), "msg") != nullptr;
        const bool hasDesc = cJSON_GetObjectItem(json.get(), "desc") != nullptr;
        // Without both explanations the whole reply becomes the error, so the operator still sees
        // what came back.
        if (!hasMsg && !hasDesc) {
            error = text;
        } else {
            error = "错误码:" + AckText(ack) +
                    ", \r\n错误提示:" + JsonMemberText(json.get(), "msg") +
                    ", \r\n错误说明:" + JsonMemberText(json.get(), "desc");
        }
        return -3;
    }
    const cJSON* member = cJSON_GetObjectItem(json.get(), "data");
    // A missing "data", or one that is not text, is still a success; data then keeps what the
    // caller had in it.
    if (cJSON_IsString(member) && member->valuestring != nullptr) {
        data = member->valuestring;
    }
    return 0;
}

// Copies the text and drops the value behind each loginToken or login_token, in any letter case.
// "loginToken=abc&x=1" becomes "loginToken=&x=1", and {"loginToken":"abc"} becomes
// {"loginToken":""}. The result is for logs and messages, not for parsing.
std::string RedactLoginToken(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t nameLength = 0;
        if (StartsNoCase(text, i, "loginToken")) {
            nameLength = 10;
        } else if (StartsNoCase(text, i, "login_token")) {
            nameLength = 11;
        }
        if (nameLength == 0) {
            out.push_back(text[i++]);
            continue;
        }
        out.append(text.substr(i, nameLength));
        i += nameLength;
        if (i < text.size() && text[i] == '=') {  // a form field
            out.push_back('=');
            ++i;
            while (i < text.size() && text[i] != '&') {
                ++i;
            }
            continue;
        }
        // A JSON member: name's closing quote, white space, ':', white
        // space, a value. A member of JSON carried inside a text member has
        // its quotes escaped (\"): its value ends at the next \".
        size_t j = i;
        bool escaped = false;
        if (j < text.size() && text[j] == '"') {
            ++j;
        } else if (StartsNoCase(text, j, "\\\"")) {
            j += 2;
            escaped = true;
        }
        while (j < text.size() && IsJsonSpace(text[j])) {
            ++j;
        }
        // The name stands in plain text without a value. i still points right behind the name, so
        // whatever j looked at is copied by the main loop.
        if (j >= text.size() || text[j] != ':') {
            continue;
        }
        ++j;
        while (j < text.size() && IsJsonSpace(text[j])) {
            ++j;
        }
        out.append(text.substr(i, j - i));
        i = j;
        if (escaped && StartsNoCase(text, i, "\\\"")) {
            // The search starts behind the opening \" so as not to find that one again. Without a
            // closing one the rest of the text is dropped rather than shown.
            const size_t end = text.find("\\\"", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
            out.append("\\\"\\\"");
        } else if (i < text.size() && text[i] == '"') {
            ++i;
            while (i < text.size() && text[i] != '"') {
                // A backslash and the character after it are skipped as a pair, so that an escaped
                // quote inside the value does not end it early and let the rest through.
                i += (text[i] == '\\' && i + 1 < text.size()) ? 2 : 1;
            }
            // Steps over the closing quote; when there was none, i stays at the end of the text.
            i = std::min(i + 1, text.size());
            out.append("\"\"");
        } else {
            // A value without quotes is removed with nothing in its place: "loginToken":123,"a":1
            // becomes "loginToken":,"a":1.
            while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']') {
                ++i;
            }
        }
    }
    return out;
}

}  // namespace qvplatform

// Sends the form, reduces the reply and logs failures. Only the log lines are redacted: data and
// error go back as they came, so a caller that shows them must redact them, as UploadIdBelongData
// does.
int PostPlatformForm(std::string_view address, std::string_view path, std::string_view body,
                     std::string& data, std::string& error) {
    std::string reply;
    int status = qvplatform::SendPlatformForm(address, {"IPCChecParam", "IDBelongSever"}, path,
                                              body, reply, error);
    int result = 0;
    // Nothing was sent, so there is no reply to reduce; ReducePlatformReply would replace the
    // reason in error with an HTTP message.
    if (status == qvplatform::kPlatformNotSent) {
        status = -1;
        result = -1;
    } else {
        result = qvplatform::ReducePlatformReply(status, reply, data, error);
    }
    if (result != 0) {
        WriteLog(pl::str::Format("POST URL:%s, nRet:%d, result:%s", std::string(path).c_str(),
                                 status, qvplatform::RedactLoginToken(reply).c_str()));
        // The error may repeat the reply: its token is blanked as well.
        WriteLog(qvplatform::RedactLoginToken(error));
    }
    return result;
}
