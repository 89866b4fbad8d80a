// The step threads of the items the operator acts on: the reset, sync
// (pairing), record and talk keys, the QR scan, the G-sensor and the motion
// sensor (see session/devtestsession.h, session/sessionrun.h).
//
// Each runs on a worker of its own, started by its item through
// StartStepThread, while the item's test thread polls the done flag. The
// thread runs the window's countdown (timer 1; the motion sensor timer 2;
// none with iTestMode), polls the camera (or counts the stream's motion
// events) until its event, a failure answer, the end of the countdown
// (m_nCountdown below 0; -2 after StopTest) or the loss of the camera
// (m_bTestRunning 0, or the done flag set by someone else), and writes the
// verdict before the done flag. Only normal ends set the done flag.
//
// The key and G-sensor threads send their next request as soon as the last
// one is answered: the request time-out bounds the load on the camera.
//
// The main window's flow (InMainWindowMode) runs the key, G-sensor and PIR
// threads with its own differences: the countdown runs on the main
// window's timers, each step has a lost-camera flag of its own (the camera-
// connected flag m_bTestRunning at 0 counts as lost too, since the main
// window's timer stops with it and the countdown would never end), a lost
// camera still sets the done flag (the run polls it), the keys pause 1 ms
// between polls, the reset key's passed and by-hand texts begin with
// "\r\n", no "设备断开..." or "已正常结束..." lines are written, and the
// PIR step counts triggers the flow was given, enables the next-item button
// while it waits and passes with any trigger.
//
// Two choices made here:
//  - At the top of each round the loss of the camera is looked at before
//    the countdown, so a camera that went away is reported as lost even
//    when the stop that followed it already ended the countdown.
//  - A verdict reached in the loop stands: a countdown that runs out while
//    the deciding answer is on its way does not turn a pressed key into a
//    time-out.
#include <string>

#include "common/logfile.h"
#include "common/previewcell.h"
#include "pl/time.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "session/testdevice.h"
#include "settings/rangerules.h"
#include "settings/stationini.h"

