// Items the operator confirms or that ask the camera's radios (steps 17, 19,
// 31 and 40 of the run and the retest): the LED, the audio with the shared
// audio token, the Bluetooth result and the 4G module.
#include <optional>
#include <string>

#include "common/devmnger.h"
#include "common/logfile.h"
#include "items.h"
#include "pl/time.h"
#include "session/devtestsession.h"
#include "session/prompts.h"
#include "session/testdevice.h"
#include "settings/stationini.h"

namespace qvsession::items {
namespace {

using Flag = CDevTestSession::Flag;

}  // namespace

bool Retesting(const CDevTestSession& s) {
    return s.m_bRetesting.load() != 0;
}

bool WaitDone(CDevTestSession& s, const Flag& done, pl::DWORD intervalMs) {
    for (;;) {
        if (s.m_bTestRunning.load() == 0) {
            return false;
        }
        if (done.load() != 0) {
            return true;
        }
        pl::Sleep(intervalMs);
    }
}

StepEnd LinkLost(CDevTestSession& s) {
    if (!Retesting(s)) {
        s.ListResult("网络断开，检测退出", 0);
    }
    return StepEnd::LinkLost;
}

namespace {

StepEnd Led(CDevTestSession& s) {
    const bool retest = Retesting(s);
    if (s.m_bTestRunning.load() == 0) {
        s.m_nLedResult = 1;
        s.MarkItemFailed();
        return StepEnd::LinkLost;
    }
    s.m_bLedDone = 0;
    StartItem(s, retest ? "\r\n开始检测LED灯模式:" : "开始检测LED灯模式", "开始检测LED灯模式");
    const int rc = s.m_bUseTestDevice.load() != 0
                       ? s.WithTestDevice([](ITestDevice& d) { return d.BlinkLed(); })
                       : s.SetLedMode();
    if (rc == 0) {
        ShowAndChannelLog(s, "LED灯模式设置完成，状态为闪烁!");
        s.DevMnger().WaitFullScreenCancel(s.m_nWndIndex);
        ShowLedPrompt(s);
    } else {
        ShowAndChannelLog(s, "LED灯模式设置失败!");
        s.m_bLedDone = 1;
        s.MarkItemFailed();
        s.m_nLedResult = 1;
        s.ListResult("LED灯模式设置失败!", 0);
    }
    // A prompt that closed without a verdict (a new camera in the window)
    // leaves the flag open: the wait then ends with the lost camera.
    return WaitDone(s, s.m_bLedDone, 20) ? StepEnd::Done : LinkLost(s);
}

// The audio item holds the device manager's audio token from its start to
// its end, on every path.
class AudioToken {
  public:
    explicit AudioToken(CDevTestSession& s) : s_(s) {
        s_.ShowStatus("等待音频测试令牌……");
        s_.DevMnger().SelectAudioChannel(s_.m_nWndIndex);
        s_.ShowStatus("获得音频测试令牌……");
    }
    ~AudioToken() {
        s_.ShowStatus("释放音频测试令牌……");
        s_.DevMnger().ReleaseAudioChannel(s_.m_nWndIndex);
    }
    AudioToken(const AudioToken&) = delete;
    AudioToken& operator=(const AudioToken&) = delete;

