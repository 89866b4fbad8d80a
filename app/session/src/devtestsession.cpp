// CDevTestSession: construction, Init, the guarded texts, the window's
// members, the manual-pass marks and the records' forwarders.
#include "session/devtestsession.h"

#include <cstring>

#include "common/devmnger.h"
#include "common/logfile.h"
#include "common/previewcell.h"
#include "pl/file.h"
#include "pl/str.h"
#include "pl/time.h"
#include "pl/usermessage.h"
#include "production/idbelongexport.h"
#include "production/idbelongstore.h"
#include "production/recorderror.h"
#include "production/sessionfields.h"
#include "production/snlog.h"
#include "production/testrecord.h"
#include "production/uploadstore.h"
#include "session/sessionoutput.h"
#include "session/testdevice.h"
#include "settings/camerapassword.h"
#include "settings/stationcounters.h"
#include "settings/stationini.h"

namespace ipc = cfg::IPCChecParam;
namespace np = cfg::NewParam;

CDevTestSession::CDevTestSession() : CDevTestSession(SessionMode::PreviewWindow) {}

// A preview session gets the upload store first, then Init, then the item bodies. A main-window
// session gets only the initial values and the item bodies.
CDevTestSession::CDevTestSession(SessionMode mode)
    : m_mode(mode), m_windowOutput(std::make_unique<WindowOutput>(*this)) {
    SetInitialValues();
    if (mode == SessionMode::MainWindow) {
        // The main window's fields come from its own loaders; nothing of
        // Init's files, counters or boxes belongs to it.
        InstallItemBodies();
        return;
    }
    {
        // The four windows build their sessions at once; the store is built
        // and its files made once, under the upload-store lock.
        pl::Lock<pl::Mutex> lock(UploadStoreLock());
        // The session keeps a pointer to the one shared store. The enclosing braces release the
        // lock before Init, so its file and counter work does not hold up the other windows.
        m_pUploadStore = &SessionStaticObject();
        m_pUploadStore->Init();
    }
    Init();
    InstallItemBodies();
}

// This form runs neither Init nor InstallItemBodies and sets no upload store, so the settings,
// counters and test items are not prepared on such an object.
CDevTestSession::CDevTestSession(RequestsOnly)
    : m_windowOutput(std::make_unique<WindowOutput>(*this)) {
    SetInitialValues();
}

CDevTestSession::~CDevTestSession() {
    // The order matters: the run flag drops first, then the session's own threads are waited for,
    // and only then are the devices released, since a thread still running could be using them.
    m_bTestRunning = 0;
    WaitForOwnThreads();
    if (m_pTestDevice.load() != nullptr) {
        DeleteTestDevice();
    }
    ReleaseRetiredTestDevices();
}

void CDevTestSession::SetInitialValues() {
    // Member initialisers hold the constructor's values (-1 verdicts of the
    // valid area, lights, Bluetooth, battery chip and the finish-only flags;
    // 1 for m_bTestEnabled and m_bTalkIdle; 0 for switches and run flags).
    for (ByteFlag& mark : m_manualVerdict) {
        mark = 0;
    }
}

// --- Init ---------------------------------------------------------------------------------------

