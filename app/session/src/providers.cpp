// The two provider seams of the session: the process-wide slots, their
// failing defaults, and the session's forwarding members.
#include <atomic>
#include <string>

#include "common/logfile.h"
#include "production/idbelongsettings.h"
#include "session/agingburnsession.h"
#include "session/devtestsession.h"
#include "session/labelsession.h"
#include "session/moduletestsprovider.h"
#include "session/productionadapter.h"
#include "session/productionprovider.h"
#include "session/sessionoutput.h"
#include "session/uploadsession.h"
#include "settings/stationini.h"

namespace {

// Carries the session's module-test, customization and production calls to two replaceable
// providers, held in process-wide atomic pointers. A CDevTestSession forwarder fetches the
// provider in force at that moment and passes itself along, so providers read and write their
// state in the session. While a slot is null, a built-in default answers: the module-test default
// logs a notice and gives fixed answers, some of which also settle session fields, while the
// production default hands the work to free functions and adapters. Save4GIccidLine and
// RecordMakerDealerChange bypass the slots and call free functions directly.
void ModuleNotice(CDevTestSession& s, const char* operation) {
    // The key includes the operation, such as "module:CheckCapabilities", so a notice for one
    // operation does not use up the notice of another.
    if (s.FirstNoticeThisRun(std::string("module:") + operation)) {
        s.Log(std::string("定制/模块测试功能未安装: ") + operation);
    }
}

// Answers while no module-test provider is set. It has no fields, so one instance serves all
// sessions. There is no common return code: CheckCapabilities gives -1, Test4G gives 1,
// CustomizeOem gives 2 and CompareVersion gives 0, so a caller must read each value by that
// method's own meaning.
class DefaultModuleTests final : public IModuleTestsProvider {
  public:
    void LoadVoiceConfig(CDevTestSession& s) override { ModuleNotice(s, "LoadVoiceConfig"); }
    void LoadCapabilityCheckSettings(CDevTestSession& s) override {
        ModuleNotice(s, "LoadCapabilityCheckSettings");
    }
    void LoadSimOperatorHeads(CDevTestSession& s) override {
        ModuleNotice(s, "LoadSimOperatorHeads");
    }
    int CheckCapabilities(CDevTestSession& s, std::string& reason) override {
        ModuleNotice(s, "CheckCapabilities");
        // The same text as the logged notice, without the operation name. It is set on every call,
        // even when the notice itself is held back as a repeat.
        reason = "定制/模块测试功能未安装";
        return -1;
    }
    int DisableAudioEncoder(CDevTestSession& s, int) override {
        ModuleNotice(s, "DisableAudioEncoder");
        return -1;
    }
    bool CheckFirmwareReleaseDate(CDevTestSession& s, const std::string&) override {
        ModuleNotice(s, "CheckFirmwareReleaseDate");
        return false;
    }
    // The two texts are not looked at, so 0 comes back for equal and unequal versions alike.
    int CompareVersion(CDevTestSession& s, const std::string&, const std::string&) override {
        ModuleNotice(s, "CompareVersion");
        return 0;
    }
    bool CompareVersionField(CDevTestSession& s, const std::string&, const std::string&) override {
        ModuleNotice(s, "CompareVersionField");
        return false;
    }
    int ReadDanaleUid(CDevTestSession& s) override {
        ModuleNotice(s, "ReadDanaleUid");
        return 0;
    }
    void TestBatteryChip(CDevTestSession& s) override {
        ModuleNotice(s, "TestBatteryChip");
        // With the setting at 0 both fields keep their values. Otherwise they are set to 1
        // together, because the retest row for step 8 needs bBatteryChip nonzero and a result of 1
        // before it picks the item up.
        if (cfg::ReadInt(cfg::NewParam::bTestBattery, cfg::kSession) != 0) {
            s.bBatteryChip = 1;
            s.m_nBatteryChipResult = 1;
        }
    }
    bool CustomizePromptSounds(CDevTestSession& s) override {
        ModuleNotice(s, "CustomizePromptSounds");
        return false;
    }
    int CustomizeGatewayLanguage(CDevTestSession& s) override {
        ModuleNotice(s, "CustomizeGatewayLanguage");
        return 0;
    }
    int CustomizeOem(CDevTestSession& s, int) override {
        ModuleNotice(s, "CustomizeOem");
        return 2;  // above 1: the OEM document was not applied
    }
    int SetCapabilitiesParam(CDevTestSession& s) override {
        ModuleNotice(s, "SetCapabilitiesParam");
        return -1;
    }
    bool CustomizeCellular(CDevTestSession& s, bool, std::string& reason) override {
        ModuleNotice(s, "CustomizeCellular");
        reason = "定制/模块测试功能未安装";
        return false;
    }
    bool CustomizeBatteryDisplay(CDevTestSession& s, bool, std::string& reason) override {
        ModuleNotice(s, "CustomizeBatteryDisplay");
        reason = "定制/模块测试功能未安装";
        return false;
    }
    bool CustomizeRecordStream(CDevTestSession& s, const std::string&,
                               std::string& reason) override {
        ModuleNotice(s, "CustomizeRecordStream");
        reason = "定制/模块测试功能未安装";
        return false;
    }
    bool RefreshCapabilityFlags(CDevTestSession& s) override {
        ModuleNotice(s, "RefreshCapabilityFlags");
        return false;
    }
    // The Wi-Fi items end at once, failed, so their waits never hang.
    void StartWifiModuleTestThread(CDevTestSession& s) override {
        ModuleNotice(s, "StartWifiModuleTestThread");
        // The retest row for step 23 looks only at the result and not at bWIFIModule, so writing 1
        // here while bWIFIModule is 0 would pull the item into a retest.
        if (s.bWIFIModule != 0) {
            s.m_nWIFIModuleResult = 1;
            // Set after the result: in the other order, a waiter could see the done flag and still
            // read the old verdict.
            s.m_bWifiModuleDone = 1;
        }
    }
    void StartNetWifiModuleTestThread(CDevTestSession& s) override {
        ModuleNotice(s, "StartNetWifiModuleTestThread");
        // The same guard for the second module: the retest row for step 24 also tests only the
        // result.
        if (s.bNetWIFIModule != 0) {
            s.m_nNetWIFIModuleResult = 1;
            s.m_bNetWifiModuleDone = 1;
        }
    }
    // Unlike StartWifiModuleTestThread, this does not check bWIFIModule; a call marks the item
    // failed and done in any case.
    void TestWifiModuleSignal(CDevTestSession& s) override {
        ModuleNotice(s, "TestWifiModuleSignal");
        s.m_nWIFIModuleResult = 1;
        s.m_bWifiModuleDone = 1;
    }
    void TestNetWifiModuleSignal(CDevTestSession& s) override {
        ModuleNotice(s, "TestNetWifiModuleSignal");
        s.m_nNetWIFIModuleResult = 1;
        s.m_bNetWifiModuleDone = 1;
    }
    int Test4G(CDevTestSession& s) override {
        ModuleNotice(s, "Test4G");
        // The signature has no reason parameter, so the explanation travels through this session
        // field next to the return value 1.
        s.m_s4GFailInfo = "定制/模块测试功能未安装";
        return 1;
    }
    bool GetBluetoothResult(CDevTestSession& s, std::uint8_t& result) override {
        ModuleNotice(s, "GetBluetoothResult");
        // Cleared before returning false, so the caller's byte has a defined value on this path
        // too.
        result = 0;
        return false;
    }
    int GetGsensorAngles(CDevTestSession& s) override {
        ModuleNotice(s, "GetGsensorAngles");
        return 1;
    }
    void RunTalkTest(CDevTestSession& s, const std::string&, const std::string&,
                     const std::string&) override {
        ModuleNotice(s, "RunTalkTest");
        // The three texts are ignored. Setting the flag lets a wait on it end at once, since no
        // talk is started that would set it later.
        s.m_bTalkIdle = 1;
    }
    bool FactoryResetStep(CDevTestSession& s) override {
        ModuleNotice(s, "FactoryResetStep");
        s.m_nRecoveryFactoryResult = 1;
        // RetestFailedItems enters its first block of rows only when m_nLastResult is 1, so the
        // overall verdict is recorded along with the item's own.
        s.m_nLastResult = 1;
        return false;
    }
    int StartSwitchLensTask(CDevTestSession& s) override {
        ModuleNotice(s, "StartSwitchLensTask");
        return 0;
    }
    // The record is not written, so after -1 it still holds whatever the caller put there.
    int Read4GModuleInfo(CDevTestSession& s, void*) override {
        ModuleNotice(s, "Read4GModuleInfo");
        return -1;
    }
    // The buffer is left untouched, without even a terminator, so a caller that reads it
    // afterwards must have initialised it.
    void RecordCapabilities(CDevTestSession& s, char*, int) override {
        ModuleNotice(s, "RecordCapabilities");
    }
};

// Copies all six settings into the session, for both LoadIdBelongSettings and
// RecordMakerDealerChange. The bool is stored as 1 or 0, so a session flag of 5 that passes
// through RecordMakerDealerChange with its record field still true comes back as 1.
void StoreIdBelongSettings(CDevTestSession& s, const IdBelongSettings& settings) {
    s.bRecordIDBelong = settings.record ? 1 : 0;
    s.nRemindQTY = settings.remindQty;
    s.m_sMakerCode = settings.makerCode;
    s.m_sMakerName = settings.makerName;
    s.m_sDealerCode = settings.dealerCode;
    s.m_sDealerName = settings.dealerName;
}

// Answers while no production provider is set. Unlike the module-test default it does the real
// work, by unpacking session fields for free functions or handing the whole session to an adapter.
// It keeps no state of its own.
class DefaultProduction final : public IProductionProvider {
  public:
    // Built in qvproduction, run through the session's label adapter.
    PrintResult PrintLabel(CDevTestSession& s, const std::string& id, int flag) override {
        return PrintSessionLabel(s, id, flag);
    }
    PrintResult PrintLabelForSn(CDevTestSession& s, const std::string& id, int flag) override {
        return PrintSessionLabelForSn(s, id, flag);
    }
    // Built in qvproduction (production/idbelongsettings.h).
    int CountPassedToday(CDevTestSession& s) override { return ::CountPassedToday(s.m_nWndIndex); }
    void LoadIdBelongSettings(CDevTestSession& s) override {
        // The leading :: is needed: without it, lookup stops at this class's member of the same
        // name, which expects a session argument.
        StoreIdBelongSettings(s, ::LoadIdBelongSettings());
    }
    void CheckOdmAppLink(CDevTestSession& s) override {
        // The answer is not returned; callers read it from bNeedODMAPP as 1 or 0.
        s.bNeedODMAPP = ::CheckOdmAppLink(s.CurODMAPPLink) ? 1 : 0;
    }
    // Built in qvproduction, run through the session's adapter.
    void GetDeviceTypeText(CDevTestSession& s) override { UpdateDeviceTypeText(s); }
    std::string MakeExtendedId(CDevTestSession& s, const std::string& id) override {
        return MakeSessionExtendedId(s, id);
    }
    bool GetWirelessMac(CDevTestSession& s, const std::string& address, std::string& mac) override {
        return ReadSessionWirelessMac(s, address, mac);
    }
    bool BurnSeparateWmac(CDevTestSession& s, std::string& serverMac,
                          std::string& failure) override {
        return BurnSessionWmac(s, serverMac, failure);
    }
    int BurnAndVerifyAfterAging(CDevTestSession& s) override {
        // An empty result means success and gives 0; anything else gives 1, and its content is
        // dropped here.
        return SessionBurnAndVerifyAfterAging(s).empty() ? 0 : 1;
    }
    // Built in qvproduction, run through the session's upload adapter.
    int UploadFinishedTestResult(CDevTestSession& s, const std::string& serial,
                                 bool passed) override {
        return SessionUploadFinishedTestResult(s, serial, passed);
    }
    bool MES_SaveNextStation(CDevTestSession& s, const std::string& sn, const std::string& station,
                             std::string& reason) override {
        return SessionMesSaveNextStation(s, sn, station, reason);
    }
};

// Null means the default is in force. The slots do not own what they point to and nothing here
// deletes it, so a provider must stay alive while it is set and until calls already running
// through it have returned.
std::atomic<IModuleTestsProvider*> g_moduleTests{nullptr};
std::atomic<IProductionProvider*> g_production{nullptr};

// Looked up again on each call, so a provider swapped between two session calls takes effect on
// the second.
IModuleTestsProvider& ModuleTests() {
    return GetModuleTestsProvider();
}
IProductionProvider& Production() {
    return GetProductionProvider();
}

}  // namespace

