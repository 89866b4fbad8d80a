// The end of a run of the main window's flow (see legacy/legacyflow.h): its
// two finishes, their item lists as data, and the run's ID file and serial
// registration. Everything they do besides listing is the session's
// operation in main-window mode (records, label, label-ID check, ID file,
// serial registration) or a shared store (counters, ID collection).
//
// Runs on the flow's test thread while four preview windows may finish
// their cameras: counters change only through AddToCounter (one locked
// read-modify-write), the ID file under the sessions' ID-file lock.
#include <string>

#include "common/logfile.h"
#include "legacy/legacycontrols.h"
#include "legacy/legacyflow.h"
#include "pl/str.h"
#include "pl/ui/wnd.h"
#include "production/idcollect.h"
#include "session/finishlists.h"
#include "session/sessionoutput.h"
#include "settings/stationcounters.h"
#include "settings/stationini.h"

namespace {

using S = CDevTestSession;
constexpr char kCrLf[] = "\r\n";

// One possible entry of a finish list. The on function tells whether the item belongs to this run,
// and verdict gives its result, where 0 means passed. Both are plain function pointers filled from
// lambdas that capture nothing, so whatever they need comes in through the arguments. An entry
// without a fourth value leaves wifi false.
struct FinishItem {
    const char* label;  // with its CR LF
    bool (*on)(const S&, const std::string& wiredBeginMac);
    int (*verdict)(const S&);
    bool wifi = false;  // the Wi-Fi module's details follow the label
};

// Builds the on function from an expression that may use s and wired. The casts to void keep the
// compiler quiet about a parameter that an expression leaves out.
#define ON(expr)                                       \
    [](const S& s, const std::string& wired) -> bool { \
        (void)s;                                       \
        (void)wired;                                   \
        return (expr);                                 \
    }
#define V(field) [](const S& s) -> int { return s.field; }

// The wired-MAC item counts only for the model that burns it.
#define WIRED_MAC ON(!wired.empty() && s.m_sDevModel == "TR-58-3")

// The failed finish, in its order.
const FinishItem kFailedItems[] = {
    {"\r\nS1-设备ID", ON(s.bDevID != 0), V(m_nDevIDResult)},
    {"\r\nS2-设备版本", ON(s.bDevVersion != 0), V(m_nDevVersionResult)},
    {"\r\nS3-授权校验", ON(s.bEncryptionChip != 0), V(m_nEncryptionChipResult)},
    {"\r\nS4-有线网卡", ON(s.bNetwork != 0), V(m_nNetworkResult)},
    {"\r\nS5-SD/TF卡", ON(s.bSDCard != 0), V(m_nSDCardResult)},
    {"\r\nS6-RTC", ON(s.bRTC != 0 || s.bRTCTest != 0), V(m_nRTCResult)},
    {"\r\nS7-切换声音", ON(s.bChangeSound != 0), V(m_nChangeSoundResult)},
    {"\r\nS8-WIFI模块  ", ON(s.bWIFIModule != 0), V(m_nWIFIModuleResult), true},
    {"\r\nS9-LED灯", ON(s.bLed != 0), V(m_nLedResult)},
    {"\r\nS11-人体感应器", ON(s.bPIR != 0), V(m_nPIRResult)},
    {"\r\nS12-音频", ON(s.bAudio != 0), V(m_nAudioResult)},
    {"\r\nS13-录像键", ON(s.bRecKey != 0), V(m_nRecKeyResult)},
    {"\r\nS14-图像拼接", ON(s.bStitching != 0), V(m_nStitchingResult)},
    {"\r\nS15-复位键", ON(s.bResetKey != 0), V(m_nResetKeyResult)},
    {"\r\nS17-高级参数项", ON(s.badvanced != 0), V(m_nAdvancedResult)},
    {"\r\nS18-WiFi Mac", ON(s.bwifimac != 0), V(m_nWifiMacResult)},
    {"\r\nS19-有效区域", ON(s.iShowAreaIndex == 0), V(m_nValidAreaResult)},
    {"\r\nS20-云台控制", ON(s.bYTCtrl != 0), V(m_nYTCtrlResult)},
    {"\r\nS29-定制白光灯", ON(s.bOemWhiteLight != 0), V(m_nOemWhiteLightResult)},
    {"\r\nS30-定制红外", ON(s.bOemInFraRed != 0), V(m_nOemInFraRedResult)},
    {"\r\nS21-对码键", ON(s.bMCKey != 0), V(m_nMCKeyResult)},
    {"\r\nS22-白光灯", ON(s.bWhiteLight != 0), V(m_nWhiteLightResult)},
    {"\r\nS23-DANA验证", ON(s.bDANA != 0), V(m_nDANAResult)},
    {"\r\nS24-蓝牙模块", ON(s.bBluetooth.load() != 0), V(m_nBluetoothResult)},
    {"\r\nS26-电池管理芯片", ON(s.bBatteryChip.load() != 0), V(m_nBatteryChipResult)},
    {"\r\nS27-GSensor", ON(s.bGSensor.load() != 0), V(m_nGSensorResult)},
    {"\r\nS27-云台定制", ON(s.bYTParam != 0), V(m_nYTCustomResult)},
    {"\r\nS28-4G卡测试", ON(s.m_run.bTest4G != 0), V(m_n4GResult)},
    {"\r\nS31-标签ID", ON(s.bLabelID != 0), V(m_nLabelIDResult)},
    {"\r\nS25-有线Mac地址", WIRED_MAC, V(m_nWiredMacResult)},
    {"\r\nS32-删除录像文件", ON(s.m_run.bSDVideoDel != 0), V(m_nSDVideoDelResult)},
    {"\r\nS33-格式化SD卡", ON(s.m_run.bSDFormat != 0), V(m_nSDFormatResult)},
    {"\r\n34-红外灯", ON(s.bInfraRedLight != 0), V(m_nInfraRedLightResult)},
    {"\r\n流水号信息登记", ON(s.bDov != 0), V(m_nSnRegisterResult)},
};

// The passed finish, in its order; the label ID follows after its check.
const FinishItem kPassedItems[] = {
    {"\r\nS1-设备ID", ON(s.bDevID != 0), V(m_nDevIDResult)},
    {"\r\nS2-设备版本", ON(s.bDevVersion != 0), V(m_nDevVersionResult)},
    {"\r\nS3-授权校验", ON(s.bEncryptionChip != 0), V(m_nEncryptionChipResult)},
    {"\r\nS4-有线网卡", ON(s.bNetwork != 0), V(m_nNetworkResult)},
    {"\r\nS5-SD/TF卡", ON(s.bSDCard != 0), V(m_nSDCardResult)},
    {"\r\nS6-RTC", ON(s.bRTC != 0 || s.bRTCTest != 0), V(m_nRTCResult)},
    {"\r\nS7-切换声音", ON(s.bChangeSound != 0), V(m_nChangeSoundResult)},
    {"\r\nS8-WIFI模块  ", ON(s.bWIFIModule != 0), V(m_nWIFIModuleResult), true},
    {"\r\nS9-LED灯", ON(s.bLed != 0), V(m_nLedResult)},
    {"\r\nS11-人体感应器", ON(s.bPIR != 0), V(m_nPIRResult)},
    {"\r\nS12-音频", ON(s.bAudio != 0), V(m_nAudioResult)},
    {"\r\nS13-录像键", ON(s.bRecKey != 0), V(m_nRecKeyResult)},
    {"\r\nS14-图像拼接", ON(s.bStitching != 0), V(m_nStitchingResult)},
    {"\r\nS15-复位键", ON(s.bResetKey != 0), V(m_nResetKeyResult)},
    {"\r\nS17-高级参数项", ON(s.badvanced != 0), V(m_nAdvancedResult)},
    {"\r\nS18-WiFi Mac", ON(s.bwifimac != 0), V(m_nWifiMacResult)},
    {"\r\nS19-有效区域", ON(s.iShowAreaIndex == 0), V(m_nValidAreaResult)},
    {"\r\nS20-云台控制", ON(s.bYTCtrl != 0), V(m_nYTCtrlResult)},
    {"\r\nS21-对码键", ON(s.bMCKey != 0), V(m_nMCKeyResult)},
    {"\r\nS22-白光灯", ON(s.bWhiteLight != 0), V(m_nWhiteLightResult)},
    {"\r\nS23-DANA验证", ON(s.bDANA != 0), V(m_nDANAResult)},
    {"\r\nS24-蓝牙模块", ON(s.bBluetooth.load() != 0), V(m_nBluetoothResult)},
    {"\r\nS26-电池管理芯片", ON(s.bBatteryChip.load() != 0), V(m_nBatteryChipResult)},
    {"\r\nS27-GSensor", ON(s.bGSensor.load() != 0), V(m_nGSensorResult)},
    {"\r\nS28-4G卡测试", ON(s.m_run.bTest4G != 0), V(m_n4GResult)},
    {"\r\nS27-云台定制", ON(s.bYTParam != 0), V(m_nYTCustomResult)},
    {"\r\nS29-定制白光灯", ON(s.bOemWhiteLight != 0), V(m_nOemWhiteLightResult)},
    {"\r\nS30-定制红外", ON(s.bOemInFraRed != 0), V(m_nOemInFraRedResult)},
    {"\r\nS32-删除录像文件", ON(s.m_run.bSDVideoDel != 0), V(m_nSDVideoDelResult)},
    {"\r\nS33-格式化SD卡", ON(s.m_run.bSDFormat != 0), V(m_nSDFormatResult)},
    {"\r\n红外灯", ON(s.bInfraRedLight != 0), V(m_nInfraRedLightResult)},
    {"\r\nS25-有线Mac地址", WIRED_MAC, V(m_nWiredMacResult)},
    {"\r\n流水号信息登记", ON(s.bDov != 0), V(m_nSnRegisterResult)},
};
#undef WIRED_MAC
#undef ON
#undef V

// Kept out of kPassedItems because that list is built before CheckLabelId has run. FinishPassed
// appends this line itself once the check has answered 1.
constexpr char kLabelIdItem[] = "\r\nS31-标签ID";

std::string WiredBeginMac() {
    return cfg::ReadText(cfg::IPCChecParam::wiredbeginmac, cfg::kMainWnd);
}

// One counter up by one; the line with the totals it returned.
void Count(const cfg::Key& counter) {
    cfg::DailyCounts counts;
    cfg::AddToCounter(counter, 1, counts);
    // A camera counted in the total but in neither result is unfinished. A total of 10 with 7
    // passed and 2 failed gives 1; if the results add up to more than the total, the negative
    // remainder is logged as 0.
    const int unfinished = counts.total - counts.success - counts.fail;
    WriteLog(pl::str::Format("检测合格次数：%d,检测不合格次数：%d,未测完次数：%d\r\n",
                             counts.success, counts.fail, unfinished > 0 ? unfinished : 0));
}

}  // namespace

