// The session's lifecycle: start, stop, countdowns (see
// session/devtestsession.h; the identity read is in identityread.cpp).
//
// Threads: StartTest and StopTest run on the window's connection thread;
// the test thread (SessionTestThreadProc) runs RunDeviceTest and the run;
// OnCountdownTimer runs on the GUI thread through the window's timer. They
// meet only through the session's flags.
#include <unistd.h>

#include <cstring>
#include <memory>

#include "common/devmnger.h"
#include "common/devsearchinfo.h"
#include "common/httpauth.h"
#include "common/logfile.h"
#include "common/previewcell.h"
#include "common/ptzrequests.h"
#include "pl/thread.h"
#include "pl/time.h"
#include "pl/usermessage.h"
#include "production/sessionfields.h"
#include "production/snlog.h"
#include "session/deviceinfo.h"
#include "session/devtestsession.h"
#include "session/mainwindowflow.h"
#include "session/prompts.h"
#include "session/ptzwait.h"
#include "session/sessionoutput.h"
#include "session/testdevice.h"
#include "settings/stationini.h"

struct SessionStartRecord {
    CDevTestSession* session = nullptr;
    SDevSearchInfo record{};
};

namespace {

// Waits until no thread counted in `live` runs, at most `rounds` rounds of
// a little over 10 ms. pl::Sleep moves a manual clock when called from its
// driving thread, so workers parked in a wait on it wake up too; a thread
// in a request waits in real time, so real time passes as well.
void WaitForNoThreads(const std::atomic<int>& live, int rounds) {
    for (int i = 0; i < rounds && live.load() > 0; ++i) {
        pl::Sleep(10);
        ::usleep(1000);
    }
}

// The port of the search record when it is a port number, else "".
std::string RecordPort(const SDevSearchInfo& r) {
    const std::string port(r.szHttpPort, strnlen(r.szHttpPort, sizeof r.szHttpPort));
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != port.npos) {
        return {};
    }
    const int value = std::stoi(port);
    return value > 0 && value <= 65535 ? port : std::string();
}

std::string Field(const char* field, size_t width) {
    return std::string(field, strnlen(field, width));
}

}  // namespace

// Runs the test of one connection; owns its start record.
static void SessionTestThreadProc(std::unique_ptr<SessionStartRecord> start) {
    start->session->RunDeviceTest(&start->record);
}

int CDevTestSession::StartTest(const SDevSearchInfo* record, int /*deviceTypeIndex*/) {
    if (m_bSettingOpen.load() == 1) {
        return -1;
    }
    ResetRunNotices();
    m_nStartTestCalls.fetch_add(1);
    m_nStopsAtStart = m_nStopCalls.load();
    auto start = std::make_unique<SessionStartRecord>();
    start->session = this;
    const bool haveRecord = record != nullptr;
    if (haveRecord) {
        start->record = *record;
    }
    SessionStartRecord* raw = start.release();
    // Marked before the thread exists, so the connection thread can never
    // see the window idle between this call and the thread's first step.
    m_bHaveTestFuncRun = 1;
    const bool started = StartOwnWorker("SessionTest", [raw, haveRecord, this] {
        std::unique_ptr<SessionStartRecord> own(raw);
        if (haveRecord) {
            SessionTestThreadProc(std::move(own));
        } else {
            RunDeviceTest(nullptr);
        }
    });
    if (!started) {
        m_bHaveTestFuncRun = 0;
        delete raw;
        return -1;
    }
    return 0;
}

