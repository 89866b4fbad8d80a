// The Wi-Fi module waits and the MAC items of the run and the retest
// (steps 23, 24 and 28-30): the two Wi-Fi module tests run on threads of
// the module-tests provider while the test thread waits for their done
// flags; the wireless-MAC burn, the wireless-MAC check against the legal
// heads of [IPCChecParam] sdovbeginmac and the wired-MAC check against
// wiredbeginmac run on the test thread.
//
// Invariants:
//  (1) An enabled Wi-Fi module item never ends undecided: when its thread
//      could not be created (the starter sets the done flag back and the
//      verdict stays -1) the item fails once, here. When the camera is
//      lost the item waits for the module thread to end, and the run then
//      finishes the camera once.
//  (2) Every MAC is upper-cased when read - the device information's and
//      the efuse's alike - and so is the heads list, so a head compares
//      without regard to letter case: a case-only difference never leads to
//      a second burn of the camera's one-time memory.
//  (3) The burn and the two checks of one run (or retest) read the MACs
//      once, after the burn: whichever of them runs first reads, the later
//      ones take its record (CDevTestSession::m_macPass).
#include <string>

#include "common/logfile.h"
#include "items.h"
#include "pl/str.h"
#include "pl/time.h"
#include "session/devtestsession.h"
#include "settings/stationini.h"