namespace {

using S = CDevTestSession;
using Flag = S::Flag;

constexpr int kKeyTimer = 1;
constexpr int kPirTimer = 2;

enum class Watch { ResetKey, SyncKey, RecordKey, CallKey, QrScan };

// The texts of one thread (T1..T14; T3/T4 only for keys).
struct WatchTexts {
    const char* lost;          // T1
    const char* gone;          // T2
    const char* byHandStatus;  // T3
    const char* byHand;        // T4
    const char* passedStatus;  // T5
    const char* passed;        // T6
    const char* failedStatus;  // T7
    const char* failed;        // T8
    const char* stopped;       // T11
    const char* timeUpStatus;  // T12
    const char* timeUp;        // T13
    const char* ended;         // T14
};

struct WatchRow {
    Watch watch;
    Flag S::*verdict;
    Flag S::*done;
    pl::DWORD pauseMs;
    WatchTexts texts;
    Flag S::*lost;  // the main window's lost-camera flag (nullptr: none)
    // The main window's T3 and T5 where they differ (nullptr: the same).
    const char* mainByHandStatus;
    const char* mainPassedStatus;
};

const WatchRow kWatches[] = {
    {Watch::ResetKey,
     &S::m_nResetKeyResult,
     &S::m_bResetKeyDone,
     1,
     {"网络断开，复位键线程结束", "设备断开，已提前结束 复位键测试线程", "复位键检测失败,人工终止",
      "复位键检测失败,人工终止", "复位键检测合格", "复位键检测合格", "复位键检测失败",
      "复位键检测失败", "测试复位键时网络断开", "\r\n复位键检测超时，检测失败",
      "复位键检测超时，检测失败", "已正常结束 复位键测试线程"},
     &S::m_bResetKeyLost,
     "\r\n复位键检测失败,人工终止",
     "\r\n复位键检测合格"},
    {Watch::SyncKey,
     &S::m_nMCKeyResult,
     &S::m_bMCKeyDone,
     0,
     {"网络断开，对码键线程结束", "设备断开，已提前结束 对码键测试线程",
      "\r\n对码键检测失败,人工终止", "对码键检测失败,人工终止", "\r\n对码键检测合格",
      "对码键检测合格", "\r\n对码键检测失败", "对码键检测失败", "测试对码键时网络断开",
      "\r\n对码键检测超时，检测失败", "对码键检测超时，检测失败", "已正常结束 对码键测试线程"},
     &S::m_bSyncKeyLost,
     nullptr,
     nullptr},
    {Watch::RecordKey,
     &S::m_nRecKeyResult,
     &S::m_bRecKeyDone,
     0,
     {"网络断开，录像键线程结束", "设备断开，已提前结束 录像键测试线程",
      "\r\n录像键检测失败,人工终止", "录像键检测失败,人工终止", "\r\n录像键检测合格",
      "录像键检测合格", "\r\n录像键检测失败", "录像键检测失败", "测试录像键时网络断开",
      "\r\n录像键检测超时，检测失败", "录像键检测超时，检测失败", "已正常结束 录像键测试线程"},
     &S::m_bRecKeyLost,
     nullptr,
     nullptr},
    {Watch::CallKey,
     &S::m_nCallKeyResult,
     &S::m_bCallKeyDone,
     0,
     {"网络断开，通话键线程结束", "设备断开，已提前结束 通话键测试线程",
      "\r\n通话键检测失败,人工终止", "通话键检测失败,人工终止", "\r\n通话键检测合格",
      "通话键检测合格", "\r\n通话键检测失败", "通话键检测失败", "测试通话键时网络断开",
      "\r\n通话键检测超时，检测失败", "通话键检测超时，检测失败", "已正常结束 通话键测试线程"},
     nullptr,
     nullptr,
     nullptr},
    {Watch::QrScan,
     &S::m_nScanCodeResult,
     &S::m_bScanCodeDone,
     10,
     {"网络断开，扫码线程结束", "设备断开，已提前结束 二维码扫描测试线程", nullptr, nullptr,
      "扫码检测合格", "扫码检测合格", "设置不支持扫码检测", "设置不支持扫码检测",
      "测试扫码时网络断开", "\r\n扫码检测超时，检测失败", "扫码检测超时，检测失败",
      "已正常结束 二维码扫描测试线程"},
     nullptr,
     nullptr,
     nullptr},
};

const WatchRow& RowOf(Watch watch) {
    for (const WatchRow& row : kWatches) {
        if (row.watch == watch) {
            return row;
        }
    }
    return kWatches[0];
}

void StartTimer(S& s, int id) {
    if (s.iTestMode != 0) {
        return;
    }
    if (s.InMainWindowMode()) {
        s.Output().CountdownTimer(id, true);
    } else if (IPreviewCell* cell = s.Cell()) {
        cell->StartSessionTimer(id);
    }
}

// The window's channel log, or the main log for the main window's flow.
void ChannelLog(const S& s, const char* text) {
    if (s.InMainWindowMode()) {
        s.Output().ChannelLog(text);
        return;
    }
    WriteChannelLog(s.m_nWndIndex, text);
}

// The main window's flow: the step's own lost flag, or the camera gone.
bool MainWindowLost(const S& s, const Flag* lost) {
    return (lost != nullptr && lost->load() != 0) || s.m_bTestRunning.load() == 0;
}

// A failure answer of the key interface that means "not there".
bool Missing(int rc) {
    return rc == 404 || rc == 401 || rc == -3;
}

// The item failed: its verdict and both failure flags (run and retest).
void MarkFailed(S& s, Flag& verdict) {
    verdict = 1;
    s.m_nLastResult = 1;
    s.m_bRetestFailed = 1;
}

// A gateway without its test-device object answers its key queries like a
// camera without the key interface: the sync key fails at once, the reset
// key asks the camera's key list, and neither polls the missing object
// until the time is up.
constexpr int kNoTestDeviceKeyAnswer = 404;

int Poll(S& s, Watch watch) {
    const bool gateway = s.m_bUseTestDevice.load() != 0;
    switch (watch) {
        case Watch::ResetKey:
            return gateway ? s.WithTestDevice([](ITestDevice& d) { return d.QueryResetKey(); },
                                              kNoTestDeviceKeyAnswer)
                           : s.GetResetKeyInfo();
        case Watch::SyncKey:
            return gateway ? s.WithTestDevice([](ITestDevice& d) { return d.QuerySyncKey(); },
                                              kNoTestDeviceKeyAnswer)
                           : s.GetKeyPressStatus("Sync");
        case Watch::RecordKey:
            return s.GetKeyPressStatus("Video");
        case Watch::CallKey:
            return s.GetKeyPressStatus("Call");
        case Watch::QrScan:
            return s.GetQrProductResult();
    }
    return -1;
}

int RunWatch(S& s, Watch watch) {
    const WatchRow& row = RowOf(watch);
    const WatchTexts& t = row.texts;
    Flag& verdict = s.*row.verdict;
    Flag& done = s.*row.done;
    const bool key = watch != Watch::QrScan;
    const bool mainWindow = s.InMainWindowMode();
    const Flag* lostFlag = row.lost != nullptr ? &(s.*row.lost) : nullptr;
    const char* byHandStatus =
        mainWindow && row.mainByHandStatus != nullptr ? row.mainByHandStatus : t.byHandStatus;
    const char* passedStatus =
        mainWindow && row.mainPassedStatus != nullptr ? row.mainPassedStatus : t.passedStatus;
    // The flow's keys pause 1 ms between polls.
    const pl::DWORD pauseMs = mainWindow && key ? 1 : row.pauseMs;
    // The flow's camera was lost: its texts, then the done flag the run
    // polls (the flow has no other way to end the wait).
    auto flowLost = [&] {
        ChannelLog(s, t.lost);
        MarkFailed(s, verdict);
        s.ListResult(t.lost, 0);
        s.StopCountdown(kKeyTimer);
        done = 1;
        return -1;
    };

    if (key) {
        s.m_bKeepTesting = 1;
    }
    StartTimer(s, kKeyTimer);
    // A press before this point is forgotten: only one after the thread's
    // start passes.
    if (key && !(watch == Watch::SyncKey && s.m_bUseTestDevice.load() != 0)) {
        s.ResetKeyStatus();
    }

    auto passed = [&] {
        s.ShowStatus(passedStatus);
        verdict = 0;
        s.StopCountdown(kKeyTimer);
        s.ListResult(t.passed, 1);
    };
    bool decided = false;
    for (;;) {
        if (mainWindow) {
            if (MainWindowLost(s, lostFlag)) {
                return flowLost();
            }
        } else if (done.load() != 0 || s.m_bTestRunning.load() == 0) {
            ChannelLog(s, t.lost);
            MarkFailed(s, verdict);
            s.ListResult(t.lost, 0);
            if (s.m_bTestRunning.load() == 0) {
                ChannelLog(s, t.gone);
            }
            s.StopCountdown(kKeyTimer);
            return -1;
        }
        if (s.m_nCountdown.load() < 0) {
            break;
        }
        if (key && s.m_bKeepTesting.load() == 0) {
            MarkFailed(s, verdict);
            s.ShowStatus(byHandStatus);
            if (watch == Watch::SyncKey) {
                ChannelLog(s, t.byHand);
            } else {
                s.ListResult(t.byHand, 0);
            }
            s.StopCountdown(kKeyTimer);
            decided = true;
            break;
        }
        int rc = Poll(s, watch);
        if (rc != 0 && watch == Watch::ResetKey && Missing(rc)) {
            // A camera without the factory key interface: the older one.
            rc = s.GetKeyPressStatus("Reset");
            if (rc != 0 && Missing(rc)) {
                s.ShowStatus(t.failedStatus);
                MarkFailed(s, verdict);
                s.StopCountdown(kKeyTimer);
                s.ListResult(t.failed, 0);
                decided = true;
                break;
            }
        }
        if (rc == 0) {
            passed();
            decided = true;
            break;
        }
        if (key && watch != Watch::ResetKey && (rc == 404 || rc == 401)) {
            s.ShowStatus(t.failedStatus);
            ChannelLog(s, t.failed);
            MarkFailed(s, verdict);
            s.StopCountdown(kKeyTimer);
            s.ListResult(t.failed, 0);
            decided = true;
            break;
        }
        if (watch == Watch::QrScan && rc == 404) {
            // The failure flags too: a camera must not pass with a failed
            // QR item.
            s.ShowStatus(t.failedStatus);
            MarkFailed(s, verdict);
            s.StopCountdown(kKeyTimer);
            s.ListResult(t.failed, 0);
            decided = true;
            break;
        }
        if (pauseMs != 0) {
            pl::Sleep(pauseMs);
        }
    }

    if (mainWindow && MainWindowLost(s, lostFlag)) {
        return flowLost();
    }
    if (!mainWindow && done.load() != 0) {
        ChannelLog(s, t.lost);
        MarkFailed(s, verdict);
        s.ListResult(t.lost, 0);
        ChannelLog(s, t.ended);
        s.StopCountdown(kKeyTimer);
        return -1;
    }
    if (!decided && s.m_nCountdown.load() < 0) {
        MarkFailed(s, verdict);
        if (s.m_nCountdown.load() == -2) {
            ChannelLog(s, t.stopped);
            s.StopCountdown(kKeyTimer);
            if (mainWindow) {
                done = 1;
            }
            return -1;
        }
        s.ShowStatus(t.timeUpStatus);
        s.ListResult(t.timeUp, 0);
        s.StopCountdown(kKeyTimer);
    }
    done = 1;
    if (!mainWindow) {
        ChannelLog(s, t.ended);
    }
    return 0;
}

void ClearReference(S& s) {
    s.m_dGsensorReference = {};
}

// The main window's PIR step: the triggers the flow counts (nothing in the
// flow resets or feeds the count here), [IPCChecParam] iAutoCheckPIR ends
// the wait after the fourth trigger, otherwise the operator's next-item
// button does; any trigger passes.
int WaitPirTriggersInMainWindow(S& s) {
    using Control = SessionOutput::Control;
    s.Output().EnableControl(Control::NextItemButton, true);
    s.Output().SetControlText(Control::PirText, "PIR:");
    s.m_bKeepTesting = 1;
    const bool automatic = cfg::ReadInt(cfg::IPCChecParam::iAutoCheckPIR, cfg::kMainWnd) != 0;
    StartTimer(s, kPirTimer);
    auto finish = [&s](int result) {
        s.Output().EnableControl(Control::NextItemButton, false);
        s.m_bPIRDone = 1;
        return result;
    };
    for (;;) {
        if (MainWindowLost(s, &s.m_bPIRLost)) {
            ChannelLog(s, "人体感应器线程结束");
            MarkFailed(s, s.m_nPIRResult);
            s.StopCountdown(kPirTimer);
            return finish(-1);
        }
        if (s.m_nCountdown.load() < 0) {
            break;
        }
        if (automatic ? s.m_nPIRTriggerCount.load() > 3 : s.m_bKeepTesting.load() == 0) {
            break;
        }
        pl::Sleep(1000);
    }
    s.StopCountdown(kPirTimer);
    const int count = s.m_nPIRTriggerCount.load();
    if (count >= 1) {
        s.ShowStatus("\r\n人体感应器检测合格，当前触发次数： " + std::to_string(count));
        s.Log("人体感应器检测合格，当前触发次数：" + std::to_string(count));
        s.m_nPIRResult = 0;
    } else {
        MarkFailed(s, s.m_nPIRResult);
        if (s.m_nCountdown.load() < 0 && s.m_nCountdown.load() != -2) {
            s.ShowStatus("\r\n人体感应器检测超时");
        }
    }
    return finish(0);
}

}  // namespace