// Sorts the items of the run into two texts in table order; an item that is not switched on
// appears in neither. A verdict other than 0 goes to failed, including the -1 that
// ShowBatteryWindow stores before the operator answers, so an unanswered battery item is listed as
// failed. Both strings are emptied first.
void LegacyFlow::BuildFailedLists(const CDevTestSession& s, const std::string& wiredBeginMac,
                                  std::string& passed, std::string& failed) {
    passed.clear();
    failed.clear();
    for (const FinishItem& item : kFailedItems) {
        if (!item.on(s, wiredBeginMac)) {
            continue;
        }
        const bool ok = item.verdict(s) == 0;
        // Refers to one of the caller's strings, so the label and the Wi-Fi details below land in
        // the same list.
        std::string& list = ok ? passed : failed;
        list += item.label;
        if (item.wifi) {
            list += FinishWifiDetail(s, item.label, ok, false);
        }
    }
}

// Walks its own table, whose order differs from the failed one, and silently leaves out items
// whose verdict is not 0. If S1 is on with verdict 0 and S9 is on with verdict 1, the S1 line is
// listed and the S9 line is not.
std::string LegacyFlow::BuildPassedList(const CDevTestSession& s,
                                        const std::string& wiredBeginMac) {
    std::string list;
    for (const FinishItem& item : kPassedItems) {
        if (!item.on(s, wiredBeginMac) || item.verdict(s) != 0) {
            continue;
        }
        list += item.label;
        if (item.wifi) {
            list += FinishWifiDetail(s, item.label, true, true);
        }
    }
    return list;
}