IModuleTestsProvider& DefaultModuleTestsProvider() {
    // Built on first use, and the language makes that initialisation thread-safe, so concurrent
    // first calls get the same object.
    static DefaultModuleTests provider;
    return provider;
}
IModuleTestsProvider& GetModuleTestsProvider() {
    // Loaded once into a local: testing the slot and then reading it again could yield null if
    // another thread reset it in between. The acquire pairs with the release in
    // SetModuleTestsProvider, so whatever the setting thread wrote to the provider beforehand is
    // visible here.
    IModuleTestsProvider* p = g_moduleTests.load(std::memory_order_acquire);
    return p != nullptr ? *p : DefaultModuleTestsProvider();
}
// Passing null brings the default back. Calls that already fetched the old provider carry on with
// it.
void SetModuleTestsProvider(IModuleTestsProvider* provider) {
    g_moduleTests.store(provider, std::memory_order_release);
}

IProductionProvider& DefaultProductionProvider() {
    static DefaultProduction provider;
    return provider;
}
IProductionProvider& GetProductionProvider() {
    // The same single load and acquire-release pairing as for the module-test slot.
    IProductionProvider* p = g_production.load(std::memory_order_acquire);
    return p != nullptr ? *p : DefaultProductionProvider();
}
// Independent of the module-test slot. The previous provider is not returned, so a caller that
// wants to restore it must fetch it with GetProductionProvider first.
void SetProductionProvider(IProductionProvider* provider) {
    g_production.store(provider, std::memory_order_release);
}