int CDevTestSession::WaitResetKey() {
    return RunWatch(*this, Watch::ResetKey);
}

int CDevTestSession::WaitSyncKey() {
    return RunWatch(*this, Watch::SyncKey);
}

int CDevTestSession::WaitRecordKey() {
    return RunWatch(*this, Watch::RecordKey);
}

int CDevTestSession::WaitCallKey() {
    return RunWatch(*this, Watch::CallKey);
}

int CDevTestSession::WaitQrScan() {
    return RunWatch(*this, Watch::QrScan);
}

int CDevTestSession::WaitGSensor() {
    const bool mainWindow = InMainWindowMode();
    m_bKeepTesting = 1;
    StartTimer(*this, kKeyTimer);
    auto end = [this] {
        StopCountdown(kKeyTimer);
        ClearReference(*this);
    };
    // The flow's camera was lost: failed, and the done flag the run polls.
    auto flowLost = [&] {
        MarkFailed(*this, m_nGSensorResult);
        end();
        m_bGSensorDone = 1;
        return -1;
    };
    bool decided = false;
    for (;;) {
        if (mainWindow) {
            if (MainWindowLost(*this, &m_bGSensorLost)) {
                return flowLost();
            }
        } else if (m_bGSensorDone.load() != 0 || m_bTestRunning.load() == 0) {
            MarkFailed(*this, m_nGSensorResult);
            end();
            if (m_bTestRunning.load() == 0) {
                ChannelLog(*this, "设备断开，已提前结束 G-Sensor测试线程");
            }
            return -1;
        }
        if (m_nCountdown.load() < 0) {
            break;
        }
        if (m_bKeepTesting.load() == 0) {
            ShowStatus("\r\nG-Sensor检测失败,人工终止");
            ChannelLog(*this, "G-Sensor检测失败,人工终止");
            MarkFailed(*this, m_nGSensorResult);
            end();
            decided = true;
            break;
        }
        // 0: all three angles moved by at least 10 from the reference.
        if (GetGsensorAngles() == 0) {
            ShowStatus("\r\nG-Sensor检测合格");
            ChannelLog(*this, "G-Sensor检测合格");
            m_nGSensorResult = 0;
            end();
            decided = true;
            break;
        }
    }
    if (mainWindow && MainWindowLost(*this, &m_bGSensorLost)) {
        return flowLost();
    }
    if (!mainWindow && m_bGSensorDone.load() != 0) {
        MarkFailed(*this, m_nGSensorResult);
        end();
        ChannelLog(*this, "已正常结束 G-Sensor测试线程");
        return -1;
    }
    if (!decided && m_nCountdown.load() < 0) {
        MarkFailed(*this, m_nGSensorResult);
        if (m_nCountdown.load() == -2) {
            ChannelLog(*this, "测试G-Sensor时网络断开");
            end();
            if (mainWindow) {
                m_bGSensorDone = 1;
            }
            return -1;
        }
        ShowStatus("\r\nG-Sensor检测超时，检测失败");
        ChannelLog(*this, "G-Sensor检测超时，检测失败");
        end();
    }
    ClearReference(*this);  // before the done flag: the item may look at once
    m_bGSensorDone = 1;
    if (!mainWindow) {
        ChannelLog(*this, "已正常结束 G-Sensor测试线程");
    }
    return 0;
}

