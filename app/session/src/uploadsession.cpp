// The result uploads, camera records, MES client, burn settings, notices and
// the failed-upload retry on a real session (see session/uploadsession.h).
#include "session/uploadsession.h"

#include <map>
#include <memory>
#include <vector>

#include "pl/str.h"
#include "pl/sync.h"
#include "production/burnconfig.h"
#include "production/devrecord.h"
#include "production/mes.h"
#include "production/notices.h"
#include "production/resultupload.h"
#include "production/uploadretry.h"
#include "production/uploadstore.h"
#include "session/agingburnsession.h"
#include "session/devtestsession.h"
#include "session/productionadapter.h"
#include "session/productionprovider.h"
#include "session/sessionoutput.h"
#include "settings/stationini.h"

namespace {

// The verdict is carried over even when the switch is off, so a reader of the pair has to look at
// both. A switch of 1 with a verdict of -1, the value the main window's run stores before its
// steps, gives {true, -1}: wanted but not judged yet. The Bluetooth row shows the other two
// values, 0 for a pass and 1 for a failure.
ItemState Item(int on, int verdict) {
    return ItemState{on != 0, verdict};
}

// Takes a snapshot: switches and verdicts are read once, at the time of the call, and a verdict
// that changes later does not reach a view already filled. A new item needs its line here, or the
// view keeps its default for it.
void FillItems(CDevTestSession& s, ResultView& v) {
    v.deviceId = Item(s.bDevID, s.m_nDevIDResult);
    v.deviceVersion = Item(s.bDevVersion, s.m_nDevVersionResult);
    v.encryptChip = Item(s.bEncryptionChip, s.m_nEncryptionChipResult);
    v.wiredNetwork = Item(s.bNetwork, s.m_nNetworkResult);
    v.firmwareReleaseDate = Item(s.m_run.bReleaseDate, s.m_nReleaseDateResult);
    v.sdCard = Item(s.bSDCard, s.m_nSDCardResult);
    // Either switch turns the clock item on, the same condition as the RTC row of the main
    // window's table. With bRTC 0 and bRTCTest 1 the item still counts as on.
    v.rtc = Item(s.bRTC != 0 || s.bRTCTest != 0, s.m_nRTCResult);
    v.switchSound = Item(s.bChangeSound, s.m_nChangeSoundResult);
    v.wifiModule = Item(s.bWIFIModule, s.m_nWIFIModuleResult);
    v.netWifiModule = Item(s.bNetWIFIModule, s.m_nNetWIFIModuleResult);
    v.led = Item(s.bLed, s.m_nLedResult);
    v.pir = Item(s.bPIR, s.m_nPIRResult);
    v.audio = Item(s.bAudio, s.m_nAudioResult);
    v.recKey = Item(s.bRecKey, s.m_nRecKeyResult);
    v.combinePic = Item(s.bStitching, s.m_nStitchingResult);
    v.resetKey = Item(s.bResetKey, s.m_nResetKeyResult);
    v.qrCode = Item(s.bScanCode, s.m_nScanCodeResult);
    v.callKey = Item(s.bCallKey, s.m_nCallKeyResult);
    v.advanceOem = Item(s.badvanced, s.m_nAdvancedResult);
    v.wifiMac = Item(s.bwifimac, s.m_nWifiMacResult);
    v.ptz = Item(s.bYTCtrl, s.m_nYTCtrlResult);
    v.modeConfKey = Item(s.bMCKey, s.m_nMCKeyResult);
    v.whiteLight = Item(s.bWhiteLight, s.m_nWhiteLightResult);
    v.irLight = Item(s.bInfraRedLight, s.m_nInfraRedLightResult);
    v.alarmLight = Item(s.bAlarmLight, s.m_nAlarmLightResult);
    v.dana = Item(s.bDANA, s.m_nDANAResult);
    v.bluetooth = Item(s.bBluetooth.load(), s.m_nBluetoothResult);
    v.battery = Item(s.bBatteryChip.load(), s.m_nBatteryChipResult);
    v.gsensor = Item(s.bGSensor.load(), s.m_nGSensorResult);
    v.oemPtz = Item(s.bYTParam, s.m_nYTCustomResult);
    v.fourG = Item(s.m_run.bTest4G, s.m_n4GResult);
    // Here zero means on, unlike the switches around it: index 0 selects the valid-area item and
    // other values leave it off. Passing the index straight to Item would invert it.
    v.showArea = Item(s.iShowAreaIndex == 0, s.m_nValidAreaResult);
    v.burnWMacOnly = Item(s.m_run.bBurnWMAC, s.m_nBurnWMacResult);
    // No switch variable exists for this item: a non-empty start address in the session's settings
    // section turns it on. The main window's row reads the same key from its own section and also
    // demands one device model, so the two conditions can differ.
    v.wiredMac = Item(!cfg::ReadText(cfg::IPCChecParam::wiredbeginmac, cfg::kSession).empty(),
                      s.m_nWiredMacResult);
    // These verdicts go over bare, without an on/off switch beside them.
    v.agingVerdict = s.m_nAgingResult;
    v.farFocus = s.m_nFarFocusResult;
    v.nearFocus = s.m_nNearFocusResult;
    v.nightVision = s.m_nNightVisionResult;
    v.blackSpot = s.m_nBlackSpotResult;
    // Reads the same switch as the ptz item above, but as a plain yes or no without a verdict.
    v.builtInPtz = s.bYTCtrl != 0;
}

// The advanced OEM values the session loaded (LoadAdvancedOemConfig), each
// with its own [AdvancedOEM] switch; the builder sends them only while the
// advanced-parameter item is on. The language is the sound switch's, the
// motor values are the focus step's.
void FillAdvanced(CDevTestSession& s, ResultView& v) {
    namespace oem = cfg::AdvancedOEM;
    // The switches come from the station settings on each fill, while the values beside them come
    // from the session's members. A switch changed in the settings therefore shows in the next
    // adapter, but a changed value shows only once the session's member has it. Only the exact
    // text "true" counts as on.
    const auto on = [](const cfg::Key& key) { return cfg::IsOn(key, cfg::kSession); };
    v.languageIndex = s.iSoundTypeIndex;
    v.audioInputGain = {on(oem::baudioInputGain), s.audioInputGain};
    v.audioInputVolume = {on(oem::baudioInputVolume), s.audioInputVolume};
    v.audioOutputGain = {on(oem::baudioOutputGain), s.audioOutputGain};
    v.audioOutputVolume = {on(oem::baudioOutputVolume), s.audioOutputVolume};
    v.imageHz = {on(oem::bhz), s.m_nPowerLineHz};
    v.p2p = {on(oem::bp2pServerIp), s.p2pServerIp};
    v.ircutModel = {on(oem::birCutControlMode), s.m_sIrCutControlMode};
    v.lp2p = {on(oem::blp2p), s.lp2pserver};
    v.deviceName = {on(oem::bOemDeviceName), s.m_sOemDeviceName};
    v.cameraAdjustOn = on(oem::bOemLDC);
    v.cameraAdjust = s.m_dOemLDC;
    v.microphone = {on(oem::bMicrophoneType), s.MicrophoneTypeindex};
    v.imageReversal = {on(oem::bImageReversal), s.ImageReversalTypeindex};
    v.ircutModeConfig = {on(oem::bIRCutModeConfig), s.IRCutModeConfigTypeindex};
    v.pirTouch = {on(oem::bPirTriggerWay), s.iPirTriggerWayIndex};
    v.focusMotorSwitch = s.bAFEnabled;
    v.motorTypeSwitch = s.bAFConfEnabled;
}

// Turns the session's integer switches into booleans, so that every non-zero value counts as on,
// and copies the texts unchanged.
void FillMes(const MesSettings& m, MesConfig& c) {
    c.syncToMes = m.bSyncToMES != 0;
    c.apiServer = m.ApiServer;
    c.apiUrl = m.ApiURL;
    c.deviceId = m.DeviceId;
    c.stationName = m.StationName;
    c.groupName = m.GroupName;
    c.sfpStationName = m.SFPStationName;
    c.sfpGroupName = m.SFPGroupName;
    c.lineName = m.LineName;
    c.pcName = m.sHostName;
    c.beginStationCheck = m.bBeginStationCheck != 0;
    c.afterStationCheck = m.bAfterStationCheck != 0;
    c.sfpBeginStationCheck = m.bSFPBeginStationCheck != 0;
    c.sfpAfterStationCheck = m.bSFPAfterStationCheck != 0;
    c.uploadLineName = m.bUploadLineName != 0;
    c.uploadStationName = m.bUploadStationName != 0;
}

// What LoadServerSettings read, kept per session for its later operations,
// and the retry loops running now.
struct SessionState {
    // Tells "read, and the customer is 0" apart from "not read yet"; customerId alone cannot,
    // since it starts at 0.
    bool loaded = false;
    int customerId = 0;
    ServerSettings server;
};
// Both maps are keyed by the session's address and share one lock. The retry map holds borrowed
// pointers to adapters living on the stack of RetryFailedUploads, so a pointer found there may be
// used only while the lock is held.
struct Registry {
    pl::CriticalSection lock;
    std::map<const CDevTestSession*, SessionState> state;        // lock
    std::map<const CDevTestSession*, ProductionSession*> retry;  // lock
};
// Built on first use; the language guarantees that threads arriving together still get one single
// registry.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// What the session kept (a state not loaded when it kept nothing).
SessionState KeptState(const CDevTestSession& s) {
    // The state is returned as a copy, so the caller works on it after the lock is released and a
    // later load cannot change it halfway.
    Registry& r = TheRegistry();
    pl::Lock<pl::CriticalSection> hold(r.lock);
    const auto found = r.state.find(&s);
    return found != r.state.end() ? found->second : SessionState{};
}

// Made afresh for each operation and dropped when it ends, so each one starts from the session's
// current switches and verdicts. What must outlive it, the loaded server settings, goes through
// the registry: KeepServerSettings stores it and FillUploadFields puts it into the next adapter.
class UploadAdapter final : public SessionProduction {
  public:
    explicit UploadAdapter(CDevTestSession& s) : SessionProduction(s), s_(s) {
        FillUploadFields(s, upload);
    }
    // Keeps what LoadServerSettings read for the session's later operations.
    void KeepServerSettings() {
        Registry& r = TheRegistry();
        pl::Lock<pl::CriticalSection> hold(r.lock);
        // Creates the entry at the first load and overwrites it at later ones.
        SessionState& state = r.state[&s_];
        state.loaded = true;
        state.customerId = upload.customerId;
        state.server = upload.server;
    }
    void RecordCapabilities(std::string& description) override {
        // The provider writes into a buffer: give it room for the text and
        // the members it adds, so nothing is cut.
        std::vector<char> buffer(description.size() + 65536, '\0');
        // The copy adds no terminator; the zero-filled buffer supplies it. A description of 100
        // characters gets a buffer of 65636 bytes, and byte 100 is still zero after the copy.
        description.copy(buffer.data(), description.size());
        s_.RecordCapabilities(buffer.data(), static_cast<int>(buffer.size()));
        // Reads up to the first zero byte, so the unused rest of the buffer does not end up in the
        // text.
        description.assign(buffer.data());
    }