// --- the session's forwarders -------------------------------------------------------------------
// clang-format off
PrintResult CDevTestSession::PrintLabel(const std::string& id, int flag) { return Production().PrintLabel(*this, id, flag); }
PrintResult CDevTestSession::PrintLabelForSn(const std::string& id, int flag) { return Production().PrintLabelForSn(*this, id, flag); }
int CDevTestSession::CountPassedToday() { return Production().CountPassedToday(*this); }
void CDevTestSession::LoadIdBelongSettings() { Production().LoadIdBelongSettings(*this); }
void CDevTestSession::CheckOdmAppLink() { Production().CheckOdmAppLink(*this); }
void CDevTestSession::GetDeviceTypeText() { Production().GetDeviceTypeText(*this); }
// The argument is passed on unchanged; its length is not checked at this level, whatever the
// parameter name suggests.
std::string CDevTestSession::MakeExtendedId(const std::string& last10) { return Production().MakeExtendedId(*this, last10); }
bool CDevTestSession::GetWirelessMac(const std::string& address, std::string& mac) { return Production().GetWirelessMac(*this, address, mac); }
bool CDevTestSession::BurnSeparateWmac(std::string& serverMac, std::string& failure) { return Production().BurnSeparateWmac(*this, serverMac, failure); }
int CDevTestSession::BurnAndVerifyAfterAging() { return Production().BurnAndVerifyAfterAging(*this); }
int CDevTestSession::UploadFinishedTestResult(const std::string& serial, bool passed) { return Production().UploadFinishedTestResult(*this, serial, passed); }
bool CDevTestSession::MES_SaveNextStation(const std::string& id, const std::string& station, std::string& reason) { return Production().MES_SaveNextStation(*this, id, station, reason); }

