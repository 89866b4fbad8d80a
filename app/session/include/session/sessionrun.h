// session/sessionrun.h - what the session's lifecycle, checks and test run
// keep besides the fields of the session data: the per-run switches the run
// re-reads at every start, the step bodies of the run, and the finish hook.
//
// The step table of the run (testrun.cpp) is data: for each of the 44 steps
// its switch, its label in the result lists, whether it first checks the
// link, and its body. Bodies come with the item modules and are installed
// per session (SetStepBody, before the test thread starts); a step whose
// switch is on and that has no body fails its item with "<label>
// 测试项未实现", so an enabled item never ends "not run" and never lets a
// camera pass. A step without a label (lens type, capability set ...) and
// without a body is skipped.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/icmpping.h"

class CDevTestSession;

// Switches the run re-reads from Quorvex.ini at every start (those the
// session data does not hold already).
struct RunSettings {
    int bTest4G = 0, bOldDevice = 0, bSDVideoDel = 0, bSDFormat = 0, bUseExtendUID = 1,
        bLinkvisualDev = 0;
    int bOnOffModeWhiteLight = 1, bOpenFirstWhiteLight = 1, bOpenFirstIRedLight = 1,
        bIRMustToNightMode = 0, bOpenFirstAlarmLight = 1;
    int iSetCapabilities = 0, bSetPTZ = 0, bSupportPTZ = 0, bSetPTZ_H = 0, bSupportPTZ_H = 0,
        bSetPTZ_V = 0, bSupportPTZ_V = 0, bSetAF = 0, bSupportAF = 0, bSetPIR = 0, bSupportPIR = 0,
        bSetModel = 0;
    std::string NewModel;
    int bSetLight = 0, bSupportLight = 0, bSetIR = 0, bSupportIR = 0, bSetTwoTalk = 0,
        bSupportTwoTalk = 0, bCloudSim = 0, bSupportCloudSim = 0, bAPNQRPair = 0,
        bSupportAPNQRPair = 0;
    int bReleaseDate = 0;
    std::string ReleaseDate;
    int bBurnWMAC = 0;
    std::string WMacBatchNo;
    int lablePrintIndex = 0;
    // The main window's run reads these too.
    int bUploadICCIDIMEI = 1, bAllowSucReTest = 0;
    // The configuration-valid flag: nothing sets it invalid (yet), so every
    // run proceeds.
    int bConfigValid = 1;
};

// What a step body reports to the run.
enum class StepEnd {
    Done,      // the step wrote its verdict (or had nothing to judge)
    LinkLost,  // the camera went away while the step waited: the run ends
};
using StepBody = std::function<StepEnd(CDevTestSession&)>;

inline constexpr int kRunStepCount = 44;

// The session's step threads, one per thread procedure; each takes the
// session as its argument (the talk thread a TalkThreadArgs record, which it
// owns) and runs its body:
//   ResetKey       ResetKeyThreadProc         WaitResetKey
//   QrScan         QrScanThreadProc           WaitQrScan
//   RecordKey      RecordKeyThreadProc        WaitRecordKey
//   CallKey        CallKeyThreadProc          WaitCallKey
//   SyncKey        SyncKeyThreadProc          WaitSyncKey
//   GSensor        GSensorThreadProc          WaitGSensor
//   Pir            PirThreadProc              WaitPirTriggers
//   WifiModule     WifiModuleTestThreadProc   TestWifiModuleSignal
//   NetWifiModule  NetWifiModuleTestThreadProc TestNetWifiModuleSignal
//   IrCutPrompt    IrCutPromptThreadProc      RunIrCutPrompt
//   IrCutCycle     IrCutCycleThreadProc       CycleIrCutFilter
//   DovPicture     DovPictureTestThreadProc   RunDovPictureTest
// (the talk thread, TalkTestThreadProc with RunTalkTest, starts through
// ReplayAudio and the audio item).
enum class StepThread {
    ResetKey,
    QrScan,
    RecordKey,
    CallKey,
    SyncKey,
    GSensor,
    Pir,
    WifiModule,
    NetWifiModule,
    IrCutPrompt,
    IrCutCycle,
    DovPicture,
};

// The record a talk thread owns: its session and the sound file to play.
struct TalkThreadArgs {
    CDevTestSession* session = nullptr;
    std::string soundFile;
};

// Called once per finish with the session and whether it passed (tests,
// until the records and counters of the finish are built).
using FinishHook = std::function<void(CDevTestSession&, bool passed)>;
void SetFinishHook(FinishHook hook);

// The main window's retest runs the failed items of its own run again: the
// failed rows of its run's table, in the run's order, with the run's texts,
// threads and waits (CDevTestSession::RerunFailedMainWindowRows). Tests may
// stand in for the rows through this; false when the camera was lost and
// the flow finished it. nullptr: the run's own rows again.
using MainWindowRetestRows = std::function<bool(CDevTestSession&)>;
void SetMainWindowRetestRows(MainWindowRetestRows rows);

// The record the test thread owns: the session and a copy of the camera's
// search record.
struct SessionStartRecord;
