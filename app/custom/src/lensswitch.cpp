// The dual-lens switch (see custom/lensswitch.h).
#include "custom/lensswitch.h"

#include <atomic>
#include <string>

#include "common/httpauth.h"
#include "custom/oemjson.h"
#include "pl/thread.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"

namespace custom {
namespace {

constexpr char kCapabilitiesPath[] = "/netsdk/system/capabilities";
constexpr char kStatePath[] = "/netsdk/V2/Stat";
constexpr char kSwitchPath[] = "/netsdk/v2/R/SwitchLens";
constexpr char kSwitchFailed[] = "切换镜头失败";

// Counts lens workers: raised by StartSwitchLensTask, lowered by the worker or by the failed
// start. It is atomic because those are different threads, and it does not keep a second switch
// from starting.
std::atomic<int> g_running{0};

void Report(CDevTestSession& s, const std::string& text) {
    s.ShowStatus(text);
    s.Output().SessionLog(text);
}

// The report of a failed request; returns its status.
int LensRequestFailed(CDevTestSession& s, int rc) {
    // Three codes are worded as "not supported" and the others as "failed": 404 gives
    // "不支持切换镜头(错误码404)". Callers come here only with a non-zero rc, so the value handed back is
    // still a failure for SwitchLensTask.
    const bool unsupported = rc == 404 || rc == 400 || rc == 500;
    Report(s, std::string(unsupported ? "不支持切换镜头(错误码" : "切换镜头失败(错误码") +
                  std::to_string(rc) + ")");
    return rc;
}

// For requests that succeeded but whose reply lacks the ability. The text shows code 0, so the
// function returns -1 to keep it from counting as success.
int Unsupported(CDevTestSession& s) {
    Report(s, "不支持切换镜头(错误码0)");
    return -1;
}

// The integer of a number or boolean member; false when it is absent or
// neither.
bool IntMember(const cJSON* object, const char* name, int& value) {
    const cJSON* item = cJSON_GetObjectItem(object, name);
    // Booleans count as 1 or 0, so true and 1 mean the same to the callers. On false, value is
    // left untouched, which is why callers set it first.
    if (cJSON_IsBool(item)) {
        value = cJSON_IsTrue(item) ? 1 : 0;
        return true;
    }
    if (cJSON_IsNumber(item)) {
        value = item->valueint;
        return true;
    }
    return false;
}

void RequestLine(CDevTestSession& s, const char* what, const char* path, int rc,
                 const std::string& reply) {
    s.Output().SessionLog(std::string("CutDevCamera, ") + what + ", cgi:" + path +
                          ", ret:" + std::to_string(rc) + ", result:" + reply);
}

}  // namespace

// Three requests that depend on each other: the ability, the current lens, then the switch.
// Returns 0 on success and non-zero otherwise. lens is written before the switch is sent, so it is
// meaningful only with a 0 result.
int CutDevCamera(CDevTestSession& s, int& lens) {
    std::string reply;
    int rc = s.HttpGet(kCapabilitiesPath, GetHttpAuthorization(), "", reply);
    RequestLine(s, "查询是否有双目能力", kCapabilitiesPath, rc, reply);
    if (rc != 0) {
        return LensRequestFailed(s, rc);
    }
    const JsonPtr capabilities = ParseObject(reply);
    int zoom = 0;
    // Refuses a missing member, 0 and false alike. An unreadable reply ends here too, since a null
    // object has no members.
    if (!IntMember(capabilities.get(), "spDigitalZoom", zoom) || zoom == 0) {
        return Unsupported(s);
    }
    s.Output().SessionLog("支持双目能力：spDigitalZoom ");

    // The string is reused, so it is emptied to keep the capabilities text from being taken for
    // the answer to the next request.
    reply.clear();
    rc = s.HttpGet(kStatePath, GetHttpAuthorization(), "", reply);
    RequestLine(s, "查询是否支持切换镜头", kStatePath, rc, reply);
    if (rc != 0) {
        return LensRequestFailed(s, rc);
    }
    const JsonPtr state = ParseObject(reply);
    int current = 0;
    // Without a known current lens there is no telling which one to switch to, so a missing member
    // is refused and not read as 0.
    if (!IntMember(state.get(), "CurLensSerialNum", current)) {
        return Unsupported(s);
    }
    // The device counts lenses from 0 and the status from 1. Current 0 gives target 1 and lens 2;
    // current 1 gives target 0 and lens 1. Any other number also leads back to target 0.
    const int target = current == 0 ? 1 : 0;
    lens = target + 1;

    // Only an integer varies, so the text needs no JSON escaping: {"Operate":"ON","SerialNum":1}.
    const std::string body = "{\"Operate\":\"ON\",\"SerialNum\":" + std::to_string(target) + "}";
    reply.clear();
    rc = s.HttpPut(kSwitchPath, GetHttpAuthorization(), body, reply);
    s.Output().SessionLog(std::string("CutDevCamera, 切换镜头, cgi:") + kSwitchPath + ", content:" +
                          body + ", ret:" + std::to_string(rc) + ", result:" + reply);
    if (rc != 0) {
        return LensRequestFailed(s, rc);
    }
    const JsonPtr answer = ParseObject(reply);
    // Only a number 0 is an accepted switch: false or a fraction is not.
    const int code = StatusCode(cJSON_GetObjectItem(answer.get(), "statusCode"));
    if (code == 0) {
        return 0;
    }
    Report(s, "切换镜头失败(错误码" + std::to_string(code) + ")");
    return -1;
}

// Runs on the worker started below. Success is shown with the lens number that CutDevCamera filled
// in.
void SwitchLensTask(CDevTestSession& s) {
    SessionOutput& out = s.Output();
    if (s.DeviceUnderTest().load() == 0) {
        out.ResultLine(kSwitchFailed, 2);
        out.SessionLog(kSwitchFailed);
        out.Failed(kSwitchFailed);
        out.SessionLog(kSwitchFailed);
        return;
    }
    out.SessionLog("开始切换镜头");
    int lens = 0;
    if (CutDevCamera(s, lens) == 0) {
        s.ShowStatus("切换到镜头" + std::to_string(lens) + " 成功");
        return;
    }
    // CutDevCamera has already reported the exact cause; these lines add the general result after
    // it.
    out.Failed(kSwitchFailed);
    out.SessionLog(kSwitchFailed);
    s.ShowStatus(kSwitchFailed);
}

// Returns 1 once the worker is started, which says nothing yet about the switch itself, and 0 if
// it could not be started.
int StartSwitchLensTask(CDevTestSession& s) {
    // Raised before the start, since the worker may finish before StartOwnWorker returns; counting
    // afterwards would let its decrement take the counter to -1 for a moment.
    g_running.fetch_add(1);
    CDevTestSession* session = &s;
    // The session waits for it before it goes away.
    const bool started = s.StartOwnWorker("LensSwitchThreadProc", [session] {
        SwitchLensTask(*session);
        g_running.fetch_sub(1);
    });
    if (started) {
        return 1;
    }
    // The worker did not start, so its own decrement will not come and the count is taken back
    // here.
    g_running.fetch_sub(1);
    const std::string text = "创建切换镜头任务失败";
    s.Output().Failed(text);
    s.Output().SessionLog(text);
    return 0;
}

namespace test {
int RunningLensThreads() {
    return g_running.load();
}
}  // namespace test

}  // namespace custom
