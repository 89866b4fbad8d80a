// Customisation items of the run and the retest (steps 10-16): prompt
// sounds, the gateway's language and LP2P vendor or the camera's advanced
// OEM parameters, the capability set, the cloud SIM, the battery display
// and the record stream. Session-log lines read "<device ID> = <text>".
#include <cjson/cJSON.h>

#include <cctype>
#include <string>

#include "common/logfile.h"
#include "items.h"
#include "session/devtestsession.h"
#include "session/testdevice.h"
#include "settings/stationini.h"

namespace qvsession::items {
namespace {

using Flag = CDevTestSession::Flag;

// Nothing is put between the ID and the text, so a caller's text has to start with its own " = ".
void IdLog(CDevTestSession& s, const char* text) {
    s.Log(s.m_sDevSerial + text);
}

// A failed customisation text: status, channel log, verdict, failed list,
// the camera failed.
void Failed(CDevTestSession& s, const char* text, Flag& verdict) {
    s.ReportItem(text, false, verdict);
}

// Step 10 does not go through ReportItem. Success writes a status line, a channel line and a
// result line, while a failure writes the result line, sets the verdict to 1 and marks the camera
// failed.
StepEnd PromptSounds(CDevTestSession& s) {
    IdLog(s, " = 开始语音包定制");
    if (s.CustomizePromptSounds()) {
        s.ShowStatus("提示音定制成功");
        WriteChannelLog(s.m_nWndIndex, "提示音定制成功");
        s.ListResult("提示音定制成功", 1);
        s.m_nCustomVoiceResult = 0;
    } else {
        s.ListResult("提示音定制失败", 0);
        s.m_nCustomVoiceResult = 1;
        s.MarkItemFailed();
    }
    return StepEnd::Done;
}

// On a camera, or with no sound change asked for, the step ends at once and leaves
// m_nChangeSoundResult as it was. CustomizeGatewayLanguage reports success with a nonzero value,
// the reverse of the 0-is-success calls used for LP2P and the capability set.
StepEnd GatewayLanguage(CDevTestSession& s) {
    if (s.m_bUseTestDevice.load() == 0 || s.bChangeSound == 0) {
        return StepEnd::Done;
    }
    StartItem(s, "\r\n开始切换声音:", "开始切换声音");
    if (s.CustomizeGatewayLanguage() != 0) {
        // Shown and listed with its "!", logged first without it.
        s.ShowStatus("声音切换成功，需重启设备验证!");
        WriteChannelLog(s.m_nWndIndex, "声音切换成功，需重启设备验证");
        s.m_nChangeSoundResult = 0;
        s.ListResult("声音切换成功，需重启设备验证!", 1);
    } else {
        // The summary verdict fails along with the sound's own one. The success branch leaves it
        // alone, so a failure recorded there by another item is not wiped out.
        s.m_nAdvancedResult = 1;
        Failed(s, "声音切换失败!", s.m_nChangeSoundResult);
    }
    return StepEnd::Done;
}

// Picks the success text alone and has no influence on what is sent. The comparison is exact and
// case-sensitive, so an empty or unlisted vendor gets the general text. The pointers refer to
// literals and stay valid after the call.
const char* VendorText(const std::string& vendor) {
    if (vendor == "VORN_BRAND") {
        return "品牌LP2P定制成功";
    }
    if (vendor == "VORN@GZ") {
        return "中性LP2P定制成功";
    }
    if (vendor == "MOSK_US") {
        return "美国LP2P定制成功";
    }
    if (vendor == "NQF") {
        return "韩国LP2P定制成功";
    }
    return "LP2P定制成功";
}

// {"P2PVendor":"<vendor>"}, escaped as JSON.
std::string VendorDocument(const std::string& vendor) {
    // Building the text with cJSON keeps a quote or backslash in the setting from breaking the
    // document: a"b is sent as {"P2PVendor":"a\"b"}.
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "P2PVendor", vendor.c_str());
    char* text = cJSON_PrintUnformatted(root);
    // The print call gives null when it cannot allocate, and a std::string must not be built from
    // null. The text is copied here because the buffer is released on the next line.
    std::string out = text != nullptr ? text : "";
    cJSON_free(text);
    cJSON_Delete(root);
    return out;
}

StepEnd GatewayLp2p(CDevTestSession& s) {
    if (s.m_bUseTestDevice.load() == 0) {
        return StepEnd::Done;
    }
    // The setting is read again on each run of the step. After lowering, "True" and "TRUE" count
    // as selected, while "1" or an empty value does not.
    std::string selected = cfg::ReadText(cfg::AdvancedOEM::blp2p, cfg::kSession);
    for (char& c : selected) {
        // tolower is undefined for negative values, which a plain char holding a non-ASCII byte
        // can be, hence the cast to unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (selected != "true") {
        // Clearing both fields keeps a vendor from an earlier run from surviving once the option
        // is off. m_nLp2pResult is not touched, as nothing was tried.
        s.blp2p = 0;
        s.lp2pserver.clear();
        return StepEnd::Done;
    }
    if (Retesting(s)) {
        StartItem(s, "开始定制LP2P", "开始定制LP2P");
    } else {
        StartItem(s, "\r\n开始定制LP2P:", "开始定制LP2P");
    }
    s.blp2p = 1;
    // The stored vendor is cut to its first 255 bytes. The document is built from this shortened
    // copy, so the session and the gateway hold the same value.
    s.lp2pserver = cfg::ReadText(cfg::AdvancedOEM::lp2pserver, cfg::kSession).substr(0, 255);
    const std::string document = VendorDocument(s.lp2pserver);
    const int rc = s.WithTestDevice(
        [&document](ITestDevice& d) { return d.SetParameters(document.c_str()); }, -1);
    if (rc == 0) {
        s.m_nLp2pResult = 0;
        const char* text = VendorText(s.lp2pserver);
        s.ShowStatus(text);
        s.ListResult(text, 1);
    } else {
        s.m_nAdvancedResult = 1;
        // The vendor is dropped when the gateway refuses it, so lp2pserver keeps a name just for
        // an accepted customisation. blp2p stays 1, which still records that the item was asked
        // for.
        s.lp2pserver.clear();
        Failed(s, "LP2P定制失败", s.m_nLp2pResult);
    }
    return StepEnd::Done;
}

// The result of CustomizeOem selects one of four ends: 1 leaves without any report, 0 is success,
// a value above 1 is a failure of the whole document, and a negative value is a rejection that
// fails the requested parts one by one.
StepEnd CameraOem(CDevTestSession& s) {
    const int rc = s.CustomizeOem(0);
    if (rc == 1) {
        return StepEnd::Done;
    }
    if (rc == 0) {
        s.ShowStatus("custom_oem文件参数更改成功");
        s.ListResult("custom_oem文件参数更改成功", 1);
        // Of the separate verdicts, this is the one set to passed here, and just when that part
        // was requested.
        if (s.bYTParam == 1) {
            s.m_nYTCustomResult = 0;
        }
        return StepEnd::Done;
    }
    if (rc > 1) {
        s.ShowStatus("custom_oem文件参数更改失败");
        s.m_nAdvancedResult = 1;
        if (rc == 5) {
            // The edits of this call went only into the document the camera
            // did not take: none of them passed.
            for (Flag* edit :
                 {&s.m_nChangeSoundResult, &s.m_nOemWhiteLightResult, &s.m_nOemInFraRedResult,
                  &s.m_nOemAlarmLightResult, &s.m_nIRToAlarmResult}) {
                // Only a verdict standing at 0 is turned into a failure. One at -1 or already at 1
                // keeps its value, so an edit without a pass is not reported as a new failure.
                if (edit->load() == 0) {
                    *edit = 1;
                }
            }
        }
        s.ListResult("custom_oem文件参数更改失败", 0);
        s.MarkItemFailed();
        return StepEnd::Done;
    }
    // Rejected: every part the operation set out to change fails, the
    // lights included, so a rejected light never lets the camera pass. The
    // main window's document carries no alarm light and no IR-to-alarm edit.
    const bool alarmEdits = !s.InMainWindowMode();
    bool anyFailed = false;
    if (s.bChangeSound == 1) {
        Failed(s, "声音切换失败!", s.m_nChangeSoundResult);
        anyFailed = true;
    }
    if (s.bOemWhiteLight == 1) {
        Failed(s, "定制白光灯失败!", s.m_nOemWhiteLightResult);
        anyFailed = true;
    }
    if (s.bOemInFraRed == 1) {
        Failed(s, "定制红外失败!", s.m_nOemInFraRedResult);
        anyFailed = true;
    }
    if (alarmEdits && s.bOemAlarmLight == 1) {
        // Written out instead of calling Failed because the channel log gets a different wording
        // from the status and the result list.
        s.ShowStatus("定制报警灯失败!");
        WriteChannelLog(s.m_nWndIndex, "定制报警失败!");
        s.m_nOemAlarmLightResult = 1;
        s.ListResult("定制报警灯失败!", 0);
        s.MarkItemFailed();
        anyFailed = true;
    }
    if (alarmEdits && s.bIRToAlarm == 1) {
        Failed(s, "定制报警灯失败!", s.m_nIRToAlarmResult);
        anyFailed = true;
    }
    if (s.badvanced == 1) {
        Failed(s, "高级参数设置失败!", s.m_nAdvancedResult);
        anyFailed = true;
    }
    if (s.bYTParam == 1) {
        Failed(s, "云台定制设置失败!", s.m_nYTCustomResult);
        anyFailed = true;
    }
    // The summary verdict picks the OEM step for the retest: a camera whose
    // document was rejected is customised again there, never passed by a
    // retest that skips it.
    if (anyFailed) {
        // This applies even when badvanced is 0: a rejected white-light edit alone, for example,
        // sets both its own verdict and the summary.
        s.m_nAdvancedResult = 1;
    }
    return StepEnd::Done;
}

// Zero from SetCapabilitiesParam means success. Both outcomes go to the result list and the
// session log, and this step itself writes no status line.
StepEnd Capabilities(CDevTestSession& s) {
    IdLog(s, " = 开始 能力集定制");
    if (s.SetCapabilitiesParam() == 0) {
        s.ListResult("能力集定制成功!", 1);
        IdLog(s, " = 能力集定制成功!");
        s.m_nCapabilitiesResult = 0;
    } else {
        s.ListResult("能力集定制失败!", 0);
        IdLog(s, " = 能力集定制失败!");
        s.m_nCapabilitiesResult = 1;
        s.MarkItemFailed();
    }
    return StepEnd::Done;
}

// The texts of one Customise call. The start and the two "Line" members go to the session log
// through IdLog and so carry their own " = "; the two "Text" members go to the result list.
// Callers fill the members by position, so reordering them would swap messages without a compile
// error.
struct Customisation {
    const char* start;
    const char* failText;
    const char* failLine;
    const char* passText;
    const char* passLine;
};

// The shared course of steps 14 to 16. The call returns whether the customisation passed and may
// fill in a reason. It runs before Customise returns, so callers can capture the session by
// reference.
template <typename Call>
StepEnd Customise(CDevTestSession& s, const Customisation& c, Flag& verdict, Call call) {
    IdLog(s, c.start);
    std::string reason;
    if (call(reason)) {
        verdict = 0;
        s.ListResult(c.passText, 1);
        IdLog(s, c.passLine);
    } else {
        verdict = 1;
        s.MarkItemFailed();
        s.ListResult(c.failText, 0);
        // The status line shows the call's own reason, while the result list gets the fixed
        // failure text. The reason is not used after a success.
        s.ShowStatus(reason);
        IdLog(s, c.failLine);
    }
    return StepEnd::Done;
}

}  // namespace

