// The battery-level display switch (see custom/batterydisplay.h).
#include "custom/batterydisplay.h"

#include <cmath>
#include <cstdint>

#include "common/httpauth.h"
#include "custom/oemjson.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "sessiontext.h"

namespace custom {
namespace {

// Switches the camera's battery-level display by reading its battery document, checking it, and
// writing back a new body with the chosen switch and the camera's own three numbers. The GET must
// come first, because those numbers exist only in its reply. Nothing is sent until all four
// members are present and the numbers are whole. The write counts as done only when its answer
// carries a "statusCode" that reads as 0, not on the HTTP result alone.
constexpr char kBatteryPath[] = "/netsdk/oem/batteryinfo";

using text::Fail;

// Codes 500 and 404 are worded as a camera that may lack the feature, others as a failed request.
// The tag tells the two requests apart: a GET ending in 404 closes its message with "GetErr404)".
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
    // The loop does not stop at the first gap, so the last missing member is the one named:
    // without "batteryMin" and "batteryMax", the message is about "batteryMax". For "powerBattery"
    // presence is enough, as its value is replaced.
    for (const auto& m : members) {
        if (cJSON_GetObjectItem(document.get(), m.member) == nullptr) {
            missing = m.missing + reply + ")";
        }
    }
    if (!missing.empty()) {
        return Fail(s, message, missing);
    }
    // The camera's own integers go back unchanged: a value that is no whole
    // 32-bit number would be written back as something else.
    const struct {
        const char* member;
        const char* notWhole;
    } values[] = {{"batteryMin", "获取电量显示定制 的最小电量值不是整数 ("},
                  {"batteryMax", "获取电量显示定制 的最大电量值不是整数 ("},
                  {"batteryMultiple", "获取电量显示定制 的电量倍数值不是整数 ("}};
    long long integers[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        const cJSON* item = cJSON_GetObjectItem(document.get(), values[i].member);
        // A member that is no number becomes 0.5, which the whole-number test below refuses, so
        // text or null needs no branch of its own.
        const double v = cJSON_IsNumber(item) ? item->valuedouble : 0.5;
        // The range is tested before the cast, which would be undefined for a value too large for
        // the target. 20.0 passes and is sent as 20; 20.5 and 3000000000 are refused.
        if (!(v >= INT32_MIN && v <= INT32_MAX) || std::trunc(v) != v) {
            return Fail(s, message, values[i].notWhole + reply + ")");
        }
        integers[i] = static_cast<long long>(v);
    }
    // Only numbers and true or false are joined in, so nothing needs JSON escaping. Other members
    // of the camera's reply are not sent back.
    const std::string body = std::string("{\"powerBattery\":") + (displayOn ? "true" : "false") +
                             ",\"batteryMin\":" + std::to_string(integers[0]) +
                             ",\"batteryMax\":" + std::to_string(integers[1]) +
                             ",\"batteryMultiple\":" + std::to_string(integers[2]) + "}";
    s.Output().SessionLog("put /netsdk/oem/batteryinfo, Content:" + body);
    // Drops the GET reply so that its text cannot be taken for the answer to the PUT.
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
    // Tested apart from the code because StatusCode gives -1 for a missing member too, and the
    // operator would then see a status the camera never sent.
    if (status == nullptr) {
        return Fail(s, message, "电量显示定制返回的 状态码字段是空的 (" + reply + ")");
    }
    const int code = StatusCode(status);
    if (code != 0) {
        return Fail(s, message,
                    "电量显示定制失败，状态码" + std::to_string(code) + " (" + reply + ")");
    }
    return true;
}

}  // namespace custom