  private:
    CDevTestSession& s_;
};

}  // namespace

// Gives 0 until the session has loaded its server settings.
int SessionCustomerId(const CDevTestSession& s) {
    const SessionState kept = KeptState(s);
    return kept.loaded ? kept.customerId : 0;
}

void FillUploadFields(CDevTestSession& s, UploadFields& upload) {
    std::string port;
    s.GetDeviceAddress(upload.cameraAddress, port);
    // An empty port leaves the value upload already holds instead of wiping it.
    if (!port.empty()) {
        upload.cameraPort = port;
    }
    FillItems(s, upload.items);
    FillBurnUploadMarks(s, upload);
    FillAdvanced(s, upload.items);
    FillMes(s.m_Mes, upload.mes);
    // Borrowed, not owned: the adapter is gone after one operation, the store remains.
    upload.store = &SessionStaticObject();
    const SessionState kept = KeptState(s);
    if (kept.loaded) {
        upload.customerId = kept.customerId;
        upload.server = kept.server;
    }
}

// Only asks the loop to stop and does not wait for it. True means a loop was registered and its
// flag is now cleared; it may still be finishing its current work. False means there was none to
// stop.
bool StopSessionRetry(CDevTestSession& s) {
    Registry& r = TheRegistry();
    pl::Lock<pl::CriticalSection> hold(r.lock);
    auto found = r.retry.find(&s);
    if (found == r.retry.end()) {
        return false;
    }
    // The lock must be held across this write. RetryFailedUploads needs the same lock to remove
    // its entry before its adapter is destroyed, so the adapter found here is still alive.
    found->second->upload.retryRunning = 0;
    return true;
}

