// The battery-level display switch (see custom/batterydisplay.h).
#include "custom/batterydisplay.h"

#include "common/httpauth.h"
#include "custom/oemjson.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "sessiontext.h"

namespace custom {
namespace {

constexpr char kBatteryPath[] = "/netsdk/oem/batteryinfo";

using text::Fail;

bool BatteryRequestFailed(CDevTestSession& s, std::string& message, int rc, const char* tag) {
    return Fail(s, message,
                std::string(rc == 500 || rc == 404 ? "设备可能不支持电量显示定制("
                                                   : "请求定制电量显示失败(") +
                    tag + std::to_string(rc) + ")");
}

}  // namespace

bool CustomizeBatteryDisplay(CDevTestSession& s, bool displayOn, std::string& message) {
    std::string reply;
    int rc = s.HttpGet(kBatteryPath, GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        return BatteryRequestFailed(s, message, rc, "GetErr");
    }
    s.Output().SessionLog("get /netsdk/oem/batteryinfo, Result:" + reply);
    const JsonPtr document = ParseObject(reply);
    if (document == nullptr) {
        return Fail(s, message, "获取电量显示定制 是空的 (" + reply + ")");
    }
    const struct {
        const char* member;
        const char* missing;
    } members[] = {{"powerBattery", "获取电量显示定制 的状态字段是空的 ("},
                   {"batteryMin", "获取电量显示定制 的最小电量值是空的 ("},
                   {"batteryMax", "获取电量显示定制 的最大电量值是空的 ("},
                   {"batteryMultiple", "获取电量显示定制 的电量倍数值是空的 ("}};
    std::string missing;
    for (const auto& m : members) {
        if (cJSON_GetObjectItem(document.get(), m.member) == nullptr) {
            missing = m.missing + reply + ")";
        }
    }
    if (!missing.empty()) {
        return Fail(s, message, missing);
    }
    const auto integer = [&](const char* name) {
        const cJSON* item = cJSON_GetObjectItem(document.get(), name);
        return cJSON_IsNumber(item) ? item->valueint : 0;
    };
    const std::string body = std::string("{\"powerBattery\":") + (displayOn ? "true" : "false") +
                             ",\"batteryMin\":" + std::to_string(integer("batteryMin")) +
                             ",\"batteryMax\":" + std::to_string(integer("batteryMax")) +
                             ",\"batteryMultiple\":" + std::to_string(integer("batteryMultiple")) +
                             "}";
    s.Output().SessionLog("put /netsdk/oem/batteryinfo, Content:" + body);
    reply.clear();
    rc = s.HttpPut(kBatteryPath, GetHttpAuthorization(), body, reply);
    if (rc != 0) {
        return BatteryRequestFailed(s, message, rc, "错误码");
    }
    s.Output().SessionLog("put /netsdk/oem/batteryinfo, Result:" + reply);
    const JsonPtr answer = ParseObject(reply);
    if (answer == nullptr) {
        return Fail(s, message, "电量显示定制 返回的结果是空的 (" + reply + ")");
    }
    const cJSON* status = cJSON_GetObjectItem(answer.get(), "statusCode");
    if (status == nullptr) {
        return Fail(s, message, "电量显示定制返回的 状态码字段是空的 (" + reply + ")");
    }
    const int code = cJSON_IsNumber(status) ? status->valueint : -1;
    if (code != 0) {
        return Fail(s, message,
                    "电量显示定制失败，状态码" + std::to_string(code) + " (" + reply + ")");
    }
    return true;
}

}  // namespace custom