namespace qvsession::items {
namespace {

using Flag = CDevTestSession::Flag;
using pl::str::Format;
using pl::str::MakeUpper;

// --- Wi-Fi modules ----------------------------------------------------------------------------

struct ModuleItem {
    int CDevTestSession::*on;
    Flag CDevTestSession::*verdict;
    Flag CDevTestSession::*done;
    void (CDevTestSession::*start)();
    const char* lostLog;
    const char* noThread;
};

const ModuleItem kWifiModule{&CDevTestSession::bWIFIModule,
                             &CDevTestSession::m_nWIFIModuleResult,
                             &CDevTestSession::m_bWifiModuleDone,
                             &CDevTestSession::StartWifiModuleTestThread,
                             "设备断开，退出WIFI测试",
                             "创建WIFI模块测试线程失败"};
const ModuleItem kNetWifiModule{
    &CDevTestSession::bNetWIFIModule,       &CDevTestSession::m_nNetWIFIModuleResult,
    &CDevTestSession::m_bNetWifiModuleDone, &CDevTestSession::StartNetWifiModuleTestThread,
    "设备断开，退出上网WIFI测试",           "创建上网WIFI模块测试线程失败"};

StepEnd ModuleWait(CDevTestSession& s, const ModuleItem& item) {
    const bool on = s.*item.on != 0;
    if (on && Retesting(s)) {
        // The retest reruns a failed module; the starter leaves the verdict
        // alone, so a thread that cannot be created would keep the old 1
        // without the retest's failure flag.
        (s.*item.verdict) = -1;
    }
    (s.*item.start)();
    if (!WaitDone(s, s.*item.done, 20)) {
        WriteChannelLog(s.m_nWndIndex, item.lostLog);
        // The module thread notices the loss within one sample and leaves
        // without finishing the camera: the run finishes it once, after
        // the thread, so the finish reads the module's settled state.
        while ((s.*item.done).load() == 0) {
            pl::Sleep(20);
        }
        return LinkLost(s);
    }
    if (!on) {
        return StepEnd::Done;
    }
    const int verdict = (s.*item.verdict).load();
    if (verdict == -1) {
        s.ListResult(item.noThread, 0);
        (s.*item.verdict) = 1;
        s.MarkItemFailed();
    } else if (verdict != 0) {
        // The module's thread wrote its own texts; its verdict also fails
        // the camera whatever the thread did with the failure flags.
        s.MarkItemFailed();
    }
    return StepEnd::Done;
}

// --- MAC heads and reads ----------------------------------------------------------------------

// The buffers the settings are read into.
constexpr size_t kWirelessHeadsCap = 255;
constexpr size_t kWiredHeadCap = 1023;

std::string SettingText(const cfg::Key& key, size_t cap) {
    std::string text = cfg::ReadText(key, cfg::kSession);
    if (text.size() > cap) {
        text.resize(cap);
    }
    return text;
}

std::string WiredHead() {
    return MakeUpper(SettingText(cfg::IPCChecParam::wiredbeginmac, kWiredHeadCap));
}

// The legal heads as one text, each head followed by ",": sdovbeginmac
// upper-cased with "," appended. Empty when neither MAC item is on.
std::string LegalHeads(CDevTestSession& s) {
    if (s.bwifimac == 0 && s.m_run.bBurnWMAC == 0) {
        return {};
    }
    const std::string heads =
        MakeUpper(SettingText(cfg::IPCChecParam::sdovbeginmac, kWirelessHeadsCap)) + ",";
    s.Log("无线MAC校验头：" + heads);
    return heads;
}

// A MAC's head is its first 8 characters ("0E:A4:7D"); it is legal when the
// head with "," appended occurs in the list. A shorter text has no head: "7D"
// would otherwise match the tail of "0E:A4:7D,".
constexpr size_t kHeadLength = 8;

bool HasHead(const std::string& mac) {
    return mac.size() >= kHeadLength;
}

bool HeadListed(const std::string& heads, const std::string& mac) {
    return HasHead(mac) && heads.find(mac.substr(0, kHeadLength) + ",") != std::string::npos;
}

void ReadDeviceMacs(CDevTestSession& s, std::string& wired, std::string& wireless) {
    wired.clear();
    wireless.clear();
    s.GetDeviceMacs(wired, wireless);
    wired = MakeUpper(wired);
    wireless = MakeUpper(wireless);
}

// The MAC in the camera's efuse, upper-cased; empty when it cannot be read.
std::string ReadEfuseMac(CDevTestSession& s) {
    std::string ip, port, mac;
    s.GetDeviceAddress(ip, port);
    if (!s.GetWirelessMac(ip, mac)) {
        return {};
    }
    // Some cameras report their efuse in lower case; compared as read it
    // would miss its legal head and a second MAC would be burned.
    return MakeUpper(mac);
}

// --- the pass shared by the burn and the two checks -------------------------------------------

bool WirelessCheckFollows(const CDevTestSession& s) {
    return s.bwifimac != 0 && (!Retesting(s) || s.m_nWifiMacResult.load() != 0);
}

bool WiredCheckFollows(const CDevTestSession& s) {
    return !WiredHead().empty() && (!Retesting(s) || s.m_nWiredMacResult.load() != 0);
}

// The MACs the checks use, read after the burn: the device information's,
// the wireless one replaced by the efuse's when a burn is configured.
void OpenPass(CDevTestSession& s, std::string heads, bool wirelessFollows, bool wiredFollows) {
    CDevTestSession::MacCheckPass& pass = s.m_macPass;
    pass.serial = s.m_sDevSerial;
    pass.heads = std::move(heads);
    ReadDeviceMacs(s, pass.wired, pass.wireless);
    if (s.m_run.bBurnWMAC != 0) {
        const std::string deviceInfo = pass.wireless;
        const std::string efuse = ReadEfuseMac(s);
        if (!efuse.empty()) {
            pass.wireless = efuse;
        }
        s.Log(
            Format("需要烧录 无线MAC时，优先从 efuse获取无线MAC 进行无线MAC校验，"
                   "无线MAC(deviceinfo)：%s，无线MAC(efuse)：%s，最终使用的无线MAC：%s",
                   deviceInfo.c_str(), efuse.c_str(), pass.wireless.c_str()));
    }
    pass.forWireless = wirelessFollows;
    pass.forWired = wiredFollows;
}

// The pass for one check: the one an earlier MAC step of this run opened
// for it, taken once; else this check opens it.
const CDevTestSession::MacCheckPass& PassFor(CDevTestSession& s, bool wirelessCheck) {
    CDevTestSession::MacCheckPass& pass = s.m_macPass;
    bool& opened = wirelessCheck ? pass.forWireless : pass.forWired;
    if (opened && pass.serial == s.m_sDevSerial) {
        opened = false;
        return pass;
    }
    OpenPass(s, LegalHeads(s), false, wirelessCheck && WiredCheckFollows(s));
    return pass;
}

// --- the items --------------------------------------------------------------------------------

void Burn(CDevTestSession& s, const std::string& heads) {
    std::string wired, deviceInfo;
    ReadDeviceMacs(s, wired, deviceInfo);
    const std::string efuse = ReadEfuseMac(s);
    const std::string mac = efuse.empty() ? deviceInfo : efuse;
    s.Log(
        Format("烧录无线MAC前，优先从 efuse获取无线MAC 进行无线MAC校验，"
               "无线MAC(deviceinfo)：%s，无线MAC(efuse)：%s，最终使用的无线MAC：%s",
               deviceInfo.c_str(), efuse.c_str(), mac.c_str()));
    s.Log("当前设备无线MAC地址：" + mac);

    if (HeadListed(heads, mac)) {
        s.m_nBurnWMacResult = 0;
        s.Log(
            Format("无线MAC校验通过，表示已烧录了指定的无线MAC，不再进行烧录，无线MAC校验头：%s，"
                   "当前设备无线MAC：%s",
                   heads.c_str(), mac.c_str()));
        s.ShowStatus("无线MAC已烧录过");
        s.ListResult("无线MAC已烧录过", 1);
        return;
    }
    // No MAC, no head configured, or a MAC without a head: nothing tells
    // whether the one-time memory is still blank, so nothing is burned.
    if (!HasHead(mac) || heads.size() < kHeadLength + 1) {
        s.m_nBurnWMacResult = 1;
        s.Log(Format("无线MAC校验异常，不进行 无线MAC烧录，无线MAC校验头：%s，当前设备无线MAC：%s",
                     heads.c_str(), mac.c_str()));
        s.MarkItemFailed();
        s.ListResult("无线MAC校验异常，未烧录", 0);
        return;
    }

    std::string serverMac, failure;
    if (s.BurnSeparateWmac(serverMac, failure)) {
        s.m_nBurnWMacResult = 0;
        s.ShowStatus("无线MAC烧录成功");
        s.ListResult("无线MAC烧录成功", 1);
        s.Log(Format("无线MAC烧录成功，设备原无线MAC：%s，服务器下载的无线MAC：%s，无线MAC校验头",
                     mac.c_str(), serverMac.c_str()));
        return;
    }
    s.MarkItemFailed();
    s.m_nBurnWMacResult = 1;
    const std::string message = failure.empty() ? std::string("无线MAC烧录失败") : failure;
    s.ShowStatus(message);
    s.ListResult(message, 0);
    s.Log(message);
    s.Log(Format("无线MAC烧录失败，%s，设备原无线MAC：%s，服务器下载的无线MAC：%s，无线MAC校验头",
                 message.c_str(), mac.c_str(), serverMac.c_str()));
}

StepEnd BurnWirelessMac(CDevTestSession& s) {
    std::string heads = LegalHeads(s);
    if (s.m_run.bBurnWMAC != 0) {
        Burn(s, heads);
    }
    OpenPass(s, std::move(heads), WirelessCheckFollows(s), WiredCheckFollows(s));
    return StepEnd::Done;
}

void Fail(CDevTestSession& s, Flag& verdict, const std::string& status, const char* listed) {
    s.ShowStatus(status);
    verdict = 1;
    s.MarkItemFailed();
    s.ListResult(listed, 0);
}

StepEnd CheckWirelessMac(CDevTestSession& s) {
    const bool retest = Retesting(s);
    const CDevTestSession::MacCheckPass& pass = PassFor(s, true);
    const std::string mac = pass.wireless;
    if (!retest) {
        s.m_sCheckedWirelessMac = mac;
    }
    StartItem(s,
              "\r\n开始校验无线Mac地址:", retest ? "开始校验无线Mac地址:" : "开始校验无线Mac地址");
    if (mac.empty()) {
        Fail(s, s.m_nWifiMacResult, "未获得设备无线Mac地址", "未获得设备无线Mac地址");
        return StepEnd::Done;
    }
    s.ShowStatus("当前设备无线Mac地址:" + mac);
    if (!retest) {
        s.Log("当前设备无线MAC地址：" + mac);
    }
    if (!HeadListed(pass.heads, mac)) {
        const std::string text = "无线Mac地址校验失败,合法头:" + pass.heads;
        Fail(s, s.m_nWifiMacResult, text, text.c_str());
        s.Log(text);
        return StepEnd::Done;
    }
    s.ShowStatus("设备无线Mac地址校验成功");
    s.m_nWifiMacResult = 0;
    s.ListResult("设备无线Mac地址校验成功", 1);
    return StepEnd::Done;
}

// One head only: the camera's head must equal the whole setting, so a
// setting of several heads fails every camera.
StepEnd CheckWiredMac(CDevTestSession& s) {
    const std::string legal = WiredHead();
    if (legal.empty()) {
        return StepEnd::Done;
    }
    const bool retest = Retesting(s);
    const std::string mac = PassFor(s, false).wired;
    StartItem(s,
              "\r\n开始校验有线Mac地址:", retest ? "开始校验有线Mac地址:" : "开始校验有线Mac地址");
    if (mac.empty()) {
        Fail(s, s.m_nWiredMacResult, "未获得设备有线Mac地址", "未获得设备有线Mac地址");
        return StepEnd::Done;
    }
    s.ShowStatus("当前设备有线Mac地址:" + mac);
    const std::string head = MakeUpper(mac.substr(0, kHeadLength));
    if (!pl::str::EqualsNoCase(head, legal)) {
        s.Log(Format("设备有线Mac地址校验失败\r\n合法有线Mac地址头：%s，当前有线Mac地址头：%s",
                     legal.c_str(), head.c_str()));
        Fail(s, s.m_nWiredMacResult, "有线Mac校验失败,合法头:" + legal, "有线Mac校验失败");
        return StepEnd::Done;
    }
    s.ShowStatus("设备Mac地址校验成功");
    s.m_nWiredMacResult = 0;
    s.ListResult("设备Mac地址校验成功", 1);
    return StepEnd::Done;
}

}  // namespace

void InstallWirelessItems(CDevTestSession& session) {
    session.SetStepBody(23, [](CDevTestSession& s) { return ModuleWait(s, kWifiModule); });
    session.SetStepBody(24, [](CDevTestSession& s) { return ModuleWait(s, kNetWifiModule); });
    session.SetStepBody(28, BurnWirelessMac);
    session.SetStepBody(29, CheckWirelessMac);
    session.SetStepBody(30, CheckWiredMac);
}

}  // namespace qvsession::items
