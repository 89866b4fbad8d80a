// Items of the picture and of the camera's moving and lighting parts, in the
// run and the retest: stitching (step 27), the valid area (32), pan/tilt
// (33), the infrared, white and alarm lights (34-36) and the battery-chip
// verdict (37).
//
// All run on the session's test thread; the operator decides most verdicts
// in prompts, whose callbacks write the verdict fields that the items poll.
// Every poll looks at the camera first: a lost camera ends the run through
// the exit each item names.
#include <cstdint>
#include <string>

#include "common/devmnger.h"
#include "common/logfile.h"
#include "common/previewcell.h"
#include "items.h"
#include "pl/time.h"
#include "session/devtestsession.h"
#include "session/mainwindowflow.h"
#include "session/prompts.h"
#include "settings/stationini.h"

namespace qvsession::items {
namespace {

using Flag = CDevTestSession::Flag;

bool Connected(const CDevTestSession& s) {
    return s.m_bTestRunning.load() != 0;
}

// The overlay exit: the failed list and the channel log; the run's step
// table then shows the status and runs the failed finish.
StepEnd OverlayExit(CDevTestSession& s) {
    s.ListResult("网络断开，检测退出", 0);
    return StepEnd::LinkLost;
}

// The orange line at the bottom of the picture, and the channel log.
void PromptLine(CDevTestSession& s, const char* text) {
    if (IPreviewCell* cell = s.Cell()) {
        cell->AddOverlayResult(text, 2);
    }
    WriteChannelLog(s.m_nWndIndex, text);
}

void StatusAndLog(CDevTestSession& s, const char* text) {
    s.ShowStatus(text);
    WriteChannelLog(s.m_nWndIndex, text);
}

// --- stitching ---------------------------------------------------------------------------------

StepEnd Stitching(CDevTestSession& s) {
    return s.RunStitchingStep() == 0 ? StepEnd::Done : StepEnd::LinkLost;
}

// --- valid area --------------------------------------------------------------------------------

// Nothing in the station calibrates the circle on its own, so the item
// waits a bounded time for a verdict and then fails with a clear text
// rather than until the camera is unplugged.
int ValidAreaTimeoutSeconds() {
    const int seconds = cfg::ReadInt(cfg::IPCChecParam::iValidAreaTimeout, cfg::kSession);
    return seconds < 1 ? 30 : seconds;
}

StepEnd ValidArea(CDevTestSession& s) {
    const bool retest = Retesting(s);
    if (!retest) {
        // Always, also without the calibration: the circle of this camera.
        s.m_ValidArea = ValidAreaCircle{};
        s.GetValidAreaParams();
    }
    if (s.iShowAreaIndex != 0) {
        return StepEnd::Done;
    }
    if (retest) {
        s.m_nValidAreaResult = -1;
    }
    s.ShowStatus("\r\n开始进行有效区域校正");
    WriteChannelLog(s.m_nWndIndex, "开始进行有效区域校正");
    const std::uint64_t limitMs = static_cast<std::uint64_t>(ValidAreaTimeoutSeconds()) * 1000;
    const pl::DWORD start = pl::GetTickCount();
    for (;;) {
        if (!Connected(s)) {
            // The run takes the status exit (the step table shows it).
            return retest ? OverlayExit(s) : StepEnd::LinkLost;
        }
        if (s.m_nValidAreaResult.load() != -1) {
            break;
        }
        if (static_cast<std::uint64_t>(pl::GetTickCount() - start) >= limitMs) {
            StatusAndLog(s, "有效区域校正超时，未收到校正结果");
            s.m_nValidAreaResult = 1;
            break;
        }
        pl::Sleep(1000);
    }
    if (s.m_nValidAreaResult.load() == 0) {
        StatusAndLog(s, "\r\n有效区域校正成功");
        if (retest) {
            s.ListResult("有效区域校正成功", 1);
        }
    } else {
        StatusAndLog(s, "\r\n有效区域校正失败");
        s.MarkItemFailed();
        if (retest) {
            s.ListResult("有效区域校正失败", 0);
        }
    }
    return StepEnd::Done;
}

// --- pan/tilt ----------------------------------------------------------------------------------

StepEnd PanTilt(CDevTestSession& s) {
    if (Retesting(s)) {
        s.m_nYTCtrlResult = -1;
    }
    // The manual test follows only an answer given in this item.
    s.m_bManualYTTest = 0;
    PromptLine(s, "开始检测云台控制");
    s.m_bYTWaitEnded = 0;
    if (s.InMainWindowMode()) {
        // The main window's row has no wait thread (it has no preview cell
        // to watch the camera turn in): the operator's answer follows.
        s.m_bYTWaitEnded = 1;
    } else if (s.StartPtzWaitThread() == 0) {
        s.m_bYTWaitEnded = 1;
        s.ListResult("云台测试任务建立失败", 0);
    }
    // A verdict that comes first ends the wait; the thread is not waited for.
    for (;;) {
        if (!Connected(s)) {
            return OverlayExit(s);
        }
        if (s.m_nYTCtrlResult.load() != -1) {
            break;
        }
        pl::Sleep(1000);
        if (s.m_bYTWaitEnded.load() != 0) {
            PromptLine(s, "云台测试结束");
            break;
        }
    }
    s.DevMnger().WaitFullScreenCancel(s.m_nWndIndex);
    PromptLine(s, "请确认云台测试结果");
    ShowPtzResultPrompt(s);
    if (s.m_bManualYTTest.load() != 0) {
        PromptLine(s, "开始人工测试云台...");
        ShowPtzTestDialog(s, 0, 0);
    }
    const int verdict = s.m_nYTCtrlResult.load();
    if (verdict == 0) {
        StatusAndLog(s, "云台控制测试成功");
        s.ListResult("云台控制测试成功", 1);
    } else if (verdict == 1) {
        StatusAndLog(s, "云台控制测试失败");
        s.MarkItemFailed();
        s.ListResult("云台控制测试失败", 0);
    }
    return StepEnd::Done;
}

// --- lights ------------------------------------------------------------------------------------

struct LightRow {
    const char* kind;   // the dialog's light kind
    const char* mark;   // the manual-pass mark
    const char* start;  // status at the start
    const char* passed;
    const char* failed;
    Flag CDevTestSession::*verdict;
};

const LightRow kInfrared{"InfraRedLight",  "IRLight",
                         "开始检测红外灯", "红外灯检测合格",
                         "红外灯检测失败", &CDevTestSession::m_nInfraRedLightResult};
const LightRow kWhite{"WhiteLight",     "WLight",         "开始检测白光灯",
                      "白光灯检测合格", "白光灯检测失败", &CDevTestSession::m_nWhiteLightResult};
const LightRow kAlarm{"AlarmLight",     "ARLight",        "开始检测报警灯",
                      "报警灯检测合格", "报警灯检测失败", &CDevTestSession::m_nAlarmLightResult};

LightPromptArgs ArgsFor(const CDevTestSession& s, const LightRow& row) {
    LightPromptArgs args;
    args.lightKind = row.kind;
    if (&row == &kInfrared) {
        args.onOffMode = true;
        args.lightFirst = s.m_run.bOpenFirstIRedLight != 0;
        args.irCutSwitch = s.m_run.bIRMustToNightMode != 0 ? 1 : 0;
    } else if (&row == &kWhite) {
        args.onOffMode = s.m_run.bOnOffModeWhiteLight != 0;
        args.lightFirst = s.m_run.bOpenFirstWhiteLight != 0;
    } else {
        args.onOffMode = true;
        args.lightFirst = s.m_run.bOpenFirstAlarmLight != 0;
    }
    return args;
}

StepEnd Light(CDevTestSession& s, const LightRow& row) {
    const bool retest = Retesting(s);
    const bool infrared = &row == &kInfrared;
    Flag& verdict = s.*row.verdict;
    if (retest) {
        verdict = -1;
    }
    if (retest && !infrared) {
        // The retest of the white and alarm lights prepares before the status.
        s.SetManualVerdict(row.mark, false);
        s.DevMnger().WaitFullScreenCancel(s.m_nWndIndex);
        s.ShowStatus(row.start);
    } else {
        s.ShowStatus(row.start);
        s.SetManualVerdict(row.mark, false);
        s.DevMnger().WaitFullScreenCancel(s.m_nWndIndex);
    }
    if (retest && infrared) {
        if (IPreviewCell* cell = s.Cell()) {
            cell->AddOverlayResult("红外灯测试中...", 1);
        }
        WriteChannelLog(s.m_nWndIndex, "红外灯测试中...");
    }
    ShowLightPrompt(s, ArgsFor(s, row));
    if (retest && !infrared) {
        pl::Sleep(200);
    }
    const pl::DWORD interval = retest && infrared ? 200 : 1000;
    for (;;) {
        if (!Connected(s)) {
            return OverlayExit(s);
        }
        if (verdict.load() != -1) {
            break;
        }
        pl::Sleep(interval);
    }
    const int value = verdict.load();
    if (value == 0 || value == 1) {
        const char* text = value == 0 ? row.passed : row.failed;
        StatusAndLog(s, retest ? text : ("\r\n" + std::string(text)).c_str());
        if (value == 1) {
            s.MarkItemFailed();
        }
        s.ListResult(text, value == 0 ? 1 : 0);
    }
    return StepEnd::Done;
}

// --- battery chip ------------------------------------------------------------------------------

// The verdict comes from the battery dialog of the battery-chip start
// (step 8). A lost camera ends the dialog, which may still be open.
StepEnd BatteryChip(CDevTestSession& s) {
    const bool retest = Retesting(s);
    for (;;) {
        if (!Connected(s)) {
            if (!s.InMainWindowMode()) {
                AbortBatteryPrompt(s.m_nWndIndex);
            } else if (IMainWindowFlow* flow = s.MainWindowFlow()) {
                flow->CloseBatteryWindow();  // the main window's own, modeless
            }
            s.MarkItemFailed();
            s.m_nBatteryChipResult = -1;
            // The run takes the status exit (the step table shows it).
            return retest ? OverlayExit(s) : StepEnd::LinkLost;
        }
        const int verdict = s.m_nBatteryChipResult.load();
        if (verdict == 0) {
            if (retest) {
                s.ShowStatus("电池管理芯片检测合格");
            } else {
                StatusAndLog(s, "\r\n电池管理芯片检测合格");
            }
            s.ListResult("电池管理芯片检测合格", 1);
            return StepEnd::Done;
        }
        if (verdict == 1) {
            if (retest) {
                s.ShowStatus("电池管理芯片检测失败");
            } else {
                StatusAndLog(s, "\r\n电池管理芯片检测失败");
            }
            s.MarkItemFailed();
            s.ListResult("电池管理芯片检测失败", 0);
            return StepEnd::Done;
        }
        pl::Sleep(1000);
    }
}

}  // namespace

void InstallPictureItems(CDevTestSession& session) {
    session.SetStepBody(27, Stitching);
    session.SetStepBody(32, ValidArea);
    session.SetStepBody(33, PanTilt);
    session.SetStepBody(34, [](CDevTestSession& s) { return Light(s, kInfrared); });
    session.SetStepBody(35, [](CDevTestSession& s) { return Light(s, kWhite); });
    session.SetStepBody(36, [](CDevTestSession& s) { return Light(s, kAlarm); });
    session.SetStepBody(37, BatteryChip);
}

}  // namespace qvsession::items

