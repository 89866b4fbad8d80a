// The session's prompt seam (see session/prompts.h).
#include "session/prompts.h"

#include <atomic>
#include <mutex>
#include <set>

#include "common/logfile.h"
#include "pl/win.h"
#include "session/devtestsession.h"

namespace {

std::mutex g_mutex;  // guards the installed functions; held only to copy them
CheckCodePrompt g_checkCode;
LabelIdScanPrompt g_labelScan;
OperatorPrompts g_operator;
std::mutex g_noticeMutex;
std::set<std::string> g_operatorNoticed;  // g_noticeMutex
std::atomic<bool> g_checkCodeNoticed{false};
std::atomic<bool> g_labelScanNoticed{false};

void NoticeOnce(std::atomic<bool>& noticed, const char* line) {
    if (!noticed.exchange(true)) {
        WriteLog(line);
    }
}

constexpr size_t kScanCap = 31;

// The installed member, copied under the lock; writes the missing window's
// line once per program run when there is none.
template <class F>
F Installed(F OperatorPrompts::*member, const char* name) {
    F fn;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        fn = g_operator.*member;
    }
    if (!fn) {
        std::lock_guard<std::mutex> lock(g_noticeMutex);
        if (g_operatorNoticed.insert(name).second) {
            WriteLog(std::string(name) + "窗口未安装");
        }
    }
    return fn;
}

// A prompt's end code: IDOK or IDCANCEL.
int EndCode(int code) {
    return code == pl::IDOK ? pl::IDOK : pl::IDCANCEL;
}

// DoModal's code of a dialog whose window could not be made (or was taken
// away without ending the dialog): no answer came and none will.
bool NotShown(int code) {
    return code < 0;
}

std::string CapScan(std::string text) {
    return text.size() > kScanCap ? std::string() : text;
}

// Asks through an installed verdict prompt, with the prompt's own
// arguments after the session. Without one, or with one whose window could
// not be shown, `fail(installed)` gives the item its failed verdict at once:
// the item waits for a verdict that only the prompt would give, and one
// left undecided would not count against the camera. `logNotShown` names a
// window that could not be shown in the log.
template <class F, class Fail, class... Args>
int AskForVerdict(F OperatorPrompts::*member, const char* name, CDevTestSession& session,
                  bool logNotShown, Fail fail, const Args&... args) {
    auto fn = Installed(member, name);
    const int code = fn ? fn(session, args...) : -1;
    if (!NotShown(code)) {
        return EndCode(code);
    }
    if (fn && logNotShown) {
        WriteLog(std::string(name) + "窗口无法显示");
    }
    fail(static_cast<bool>(fn));
    return pl::IDCANCEL;
}

}  // namespace

void SetCheckCodePrompt(CheckCodePrompt prompt) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_checkCode = std::move(prompt);
}

void SetLabelIdScanPrompt(LabelIdScanPrompt prompt) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_labelScan = std::move(prompt);
}

int ShowCheckCodePrompt(const CheckCodePromptArgs& args) {
    CheckCodePrompt prompt;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        prompt = g_checkCode;
    }
    if (!prompt) {
        NoticeOnce(g_checkCodeNoticed, "校验码窗口未安装");
        return pl::IDCANCEL;
    }
    return prompt(args) == pl::IDOK ? pl::IDOK : pl::IDCANCEL;
}

std::string ShowLabelIdScan(int window, const std::string& deviceId) {
    LabelIdScanPrompt prompt;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        prompt = g_labelScan;
    }
    if (!prompt) {
        NoticeOnce(g_labelScanNoticed, "标签ID扫描窗口未安装");
        return {};
    }
    std::string scanned = prompt(window, deviceId);
    if (scanned.size() > kScanCap) {
        scanned.resize(kScanCap);
    }
    return scanned;
}

void SetOperatorPrompts(OperatorPrompts prompts) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_operator = std::move(prompts);
}

// The audio item holds the shared audio token while it waits.
int ShowAudioPrompt(CDevTestSession& session) {
    return AskForVerdict(&OperatorPrompts::audio, "音频测试提示", session, true,
                         [&](bool) { session.OnAudioFailed(); });
}