// Goes straight to the free function, so a provider cannot replace it. Without the :: the call
// would resolve to this member and recurse without end.
int CDevTestSession::Save4GIccidLine(const std::string& line) { return ::Save4GIccidLine(line); }
// Takes a snapshot of the session's settings, passes it to the free function and then stores the
// snapshot back into the session.
void CDevTestSession::RecordMakerDealerChange() {
    // Filled by position, so the order must match the fields of IdBelongSettings. Four strings
    // stand in a row, and swapping a code with a name would still compile.
    IdBelongSettings current{bRecordIDBelong != 0, nRemindQTY, m_sMakerCode, m_sMakerName, m_sDealerCode, m_sDealerName};
    ChangeRecordOutput output;
    if (InMainWindowMode()) {
        // The main window's lines have no window index; its boxes are its own.
        output.log = [](std::string_view text) { WriteLog(text); };
        // Captures the session pointer, so this callback must not be used after the session is
        // gone.
        output.box = [this](std::string_view text, std::string_view caption, pl::UINT flags) {
            return Output().Box(text, caption, flags);
        };
    }
    ::RecordMakerDealerChange(m_nWndIndex, current, output);
    // Runs whatever the outcome of the call, since no result is checked; only an exception would
    // skip it.
    StoreIdBelongSettings(*this, current);
}

