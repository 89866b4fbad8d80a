// The identity burn after aging (see production/burnflow.h).
#include "production/burnflow.h"

#include <algorithm>

#include "common/logfile.h"
#include "pl/profile.h"
#include "pl/str.h"
#include "pl/time.h"
#include "pl/usermessage.h"
#include "production/burnconfig.h"
#include "production/burnrecheck.h"
#include "production/chipwrite.h"
#include "production/devrecord.h"
#include "production/macwrite.h"
#include "production/mes.h"
#include "production/notices.h"
#include "production/productionsession.h"
#include "production/secretmask.h"
#include "production/snquery.h"
#include "production/uidfetch.h"

namespace {

// Takes one aged device through SN scan, server and MES checks, the identity burn and the recheck,
// and returns the scanned SN, or an empty string when a step stops the run.
// BurnAndVerifyAfterAging builds a Flow, whose Run calls the steps in a fixed order and ends at
// the first that returns false. The steps share the SN, the burn flags and the server's identities
// through Flow's members, and report outward through the session and the host's state. burnFlag
// steers them: Start sets it, later steps can only clear it, and with 0 the run verifies without
// writing or uploading.
constexpr char kOldTestRecord[] = "FinishedOldTest";
constexpr char kLinkLost[] = "网络断开，检测退出";
constexpr char kRecordWriteFailed[] = "向测试设备写入结果失败！";

// An empty text counts as not numeric, so SnToBurn does not replace a scanned SN with an empty
// device code.
bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Returns a view into the caller's text, so the text must outlive the result. Ten characters or
// fewer come back whole.
std::string_view Last10View(std::string_view text) {
    return text.size() > 10 ? text.substr(text.size() - 10) : text;
}

// Holds the aging-burn lock from construction until Release or the end of
// the scope, whichever comes first.
class AgingBurnLock {
  public:
    explicit AgingBurnLock(AgingBurnHost& host) : host_(host) { host_.LockAgingBurn(); }
    ~AgingBurnLock() { Release(); }
    // Not copyable, because a copy would carry its own held_ and unlock the host a second time.
    AgingBurnLock(const AgingBurnLock&) = delete;
    AgingBurnLock& operator=(const AgingBurnLock&) = delete;
    void Release() {
        // held_ is cleared before the unlock, so the destructor does nothing after an explicit
        // Release.
        if (held_) {
            held_ = false;
            host_.UnlockAgingBurn();
        }
    }

  private:
    AgingBurnHost& host_;
    bool held_ = true;
};

// One run for one window. st_ refers to the host's own state, so marks set here stay visible after
// the Flow is gone, while sn_, flags_ and ids_ last for this run and are filled by Scan and
// Identities.
class Flow {
  public:
    Flow(ProductionSession& s, AgingBurnHost& host)
        : s_(s), host_(host), st_(host.state), window_(s.fields.windowIndex) {}

    std::string Run();

  private:
    // A failed item (also in the window's log); `mark` sets the failed mark.
    void Fail(std::string_view text, bool mark = true) {
        s_.AddOverlayText(text, 0);
        WriteSessionLog(window_, text);
        if (mark) {
            st_.failed = 1;
        }
    }
    void Pass(std::string_view text) {
        s_.AddOverlayText(text, 1);
        WriteSessionLog(window_, text);
    }
    // Changes the status text and neither logs nor marks a failure, which is why failing steps
    // pair it with Fail.
    void Status(std::string_view text) { s_.ShowStatus(text); }
    void Log(std::string_view text) { WriteSessionLog(window_, text); }
    // Called ahead of steps that need the camera, so that a lost link is reported as such and not
    // as a failure of the step itself. The failed mark is set too.
    bool CheckLink(const char* text = kLinkLost) {
        if (host_.LinkUp()) {
            return true;
        }
        Fail(text);
        return false;
    }
    bool ShowBoxes() const { return s_.upload.server.bShowHasIDAndResultWin != 0; }
    // A record that cannot be stored is shown and logged without setting the failed mark; the burn
    // failure that led here is marked by the caller's own Fail.
    void WriteOldTestRecord(std::string_view describe) {
        if (WriteDeviceTestRecord(s_, s_.upload.cameraAddress, kOldTestRecord, false, describe) !=
            0) {
            Fail(kRecordWriteFailed, false);
        } else {
            Status("向测试设备写入结果成功！");
        }
    }

