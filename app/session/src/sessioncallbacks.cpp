// The session's verdict callbacks (see session/devtestsession.h).
//
// They run on their caller's thread (a prompt's: the session's own thread,
// where the prompts run modally; the stream thread for the PIR event) and
// change only flags and texts: the verdict first, then the done flag, which
// the waiting step polls.
#include <memory>

#include "common/logfile.h"
#include "common/previewcell.h"
#include "pl/thread.h"
#include "pl/time.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "settings/stationini.h"

namespace {

// A text of the status line and the channel log at once ("show, log").
void ShowAndLog(CDevTestSession& s, const std::string& shown, const std::string& logged) {
    s.ShowStatus(shown);
    WriteChannelLog(s.m_nWndIndex, logged.c_str());
}

}  // namespace

void CDevTestSession::ListResult(std::string_view text, int kind) {
    if (InMainWindowMode()) {
        // The main window has no lists: its sink drops them; the line goes
        // to the main log.
        kind == 1 ? Output().Passed(text) : Output().Failed(text);
        Output().ChannelLog(text);
        return;
    }
    if (IPreviewCell* cell = Cell()) {
        cell->AddOverlayText(text, kind);
    }
    WriteChannelLog(m_nWndIndex, std::string(text).c_str());
}

int CDevTestSession::OnAudioConfirmed() {
    ShowAndLog(*this, "音频检测成功！", "音频检测成功！");
    ListResult("音频检测成功！", 1);
    m_nAudioResult = 0;
    m_bAudioDone = 1;
    return 0;
}

int CDevTestSession::OnAudioFailed() {
    if (m_nAudioPromptLeft.load() < 0) {
        ShowAndLog(*this, "音频检测超时！", "音频检测超时!");
    }
    ShowAndLog(*this, "音频检测失败！", "音频检测失败!");
    m_nAudioResult = 1;
    m_nLastResult = 1;
    m_bRetestFailed = 1;
    ListResult("音频检测失败！", 0);
    m_bAudioDone = 1;
    return 0;
}

int CDevTestSession::ReplayAudio() {
    if (cfg::ReadInt(cfg::IPCChecParam::nDeviceSPPlay, cfg::kSession) != 1 ||
        m_bTalkIdle.load() == 0) {
        return 0;
    }
    if (!StartTalkPlayback("audio.g711")) {
        ShowAndLog(*this, "创建音频播放线程失败\n", "创建音频播放线程失败");
    }
    return 0;
}

bool CDevTestSession::StartTalkPlayback(const std::string& soundFile) {
    auto args = std::make_unique<TalkThreadArgs>();
    args->session = this;
    args->soundFile = soundFile;
    TalkThreadArgs* raw = args.release();
    m_nLiveThreads.fetch_add(1);
    // Busy before the thread runs: a short playback sets it back to idle
    // when it ends, which must not be overwritten afterwards.
    const int wasIdle = m_bTalkIdle.exchange(0);
    // TalkTestThreadProc: the thread owns its argument record.
    const char* name = InMainWindowMode() ? "DlgTalkTestThreadProc" : "TalkTest";
    const bool started = pl::StartWorker(name, [raw] {
        std::unique_ptr<TalkThreadArgs> own(raw);
        std::string ip, port;
        own->session->GetDeviceAddress(ip, port);
        own->session->RunTalkTest(ip, port, own->soundFile);
        own->session->m_nLiveThreads.fetch_sub(1);
    });
    if (!started) {
        m_nLiveThreads.fetch_sub(1);
        delete raw;
        m_bTalkIdle = wasIdle;
        return false;
    }
    return true;
}

