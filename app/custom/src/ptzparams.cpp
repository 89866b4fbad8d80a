// The pan/tilt and focus-motor values of the OEM document ([YTParamSet] and
// [AFParamSet]), and the camera's IR-cut filter and picture orientation.
#include <string>

#include "common/httpauth.h"
#include "common/logfile.h"
#include "custom/oemcustom.h"
#include "custom/oemjson.h"
#include "pl/str.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "sessiontext.h"
#include "settings/stationini.h"

namespace custom {
namespace {

namespace yt = cfg::YTParamSet;
namespace af = cfg::AFParamSet;

// Reads the station's pan/tilt and focus settings and writes them into the OEM document, which the
// caller owns and which is changed only in memory here. The summaries for the operator are built
// from the settings again, not from the document, so they show what was asked for. The IR-cut
// filter and picture orientation work differently: they fetch a document from the camera, change
// it and send it straight back.
std::string Text(const cfg::Key& key) {
    return cfg::ReadText(key, cfg::kCustomStep);
}
int Number(const cfg::Key& key) {
    return pl::str::AtoI(Text(key));
}
bool True(const cfg::Key& key) {
    return cfg::IsOn(key, cfg::kCustomStep);
}
// Empty or "0": the axis value is not set.
bool IsSet(const std::string& text) {
    return !text.empty() && text != "0";
}

// The text between the first "(" and the first ")"; false without both.
bool Bracketed(const std::string& text, std::string& inner) {
    // Both searches start at the beginning: "x(12)y" gives "12". When the first ")" stands before
    // the first "(", the result is true with an empty text.
    const size_t open = text.find('(');
    const size_t close = text.find(')');
    if (open == std::string::npos || close == std::string::npos) {
        return false;
    }
    inner = close > open ? text.substr(open + 1, close - open - 1) : std::string();
    return true;
}

// A self-check turn count outside 10..999 is taken as 100.
int TurnCount(const cfg::Key& key) {
    const int n = Number(key);
    return n >= 10 && n <= 999 ? n : 100;
}

// `key` is a reference to the setting itself, and PtzSummary compares its address to recognise a
// row. A copied key would break that test.
struct SpeedRow {
    const cfg::Key& key;
    const char* member;
    const char* line;
};
// Shared by ApplyPtzParams and PtzSummary, so a new row is both written and reported.
const SpeedRow kSpeeds[] = {
    {yt::CurSCheckSpeed_H, "ptzHorizontalSelfCheckSpeed", "水平自检速度："},
    {yt::CurDefSpeed_H, "ptzHorizontalDefaultSpeed", "水平默认速度："},
    {yt::CurSCheckSpeed_V, "ptzVerticalSelfCheckSpeed", "垂直自检速度："},
    {yt::CurDefSpeed_V, "ptzVerticalDefaultSpeed", "垂直默认速度："},
};

// `on` decides whether the row is applied at all; `enable` is the value then written to `member`.
// A row can thus be applied in order to switch the self-check off.
struct SelfCheckRow {
    const cfg::Key& on;
    const cfg::Key& enable;
    const cfg::Key& count;
    const char* member;
    const char* countMember;
    const char* name;
    const char* countName;
};
const SelfCheckRow kSelfChecks[] = {
    {yt::PTZMtVSelfCheck, yt::PTZMtVSelfCheckEnable, yt::PTZMtVCnt, "ptzMtVSelfCheck", "ptzMtVCnt",
     "移动跟踪垂直方向自检开关", "垂直方向转动次数"},
    {yt::PTZMtHSelfCheck, yt::PTZMtHSelfCheckEnable, yt::PTZMtHCnt, "ptzMtHSelfCheck", "ptzMtHCnt",
     "移动跟踪水平方向自检开关", "水平方向转动次数"},
};

using text::ShowAndChannelLog;

// GET `path` as a JSON object; the failure texts of the OEM requests.
// 0 read (`root` set; a reply that is no JSON object leaves it null);
// otherwise the request's result.
int ReadDocument(CDevTestSession& s, const char* path, JsonPtr& root) {
    std::string reply;
    const int rc = s.HttpGet(path, GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        s.ShowStatus("custom oem 请求接口返回失败");
        WriteLogPairInt("custom oem 请求接口返回失败(错误码%d)", rc);
        return rc;
    }
    // Callers that write back must test `root` for null themselves, since a result of 0 only says
    // that the request went through.
    root = ParseObject(reply);
    return 0;
}

// PUT `root` back to `path`: 0 written, -3 not (no printable body, the
// request failed, or the camera's answer refuses it with a status code).
int WriteDocument(CDevTestSession& s, const char* path, const cJSON* root) {
    const std::string body = PrintFormatted(root);
    std::string reply;
    // An empty body means that printing failed, and the short-circuit then keeps the PUT from
    // being made.
    if (body.empty() || s.HttpPut(path, GetHttpAuthorization(), body, reply) != 0) {
        return -3;
    }
    // An answer that says so itself is a refusal, whatever its HTTP status.
    return AnswerStatus(reply) != 0 ? -3 : 0;
}

}  // namespace

// Returns 1 on every path, so the result doesn't tell a full run from an early exit. Members set
// before an early exit stay in the document.
int ApplyPtzParams(CDevTestSession& s, cJSON* document) {
    cJSON* function = ObjectMember(document, "Function");
    if (function == nullptr) {
        return 1;
    }
    const std::string hAngle = Text(yt::CurHorizontalAngle);
    const std::string vAngle = Text(yt::CurVerticalAngle);
    // The test is on the text: an empty setting or exactly "0" leaves the member as it is in the
    // document.
    if (IsSet(hAngle)) {
        SetNumber(function, "ptzHorizontalAngleMax", pl::str::AtoI(hAngle));
    }
    if (IsSet(vAngle)) {
        SetNumber(function, "ptzVerticalAngleMax", pl::str::AtoI(vAngle));
    }
    const std::string hSteps = Text(yt::CurHorizontalSteps);
    const std::string vSteps = Text(yt::CurVerticalSteps);
    if (IsSet(hSteps)) {
        SetNumber(function, "ptzHorizontalStepMax", pl::str::AtoI(hSteps));
    }
    if (IsSet(vSteps)) {
        SetNumber(function, "ptzVerticalStepMax", pl::str::AtoI(vSteps));
    }
    const int hTurn = cfg::ReadInt(yt::CurHorizontalOverturn, cfg::kCustomStep);
    const int vTurn = cfg::ReadInt(yt::CurVerticalOverturn, cfg::kCustomStep);
    // 0 leaves the orientation alone, 1 writes true and any other value, such as the 2 that
    // PtzSummary reports as restored, writes false.
    if (hTurn != 0) {
        SetBool(function, "ptzHorizontal", hTurn == 1);
    }
    if (vTurn != 0) {
        SetBool(function, "ptzVertical", vTurn == 1);
    }
    if (True(yt::bMotorBeat)) {
        std::string beat;
        // Without brackets the function ends here, so the speeds, self-checks and external control
        // below are not written either.
        if (!Bracketed(Text(yt::CurMotorBeat), beat)) {
            return 1;
        }
        SetNumber(function, "ptzBeat", pl::str::AtoI(beat));
    }
    if (True(yt::bSpeedSet)) {
        for (const SpeedRow& row : kSpeeds) {
            const int speed = Number(row.key);
            // Zero is a speed that can be set; a negative number leaves the member alone.
            if (speed >= 0) {
                SetNumber(function, row.member, speed);
            }
        }
    }
    // The main window has no motion-tracking self-check.
    for (const SelfCheckRow& row : kSelfChecks) {
        if (!s.InMainWindowMode() && True(row.on)) {
            const bool enabled = True(row.enable);
            SetBool(function, row.member, enabled);
            // When the self-check is switched off, a turn count already in the document is left as
            // it was.
            if (enabled) {
                SetNumber(function, row.countMember, TurnCount(row.count));
            }
        }
    }
    std::string protocol;
    // The protocol is the bracketed part of the setting. Without brackets "externalControl" is
    // neither created nor changed.
    if (!Bracketed(Text(yt::CurCustom), protocol)) {
        return 1;
    }
    // A null result needs no test here, because the setters refuse a null object and free the
    // item.
    cJSON* external = ObjectMember(document, "externalControl");
    SetNumber(external, "address", Number(yt::CurAddress));
    SetNumber(external, "baudrate", Number(yt::CurBaudrate));
    SetNumber(external, "databit", Number(yt::CurDatabit));
    SetNumber(external, "stopbit", Number(yt::CurStopbit));
    SetText(external, "ptzCustomTpye", protocol);
    return 1;
}

// Lists the settings under much the same conditions as ApplyPtzParams, so a change to one usually
// needs the same change in the other. It sends nothing and doesn't look at the document.
std::string PtzSummary(bool mainWindow) {
    std::string out = "当前设置项：\r\n";
    auto line = [&out](const std::string& text) { out += text + "\r\n"; };
    const std::string custom = Text(yt::CurCustom);
    // A customer type containing either word for "none" hides the whole serial block.
    if (custom.find("无") == std::string::npos && custom.find("none") == std::string::npos) {
        line("客户类型：" + custom);
        line("地址：" + Text(yt::CurAddress));
        line("波特率：" + Text(yt::CurBaudrate));
        line("数据位：" + Text(yt::CurDatabit));
        line("停止位：" + Text(yt::CurStopbit));
    }
    const std::string hAngle = Text(yt::CurHorizontalAngle);
    const std::string vAngle = Text(yt::CurVerticalAngle);
    const std::string hSteps = Text(yt::CurHorizontalSteps);
    const std::string vSteps = Text(yt::CurVerticalSteps);
    if (IsSet(hAngle)) {
        line("左右转动最大角度：" + hAngle);
    }
    if (IsSet(vAngle)) {
        line("上下转动最大角度：" + vAngle);
    }
    if (IsSet(hSteps)) {
        line("左右转动最大步数：" + hSteps);
    }
    if (IsSet(vSteps)) {
        line("上下转动最大步数：" + vSteps);
    }
    const int hTurn = cfg::ReadInt(yt::CurHorizontalOverturn, cfg::kCustomStep);
    const int vTurn = cfg::ReadInt(yt::CurVerticalOverturn, cfg::kCustomStep);
    // Stricter than the apply step: a value other than 1 or 2 gets no line here, though
    // ApplyPtzParams writes false for it.
    if (hTurn == 1 || hTurn == 2) {
        line(hTurn == 1 ? "云台左右翻转" : "云台左右恢复原样");
    }
    if (vTurn == 1 || vTurn == 2) {
        line(vTurn == 1 ? "云台上下翻转" : "云台上下恢复原样");
    }
    // The presets appear only in this text; ApplyPtzParams doesn't write them to the document.
    if (custom.find("(PELKOR)") != std::string::npos) {
        line("调用预置位1：" + std::to_string(cfg::ReadInt(yt::Preset1, cfg::kCustomStep)));
        line("调用预置位2：" + std::to_string(cfg::ReadInt(yt::Preset2, cfg::kCustomStep)));
    }
    std::string beat;
    const std::string beatText = Text(yt::CurMotorBeat);
    // The brackets serve only as a test here: the line shows the full setting, while the document
    // gets just the number inside them.
    if (True(yt::bMotorBeat) && Bracketed(beatText, beat)) {
        line("电机拍数：" + beatText);
    }
    if (True(yt::bSpeedSet)) {
        // The main window leaves out the horizontal self-check speed only in this text;
        // ApplyPtzParams writes it in that mode too.
        for (const SpeedRow& row : kSpeeds) {
            const int speed = Number(row.key);
            // The main window's summary has no horizontal self-check speed.
            if (speed >= 0 && !(mainWindow && &row.key == &yt::CurSCheckSpeed_H)) {
                line(row.line + std::to_string(speed));
            }
        }
        // The stations print the horizontal self-check speed twice; kept, as
        // the operators' records are compared with this text.
        const int again = Number(yt::CurSCheckSpeed_H);
        if (again >= 0 && !mainWindow) {
            line("水平自检速度：" + std::to_string(again));
        }
    }
    for (const SelfCheckRow& row : kSelfChecks) {
        if (!mainWindow && True(row.on)) {
            const bool enabled = True(row.enable);
            line(std::string(row.name) + ":" + (enabled ? "开启" : "关闭"));
            if (enabled) {
                line(std::string(row.countName) + ":" + std::to_string(TurnCount(row.count)));
            }
        }
    }
    return out;
}

void RunPtzStep(CDevTestSession& s, cJSON* document) {
    ShowAndChannelLog(s, "\r\n开始云台定制设置:", "开始云台定制设置");
    ApplyPtzParams(s, document);
    const std::string summary = PtzSummary(s.InMainWindowMode());
    s.ShowStatus(summary);
    s.Output().SessionLog(summary);
    // Set whatever ApplyPtzParams managed to write, so it marks the step as run.
    s.m_nYTCustomResult = 1;
}

// Works from the session's flags, not the settings, so they must be filled first, as RunFocusStep
// does. "motorControl" is created if absent, even when the flags then leave it empty.
int ApplyAfParams(CDevTestSession& s, cJSON* document) {
    cJSON* motor = ObjectMember(document, "motorControl");
    if (motor == nullptr) {
        return 1;
    }
    if (s.bAFParam == 1) {
        SetBool(motor, "motorEnabled", s.bAFEnabled == 1);
        // The motor type is written only when its own flag is on; otherwise the document's value
        // stays.
        if (s.bAFConfEnabled == 1) {
            SetNumber(motor, "motorType", Number(af::CurTypeIndex));
        }
    }
    return 1;
}

void RunFocusStep(CDevTestSession& s, cJSON* document) {
    // The three flags must be set before ApplyAfParams, which reads them from the session.
    s.bAFParam = 1;
    s.bAFConfEnabled = True(af::bAFConfEnabled) ? 1 : 0;
    s.bAFEnabled = True(af::bAFEnabled) ? 1 : 0;
    ShowAndChannelLog(s, "\r\n开始AF定制设置:", "开始AF定制设置");
    ApplyAfParams(s, document);
    // Type and index are shown as stored, even when the flag that lets the index into the document
    // is off.
    const std::string summary = "当前设置项：\r\n类型：" + Text(af::CurType) + "\r\n类型标记为：" +
                                Text(af::CurTypeIndex) + "\r\n";
    s.ShowStatus(summary);
    s.Output().SessionLog(summary);
}

int ReGetOemIrCutMode(CDevTestSession& s) {
    JsonPtr root;
    // ReadDocument has already shown and logged the failure, so the request's own code is folded
    // into -2.
    if (ReadDocument(s, "/custom/OEM", root) != 0) {
        return -2;
    }
    return 0;  // a reply that is no JSON reads as an empty document
}

// Returns 0 when written, -1 when the document couldn't be read, -2 when the edit failed and -3
// when the camera didn't take it.
int SetIrCutFilterMode(CDevTestSession& s) {
    constexpr char kPath[] = "/NetSDK/Image/irCutfilter";
    JsonPtr root;
    if (ReadDocument(s, kPath, root) != 0 || root == nullptr) {
        // Never written back unparsed: the filter keeps the camera's settings.
        return -1;
    }
    // The mode is only replaced, never added: a camera without this member gets its document back
    // with the same content.
    if (cJSON_GetObjectItem(root.get(), "irCutMode") != nullptr) {
        const int index =
            cfg::ReadInt(cfg::AdvancedOEM::IRCutModeConfigTypeindex, cfg::kCustomStep);
        // An index outside 0 to 4 is logged but doesn't stop the step; the name lookup below still
        // receives it.
        if (index < 0 || index > 4) {
            s.Output().ChannelLog("IRCUT切换模式序号超出范围(" + std::to_string(index) +
                                  ")，按夜晚设置");
        }
        cJSON* mode = cJSON_CreateString(IrCutModeName(index));
        if (mode == nullptr || !cJSON_ReplaceItemInObject(root.get(), "irCutMode", mode)) {
            // A failed replace leaves the new item outside the tree, so it is freed here.
            cJSON_Delete(mode);
            return -2;
        }
    }
    return WriteDocument(s, kPath, root.get());
}

int SetVideoInputReversal(CDevTestSession& s) {
    constexpr char kPath[] = "/NetSDK/Video/input/channel/1";
    JsonPtr root;
    if (ReadDocument(s, kPath, root) != 0 || root == nullptr) {
        return -1;
    }
    const int t = cfg::ReadInt(cfg::AdvancedOEM::ImageReversalTypeindex, cfg::kCustomStep);
    // A member the camera doesn't have counts as success and isn't added; false means only that
    // the replacement failed.
    auto replace = [&root](const char* name, bool value) {
        if (cJSON_GetObjectItem(root.get(), name) != nullptr) {
            cJSON* item = cJSON_CreateBool(value ? 1 : 0);
            if (item == nullptr || !cJSON_ReplaceItemInObject(root.get(), name, item)) {
                cJSON_Delete(item);
                return false;
            }
        }
        return true;
    };
    // 0 turns on flip and mirror, 1 only flip, 2 only mirror, and 3 turns both off. With 1,
    // flipEnabled becomes true and mirrorEnabled keeps the camera's value. Any other number
    // changes neither, and the document is still sent back.
    if ((t == 0 || t == 1 || t == 3) && !replace("flipEnabled", t != 3)) {
        return -2;
    }
    if ((t == 0 || t == 2 || t == 3) && !replace("mirrorEnabled", t != 3)) {
        return -2;
    }
    return WriteDocument(s, kPath, root.get());
}

int ReadOemReversal(CDevTestSession& s) {
    JsonPtr root;
    // Only a failed request gives -2; a reply that isn't a JSON object leaves `root` null, which
    // the lookups below accept.
    if (ReadDocument(s, "/custom/OEM", root) != 0) {
        return -2;
    }
    const cJSON* function = cJSON_GetObjectItem(root.get(), "Function");
    (void)cJSON_GetObjectItem(function, "flipEnabled");
    (void)cJSON_GetObjectItem(function, "mirrorEnabled");
    return 0;
}

}  // namespace custom
