// The capability set: edition check, customisation and its verification,
// the refresh of the extended ID's flags (see custom/capabilities.h).
#include "custom/capabilities.h"

#include <strings.h>

#include <optional>
#include <string>

#include "common/httpauth.h"
#include "custom/oemjson.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "settings/stationini.h"
#include "settings/texthelpers.h"

namespace custom {
namespace {

// Compares a camera's capability set with configured targets, rewrites it over HTTP and keeps the
// outcome in session fields, logs and a JSON record. Edits go to the OEM address, while checks and
// the read-back use the system address, so a customisation counts only once the system view shows
// it. SetCapabilitiesParam walks kPairs to edit the document it has just fetched and ends in
// IsCapabilitiesSetSuc, which walks the same table. CheckCapabilities and RecordCapabilities work
// from the targets that LoadCapabilityCheckSettings puts in the session.
constexpr char kOemCapabilitiesPath[] = "/oem/capabilities";
constexpr char kSystemCapabilitiesPath[] = "/netsdk/system/capabilities";
// Counted in bytes; a longer name is cut to this length before it is validated.
constexpr std::size_t kMaxModelLength = 127;

// Session capability texts written here (the discovery record's order).
constexpr std::size_t kCloudSimText = 11;
constexpr std::size_t kApnQrPairText = 12;
// Set by RefreshCapabilityFlags only; IsCapabilitiesSetSuc writes just the other two.
constexpr std::size_t kBlueToothText = 13;

// One customisable capability: its switches in the run settings, its member
// and its name in messages. The model pair has no support value.
struct CapabilityPair {
    // A pointer to member lets one loop read the switch of every row from the session's settings;
    // nonzero means the capability is to be customised.
    int RunSettings::*set;
    // Null marks the row whose value is the text in NewModel, so a loop must test it before
    // dereferencing.
    int RunSettings::*support;
    // The JSON key, looked up in both the OEM and the system document.
    const char* member;
    const char* name;
};

// The order decides which missing member is reported, because SetCapabilitiesParam stops at the
// first one. A further on/off capability needs only a row here to be written and verified.
const CapabilityPair kPairs[] = {
    {&RunSettings::bSetPTZ, &RunSettings::bSupportPTZ, "ptz", "云台"},
    {&RunSettings::bSetPTZ_H, &RunSettings::bSupportPTZ_H, "ptz_h", "水平云台"},
    {&RunSettings::bSetPTZ_V, &RunSettings::bSupportPTZ_V, "ptz_v", "垂直云台"},
    {&RunSettings::bSetAF, &RunSettings::bSupportAF, "af", "AF"},
    {&RunSettings::bSetPIR, &RunSettings::bSupportPIR, "supportPIR", "PIR"},
    {&RunSettings::bSetModel, nullptr, "deviceModel", "设备型号"},
    {&RunSettings::bSetLight, &RunSettings::bSupportLight, "lightControl", "白光灯"},
    {&RunSettings::bSetIR, &RunSettings::bSupportIR, "irControl", "红外灯"},
    {&RunSettings::bSetTwoTalk, &RunSettings::bSupportTwoTalk, "spTwowayTalk", "双向对讲"},
    {&RunSettings::bCloudSim, &RunSettings::bSupportCloudSim, "spCloudSim", "云卡"},
    {&RunSettings::bAPNQRPair, &RunSettings::bSupportAPNQRPair, "spAPNQRPair", "二维码配置APN"},
};

// A session-log line after the device ID.
void DeviceIdLog(CDevTestSession& s, const std::string& text) {
    s.Output().SessionLog(s.m_sDevSerial + text);
}

// Only the word itself counts, in any letter case: "TRUE" is true, "1" and "yes" are not.
bool IsTrueText(const std::string& text) {
    return strcasecmp(text.c_str(), "true") == 0;
}

// The member's integer value as cJSON reads it: true 1, false 0, a number
// its integer part, any other value (text, null, object) 0; none when
// absent. A camera that reports an unsupported capability as null or "0"
// therefore matches an expected "not supported".
std::optional<int> IntValue(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItem(object, name);
    if (item == nullptr) {
        return std::nullopt;
    }
    if (cJSON_IsBool(item)) {
        return cJSON_IsTrue(item) ? 1 : 0;
    }
    return cJSON_IsNumber(item) ? item->valueint : 0;
}

const char* SupportText(int value) {
    return value == 1 ? "支持" : value == 0 ? "不支持" : "空";
}

// A capability check of CheckCapabilities: one flag compared as an integer.
int CheckFlag(CDevTestSession& s, const cJSON* root, const char* member, bool expected,
              const char* ok, const char* failed, const char* messageHead, std::string& message) {
    const std::optional<int> value = IntValue(root, member);
    // An empty optional equals no integer, so an absent member fails even where "not supported" is
    // expected. A number such as 2 matches neither expectation.
    const bool passed = value == (expected ? 1 : 0);
    const char* current = value.has_value() ? SupportText(value == 1 ? 1 : 0) : "空";
    DeviceIdLog(s, std::string(" = CheckCapabilities ") + (passed ? ok : failed) +
                       "，目标:" + SupportText(expected ? 1 : 0) + "，当前设备:" + current);
    // Filled on success as well, so a nonempty message does not mean a failure.
    message = std::string(messageHead) + "(" + current + ")";
    return passed ? 0 : 2;
}

// The three PTZ support values and iSetCapabilities count even when no row's switch is set, so
// true does not promise that a member will be edited.
bool AnythingToCustomise(const RunSettings& r) {
    if (r.iSetCapabilities != 0 || r.bSupportPTZ != 0 || r.bSupportPTZ_H != 0 ||
        r.bSupportPTZ_V != 0) {
        return true;
    }
    for (const CapabilityPair& p : kPairs) {
        // The dot binds tighter than ".*", so this reads the member of r that p.set points to.
        if (r.*p.set != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The switches are stored as exactly 1 or 0, because the later tests compare with 1; a setting of
// 2 therefore counts as off. The two states are kept as the texts "1" and "0", and only the word
// true in the settings gives "1".
void LoadCapabilityCheckSettings(CDevTestSession& s) {
    namespace belong = cfg::DeviceBelongCheck;
    namespace caps = cfg::CapabilitiesCheck;
    s.DevBelongCheck = cfg::ReadInt(belong::DevBelongCheck, cfg::kSession) == 1 ? 1 : 0;
    s.BelongCNName = cfg::ReadText(belong::BelongCNName, cfg::kSession);
    s.BelongFieldName = cfg::ReadText(belong::BelongFieldName, cfg::kSession);
    s.OneKeyCall = cfg::ReadInt(caps::OneKeyCall, cfg::kSession) == 1 ? 1 : 0;
    s.OneKeyCallState = IsTrueText(cfg::ReadText(caps::OneKeyCallState, cfg::kSession)) ? "1" : "0";
    s.DoubleLed = cfg::ReadInt(caps::DoubleLed, cfg::kSession) == 1 ? 1 : 0;
    s.DoubleLedState = IsTrueText(cfg::ReadText(caps::DoubleLedState, cfg::kSession)) ? "1" : "0";
}

// Makes at most one comparison per call, in the order ownership, one-key call, double LED: with
// DevBelongCheck and DoubleLed both on, only the ownership is compared. Returns 0 when passed or
// nothing is switched on, 1 for a wrong ownership, 2 for a wrong flag or an unusable reply, and 3
// when the request failed.
int CheckCapabilities(CDevTestSession& s, std::string& message) {
    if (s.DevBelongCheck != 1 && s.OneKeyCall != 1 && s.DoubleLed != 1) {
        s.Output().ChannelLog("CheckCapabilities 不需要能力集校验");
        return 0;
    }
    std::string reply;
    const int rc = s.HttpGet(kSystemCapabilitiesPath, GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        DeviceIdLog(s, " = 校验能力集，能力集请求失败，错误码:" + std::to_string(rc));
        // The message is untouched here, as it is when no check is switched on, so callers have to
        // go by the return code.
        return 3;
    }
    DeviceIdLog(s, " = GetCapabilities json:" + reply);
    const JsonPtr root = ParseObject(reply);
    if (root == nullptr) {
        message = "能力集校验失败(返回空)";
        DeviceIdLog(s, " = CheckCapabilities " + message);
        return 2;
    }
    if (s.DevBelongCheck == 1) {
        const cJSON* belong = cJSON_GetObjectItem(root.get(), "deviceBelong");
        const bool present = cJSON_IsString(belong) && belong->valuestring != nullptr;
        const std::string current = present ? belong->valuestring : "空";
        // `present` is needed as well as the comparison: for a missing member `current` holds the
        // placeholder 空, which must not match a configured name by chance.
        const bool passed = present && current == s.BelongFieldName;
        DeviceIdLog(s, std::string(" = CheckCapabilities ") +
                           (passed ? "归属地校验成功" : "归属地校验失败") +
                           "，目标:" + s.BelongFieldName + "，当前设备:" + current);
        message = "当前设备是【" + current + "】版";
        return passed ? 0 : 1;
    }
    if (s.OneKeyCall == 1) {
        return CheckFlag(s, root.get(), "oneKeyCall", s.OneKeyCallState == "1",
                         "一键通话能力校验成功", "一键通话能力校验失败", "一键通话能力错误",
                         message);
    }
    // DoubleLed must be 1 here, as the guard at the top needs one of the three switches and the
    // other two have already returned.
    return CheckFlag(s, root.get(), "doubleLed", s.DoubleLedState == "1", "双色指示灯能力校验成功",
                     "双色指示灯能力校验失败", "双色指示灯能力错误", message);
}

// A read, edit and write-back of the OEM document followed by verification. Returns 0 when the
// change is confirmed, 1 when nothing is to be customised or the model name is invalid, 2 when the
// first request failed, 3 when its reply is unusable, 5 when the camera lacks a requested member,
// -1 when building, sending or the answer failed, and -2 when the write was accepted but the
// read-back does not confirm it.
int SetCapabilitiesParam(CDevTestSession& s) {
    RunSettings& r = s.m_run;
    if (!AnythingToCustomise(r)) {
        DeviceIdLog(s, " = SetCapabilitiesParam 能力集没有任何定制，不执行");
        return 1;
    }
    // Cut in the session's own settings, since r is a reference: a 130-byte name becomes 127 bytes
    // both in what is sent and in what IsCapabilitiesSetSuc later compares.
    if (r.NewModel.size() > kMaxModelLength) {
        r.NewModel.resize(kMaxModelLength);
    }
    // The name is judged only when a model change is requested, so an unusable NewModel does not
    // block the other capabilities.
    if (r.bSetModel != 0 && (r.NewModel.empty() || !IsValidModelName(r.NewModel))) {
        DeviceIdLog(
            s,
            "SetCapabilitiesParam 定制的新型号 不合法 (只允许包含 数字、字母、-号)，不允许定制:" +
                r.NewModel);
        return 1;
    }
    std::string reply;
    int rc = s.HttpGet(kOemCapabilitiesPath, GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        DeviceIdLog(s,
                    " = SetCapabilitiesParam 能力集请求接口返回失败, 错误码:" + std::to_string(rc));
        return 2;
    }
    DeviceIdLog(s, " = GetCapabilities json:" + reply);
    const JsonPtr document = ParseObject(reply);
    if (document == nullptr) {
        DeviceIdLog(s, " = SetCapabilitiesParam 能力集 请求结果是空的" + reply);
        return 3;
    }
    for (const CapabilityPair& p : kPairs) {
        if (r.*p.set == 0) {
            continue;
        }
        // Only members the camera already reports are changed. Nothing has been sent yet, so
        // returning here leaves the camera as it was even if earlier rows were edited in the local
        // document.
        if (cJSON_GetObjectItem(document.get(), p.member) == nullptr) {
            DeviceIdLog(
                s, p.support == nullptr
                       ? std::string(" = SetCapabilitiesParam 设备返回的能力集中 没有设备型号")
                       : std::string(" = SetCapabilitiesParam 设备返回的能力集中 没有") + p.name +
                             "能力");
            return 5;
        }
        // Support values are reduced to a bool, so 1 and 2 both ask for "supported".
        const bool placed = p.support == nullptr
                                ? SetText(document.get(), p.member, r.NewModel)
                                : SetBool(document.get(), p.member, r.*p.support != 0);
        if (!placed) {
            return -1;
        }
    }
    // The whole fetched document goes back, so members outside kPairs are sent with the values the
    // camera gave.
    const std::string body = PrintFormatted(document.get());
    if (body.empty()) {
        return -1;
    }
    DeviceIdLog(s, " = Put Capabilities json:" + body);
    // Still holds the fetched document, which must not be mistaken for the answer to the PUT.
    reply.clear();
    rc = s.HttpPut(kOemCapabilitiesPath, GetHttpAuthorization(), body, reply);
    if (rc != 0) {
        DeviceIdLog(s, " = SetCapabilitiesParam能力集请求设置失败，错误码:" + std::to_string(rc));
        return -1;
    }
    const JsonPtr answer = ParseObject(reply);
    if (answer == nullptr) {
        DeviceIdLog(s, " = SetCapabilitiesParam 能力集请求设置时 返回结果是空的");
        return -1;
    }
    // A successful request is not yet an accepted one: the camera's own verdict is the status code
    // in the body.
    const cJSON* status = cJSON_GetObjectItem(answer.get(), "statusCode");
    if (StatusCode(status) != 0) {
        DeviceIdLog(s, " = SetCapabilitiesParam 能力集请求设置失败，json" + reply);
        return -1;
    }
    DeviceIdLog(s, " = 验证能力集定制是否生效");
    return IsCapabilitiesSetSuc(s) ? 0 : -2;
}

// Passes only when every switched-on row matches the system view. The loop goes on after a
// mismatch, so each customised row gets its own log line.
bool IsCapabilitiesSetSuc(CDevTestSession& s) {
    const RunSettings& r = s.m_run;
    std::string reply;
    const int rc = s.HttpGet(kSystemCapabilitiesPath, GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        DeviceIdLog(s, " = IsCapabilitiesSetSuc 能力集请求失败，错误码:" + std::to_string(rc));
        return false;
    }
    DeviceIdLog(s, " = ReGetCapabilities json:" + reply);
    const JsonPtr root = ParseObject(reply);
    // An unusable reply counts as a failure and skips the comparison, which also leaves the
    // session texts as they were.
    bool all = root != nullptr;
    if (root != nullptr) {
        for (const CapabilityPair& p : kPairs) {
            if (r.*p.set == 0) {
                continue;
            }
            if (p.support == nullptr) {
                const cJSON* model = cJSON_GetObjectItem(root.get(), p.member);
                const bool ok = cJSON_IsString(model) && model->valuestring != nullptr &&
                                r.NewModel == model->valuestring;
                DeviceIdLog(s, ok ? " = IsCapabilitiesSetSuc 设备型号定制 已生效：" + r.NewModel
                                  : std::string(" = IsCapabilitiesSetSuc 设备型号定制 没有生效"));
                all = all && ok;
                continue;
            }
            // Brought to 0 or 1 because IntValue gives 1 for true; a support value of 2 would
            // otherwise never match.
            const int wanted = r.*p.support != 0 ? 1 : 0;
            const bool ok = IntValue(root.get(), p.member) == wanted;
            DeviceIdLog(
                s, std::string(" = IsCapabilitiesSetSuc ") + p.name +
                       (ok ? std::string("能力定制 已生效") + (wanted == 1 ? "：支持" : "：不支持")
                           : std::string("能力定制 没有生效")));
            all = all && ok;
        }
        // Taken from the reply whether or not the capability was customised or matched; anything
        // but 1, absence included, becomes "false".
        s.m_sCapability[kCloudSimText] = IntValue(root.get(), "spCloudSim") == 1 ? "true" : "false";
        s.m_sCapability[kApnQrPairText] =
            IntValue(root.get(), "spAPNQRPair") == 1 ? "true" : "false";
    }
    DeviceIdLog(s, all ? " = IsCapabilitiesSetSuc 能力集定制成功，已生效"
                       : " = IsCapabilitiesSetSuc 能力集定制失败，没有生效");
    return all;
}

bool RefreshCapabilityFlags(CDevTestSession& s) {
    std::string reply;
    const int rc = s.HttpGet(kSystemCapabilitiesPath, GetHttpAuthorization(), "", reply);
    const std::string head = "sn: " + s.m_sDevSerial + " = ";
    s.Output().SessionLog(head +
                          "刷新设备的部分能力集标识，获取能力集，url：/netsdk/system/"
                          "capabilities，ret：" +
                          std::to_string(rc) + "，result：" + reply);
    if (rc != 0) {
        s.Output().SessionLog(head + "刷新设备的部分能力集标识时 获取能力集失败，错误码:" +
                              std::to_string(rc) + "，不支持获取，可忽略");
        // A camera without this address is not a failure: 404 returns true with the texts
        // unchanged, any other error returns false.
        return rc == 404;
    }
    const JsonPtr root = ParseObject(reply);
    if (root == nullptr) {
        s.Output().SessionLog(head +
                              "刷新设备的部分能力集标识时 获取能力集成功，但返回的报文不是有效"
                              "的json数据");
        return false;
    }
    const struct {
        const char* member;
        std::size_t text;
    } flags[] = {{"spCloudSim", kCloudSimText},
                 {"spAPNQRPair", kApnQrPairText},
                 {"bluetooth", kBlueToothText}};
    for (const auto& f : flags) {
        // Texts are only raised to "true" here; a 0 or a missing member leaves the old text,
        // whereas IsCapabilitiesSetSuc also writes "false".
        if (IntValue(root.get(), f.member) == 1) {
            s.m_sCapability[f.text] = "true";
        }
    }
    return true;
}

// Stores the configured targets, not a fresh reading, under "Capabilities". The caller's record is
// assigned only at the very end, so a failure on the way leaves it unchanged.
void RecordCapabilities(CDevTestSession& s, std::string& record) {
    if (s.DevBelongCheck != 1 && s.OneKeyCall != 1 && s.DoubleLed != 1) {
        s.Output().ChannelLog("没有需要记录的能力集信息");
        return;
    }
    // A record that cannot be parsed is not an error: a new object takes its place and the old
    // text is not carried over.
    JsonPtr root = ParseObject(record);
    if (root == nullptr) {
        root.reset(cJSON_CreateObject());
    }
    cJSON* caps = cJSON_CreateObject();
    bool made = root != nullptr && caps != nullptr;
    if (made) {
        if (s.DevBelongCheck == 1) {
            made = made && SetText(caps, "deviceBelong", s.BelongFieldName);
        }
        // Unlike CheckCapabilities, this adds every switched-on target, not just the first.
        if (s.OneKeyCall == 1) {
            made = made && SetText(caps, "oneKeyCall", s.OneKeyCallState == "1" ? "true" : "false");
        }
        if (s.DoubleLed == 1) {
            made = made && SetText(caps, "doubleLed", s.DoubleLedState == "1" ? "true" : "false");
        }
    }
    if (made) {
        made = SetMember(root.get(), "Capabilities", caps);
        // After the hand-over `caps` is no longer freed here. If an earlier step failed it still
        // belongs to this function, and the cJSON_Delete below, which ignores null, releases it.
        caps = nullptr;
    }
    cJSON_Delete(caps);
    // An empty text stands for both a failed build and a failed print, so one test covers them.
    const std::string printed = made ? PrintUnformatted(root.get()) : std::string();
    if (printed.empty()) {
        s.ShowStatus("创建能力集信息失败！！！");
        s.Output().ChannelLog("创建能力集信息失败！！");
        return;
    }
    s.Output().ChannelLog(printed);
    record = printed;
}

}  // namespace custom