// From here on the forwarders use the module-test slot. With no provider set, the session sees the
// fixed answers of DefaultModuleTests.
void CDevTestSession::LoadVoiceConfig() { ModuleTests().LoadVoiceConfig(*this); }
void CDevTestSession::LoadCapabilityCheckSettings() { ModuleTests().LoadCapabilityCheckSettings(*this); }
void CDevTestSession::LoadSimOperatorHeads() { ModuleTests().LoadSimOperatorHeads(*this); }
int CDevTestSession::CheckCapabilities(std::string& reason) { return ModuleTests().CheckCapabilities(*this, reason); }
int CDevTestSession::DisableAudioEncoder(int mode) { return ModuleTests().DisableAudioEncoder(*this, mode); }
bool CDevTestSession::CheckFirmwareReleaseDate(const std::string& text) { return ModuleTests().CheckFirmwareReleaseDate(*this, text); }
int CDevTestSession::CompareVersion(const std::string& a, const std::string& b) { return ModuleTests().CompareVersion(*this, a, b); }
bool CDevTestSession::CompareVersionField(const std::string& v, const std::string& c) { return ModuleTests().CompareVersionField(*this, v, c); }
int CDevTestSession::ReadDanaleUid() { return ModuleTests().ReadDanaleUid(*this); }
void CDevTestSession::TestBatteryChip() { ModuleTests().TestBatteryChip(*this); }
bool CDevTestSession::CustomizePromptSounds() { return ModuleTests().CustomizePromptSounds(*this); }
int CDevTestSession::CustomizeGatewayLanguage() { return ModuleTests().CustomizeGatewayLanguage(*this); }
int CDevTestSession::CustomizeOem(int flag) { return ModuleTests().CustomizeOem(*this, flag); }
int CDevTestSession::SetCapabilitiesParam() { return ModuleTests().SetCapabilitiesParam(*this); }
bool CDevTestSession::CustomizeCellular(bool flag, std::string& reason) { return ModuleTests().CustomizeCellular(*this, flag, reason); }
bool CDevTestSession::CustomizeBatteryDisplay(bool flag, std::string& reason) { return ModuleTests().CustomizeBatteryDisplay(*this, flag, reason); }
bool CDevTestSession::CustomizeRecordStream(const std::string& stream, std::string& reason) { return ModuleTests().CustomizeRecordStream(*this, stream, reason); }
bool CDevTestSession::RefreshCapabilityFlags() { return ModuleTests().RefreshCapabilityFlags(*this); }
// With the default provider no thread is started, and any result is already stored when this
// returns.
void CDevTestSession::StartWifiModuleTestThread() { ModuleTests().StartWifiModuleTestThread(*this); }
void CDevTestSession::StartNetWifiModuleTestThread() { ModuleTests().StartNetWifiModuleTestThread(*this); }
void CDevTestSession::TestWifiModuleSignal() { ModuleTests().TestWifiModuleSignal(*this); }
void CDevTestSession::TestNetWifiModuleSignal() { ModuleTests().TestNetWifiModuleSignal(*this); }
int CDevTestSession::Test4G() { return ModuleTests().Test4G(*this); }
bool CDevTestSession::GetBluetoothResult(std::uint8_t& result) { return ModuleTests().GetBluetoothResult(*this, result); }
int CDevTestSession::GetGsensorAngles() { return ModuleTests().GetGsensorAngles(*this); }
// Three strings of the same type are passed by position, so their order must stay in step with the
// provider interface.
void CDevTestSession::RunTalkTest(const std::string& a, const std::string& p, const std::string& f) { ModuleTests().RunTalkTest(*this, a, p, f); }
bool CDevTestSession::FactoryResetStep() { return ModuleTests().FactoryResetStep(*this); }
int CDevTestSession::StartSwitchLensTask() { return ModuleTests().StartSwitchLensTask(*this); }
// The pointer is untyped, so the caller and the provider in force must agree on the layout behind
// it.
int CDevTestSession::Read4GModuleInfo(void* record) { return ModuleTests().Read4GModuleInfo(*this, record); }
// The buffer and its size are passed on without a check for null or a non-positive size.
void CDevTestSession::RecordCapabilities(char* description, int size) { ModuleTests().RecordCapabilities(*this, description, size); }
// clang-format on