// Steps 11 and 12 end at once when no test device is in use; the camera's counterpart is
// registered under 1112 and covers the sound change together with the other OEM edits.
void InstallCustomisationItems(CDevTestSession& session) {
    session.SetStepBody(10, PromptSounds);
    session.SetStepBody(11, GatewayLanguage);
    session.SetStepBody(12, GatewayLp2p);
    session.SetStepBody(1112, CameraOem);
    session.SetStepBody(13, Capabilities);
    session.SetStepBody(14, [](CDevTestSession& s) {
        return Customise(s,
                         {" = 开始检测 云卡定制", "云卡定制失败", " = 云卡定制失败", "云卡定制成功",
                          " = 云卡定制成功"},
                         s.m_nCloudSimResult, [&s](std::string& reason) {
                             return s.CustomizeCellular(s.iCloudSimID == 0, reason);
                         });
    });
    session.SetStepBody(15, [](CDevTestSession& s) {
        return Customise(s,
                         {" = 开始检测 电量显示定制", "电量显示定制失败", " = 电量显示定制失败",
                          "电量显示定制成功", " = 电量显示定制成功"},
                         s.m_nPowerShowResult, [&s](std::string& reason) {
                             return s.CustomizeBatteryDisplay(s.iPowerShowIndex == 0, reason);
                         });
    });
    session.SetStepBody(16, [](CDevTestSession& s) {
        return Customise(s,
                         {" = 开始检测 录像码流定制", "录像码流定制失败", " =录像码流定制失败",
                          "录像码流定制成功", " = 录像码流定制成功"},
                         s.m_nVideoStreamSetResult, [&s](std::string& reason) {
                             // Index 0 selects the main stream and every other index the sub
                             // stream, so the setting needs no range check here.
                             return s.CustomizeRecordStream(
                                 s.iVideoStreamSetIndex == 0 ? "main" : "sub", reason);
                         });
    });
}

}  // namespace qvsession::items