  private:
    CDevTestSession& s_;
};

// Runs in every run and every retest: the token is taken also when the
// item is off or not retested, so the windows take turns here as well. The
// main window's camera plays beside the windows' and takes no token.
StepEnd Audio(CDevTestSession& s) {
    const bool retest = Retesting(s);
    std::optional<AudioToken> token;
    if (!s.InMainWindowMode()) {
        token.emplace(s);
    }
    if (retest && (s.bAudio == 0 || s.m_nAudioResult.load() != 1)) {
        s.m_bAudioDone = 1;
        return StepEnd::Done;
    }
    if (s.bAudio == 0) {
        // Off: the pause, then the wait, which ends at once unless the
        // camera went away meanwhile.
        s.m_bAudioDone = 1;
        pl::Sleep(1000);
        return WaitDone(s, s.m_bAudioDone, 20) ? StepEnd::Done : LinkLost(s);
    }
    if (s.m_bTestRunning.load() == 0) {
        return LinkLost(s);
    }
    s.m_bAudioDone = 0;
    if (s.bLed != 0) {
        pl::Sleep(1000);
    }
    if (!retest) {
        s.ShowStatus("判断全屏状态……");
    }
    s.DevMnger().WaitFullScreenCancel(s.m_nWndIndex);
    if (!retest) {
        s.ShowStatus("非全屏状态……请确认音频结果");
    }
    StartItem(s, "开始检测音频", "开始检测音频");
    if (cfg::ReadInt(cfg::IPCChecParam::nDeviceSPPlay, cfg::kSession) == 1 &&
        s.m_bTalkIdle.load() == 1 && !s.StartTalkPlayback("audio.g711")) {
        s.ShowStatus("创建音频播放线程失败\n");
        WriteChannelLog(s.m_nWndIndex, "创建音频播放线程失败");
    }
    ShowAudioPrompt(s);
    if (!retest) {
        pl::Sleep(1000);
    }
    return WaitDone(s, s.m_bAudioDone, 20) ? StepEnd::Done : LinkLost(s);
}

// Status, channel log, list line (which logs again).
void Verdict(CDevTestSession& s, const char* text, bool passed) {
    s.ShowStatus(text);
    WriteChannelLog(s.m_nWndIndex, text);
    s.ListResult(text, passed ? 1 : 0);
}

StepEnd Bluetooth(CDevTestSession& s) {
    s.m_nBluetoothResult = -1;
    std::uint8_t result = 0;
    if (!s.GetBluetoothResult(result)) {
        s.MarkItemFailed();
        s.m_nBluetoothResult = 1;
        Verdict(s, "蓝牙测试结果获取失败", false);
    } else if (result != 0) {
        s.m_nBluetoothResult = 0;
        Verdict(s, "蓝牙模块测试成功", true);
    } else {
        s.MarkItemFailed();
        s.m_nBluetoothResult = 1;
        Verdict(s, "蓝牙模块测试失败", false);
    }
    return StepEnd::Done;
}

StepEnd Cellular(CDevTestSession& s) {
    const bool retest = Retesting(s);
    s.m_s4GFailInfo.clear();
    // -1 marks a 4G test of this session still under way.
    while (s.m_n4GResult.load() == -1) {
        if (s.m_bTestRunning.load() == 0) {
            return LinkLost(s);
        }
        pl::Sleep(1000);
    }
    if (s.m_bTestRunning.load() == 0) {
        return LinkLost(s);
    }
    s.m_n4GResult = -1;
    s.ShowStatus(retest ? "\r\n开始检测4G模块" : "开始检测4G模块");
    const int rc = s.Test4G();
    s.m_n4GResult = rc;
    if (rc == 0) {
        if (retest) {
            s.ShowStatus("\r\n4G模块检测合格");
            WriteChannelLog(s.m_nWndIndex, "\r\n4G卡检测合格");
            s.ListResult("4G模块检测合格", 1);
        } else {
            Verdict(s, "4G模块检测合格", true);
        }
        pl::Sleep(500);
    } else if (rc == 1) {
        if (retest) {
            s.ShowStatus("\r\n4G模块检测失败");
            WriteChannelLog(s.m_nWndIndex, "\r\n4G卡检测失败");
            pl::Sleep(500);
            s.MarkItemFailed();
            s.ListResult("4G模块检测失败", 0);
        } else {
            Verdict(s, "4G模块检测失败", false);
            pl::Sleep(500);
            s.MarkItemFailed();
        }
    }
    return StepEnd::Done;
}

}  // namespace

void InstallPromptedItems(CDevTestSession& session) {
    session.SetStepBody(17, Led);
    session.SetStepBody(19, Audio);
    session.SetStepBody(31, Bluetooth);
    session.SetStepBody(40, Cellular);
}

}  // namespace qvsession::items
