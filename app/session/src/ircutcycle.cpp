// The IR-cut cycle and its prompt thread (see session/devtestsession.h).
//
// The cycle runs on its own step thread and the prompt on another: the
// operator listens to the filter switching and watches the picture turn
// from day to night while the cycle keeps switching; the prompt's verdict
// (OnIrCutVerdict) or StopTest sets m_bIrCutDone, which ends the cycle at
// its next look. Nothing in the program starts either thread.
#include "common/logfile.h"
#include "pl/time.h"
#include "session/devtestsession.h"
#include "session/prompts.h"
#include "session/sessionoutput.h"
#include "settings/stationini.h"

namespace {

// Failed requests the cycle tolerates; the next one ends it silently.
constexpr int kMaxFailures = 3;
// How often a pause looks at the done flag.
constexpr pl::DWORD kPauseSliceMs = 20;

// The window's channel log, or the main log for the main window's flow.
void ChannelLine(const CDevTestSession& s, const char* text) {
    if (s.InMainWindowMode()) {
        s.Output().ChannelLog(text);
        return;
    }
    WriteChannelLog(s.m_nWndIndex, text);
}

}  // namespace

int CDevTestSession::RunIrCutPrompt() {
    ShowIrCutPrompt(*this);
    return 0;
}

int CDevTestSession::CycleIrCutFilter() {
    m_bKeepTesting = 1;
    // A cycle of an earlier prompt must not end this one at once.
    m_bIrCutDone = 0;
    const int configured = cfg::ReadInt(cfg::IPCChecParam::nIRcutInterval, cfg::kSession);
    const pl::DWORD interval = configured > 0 ? static_cast<pl::DWORD>(configured) : 0;
    if (!StartStepThread(StepThread::IrCutPrompt)) {
        ShowStatus("创建提示消息线程失败\n");
        ChannelLine(*this, "创建提示消息线程失败");
    }
    auto done = [this] { return m_bIrCutDone.load() != 0; };
    // A pause that ends as soon as the cycle is done.
    auto pause = [&] {
        const pl::DWORD start = pl::GetTickCount();
        while (!done() && pl::GetTickCount() - start < interval) {
            const pl::DWORD left = interval - (pl::GetTickCount() - start);
            pl::Sleep(left < kPauseSliceMs ? left : kPauseSliceMs);
        }
    };
    int failures = 0;
    // One switch: true when the cycle goes on.
    auto set = [&](const char* mode, const char* passed, const char* failed) {
        if (SetIrCutMode(mode) == 0) {
            ShowStatus(passed);
            ChannelLine(*this, passed);
            pause();
            return true;
        }
        ShowStatus(failed);
        ChannelLine(*this, failed);
        return ++failures <= kMaxFailures;
    };
    while (!done()) {
        if (m_bKeepTesting.load() == 0) {
            ShowStatus("\r\nIRCUT检测失败,人工终止");
            ChannelLine(*this, "IRCUT检测失败,人工终止");
            m_nIrCutResult = 1;
            m_nLastResult = 1;
            break;
        }
        if (!set("night", "设置夜晚成功 ", "设置夜晚失败，函数返回非0") || done()) {
            break;
        }
        if (!set("daylight", "设置白天成功 ", "设置白天失败，函数返回非0")) {
            break;
        }
    }
    return 0;
}