int CDevTestSession::WaitPirTriggers() {
    if (InMainWindowMode()) {
        return WaitPirTriggersInMainWindow(*this);
    }
    m_bKeepTesting = 1;
    m_nPIRTriggerCount = 0;
    const bool automatic = cfg::ReadInt(cfg::IPCChecParam::iAutoCheckPIR, cfg::kSession) != 0;
    const int needed = cfg::ReadPIRStandardTime();
    WriteSessionLog(m_nWndIndex, "PIR标准合格触发次数：" + std::to_string(needed) + " 次");
    StartTimer(*this, kPirTimer);
    for (;;) {
        if (m_bPIRDone.load() != 0 || m_bTestRunning.load() == 0) {
            ChannelLog(*this, "人体感应器线程结束");
            MarkFailed(*this, m_nPIRResult);
            ListResult("人体感应器检测超时", 0);
            if (m_bTestRunning.load() == 0) {
                ChannelLog(*this, "设备断开，已提前结束 人体感应器(PIR)测试线程");
            }
            StopCountdown(kPirTimer);
            return -1;
        }
        if (m_nCountdown.load() < 0) {
            break;
        }
        if (automatic ? m_nPIRTriggerCount.load() >= needed : m_bKeepTesting.load() == 0) {
            break;
        }
        pl::Sleep(1000);
    }
    StopCountdown(kPirTimer);
    const int count = m_nPIRTriggerCount.load();
    if (count < needed) {
        MarkFailed(*this, m_nPIRResult);
        if (m_nCountdown.load() == -2) {
            return -1;
        }
        if (m_nCountdown.load() < 0) {
            ShowStatus("\r\n人体感应器检测超时");
            ListResult("人体感应器检测超时", 0);
        }
    } else {
        ShowStatus("\r\n人体感应器检测合格，当前触发次数： " + std::to_string(count));
        ListResult("人体感应器检测合格", 1);
        WriteSessionLog(m_nWndIndex, "人体感应器检测合格，当前触发次数：" + std::to_string(count));
        m_nPIRResult = 0;
    }
    m_bPIRDone = 1;
    ChannelLog(*this, "已正常结束 人体感应器(PIR)测试线程");
    return 0;
}
