// The two finishes of a camera (see session/devtestsession.h): the failed
// finish with its lists, record, retest prompt and count, and the passed
// finish under the label lock with its label, ID record, records, count,
// label prompt and closing factory reset.
//
// Both run on the session's test or retest thread; up to four sessions
// finish at once. They meet only through the device manager's label and
// full-screen locks, the station totals in Quorvex.ini (one locked
// read-modify-write per count) and the ID-file lock.
//
// Invariants:
//  (1) A camera is counted once per finish: passed (nSuccessNum) or failed
//      (nFailNum). A passed camera whose closing factory reset fails is
//      counted once, as failed: its success count waits for the reset.
//  (2) The label lock, taken by the passed finish before printing, is
//      released exactly once on every way out (LabelLock), also when a
//      failed finish and its retest prompt run under it.
//  (3) A camera that printing already finished as failed is not finished
//      again, nor is a camera whose label the label prompt reprints.
#include <mutex>

#include "common/devmnger.h"
#include "common/logfile.h"
#include "common/previewcell.h"
#include "pl/str.h"
#include "pl/time.h"
#include "pl/win.h"
#include "production/idcollect.h"
#include "session/devtestsession.h"
#include "session/finishlists.h"
#include "session/mainwindowflow.h"
#include "session/prompts.h"
#include "session/sessionoutput.h"
#include "session/testdevice.h"
#include "settings/stationcounters.h"
#include "settings/stationini.h"

namespace {

std::mutex g_hookMutex;
FinishHook g_finishHook;

void CallFinishHook(CDevTestSession& s, bool passed) {
    FinishHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_finishHook;
    }
    if (hook) {
        hook(s, passed);
    }
}

// The label lock of the device manager, held from before printing to after
// the label prompt; released once, by its holder, whichever way the passed
// finish ends.
class LabelLock {
  public:
    explicit LabelLock(CDevMnger& manager) : manager_(manager) { manager_.LockLabelPrint(); }
    ~LabelLock() { Release(); }
    LabelLock(const LabelLock&) = delete;
    LabelLock& operator=(const LabelLock&) = delete;
    void Release() {
        if (held_) {
            held_ = false;
            manager_.UnlockLabelPrint();
        }
    }

  private:
    CDevMnger& manager_;
    bool held_ = true;
};

}  // namespace

void SetFinishHook(FinishHook hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_finishHook = std::move(hook);
}

void CDevTestSession::CountFinish(bool passed) {
    // Station totals: the stored count grows by one, whatever this session
    // read at its start, so four windows never overwrite each other's counts.
    cfg::DailyCounts counts;
    cfg::AddToCounter(passed ? cfg::IPCChecParam::nSuccessNum : cfg::IPCChecParam::nFailNum, 1,
                      counts);
    nTotalNum = counts.total;
    nSuccessNum = counts.success;
    nFailNum = counts.fail;
    const int untested = counts.total - counts.success - counts.fail;
    Log(pl::str::Format("检测合格次数：%d,检测不合格次数：%d,未测完次数：%d\r\n", counts.success,
                        counts.fail, untested > 0 ? untested : 0));
}

void CDevTestSession::SignalRejection() {
    WriteChannelLog(m_nWndIndex, "当前选了 次品处理IPC路由器，开始LED闪烁");
    if (m_bUseTestDevice.load() != 0) {
        WithTestDevice([](ITestDevice& device) { return device.BlinkLed(); });
    } else {
        SetLedMode();
    }
    WriteChannelLog(m_nWndIndex, "当前选了 次品处理IPC路由器，开始音频提示");
    if (!StartTalkPlayback("audio.g711")) {
        WriteChannelLog(m_nWndIndex, "创建音频播放线程失败");
    }
}

bool CDevTestSession::FinishFailed() {
    if (m_bReprinting.load() != 0) {
        return true;  // a reprint of a finished camera's label (ReprintLabel)
    }
    if (InMainWindowMode()) {
        // The main window finishes its camera itself.
        IMainWindowFlow* flow = MainWindowFlow();
        return flow == nullptr || flow->FinishFailed();
    }
    m_nLastResult = 1;
    IPreviewCell* cell = Cell();
    std::string passed, failed;
    BuildFailedFinishLists(*this, cfg::ReadText(cfg::IPCChecParam::wiredbeginmac, cfg::kSession),
                           passed, failed);
    InsertTestRecord("fail");
    ShowStatus("\r\n合格项：" + passed);
    if (m_bFactoryServerFlag.load() != 0 && !m_sFactoryServerText.empty()) {
        failed += "\r\n" + m_sFactoryServerText;
    }
    ShowStatus("\r\n失败项：" + failed);
    ShowStatus("检测失败");
    if (cell != nullptr) {
        cell->AddOverlayResult("检测失败", 4);
    }
    WriteChannelLog(m_nWndIndex, "检测失败");
    m_nPrevResult = 1;

    DevMnger().WaitFullScreenCancel(m_nWndIndex);
    ShowStatus(pl::str::Format("失败重试弹窗:%d", m_nWndIndex));
    int choice = pl::IDCANCEL;
    if (m_bTestRunning.load() != 0) {
        WriteChannelLog(m_nWndIndex, "失败重试弹窗");
        choice = ShowRetestPrompt(*this, m_sDevSerial, m_bTestRunning.load() != 0);
    }
    if (choice == pl::IDOK) {
        ShowStatus(pl::str::Format("失败重试:%d", m_nWndIndex));
        // The failure is counted before the retest starts, so the retest's
        // own finish always counts after it.
        CountFinish(false);
        CallFinishHook(*this, false);
        // The failed list is cleared before the retest exists: the retest
        // lists its own failures from its first step on, and a clear after
        // its start could wipe them.
        if (cell != nullptr) {
            cell->ClearOverlayList();
        }
        StartRetestThread();
        return true;
    }

    ShowStatus(pl::str::Format("失败次品处理:%d", m_nWndIndex));
    if (cell != nullptr) {
        cell->AddOverlayResult("检测失败", 4);
    }
    WriteChannelLog(m_nWndIndex, "检测失败");
    if (iDeviceTypeIndex == 2 && m_bTestRunning.load() != 0) {
        SignalRejection();
    }
    CountFinish(false);
    CallFinishHook(*this, false);
    return true;
}