// FinishPassed also comes here when the label-ID check fails, so the record, the counter and
// NoteFinish are done here and must not be repeated by the caller. The answer is true in every
// case and says nothing about the camera.
bool LegacyFlow::FinishFailed() {
    CDevTestSession& s = Session();
    s.m_nLastResult = 1;
    std::string passed, failed;
    BuildFailedLists(s, WiredBeginMac(), passed, failed);
    // The server's text becomes a further line of the failed items. An empty one is skipped, as it
    // would add a blank line.
    if (s.m_bFactoryServerFlag.load() != 0 && !s.m_sFactoryServerText.empty()) {
        failed += kCrLf + s.m_sFactoryServerText;
    }
    s.ShowStatus("\r\n合格项：" + passed);
    s.ShowStatus("\r\n失败项：" + failed);
    s.ShowStatus("\r\n检测失败");
    WriteLog("检测失败");
    s.Output().ResultLine("检测失败", 4);
    SetResultState(1);
    s.m_nPrevResult = 1;
    s.InsertTestRecord("fail");
    Count(cfg::IPCChecParam::nFailNum);
    pl::ui::EnableWindow(pl::ui::GetDlgItem(MainWindow(), legacy::IDC_TEST_CONFIG), true);
    pl::ui::EnableWindow(pl::ui::GetDlgItem(MainWindow(), legacy::IDC_RETEST_FAILED), true);
    NoteFinish(false);
    return true;
}