int CDevTestSession::Init() {
    // 1.
    m_sDevSerial.clear();
    m_sWork1.clear();
    m_sWork2.clear();
    m_sWork3.clear();
    m_bKeepTesting = 1;
    m_nWork1 = 0;
    m_nWork2 = 0;
    for (ByteFlag& mark : m_manualVerdict) {
        mark = 0;
    }
    // 2. "%s\Quorvex.ini" into a 1024-byte buffer.
    m_sModuleDir = cfg::ProgramFolder();
    // The cut at 1023 leaves room for the terminator in 1024 bytes. A longer path is shortened
    // without notice.
    m_sIniPath = (m_sModuleDir + "\\Quorvex.ini").substr(0, 1023);
    // 3.
    LoadTestConfig();
    // 4. The password is never logged; an unreadable one stays empty and
    //    the layer below has logged the key's name.
    account = cfg::ReadText(ipc::account, cfg::kSession);
    std::string pw;
    if (cfg::ReadCameraPassword(pw) != cfg::kPasswordOk) {
        // The explicit clear makes sure that nothing a failed read may have left in pw becomes the
        // password.
        pw.clear();
    }
    password = std::move(pw);
    WriteLogPairStr("产测时的 设备用户名", account);
    // 5. - 8.
    LoadStationSettings();
    // 9.
    StartCounters();
    // 10.
    const int passed = CountPassedToday();
    // A count of -1 is stored as 0, so m_nPassedToday does not start out negative.
    m_nPassedToday = passed == -1 ? 0 : passed;
    // 11.
    m_nItemWork.fill(0);
    // Here -1 means that there is no verdict yet. The fail reasons and m_bRetestFailed start at -1
    // as well. A new result member belongs in this list, or a second Init would keep its old
    // value.
    for (Flag* f : {&m_nDevIDResult,
                    &m_nDevVersionResult,
                    &m_nNetworkResult,
                    &m_nSDCardResult,
                    &m_nWIFIModuleResult,
                    &m_nWifiFailReason,
                    &m_nNetWIFIModuleResult,
                    &m_nNetWifiFailReason,
                    &m_nRTCResult,
                    &m_nResetKeyResult,
                    &m_nScanCodeResult,
                    &m_nCallKeyResult,
                    &m_nAudioResult,
                    &m_nPIRResult,
                    &m_nEncryptionChipResult,
                    &m_nRecoveryFactoryResult,
                    &m_nLedResult,
                    &m_nWifiMacResult,
                    &m_nAdvancedResult,
                    &m_nYTCustomResult,
                    &m_nPowerShowResult,
                    &m_nVideoStreamSetResult,
                    &m_nSDVideoDelResult,
                    &m_nSDFormatResult,
                    &m_nWiredMacResult,
                    &m_nReleaseDateResult,
                    &m_nBurnWMacResult,
                    &m_nLastResult,
                    &m_bRetestFailed}) {
        *f = -1;
    }
    for (Flag* f : {&m_bResetKeyDone, &m_bCallKeyDone, &m_bPIRDone, &m_bScanCodeDone, &m_bIrCutDone,
                    &m_bAudioDone, &m_bLedDone}) {
        *f = 0;
    }
    // These two start at 1, unlike the done flags above, so both modules count as done until
    // something sets them back.
    m_bWifiModuleDone = 1;
    m_bNetWifiModuleDone = 1;
    m_nWifiTxSignal = 0;
    m_nWifiRxSignal = 0;
    m_nWifiDiffTxSignal = 0;
    m_nWifiDiffRxSignal = 0;
    m_nPIRTriggerCount = 0;
    bRTCTest = 0;
    // 12. (COM) has no counterpart here.
    // 13. An object a first Init left behind is given back, never dropped.
    if (m_pTestDevice.load() != nullptr) {
        // The old object must go through DeleteTestDevice before the pointer is set to null below,
        // or nothing would refer to it any more.
        DeleteTestDevice();
    }
    m_pTestDevice = nullptr;
    m_4GInfo.Reset();
    m_bItemBytes.fill(0);
    // 14.
    pl::CreateDirectory(m_sModuleDir + "\\log");
    // 15.
    CheckOdmAppLink();
    // 16.
    OpenSerialNumberLog();
    // 17.
    if (bRecordIDBelong != 0) {
        OpenIdBelongExport();
    }
    // 18.
    LoadSimOperatorHeads();
    LoadCapabilityCheckSettings();
    // The result is 1 on every path and the constructor ignores it, so a failed step has to report
    // itself, as OpenIdBelongExport does.
    return 1;
}

namespace {

// Text switches where only "0" (any case) is off; a missing key reads "0".
int ZeroIsOff(const cfg::Key& key) {
    // The text is compared, not its number, so "00" and "off" both count as on.
    return pl::str::EqualsNoCase(cfg::ReadText(key, cfg::kSession), "0") ? 0 : 1;
}

}  // namespace