int ShowLedPrompt(CDevTestSession& session) {
    return AskForVerdict(&OperatorPrompts::led, "LED提示", session, true,
                         [&](bool) { session.OnLedVerdict(0); });
}

// The IR-cut cycle waits for a verdict.
int ShowIrCutPrompt(CDevTestSession& session) {
    return AskForVerdict(&OperatorPrompts::irCut, "IRCUT提示", session, false,
                         [&](bool) { session.OnIrCutVerdict(0); });
}

int ShowPtzResultPrompt(CDevTestSession& session) {
    return AskForVerdict(&OperatorPrompts::ptzResult, "云台结果提示", session, false,
                         [&](bool) { session.SetPtzVerdict(1, 0); });
}

int ShowTipsBox(CDevTestSession& session, const TipsBoxArgs& args) {
    auto fn = Installed(&OperatorPrompts::tipsBox, "提示框");
    return fn ? EndCode(fn(session, args)) : pl::IDCANCEL;
}

int ShowRetestPrompt(CDevTestSession& session, const std::string& deviceId, bool connected) {
    auto fn = Installed(&OperatorPrompts::retest, "重测提示");
    return fn ? EndCode(fn(session, deviceId, connected)) : pl::IDCANCEL;
}

int ShowLabelPrompt(CDevTestSession& session, const std::string& deviceId) {
    auto fn = Installed(&OperatorPrompts::label, "贴标提示");
    return fn ? EndCode(fn(session, deviceId)) : pl::IDCANCEL;
}

std::string ShowBrandSerialEntry() {
    auto fn = Installed(&OperatorPrompts::brandSerial, "品牌标签SN输入");
    return fn ? CapScan(fn()) : std::string();
}

std::string ShowSerialEntry(CDevTestSession& session) {
    auto fn = Installed(&OperatorPrompts::serialEntry, "SN登记");
    return fn ? CapScan(fn(session)) : std::string();
}

// The light item waits for a verdict only its window gives. A window that
// answered before it went away keeps its answer.
int ShowLightPrompt(CDevTestSession& session, const LightPromptArgs& args) {
    CDevTestSession::Flag& verdict = args.lightKind == "WhiteLight" ? session.m_nWhiteLightResult
                                     : args.lightKind == "AlarmLight"
                                         ? session.m_nAlarmLightResult
                                         : session.m_nInfraRedLightResult;
    return AskForVerdict(
        &OperatorPrompts::light, "灯检测", session, false,
        [&](bool installed) {
            int undecided = -1;
            if (!installed) {
                verdict = 1;
            } else {
                verdict.compare_exchange_strong(undecided, 1);
            }
        },
        args);
}

int ShowBatteryPrompt(CDevTestSession& session) {
    auto fn = Installed(&OperatorPrompts::battery, "电池管理芯片");
    return fn ? EndCode(fn(session)) : pl::IDCANCEL;
}

void AbortBatteryPrompt(int window) {
    std::function<void(int)> fn;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        fn = g_operator.abortBattery;
    }
    if (fn) {
        fn(window);
    }
}

// The pan/tilt verdict is undecided while the operator tests by hand; a
// window that answered before it went away keeps its answer.
int ShowPtzTestDialog(CDevTestSession& session, int selfCheckMode, int autoStart) {
    return AskForVerdict(
        &OperatorPrompts::ptzDialog, "云台控制", session, false,
        [&](bool installed) {
            if (!installed || session.m_nYTCtrlResult.load() == -1) {
                session.SetPtzVerdict(1, 0);
            }
        },
        selfCheckMode, autoStart);
}

void ShowQrCodeWindow(bool show) {
    std::function<void(bool)> fn;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        fn = g_operator.qrWindow;
    }
    if (fn) {
        fn(show);
    }
}

namespace sessiontest {
void ResetPromptNotices() {
    g_checkCodeNoticed = false;
    g_labelScanNoticed = false;
    std::lock_guard<std::mutex> lock(g_noticeMutex);
    g_operatorNoticed.clear();
}
}  // namespace sessiontest