bool CDevTestSession::FinishPassed() {
    if (InMainWindowMode()) {
        IMainWindowFlow* flow = MainWindowFlow();
        return flow != nullptr && flow->FinishPassed();
    }
    IPreviewCell* cell = Cell();
    const std::string id = m_sDevSerial;
    Log("合格项：" + BuildPassedFinishList(
                         *this, cfg::ReadText(cfg::IPCChecParam::wiredbeginmac, cfg::kSession)));

    LabelLock labelLock(DevMnger());
    const int retestsBefore = m_nRetestStarts.load();
    const PrintResult printed =
        bWKB == 1 ? PrintLabelForSn(id, bDov == 1 ? 1 : 0) : PrintLabel(id, 0);
    if (printed != PrintResult::Printed) {
        if (printed == PrintResult::FailedFinished && m_nRetestStarts.load() != retestsBefore) {
            // Printing finished the camera itself and the operator chose a
            // retest, which has begun its own failed list: the line stays
            // in the log only.
            WriteChannelLog(m_nWndIndex, "标签打印失败");
            return false;
        }
        ListResult("标签打印失败", 0);
        if (printed == PrintResult::Failed) {
            FinishFailed();
        }
        return false;
    }

    if (bLabelID == 1 && m_run.lablePrintIndex != 0) {
        ShowStatus("\r\n开始检测标签ID:");
        WriteChannelLog(m_nWndIndex, "开始检测标签ID");
        if (CheckLabelId() != 1) {
            ShowStatus("标签ID检测失败!");
            WriteChannelLog(m_nWndIndex, "标签ID检测失败");
            m_nLabelIDResult = 1;
            m_nLastResult = 1;
            ListResult("标签ID检测失败!", 0);
            FinishFailed();
            return false;
        }
        ShowStatus("设备ID标签合格!");
        WriteChannelLog(m_nWndIndex, "标签ID检测合格");
        m_nLabelIDResult = 0;
        ListResult("设备ID标签合格!", 1);
    }

    // The ID record; a failure does not fail the camera.
    const std::string line = MakeIdRecordLine(m_sDevModel, id, bTUYA != 0 ? id : ShortId(id),
                                              pl::FormatLocalTime("%Y-%m-%d %H:%M:%S"));
    Log("保存ID到安装目录下：" + line);
    // A field with a control byte (a camera's text) would end the record's
    // line or add a column: such a record is not written.
    if (!id.empty() && !pl::str::HasControlByte(id) && !pl::str::HasControlByte(m_sDevModel) &&
        WriteIdRecord(line) == 1) {
        ShowStatus("保存ID号" + id + "成功");
    } else {
        ListResult("保存ID失败 ", 0);
        ShowStatus("保存ID号" + id + "失败");
    }

    if (bRecoveryFactory != 0) {
        WriteChannelLog(m_nWndIndex, "测试完成，保存测试数据到数据库，等待恢复出厂");
        InsertTestRecord("wait factory reset");
    } else {
        WriteChannelLog(m_nWndIndex, "测试合格，保存测试数据到数据库");
        InsertTestRecord("success");
        if (cell != nullptr) {
            cell->AddOverlayResult("检测合格 ID:" + id, 3);
        }
        Log("检测合格 ID:" + id);
    }
    m_nPrevResult = 0;

    // A JSON string "true" keeps its quotes in the capability text, so it
    // also gives the notice; the camera passes either way.
    if (m_sCapability[5] != "true" && m_run.bLinkvisualDev != 0) {
        const char* notice = "注意：设备不是阿里云，却勾选了阿里云";
        if (cell != nullptr) {
            cell->AddOverlayText(notice, 0);
        }
        Log(notice);
    }
    const int today = CountPassedToday();
    if (today != -1) {
        m_nPassedToday = today;
    }
    IdCollect().WriteIdLog(m_sDevModel, id);

    const bool resetPending = bRecoveryFactory == 1 && m_nRecoveryFactoryResult.load() != 0;
    if (!resetPending) {
        CountFinish(true);
    }

    if (cfg::ReadInt(cfg::NewParam::lablePrintIndex, cfg::kSession) != 0 && bLabelID == 0) {
        if (resetPending) {
            ShowStatus("测试项已合格，等待恢复出厂");
            WriteChannelLog(m_nWndIndex, "测试项已合格，等待恢复出厂");
        }
        DevMnger().WaitFullScreenCancel(m_nWndIndex);
        ShowLabelPrompt(*this, id);  // its answer is not used
    }
    labelLock.Release();

    if (bRecoveryFactory == 1) {
        if (m_nRecoveryFactoryResult.load() != 0 && !FactoryResetStep()) {
            FinishFailed();
            return false;
        }
        WriteChannelLog(m_nWndIndex, "测试合格，保存测试数据到数据库");
        InsertTestRecord("success");
        pl::Sleep(2000);
        if (resetPending) {
            CountFinish(true);
        }
    }
    if (cell != nullptr) {
        cell->AddOverlayResult("检测合格 ID:" + id, 3);
    }
    Log("检测合格 ID:" + id);
    CallFinishHook(*this, true);
    return true;
}
