// The Wi-Fi module tests and their thread starters (see custom/wifimodule.h).
//
// TestWifiModuleSignal samples TX and RX every 500 ms until every enabled
// check passed, the difference check failed, the module is not an access
// point, the step-running flag was cleared, the countdown ran out (-2: the
// session was stopped) or the camera went away. Signals are dBm values of 0
// or below; a positive value (101..107) is "no reading".
//
// Every exit writes the verdict first and the done flag last, and the body
// touches the session no more after its done flag: the waiting item may go
// on (and the session may end) as soon as it sees the flag.
#include "custom/wifimodule.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "pl/str.h"
#include "pl/thread.h"
#include "pl/time.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "session/testdevice.h"
#include "sessiontext.h"
#include "settings/rangerules.h"
#include "settings/stationini.h"

namespace custom {
namespace {

using S = CDevTestSession;
namespace ipc = cfg::IPCChecParam;

constexpr int kTimer = 2;
constexpr int kSamplePauseMs = 500;
constexpr int kEndPauseMs = 1000;
constexpr int kGatewayPrepareSeconds = 20;

using text::Log;
using text::Show;
using text::ShowAndLog;

void StopTimer(S& s) {
    if (s.iTestMode == 0) {
        s.StopCountdown(kTimer);
    }
}

// Wi-Fi verdict 1 and both failed flags.
void MarkFailed(S& s) {
    s.m_nWIFIModuleResult = 1;
    s.m_nLastResult = 1;
    s.m_bRetestFailed = 1;
}

constexpr char kNotApMode[] = "当前设备无线模块 不是AP模式，无法获取SSID !";

bool ReadsThroughRouterOrCamera(const S& s) {
    return s.iDeviceTypeIndex == 0 || s.iDeviceTypeIndex == 3;
}

bool ByHotspotList(const S& s) {
    const int index = s.iDeviceTypeIndex;
    // The main window takes the list for index 1 or 4 only.
    const bool listIndex = index == 1 || index == 4 || (index == 2 && !s.InMainWindowMode());
    return listIndex && cfg::IsOn(ipc::bTestWiFiSingalBySearch, cfg::kWifiStep);
}

// The checks of one run.
struct Checks {
    bool tx = false, rx = false, diff = false;
};

struct Limits {
    int txStandard = -9, rxStandard = -9;
    int absolute = 10, trigger = -20, getQty = 10, failQty = 3;
};

// The state of one sampling run.
struct Run {
    int tx = 0, rx = 0;
    bool txPassed = true, rxPassed = true;
    int diffState = 1;  // 0 open, 1 passed (or not needed), 2 failed
    int samples = 0, failing = 0;
    std::vector<int> differences;
    bool farShown = false, nearShown = false;
    bool firstSample = true;
};

void ShowHeaders(S& s, const Checks& c, const Limits& l) {
    if (c.tx) {
        ShowAndLog(s, pl::str::Format("信号强度标准 TX:%d dbm", l.txStandard));
        ShowAndLog(s, "");
        if (ReadsThroughRouterOrCamera(s)) {
            const int device = cfg::ReadInt(ipc::nCheckRSSIDevice, cfg::kWifiStep);
            ShowAndLog(s, device == 0 ? "获取方式: 产测路由器" : "获取方式: 摄像头");
        } else {
            ShowAndLog(s, "获取方式: 电脑无线网卡");
        }
    }
    if (c.rx) {
        ShowAndLog(s, "");
        ShowAndLog(s, pl::str::Format("信号强度标准 RX:%d dbm", l.rxStandard));
        ShowAndLog(s, "");
        ShowAndLog(s, "获取方式: 摄像头");
    }
    if (c.diff) {
        ShowAndLog(s, "");
        ShowAndLog(s, pl::str::Format("TX-RX标准差值:%d dbm", l.absolute));
        ShowAndLog(s, pl::str::Format("差值测试的触发TX值:%d dbm", l.trigger));
        ShowAndLog(s, pl::str::Format("差值测试 最低获次数:%d", l.getQty));
        ShowAndLog(s, pl::str::Format("差值测试 允许的不合格次数:%d", l.failQty));
    }
}

enum class TxRead { Read, NoSsid };

// Step 3 of a sample: the TX reading of this pass.
TxRead ReadTx(S& s, const Checks& c, Run& run) {
    if ((c.tx || c.diff) && ReadsThroughRouterOrCamera(s)) {
        // Read again at every pass: the operator may switch the source.
        const int device = cfg::ReadInt(ipc::nCheckRSSIDevice, cfg::kWifiStep);
        run.tx = device == 0 ? s.GetSignalByRouter() : s.GetStationSignalState();
        return TxRead::Read;
    }
    if (!c.tx) {
        return TxRead::Read;
    }
    // The main window reads a gateway like any other camera: no SSID from
    // its test-device object.
    if (s.m_bUseTestDevice.load() != 0 && !s.InMainWindowMode()) {
        if (run.firstSample) {
            const int prepared =
                s.WithTestDevice([](ITestDevice& d) { return d.PrepareWifi(); }, 0);
            if (prepared != 0) {
                s.m_nCountdown.fetch_add(kGatewayPrepareSeconds);
            }
        }
        const std::string ssid =
            s.WithTestDeviceText([](ITestDevice& d) { return d.GetHotspotSsid(); });
        if (ssid.empty()) {
            return TxRead::NoSsid;
        }
        Log(s, "当前设备SSID: " + ssid);
    }
    run.tx = s.CheckWifiSsid();
    return TxRead::Read;
}

// Step 7.5: one difference sample, only while TX is below the trigger and
// both values are readings.
void SampleDifference(S& s, const Limits& l, Run& run) {
    const int d = std::abs(run.rx - run.tx);
    Log(s, pl::str::Format("TX-RX差值 TX:%d, RX:%d, 差值:%d", run.tx, run.rx, d));
    ++run.samples;
    if (d > l.absolute) {
        ++run.failing;
    }
    run.differences.push_back(d);
    const int good = run.samples - run.failing;
    s.Output().Caption(true, pl::str::Format("Succ:%d Fail:%d", good, run.failing));
    const std::string counts =
        pl::str::Format("TX-RX差值 合格次数:%d，不合格次数:%d", good, run.failing);
    Log(s, counts);
    if (run.failing <= l.failQty && good >= l.getQty - l.failQty) {
        run.diffState = 1;
        Show(s, s.InMainWindowMode() ? "\r\n\r\n无线模块TX-RX差值检测合格!"
                                     : "\r\n\r\nWIFI模块TX-RX差值检测合格!");
        Log(s, "无线模块TX-RX差值检测合格!");
        Show(s, counts);
    } else if (run.failing > l.failQty) {
        run.diffState = 2;
        Show(s, s.InMainWindowMode() ? "\r\n\r\n无线模块TX-RX差值检测失败!!!"
                                     : "\r\n\r\nWIFI模块TX-RX差值检测失败!!!");
        Log(s, "无线模块TX-RX差值检测失败!!!");
        Show(s, counts);
    }
    if (run.diffState != 0) {
        std::string line =
            pl::str::Format("TX-RX差值 标准绝对值:%d, 获取次数:%d, 值: ", l.absolute, run.samples);
        for (const int v : run.differences) {
            line += std::to_string(v) + ", ";
        }
        Log(s, line);
    }
}

enum class Judged { Open, Passed, Failed };

// Step 7 of a sample: judge the readings of this pass.
Judged Judge(S& s, const Checks& c, const Limits& l, Run& run) {
    std::string caption;
    if ((c.tx || c.diff) && run.tx <= 0) {
        caption += pl::str::Format("TX:%d ", run.tx);
    }
    if ((c.rx || c.diff) && run.rx <= 0) {
        caption += pl::str::Format("RX:%d ", run.rx);
    }
    s.Output().Caption(true, caption + "dbm");

    // The saved values are what the failed finish reports: only readings,
    // so a reader's "no reading" code never shows up there as dBm.
    if (!run.txPassed && run.tx <= 0) {
        s.m_nWifiTxSignal = run.tx;
        if (run.tx >= l.txStandard) {
            run.txPassed = true;
            Show(s, "\r\nWIFI模块发送信号检测合格!");
            Log(s, "无线模块发送信号检测合格");
        }
    }
    if (!run.rxPassed && run.rx <= 0) {
        s.m_nWifiRxSignal = run.rx;
        if (run.rx >= l.rxStandard) {
            run.rxPassed = true;
            Show(s, "\r\nWIFI模块接收信号检测合格!");
            Log(s, "无线模块接收信号检测合格");
        }
    }
    if (run.diffState == 0 && run.tx <= 0 && run.rx <= 0) {
        s.m_nWifiDiffTxSignal = run.tx;
        s.m_nWifiDiffRxSignal = run.rx;
    }
    // A difference with a missing reading on either side measures nothing.
    if (c.diff && run.diffState == 0 && run.tx < l.trigger && run.tx <= 0 && run.rx <= 0) {
        SampleDifference(s, l, run);
    }
    if (run.txPassed && run.rxPassed && run.diffState == 1) {
        s.m_nWIFIModuleResult = 0;
        s.Output().Passed("无线信号检测合格");
        Log(s, "无线信号检测合格");
        return Judged::Passed;
    }
    if (c.diff && run.diffState == 2) {
        MarkFailed(s);
        return Judged::Failed;
    }
    if (c.diff) {
        if (run.txPassed && run.rxPassed && run.diffState == 0 && run.tx >= l.trigger &&
            run.tx <= 0) {
            if (!run.farShown) {
                run.farShown = true;
                Show(s, "\r\n请将 摄像机 远离 产测路由器 30CM以上!");
            }
        } else if ((!run.txPassed || !run.rxPassed) && run.diffState == 1) {
            if (!run.nearShown) {
                run.nearShown = true;
                Show(s, "\r\n请将 摄像机 靠近 产测路由器!");
            }
        }
    }
    return Judged::Open;
}

void ByHotspotListRun(S& s) {
    s.bTestWiFiSingalBySearch = 1;
    StopTimer(s);
    if (s.InMainWindowMode()) {
        const bool passed = TestWifiSignalByScan(s, kMainWifi);
        if (passed) {
            s.m_nWIFIModuleResult = 0;
        } else {
            MarkFailed(s);
        }
        Show(s, passed ? "\r\n无线模块信号强度 检测成功" : "\r\n无线模块信号强度 检测失败!!!");
        Log(s, passed ? "无线模块信号强度 检测成功" : "无线模块信号强度 检测失败!!!");
    } else if (TestWifiSignalByScan(s, kMainWifi)) {
        s.m_nWIFIModuleResult = 0;
        Show(s, "\r\nWIFI模块信号强度 检测成功");
        Log(s, "无线模块信号强度 检测成功");
        s.Output().Passed("WIFI模块信号强度 检测成功");
        Log(s, "WIFI模块信号强度 检测成功");
    } else {
        MarkFailed(s);
        Show(s, "\r\nWIFI模块信号强度 检测失败!!!");
        Log(s, "无线模块信号强度 检测失败!!!");
        s.Output().Failed("WIFI模块信号强度 检测失败!!!");
        Log(s, "WIFI模块信号强度 检测失败!!!");
    }
    s.ClearHotspotFlags();
}

}  // namespace

// Runs on the Wi-Fi module thread. Waits only in its 500 ms pauses and in
// the camera requests; told to stop by the countdown (timer 2 or StopTest's
// -2), the step-running flag and the camera-connected flag.
int TestWifiModuleSignal(S& s) {
    Show(s, "\r\n开始检测WIFI模块:");
    Log(s, "开始检测无线模块");
    s.m_bHaveTestFuncRun = 1;
    s.StartCountdown(kTimer, s.iWifiModelTimeout);

    if (s.m_bUseTestDevice.load() == 0) {
        if (s.GetWifiModuleStatus() != 0) {
            Show(s, "WIFI模块检测失败!");
            Log(s, "无线模块状态检测失败");
            MarkFailed(s);
            s.m_nWifiFailReason = 1;
            StopTimer(s);
            s.Output().Failed("WIFI模块检测失败!");
            Log(s, "WIFI模块检测失败!");
            s.m_bWifiModuleDone = 1;
            return 0;
        }
        s.m_nWifiFailReason = 0;
        Show(s, "WIFI模块主板状态检测合格!");
        s.Output().Passed("WIFI模块主板状态检测合格!");
        Log(s, "WIFI模块主板状态检测合格!");
        Log(s, "无线模块主板状态检测合格");
    } else {
        // A gateway's module is not asked; its failed finish must not report
        // it as missing ("(不存在)") when its signal or SSID failed.
        s.m_nWifiFailReason = 0;
    }

    if (ByHotspotList(s)) {
        ByHotspotListRun(s);
        s.m_bWifiModuleDone = 1;
        return 0;
    }

    if (!ReadsThroughRouterOrCamera(s)) {
        // The PC's card reads no RX: both checks are off for the session, so
        // no finish reports an RX value or difference that was never read.
        s.bWiFiRxSignalCheck = 0;
        s.bWiFiTxRxDiffCheck = 0;
    }
    Checks checks;
    checks.tx = s.bWiFiSignalCheck != 0;
    checks.rx = s.bWiFiRxSignalCheck != 0;
    checks.diff = s.bWiFiTxRxDiffCheck != 0;
    if (!checks.tx && !checks.rx) {
        s.m_nWIFIModuleResult = 0;
        StopTimer(s);
        s.m_bWifiModuleDone = 1;
        return 0;
    }

    Limits limits;
    limits.txStandard = cfg::ReadInt(ipc::iWifiRSSI, cfg::kWifiStep);
    limits.rxStandard = cfg::ReadInt(ipc::iWifiRxRSSI, cfg::kWifiStep);
    limits.absolute = cfg::ReadAbsoluteStandard();
    limits.trigger = cfg::ReadThresholdTxSignal();
    limits.getQty = cfg::ReadDiffGetStdQTY();
    limits.failQty = cfg::ReadFailDiffStdQTY();
    s.m_bWifiApMode = 1;
    Run run;
    run.txPassed = !checks.tx;
    run.rxPassed = !checks.rx;
    run.diffState = checks.diff ? 0 : 1;
    ShowHeaders(s, checks, limits);

    while (s.m_nCountdown.load() >= 0) {
        if (s.m_bTestRunning.load() == 0) {
            // The waiting item finishes the lost camera once this thread
            // has set its done flag; finishing here too would count and
            // record the camera twice.
            Show(s, "网络断开，检测退出");
            s.ClearHotspotFlags();
            if (!s.InMainWindowMode()) {
                Log(s, "设备退出，已提前结束WiFi模块信号强度测试线程");
            }
            s.m_bWifiModuleDone = 1;
            return 0;
        }
        if (s.m_bHaveTestFuncRun.load() == 0) {
            break;
        }
        if (ReadTx(s, checks, run) == TxRead::NoSsid) {
            // Leaving here without a verdict would leave the enabled item undecided;
            // here it fails, with its reason in the failed list.
            Log(s, "未能获得设备WiFi的SSID");
            MarkFailed(s);
            s.Output().Failed("未能获得设备WiFi的SSID");
            StopTimer(s);
            s.ClearHotspotFlags();
            Log(s, "已结束WiFi模块信号强度测试线程");
            s.m_bWifiModuleDone = 1;
            return 101;
        }
        run.firstSample = false;
        if (checks.rx || checks.diff) {
            run.rx = s.GetStationSignalState();
        }
        if (checks.tx || checks.diff) {
            Log(s, pl::str::Format("无线信号值 TX signal:%d", run.tx));
        }
        if (checks.rx || checks.diff) {
            Log(s, pl::str::Format("无线信号值 RX signal:%d", run.rx));
        }
        if (s.m_bWifiApMode.load() == 0) {
            MarkFailed(s);
            if (s.InMainWindowMode()) {
                Show(s, kNotApMode);
                s.Output().Box(kNotApMode, "", pl::MB_OK);
            } else {
                Show(s, "当前设备WIFI模块 不是AP模式，无法获取SSID !");
                s.Output().Failed("WIFI模块不是AP模式,无法SSID");
                Log(s, "WIFI模块不是AP模式,无法SSID");
                Log(s, kNotApMode);
            }
            break;
        }
        if (!(run.tx > 0 && run.rx > 0)) {
            if (Judge(s, checks, limits, run) != Judged::Open) {
                break;
            }
        }
        pl::Sleep(kSamplePauseMs);
    }

    StopTimer(s);
    const int countdown = s.m_nCountdown.load();
    const bool passed = s.m_nWIFIModuleResult.load() == 0;
    if (!passed && (countdown < 0 || run.diffState == 2)) {
        MarkFailed(s);
        if (countdown == -2) {
            Log(s, "测试WIFI模块时网络断开");
        } else if (run.diffState != 2) {
            Show(s, "WIFI模块检测超时，检测失败");
            s.Output().Failed("WIFI模块检测超时，检测失败");
            Log(s, "WIFI模块检测超时，检测失败");
        }
    }
    // Stopped from outside (the step-running flag) before any verdict: the
    // enabled item did not pass.
    if (s.m_nWIFIModuleResult.load() == -1) {
        MarkFailed(s);
    }
    s.Output().Caption(false, "");
    s.DeleteWlanProfiles();
    s.ClearHotspotFlags();
    pl::Sleep(kEndPauseMs);
    if (!s.InMainWindowMode()) {
        Log(s, "已结束WiFi模块信号强度测试线程");
    }
    s.m_bWifiModuleDone = 1;
    return 0;
}

int TestNetWifiModuleSignal(S& s) {
    Show(s, "\r\n开始检测上网WIFI模块:");
    Log(s, "开始检测上网WIFI模块");
    s.m_bHaveTestFuncRun = 1;
    s.StartCountdown(kTimer, s.iWifiModelTimeout);

    if (s.GetInternetWifiStatus() != 0) {
        Show(s, "上网WIFI模块检测失败!");
        Log(s, "上网WIFI模块状态检测失败");
        s.m_nNetWIFIModuleResult = 1;
        s.m_nNetWifiFailReason = 1;
        s.m_nLastResult = 1;
        s.m_bRetestFailed = 1;
        StopTimer(s);
        s.Output().Failed("上网WIFI模块检测失败!");
        Log(s, "上网WIFI模块检测失败!");
        s.m_bNetWifiModuleDone = 1;
        return 0;
    }
    s.m_nNetWifiFailReason = 0;
    Show(s, "上网WIFI模块主板状态检测合格!");
    s.Output().Passed("上网WIFI模块主板状态检测合格!");
    Log(s, "上网WIFI模块主板状态检测合格!");
    Log(s, "上网WIFI模块主板状态检测合格");

    StopTimer(s);
    if (TestWifiSignalByScan(s, kNetWifi)) {
        s.m_nNetWIFIModuleResult = 0;
        Show(s, "\r\n上网WIFI模块信号强度 检测成功");
        Log(s, "上网WIFI模块信号强度 检测成功");
        s.Output().Passed("上网WIFI模块信号强度 检测成功");
        Log(s, "上网WIFI模块信号强度 检测成功");
    } else {
        s.m_nNetWIFIModuleResult = 1;
        s.m_nLastResult = 1;
        s.m_bRetestFailed = 1;
        Show(s, "\r\n上网WIFI模块信号强度 检测失败!!!");
        Log(s, "上网WIFI模块信号强度 检测失败!!!");
        s.Output().Failed("上网WIFI模块信号强度 检测失败!!!");
        Log(s, "上网WIFI模块信号强度 检测失败!!!");
    }
    s.ClearHotspotFlags();
    s.m_bNetWifiModuleDone = 1;
    return 0;
}

void StartWifiModuleTestThread(S& s) {
    if (s.bWIFIModule == 0) {
        return;
    }
    s.m_bWifiModuleDone = 0;
    // The waiting item reports a failed start; the verdict stays -1.
    if (!pl::StartWorker("WifiModuleTest", [&s] { TestWifiModuleSignal(s); })) {
        s.m_bWifiModuleDone = 1;
    }
}

void StartNetWifiModuleTestThread(S& s) {
    if (s.bNetWIFIModule == 0) {
        return;
    }
    s.m_bNetWifiModuleDone = 0;
    if (!pl::StartWorker("NetWifiTest", [&s] { TestNetWifiModuleSignal(s); })) {
        s.m_bNetWifiModuleDone = 1;
    }
}

}  // namespace custom