void CDevTestSession::LoadStationSettings() {
    // 5.
    deviceSonType = pl::str::AtoI(cfg::ReadText(np::deviceSonType, cfg::kSession));
    bYTCtrl = cfg::ReadInt(np::bYTCtrl, cfg::kSession);
    bAutoYTCtrlByDev = cfg::ReadInt(np::bAutoYTCtrlByDev, cfg::kSession);
    bAutoTestYTCtrl = cfg::ReadInt(np::bAutoTestYTCtrl, cfg::kSession);
    bMCKey = cfg::ReadInt(np::bMCKey, cfg::kSession);
    bWhiteLight = cfg::ReadInt(np::bWhiteLight, cfg::kSession);
    bAlarmLight = cfg::ReadInt(np::bAlarmLight, cfg::kSession);
    bInfraRedLight = cfg::ReadInt(np::bInfraRedLight, cfg::kSession);
    bDANA = cfg::ReadInt(np::bDANA, cfg::kSession);
    bDov = cfg::ReadInt(np::bDov, cfg::kSession);
    bWKB = cfg::ReadInt(np::bWKB, cfg::kSession);
    // Only the exact value 1 turns this on. The neighbouring settings keep the integer as read, so
    // a 2 becomes 0 here but stays 2 in bWKB.
    bTUYA = cfg::ReadInt(np::bTUYA, cfg::kSession) == 1 ? 1 : 0;
    WriteLogPairInt("DOV设备", bDov);
    WriteLogPairInt("使用ZRN产测新流程 (成品烧录客供ID，执行工序流程校验)", bWKB);
    WriteLogPairInt("TUYA平台设备", bTUYA);
    // 6.
    iWifiSSIDisTrue = ZeroIsOff(ipc::iWifiSSIDisTrue);
    const std::string ip = cfg::ReadText(ipc::DevIP, cfg::kSession);
    // What was learned from an earlier device is dropped before the configured address is set, so
    // it cannot be taken for data of the next one.
    m_sSearchMac.clear();
    m_sWork1.clear();
    m_sFirmwareVersion.clear();
    m_sDevModel.clear();
    // The setter stores both parts under m_textLock, so GetDeviceAddress on another thread never
    // pairs a new address with an old port.
    SetDeviceAddress(ip, cfg::ReadText(ipc::DevPort, cfg::kSession));
    iTestMode = ZeroIsOff(ipc::iTestMode);
    // 7.
    LoadIdBelongSettings();
    // 8.
    iResetKeyTimeout = cfg::ReadInt(ipc::iResetKeyTimeout, cfg::kSession);
    iCallKeyTimeout = cfg::ReadInt(ipc::iCallKeyTimeout, cfg::kSession);
    iPIRTimeout = cfg::ReadInt(ipc::iPIRTimeout, cfg::kSession);
    iIRcutTimeout = cfg::ReadInt(ipc::iIRcutTimeout, cfg::kSession);
    iRecKeyTimeout = cfg::ReadInt(ipc::iRecKeyTimeout, cfg::kSession);
    iMCKeyTimeout = cfg::ReadInt(ipc::iMCKeyTimeout, cfg::kSession);
    iWifiModelTimeout = cfg::ReadInt(ipc::iWifiModelTimeout, cfg::kSession);
    iScanCodeTimeout = cfg::ReadInt(ipc::iScanCodeTimeout, cfg::kSession);
    m_nCountdown = 0;
    iShowAreaIndex = cfg::ReadInt(ipc::iShowAreaIndex, cfg::kSession);
    bWiFiSignalCheck = cfg::IsOn(ipc::bWiFiSignalCheck, cfg::kSession) ? 1 : 0;
    bWiFiRxSignalCheck = cfg::IsOn(ipc::bWiFiRxSignalCheck, cfg::kSession) ? 1 : 0;
    bWiFiTxRxDiffCheck = cfg::IsOn(ipc::bWiFiTxRxDiffCheck, cfg::kSession) ? 1 : 0;
    sBeginTime = cfg::ReadText(ipc::sBeginTime, cfg::kSession);
    bDov = cfg::ReadInt(np::bDov, cfg::kSession);
}

void CDevTestSession::StartCounters() {
    // One locked read-modify-write: however many sessions start on a new day
    // at once, the counters are reset once.
    cfg::DailyCounts counts;
    cfg::StartDay(counts);
    // The start time is read again because the value from LoadStationSettings was taken before
    // StartDay ran.
    sBeginTime = cfg::ReadText(ipc::sBeginTime, cfg::kSession);
    nTotalNum = counts.total;
    nSuccessNum = counts.success;
    nFailNum = counts.fail;
}

void CDevTestSession::OpenSerialNumberLog() {
    customerName = cfg::ReadText(cfg::CloudStorage::customerName, cfg::kSession);
    // Fields returns a copy. The switch is turned on in that copy, StartSerialNumberLog may change
    // it, and the outcome must be copied back to m_bSnLogEnabled to reach the session.
    SessionFields fields = Fields();
    fields.snLogOn = true;
    StartSerialNumberLog(fields);
    m_bSnLogEnabled = fields.snLogOn ? 1 : 0;
}

void CDevTestSession::OpenIdBelongExport() {
    RecordError err;
    // A failure is logged and shown but not returned, so Init carries on without the export file.
    if (IdBelongExport::GetInstance().WriteFile(cfg::IdBelongDir(), m_sMakerCode, m_sDealerCode,
                                                &err) != kRecordOk) {
        const std::string text = "无法创建设备ID归属文件，原因是" + err.text;
        Log(text);
        pl::ShowUserMessage(text, "警告", pl::MB_OK);
    }
}