int CDevTestSession::OnLedVerdict(int verdict) {
    const bool timedOut = m_nLedPromptLeft.load() < 0;
    if (timedOut || verdict == 0) {
        const char* shown = timedOut ? "LED灯检测超时!" : "LED灯检测失败!";
        const char* logged = timedOut ? "LED灯检测超时" : "LED灯检测失败";
        ShowAndLog(*this, shown, logged);
        m_nLastResult = 1;
        m_bRetestFailed = 1;
        m_nLedResult = 1;
        ListResult(shown, 0);
    } else if (verdict == 1) {
        ShowAndLog(*this, "LED灯检测成功!", "LED灯检测成功");
        m_nLedResult = 0;
        ListResult("LED灯检测成功!", 1);
    }
    m_bLedDone = 1;
    return 0;
}

int CDevTestSession::SetPtzVerdict(int verdict, int manual) {
    m_nYTCtrlResult = manual == 1 ? -1 : verdict;
    m_bManualYTTest = manual;
    return 0;
}

int CDevTestSession::SetWhiteLightVerdict(int verdict) {
    m_nWhiteLightResult = verdict;
    return verdict;
}

int CDevTestSession::SetIrLightVerdict(int verdict) {
    m_nInfraRedLightResult = verdict;
    return verdict;
}

int CDevTestSession::SetAlarmLightVerdict(int verdict) {
    m_nAlarmLightResult = verdict;
    return verdict;
}

int CDevTestSession::SetBatteryVerdict(int verdict) {
    m_nBatteryChipResult = verdict;
    return verdict;
}

int CDevTestSession::SetBluetoothVerdict(int verdict) {
    m_nBluetoothResult = verdict;
    return verdict;
}

void CDevTestSession::OnPirTriggered(int, int) {
    const int count = m_nPIRTriggerCount.fetch_add(1) + 1;
    const std::string text =
        pl::FormatLocalTime("%Y-%m-%d %H:%M:%S ") + " 触发次数 " + std::to_string(count);
    if (bPIRdebug != 0) {
        ShowStatus(text);
    } else if (bPIR != 0 && m_bPIRDone.load() == 0) {
        if (IPreviewCell* cell = Cell()) {
            cell->AddOverlayResult("PIR: " + text, 2);
        }
        WriteChannelLog(m_nWndIndex, ("PIR: " + text).c_str());
    }
}

int CDevTestSession::OnIrCutVerdict(int verdict) {
    if (SetIrCutMode("auto") == 0) {
        ShowStatus("设置白天成功");
    } else {
        ShowStatus("设置白天失败");
        WriteChannelLog(m_nWndIndex, "IRCUT设置自动模式失败,返回非0值");
        verdict = 0;
    }
    if (m_nIrCutPromptLeft.load() < 0) {
        ShowAndLog(*this, "IRCUT检测超时！", "IRCUT检测超时!");
    }
    if (verdict == 1) {
        ShowAndLog(*this, "IRCUT检测成功！", "IRCUT检测成功!");
        m_nIrCutResult = 0;
        ListResult("IRCUT检测成功！", 1);
    } else if (verdict == 0) {
        ShowAndLog(*this, "IRCUT检测失败！", "IRCUT检测失败!");
        m_nIrCutResult = 1;
        m_nLastResult = 1;
        m_bRetestFailed = 1;
        ListResult("IRCUT检测失败！", 0);
    }
    // The verdict is written before the done flag the waiting step polls.
    m_bIrCutDone = 1;
    return 0;
}

int CDevTestSession::ReprintLabel() {
    WriteLogPair("手动触发 重打印标签", m_sDevSerial);
    // The label prompt belongs to a camera its finish has recorded and
    // counted already: a reprint whose print fails (the print's server steps
    // would finish the camera as failed) is reported, and the camera keeps
    // its result.
    m_bReprinting = 1;
    const PrintResult printed =
        bWKB == 1 ? PrintLabelForSn(m_sDevSerial, bDov == 1 ? 1 : 0) : PrintLabel(m_sDevSerial, 0);
    m_bReprinting = 0;
    if (printed != PrintResult::Printed) {
        Output().ChannelLog("重打印标签失败");
    }
    return 0;
}
