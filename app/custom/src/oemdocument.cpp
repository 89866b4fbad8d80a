// The OEM document step: read "/custom/OEM", apply the station's edits, write
// it back in one request, then check that the LP2P vendor and the language
// took effect. See custom/oemcustom.h for its results and invariants.
#include <strings.h>
#include <string>

#include "common/httpauth.h"
#include "common/logfile.h"
#include "custom/oemcustom.h"
#include "custom/oemjson.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "sessiontext.h"
#include "settings/stationini.h"

namespace custom {
namespace {

constexpr char kOemPath[] = "/custom/OEM";

using text::ShowAndChannelLog;

void OemRequestFailed(CDevTestSession& s, int rc) {
    s.ShowStatus("custom oem 请求接口返回失败");
    WriteLogPairInt("custom oem 请求接口返回失败(错误码%d)", rc);
}

// A verdict of 1 is a failure and 0 a pass. The step's own flag and the item's failure are set
// together, so an item cannot look passed while one of its edits failed.
void FailVerdict(CDevTestSession& s, CDevTestSession::Flag& verdict) {
    verdict = 1;
    s.MarkItemFailed();
}

// One light-type edit with its texts and verdict.
struct LightEdit {
    // Edits the "Function" object in memory and returns true on success. The pointer lets one
    // runner serve all the light edits.
    bool (*apply)(CDevTestSession&, cJSON*);
    const char* startStatus;
    const char* startLog;
    const char* okStatus;
    const char* okLog;
    const char* failed;  // status and log alike
};

// The verdict is a reference to the session's own result flag, so it is written in both outcomes
// and no value from an earlier run survives.
void RunLightEdit(CDevTestSession& s, cJSON* function, const LightEdit& e,
                  CDevTestSession::Flag& verdict) {
    ShowAndChannelLog(s, e.startStatus, e.startLog);
    if (e.apply(s, function)) {
        ShowAndChannelLog(s, e.okStatus, e.okLog);
        verdict = 0;
    } else {
        ShowAndChannelLog(s, e.failed, e.failed);
        FailVerdict(s, verdict);
    }
}

// The member is an object, null or missing: it can take the edits.
bool ObjectOrAbsent(const cJSON* document, const char* name) {
    // A lookup gives null for a missing member, which is accepted because ObjectMember can then
    // supply the object.
    const cJSON* member = cJSON_GetObjectItem(document, name);
    return member == nullptr || cJSON_IsObject(member) || cJSON_IsNull(member);
}

// A failure here is only shown: it sets no verdict and does not stop the document from being
// posted.
void RunIrCutControl(CDevTestSession& s, cJSON* function, const char* mode) {
    const bool done = ApplyAdvancedParams(s, function, mode) == 1;
    s.ShowStatus(std::string("设置ircut模式为\"") + mode + (done ? "\"成功" : "\"失败"));
}

}  // namespace

// Reads the document afresh from the camera and returns 1 only if the text member `key` of
// "Function" equals `expected`. A failed request, an unreadable reply, a missing member and a
// different text all give 0, so a caller cannot tell them apart.
int ReGetOEM(CDevTestSession& s, const char* key, const std::string& expected) {
    std::string reply;
    const int rc = s.HttpGet(kOemPath, GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        OemRequestFailed(s, rc);
        return 0;
    }
    if (!s.InMainWindowMode()) {
        WriteLogPairStrText(s.m_sDevSerial + " = ReGetOEM json:", reply.c_str());
    }
    const JsonPtr root = ParseObject(reply);
    // No null tests are needed between these steps: cJSON lookups on a null object give null, and
    // the string test then fails.
    const cJSON* function = cJSON_GetObjectItem(root.get(), "Function");
    const cJSON* value = cJSON_GetObjectItem(function, key);
    return cJSON_IsString(value) && value->valuestring != nullptr && expected == value->valuestring
               ? 1
               : 0;
}

// Reads the document once, checks its shape, makes all edits in memory, posts once and reads back.
// Gives 1 for nothing to do, 2 for a failed or unreadable read, 3 when JSON cannot be built, 4 for
// wrong members, 5 for nothing changed or a refused post, -1 for an unreadable answer, -2 for a
// failed read-back and 0 for done. A failed edit shows in its verdict, not in this result.
int CustomizeOem(CDevTestSession& s) {
    namespace oem = cfg::AdvancedOEM;
    const bool havePR = cfg::ReadInt(oem::bHavePR, cfg::kCustomStep) == 1;
    const int installType = cfg::ReadInt(cfg::NewParam::installType, cfg::kCustomStep);
    const int lightCtrlType = cfg::ReadInt(cfg::NewParam::lightCtrlType, cfg::kCustomStep);
    // The main window knows no alarm light and no IR-to-alarm edit; its K8
    // marker is read from the version it shows (box 1035).
    const bool mainWindow = s.InMainWindowMode();
    const bool k8 =
        VersionEndsWithMarker(mainWindow ? s.m_sFirmwareVersion : s.m_sLastFirmwareVersion) == 1;
    const bool alarmLight = !mainWindow && s.bOemAlarmLight == 1;
    const bool irToAlarm = !mainWindow && s.bIRToAlarm == 1;
    const bool anySwitch = s.bChangeSound != 0 || s.badvanced != 0 || s.bYTParam != 0 ||
                           s.bOemWhiteLight != 0 || s.bOemInFraRed != 0 || alarmLight || irToAlarm;
    // Leaves before any request, so a station with none of these settings does not touch the
    // camera.
    if (!anySwitch && !havePR && !k8 && installType == 0 && lightCtrlType == 0) {
        return 1;
    }

    std::string reply;
    const int rc = s.HttpGet(kOemPath, GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        OemRequestFailed(s, rc);
        return 2;
    }
    if (!mainWindow) {
        WriteLogPairStrText(s.m_sDevSerial + " = GetOEM json:", reply.c_str());
    }
    // Invariant (1): an unreadable document ends the step here. Editing an
    // empty one would write it over every member the camera holds.
    JsonPtr document = ParseObject(reply);
    if (document == nullptr) {
        // Told apart from a bad reply only when even an empty object fails.
        cJSON* probe = cJSON_CreateObject();
        // If even an empty object cannot be created, memory is the cause and the result is 3. If
        // it can, the reply itself was unreadable and the result is 2.
        if (probe == nullptr) {
            return 3;
        }
        cJSON_Delete(probe);
        return 2;
    }
    // A member object that holds something else (a text, a list) would be
    // replaced by an empty object and its content lost on the camera.
    const bool ptzStep = cfg::IsOn(cfg::YTParamSet::bYTParam, cfg::kCustomStep);
    const bool focusStep = cfg::IsOn(cfg::AFParamSet::bAFParam, cfg::kCustomStep);
    // Tested before the first edit, so a refusal leaves the camera's document as it was. The last
    // two members matter only when their step runs: "motorControl":[1] is carried through
    // unchanged with the focus step off and ends here with 4 when it is on.
    if (!ObjectOrAbsent(document.get(), "Function") || !ObjectOrAbsent(document.get(), "Model") ||
        !ObjectOrAbsent(document.get(), "ae") ||
        (ptzStep && !ObjectOrAbsent(document.get(), "externalControl")) ||
        (focusStep && !ObjectOrAbsent(document.get(), "motorControl"))) {
        s.Output().ChannelLog("custom oem 文档的成员类型异常，不修改");
        return 4;
    }
    // These pointers belong to document and are valid only while it lives. Edits made through them
    // are what PrintFormatted later writes out.
    cJSON* function = ObjectMember(document.get(), "Function");
    cJSON* model = ObjectMember(document.get(), "Model");
    cJSON* ae = ObjectMember(document.get(), "ae");
    if (function == nullptr || model == nullptr || ae == nullptr) {
        return 4;
    }

    // Set as soon as an edit is tried, whether or not it succeeds, so one failed edit does not
    // keep the others from being posted.
    bool changed = false;
    if (s.bChangeSound == 1) {
        changed = true;
        ShowAndChannelLog(s, "\r\n开始切换声音:", "开始切换声音");
        // Also stores the name in m_sSoundText, which the read-back after the post compares with.
        // For a gateway in the main window the language is set on the device directly and the
        // document is not edited.
        if (CustomizeLanguage(s, function) == 1) {
            ShowAndChannelLog(s, "声音切换成功，需重启设备验证!", "声音切换成功，需重启设备验证");
            s.m_nChangeSoundResult = 0;
        } else {
            ShowAndChannelLog(s, "声音切换失败!", "声音切换失败");
            FailVerdict(s, s.m_nChangeSoundResult);
        }
    }
    if (s.bOemWhiteLight == 1) {
        changed = true;
        // The texts are matched by position: start status, start log, success status, success log,
        // failure. Two swapped strings would still compile, so keep the order of LightEdit.
        RunLightEdit(s, function,
                     {SetWhiteLightLevel, "\r\n开始定制白光灯:", "开始定制白光灯",
                      "定制白光灯成功!", "定制白光灯成功", "定制白光灯失败!"},
                     s.m_nOemWhiteLightResult);
    }
    if (s.bOemInFraRed == 1) {
        changed = true;
        RunLightEdit(s, function,
                     {SetInfraRedLevel, "\r\n开始定制红外:", "开始定制红外", "定制红外成功!",
                      "定制红外成功", "定制红外失败!"},
                     s.m_nOemInFraRedResult);
    }
    if (alarmLight) {
        changed = true;
        RunLightEdit(s, function,
                     {SetAlarmLightLevel, "\r\n开始定制报警灯:", "开始定制报警灯",
                      "定制报警灯成功!", "定制报警灯成功", "定制报警灯失败!"},
                     s.m_nOemAlarmLightResult);
    }
    if (irToAlarm) {
        changed = true;
        RunLightEdit(s, function,
                     {SetIrToAlarm, "\r\n开始红外灯定制为报警灯:", "开始红外灯定制为报警灯",
                      "定制报警灯成功!", "定制报警灯成功", "定制报警灯失败!"},
                     s.m_nIRToAlarmResult);
    }
    if (s.badvanced == 1) {
        changed = true;
        ShowAndChannelLog(s, "\r\n开始高级参数设置:", "开始高级参数设置");
        // The three edits run in this order and stop at the first failure. What the earlier ones
        // had already changed stays in the document and is still posted, although the verdict is a
        // failure.
        if (ApplyAdvancedParams(s, function) == 1 && SetOemDeviceName(s, model) == 1 &&
            SetOemLdc(s, ae) == 1) {
            s.ShowStatus("高级参数设置成功!");
            // Built only after all three edits succeeded, so the summary is not shown for a
            // half-applied set.
            const std::string summary = AdvancedSummary(s);
            s.ShowStatus(summary);
            s.Output().SessionLog(summary);
            s.m_nAdvancedResult = 0;
        } else {
            ShowAndChannelLog(s, "高级参数设置失败!", "高级参数设置失败!");
            FailVerdict(s, s.m_nAdvancedResult);
        }
    }
    // This and the K8 step below can both run. "hardware" is then applied first and "software"
    // after it on the same object, so changing their order could change the mode that is posted.
    if (havePR) {
        changed = true;
        RunIrCutControl(s, function, "hardware");
    }
    if (k8) {
        changed = true;
        s.ShowStatus("\r\n检测到当前K8设备需设置ircut模式");
        RunIrCutControl(s, function, "software");
    }
    // 0 stands for not configured. As with the light bulb type below, a failure is shown to the
    // operator but sets no verdict.
    if (installType != 0) {
        changed = true;
        s.ShowStatus(SetInstallType(s, function, installType) == 1 ? "设置设备安装方式成功"
                                                                   : "设置设备安装方式失败");
    }
    if (lightCtrlType != 0) {
        changed = true;
        s.ShowStatus(SetLedBulbType(s, function, lightCtrlType) == 1 ? "设置灯泡成功"
                                                                     : "设置灯泡失败");
    }
    // Gets the whole document and not just "Function", because "externalControl" sits beside it;
    // the focus step does the same for "motorControl". Both must run before the document is
    // printed.
    if (ptzStep) {
        changed = true;
        RunPtzStep(s, document.get());
    }
    if (focusStep) {
        changed = true;
        RunFocusStep(s, document.get());
    }
    // Reached, for example, when the only switch set holds 2: it counts as set in the first test,
    // but the edits ask for exactly 1. Nothing is posted then.
    if (!changed) {
        return 5;
    }

    // The whole document is printed, including the members no edit touched, because the post
    // writes it back as one piece.
    const std::string body = PrintFormatted(document.get());
    if (body.empty()) {
        return 3;
    }
    if (!mainWindow) {
        WriteLogPairStrText(s.m_sDevSerial + " = PostOEM json:", body.c_str());
    }
    reply.clear();
    // A failed request gives the same 5 as an answer other than "Success"; only an answer that
    // cannot be parsed is told apart, with -1.
    if (s.HttpPost(kOemPath, GetHttpAuthorization(), body, reply) != 0) {
        return 5;
    }
    const JsonPtr answer = ParseObject(reply);
    if (answer == nullptr) {
        return -1;
    }
    // The comparison ignores case, so "success" and "SUCCESS" are accepted as well.
    if (strcasecmp(MemberText(answer.get(), "Result").c_str(), "Success") != 0) {
        return 5;
    }

    // The LP2P server is wanted only while the advanced parameters are on: a
    // text left from before the settings turned them off was never written.
    const std::string lp2pserver = s.badvanced == 1 ? s.lp2pserver : std::string();
    // The read-back runs first, so the request is made even with no server set; its result then
    // has no effect. With a server set, a failed read counts like a wrong value: the advanced
    // verdict turns to failed and the step ends before the language and IR-cut checks.
    if (ReGetOEM(s, "vendor", lp2pserver) == 0 && !lp2pserver.empty()) {
        ShowAndChannelLog(s, "LP2P服务器设置失败!", "LP2P服务器设置失败!");
        FailVerdict(s, s.m_nAdvancedResult);
        return -2;
    }
    // Left out in the main window, where a gateway's language does not go through the document and
    // "promptSoundType" would not show it.
    if (s.bChangeSound == 1 && !mainWindow) {
        WriteLogPairStr(s.m_sDevSerial,
                        "验证开机语言定制 是否生效，需定制的开机语言:" + s.m_sSoundText);
        // An empty m_sSoundText means no name was stored, so there is nothing to compare.
        // Otherwise a mismatch turns the verdict, set to 0 by a successful edit above, back to
        // failed.
        if (ReGetOEM(s, "promptSoundType", s.m_sSoundText) == 0 && !s.m_sSoundText.empty()) {
            s.ShowStatus("开机语言定制没有生效!");
            WriteLogPairStrText(s.m_sDevSerial, "开机语言定制 没有生效");
            FailVerdict(s, s.m_nChangeSoundResult);
            return -2;
        }
    }
    // Needs both the setting and the advanced parameters. It comes last and affects only the texts
    // shown: the step still returns 0 when it fails.
    if (cfg::IsOn(oem::bIRCutModeConfig, cfg::kSession) && s.badvanced == 1) {
        // The filter change is made only if the re-read returned 0, meaning the mode is in the
        // camera's document.
        if (ReGetOemIrCutMode(s) != 0) {
            ShowAndChannelLog(s, "IRCUT模式切换失败!!!", "IRCUT模式切换失败!!!");
        } else if (SetIrCutFilterMode(s) != 0) {
            // A failed change is reported like a failed re-read; no verdict.
            ShowAndChannelLog(s, "IRCUT模式切换失败!!!", "IRCUT模式切换失败!!!");
        }
    }
    return 0;
}

}  // namespace custom
