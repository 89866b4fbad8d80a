// The battery dialog's camera operations (see prompts/batterycamera.h).
#include "prompts/batterycamera.h"

#include <cjson/cJSON.h>

#include <memory>

#include "common/cjsonptr.h"
#include "common/devhttp.h"
#include "common/logfile.h"
#include "pl/str.h"

namespace {

using qvcommon::Json;
using qvcommon::ParseJson;

// {"Action": "<action>"} as the JSON library's formatted printer writes it.
std::string ActionBody(const char* action) {
    // Two separate allocations are involved: the tree, which root releases, and the printed text,
    // which has to go back through cJSON_free.
    Json root(cJSON_CreateObject());
    cJSON_AddStringToObject(root.get(), "Action", action);
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_Print(root.get()), &cJSON_free);
    // Printing yields null when it fails, and the body is then an empty string rather than a
    // string built from a null pointer.
    return text ? std::string(text.get()) : std::string();
}

// Leaves out untouched when the member is missing or is not a number, so a caller can preload a
// fallback. A fraction is cut off: 3984.7 is read as 3984.
bool ReadInt(const cJSON* root, const char* name, int& out) {
    const cJSON* item = cJSON_GetObjectItem(root, name);
    if (!cJSON_IsNumber(item)) {
        return false;
    }
    out = item->valueint;
    return true;
}

}  // namespace

// Looks for one array entry that has both values, for example
// {"KeyStatus":[{"KeyName":"Door","Status":"down"}]}. Entries for other keys, or for the door key
// in another state, are passed over.
bool ParseDoorKeyDown(std::string_view reply) {
    Json root = ParseJson(reply);
    const cJSON* keys = root ? cJSON_GetObjectItem(root.get(), "KeyStatus") : nullptr;
    // The check also rejects null, so it covers text that is not JSON and a reply without the
    // member.
    if (!cJSON_IsArray(keys)) {
        return false;
    }
    const cJSON* key = nullptr;
    cJSON_ArrayForEach(key, keys) {
        const cJSON* name = cJSON_GetObjectItem(key, "KeyName");
        const cJSON* status = cJSON_GetObjectItem(key, "Status");
        // The type checks must come first: valuestring is null for a non-string item, and a
        // string_view must not be built from null.
        if (cJSON_IsString(name) && cJSON_IsString(status) &&
            std::string_view(name->valuestring) == "Door" &&
            std::string_view(status->valuestring) == "down") {
            return true;
        }
    }
    return false;
}

// Returns 0 when the power source cannot be read, 1 when external power is reported as 0, and 2
// for any other number. Voltage and current are optional: {"Battery Voltage (mV)":3900,"External
// Power":1} returns 2, sets voltageMv to 3900 and leaves currentMa as the caller had it.
int ParseBatteryState(std::string_view reply, int& voltageMv, int& currentMa) {
    Json root = ParseJson(reply);
    if (!root || !cJSON_IsObject(root.get())) {
        return 0;
    }
    ReadInt(root.get(), "Battery Voltage (mV)", voltageMv);
    ReadInt(root.get(), "Charge Current (mA)", currentMa);
    int external = 0;
    // A reply without the supply's member cannot tell either way.
    if (!ReadInt(root.get(), "External Power", external)) {
        return 0;
    }
    return external != 0 ? 2 : 1;
}

// Gives an empty string for text that is not JSON, for a missing member and for a value that is
// not a string, so callers need just one comparison.
std::string ReadActionResult(std::string_view reply) {
    Json root = ParseJson(reply);
    const cJSON* r = root ? cJSON_GetObjectItem(root.get(), "Result") : nullptr;
    return cJSON_IsString(r) ? std::string(r->valuestring) : std::string();
}

// Clears the camera's key status so that a later IsDoorKeyDown reports a new press. Success needs
// a return value of 0, a reply with content and the expected Result.
bool ResetDoorKeyStatus(const std::string& ip, const std::string& port) {
    std::string reply;
    const int r =
        DevHttpPut(ip, port, "/NetSDK/Factory?cmd=KeyPressStatus", ActionBody("Reset"), reply);
    if (r != 0) {
        WriteLog(pl::str::Format("请求重置门铃按键PUT返回失败,返回值：%d", r));
        return false;
    }
    if (reply.empty()) {
        WriteLog("请求重置门铃按键PUT返回结果为空");
        return false;
    }
    Json root = ParseJson(reply);
    const cJSON* result = root ? cJSON_GetObjectItem(root.get(), "Result") : nullptr;
    if (result == nullptr) {
        return false;
    }
    // This command answers with the string "true"; a JSON boolean true does not pass. The battery
    // command in CloseBatteryTest uses the word "Success" instead.
    if (!cJSON_IsString(result) || std::string_view(result->valuestring) != "true") {
        WriteLog("请求重置门铃按键PUT返回结果不为true");
        return false;
    }
    return true;
}

// A failed request counts as "not down", so a polling caller simply tries again.
bool IsDoorKeyDown(const std::string& ip, const std::string& port) {
    std::string reply;
    return DevHttpGet(ip, port, "/NetSDK/Factory?cmd=KeyPressStatus", "", reply) == 0 &&
           ParseDoorKeyDown(reply);
}

// When the request fails, both outputs keep their old values and 0 is returned, the same code as
// for an unreadable reply.
int ReadBatteryState(const std::string& ip, const std::string& port, int& voltageMv,
                     int& currentMa) {
    std::string reply;
    if (DevHttpGet(ip, port, "netsdk/factory?cmd=BATTERY_TEST", "", reply) != 0) {
        return 0;
    }
    return ParseBatteryState(reply, voltageMv, currentMa);
}

bool CloseBatteryTest(const std::string& ip, const std::string& port) {
    std::string reply;
    return DevHttpPut(ip, port, "netsdk/factory?cmd=BATTERY_TEST", ActionBody("Close"), reply) ==
               0 &&
           ReadActionResult(reply) == "Success";
}

// Current is tested first: any value other than 0 passes, whatever the voltage. At 0 mA the
// voltage only chooses the message, since both cases return colour 1. So 3700 mV with 120 mA
// passes, and 3700 mV with 0 mA is reported as a charging fault.
BatteryFinding JudgeBattery(int voltageMv, int currentMa) {
    if (currentMa != 0) {
        return {0, pl::str::Format("电池管理芯片-充电功能运行正常！(V:%dmv,A:%dma)", voltageMv,
                                   currentMa)};
    }
    // A full battery may draw no current, so the operator is told to discharge it and test again.
    // The message spells out 3984 itself and has to be changed together with kFullBatteryMv.
    if (voltageMv >= kFullBatteryMv) {
        return {1, pl::str::Format(
                       "电池电压在3984(mv)及以上，需要释放更多的电量，再重新测试！(V:%dmv,A:%dma)",
                       voltageMv, currentMa)};
    }
    return {
        1, pl::str::Format("电池管理芯片-充电功能运行异常！(V:%dmv,A:%dma)", voltageMv, currentMa)};
}
