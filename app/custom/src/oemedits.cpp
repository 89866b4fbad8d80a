// The small edits of the OEM document's "Function": installation mode of a
// panoramic camera, LED bulb type, the three light levels and IR light as
// alarm light.
#include <string>

#include "common/httpauth.h"
#include "custom/oemcustom.h"
#include "custom/oemjson.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"

namespace custom {

// Edits members of the caller's "Function" object in place through the cJSON setters; uploading
// the document is left to the caller. The install mode also goes straight to the camera, while the
// LED type is checked against the option list the document carries, if it has one. The three light
// levels share one path that probes the camera first and writes 0 or 1 only when the probe
// answers.
int SetInstallType(CDevTestSession& s, cJSON* function, int installType) {
    static const char* const kModes[] = {"auto", "none", "wall", "cell", "table"};
    if (installType < 1 || installType > 5) {
        return 0;
    }
    const char* mode = kModes[installType - 1];
    s.ShowStatus("\r\n开始设置全景设备的安装方式");
    s.Output().ChannelLog("开始设置全景设备的安装方式");
    if (!SetText(function, "fixMode", mode)) {
        return 0;
    }
    // The lens takes the mode at once; the document carries it over a reboot.
    s.SetFisheyeMode(mode);
    return 1;
}

// The choice `n` counts from 1. Returns 1 when the writes succeed, 0 for a choice that doesn't
// exist or a failed write.
int SetLedBulbType(CDevTestSession& s, cJSON* function, int n) {
    s.ShowStatus("\r\n开始设置灯泡");
    s.Output().ChannelLog("\r\n开始设置灯泡");
    std::string type;
    if (cJSON_GetObjectItem(function, "ledDeviceTypeProperty") != nullptr) {
        const cJSON* opt =
            cJSON_GetObjectItem(cJSON_GetObjectItem(function, "ledDeviceTypeProperty"), "opt");
        // cJSON returns null for an index past the end or a missing "opt", so the string test
        // below rejects both, before anything is written.
        const cJSON* element = n >= 1 ? cJSON_GetArrayItem(opt, n - 1) : nullptr;
        if (!cJSON_IsString(element) || element->valuestring == nullptr) {
            return 0;
        }
        type = element->valuestring;
    } else if (n == 1) {
        type = "none";
    } else if (n == 2 || n == 3) {
        type = "single";
    } else if (n == 4 || n == 5) {
        type = "double";
    } else {
        return 0;
    }
    bool ok = SetText(function, "ledDeviceType", type);
    if (n > 1) {
        // The setter stands before `&& ok` so it runs even after an earlier failure. Without an
        // option list, n = 3 gives "single", channel count 1 and enabled 1; n = 1 gives "none" and
        // enabled 0, and leaves the channel count alone.
        ok = SetNumber(function, "ledPwmChannelCount", n % 2) && ok;
    }
    if (n > 0) {
        ok = SetNumber(function, "ledPwmEnabled", n > 1 ? 1 : 0) && ok;
    }
    return ok ? 1 : 0;
}

namespace {

// The camera supports the light when its probe answers with some text.
bool LightProbe(CDevTestSession& s, const char* path) {
    std::string reply;
    return s.HttpGet(path, GetHttpAuthorization(), "", reply) == 0 && !reply.empty();
}

bool SetLevel(CDevTestSession& s, cJSON* function, const char* probe, const char* member,
              int typeIndex) {
    // A failed probe short-circuits, so the member keeps its old value; any nonzero index is
    // written as 1.
    return LightProbe(s, probe) && SetNumber(function, member, typeIndex != 0 ? 1 : 0);
}

}  // namespace

bool SetWhiteLightLevel(CDevTestSession& s, cJSON* function) {
    return SetLevel(s, function, "/NetSDK/Factory?cmd=WhiteLightCtrl", "whiteLightLevel",
                    s.iOemWhitrLightTypeIndex);
}

bool SetInfraRedLevel(CDevTestSession& s, cJSON* function) {
    return SetLevel(s, function, "/NetSDK/Factory?cmd=InfraRedCtrl", "infraRedLevel",
                    s.iOemInFraRedTypeIndex);
}

bool SetAlarmLightLevel(CDevTestSession& s, cJSON* function) {
    return SetLevel(s, function, "/NetSDK/Factory?cmd=AlarmLightCtrl", "alarmLightLevel",
                    s.iOemAlarmLightTypeIndex);
}

bool SetIrToAlarm(CDevTestSession& s, cJSON* function) {
    // Index 0 is the "on" choice, and no probe is made here.
    return SetBool(function, "irfraRedToAlarm", s.iIRToAlarmIndex == 0);
}

}  // namespace custom
