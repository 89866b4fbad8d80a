// The 4G module test (see custom/fourg.h).
//
// A camera's test is one loop of passes with three budgets that are never
// reset within a call: read attempts (Count), connection re-checks
// (WorkCount) and re-checks of module, SIM and signal (SIMErrCount). Every
// failed reading counts against Count and pauses Sleep ms, a failed request
// included, so a camera that never answers ends the test.
//
// The ICCID list is written only for a camera that passed: it lists the
// SIM cards of passed cameras.
#include "custom/fourg.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/httpauth.h"
#include "common/logfile.h"
#include "custom/oemjson.h"
#include "pl/str.h"
#include "pl/thread.h"
#include "pl/time.h"
#include "pl/usermessage.h"
#include "production/labelfields.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "session/testdevice.h"
#include "sessiontext.h"
#include "settings/stationini.h"

namespace custom {
namespace {

using S = CDevTestSession;

// Tests the 4G connection of a device and collects the identity of its module and SIM. Test4G
// reads the budgets and takes one of two ways: TestGateway polls a state number from the
// test-device object, while TestCamera fetches a JSON status through Read4GModuleInfo and judges
// its fields. Main window mode changes both ways, with less output and fewer checks. Failure texts
// and identities stay in the session, and LoadSimOperatorHeads must have filled the operator codes
// before GetSimOperator can name an operator.
constexpr char kStatusPath[] = "/NetSDK/Factory?cmd=Check4GModuleStatus";
// One less than the 128-byte fields that CopyText fills, which leaves room for the terminator.
constexpr std::size_t kTextRoom = 127;
constexpr int kGatewayEndPauseMs = 2000;

// At most 127 bytes, never half a GBK character.
std::string Cut(const char* text) {
    const std::size_t length = std::strlen(text);
    std::size_t i = 0;
    while (i < length) {
        // A byte from 0x81 up opens a two-byte character. With 126 bytes taken and such a byte
        // next, 128 would exceed 127, so the copy ends at 126; a lone lead byte at the end of the
        // text is dropped too.
        const std::size_t step = static_cast<unsigned char>(text[i]) >= 0x81 ? 2 : 1;
        if (i + step > kTextRoom || i + step > length) {
            break;
        }
        i += step;
    }
    return std::string(text, i);
}

// A member that is missing or not a string leaves the field alone, so it keeps the default set by
// the caller.
void Text(const cJSON* object, const char* name, std::string& field) {
    const cJSON* item = cJSON_GetObjectItem(object, name);
    if (cJSON_IsString(item) && item->valuestring != nullptr) {
        field = Cut(item->valuestring);
    }
}
// A missing group needs no test of its own: cJSON_GetObjectItem returns null for a null object,
// and the field stays unchanged.
void Text(const cJSON* object, const char* group, const char* name, std::string& field) {
    Text(cJSON_GetObjectItem(object, group), name, field);
}
// The return value tells a reported number from an absent one, which the signal check in
// Parse4GModuleReply relies on.
bool Number(const cJSON* object, const char* group, const char* name, std::int32_t& field) {
    const cJSON* item = cJSON_GetObjectItem(cJSON_GetObjectItem(object, group), name);
    if (!cJSON_IsNumber(item)) {
        return false;
    }
    field = item->valueint;
    return true;
}

bool IsUkelink(const std::string& module) {
    std::string upper = module;
    // The bytes go in as unsigned char because toupper is undefined for negative values, which
    // non-ASCII text would give where char is signed.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper == "UKELINK";
}

using text::Log;
using text::Show;
using text::ShowAndLog;

// The sleeps are in milliseconds. `count` limits the readings on both ways; the work and simErr
// pairs are used by TestCamera alone.
struct Budgets {
    int sleep, count, workSleep, workCount, simErrSleep, simErrCount, signalVal;
};

Budgets ReadBudgets(bool mainWindow) {
    namespace g = cfg::FourGSleep;
    // Zeroed first, so the SIM re-check values are 0 rather than undefined in the main window.
    Budgets b{};
    b.sleep = cfg::ReadInt(g::Sleep, cfg::kFourGTest);
    b.count = cfg::ReadInt(g::Count, cfg::kFourGTest);
    b.workSleep = cfg::ReadInt(g::WorkSleep, cfg::kFourGTest);
    b.workCount = cfg::ReadInt(g::WorkCount, cfg::kFourGTest);
    if (!mainWindow) {  // the main window makes no SIM re-checks
        b.simErrSleep = cfg::ReadInt(g::SIMErrSleep, cfg::kFourGTest);
        b.simErrCount = cfg::ReadInt(g::SIMErrCount, cfg::kFourGTest);
    }
    b.signalVal = cfg::ReadInt(cfg::FourGTest::SignalVal, cfg::kFourGTest);
    return b;
}

// Zero or a negative setting means no wait; cast to unsigned, a negative one would become a very
// long sleep.
void Pause(int ms) {
    if (ms > 0) {
        pl::Sleep(static_cast<unsigned>(ms));
    }
}

// Asks for the state up to `count` times and returns 0 as soon as it is 0, otherwise 1. `failure`
// is overwritten on each attempt, so the last cause is the one shown and kept in the session.
int TestGateway(S& s, const Budgets& b) {
    bool passed = false;
    std::string failure;
    for (int attempt = 0; attempt < b.count; ++attempt) {
        const int state = s.WithTestDevice([](ITestDevice& d) { return d.Get4GState(); });
        if (state == 0) {
            Write4GLogStr("4G卡测试成功");
            passed = true;
            break;
        }
        switch (state) {
            case -1:
                failure = "失败项：不是4G设备";
                break;
            case 1:
                failure = "失败项：4G网络信号不通";
                break;
            case 2:
                failure = "失败项：设备4G网卡不存在";
                break;
            case 3:
                failure = "失败项：4G卡无法上网";
                break;
            case 4:
                failure = "失败项：SIM卡不存在";
                break;
            default:
                failure = "失败项：获取设备4G状态失败";
                break;
        }
        Write4GLogStr(failure);
        if (!s.InMainWindowMode()) {  // the main window: the 4G log only
            s.Output().Failed(failure);
            s.Output().ChannelLog(failure);
        }
        Pause(b.sleep);
        // Repeating cannot turn the device into a 4G one, so this state ends the loop at once,
        // whereas the others may clear up by the next attempt.
        if (state == -1) {
            break;
        }
    }
    // Waits after success and failure alike, before the final result is shown.
    Pause(kGatewayEndPauseMs);
    if (!passed) {
        if (!s.InMainWindowMode()) {
            Show(s, failure);
        }
        s.m_s4GFailInfo = failure;
        return 1;
    }
    return 0;
}

// Prints the identity when it is first known and again only when the IMEI or ICCID differs, so the
// repeated passes of TestCamera do not fill the list with copies. In m_4GInfo text1 holds the
// IMEI, text2 the ICCID, and flag 1 means something was shown.
void ShowIdentity(S& s, const S4GModuleStatus& st) {
    SessionTextSet& shown = s.m_4GInfo;
    const bool first = shown.flag == 0 && (!st.imei.empty() || !st.iccid.empty());
    const bool changed = shown.flag == 1 && (st.imei != shown.text1 || st.iccid != shown.text2);
    if (!first && !changed) {
        return;
    }
    shown.flag = 1;
    shown.text1 = st.imei;
    shown.text2 = st.iccid;
    const std::string lines[] = {"IMEI:" + st.imei, "ICCID:" + st.iccid, "ATI:" + st.revision};
    for (const std::string& line : lines) {
        s.Output().DeviceInfo(line);
        Log(s, line);
    }
    // Without this test a camera that gave only an IMEI would be listed with an "invalid ICCID"
    // operator line.
    if (!st.iccid.empty()) {
        const std::string op = GetSimOperator(s, st.iccid);
        if (!op.empty()) {
            s.Output().DeviceInfo(op);
            Log(s, op);
        }
    }
}

// Step 4: the status line and the 4G log; false when the SIM is not registered.
bool ShowStatusBlock(S& s, const S4GModuleStatus& st) {
    // In the registration status of the AT commands, 1 is the home network and 5 is roaming; both
    // count as registered.
    const bool registered = st.regState == 1 || st.regState == 5;
    const std::string block = "版本信息 ：" + st.ver + "网络状态 ：" + st.networkStatus +
                              "SIM卡状态 : " + st.simStatus + "ATI模块 : " + st.module +
                              "ATI类型 : " + st.moduleType + "ATI版次 : " + st.revision +
                              "模块唯一ID : " + st.imei + "运营商识别码 : " + st.imsi +
                              "ICCID : " + st.iccid + "信号强度 : " + std::to_string(st.signal) +
                              "SIM卡注册状态 : " + (registered ? "已注册" : "未注册");
    Show(s, block);
    Write4GLogStr("设备ID ： " + s.m_sDevSerial + block + "\r\n");
    return registered;
}

// A line that is refused or cannot be saved is only reported; the camera's test result does not
// change.
void SaveIccidLine(S& s, const S4GModuleStatus& st) {
    // A tab or line break in a camera's text would split the list's line or
    // add one.
    if (pl::str::HasControlByte(s.m_sDevModel) || pl::str::HasControlByte(s.m_sDevSerial) ||
        pl::str::HasControlByte(st.iccid) || pl::str::HasControlByte(st.imei)) {
        Log(s, "设备型号、ID、ICCID或IMEI含有控制字符，不保存到ICCID列表");
        Show(s, "\r\n 保存ICCID、IMEI " + st.iccid + "失败");
        return;
    }
    // The main window's line: device ID, ICCID and IMEI.
    const std::string line =
        s.InMainWindowMode()
            ? pl::str::Format("%s\t%s\t%s", s.m_sDevSerial.c_str(), st.iccid.c_str(),
                              st.imei.c_str())
            : pl::str::Format("%s\t%s\t%s\t%s\t%s\t%s", s.m_sDevModel.c_str(),
                              s.m_sDevSerial.c_str(),
                              ShortDeviceId(s.m_sDevSerial, s.bTUYA != 0).c_str(), st.iccid.c_str(),
                              st.imei.c_str(), pl::FormatLocalTime("%Y-%m-%d %H:%M:%S").c_str());
    Log(s, "保存4G设备的ID ICCID IMEI 到安装目录下：" + line);
    const bool saved = s.Save4GIccidLine(line) == 1;
    Show(s, "\r\n 保存ICCID、IMEI " + st.iccid + (saved ? "成功" : "失败"));
}

// Retry sends TestCamera back for a fresh reading, Failed makes it return 1, and Passed lets it
// leave the loop.
enum class Check { Passed, Retry, Failed };

// A failing module, SIM or signal check: its text kept and logged, then a
// re-check while the budget lasts.
Check SimFailure(S& s, const Budgets& b, int& simErrs, const std::string& shown,
                 const std::string& listed, const std::string& retry) {
    // `shown` appears at every failure, whereas `listed` reaches the result list only when the
    // budget is used up, so a fault that clears on a re-check is not listed as failed.
    Show(s, shown);
    s.m_s4GFailInfo = shown;
    Log(s, shown);
    if (s.InMainWindowMode()) {
        return Check::Failed;  // no re-checks in the main window
    }
    // The counter is shared by all causes for the whole call: with SIMErrCount 3 the fourth
    // failing check ends the test, whether the faults were module, SIM or signal.
    if (simErrs >= b.simErrCount) {
        s.Output().Failed(listed);
        Log(s, listed);
        return Check::Failed;
    }
    ++simErrs;
    if (retry.empty()) {
        Show(s, "正在重新获取SIM卡状态...");
    } else {
        ShowAndLog(s, retry);
    }
    Pause(b.simErrSleep);
    return Check::Retry;
}

// Each pass reads the status, publishes it and judges it, and the first check that fails decides
// what happens next. Passing the checks is not enough for a 0: `result` also carries whether the
// reading worked and the SIM is registered.
int TestCamera(S& s, const Budgets& b) {
    int reads = 0, works = 0, simErrs = 0;
    int result = 1;
    S4GModuleStatus st;
    for (;;) {
        Show(s, "正在获取4G模块信息...");
        Log(s, "正在获取4G卡信息...");
        result = 1;
        // The budget is tested after the reading, so every pass makes at least one attempt: with
        // Count 3 already used up, a re-check still reads once and then goes on to the checks.
        for (;;) {
            const int rc = Read4GModuleInfo(s, st);
            ++reads;
            if (rc == 0) {
                result = 0;
                break;
            }
            Pause(b.sleep);
            if (reads >= b.count) {
                break;
            }
        }
        // Stored after a failed reading too. Read4GModuleInfo has cleared st by then, so empty
        // texts replace those of an earlier pass or camera.
        s.m_sIMEI = st.imei;
        s.m_sICCID = st.iccid;
        s.m_s4GModuleMaker = st.module;
        if (!s.InMainWindowMode()) {
            ShowIdentity(s, st);
        }
        // An unregistered SIM does not end the pass: the checks below may name a more exact cause,
        // and a re-check sets `result` afresh.
        if (!ShowStatusBlock(s, st)) {
            result = 1;
        }

        // The main window does not test the identities.
        const bool identities = !s.InMainWindowMode();
        Check check = Check::Passed;
        // The order runs from cause to effect. After a failed reading every text is empty, so the
        // missing module is named first; in the main window the same case is caught by the SIM
        // state.
        if (identities && st.imei.empty()) {
            check = SimFailure(s, b, simErrs, "未识别到4G模块", "未识别到4G模块", "");
        } else if (identities && st.iccid.empty()) {
            check = SimFailure(s, b, simErrs, "未识别到SIM卡", "未识别到SIM卡", "");
        } else if (st.simStatus != "READY") {
            check = SimFailure(s, b, simErrs, "失败项：SIM卡状态", "SIM卡状态异常", "");
        } else if (st.signal < b.signalVal || st.signal < 4 || st.signal > 31) {
            // The configured minimum can only narrow the fixed range of 4 to 31: with SignalVal 10
            // a signal of 9 fails, and with SignalVal 2 a signal of 3 still does.
            check = SimFailure(
                s, b, simErrs, pl::str::Format("失败项：信号强度,标准值 %d", b.signalVal),
                pl::str::Format("4G信号强度异常,标准值 %d", b.signalVal),
                pl::str::Format("4G信号强度未达标:%d (%d),正在重试...", st.signal, b.signalVal));
        } else if (st.networkStatus != "working") {
            // Connection re-checks have their own budget and leave simErrs alone: with WorkCount 2
            // the status is read twice more and the third "not working" fails.
            if (works >= b.workCount) {
                Show(s, "失败项：网络状态未连接");
                s.m_s4GFailInfo = "失败项：网络状态未连接";
                s.Output().Failed("4G网络未连接");
                Log(s, "4G网络未连接");
                Log(s, "失败项：网络状态未连接");
                return 1;
            }
            ++works;
            Show(s, "正在重新检测网络状态，请稍后...");
            st = S4GModuleStatus{};
            Pause(b.workSleep);
            check = Check::Retry;
        }
        if (check == Check::Failed) {
            return 1;
        }
        if (check == Check::Passed) {
            break;
        }
    }

    // Compared once, after the loop, since another reading would not change the version. The match
    // is exact and case-sensitive, and the camera's text was cut to 127 bytes, so a longer
    // configured text cannot match.
    if (cfg::IsOn(cfg::FourGTest::ReversionEnable, cfg::kFourGTest)) {
        const std::string expected = cfg::ReadText(cfg::FourGTest::Reversion, cfg::kFourGTest);
        if (st.revision != expected) {
            Show(s, "失败项：ATI版本不一致");
            s.m_s4GFailInfo = "失败项：ATI版本不一致";
            Log(s, "失败项：ATI版本不一致");
            s.Output().Failed("4G ATI版本不一致");
            Log(s, "4G ATI版本不一致");
            return 1;
        }
    }
    // Still 1 here if the last reading failed or the SIM is not registered, and then no line is
    // written.
    if (result == 0) {
        SaveIccidLine(s, st);
    }
    return result;
}

// The array is taken by reference so that sizeof gives its 128 bytes and not the size of a
// pointer. Texts that came through Cut fit in full, so no character is split here.
void CopyText(char (&field)[128], const std::string& text) {
    const std::size_t n = std::min(text.size(), sizeof(field) - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

}  // namespace

// Returns 0 with the fields filled, or -1 with st in its default state, so a caller never sees a
// half-read status.
int Parse4GModuleReply(std::string_view reply, S4GModuleStatus& st, bool ukelinkRule) {
    st = S4GModuleStatus{};
    // The length is passed along because a string_view need not end in a zero byte.
    const JsonPtr root(cJSON_ParseWithLength(reply.data(), reply.size()));
    const cJSON* j = root.get();
    // These three texts are what makes a reply usable; the members read further down are optional
    // and keep their defaults when absent.
    if (!cJSON_IsObject(j) || !cJSON_IsString(cJSON_GetObjectItem(j, "ver")) ||
        !cJSON_IsString(cJSON_GetObjectItem(j, "networkStatus")) ||
        !cJSON_IsString(cJSON_GetObjectItem(j, "SIMStatus"))) {
        return -1;
    }
    Text(j, "ver", st.ver);
    Text(j, "networkStatus", st.networkStatus);
    Text(j, "SIMStatus", st.simStatus);
    Text(j, "ATI", "module", st.module);
    Text(j, "ATI", "type", st.moduleType);
    Text(j, "ATI", "revision", st.revision);
    Text(j, "IMEI", "code", st.imei);
    Text(j, "IMSI", "code", st.imsi);
    Text(j, "ICCID", "code", st.iccid);
    // Has to come after both texts are read. The IMEI then stands in for the ICCID, so the
    // empty-ICCID check of TestCamera does not reject such a module.
    if (ukelinkRule && IsUkelink(st.module) && st.iccid.empty() && !st.imei.empty()) {
        st.iccid = st.imei;
    }
    // A reported signal outside the range, such as 99, discards the whole reply, so it counts as a
    // failed reading against Count. A reply without the number is accepted here and left to the
    // caller.
    if (Number(j, "CSQ", "signalval", st.signal) && (st.signal < 4 || st.signal > 31)) {
        st = S4GModuleStatus{};
        return -1;
    }
    Number(j, "CSQ", "badcode", st.badCode);
    Number(j, "CGREG", "mode", st.regMode);
    Number(j, "CGREG", "stat", st.regState);
    Text(j, "CGREG", "lac", st.lac);
    Text(j, "CGREG", "ci", st.ci);
    Number(j, "CGREG", "act", st.act);
    Text(j, "CGDCONT", "info", st.pdp);
    return 0;
}

// Gives -10 for a failed request and -1 for an unusable reply. st is cleared before the request,
// so values of an earlier reading never survive a failure.
int Read4GModuleInfo(S& s, S4GModuleStatus& st) {
    st = S4GModuleStatus{};
    std::string reply;
    const int rc = s.HttpGet(kStatusPath, GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        Show(s, pl::str::Format("4G卡检测接口返回失败(错误码%d)", rc));
        return -10;
    }
    // The main window's flow knows no UKELINK rule: its ICCID never takes the IMEI.
    return Parse4GModuleReply(reply, st, !s.InMainWindowMode());
}

int Read4GModuleRecord(S& s, void* record) {
    if (record == nullptr) {
        return -1;
    }
    S4GModuleStatus st;
    // Read into a local first: on an error the caller's record is not touched and the reading's
    // code is passed on.
    const int rc = Read4GModuleInfo(s, st);
    if (rc != 0) {
        return rc;
    }
    auto* r = static_cast<Module4GRecord*>(record);
    CopyText(r->module, st.module);
    CopyText(r->type, st.moduleType);
    CopyText(r->revision, st.revision);
    CopyText(r->imei, st.imei);
    CopyText(r->imsi, st.imsi);
    CopyText(r->iccid, st.iccid);
    CopyText(r->signal, std::to_string(st.signal));
    CopyText(r->registration, std::to_string(st.regState));
    return 0;
}

// Returns 0 for passed and 1 for failed on both ways.
int Test4G(S& s) {
    const Budgets b = ReadBudgets(s.InMainWindowMode());
    if (s.m_bUseTestDevice.load() != 0) {
        return TestGateway(s, b);
    }
    return TestCamera(s, b);
}

void LoadSimOperatorHeads(S& s) {
    namespace o = cfg::SIMOperator;
    // The added comma counts in the length test below: a single six-character code gives 7, the
    // smallest size accepted.
    s.SIMHead_CM = cfg::ReadText(o::SIMHead_CM, cfg::kSession) + ",";
    s.SIMHead_CU = cfg::ReadText(o::SIMHead_CU, cfg::kSession) + ",";
    s.SIMHead_CT = cfg::ReadText(o::SIMHead_CT, cfg::kSession) + ",";
    WriteLogPair("中国移动 ICCID 前6位运营商代码", s.SIMHead_CM);
    WriteLogPair("中国联通 ICCID 前6位运营商代码", s.SIMHead_CU);
    WriteLogPair("中国电信 ICCID 前6位运营商代码", s.SIMHead_CT);
    // One short list is enough for the warning, but the loaded texts stay in the session and the
    // function ends normally.
    if (s.SIMHead_CM.size() < 7 || s.SIMHead_CU.size() < 7 || s.SIMHead_CT.size() < 7) {
        const std::string warning =
            "6位运营商代码 数据异常，请检查后 重试 (ini配置文件 [SIMOperator] SIMHead_CM=)";
        Log(s, warning);
        pl::ShowUserMessage(warning, "", pl::MB_OK);
    }
}

// Looks for the first six characters anywhere in each list, so 898600 is found in
// "898600,898602,". The lists are tried in a fixed order and the first hit wins; an unknown code
// gives an empty text, which ShowIdentity leaves out.
std::string GetSimOperator(S& s, const std::string& iccid) {
    std::string op;
    // More than six characters are required, so a bare operator code is refused as well.
    if (iccid.size() <= 6) {
        op = "ICCID不合法";
    } else {
        const std::string head = iccid.substr(0, 6);
        if (s.SIMHead_CM.find(head) != std::string::npos) {
            op = "中国移动";
        } else if (s.SIMHead_CU.find(head) != std::string::npos) {
            op = "中国联通";
        } else if (s.SIMHead_CT.find(head) != std::string::npos) {
            op = "中国电信";
        }
    }
    Log(s, pl::str::Format("判断所属运营商, ICCID:%s, 所属运营商:%s", iccid.c_str(), op.c_str()));
    return op;
}

// Tuya IDs stay whole; others are cut to their tail, whose length depends on the fifth character.
// "ABCD01234567890" has '0' there and gives the last nine, "234567890"; "ABCD12345678901" gives
// the last ten, "2345678901".
std::string ShortDeviceId(const std::string& id, bool tuya) {
    if (tuya) {
        return id;
    }
    // The size test comes first so that id[4] is not read from a shorter ID; those use 10 and are
    // returned whole.
    const std::size_t keep = id.size() >= 5 && id[4] == '0' ? 9 : 10;
    return id.size() <= keep ? id : id.substr(id.size() - keep);
}

}  // namespace custom
