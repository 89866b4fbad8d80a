// The cloud-SIM mode of the 4G module (see custom/cellular.h).
#include "custom/cellular.h"

#include <strings.h>

#include "common/httpauth.h"
#include "custom/oemjson.h"
#include "pl/str.h"
#include "pl/time.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "sessiontext.h"

namespace custom {
namespace {

constexpr char kGsmPath[] = "/NetSdk/Network/Gsm";
constexpr char kPasswordMember[] = "Passwd";
constexpr char kMask[] = "******";
constexpr pl::DWORD kSettleMs = 3000;

using text::Fail;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The end of the string token that opens at text[open] (one past its closing
// quote; text.size() when it is not closed), and its content with the escapes
// a member name may use resolved (\uXXXX below 0x80, and \x for any other x).
std::size_t StringEnd(std::string_view text, std::size_t open, std::string& decoded) {
    decoded.clear();
    std::size_t i = open + 1;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            return i + 1;
        }
        if (c != '\\') {
            decoded += c;
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) {
            return text.size();
        }
        const char e = text[i + 1];
        if (e == 'u' && i + 6 <= text.size()) {
            int value = 0;
            bool hex = true;
            for (std::size_t k = i + 2; k < i + 6; ++k) {
                const int h = pl::str::HexDigit(text[k]);
                hex = hex && h >= 0;
                value = value * 16 + (h < 0 ? 0 : h);
            }
            decoded += hex && value < 0x80 ? static_cast<char>(value) : '?';
            i += 6;
            continue;
        }
        decoded += e;
        i += 2;
    }
    return text.size();
}

// The end of a value that is not a string: the next ",", "}", "]" or blank.
std::size_t BareValueEnd(std::string_view text, std::size_t start) {
    std::size_t i = start;
    while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' &&
           !IsBlank(text[i])) {
        ++i;
    }
    return i;
}

// The end of an object or array value that opens at text[start] (one past
// its matching close; text.size() when it is not closed). Brackets inside
// its strings do not count.
std::size_t CompoundValueEnd(std::string_view text, std::size_t start) {
    std::size_t depth = 0;
    std::size_t i = start;
    std::string ignored;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            i = StringEnd(text, i, ignored);
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return i + 1;
        }
        ++i;
    }
    return text.size();
}

bool CloudSimRequestFailed(CDevTestSession& s, std::string& message, int rc) {
    return Fail(
        s, message,
        (rc == 500 || rc == 404 ? "设备可能不支持云卡定制(GetErr" : "请求定制云卡失败(GetErr") +
            std::to_string(rc) + ")");
}

void LogReply(CDevTestSession& s, const char* head, const std::string& reply) {
    s.Output().SessionLog(head + MaskPassword(reply));
}

// GET of the cellular document into `reply`, logged; nullptr with the
// message set when it could not be read or parsed.
JsonPtr ReadDocument(CDevTestSession& s, std::string& reply, std::string& message) {
    reply.clear();
    const int rc = s.HttpGet(kGsmPath, GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        CloudSimRequestFailed(s, message, rc);
        return nullptr;
    }
    LogReply(s, "get /NetSdk/Network/Gsm/CloudSim, Result:", reply);
    JsonPtr document = ParseObject(reply);
    if (document == nullptr) {
        Fail(s, message, "获取设备云卡定制数据是空的(GerErr" + MaskPassword(reply) + ")");
    }
    return document;
}

const char* const kCopiedMembers[] = {"APN",      "UserName", "Passwd",
                                      "AuthMode", "Ethernet", "NetDiagnose"};

}  // namespace