// Answers true for a passed run, or false when the label printing or the label-ID check ended it
// as failed. Those two steps come before the result line, the record and the counter, because each
// of them can still turn the run into a failed one.
bool LegacyFlow::FinishPassed() {
    CDevTestSession& s = Session();
    // A copy taken at the start, so the printed label and the ID log get the same text even if the
    // session's serial changes meanwhile.
    const std::string id = s.m_sDevSerial;
    std::string list = BuildPassedList(s, WiredBeginMac());
    // A label step that already finished the camera as failed ends it: the
    // camera is not counted twice.
    if (s.PrintLabel(id, 0) == PrintResult::FailedFinished) {
        return false;
    }
    if (s.bLabelID != 0) {
        s.ShowStatus("\r\n开始检测标签ID:");
        WriteLog("开始检测标签ID");
        if (s.CheckLabelId() != 1) {
            s.ShowStatus("标签ID检测失败!");
            WriteLog("标签ID检测失败");
            // Set before FinishFailed, which reads this verdict when it builds its lists, so that
            // S31 lands among the failed items.
            s.m_nLabelIDResult = 1;
            s.m_nLastResult = 1;
            FinishFailed();
            return false;
        }
        s.ShowStatus("设备ID标签合格!");
        WriteLog("标签ID检测合格");
        s.m_nLabelIDResult = 0;
        list += kLabelIdItem;
    }
    s.ShowStatus("\r\n合格项：" + list);
    s.ShowStatus("\r\n检测合格");
    WriteLog("\r\n合格项：" + list);
    WriteLog("\r\n检测合格");
    s.Output().ResultLine("检测合格", 3);
    SetResultState(2);
    s.m_nPrevResult = 0;
    // This adds a warning for the operator and nothing more: the run stays passed and is recorded
    // as such.
    if (s.m_run.bLinkvisualDev != 0 && s.m_sCapability[5] != "true") {
        const char* warning = "\r\n注意：设备不是阿里云，却勾选了阿里云";
        s.ShowStatus(warning);
        WriteLog(warning);
    }
    s.InsertTestRecord("success");
    // Asked after the success record has been inserted. An answer of -1 leaves both the stored
    // number and the box as they were.
    const int today = s.CountPassedToday();
    if (today != -1) {
        s.m_nPassedToday = today;
        pl::ui::SetWindowText(pl::ui::GetDlgItem(MainWindow(), legacy::IDC_PASS_COUNT),
                              std::to_string(today));
    }
    IdCollect().WriteIdLog(s.m_sDevModel, id);
    Count(cfg::IPCChecParam::nSuccessNum);
    pl::ui::EnableWindow(pl::ui::GetDlgItem(MainWindow(), legacy::IDC_TEST_CONFIG), true);
    // The failed finish enables this button without asking; after a pass the setting has to allow
    // it.
    if (cfg::ReadInt(cfg::IPCChecParam::bAllowSucReTest, cfg::kMainWnd) != 0) {
        pl::ui::EnableWindow(pl::ui::GetDlgItem(MainWindow(), legacy::IDC_RETEST_FAILED), true);
    }
    NoteFinish(true);
    return true;
}

bool LegacyFlow::SaveIdAndRegisterSerial() {
    CDevTestSession& s = Session();
    const std::string id = s.m_sDevSerial;
    // A failed save is shown to the operator but neither stops the registration nor changes the
    // result of this method.
    const bool saved = s.SaveIdFile(id) == 1;
    s.ShowStatus("\r\n 保存ID号" + id + (saved ? " 成功" : " 失败"));
    // Registration needs the setting to be exactly 1 and an ID of 20 characters. If one of the two
    // is not met, nothing is registered and the answer is true.
    if (cfg::ReadInt(cfg::NewParam::bDov, cfg::kMainWnd) != 1 || id.size() != 20) {
        return true;
    }
    // The session's registration: the serial entry owned by the main
    // window, the record server's form; its failure finishes the camera
    // through the flow's failed finish.
    return s.RegisterSerialNumber();
}

// Adds one entry for a finished run. A label-ID failure inside FinishPassed enters false once,
// through FinishFailed.
void LegacyFlow::NoteFinish(bool passed) {
    pl::Lock<pl::CriticalSection> lock(m_finishLock);
    m_finishes.push_back(passed);
}

std::vector<bool> LegacyFlow::Finishes() const {
    // The vector is copied while the lock is held, so the caller can read its copy while another
    // thread adds a finish.
    pl::Lock<pl::CriticalSection> lock(m_finishLock);
    return m_finishes;
}