    bool Start();
    bool Scan();
    bool RoutingAndStock();
    bool Identities();
    bool BurnWirelessMac();
    bool BurnRecord();
    bool Verify();
    bool Report();

    ProductionSession& s_;
    AgingBurnHost& host_;
    AgingBurnState& st_;
    const int window_;
    std::string sn_;
    BurnFlags flags_;
    UidAllocation ids_;
};

bool Flow::Start() {
    if (!st_.wkb) {
        Fail("WKB=NULL,烧录失败");
        return false;
    }
    // 1 means burn and then verify, 0 means verify only. A device that already has an SN, or an SN
    // the server already knows, clears it further on.
    st_.burnFlag = s_.upload.server.bMustBurnUid != 0 ? 1 : 0;
    st_.duplicateContinued = 0;
    st_.alreadyBurned = 0;
    // What the finished result of an older device reports about this burn.
    s_.upload.snWritten = 0;
    s_.upload.snUsed = 0;
    s_.upload.deviceBurned = 0;
    const std::string& cameraSn = s_.fields.serialNumber;
    // More than ten characters in the camera's SN counts as already burned; exactly ten does not.
    if (cameraSn.size() > 10) {
        st_.alreadyBurned = 1;
        s_.upload.deviceBurned = 1;
        WriteLogPair("设备SN已烧写：", MaskUid(cameraSn));
        // With the boxes switched off nobody is asked and the run goes on.
        bool goOn = true;
        if (ShowBoxes()) {
            goOn = host_.AskContinue(
                "覆盖烧写提示", pl::str::Format("设备SN已烧写,是否继续测试？\n 窗口号；%d \n SN:%s",
                                                window_ + 1, MaskUid(cameraSn).c_str()));
        }
        // Cleared whatever the answer was: choosing to continue leads to a verify-only run, and
        // the existing identity is not overwritten.
        st_.burnFlag = 0;
        if (!goOn) {
            st_.failed = 1;
            Status("设备已烧写SN,已终止测试！");
            Fail("设备已烧写SN,已终止测试！");
            return false;
        }
        Status("设备已烧写SN,您选择继续测试！");
        host_.AddOverlayResult(
            ShowBoxes() ? "设备已烧写SN,您选择继续测试！" : "设备已烧写SN,已继续测试！",
            kOverlayDeviceInfo);
    }
    st_.errorA = 0;
    st_.errorB = 0;
    // Only older devices get past this point. For the others the FinishedTest record merely
    // selects which message is shown, as both branches end in a failure.
    if (!st_.oldDevice) {
        const int r = CheckDeviceTestRecord(s_, s_.upload.cameraAddress, "FinishedTest");
        if (r != 0) {
            Status(pl::str::Format("校验测试记录错误，前站工序未完成：%d", r));
            Fail("前站工序未完成");
        } else {
            Fail("不支持老化前测试");
        }
        return false;
    }
    return true;
}

bool Flow::Scan() {
    host_.AddOverlayResult("等待输入SN输入弹窗令牌....", kOverlayNotice);
    // Held from here through the SN prompt. The early return below gives it back through the
    // destructor.
    AgingBurnLock lock(host_);
    if (!CheckLink()) {
        return false;
    }
    host_.AddOverlayResult("请扫码输入SN", kOverlayNotice);
    pl::Sleep(1500);
    std::string error;
    st_.snPosition = GetSnIndexInUid(s_, s_.fields.model, error);
    // Read from the section named after the model. Only the value 1 turns the IMEI burn on; a
    // missing entry counts as 0.
    st_.imeiBurn =
        pl::ProfileInt(SoftSetInfoPath(), s_.fields.model, "bGetDeviceIMEIBurnUid", 0) == 1 ? 1 : 0;
    sn_ = host_.AskSn();
    // Released as soon as the SN is in, so the checks, the server requests and the burn run
    // without holding it.
    lock.Release();
    if (!CheckLink("烧录前,网络断开")) {
        return false;
    }
    // PutImeiInUid would otherwise write an empty middle field into the UID, so the run ends
    // before the server is asked for anything.
    if (st_.imeiBurn != 0 && s_.label.imei.empty()) {
        Fail("没有勾选4G检测或设备IMEI为空，无法烧录");
        return false;
    }
    // Cleared before the first check of the SN, so a run that fails later does not leave the
    // previous device's identity on the label.
    s_.label.burned = BurnedIdentity{};
    if (sn_.empty()) {
        st_.errorA = 20;
        Status("没有输入SN!!!");
        Fail("没有输入SN!!!");
        return false;
    }
    // Empty input was handled above, so this catches one to three characters; four is the shortest
    // SN that passes.
    if (sn_.size() <= 3) {
        Fail("SN输入长度不足");
        Log("SN输入长度不足, SN:" + sn_);
        st_.errorA = 20;
        return false;
    }
    if (!CheckSnModel(s_, sn_)) {
        st_.errorB = 21;
        Fail("SN与设备型号不匹配!!!");
        return false;
    }
    Status("SN与设备类型校验成功");
    return true;
}

bool Flow::RoutingAndStock() {
    const MesConfig& mes = s_.upload.mes;
    std::string error;
    // The semi-finished route check comes before the stock query: an SN that MES turns away at
    // this station ends the run there.
    if (mes.syncToMes && mes.sfpBeginStationCheck) {
        if (!MES_CheckRoute(s_, sn_, mes.sfpStationName, error)) {
            Status("MES半成品:" + error);
            Fail("MES半成品:" + error);
            return false;
        }
        Pass("MES(半成品)站位管控通过 ");
    }
    host_.AddOverlayResult("从服务器检测前站工序", kOverlayNotice);
    const int c = GetStockProcess(s_, sn_);
    // Both codes are treated alike, as a server that cannot be reached or an SN it does not know.
    // The code is kept in errorA and errorB.
    if (c == 19 || c == -1) {
        st_.burnFlag = 0;
        st_.errorA = st_.errorB = c;
        Status("连接服务器错误，或SN不存在！");
        Fail("连接服务器错误，或SN不存在！");
        return false;
    }
    // The one stock result that can be continued. snUsed and duplicateContinued record it before
    // the operator answers, so they stay set even when the run is then ended.
    if (c == kProcessDuplicate) {
        st_.duplicateContinued = 1;
        s_.upload.snUsed = 1;
        const std::string text =
            pl::str::Format("服务器校验已有测试记录，可能重号！是否继续测试？\n 窗口号:%d \n SN:%s",
                            window_ + 1, sn_.c_str());
        WriteLog(text);
        host_.AddOverlayResult(text, kOverlayNotice);
        const bool goOn = !ShowBoxes() || host_.AskContinue("可能重号提示", text);
        // An SN that is already in use is not written again. Continuing leaves only the recheck to
        // do, so Identities skips both MAC burn steps, BurnRecord returns early and Report uploads
        // nothing.
        st_.burnFlag = 0;
        if (!goOn) {
            st_.failed = 1;
            st_.errorA = st_.errorB = c;
            Status("服务器校验已有测试记录，可能重号！终止继续测试！");
            Fail("可能重号！终止继续测试...");
            return false;
        }
        Status("服务器校验已有测试记录，可能重号！您选择继续测试！");
        if (ShowBoxes()) {
            host_.AddOverlayResult("可能重号！您选择继续测试！", kOverlayDeviceInfo);
        }
    } else if (c == kProcessOutOfStock) {
        Fail("设备已出库, 可能重码!");
        return false;
    } else if (c == kProcessInStock) {
        Fail("设备已入库, 可能重码!");
        return false;
    }
    if (!CheckLink()) {
        return false;
    }
    // The device itself must hold the record of the preceding station; a non-zero result stops the
    // run before any identity is requested.
    const int r = CheckDeviceTestRecord(s_, s_.upload.cameraAddress, kOldTestRecord);
    if (r != 0) {
        st_.burnFlag = 0;
        Fail(pl::str::Format("前站工序未完成：%d", r));
        return false;
    }
    if (mes.syncToMes && mes.sfpAfterStationCheck) {
        // A failure here sets the failed mark but does not end the run; the finished-goods check
        // below still follows.
        if (MES_SaveNextStation(s_, sn_, mes.sfpStationName, error)) {
            Pass("MES(半成品)过站处理成功 ");
        } else {
            Status("MES半成品:" + error);
            Fail("MES半成品:" + error);
        }
    }
    if (mes.syncToMes && mes.beginStationCheck) {
        if (!MES_CheckRoute(s_, sn_, mes.stationName, error)) {
            Status("MES成品:" + error);
            Fail("MES成品:" + error);
            return false;
        }
        Pass("MES(成品)站位管控通过 ");
    }
    return true;
}

bool Flow::Identities() {
    flags_ = BurnFlags{};
    std::string error;
    // Unlike the other failures in this flow, this one also opens a message box and finishes the
    // session as failed.
    if (!LoadBurnConfig(s_, s_.fields.model, flags_, error)) {
        Status("烧录配置有异常，终止测试...");
        Fail(error);
        pl::ShowUserMessage(error, "", pl::MB_OK);
        s_.FinishFailed();
        return false;
    }
    // SetEncryptionChip reads the flags from the session, not from this Flow, so this copy has to
    // be made before BurnRecord runs.
    s_.upload.burnFlags = flags_;
    ids_ = UidAllocation{};
    const int got = GetUidFromServer(s_, sn_, ids_, flags_);
    // Both a result other than 1 and an empty UID end the run. The inner test only chooses the
    // message.
    if (got != 1 || ids_.uid.empty()) {
        if (!ids_.uid.empty()) {
            Fail("从服务器读取UID失败");
            Status("从服务器读取UID失败，终止测试...");
        } else {
            Fail("从服务器获取的UID为空");
            Status("从服务器获取的UID为空，终止测试...");
        }
        st_.failed = 1;
        return false;
    }
    Log(pl::str::Format("UidBySN=>uid:%s mac;%s wmac:%s devicecode:%s ", MaskUid(ids_.uid).c_str(),
                        ids_.mac.c_str(), ids_.wmac.c_str(), MaskKey(ids_.deviceCode).c_str()));
    Log("开始烧写三码");
    const std::string& model = s_.fields.model;
    const bool wirelessModel =
        model.find("PE5N") != std::string::npos || model.find("PE5R") != std::string::npos ||
        model.find("PE5NKQ00") != std::string::npos || model.find("PE7R") != std::string::npos;
    if (wirelessModel && flags_.bBurnWirelessMAC == 0) {
        Status(
            pl::str::Format("检测到测试设备型号：%s，该型号带有无线模块。\n但是您的测试项未勾选["
                            "WiFiMac],请确认配置。",
                            model.c_str()));
        Fail("带无线设备未勾选[WiFiMac]");
        return false;
    }
    // Checks only that the server's MAC has at least ten characters. The wired MAC has no write of
    // its own: it goes to the chip as part of the record that BurnRecord sends.
    if (flags_.bBurnWireMAC != 0 && st_.burnFlag != 0) {
        if (ids_.mac.size() < 10) {
            const std::string text =
                pl::str::Format("需要烧写有线MAC,但没法从服务器获取有效MAC:%s", ids_.mac.c_str());
            Status(text);
            Fail(text);
            return false;
        }
        Log(pl::str::Format("当前配置需要烧写有线MAC:%s, SN:%s，型号:%s", ids_.mac.c_str(),
                            sn_.c_str(), model.c_str()));
    }
    // The wireless MAC goes first, and if it fails the chip record is not written. In a
    // verify-only run this step is skipped, while BurnRecord is still called to report why nothing
    // is burned.
    if (flags_.bBurnWirelessMAC != 0 && st_.burnFlag != 0 && !BurnWirelessMac()) {
        return false;
    }
    return BurnRecord();
}

bool Flow::BurnWirelessMac() {
    const std::string& mac = ids_.wmac;
    if (mac.size() < 10) {
        Status("测试配置需要烧写无线MAC,但没法从服务器获取有效MAC:" + mac);
        Fail("没法从服务器获取有效wMAC:");
        return false;
    }
    Log(pl::str::Format("当前配置需要烧写无线MAC:%s, SN:%s，型号:%s", mac.c_str(), sn_.c_str(),
                        s_.fields.model.c_str()));
    // Checked before the camera is touched; any result other than 0 rejects the address.
    if (CheckWirelessMacHead(s_, mac) != 0) {
        Status("无线MAC地址不合法：" + mac);
        Fail("无线MAC地址不合法:");
        return false;
    }
    if (!CheckLink()) {
        return false;
    }
    if (!SetWirelessMac(s_, s_.upload.cameraAddress, mac)) {
        // With the link still up the camera itself failed the write, so that is noted in its test
        // record. With the link down there is no device to write to and the lost link is reported
        // instead.
        if (host_.LinkUp()) {
            WriteOldTestRecord("{\"BurnMac\":0}");
            Fail("无线MAC烧写失败");
        } else {
            Fail(kLinkLost);
        }
        return false;
    }
    Status("无线MAC烧写成功:" + mac);
    Pass("无线MAC烧写成功:");
    return true;
}

bool Flow::BurnRecord() {
    // burnFlag is 0 either because the server settings do not ask for a burn or because the device
    // or the SN was already used. The setting tells the two apart for the log and the overlay, and
    // both count as success so that Verify still runs.
    if (st_.burnFlag == 0) {
        if (s_.upload.server.bMustBurnUid != 0) {
            Log("不用烧写SN，因为设备已经烧写过，或SN已使用，SN:" +
                MaskUid(s_.fields.serialNumber));
            host_.AddOverlayResult("不烧写SN，因为已烧写过！", kOverlayDeviceInfo);
        } else {
            Log("不用烧写SN，因为已设置不烧录SN，当前SN:" + MaskUid(s_.fields.serialNumber));
            host_.AddOverlayResult("不烧写SN，只验号！", kOverlayDeviceInfo);
        }
        return true;
    }
    Log("烧写UID");
    // The chip may receive a different SN from the one scanned. Verify and Report keep using sn_,
    // which is the one the server is asked about.
    const std::string burnSn = SnToBurn(sn_, ids_.deviceCode);
    // Changes ids_.uid in place, so the UID that Report uploads later also contains the IMEI. A
    // UID with fewer than two colons fails here, before the chip is touched.
    if (st_.imeiBurn != 0 && !PutImeiInUid(ids_.uid, s_.label.imei)) {
        Status(pl::str::Format("sn写入失败!Ret%d  Uid:%s", -4, MaskUid(ids_.uid).c_str()));
        Fail("sn写入失败!");
        return false;
    }
    if (!CheckLink()) {
        return false;
    }
    // Set before the call, so a write that fails still counts as an attempt.
    st_.uidBurnAttempted = 1;
    int result = 0;
    // The outcome comes back through result: 0 for success, -3 to -6 for the stage that failed.
    // The port and the word passed here are ignored by the function.
    SetEncryptionChip(s_, s_.upload.cameraAddress, "80", 0, burnSn, ids_.uid, result, ids_.mac,
                      ids_.deviceCode);
    if (result != 0) {
        Status("设备反馈烧写SN失败...");
        if (WriteDeviceTestRecord(s_, s_.upload.cameraAddress, kOldTestRecord, false,
                                  "{\"WriteSN\":0}") != 0) {
            Fail(kRecordWriteFailed, false);
        }
        Status(pl::str::Format("sn写入失败!Ret%d  Uid:%s", result, MaskUid(ids_.uid).c_str()));
        Fail("sn写入失败!");
        return false;
    }
    // Set only once the camera has accepted the record; Start reset it, so an earlier run cannot
    // leave it at 1.
    s_.upload.snWritten = 1;
    Pass("烧写SN成功");
    Status("设备反馈烧写SN成功...");
    return true;
}

bool Flow::Verify() {
    SnServerRecord record;
    Log("通过SN向服务器读取三码");
    // The server is asked again by SN instead of reusing ids_, so the camera is compared with what
    // the server holds now. This also runs when nothing was burned. 200 is the success code.
    const int r = RecheckUidBySn(s_, sn_, record);
    if (r != 200) {
        Fail(pl::str::Format("三码检验获取数据失败，错误代码%d", r));
        st_.errorA = 19;
        return false;
    }
    Status("SN三方复检...");
    const int checked = RecheckBurnedIds(s_, record, flags_);
    // Only 1 is a pass. Any other result is stored in errorA: 16, 17 or 18 for a mismatch in the
    // wireless MAC, wired MAC or UID, and 0 for the remaining failures.
    if (checked != 1) {
        Status("三方校验不合格，检测SN是否贴错");
        st_.errorA = checked;
        Fail("三方校验不合格");
        if (s_.upload.server.bMustBurnUid == 0 && s_.fields.serialNumber.empty()) {
            Fail("未烧录SN!!!");
        }
        return false;
    }
    // RecheckBurnedIds already put the camera's UID, and possibly its wired MAC, in here. After
    // the pass the server's record replaces them and fills in the rest.
    BurnedIdentity& burned = s_.label.burned;
    burned.sn = record.sn;
    burned.uid = record.uid;
    burned.wiredMac = record.mac;
    burned.wirelessMac = record.wMac;
    burned.deviceCode = record.deviceCode;
    const std::string passed = pl::str::Format("三方校验合格:%s", sn_.c_str());
    Status(passed);
    Pass(passed);
    host_.AddOverlayResult("SN:" + sn_, kOverlayDeviceInfo);
    // Replaced only after the pass. Until then the field holds the SN the session had before the
    // scan, which Start, BurnRecord and the failure branch above rely on.
    s_.fields.serialNumber = sn_;
    return true;
}

bool Flow::Report() {
    if (st_.burnFlag == 0) {
        return true;
    }
    Status("上传烧写数据...");
    // 0 means the server took the result. The device already holds its identity at this point, so
    // a failure concerns the upload alone.
    if (NotifyBurnResult(s_, sn_, ids_.uid, ids_.mac, ids_.wmac, 1) == 0) {
        Pass("上传烧写记录成功");
        Log("上传烧写记录成功, SN:" + sn_);
        return true;
    }
    Fail("上传烧写记录失败");
    Log("上传烧写记录失败, SN:" + sn_);
    // States that the SN was written but the upload failed, so the device's record differs from
    // that of a failed burn. The wMAC entry appears only when the wireless MAC was part of the
    // job.
    std::string describe = flags_.bBurnWirelessMAC != 0
                               ? "{\"WriteSN\":1,\"wMAC\":1,\"UpdateBurnResult\":0}"
                               : "{\"WriteSN\":1,\"UpdateBurnResult\":0}";
    // Called before the link test, so the text is handed over even if the camera has gone.
    RecordMesInfo(s_, describe);
    if (!host_.LinkUp()) {
        Fail(kLinkLost);
        return false;
    }
    Status("向设备写入测试结果...");
    if (WriteDeviceTestRecord(s_, s_.upload.cameraAddress, kOldTestRecord, false, describe) != 0) {
        Fail(kRecordWriteFailed, false);
        Log("向测试设备写入结果失败, SN:" + sn_);
    } else {
        Status("向测试设备写入结果成功！");
        Log("向测试设备写入结果成功, SN:" + sn_);
    }
    // Storing the record does not rescue the run: without the upload Run returns an empty SN.
    return false;
}

std::string Flow::Run() {
    // The order matters: Scan fills sn_ for the steps after it, Identities fills flags_ and ids_
    // for Verify and Report, and short-circuiting keeps a failed step from reaching the next.
    if (!Start() || !Scan() || !RoutingAndStock() || !Identities() || !Verify() || !Report()) {
        return {};
    }
    return sn_;
}

}  // namespace

// Uses the last ten characters of the scan, unless they contain a non-digit and the device code is
// all digits. "ABC1234567890" gives "1234567890"; "12A4567890" with device code "998877665544"
// gives "8877665544". If neither is numeric, the tail of the scan is kept.
std::string SnToBurn(std::string_view scanned, std::string_view deviceCode) {
    const std::string_view sn = Last10View(scanned);
    if (!AllDigits(sn) && AllDigits(deviceCode)) {
        return std::string(Last10View(deviceCode));
    }
    return std::string(sn);
}

// Replaces the text between the first two colons: "AB:old:pw" with IMEI "123" becomes "AB:123:pw".
// Everything from the second colon on is kept, further colons included. With fewer than two colons
// it returns false and leaves uid unchanged.
bool PutImeiInUid(std::string& uid, std::string_view imei) {
    const size_t first = uid.find(':');
    const size_t second = first == std::string::npos ? first : uid.find(':', first + 1);
    if (second == std::string::npos) {
        return false;
    }
    uid = uid.substr(0, first) + ":" + std::string(imei) + uid.substr(second);
    return true;
}

std::string BurnAndVerifyAfterAging(ProductionSession& s, AgingBurnHost& host) {
    return Flow(s, host).Run();
}