std::string MaskPassword(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::string name;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '"') {
            out += text[i++];
            continue;
        }
        const std::size_t end = StringEnd(text, i, name);
        out.append(text.substr(i, end - i));
        i = end;
        // The name as the JSON reader takes it: up to an escaped zero byte,
        // so "Passwd\u0000" is the password member too.
        if (strcasecmp(name.c_str(), kPasswordMember) != 0) {
            continue;
        }
        std::size_t colon = i;
        while (colon < text.size() && IsBlank(text[colon])) {
            ++colon;
        }
        if (colon >= text.size() || text[colon] != ':') {
            continue;
        }
        std::size_t value = colon + 1;
        while (value < text.size() && IsBlank(text[value])) {
            ++value;
        }
        out.append(text.substr(i, value - i));
        if (value < text.size() && text[value] == '"') {
            std::string ignored;
            i = StringEnd(text, value, ignored);
            out += std::string("\"") + kMask + "\"";
        } else if (value < text.size() && (text[value] == '{' || text[value] == '[')) {
            // A list or an object in place of the text: every string in it
            // could be the password.
            i = CompoundValueEnd(text, value);
            out += kMask;
        } else {
            i = BareValueEnd(text, value);
            out += kMask;
        }
    }
    return out;
}

bool CustomizeCellular(CDevTestSession& s, bool physical, std::string& message) {
    const char* const mode = physical ? "Physical" : "Auto";
    std::string reply;
    JsonPtr document = ReadDocument(s, reply, message);
    if (document == nullptr) {
        return false;
    }
    const std::string masked = MaskPassword(reply);
    const struct {
        const char* member;
        const char* missing;
    } required[] = {{"APN", "获取APN字段为空(GetErr"},
                    {"UserName", "获取UserName字段为空(GetErr"},
                    {"Passwd", "获取Passwd字段为空(GetErr"},
                    {"AuthMode", "获取AuthMode字段为空(GetErr"},
                    {"Ethernet", "获取Ethernet字段为空(GetErr"},
                    {"NetDiagnose", "获取NetDiagnose字段为空(GetErr"},
                    {"CloudSim", "获取CloudSim字段为空(GetErr"}};
    std::string missing;
    for (const auto& r : required) {
        if (cJSON_GetObjectItem(document.get(), r.member) == nullptr) {
            missing = r.missing + masked + ")";
        }
    }
    if (!missing.empty()) {
        return Fail(s, message, missing);
    }
    std::string body = "{";
    for (const char* member : kCopiedMembers) {
        const std::string value = PrintUnformatted(cJSON_GetObjectItem(document.get(), member));
        if (value.empty()) {
            return Fail(s, message, "获取设备云卡定制数据是空的(GerErr" + masked + ")");
        }
        body += std::string("\"") + member + "\":" + value + ",";
    }
    body += std::string("\"CloudSim\":{\"Mode\":\"") + mode + "\"}}";
    s.Output().SessionLog(MaskPassword(body));

    reply.clear();
    int rc = s.HttpPut(kGsmPath, GetHttpAuthorization(), body, reply);
    if (rc != 0) {
        return CloudSimRequestFailed(s, message, rc);
    }
    LogReply(s, "put /NetSdk/Network/Gsm, Result:", reply);
    const JsonPtr answer = ParseObject(reply);
    if (answer == nullptr) {
        return Fail(s, message, "获取设备云卡定制数据是空的(GerErr" + MaskPassword(reply) + ")");
    }
    const cJSON* status = cJSON_GetObjectItem(answer.get(), "statusCode");
    if (status == nullptr) {
        return Fail(s, message, "云卡定制返回状态码字段为空(GetErr" + MaskPassword(reply) + ")");
    }
    const int code = StatusCode(status);
    if (code != 0) {
        return Fail(s, message,
                    "云卡定制失败状态码" + std::to_string(code) + " (" + MaskPassword(reply) + ")");
    }

    pl::Sleep(kSettleMs);
    document = ReadDocument(s, reply, message);
    if (document == nullptr) {
        return false;
    }
    const cJSON* cloudSim = cJSON_GetObjectItem(document.get(), "CloudSim");
    if (cloudSim == nullptr) {
        return Fail(s, message, "获取CloudSim字段为空(GetErr" + MaskPassword(reply) + ")");
    }
    const cJSON* only = cloudSim->child;
    const bool inEffect = cJSON_IsObject(cloudSim) && only != nullptr && only->next == nullptr &&
                          only->string != nullptr && std::string_view(only->string) == "Mode" &&
                          cJSON_IsString(only) && only->valuestring != nullptr &&
                          std::string_view(only->valuestring) == mode;
    if (!inEffect) {
        return Fail(s, message, "设置云卡失败");
    }
    return true;
}

}  // namespace custom