// Stays true after StopSessionRetry until the loop has really returned and removed its entry.
bool SessionRetryRunning(CDevTestSession& s) {
    Registry& r = TheRegistry();
    pl::Lock<pl::CriticalSection> hold(r.lock);
    return r.retry.count(&s) != 0;
}

// --- the production provider's bodies ---------------------------------------------------------

int SessionUploadFinishedTestResult(CDevTestSession& s, const std::string& serial, bool passed) {
    UploadAdapter adapter(s);
    return ::UploadFinishedTestResult(adapter, serial, passed ? 1 : 0);
}

bool SessionMesSaveNextStation(CDevTestSession& s, const std::string& sn,
                               const std::string& station, std::string& reason) {
    UploadAdapter adapter(s);
    return ::MES_SaveNextStation(adapter, sn, station, reason);
}

// --- the session's forwarders -----------------------------------------------------------------
// clang-format off
void CDevTestSession::BuildResultItemList(std::string& description) { UploadAdapter a(*this); ::BuildResultItemList(a, description); }
// The leading :: in these forwarders selects the free function; without it the name would find the
// member itself.
void CDevTestSession::BuildAdvancedParamList(std::string& description) { UploadAdapter a(*this); ::BuildAdvancedParamList(a, description); }
int CDevTestSession::ReuploadCameraRecords(const std::string& address, const std::string& serial) { UploadAdapter a(*this); return ::ReuploadCameraRecords(a, address, serial); }
int CDevTestSession::RecordSfpTest(const std::string& userId, const std::string& stationId, const std::string& serial, int result, const std::string& describe) { UploadAdapter a(*this); return ::RecordSfpTest(a, userId, stationId, serial, result, describe); }
int CDevTestSession::RecordImageTest(const std::string& serial) { UploadAdapter a(*this); return ::RecordImageTest(a, serial); }
int CDevTestSession::WriteDeviceTestRecord(const std::string& address, const std::string& testName, bool passed, const std::string& describe) { UploadAdapter a(*this); return ::WriteDeviceTestRecord(a, address, testName, passed, describe); }
int CDevTestSession::CheckDeviceTestRecord(const std::string& address, const std::string& testName) { UploadAdapter a(*this); return ::CheckDeviceTestRecord(a, address, testName); }
// The settings are read into the adapter, which ends with this call, so they must be kept before
// returning. They are kept whatever the load returned.
bool CDevTestSession::LoadServerSettings() { UploadAdapter a(*this); const bool loaded = ::LoadServerSettings(a); a.KeepServerSettings(); return loaded; }
bool CDevTestSession::LoadBurnConfig(const std::string& model, BurnFlags& flags, std::string& error) { UploadAdapter a(*this); return ::LoadBurnConfig(a, model, flags, error); }
int CDevTestSession::GetSnIndexInUid(const std::string& model, std::string& error) { UploadAdapter a(*this); return ::GetSnIndexInUid(a, model, error); }
bool CDevTestSession::MES_CheckRoute(const std::string& sn, const std::string& station, std::string& error) { UploadAdapter a(*this); return ::MES_CheckRoute(a, sn, station, error); }
bool CDevTestSession::MES_BindData(const std::string& sn, const std::string& station, const std::string& dataType, const std::string& dataValue, std::string& error) { UploadAdapter a(*this); return ::MES_BindData(a, sn, station, dataType, dataValue, error); }
void CDevTestSession::RecordMesInfo(std::string& describe) { UploadAdapter a(*this); ::RecordMesInfo(a, describe); }
bool CDevTestSession::SaveFailedUpload(const std::string& serial, const std::string& path) { UploadAdapter a(*this); return ::SaveFailedUpload(a, serial, path); }
// Needs no session data, hence no adapter. The :: matters most here: the member takes the same
// argument, so without it the call would recurse without end.
std::string CDevTestSession::ResolveServerAddress(const std::string& host) { return ::ResolveServerAddress(host); }
int CDevTestSession::NotifyBurnResult(const std::string& sn, const std::string& uid, const std::string& mac, const std::string& wmac, int result) { UploadAdapter a(*this); return ::NotifyBurnResult(a, sn, uid, mac, wmac, result); }
int CDevTestSession::RecordAccessoriesTest(const std::string& sn) { UploadAdapter a(*this); return ::RecordAccessoriesTest(a, sn); }
int CDevTestSession::RecordWifiTest(const std::string& sn, int result, const std::string& wmac, const std::string& describe) { UploadAdapter a(*this); return ::RecordWifiTest(a, sn, result, wmac, describe); }
// clang-format on

