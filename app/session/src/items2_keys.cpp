// Items the operator acts on while a countdown runs (steps 18, 20-22, 25,
// 38 and 39 of the run and the retest): the motion sensor, the record,
// sync and talk keys, the G-sensor, the QR scan and the reset key.
//
// Each runs on the session's test thread: it sets the countdown and its done
// flag, starts its step thread (stepthreads_keys.cpp), which decides the
// verdict, and waits for the done flag while the camera stays connected.
// A step thread that cannot be started fails its item (verdict 1, failure
// flag, a failed-list line), so no camera passes an item that never ran.
#include <string>

#include "common/devmnger.h"
#include "common/logfile.h"
#include "common/previewcell.h"
#include "items.h"
#include "pl/sync.h"
#include "session/devtestsession.h"
#include "session/prompts.h"
#include "settings/stationini.h"

namespace qvsession::items {
namespace {

using S = CDevTestSession;
using Flag = S::Flag;

void ChannelLog(const S& s, const char* text) {
    WriteChannelLog(s.m_nWndIndex, text);
}

// The orange prompt line at the bottom of the picture.
void Prompt(S& s, const char* text) {
    if (IPreviewCell* cell = s.Cell()) {
        cell->AddOverlayResult(text, 2);
    }
}

// How an item leaves when the camera is gone; the run then shows the
// status exit's text and runs the failed finish.
enum class Exit { Overlay, Status, Silent };

StepEnd Leave(S& s, Exit exit) {
    if (exit == Exit::Overlay) {
        s.ListResult("网络断开，检测退出", 0);
    }
    return StepEnd::LinkLost;
}

// The countdown an item starts with. A time-out set below zero is a time
// already up: -1, never -2, which the step thread takes for a stop and
// leaves without its done flag, so the item would wait for the camera's
// loss.
int CountdownStart(int seconds) {
    return seconds < -1 ? -1 : seconds;
}

// A failed start of a step thread: the item fails at once.
void ThreadNotStarted(S& s, Flag& verdict, Flag& done) {
    verdict = 1;
    done = 1;
    s.MarkItemFailed();
}

// --- the motion sensor ---------------------------------------------------------------------

StepEnd Pir(S& s) {
    const bool retest = Retesting(s);
    const Exit exit = retest ? Exit::Silent : Exit::Overlay;
    if (s.bPIR == 1) {
        if (s.m_bTestRunning.load() == 0) {
            return Leave(s, exit);
        }
        s.m_bPIRDone = 0;
        s.ShowStatus("\r\n开始检测人体感应器，请进行触发...");
        ChannelLog(s, retest ? "开始检测人体感应器" : "开始检测人体感应器，请进行触发...");
        s.m_nCountdown = CountdownStart(s.iPIRTimeout);
        if (!s.StartStepThread(StepThread::Pir)) {
            s.ShowStatus("创建人体感应器线程失败\n");
            ChannelLog(s, "创建人体感应器线程失败");
            s.ListResult("创建人体感应器线程失败", 0);
            ThreadNotStarted(s, s.m_nPIRResult, s.m_bPIRDone);
        }
    } else {
        s.m_bPIRDone = 1;
    }
    return WaitDone(s, s.m_bPIRDone, retest ? 20 : 500) ? StepEnd::Done : Leave(s, exit);
}

// --- the four keys -------------------------------------------------------------------------

enum class Key { Record, Sync, Call, Reset };

struct KeyItem {
    Key key;
    StepThread thread;
    Flag S::*verdict;
    Flag S::*done;
    int S::*timeout;
    const char* name;  // 录像键, 对码键, ...
};

const KeyItem kKeys[] = {
    {Key::Record, StepThread::RecordKey, &S::m_nRecKeyResult, &S::m_bRecKeyDone, &S::iRecKeyTimeout,
     "录像键"},
    {Key::Sync, StepThread::SyncKey, &S::m_nMCKeyResult, &S::m_bMCKeyDone, &S::iMCKeyTimeout,
     "对码键"},
    {Key::Call, StepThread::CallKey, &S::m_nCallKeyResult, &S::m_bCallKeyDone, &S::iCallKeyTimeout,
     "通话键"},
    {Key::Reset, StepThread::ResetKey, &S::m_nResetKeyResult, &S::m_bResetKeyDone,
     &S::iResetKeyTimeout, "复位键"},
};

// Record, talk and reset keys run for the switch value 1; the sync key for
// any value but 0.
bool KeySwitchOn(const S& s, Key key) {
    switch (key) {
        case Key::Record:
            return s.bRecKey == 1;
        case Key::Sync:
            return s.bMCKey != 0;
        case Key::Call:
            return s.bCallKey == 1;
        case Key::Reset:
            return s.bResetKey == 1;
    }
    return false;
}

void KeyStartTexts(S& s, const KeyItem& k, bool retest) {
    const std::string press = std::string("请按一下") + k.name + "等待程序检测...";
    switch (k.key) {
        case Key::Record:
            s.ShowStatus("开始检测录像键:");
            ChannelLog(s, "开始检测录像键");
            break;
        case Key::Sync:
            s.ShowStatus(retest ? "\r\n开始检测对码键:" : "开始检测对码键:");
            ChannelLog(s, retest ? "开始检测对码键" : "_CHECKDLG_Warn_TestSyncKey");
            break;
        case Key::Call:
            s.ShowStatus("\r\n开始检测通话键:");
            ChannelLog(s, "开始检测通话键");
            break;
        case Key::Reset:
            s.ShowStatus("开始检测复位键");
            Prompt(s, press.c_str());
            ChannelLog(s, press.c_str());
            return;
    }
    s.ShowStatus(press);
    Prompt(s, press.c_str());
    ChannelLog(s, press.c_str());
}

void KeyThreadFailed(S& s, const KeyItem& k, bool retest) {
    const std::string text = std::string("创建") + k.name + "线程失败";
    // The talk key, and the record and sync keys in the retest, end the
    // status text with a line break.
    const bool lineBreak =
        k.key == Key::Call || (retest && (k.key == Key::Record || k.key == Key::Sync));
    s.ShowStatus(lineBreak ? text + "\n" : text);
    if (k.key != Key::Reset) {
        ChannelLog(s, text.c_str());
    }
    s.ListResult(text, 0);
    ThreadNotStarted(s, s.*k.verdict, s.*k.done);
}

StepEnd RunKey(S& s, const KeyItem& k) {
    const bool retest = Retesting(s);
    Flag& done = s.*k.done;
    // The camera check before the start and the wait's exit.
    Exit before = Exit::Overlay;
    Exit wait = Exit::Overlay;
    if (retest && (k.key == Key::Record || k.key == Key::Reset)) {
        before = Exit::Silent;
        wait = k.key == Key::Record ? Exit::Silent : Exit::Overlay;
    }
    if (KeySwitchOn(s, k.key)) {
        if (s.m_bTestRunning.load() == 0) {
            return Leave(s, before);
        }
        done = 0;
        s.m_nCountdown = CountdownStart(s.*k.timeout);
        KeyStartTexts(s, k, retest);
        if (!s.StartStepThread(k.thread)) {
            KeyThreadFailed(s, k, retest);
        }
    } else {
        done = 1;
    }
    if (WaitDone(s, done, 20)) {
        return StepEnd::Done;
    }
    if (k.key == Key::Reset) {
        s.m_bResetKeyDone = 1;
        if (!retest) {
            ChannelLog(s, "复位键测试 - 网络断开，检测退出");
        }
    }
    return Leave(s, wait);
}

template <Key key>
StepEnd KeyStep(S& s) {
    for (const KeyItem& k : kKeys) {
        if (k.key == key) {
            return RunKey(s, k);
        }
    }
    return StepEnd::Done;
}

// --- the G-sensor --------------------------------------------------------------------------

StepEnd GSensor(S& s) {
    const bool retest = Retesting(s);
    // The run read the switch at its start, the retest reads it again.
    const bool on = retest ? cfg::ReadInt(cfg::NewParam::bTestGSensor, cfg::kSession) != 0
                           : s.bGSensor.load() != 0;
    if (on) {
        if (s.m_bTestRunning.load() == 0) {
            return Leave(s, Exit::Overlay);
        }
        s.m_bGSensorDone = 0;
        s.m_nCountdown = 15;
        if (retest) {
            s.ShowStatus("\r\n开始测试G-Sensor，请转动设备进行检测");
        } else {
            s.ShowStatus("开始测试G-Sensor，请转动设备进行检测");
            Prompt(s, "开始测试G-Sensor，请转动设备进行检测");
            ChannelLog(s, "开始测试G-Sensor，请转动设备进行检测");
        }
        if (!s.StartStepThread(StepThread::GSensor)) {
            s.ShowStatus("创建G-Sensor线程失败");
            s.ListResult("创建G-Sensor线程失败", 0);
            ThreadNotStarted(s, s.m_nGSensorResult, s.m_bGSensorDone);
        }
    } else {
        s.m_bGSensorDone = 1;
    }
    if (!WaitDone(s, s.m_bGSensorDone, 20)) {
        return Leave(s, retest ? Exit::Status : Exit::Overlay);
    }
    if (on && !retest) {
        if (s.m_nGSensorResult.load() == 0) {
            s.ListResult("G-Sensor检测合格", 1);
        } else {
            s.ListResult("G-Sensor检测失败", 0);
        }
    }
    return StepEnd::Done;
}

// --- the QR scan ---------------------------------------------------------------------------

// The scanning marks of the four windows and the shared QR window change
// together: a window that ends its scan must not hide the window another
// has just shown.
pl::CriticalSection g_qrWindowLock;

void BeginScanning(S& s) {
    pl::Lock guard(g_qrWindowLock);
    s.DevMnger().SetChannelFlag(s.m_nWndIndex, true);
    ShowQrCodeWindow(true);
}

void EndScanning(S& s) {
    pl::Lock guard(g_qrWindowLock);
    s.DevMnger().SetChannelFlag(s.m_nWndIndex, false);
    if (!s.DevMnger().AnyChannelFlag()) {
        ShowQrCodeWindow(false);
    }
}

void QrFailed(S& s, const char* text) {
    s.m_bScanCodeDone = 1;
    s.MarkItemFailed();
    s.m_nScanCodeResult = 1;
    s.ShowStatus(text);
    s.ListResult(text, 0);
}

StepEnd QrScan(S& s) {
    const bool retest = Retesting(s);
    const bool on = s.bScanCode == 1;
    if (!on) {
        s.m_bScanCodeDone = 1;
        // A failed scan of a switch turned to another value meanwhile still
        // gives its window's scanning mark back.
        if (retest) {
            EndScanning(s);
        }
        return WaitDone(s, s.m_bScanCodeDone, 20) ? StepEnd::Done : Leave(s, Exit::Overlay);
    }
    s.m_bScanCodeDone = 0;
    if (!s.SetProductionTestMode("{\"R/ProductionTest\":\"ON\"}")) {
        QrFailed(s, "打开二维码产测模式失败");
    } else {
        BeginScanning(s);
        s.m_nCountdown = CountdownStart(s.iScanCodeTimeout);
        s.ShowStatus("开始检测扫码");
        Prompt(s, "请扫码等待程序检测...");
        ChannelLog(s, "请扫码等待程序检测...");
        if (!s.StartStepThread(StepThread::QrScan)) {
            QrFailed(s, "创建扫二维码线程失败");
        }
    }
    if (!WaitDone(s, s.m_bScanCodeDone, 20)) {
        s.m_bScanCodeDone = 1;
        EndScanning(s);  // the mark goes back on every path
        return Leave(s, Exit::Overlay);
    }
    if (!s.SetProductionTestMode("{\"R/ProductionTest\":\"OFF\"}")) {
        QrFailed(s, "关闭二维码产测模式失败");
    }
    EndScanning(s);
    return StepEnd::Done;
}

}  // namespace

void InstallKeyItems(CDevTestSession& session) {
    session.SetStepBody(18, Pir);
    session.SetStepBody(20, KeyStep<Key::Record>);
    session.SetStepBody(21, KeyStep<Key::Sync>);
    session.SetStepBody(22, KeyStep<Key::Call>);
    session.SetStepBody(25, GSensor);
    session.SetStepBody(38, QrScan);
    session.SetStepBody(39, KeyStep<Key::Reset>);
}

}  // namespace qvsession::items
