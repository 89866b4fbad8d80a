// The advanced OEM parameters: the values an engineer switched on in
// [AdvancedOEM], written into the OEM document in table order, and the
// summary of what was set.
#include <strings.h>
#include <string>

#include "custom/oemcustom.h"
#include "custom/oemjson.h"
#include "prompts/scannedsn.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "settings/stationini.h"

namespace custom {
namespace {

namespace oem = cfg::AdvancedOEM;

// Copies switched-on session values into the "Function", "Model" and "ae" objects of an already
// parsed OEM document, and describes the same values as text for the operator. The edits change
// only the cJSON tree given to them; sending it is left to the caller. ApplyAdvancedParams stops
// with 0 at the first invalid value, and members set before that stay changed in the tree, so a 0
// means the tree may be half edited. AdvancedSummary asks the switches again and judges no value,
// so its branches must be kept in step with the edits by hand.
bool On(const cfg::Key& key) {
    return cfg::IsOn(key, cfg::kSession);
}

// Shows and logs the same text, then gives 0 so that a check can report and leave in one return
// statement.
int Broken(CDevTestSession& s, const char* text) {
    s.ShowStatus(text);
    s.Output().ChannelLog(text);
    return 0;
}

// The audio levels, in table order, with their switches and texts.
struct AudioRow {
    // One row drives both the edit and the summary line. The value is held as a pointer to a
    // session member, so the number is read from the session at the moment of use, not when the
    // table is built.
    const cfg::Key& key;
    const char* member;
    int CDevTestSession::*value;
    const char* broken;
    const char* line;
};

const AudioRow kAudioRows[] = {
    {oem::baudioInputGain, "audioInputGain", &CDevTestSession::audioInputGain, "输入增益参数值非法",
     "音频输入增益为："},
    {oem::baudioInputVolume, "audioInputVolume", &CDevTestSession::audioInputVolume,
     "输入强度参数值非法", "音频输入强度为："},
    {oem::baudioOutputGain, "audioOutputGain", &CDevTestSession::audioOutputGain,
     "输出增益参数值非法", "音频输出增益为："},
    {oem::baudioOutputVolume, "audioOutputVolume", &CDevTestSession::audioOutputVolume,
     "输出强度参数值非法", "音频输出强度为："},
};

}  // namespace

// The bounds test comes before the array access, so any int is accepted: 1 gives "light", 4 gives
// "night", and -1 or 7 also give "night".
const char* IrCutModeName(int index) {
    static const char* const kModes[] = {"smart", "light", "auto", "daylight", "night"};
    return index >= 0 && index <= 4 ? kModes[index] : "night";
}

int ApplyAdvancedParams(CDevTestSession& s, cJSON* function, const char* mode) {
    // A given mode bypasses the switches and the hardware/software check below: the text is
    // written as it is and nothing else in the object changes.
    if (mode != nullptr) {
        return SetText(function, "irCutControlMode", mode) ? 1 : 0;
    }
    // A value that could not be placed (no memory for it) is a failed edit:
    // the document would go out without it.
    bool placed = true;
    for (const AudioRow& row : kAudioRows) {
        if (On(row.key)) {
            const int value = s.*row.value;
            if (!IsPercent(value)) {
                return Broken(s, row.broken);
            }
            // The setter stands left of && so that it runs even after an earlier failure. With
            // placed on the left, one member that could not be set would silently skip the later
            // ones. The same order is kept in every edit below.
            placed = SetNumber(function, row.member, value) && placed;
        }
    }
    if (On(oem::bp2pServerIp)) {
        if (!IsValidIpv4(s.p2pServerIp)) {
            return Broken(s, "服务器地址非法");
        }
        placed = SetText(function, "p2pServerIp", s.p2pServerIp) && placed;
    }
    if (On(oem::birCutControlMode)) {
        const std::string& m = s.m_sIrCutControlMode;
        // The case is ignored for the check only: "Hardware" passes and is then written with its
        // capital H. An empty text matches neither word and ends the edit.
        if (strcasecmp(m.c_str(), "hardware") != 0 && strcasecmp(m.c_str(), "software") != 0) {
            return Broken(s, "IRCUT模式值非法");
        }
        placed = SetText(function, "irCutControlMode", m) && placed;
    }
    // An empty server name is no error: the camera's own "vendor" stays, and the summary says that
    // none was chosen.
    if (On(oem::blp2p) && !s.lp2pserver.empty()) {
        placed = SetText(function, "vendor", s.lp2pserver) && placed;
    }
    if (On(oem::bhz)) {
        placed = SetNumber(function, "powerLineFrequencyMode", s.m_nPowerLineHz) && placed;
    }
    if (On(oem::bMicrophoneType)) {
        placed = SetNumber(function, "microphoneType", s.MicrophoneTypeindex) && placed;
    }
    if (On(oem::bImageReversal)) {
        const int t = s.ImageReversalTypeindex;
        // Index 0 turns on both flip and mirror, 1 only flip, 2 only mirror, and 3 turns both off.
        // For 1 and 2 the other member is not written, so it keeps the value the camera sent; with
        // 1, a camera already mirrored stays mirrored.
        if (t == 0 || t == 1 || t == 3) {
            placed = SetBool(function, "flipEnabled", t != 3) && placed;
        }
        if (t == 0 || t == 2 || t == 3) {
            placed = SetBool(function, "mirrorEnabled", t != 3) && placed;
        }
    }
    if (On(oem::bIRCutModeConfig)) {
        const int index = s.IRCutModeConfigTypeindex;
        if (index < 0 || index > 4) {
            // Outside the five names: the summary calls it night, so send night.
            s.Output().ChannelLog("IRCUT切换模式序号超出范围(" + std::to_string(index) +
                                  ")，按夜晚设置");
        }
        placed = SetText(function, "irCutMode", IrCutModeName(index)) && placed;
    }
    if (On(oem::bPirTriggerWay)) {
        const int m = s.iPirTriggerWayIndex;
        // This switch is looked up with kCustomStep, unlike those that go through On. It decides
        // only whether the trigger edge is written; "pirEnabled" is set to true for 0 and 1 either
        // way.
        const bool touch = cfg::IsOn(oem::bPIRThouch, cfg::kCustomStep);
        if (m == 0 || m == 1) {
            if (touch) {
                placed = SetText(function, "pirTrigger", m == 0 ? "fallingEdge" : "risingEdge") &&
                         placed;
            }
            placed = SetBool(function, "pirEnabled", true) && placed;
        } else if (m == 2) {
            placed = SetBool(function, "pirEnabled", false) && placed;
        } else {
            // Any index other than 0, 1 or 2 fails the whole edit, because neither enabling nor
            // disabling could be derived from it.
            s.ShowStatus("PIR设置失败！！！");
            return 0;
        }
    }
    if (s.InMainWindowMode()) {
        return placed ? 1 : 0;  // the main window writes no human-detection members
    }
    if (s.bHD != 0) {
        placed = SetBool(function, "hdEnabled", s.bHDOpen != 0) && placed;
    }
    if (s.bHDDrawRegion != 0) {
        placed = SetBool(function, "hdDrawRegion", s.bHDDrawRegionOpen != 0) && placed;
    }
    if (s.bHDSensitivity != 0) {
        // An empty sensitivity is logged and left out without failing the edit, so the result
        // still depends on placed alone.
        if (s.m_sHDSensitivity.empty()) {
            s.Output().ChannelLog("人形侦测灵敏度值异常，是空的");
        } else {
            placed = SetText(function, "hdSensitivityStep", s.m_sHDSensitivity) && placed;
        }
    }
    return placed ? 1 : 0;
}

int SetOemDeviceName(CDevTestSession& s, cJSON* model) {
    if (model == nullptr) {
        return 0;
    }
    // With the switch off or the name empty, the model is left alone and the result is 1, since
    // there was nothing to place.
    if (On(oem::bOemDeviceName) && !s.m_sOemDeviceName.empty()) {
        return SetText(model, "deviceName", s.m_sOemDeviceName) ? 1 : 0;
    }
    return 1;
}

int SetOemLdc(CDevTestSession& s, cJSON* ae) {
    if (ae == nullptr) {
        return 0;
    }
    // A distance of exactly 0.0 counts as not configured: neither member is written and correction
    // is not turned on.
    if (On(oem::bOemLDC) && s.m_dOemLDC != 0.0) {
        const bool enabled = SetBool(ae, "ldc_enabled", true);
        // The distance is tried only after the flag was placed, so a failed flag gives 0 without
        // touching "distance".
        return enabled && SetNumber(ae, "distance", s.m_dOemLDC) ? 1 : 0;
    }
    return 1;
}

std::string AdvancedSummary(CDevTestSession& s) {
    std::string out = "当前设置项：\r\n";
    // Captures out by reference, so each call appends to the text that is returned.
    auto line = [&out](const std::string& text) { out += text + "\r\n"; };
    for (const AudioRow& row : kAudioRows) {
        if (On(row.key)) {
            line(row.line + std::to_string(s.*row.value));
        }
    }
    if (On(oem::bp2pServerIp)) {
        line("p2p服务器为：" + s.p2pServerIp);
    }
    if (On(oem::birCutControlMode)) {
        line("IRCUT切换模式为：" + s.m_sIrCutControlMode);
    }
    if (On(oem::blp2p)) {
        line(s.lp2pserver.empty() ? std::string("没有选择对应的LP2P服务器,不进行设置")
                                  : "LP2P服务器：" + s.lp2pserver);
    }
    if (On(oem::bhz)) {
        line("当前图像采样频率：" + std::to_string(s.m_nPowerLineHz) + "HZ");
    }
    if (On(oem::bOemDeviceName)) {
        line("设备名称：" + s.m_sOemDeviceName);
    }
    if (On(oem::bOemLDC)) {
        // The cast drops the fraction for display only: 2.7 is shown as 2, while SetOemLdc writes
        // 2.7.
        line("镜头校正参数：" + std::to_string(static_cast<int>(s.m_dOemLDC)));
    }
    if (On(oem::bMicrophoneType)) {
        if (s.MicrophoneTypeindex == 0) {
            line("音频定制：有源");
        } else if (s.MicrophoneTypeindex == 1) {
            line("音频定制：无源");
        }
    }
    if (On(oem::bImageReversal)) {
        static const char* const kReversal[] = {"图像功能：镜像翻转(垂直+水平)",
                                                "图像功能：垂直翻转", "图像功能：水平翻转"};
        const int t = s.ImageReversalTypeindex;
        line(t >= 0 && t <= 2 ? kReversal[t] : "图像功能：恢复默认");
    }
    if (On(oem::bIRCutModeConfig)) {
        static const char* const kIrCut[] = {"IRCUT切换模式：智能", "IRCUT切换模式：全彩",
                                             "IRCUT切换模式：自动", "IRCUT切换模式：白天"};
        const int t = s.IRCutModeConfigTypeindex;
        // The table holds the names for 0 to 3; 4 and anything out of range read as night,
        // matching what IrCutModeName sends.
        line(t >= 0 && t <= 3 ? kIrCut[t] : "IRCUT切换模式：夜晚");
    }
    if (On(oem::bPirTriggerWay)) {
        const int m = s.iPirTriggerWayIndex;
        line(m == 0   ? "PIR触发为：下降沿触发"
             : m == 1 ? "PIR触发为：上升沿触发"
                      : "PIR触发为：禁用PIR触发");
    }
    // Ends at the same point as ApplyAdvancedParams does in this mode, so the text lists no
    // human-detection setting that was not written.
    if (s.InMainWindowMode()) {
        return out;
    }
    if (s.bHD != 0) {
        line(s.bHDOpen != 0 ? "人形侦测报警：开启" : "人形侦测报警：关闭");
    }
    if (s.bHDDrawRegion != 0) {
        line(s.bHDDrawRegionOpen != 0 ? "人形画框：开启" : "人形画框：关闭");
    }
    if (s.bHDSensitivity != 0) {
        line(s.m_sHDSensitivity.empty()
                 ? std::string("人形侦测灵敏度：有异常不定制")
                 : "人形侦测灵敏度：" + s.m_sHDSensitivityCN + " （" + s.m_sHDSensitivity + "）");
    }
    return out;
}

}  // namespace custom