// --- device manager, window, logs ---------------------------------------------------------------

CDevMnger& CDevTestSession::DevMnger() const {
    // The pointer is loaded once into a local, so the null check and the use see the same value
    // even if another thread changes it in between. Without a manager of its own, the session uses
    // the global instance.
    CDevMnger* m = m_pDevMnger.load();
    return m != nullptr ? *m : CDevMnger::GetInstance();
}

IPreviewCell* CDevTestSession::Cell() const {
    return DevMnger().GetCell(m_nWndIndex);
}

void CDevTestSession::ShowStatus(std::string_view text) {
    Output().Status(text);
}

// With no sink set, the text goes to m_windowOutput, which every constructor creates, so the
// fallback always has an object. The sink is not owned here and must outlive its use.
SessionOutput& CDevTestSession::Output() const {
    SessionOutput* sink = m_pOutput.load();
    return sink != nullptr ? *sink : *m_windowOutput;
}

// Preview sessions log under their window index. The main window writes to the general log
// instead.
void CDevTestSession::Log(std::string_view text) const {
    if (InMainWindowMode()) {
        WriteLog(text);
        return;
    }
    WriteSessionLog(m_nWndIndex, text);
}

// --- what the preview window calls --------------------------------------------------------------

void CDevTestSession::SetStation(std::string_view position, std::string_view user) {
    m_sStationPosition = position;
    m_sStationUser = user;
}

// Both texts are copied under one lock, so the caller gets an address and port that were set
// together.
void CDevTestSession::GetDeviceAddress(std::string& ip, std::string& port) const {
    pl::Lock<pl::CriticalSection> lock(m_textLock);
    ip = DevIP;
    port = DevPort;
}

void CDevTestSession::SetDeviceAddress(std::string_view ip, std::string_view port) {
    pl::Lock<pl::CriticalSection> lock(m_textLock);
    DevIP = ip;
    DevPort = port;
}

void CDevTestSession::SetRouterAddress(std::string_view address) {
    pl::Lock<pl::CriticalSection> lock(m_textLock);
    m_sRouterAddress = address;
}

// The text is returned by value because a reference would be read after the lock is released.
std::string CDevTestSession::RouterAddress() const {
    pl::Lock<pl::CriticalSection> lock(m_textLock);
    return m_sRouterAddress;
}

// --- manual-pass marks --------------------------------------------------------------------------

namespace {
// The position in kKinds is the slot in m_manualVerdict, so "ARLight" uses slot 2. Reordering the
// names would move the marks. An unknown name gives -1, which the setter ignores and the getter
// reports as false.
int ManualKind(std::string_view kind) {
    static constexpr std::string_view kKinds[] = {"WLight", "IRLight", "ARLight", "YT"};
    for (int i = 0; i < 4; ++i) {
        if (kind == kKinds[i]) {
            return i;
        }
    }
    return -1;
}
}  // namespace

void CDevTestSession::SetManualVerdict(std::string_view kind, bool flag) {
    const int i = ManualKind(kind);
    if (i >= 0) {
        m_manualVerdict[static_cast<size_t>(i)] = flag ? 1 : 0;
    }
}

bool CDevTestSession::GetManualVerdict(std::string_view kind) const {
    const int i = ManualKind(kind);
    return i >= 0 && m_manualVerdict[static_cast<size_t>(i)].load() != 0;
}

// --- records ------------------------------------------------------------------------------------

SessionFields CDevTestSession::Fields() const {
    // This is a snapshot: later changes to the copy do not reach the session. It carries the
    // camera password, so it must not be logged as a whole.
    SessionFields f;
    f.windowIndex = m_nWndIndex;
    f.iniPath = m_sIniPath;
    f.programDir = m_sModuleDir;
    f.serialNumber = m_sDevSerial;
    f.model = m_sDevModel;
    f.firmwareVersion = m_sFirmwareVersion;
    f.wiredMac = m_sWiredMac;
    f.wirelessMac = m_sWirelessMac;
    f.extendId = m_sExtendId;
    f.deviceTypeIndex = iDeviceTypeIndex;
    f.snLogOn = m_bSnLogEnabled.load() != 0;
    f.capabilities = m_sCapability;
    f.isGateway = m_bIsGateway.load() != 0;
    f.useExtendUid = m_run.bUseExtendUID;
    f.linkvisualDev = m_run.bLinkvisualDev;
    f.wifiMacItem = bwifimac != 0;
    f.labelPrintIndex = m_run.lablePrintIndex;
    f.cameraUser = account;
    f.cameraPassword = password;
    f.stationId = m_sStationPosition;
    f.userId = m_sStationUser;
    f.mainWindow = InMainWindowMode();
    return f;
}