int CDevTestSession::RunDeviceTest(const SDevSearchInfo* record) {
    const int retests = m_nRetestStarts.load();
    // The main window shows the run in its own boxes and buttons.
    IMainWindowFlow* flow = InMainWindowMode() ? MainWindowFlow() : nullptr;
    if (flow != nullptr) {
        flow->SetResult("测试中...", 0);
        Output().SetControlText(SessionOutput::Control::DeviceIdBox, "");
        Output().SetControlText(SessionOutput::Control::VersionBox, "");
        EnableRunButtons(false, false);
    }
    if (WaitForLastCamerasStepThreads() && !InMainWindowMode()) {
        m_bHaveTestFuncRun = 0;  // the window has left this camera meanwhile
        return 0;
    }
    m_bTestRunning = 1;
    m_bHaveTestFuncRun = 1;

    // The check-code gate: once per multiple of nRemindQTY passed today.
    const int passed = m_nPassedToday.load();
    if (bRecordIDBelong != 0 && nRemindQTY > 0 && passed > 0 && passed % nRemindQTY == 0) {
        const int last = cfg::ReadInt(cfg::NewParam::nLastQTYForPassWin, cfg::kSession);
        if (last != passed) {
            CheckCodePromptArgs args;
            args.window = m_nWndIndex;
            args.makerName = m_sMakerName;
            args.makerCode = m_sMakerCode;
            args.dealerName = m_sDealerName;
            args.dealerCode = m_sDealerCode;
            const int answer = ShowCheckCodePrompt(args);
            if (answer != pl::IDOK || m_bTestRunning.load() == 0) {
                m_bHaveTestFuncRun = 0;
                m_bTestRunning = 0;
                return 0;
            }
            cfg::WriteInt(cfg::NewParam::nLastQTYForPassWin, passed);
        }
    }
    if (flow != nullptr && (iDeviceTypeIndex == 1 || iDeviceTypeIndex == 2)) {
        flow->EnableValidAreaControls(iDeviceTypeIndex == 1);
    }
    if (record == nullptr) {
        m_bHaveTestFuncRun = 0;
        return -2;
    }

    // The main window never takes the record's port: its own port text
    // (empty: the default HTTP port) stays.
    const std::string port = InMainWindowMode() ? std::string() : RecordPort(*record);
    const std::string address = Field(record->szIpAddr, sizeof record->szIpAddr);
    SetDeviceAddress(address, port.empty() ? DevPort : port);
    m_sSearchMac = Field(record->szMac, sizeof record->szMac);
    m_sDevModel = Field(record->szDeviceModel, sizeof record->szDeviceModel);
    m_sWiredMac = m_sSearchMac;
    const char* caps[14] = {record->spLte,       record->spWifiPair,  record->spSoundPair,
                            record->spQRPair,    record->spFisheye,   record->spLinkvisual,
                            record->spOneNet,    record->spMatchCode, record->spLimitMatch,
                            record->spMultiNet,  record->spWiFi5,     record->spCloudSim,
                            record->spAPNQRPair, record->spBlueTooth};
    // The main window copies the first nine capability texts only.
    const size_t copied = InMainWindowMode() ? 9 : 14;
    for (size_t i = 0; i < copied; ++i) {
        m_sCapability[i] = Field(caps[i], 16);
    }
    m_sWirelessMac.clear();

    if (InMainWindowMode()) {
        if (flow != nullptr) {
            flow->ShowCurrentAddress("当前设备IP::" + address);
            flow->ReloadTestConfig();
        }
    } else {
        LoadValidAreaConfig(1);
    }
    GetDeviceTypeText();

    m_sDevSerial.clear();
    // The label ID belongs to one camera: a print that names none (or a
    // label check without a print) must not compare this camera's label
    // with the last one's.
    m_sLabelId.clear();
    // Nor may the rest of the last camera's identity stand for this one: a
    // reply without a firmware version leaves the version empty (the version
    // item then fails instead of judging the last camera's), the old clock
    // interface is taken only when this camera's model asks for it, and a
    // chip reply without "DeviceID" puts no earlier serial on this label.
    m_sFirmwareVersion.clear();
    m_bRtcOldInterface = 0;
    m_sChipSerial.clear();
    const std::string type = Field(record->szDeviceType, sizeof record->szDeviceType);
    m_bIsGateway = type == "GATEWAY" ? 1 : 0;
    m_bIsRepeater = type == "REPEATER" ? 1 : 0;
    if (!InMainWindowMode()) {
        Log(std::string("gateway设备：") + (m_bIsGateway ? "是" : "否"));
        Log(std::string("repeater设备：") + (m_bIsRepeater ? "是" : "否"));
    }

    const std::string version = Field(record->szSoftwareVersion, sizeof record->szSoftwareVersion);
    if (UseGatewayTestDevice(version, type)) {
        m_bUseTestDevice = 1;
        FetchGatewayInfoAndRun();
    } else {
        m_bUseTestDevice = 0;
        FetchDeviceInfoAndRun();
    }
    // A failed finish that started a retest leaves the window to it.
    if (m_nRetestStarts.load() == retests) {
        m_bHaveTestFuncRun = 0;
    }
    return 0;
}

