// The light dialog's camera texts and readers (see prompts/lightcamera.h).
#include "prompts/lightcamera.h"

#include <cjson/cJSON.h>

#include <memory>

#include "common/cjsonptr.h"
#include "pl/str.h"

namespace {

// The three rows share one field order, ending in the command path and the kind's number. The two
// level keys differ only in letter case, and that spelling must be kept: FindLightLevel compares
// exact text.
constexpr LightKindRow kWhite{"白光灯检测",
                              "WLight",
                              "点亮白光灯",
                              "关闭白光灯",
                              "whiteLightLevel",
                              "WhiteLightLevel",
                              "/netsdk/factory?cmd=WhiteLightCtrl",
                              0};
constexpr LightKindRow kInfrared{"红外灯检测",
                                 "IRLight",
                                 "点亮红外灯",
                                 "关闭红外灯",
                                 "infraRedLevel",
                                 "InFraRedLevel",
                                 "/netsdk/factory?cmd=InfraRedCtrl",
                                 1};
constexpr LightKindRow kAlarm{"报警灯检测",
                              "ARLight",
                              "点亮报警灯",
                              "关闭报警灯",
                              "alarmLightLevel",
                              "AlarmLightLevel",
                              "/netsdk/factory?cmd=AlarmLightCtrl",
                              2};

using qvcommon::Json;

// The text of "Result" in a JSON object reply; nullptr when there is none.
const char* ResultText(const cJSON* root) {
    // The returned pointer belongs to the JSON tree, so the caller must finish with it before the
    // tree is released.
    const cJSON* r = cJSON_GetObjectItem(root, "Result");
    return cJSON_IsString(r) ? r->valuestring : nullptr;
}

}  // namespace

// Anything that is neither white nor alarm light gets the infrared row, including an unknown or
// empty name. The rows are constants, so the reference stays valid for the whole run.
const LightKindRow& LightKindFor(std::string_view lightKind) {
    if (lightKind == "WhiteLight") {
        return kWhite;
    }
    if (lightKind == "AlarmLight") {
        return kAlarm;
    }
    return kInfrared;
}

// Unlike LightKindFor there is no fallback: an unknown name gives nullptr, which the caller must
// check. The marks repeat the second field of the rows and have to be changed along with them.
const char* OneKeyMarkFor(std::string_view lightKind) {
    if (lightKind == "WhiteLight") {
        return "WLight";
    }
    if (lightKind == "InfraRedLight") {
        return "IRLight";
    }
    if (lightKind == "AlarmLight") {
        return "ARLight";
    }
    return nullptr;
}

// Searches the raw text instead of parsing it. For the key WhiteLightLevel, a reply with
// "WhiteLightLevel":1 gives 1, while a space after the colon or different letter case gives -1.
// The 0 is looked for first and wins if both forms occur.
int FindLightLevel(std::string_view reply, const char* levelKey) {
    const std::string key = std::string("\"") + levelKey + "\":";
    if (reply.find(key + "0") != std::string_view::npos) {
        return 0;
    }
    if (reply.find(key + "1") != std::string_view::npos) {
        return 1;
    }
    return -1;
}

// The key WhiteLightLevel with value 1 becomes {"WhiteLightLevel": 1}. The key is inserted as it
// stands, so it must not contain quotes or backslashes.
std::string LightControlBody(const char* controlKey, int value) {
    return pl::str::Format("{\"%s\": %d}", controlKey, value);
}

// Text that is not JSON, a missing Result and an unfamiliar word all come back as NoResult; only
// the exact words count as Success or Fail.
LightReply ReadLightControlResult(std::string_view reply) {
    // Parsed with an explicit length because a string_view need not end in a null character.
    Json root(cJSON_ParseWithLength(reply.data(), reply.size()));
    const char* result = root ? ResultText(root.get()) : nullptr;
    if (result == nullptr) {
        return LightReply::NoResult;
    }
    if (std::string_view(result) == "Success") {
        return LightReply::Success;
    }
    if (std::string_view(result) == "Fail") {
        return LightReply::Fail;
    }
    return LightReply::NoResult;
}

// Reports text that is not JSON separately, which ReadLightControlResult does not. Here an answer
// of "Fail" is not singled out and comes back as NoResult.
IrCutReply ReadIrCutResult(std::string_view reply) {
    Json root(cJSON_ParseWithLength(reply.data(), reply.size()));
    if (!root) {
        return IrCutReply::NotJson;
    }
    const char* result = ResultText(root.get());
    return result != nullptr && std::string_view(result) == "Success" ? IrCutReply::Success
                                                                      : IrCutReply::NoResult;
}

// The mode is sent as a quoted string, whereas LightControlBody sends a bare number. It must not
// be null and is not escaped.
std::string IrCutBody(const char* mode) {
    return pl::str::Format("{\"irCutMode\": \"%s\"}", mode);
}