bool CDevTestSession::InsertTestRecord(const std::string& result) {
    if (!InMainWindowMode()) {
        // The leading :: is required, because inside the class the member of the same name hides
        // the free function.
        return ::InsertTestRecord(Fields(), result);
    }
    // The main window stores a record only while its camera is connected,
    // reads the MACs and the identity again and asks the modules for the
    // type; a camera of no listed type gets no record.
    if (m_bTestRunning.load() != 1) {
        return false;
    }
    SessionFields fields = Fields();
    // The fresh values go into the local copy, so the record uses them while the session's own
    // members are not assigned here.
    GetDeviceMacs(fields.wiredMac, fields.wirelessMac);
    if (m_bIsGateway.load() != 0) {
        QueryGatewayInfo(fields.firmwareVersion, fields.serialNumber, fields.model);
    } else {
        QueryDeviceInfo(fields.firmwareVersion, fields.serialNumber, fields.model);
    }
    const std::string type = cfg::ReadText(cfg::IPCChecParam::sDevType, cfg::kMainWnd);
    std::string word;
    // The device type index is checked before the configured type. With index 1, "Wireless" ends
    // up as "Wire_Dev", while with index 0 the same text falls through to the last branch and
    // gives "Wireless_Dev". For "4G" and "Wire_Wireless" the module must also answer 0, or the
    // word stays empty.
    if (iDeviceTypeIndex == 0 && type == "Wireless_Panoramic") {
        word = "wireless_panoramic_Dev";
    } else if (iDeviceTypeIndex == 1) {
        if (type == "4G") {
            word = Check4GModule() == 0 ? "4G_Dev" : "";
        } else if (type == "Wire_Wireless") {
            word = GetWifiModuleStatus() == 0 ? "Wire_wireless_Dev" : "";
        } else {
            word = "Wire_Dev";
        }
    } else if (type == "Wireless") {
        word = "Wireless_Dev";
    }
    // An empty word means an unlisted type or a module check that did not return 0. Either way
    // nothing is stored and the caller gets false.
    if (word.empty()) {
        return false;
    }
    return InsertTestRecordAs(fields, std::move(word), result);
}

bool CDevTestSession::InsertIdBelongRecord(const std::string& deviceId,
                                           const std::string& makerName,
                                           const std::string& makerCode,
                                           const std::string& dealerName,
                                           const std::string& dealerCode, const std::string& model,
                                           const std::string& pid) {
    // The struct is filled by position and all seven values are strings, so swapping two of them
    // would still compile and store them in the wrong fields.
    return ::InsertIdBelongRecord(m_nWndIndex, SIDBelongInsert{deviceId, makerName, makerCode,
                                                               dealerName, dealerCode, model, pid});
}

// --- once-per-run notices -----------------------------------------------------------------------

bool CDevTestSession::FirstNoticeThisRun(std::string_view operation) {
    pl::Lock<pl::CriticalSection> lock(m_noticeLock);
    // Inserting and testing are one step under the lock, so when two threads report the same
    // operation only one gets true. Later calls get false until ResetRunNotices empties the set.
    return m_notices.emplace(operation).second;
}

void CDevTestSession::ResetRunNotices() {
    pl::Lock<pl::CriticalSection> lock(m_noticeLock);
    m_notices.clear();
}

// --- unused record helpers ----------------------------------------------------------------------

void SessionRecordClear(SessionRecord* record) {
    // Only these four areas are zeroed; any other field of the record keeps its value. A null
    // pointer is ignored.
    if (record != nullptr) {
        std::memset(record->area1, 0, sizeof record->area1);
        std::memset(record->area2, 0, sizeof record->area2);
        std::memset(record->area3, 0, sizeof record->area3);
        std::memset(record->area4, 0, sizeof record->area4);
    }
}

void SessionFlagsClear(std::uint8_t flags[7]) {
    if (flags != nullptr) {
        // The 7 is written out because an array parameter is really a pointer, and sizeof would
        // give the pointer's size. The caller must provide at least 7 bytes.
        std::memset(flags, 0, 7);
    }
}

// Empty text is refused, and so are signs, spaces and decimal points. The length is not limited,
// so a text that passes can still be too large for an integer type.
bool IsAllDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}