int CDevTestSession::StopTest(int, int) {
    if (IPreviewCell* cell = Cell()) {
        cell->KillSessionTimer(1);
    }
    m_nStopCalls.fetch_add(1);
    m_nCountdown = -2;
    m_bKeepTesting = 1;
    m_bTestEnabled = 0;
    m_bResetKeyDone = 1;
    m_bCallKeyDone = 1;
    m_bPIRDone = 1;
    m_bIrCutDone = 1;
    m_bAudioDone = 1;
    m_bTestStarted = 0;
    if (m_bUseTestDevice.load() != 0) {
        DeleteTestDevice();
        m_bUseTestDevice = 0;
    }
    return 1;
}

// --- countdowns
// -----------------------------------------------------------------------------------

void CDevTestSession::StartCountdown(int id, int seconds) {
    m_nCountdown = seconds;
    if (iTestMode == 0) {
        if (InMainWindowMode()) {
            Output().CountdownTimer(id, true);
        } else if (IPreviewCell* cell = Cell()) {
            cell->StartSessionTimer(id);
        }
    }
}

void CDevTestSession::StopCountdown(int id) {
    if (InMainWindowMode()) {
        Output().CountdownTimer(id, false);
    } else if (IPreviewCell* cell = Cell()) {
        cell->KillSessionTimer(id);
    }
}

void CDevTestSession::OnCountdownTimer(int id) {
    if (id < 0 || id > 2) {
        return;
    }
    IPreviewCell* cell = Cell();
    if (m_bTestRunning.load() == 0 && cell != nullptr) {
        cell->KillSessionTimer(id);
    }
    if (iTestMode == 0) {
        if (m_nCountdown.load() >= 0) {
            m_nCountdown.fetch_sub(1);
        } else if (cell != nullptr) {
            cell->KillSessionTimer(id);
        }
    }
}

// --- the pan/tilt wait thread
// ----------------------------------------------------------------------

int CDevTestSession::SetPtzTestDone() {
    m_bYTWaitEnded = 1;
    return 1;
}

bool CDevTestSession::StartOwnWorker(const char* name, std::function<void()> body) {
    m_nLiveThreads.fetch_add(1);
    const bool started = pl::StartWorker(name, [this, body = std::move(body)] {
        body();
        m_nLiveThreads.fetch_sub(1);
    });
    if (!started) {
        m_nLiveThreads.fetch_sub(1);
    }
    return started;
}

int CDevTestSession::StartPtzWaitThread() {
    // A step thread too: its end must never end the next camera's wait.
    m_nLiveStepThreads.fetch_add(1);
    const bool started = StartOwnWorker("PtzWait", [this] {
        // One pass: the mode decides; the panel's check marks mode 2 done.
        std::string ip, port;
        GetDeviceAddress(ip, port);
        PtzRequests requests;
        if (IPreviewCell* cell = Cell()) {
            RunPtzWait(DevMnger().GetPtzMode(), requests, *cell, ip, port,
                       [this] { SetPtzTestDone(); });
        }
        m_nLiveStepThreads.fetch_sub(1);
    });
    if (!started) {
        m_nLiveStepThreads.fetch_sub(1);
    }
    return started ? 1 : 0;
}

bool CDevTestSession::WaitForLastCamerasStepThreads() {
    // A step thread of the last camera ends soon after it was lost: as soon
    // as it sees no camera under test, at the latest when its requests to
    // the lost camera run out of time. Until then this camera is not marked
    // under test, nor are its flags and verdicts set up: that thread would
    // otherwise poll this camera beside this camera's own thread and write
    // its verdicts and done flags. Bounded well beyond a request's time-out.
    if (m_nLiveStepThreads.load() == 0) {
        return false;
    }
    Log("等待上一台设备的检测线程结束");
    WaitForNoThreads(m_nLiveStepThreads, 3000);
    return m_nStopCalls.load() != m_nStopsAtStart.load();
}

void CDevTestSession::WaitForOwnThreads() {
    // The window destroys its session at exit; threads of the session that
    // still run must not outlive it. They end on their own (the window has
    // cleared m_bTestRunning); wait in real time, bounded.
    WaitForNoThreads(m_nLiveThreads, 10000);
}
