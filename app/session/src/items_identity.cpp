// Identity and clock items of the run and the retest: device ID, lens type,
// firmware version, authorisation chip, DANA identity, wired network,
// release date, the battery-chip start and the real-time clock (steps 1-9),
// and the clock's running check (step 26).
#include <cstdint>
#include <string>

#include "common/devtime.h"
#include "common/logfile.h"
#include "items.h"
#include "pl/time.h"
#include "session/devtestsession.h"

namespace qvsession::items {

// The two texts are separate because the status text often brings a line break and a colon, as in
// "\r\n开始检测RTC:", which the channel log does without.
void StartItem(CDevTestSession& s, const char* status, const char* log) {
    s.ShowStatus(status);
    WriteChannelLog(s.m_nWndIndex, log);
}

// The status shows the text unchanged in both flows. During a retest the channel line is passed
// through WithoutClosingMark first, so the two outputs can differ.
void ShowAndChannelLog(CDevTestSession& s, const char* text) {
    s.ShowStatus(text);
    const std::string line =
        s.m_bRetesting.load() != 0 ? CDevTestSession::WithoutClosingMark(text) : std::string(text);
    WriteChannelLog(s.m_nWndIndex, line.c_str());
}

namespace {

using Flag = CDevTestSession::Flag;

// Reports a result the caller has already worked out. A null status skips the start lines, for
// items that announce themselves beforehand or not at all. ReportItem receives the verdict and
// stores the outcome.
StepEnd Check(CDevTestSession& s, const char* status, const char* log, bool passed,
              const char* passText, const char* failText, Flag& verdict) {
    if (status != nullptr) {
        StartItem(s, status, log);
    }
    s.ReportItem(passed ? passText : failText, passed, verdict);
    return StepEnd::Done;
}

// Separates the two ways of reading the clock: a quoted local-time text with the old interface, or
// plain seconds from the rtc path with the new one.
bool OldInterface(const CDevTestSession& s) {
    return s.m_bRtcOldInterface.load() != 0;
}

// The PC time of the clock item; with the old interface also shown.
std::int64_t PcTime(CDevTestSession& s) {
    std::int64_t pc = 0;
    if (OldInterface(s)) {
        // With storeOnly true, ShowSystemTime skips the comparison and just stores the PC time, so
        // the empty device time does no harm.
        s.ShowSystemTime("", pc, true);
    } else {
        pc = static_cast<std::int64_t>(pl::Now());
    }
    return pc;
}

// A failed request leaves the text empty, and the parser is then given that empty text. Clock and
// ClockRunning therefore test for a reading above 0 before they rely on it or keep it for
// comparison.
std::int64_t LocalDeviceTime(CDevTestSession& s) {
    std::string text;
    s.GetDeviceLocalTime(text);
    return ParseQuotedDeviceTime(text);
}

// A value of 0 or below is no time, since GetDeviceRtcTime returns 0 on failure, so nothing is
// shown for it.
void ShowDeviceTime(CDevTestSession& s, std::int64_t device) {
    if (device > 0) {
        s.ShowStatus("当前RTC时间为：" + DeviceTimeToText(device));
    }
}

// Two modes share this step. bRTCTest compares the clock with the PC and leaves it unset; bRTC
// sets the clock and reads it back. When both are 1 the comparison wins, and when neither is 1 the
// verdict is left alone.
StepEnd Clock(CDevTestSession& s) {
    StartItem(s, "\r\n开始检测RTC:", "开始检测RTC");
    // Cleared before any return, so step 26 cannot judge a reading left over from an earlier run.
    s.m_rtcPending = {};
    if (s.bRTCTest == 1) {
        const std::int64_t pc = PcTime(s);
        const std::int64_t device = OldInterface(s) ? LocalDeviceTime(s) : s.GetDeviceRtcTime();
        ShowDeviceTime(s, device);
        const std::int64_t diff = pc > device ? pc - device : device - pc;
        const bool passed = device > 0 && diff <= 60000;
        s.ReportItem(passed ? "RTC检测合格!" : "RTC检测失败，与系统时间不匹配", passed,
                     s.m_nRTCResult);
        return StepEnd::Done;
    }
    if (s.bRTC != 1) {
        return StepEnd::Done;
    }
    // The PC time must be taken before the clock is set. The value sent is then the same or later,
    // and a camera that accepted it cannot read back below pc.
    const std::int64_t pc = PcTime(s);
    if (s.SetDeviceTime() != 0) {
        // The retest has wordings of its own: the status and the result list name the clock check,
        // while the channel log names the setting that failed.
        if (s.m_bRetesting.load() != 0) {
            s.ShowStatus("RTC检测失败!");
            WriteChannelLog(s.m_nWndIndex, "设置RTC失败");
            s.m_nRTCResult = 1;
            s.ListResult("RTC检测失败!", 0);
            s.MarkItemFailed();
        } else {
            s.ReportItem("设置RTC失败!", false, s.m_nRTCResult);
        }
        return StepEnd::Done;
    }
    ShowAndChannelLog(s, "设置RTC成功!");
    std::int64_t device = 0;
    if (OldInterface(s)) {
        device = LocalDeviceTime(s);
        s.m_rtcPending.firstTime = device;
        // The tick is taken right after the reading it belongs to. Any delay between the two makes
        // the measured time shorter, so step 26 waits slightly too long and never too briefly.
        s.m_rtcPending.firstTick = pl::GetTickCount();
    } else {
        device = s.GetDeviceRtcTime();
    }
    ShowDeviceTime(s, device);
    // With pc at 1000, a reading of 1000 or 1002 passes and 999 fails. A failed read of 0 fails
    // too. With the old interface passing this test is not yet a verdict: m_nRTCResult is left for
    // step 26.
    if (device < pc) {
        s.ReportItem("RTC检测失败!", false, s.m_nRTCResult);
    } else if (OldInterface(s)) {
        s.m_rtcPending.pending = true;  // decided by the running check
    } else {
        s.ReportItem("RTC检测合格!", true, s.m_nRTCResult);
    }
    return StepEnd::Done;
}

// Step 26: the clock must have run since the clock item's reading.
StepEnd ClockRunning(CDevTestSession& s) {
    // The reading is copied and the flag cleared at once, so running the step again without a new
    // clock item ends without judging the same reading twice.
    const CDevTestSession::RtcPending kept = s.m_rtcPending;
    s.m_rtcPending.pending = false;
    // A first reading of 0 or below gives nothing to compare with, and a clock that was not set or
    // already has its verdict is left alone.
    if (!OldInterface(s) || s.bRTC == 0 || !kept.pending || kept.firstTime <= 0) {
        return StepEnd::Done;
    }
    // Unsigned subtraction stays right when the tick counter wraps: a first tick of 4294967000 and
    // a current one of 704 give 1000.
    const std::uint32_t elapsed = pl::GetTickCount() - kept.firstTick;
    if (elapsed < 5000) {
        // Sleeps for just the rest of the five seconds: 1200 ms already gone leaves 3800, and
        // after a long run of other items there is no wait. The gap has to exceed a second, as the
        // readings have no finer resolution.
        pl::Sleep(5000 - elapsed);
    }
    const std::int64_t second = LocalDeviceTime(s);
    ShowDeviceTime(s, second);
    // The comparison is strict, so a clock that still shows the first reading counts as stopped.
    s.ReportItem(second > kept.firstTime ? "RTC检测合格!" : "RTC检测失败!", second > kept.firstTime,
                 s.m_nRTCResult);
    return StepEnd::Done;
}

}  // namespace

// The checks called here signal success differently: 1 for the device ID, version and ping, 0 for
// the authorisation chip, nonzero for the DANA identity. Each lambda turns its own convention into
// the bool that Check expects.
void InstallIdentityItems(CDevTestSession& session) {
    session.SetStepBody(1, [](CDevTestSession& s) {
        return Check(s, "\r\n开始检测设备ID:", "开始检测设备ID", s.CheckDeviceId() == 1,
                     "设备ID检测合格!", "设备ID检测失败!", s.m_nDevIDResult);
    });
    session.SetStepBody(2, [](CDevTestSession& s) {
        s.GetLensType();  // queried and logged; the run does not judge it
        return StepEnd::Done;
    });
    session.SetStepBody(3, [](CDevTestSession& s) {
        return Check(s, "\r\n开始检测设备版本:", "开始检测设备版本", s.CheckVersion() == 1,
                     "设备版本检测合格!", "设备版本检测失败!", s.m_nDevVersionResult);
    });
    session.SetStepBody(4, [](CDevTestSession& s) {
        StartItem(s, "\r\n开始进行授权检验:", "开始进行授权检验");
        // With a test device the item passes without asking for a chip; CheckEncryptionChip is
        // called for cameras alone.
        if (s.m_bUseTestDevice.load() != 0) {
            s.ShowStatus("当前设备为授权类型1");
            WriteChannelLog(s.m_nWndIndex, "当前设备为授权类型1");
            s.ReportItem("授权校验成功!", true, s.m_nEncryptionChipResult);
            return StepEnd::Done;
        }
        // Nulls are passed because StartItem has already announced the item above.
        return Check(s, nullptr, nullptr, s.CheckEncryptionChip() == 0, "授权校验成功!",
                     "授权校验失败!", s.m_nEncryptionChipResult);
    });
    session.SetStepBody(5, [](CDevTestSession& s) {
        return Check(s, nullptr, nullptr, s.ReadDanaleUid() != 0, "DANA验证成功!", "DANA验证失败!",
                     s.m_nDANAResult);
    });
    session.SetStepBody(6, [](CDevTestSession& s) {
        return Check(s, "\r\n开始测试网卡:", "开始测试网卡", s.PingDevice() == 1, "网卡检测合格!",
                     "网卡检测失败!", s.m_nNetworkResult);
    });
    session.SetStepBody(7, [](CDevTestSession& s) {
        StartItem(s, "\r\n开始测试固件发布日期:", "开始测试固件发布日期");
        const bool passed = s.CheckFirmwareReleaseDate(s.m_sReleaseDate);
        s.ReportItem(passed ? "固件发布日期检测合格" : "固件发布日期检测失败", passed,
                     s.m_nReleaseDateResult);
        // The expected date is listed after the failure itself, so the operator reads the verdict
        // first and then what was wanted.
        if (!passed) {
            const std::string target = "目标:" + s.m_run.ReleaseDate;
            s.ListResult(target, 0);
            s.Log(target);
        }
        return StepEnd::Done;
    });
    session.SetStepBody(8, [](CDevTestSession& s) {
        s.TestBatteryChip();  // returns when the operator closed its window
        return StepEnd::Done;
    });
    session.SetStepBody(9, Clock);
    session.SetStepBody(26, ClockRunning);
}

}  // namespace qvsession::items

// All groups register into the same numbering: identity uses 1-9 and 26, customisation 10-16 and
// 1112, storage 41-43. A new item needs a number that no group has taken.
void CDevTestSession::InstallItemBodies() {
    qvsession::items::InstallIdentityItems(*this);
    qvsession::items::InstallCustomisationItems(*this);
    qvsession::items::InstallStorageItems(*this);
    qvsession::items::InstallPromptedItems(*this);
    qvsession::items::InstallPictureItems(*this);
    qvsession::items::InstallWirelessItems(*this);
    qvsession::items::InstallKeyItems(*this);
}
