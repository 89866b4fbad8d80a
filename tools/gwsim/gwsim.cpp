// gwsim: the reference gateway test-device plugin. It stands for the makers'
// closed library and shares nothing with the station but the interface
// header: every operation of the object is one HTTP POST of its own to the
// gateway's address and port, target "/gwsim/<operation>", with the
// operation's text argument (if any) as the body, answered by the
// simulator with {"result":n,"text":"..."}.
//
// The account given to GetTestDeviceNVRObject stays inside the object (it
// goes out only as the requests' Basic authorisation) and is never logged
// or written anywhere. A request that fails, times out (3 s) or is answered
// with anything but a whole reply with a whole-number result gives -1 (the
// 4G state: -2, "not readable", since -1 there says "not a 4G device") and
// an empty text. Only a plain host name or address and a decimal port bind
// an object, so the URL (and the account) cannot be pointed elsewhere.
#include <cjson/cJSON.h>
#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>

#include "session/testdevice.h"

namespace {

constexpr long kTimeoutMs = 3000;
constexpr std::size_t kReplyCap = 64 * 1024;
constexpr int kNoAnswer = -1;
constexpr int kNo4GState = -2;

// A host name or an IPv4 address: nothing a URL would read as user info,
// a port, a path or a query.
bool IsPlainHost(const char* ip) {
    const std::string host(ip);
    if (host.empty() || host.size() > 253) {
        return false;
    }
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == '_';
    });
}

// 1 to 65535 in decimal digits only.
bool IsPort(const char* port) {
    const std::string text(port);
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const long value = std::stol(text);
    return value >= 1 && value <= 65535;
}

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* reply = static_cast<std::string*>(user);
    const std::size_t n = size * count;
    if (reply->size() + n > kReplyCap) {
        return 0;  // ends the transfer with an error
    }
    reply->append(data, n);
    return n;
}

class GatewayDevice final : public ITestDevice {
  public:
    GatewayDevice(std::string base, std::string user, std::string password)
        : base_(std::move(base)), user_(std::move(user)), password_(std::move(password)) {}
    ~GatewayDevice() = default;

    int Reserved0() override { return Call("Reserved0").value_or(kNoAnswer); }
    int CheckSdCard() override { return Call("CheckSdCard").value_or(kNoAnswer); }
    int BlinkLed() override { return Call("BlinkLed").value_or(kNoAnswer); }
    int TalkTest() override { return Call("TalkTest").value_or(kNoAnswer); }
    int QueryResetKey() override { return Call("QueryResetKey").value_or(kNoAnswer); }
    int QuerySyncKey() override { return Call("QuerySyncKey").value_or(kNoAnswer); }
    int Get4GState() override { return Call("Get4GState").value_or(kNo4GState); }
    int Reserved7() override { return Call("Reserved7").value_or(kNoAnswer); }
    const char* GetHotspotSsid() override {
        Call("GetHotspotSsid");
        return text_.c_str();
    }
    int Reserved9() override { return Call("Reserved9").value_or(kNoAnswer); }
    int SetLanguage(const char* language) override {
        return Call("SetLanguage", language != nullptr ? language : "").value_or(kNoAnswer);
    }
    int Reserved11() override { return Call("Reserved11").value_or(kNoAnswer); }
    const char* GetDeviceInfo() override {
        Call("GetDeviceInfo");
        return text_.c_str();
    }
    int PrepareWifi() override { return Call("PrepareWifi").value_or(kNoAnswer); }
    int SetParameters(const char* json) override {
        return Call("SetParameters", json != nullptr ? json : "").value_or(kNoAnswer);
    }
    int FactoryReset() override { return Call("FactoryReset").value_or(kNoAnswer); }

  private:
    // One request; the reply's "result", its "text" kept in text_; none
    // when the gateway gave no readable answer.
    std::optional<int> Call(const char* operation, const std::string& body = "") {
        text_.clear();
        CURL* curl = curl_easy_init();
        if (curl == nullptr) {
            return std::nullopt;
        }
        std::string reply;
        const std::string url = base_ + "/gwsim/" + operation;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
        // Straight to the gateway: a proxy named in the station's
        // environment would take the requests (and the account) elsewhere.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTimeoutMs);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kTimeoutMs);
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, user_.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password_.c_str());
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
        long status = 0;
        const CURLcode rc = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        if (rc != CURLE_OK || status != 200) {
            return std::nullopt;
        }
        cJSON* root = cJSON_ParseWithLength(reply.data(), reply.size());
        const cJSON* result = cJSON_GetObjectItemCaseSensitive(root, "result");
        const cJSON* text = cJSON_GetObjectItemCaseSensitive(root, "text");
        std::optional<int> value;
        // A fraction is no result: cut to an int, 0.5 would read as a pass.
        if (cJSON_IsNumber(result) && result->valuedouble >= -1000000.0 &&
            result->valuedouble <= 1000000.0 &&
            std::trunc(result->valuedouble) == result->valuedouble) {
            value = static_cast<int>(result->valuedouble);
            if (cJSON_IsString(text) && text->valuestring != nullptr) {
                text_ = text->valuestring;
            }
        }
        cJSON_Delete(root);
        return value;
    }

    const std::string base_;
    const std::string user_;
    const std::string password_;
    std::string text_;  // valid until the next call
};

std::once_flag g_curlInit;

}  // namespace

extern "C" __attribute__((visibility("default"))) bool GetTestDeviceNVRObject(
    ITestDevice** object, const char* ip, const char* port, const char* user,
    const char* password) {
    if (object == nullptr || ip == nullptr || port == nullptr || !IsPlainHost(ip) ||
        !IsPort(port)) {
        return false;
    }
    std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    *object = new GatewayDevice(std::string("http://") + ip + ":" + port,
                                user != nullptr ? user : "", password != nullptr ? password : "");
    return true;
}

extern "C" __attribute__((visibility("default"))) bool DeleteTestDeviceNVRObject(
    ITestDevice** object) {
    if (object == nullptr || *object == nullptr) {
        return false;
    }
    delete static_cast<GatewayDevice*>(*object);
    *object = nullptr;
    return true;
}