bool CDevTestSession::UploadMesResult(const std::string& serial) {
    SessionOutput& out = Output();
    // The verdict sent is the one standing now. A refusal by the MES further down fails the run
    // only after this upload has gone out.
    const int result = UploadFinishedTestResult(serial, m_nLastResult == 0);
    if (result != 0) {
        const std::string text = pl::str::Format("上传成品测试结果失败，错误代码%d", result);
        out.Status(text);
        out.Failed("上传成品测试结果失败");
        out.ChannelLog("上传成品测试结果失败");
        // Each path of this method returns true, so a failure reaches the caller through this
        // member and not through the return value.
        m_nLastResult = 1;
        out.SessionLog(text);
        return true;
    }
    out.Status("上传成品测试结果成功");
    // The station step needs both switches; with either one off, the successful upload ends the
    // work.
    if (m_Mes.bSyncToMES == 0 || m_Mes.bAfterStationCheck == 0) {
        return true;
    }
    out.SessionLog("SN " + m_sDevSerial + ", 开始上传成品的过站处理到MES系统");
    std::string reason;
    if (MES_SaveNextStation(m_sDevSerial, m_Mes.StationName, reason)) {
        out.Passed("MES(成品)过站处理成功 ");
        out.ChannelLog("MES(成品)过站处理成功 ");
        out.ChannelLog("MES(成品)过站处理成功 ");
        return true;
    }
    const std::string text = "MES成品:" + reason;
    out.Status(text);
    out.Failed(text);
    out.SessionLog(text);
    // The run counts as failed although its result was uploaded.
    m_nLastResult = 1;
    out.SessionLog("SN " + serial + ", " + text);
    return true;
}

int CDevTestSession::RetryFailedUploads() {
    UploadAdapter adapter(*this);
    // Set before the adapter is registered. Done afterwards, it could overwrite a stop request
    // that came in between, and the loop would run on.
    adapter.upload.retryRunning = 1;
    {
        Registry& r = TheRegistry();
        pl::Lock<pl::CriticalSection> hold(r.lock);
        // emplace leaves an existing entry alone, so a second call for the same session cannot
        // displace the running loop's adapter; it returns 0 without uploading. The lock covers
        // only this registration: held during the loop, it would block StopSessionRetry until the
        // loop had ended by itself.
        if (!r.retry.emplace(this, &adapter).second) {
            return 0;  // this session's loop already runs
        }
    }
    const int result = ::RetryFailedUploads(adapter);
    Registry& r = TheRegistry();
    pl::Lock<pl::CriticalSection> hold(r.lock);
    // Must come before the adapter leaves scope, or the registry would hand StopSessionRetry a
    // dangling pointer. It also lets the session start a new loop.
    r.retry.erase(this);
    return result;
}