int CDevTestSession::RunStitchingStep() {
    const bool retest = m_bRetesting.load() != 0;
    if (!retest && m_bTestRunning.load() == 0) {
        return -1;
    }
    ShowStatus(retest ? "\r\n开始打开图像拼接:" : "开始打开图像拼接:");
    WriteChannelLog(m_nWndIndex, "开始打开图像拼接");
    m_bKeepTesting = 1;
    // The main window shows the stitch first and waits while its stitch
    // window is open.
    IMainWindowFlow* flow = InMainWindowMode() ? MainWindowFlow() : nullptr;
    if (flow != nullptr) {
        flow->SetGridPreviewMode(1);
    }
    // The stitched picture of the live codec gets one second after the
    // first look (in the main window: as long as the stitch window stays);
    // with no codec seen yet there is nothing to wait for.
    const int codec = g_nLastVideoCodec.load();
    const std::atomic<bool>* stitched = codec == 1   ? &g_bH264StitchDone
                                        : codec == 2 ? &g_bH265StitchDone
                                                     : nullptr;
    if (stitched != nullptr) {
        while (!stitched->load()) {
            pl::Sleep(1000);
            if (m_bKeepTesting.load() == 0) {
                break;
            }
            if (!stitched->load() && (flow == nullptr || !flow->StitchWindowOpen())) {
                m_bKeepTesting = 0;
                break;
            }
        }
    }
    auto report = [this, retest](const char* text, bool passed) {
        qvsession::items::ShowAndChannelLog(*this, text);
        m_nStitchingResult = passed ? 0 : 1;
        if (!passed) {
            MarkItemFailed();
        }
        if (retest) {
            ListResult(text, passed ? 1 : 0);
        }
    };
    if (m_bKeepTesting.load() == 0) {
        report("图像拼接失败", false);
    } else if (ApplyLensParams(m_LensParam) == 0) {
        report("图像拼接完成,参数已设置成功!", true);
    } else {
        report("图像拼接失败，参数设置失败!", false);
    }
    if (flow != nullptr) {
        flow->StopGridPlayers();
    }
    return 0;
}
