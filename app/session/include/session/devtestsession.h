// session/devtestsession.h - CDevTestSession, the test of one camera.
//
// Each of the four preview windows embeds one session for its whole life;
// the session is never copied. The constructor sets every field to its
// initial value, then (holding UploadStoreLock()) takes the process's upload
// store and runs UploadStore::Init, then runs Init, which loads the
// station's settings (Quorvex.ini through the key table, reader kSession),
// resets the daily counters once on a new day, opens the serial-number log
// and the day's ownership export. Init returns 1 and may run again.
//
// Threads and invariants:
//  (1) Flags, verdicts and counters that other threads touch are atomics,
//      each read and written whole; a step thread writes its verdict before
//      its done flag.
//  (2) Texts are written by the test thread while a test runs (and by Init
//      before any thread starts). The three texts other threads read during
//      a test - DevIP, DevPort and m_sRouterAddress - sit behind one small
//      lock (m_textLock) and are copied out (GetDeviceAddress,
//      SetRouterAddress, RouterAddress); the test thread changes DevIP and
//      DevPort only through SetDeviceAddress.
//  (3) The session reaches its window only through the device manager
//      (DevMnger().GetCell(m_nWndIndex)); tests hand it their own manager.
//  (4) Operations of the production records and of the customisation and
//      module tests that are not built into this library come from two
//      process-wide providers (session/productionprovider.h,
//      session/moduletestsprovider.h); the members named after them are
//      one-line forwarders.
//
// Camera request members (channel = m_nWndIndex):
//   HttpRequest   to DevIP at DevPort; 0 after status 200 (reply assigned),
//                 the status for any other status, -1 when the status is 0,
//                 sending failed, no request could be made or the body could
//                 not be read whole. A send failure logs
//                 "http SendRequest时发生异常，错误码:%d", a status other than
//                 200 "HTTP返回码： %d".
//   HttpRequestTo the same to the caller's host and port; its send failure
//                 logs "http SendRequest时发生异常" without the code. The
//                 router request uses it: the router's host goes into Host.
// `authorization` is the Base64 text after "Basic " (callers pass
// GetHttpAuthorization(), or the router's own credential); an empty body
// sends none. Texts are GBK bytes and go out unconverted. Tests and fuzzers
// may replace the camera request (SetRequestFunction) so that no socket is
// needed; the replacement answers by the same convention.
//
// The factory (storage, keys, chip, lights) and picture (video mode, lens,
// valid area, IR-cut) operations list their results below; their bodies live
// in factoryrequests.cpp, factoryhandshake.cpp and picturerequests.cpp.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/videostate.h"
#include "pl/sync.h"
#include "production/labelfields.h"
#include "session/productionprovider.h"
#include "session/sessionrun.h"

class CDevMnger;
class IMainWindowFlow;
class IPreviewCell;
class ITestDevice;
class SessionOutput;
class UploadStore;
struct TelnetLimits;
struct SDevSearchInfo;
struct SessionFields;
struct StepRow;
struct SIDBelongInsert;
struct BurnFlags;
struct UidAllocation;
struct SnServerRecord;
struct cJSON;
namespace pcdev {
class IWifiBackend;
}

// The 4G item's result record: a byte flag and three texts.
struct SessionTextSet {
    std::uint8_t flag = 0;
    std::string text1;
    std::string text2;
    std::string text3;
    void Reset() {
        flag = 0;
        text1.clear();
        text2.clear();
        text3.clear();
    }
};

// The label layout copied from the check options: 13 integers, then the
// right-hand text of the label.
struct OptionValues {
    std::array<int, 13> values{};  // iBarcodeHeight ... GDevModelpy, in that order
    std::string sRightstr;
};

// The stitching parameters, as the stitching step fills them: for lens 1
// radius, centre x, centre y, angle x, y, z, then the same for lens 2.
struct LensParams {
    float lens1Radius = 0, lens1X = 0, lens1Y = 0, lens1AngleX = 0, lens1AngleY = 0,
          lens1AngleZ = 0;
    float lens2Radius = 0, lens2X = 0, lens2Y = 0, lens2AngleX = 0, lens2AngleY = 0,
          lens2AngleZ = 0;
};
static_assert(sizeof(LensParams) == 12 * sizeof(float));

// The line-server (MES) values copied from the check options; used only by
// flows nothing in the program starts.
struct MesSettings {
    std::string sHostName;
    std::uint8_t bSyncToMES = 0;
    std::string sMesConfigPath, ApiServer, ApiURL, DeviceId, StationName, GroupName, SFPStationName,
        SFPGroupName, LineName;
    std::uint8_t bBeginStationCheck = 0, bAfterStationCheck = 0, bSFPBeginStationCheck = 0,
                 bSFPAfterStationCheck = 0, bUploadLineName = 0, bUploadStationName = 0;
};

// Unused helpers of the session's records (kept with the session): zero the
// 832-byte record (areas of 128, 512, 64 and 128 bytes) or seven byte flags;
// IsAllDigits is true when every character is '0'..'9' (false for "").
struct SessionRecord {
    char area1[128];
    char area2[512];
    char area3[64];
    char area4[128];
};
static_assert(sizeof(SessionRecord) == 832);
void SessionRecordClear(SessionRecord* record);
void SessionFlagsClear(std::uint8_t flags[7]);
bool IsAllDigits(std::string_view text);

// 1 when the last 8 characters of the version equal "57801223" (a shorter
// text is compared whole), else 0.
int VersionEndsWithMarker(std::string_view version);

// Who a session tests for: one of the four preview windows (the default),
// or the main window's own single-camera flow (app/legacy). A main-window
// session runs none of Init's side effects (no serial-number log, day file,
// daily counters, upload store or box), keeps window index -1, logs to the
// main log without an index and reports through the main window's sink.
// Each difference of the main window's flow is a switch on
// InMainWindowMode() at the line it changes.
enum class SessionMode { PreviewWindow, MainWindow };

class CDevTestSession {
  public:
    using Flag = std::atomic<int>;
    using ByteFlag = std::atomic<std::uint8_t>;
    // A replacement of the camera request (tests, fuzzers): same results as
    // HttpRequest; `reply` is assigned only on 0.
    using RequestFunction = std::function<int(std::string_view verb, std::string_view path,
                                              std::string_view body, std::string& reply)>;

    // The window's session: initial values, upload store, Init.
    CDevTestSession();
    // A session for camera requests only (tools, transport tests): initial
    // values, no settings, files or stores touched.
    struct RequestsOnly {};
    explicit CDevTestSession(RequestsOnly);
    // A session of `mode`; PreviewWindow is the window's session above.
    explicit CDevTestSession(SessionMode mode);
    bool InMainWindowMode() const { return m_mode == SessionMode::MainWindow; }
    ~CDevTestSession();
    CDevTestSession(const CDevTestSession&) = delete;
    CDevTestSession& operator=(const CDevTestSession&) = delete;

    // --- set-up (devtestsession.cpp, sessionconfig.cpp) ------------------------------------
    int Init();
    int LoadTestConfig();
    void LoadAdvancedOemConfig();

    // --- the device manager and the window --------------------------------------------------
    // nullptr returns to CDevMnger::GetInstance(). Set before threads use it.
    void SetDevMnger(CDevMnger* manager) { m_pDevMnger.store(manager); }
    CDevMnger& DevMnger() const;
    IPreviewCell* Cell() const;
    // The status line: AddOverlayResult(text, 1) on the window, then the
    // session log.
    void ShowStatus(std::string_view text);
    // A line of the session log (main log, channel m_nWndIndex).
    void Log(std::string_view text) const;
    // Where the session's operations report (session/sessionoutput.h): the
    // window's own sink unless another was set; ShowStatus goes through it.
    // nullptr returns to the window's sink. Set before threads use it.
    SessionOutput& Output() const;
    void SetOutput(SessionOutput* sink) { m_pOutput.store(sink); }
    // A main-window session's window side (session/mainwindowflow.h); set
    // before threads use it. Without one, a main-window run shows nothing
    // beyond its sink and its finish does nothing.
    void SetMainWindowFlow(IMainWindowFlow* flow) { m_pMainWindowFlow.store(flow); }
    IMainWindowFlow* MainWindowFlow() const { return m_pMainWindowFlow.load(); }

    // --- what the preview window calls ------------------------------------------------------
    void SetStation(std::string_view position, std::string_view user);
    // Starts the connection's test thread (RunDeviceTest on a copy of
    // `record`) and returns 0; -1 while the settings window is open or when
    // no thread could be made.
    int StartTest(const SDevSearchInfo* record, int deviceTypeIndex);
    int StopTest(int = 0, int = 0);
    void OnPirTriggered(int count = 0, int = 0);
    Flag& TestStarted() { return m_bTestStarted; }      // connection thread starts a test
    Flag& DeviceUnderTest() { return m_bTestRunning; }  // cleared when the camera is lost
    Flag& TestFunctionRunning() { return m_bHaveTestFuncRun; }
    bool Is4GTestRunning() const { return m_n4GResult.load() == -1; }
    int StartTestCalls() const { return m_nStartTestCalls.load(); }

    // Guarded texts (invariant 2).
    void GetDeviceAddress(std::string& ip, std::string& port) const;
    void SetDeviceAddress(std::string_view ip, std::string_view port);
    void SetRouterAddress(std::string_view address);
    std::string RouterAddress() const;

    // --- manual-pass marks ("WLight", "IRLight", "ARLight", "YT") -------------------------
    void SetManualVerdict(std::string_view kind, bool flag);
    bool GetManualVerdict(std::string_view kind) const;

    // --- records (one-line forwarders to the landed stores) ---------------------------------
    SessionFields Fields() const;
    bool InsertTestRecord(const std::string& result);
    bool InsertIdBelongRecord(const std::string& deviceId, const std::string& makerName,
                              const std::string& makerCode, const std::string& dealerName,
                              const std::string& dealerCode, const std::string& model,
                              const std::string& pid);

    // --- gateway test device (testdevice.cpp) ------------------------------------------------
    void CreateTestDevice();
    // Gives the object back to the plugin; while a step thread still uses
    // it, its last user does (the connection thread stops a camera while
    // step threads may be inside a gateway request).
    bool DeleteTestDevice();
    // Runs `op` with the test-device object, or, without one, shows
    // "网关测试对象不可用" (once per run) and returns `failure`. One call
    // at a time: a second thread waits (the talk thread's talk test may
    // still run while the run goes on with the next step).
    int WithTestDevice(const std::function<int(ITestDevice&)>& op, int failure = -1);
    std::string WithTestDeviceText(const std::function<const char*(ITestDevice&)>& op);
    // Whether the plugin is present (loads it once per process).
    static bool TestDeviceLibraryLoaded();

    // --- camera requests (sessionhttp.cpp) ---------------------------------------------------
    int HttpRequest(std::string_view verb, std::string_view path, std::string_view authorization,
                    std::string_view body, std::string& reply);
    int HttpGet(std::string_view path, std::string_view authorization, std::string_view body,
                std::string& reply);
    int HttpPut(std::string_view path, std::string_view authorization, std::string_view body,
                std::string& reply);
    int HttpPost(std::string_view path, std::string_view authorization, std::string_view body,
                 std::string& reply);
    int HttpDelete(std::string_view path, std::string_view authorization, std::string_view body,
                   std::string& reply);
    int HttpRequestTo(std::string_view verb, std::string_view path, std::string_view authorization,
                      std::string_view body, std::string& reply, std::string_view host,
                      std::string_view port);
    int HttpGetAlt(std::string_view path, std::string_view authorization, std::string_view body,
                   std::string& reply, std::string_view host, std::string_view port);
    void SetRequestFunction(RequestFunction fn) { m_requestFn = std::move(fn); }

    // --- factory requests: storage, keys, chip and lights (factoryrequests.cpp) -----------
    //   ResetToDefaults      0, or the request's result
    //   GetSdCardStatus      0; -1 other text; the request's result
    //   CheckSdCardRW        0; -1 not JSON; -2 no ReadResult; -3 no WriteResult;
    //                        -4 not both "Success"; the request's result
    //   WriteSdCardTestFile  0; -1 .. -5
    //   DeleteRecordFiles    0; -1; -2 action unknown; -3 no SD card; the request's result
    //   GetQrProductResult   0; -2 not JSON; -3 missing; -4 other value; the request's result
    //   SetProductionTestMode true / false
    //   GetResetKeyInfo      0; -2; -3; -4; the request's result
    //   ResetKeyStatus       0; -1
    //   GetKeyPressStatus    0; -2, -3, -6, -7, -8; the request's result
    //   CheckEncryptionChip  0; -1
    //   SetLedMode           0; -1; the GET's result
    // A member of the wrong type counts as missing.
    int ResetToDefaults();
    int GetSdCardStatus();
    int CheckSdCardRW();
    int WriteSdCardTestFile();
    int DeleteRecordFiles(std::string_view action);
    int GetQrProductResult();
    bool SetProductionTestMode(std::string_view body);
    int GetResetKeyInfo();
    int ResetKeyStatus();
    int GetKeyPressStatus(std::string_view keyName);
    int CheckEncryptionChip();
    int SetLedMode();
    // Factory handshake and TF format (factoryhandshake.cpp); nothing in the
    // program invokes them.
    //   EnableFactoryTesting, GetInterfaceVersion, GetFactoryNonce: 1 / 0, or
    //   the request's result; CheckFactoryInterface: 1 when "Result" is
    //   exactly "Success", 0 otherwise (also: constant missing, texts of 128
    //   or more characters - nothing sent), or the request's result;
    //   FormatTfCard: 0 or the request's result.
    int EnableFactoryTesting();
    int GetInterfaceVersion();
    int GetFactoryNonce();
    int CheckFactoryInterface();
    int FormatTfCard();

    // --- picture and lens requests (picturerequests.cpp) -----------------------------------
    //   GetValidAreaParams   0 after a successful request; the request's result
    //   ApplyLensParams      the PUT's result; a negative GET result; -3 when the
    //                        GET's 200 reply is not JSON (nothing sent); the GET's
    //                        result when it has no "FixParam" (nothing sent)
    //   GetLensType          0 table/wall/cell; 1 other; 2 model K8_394_RT; -1 failure
    //   SetFisheyeMode       0; -1 no mode; -2 PUT reply's Result not Success; -3 the
    //                        GET's reply is not JSON (nothing sent); the request's result
    //   SetIrCutMode         0; -1 not JSON or PUT failed; the GET's result
    //   SetValidAreaParams   0; -1 a member read back differs; -2 missing; -3 not
    //                        JSON; a negative GET result; the PUT's result
    int GetValidAreaParams();
    int ApplyLensParams(const LensParams& params);
    int GetLensType();
    int SetFisheyeMode(std::string_view mode);
    int SetIrCutMode(std::string_view mode);
    int SetValidAreaParams();
    // True when a circle was derived (not all zeros) and applied.
    bool RefreshValidArea();

    // --- production records and labels not built here (productionprovider.h) ----------------
    PrintResult PrintLabel(const std::string& deviceId, int flag);
    PrintResult PrintLabelForSn(const std::string& deviceId, int flag);
    int CountPassedToday();
    void LoadIdBelongSettings();
    void CheckOdmAppLink();
    // The day's 4G identity list and the maker/dealer change notice
    // (production/idbelongsettings.h).
    int Save4GIccidLine(const std::string& line);
    void RecordMakerDealerChange();
    void GetDeviceTypeText();
    std::string MakeExtendedId(const std::string& last10);
    bool GetWirelessMac(const std::string& address, std::string& mac);
    bool BurnSeparateWmac(std::string& serverMac, std::string& failure);
    int BurnAndVerifyAfterAging();
    int UploadFinishedTestResult(const std::string& serial, bool passed);
    bool MES_SaveNextStation(const std::string& deviceId, const std::string& station,
                             std::string& reason);

    // --- result uploads, camera records, MES, burn settings, notices, retry -------------------
    // One-line forwarders over the session's upload adapter (uploadsession.cpp);
    // results as production/resultupload.h, devrecord.h, mes.h, burnconfig.h,
    // notices.h and uploadretry.h list them. RetryFailedUploads runs the retry
    // loop on the calling thread until StopSessionRetry (session/uploadsession.h).
    void BuildResultItemList(std::string& description);
    void BuildAdvancedParamList(std::string& description);
    int ReuploadCameraRecords(const std::string& address, const std::string& serial);
    int RecordSfpTest(const std::string& userId, const std::string& stationId,
                      const std::string& serial, int result, const std::string& describe);
    int RecordImageTest(const std::string& serial);
    int WriteDeviceTestRecord(const std::string& address, const std::string& testName, bool passed,
                              const std::string& describe);
    int CheckDeviceTestRecord(const std::string& address, const std::string& testName);
    bool LoadServerSettings();
    bool LoadBurnConfig(const std::string& model, BurnFlags& flags, std::string& error);
    int GetSnIndexInUid(const std::string& model, std::string& error);
    bool MES_CheckRoute(const std::string& sn, const std::string& station, std::string& error);
    bool MES_BindData(const std::string& sn, const std::string& station,
                      const std::string& dataType, const std::string& dataValue,
                      std::string& error);
    void RecordMesInfo(std::string& describe);
    bool SaveFailedUpload(const std::string& serial, const std::string& path);
    int RetryFailedUploads();
    std::string ResolveServerAddress(const std::string& host);
    int NotifyBurnResult(const std::string& sn, const std::string& uid, const std::string& mac,
                         const std::string& wmac, int result);
    int RecordAccessoriesTest(const std::string& sn);
    int RecordWifiTest(const std::string& sn, int result, const std::string& wmac,
                       const std::string& describe);
    // The MES upload of a finished camera: its finished result, then, with
    // MES on and the pass-station record switched on, the record at the
    // MES; a failure of either fails the camera. True in every case.
    // Nothing in the run calls it.
    bool UploadMesResult(const std::string& serial);

    // --- the identity burn after aging (agingburnsession.cpp) --------------------------------
    // One-line forwarders over the session's aging-burn adapter; results as
    // production/aging.h, uidfetch.h, chipwrite.h, snquery.h, burnrecheck.h,
    // iccid.h and burnflow.h list them. The flow's marks stay readable through
    // SessionAgingBurnState (session/agingburnsession.h).
    int CheckAging();
    int GetAgingStatus(int& status, int& minutes);
    int GetUidFromServer(const std::string& sn, UidAllocation& out, BurnFlags flags);
    void SetEncryptionChip(const std::string& ip, const std::string& port, std::uint32_t word,
                           const std::string& sn, const std::string& uid, int& result,
                           const std::string& mac, const std::string& key);
    int RecheckUidBySn(const std::string& sn, SnServerRecord& record);
    int GetStockProcess(const std::string& sn);
    int ParseProcessReply(const std::string& reply);
    int ParseBurnTestResult(const cJSON* item, int kind);
    bool CheckSnModel(const std::string& sn);
    int RecheckBurnedIds(const SnServerRecord& record, const BurnFlags& flags);
    bool UploadIccidImei(const std::string& id, const std::string& iccid, const std::string& imei);
    bool GetTUYAIpcSN(std::string& qrLink, std::string& rtmpSn);

    // --- label numbers, factory server, camera MAC (qvproduction; productionmembers.cpp) ------
    // One-line forwarders over SessionProduction (session/productionadapter.h);
    // results as production/labelnum.h, factory.h and macwrite.h list them.
    std::string NextPrintSn();
    int CheckDeviceTypeRules();
    int GetCapabilityCode();
    int GetCapabilityMask();
    int GetSearchCapabilityBits() { return GetCapabilityMask(); }
    std::string GetLabelSectionName();
    std::string GetLabelSection() { return GetLabelSectionName(); }
    int ServerGet(const std::string& path, std::string& reply);
    std::string GetFuselageMarkSn();
    bool SubmitIdIccidImei(const std::string& id, const std::string& iccid,
                           const std::string& imei);
    bool SkipIccidUpload(const std::string& id, const std::string& iccid, const std::string& imei) {
        return SubmitIdIccidImei(id, iccid, imei);
    }
    bool SubmitCustomBrand(const std::string& a, const std::string& b);
    bool ApproveLabelPrint(const std::string& a, const std::string& b) {
        return SubmitCustomBrand(a, b);
    }
    bool SetWirelessMac(const std::string& address, const std::string& mac);
    int CheckWirelessMacHead(const std::string& mac);
    // The wireless-MAC allocation and burn notice and the printer-logo record
    // (labelsession.cpp); results as production/wmacburn.h and labelprint.h.
    int DistributeWmac(std::string& mac, std::string& error);
    int NotifyWmacBurn(const std::string& serial, int result, const std::string& mac,
                       std::string& error);
    bool RecordPrinterLogo(const std::string& burnedSn);
    // The window's connection thread skips its link check while this is set.
    bool LinkCheckPaused() const { return m_bLinkCheckPaused.load() != 0; }

    // --- customisation and module tests (moduletestsprovider.h) ------------------------------
    void LoadVoiceConfig();
    void LoadCapabilityCheckSettings();
    void LoadSimOperatorHeads();
    int CheckCapabilities(std::string& reason);
    int DisableAudioEncoder(int mode);
    bool CheckFirmwareReleaseDate(const std::string& text);
    int CompareVersion(const std::string& a, const std::string& b);
    bool CompareVersionField(const std::string& cameraVersion, const std::string& configured);
    int ReadDanaleUid();
    void TestBatteryChip();
    bool CustomizePromptSounds();
    int CustomizeGatewayLanguage();
    int CustomizeOem(int flag);
    int SetCapabilitiesParam();
    bool CustomizeCellular(bool flag, std::string& reason);
    bool CustomizeBatteryDisplay(bool flag, std::string& reason);
    bool CustomizeRecordStream(const std::string& stream, std::string& reason);
    bool RefreshCapabilityFlags();
    void StartWifiModuleTestThread();
    void StartNetWifiModuleTestThread();
    void TestWifiModuleSignal();
    void TestNetWifiModuleSignal();
    int Test4G();
    bool GetBluetoothResult(std::uint8_t& result);
    int GetGsensorAngles();
    void RunTalkTest(const std::string& address, const std::string& port,
                     const std::string& soundFile);
    bool FactoryResetStep();
    int StartSwitchLensTask();
    // `record`: the 4G module record of the label code (128-byte text fields).
    int Read4GModuleInfo(void* record);
    void RecordCapabilities(char* description, int size);

    // One "not installed" line per operation and run (providers' defaults);
    // true the first time `operation` asks in this run.
    bool FirstNoticeThisRun(std::string_view operation);
    // A new run: the once-per-run notices may appear again.
    void ResetRunNotices();

    // --- lifecycle (sessionlifecycle.cpp) ----------------------------------------------------
    //   RunDeviceTest  -2 without a search record, else 0
    //   FetchGatewayInfoAndRun, FetchDeviceInfoAndRun  0 the run was started, -1 not
    //   QueryGatewayInfo, QueryDeviceInfo  0 ID and version found, -1 not
    int RunDeviceTest(const SDevSearchInfo* record);
    int FetchGatewayInfoAndRun();
    int FetchDeviceInfoAndRun();
    int QueryGatewayInfo(std::string& version, std::string& deviceId, std::string& model);
    int QueryDeviceInfo(std::string& version, std::string& deviceId, std::string& model);
    void StopByOperator() { m_bKeepTesting = 0; }
    void SetSettingOpen(bool open) { m_bSettingOpen = open ? 1 : 0; }
    // Step countdowns on the window's timer `id` (1000 ms; none with iTestMode).
    void StartCountdown(int id, int seconds);
    void StopCountdown(int id);
    void OnCountdownTimer(int id);
    // Runs `body` on a detached worker named `name` that the session waits
    // for before it goes away; false when the thread could not start.
    bool StartOwnWorker(const char* name, std::function<void()> body);
    // The pan/tilt wait thread: 1 started, 0 not.
    int StartPtzWaitThread();
    int SetPtzTestDone();
    // The key, QR-scan, G-sensor and motion-sensor step threads
    // (stepthreads_keys.cpp; started through StartStepThread): each runs its
    // item's countdown, writes the verdict and then the done flag. 0 when the
    // thread ended normally (done flag set), -1 when the camera was lost or
    // the test stopped (done flag left as it was).
    int WaitResetKey();
    int WaitSyncKey();
    int WaitRecordKey();
    int WaitCallKey();
    int WaitQrScan();
    int WaitGSensor();
    int WaitPirTriggers();

    // --- callbacks (sessioncallbacks.cpp) ------------------------------------------------------
    int OnAudioConfirmed();
    int OnAudioFailed();
    int ReplayAudio();
    int OnLedVerdict(int verdict);
    int SetPtzVerdict(int verdict, int manual);
    int SetWhiteLightVerdict(int verdict);
    int SetIrLightVerdict(int verdict);
    int SetAlarmLightVerdict(int verdict);
    int SetBatteryVerdict(int verdict);
    int SetBluetoothVerdict(int verdict);
    int ReprintLabel();
    // The IR-cut prompt's verdict (1 passed, 0 failed; another value changes
    // nothing beyond the camera's filter): the filter back to "auto", the
    // texts, the verdict, then the done flag. Nothing in the program opens
    // the IR-cut prompt.
    int OnIrCutVerdict(int verdict);

    // --- item results (testrun.cpp) ---------------------------------------------------------
    // The pass or fail text of a checking step: status line, channel log
    // (during a retest without its closing "!"), the verdict, the passed or
    // failed list and the channel log again; a failure marks the camera
    // failed (MarkItemFailed).
    void ReportItem(std::string_view text, bool passed, Flag& verdict);
    // A failed item: m_nLastResult in the run, m_bRetestFailed in a retest.
    void MarkItemFailed();
    // The text without one closing "!" or "！" (the retest's first log line).
    static std::string WithoutClosingMark(std::string_view text);

    // --- picture operations (items2_picture.cpp, ircutcycle.cpp) ------------------------
    // The stitching step, the body of the stitching item of the run and the
    // retest: 0 it ran and wrote m_nStitchingResult; -1 the camera was lost
    // before it began (run only; the caller takes the status exit).
    int RunStitchingStep();
    // The IR-cut cycle (body of IrCutCycleThreadProc): starts the IR-cut
    // prompt's thread, then switches the filter to night and back to day
    // every [IPCChecParam] nIRcutInterval ms until m_bIrCutDone is set, the
    // operator ends it (m_bKeepTesting 0) or the fourth request fails.
    // Returns 0. RunIrCutPrompt (body of IrCutPromptThreadProc) runs the
    // prompt modally and returns 0. Nothing in the program starts them.
    int CycleIrCutFilter();
    int RunIrCutPrompt();

    // --- step threads (stepthreads.cpp) -----------------------------------------------------
    // Starts the step thread of that kind with the session as its argument
    // (created, set to delete itself, run); false when it cannot be created
    // or its body is not built into this program (nothing then runs). The
    // main window's flow names the threads after its own procedures
    // ("DlgResetKeyThreadProc" ...), and a key, G-sensor or PIR thread of
    // the flow that cannot start shows its creation text, fails its item
    // and sets its done flag, so the run goes on.
    bool StartStepThread(StepThread kind);
    // The DOV picture test: its thread (1 started, 0 not) and its body
    // (0 not run, 1 ran; see stepthreads.cpp). Nothing in the program starts it.
    int StartDovPictureTest();
    int RunDovPictureTest();
    // Tests: the DOV test's telnet port and limits (port 23, the client's
    // limits by default).
    void SetDovTelnetTarget(int port, const TelnetLimits& limits);

    // --- checks (sessionchecks.cpp) -------------------------------------------------------------
    int LoadValidAreaConfig(int reload);
    int CheckDeviceId();
    int CheckVersion();
    int PingDevice();
    int CheckLabelId();
    int StartFactoryResetThread();
    void RunFactoryReset();
    // A doorbell (deviceSonType 5) first has its battery switched off
    // ("关闭门铃电池成功！" or "关闭门铃电池失败！"); then every camera is reset
    // to factory defaults (a gateway through its test-device object). Returns
    // the reset's result: 0 done, else the failing request's or object's
    // result. Nothing in the program calls it.
    int ResetDoorbell();
    int OnValidAreaChanged();
    void SetAppliedValidArea(const ValidAreaCircle& circle, int width, int height);
    static std::string GetVersionHead(std::string_view text);
    // Tests: the echo sender of the wired-network check.
    void SetEchoSender(std::shared_ptr<IEchoSender> sender);
    // CIcmpPing::Ping of `address` through the session's echo sender.
    int PingAddress(const std::string& address, unsigned timeoutMs);

    // --- the test run (testrun.cpp) -----------------------------------------------------------
    int RunTests();
    bool FinishFailed();
    bool FinishPassed();
    // By step number 1..44 (1112: the cameras' advanced OEM parameters, in
    // place of 11 and 12); an empty body removes it. Before the run starts.
    void SetStepBody(int step, StepBody body);
    // Adds to the window's passed (1) or failed (0) list and the channel log.
    void ListResult(std::string_view text, int kind);

    // The retest of failed items (retest.cpp): its thread, started by the
    // failed finish's retest prompt; a failed start reports nothing. A
    // retest's own failed finish may start the next retest before the
    // thread that asked ends: the thread that ends then leaves the
    // retesting and test-running flags to its successor.
    void StartRetestThread();
    // The main window's retest: the rows of its run's table whose verdict
    // is failed, run again in order. False when the camera was lost (the
    // run's rule finished it).
    bool RerunFailedMainWindowRows();
    int RetestFailedItems();

    // --- the finish (finish*.cpp, idrecord.cpp, snregister.cpp) --------------------------
    //   FinishFailed        true (always; the camera ended failed)
    //   FinishPassed        true passed; false failed on the way (FinishFailed ran,
    //                       or printing had already finished the camera)
    //   WriteIdRecord       1 the line and CR LF were appended to the day's ID
    //                       file; 0 an empty line (the folder is created anyway)
    //                       or a write that failed
    //   SaveIdFile          WriteIdRecord with the device ID as the line
    //   PostSnMacRecord     true only when the record server answered 200
    //   RegisterSerialNumber the run's serial registration: true registered (or
    //                       no prompt needed); false failed (the camera was
    //                       finished failed)
    //   StartTalkPlayback   true the playback thread started (m_bTalkIdle 0)
    int WriteIdRecord(const std::string& line);
    int SaveIdFile(const std::string& deviceId);
    bool PostSnMacRecord(const std::string& id, const std::string& wiredMac,
                         const std::string& wirelessMac, const std::string& serial);
    bool RegisterSerialNumber();
    bool StartTalkPlayback(const std::string& soundFile);
    // Nothing in the program invokes these two.
    void ApplyValidAreaParams();
    bool ReturnFalse() { return false; }

    // --- network, radio and time requests (netrequests.cpp) ------------------------------
    // Signals are dBm values (0 or below); failures are small positive codes
    // (101..107), so callers tell them apart by the sign.
    //   GetWifiModuleStatus   0 reply "true" (any case); -1; the request's result
    //   GetInternetWifiStatus 0 RetCode "0"; -1; the request's result
    //   Check4GModule         0 "IMEI" object with "code"; -1 otherwise
    //   GetDeviceMacs         sets an out text only when its member is present
    //   GetStationRateFromRouter  "rate" - 100; 101, 102, 103, 106, 107
    //   GetSignalByRouter     signal; 101, 102, 103
    //   GetStationSignal      signal; 101 when the request failed
    //   GetStationSignalState its result when below 1, else 101
    //   CheckWifiSsid         signal; 101, 102, 103
    //   SetDeviceTime         0; -1 request; -2 not JSON; -3 no statusCode; -4 not 0
    //   GetDeviceRtcTime      seconds above 0, else 0
    //   ShowSystemTime        0, or -1 when device and PC time are more than 30 s apart
    int GetWifiModuleStatus();
    int GetInternetWifiStatus();
    int Check4GModule();
    void GetDeviceMacs(std::string& wiredMac, std::string& wirelessMac);
    int GetStationRateFromRouter(const std::string& router, const std::string& mac);
    int GetSignalByRouter();
    int GetStationSignal();
    int GetStationSignalState();
    void GetWifiSsid(std::string& ssid);
    int CheckWifiSsid();
    int SetDeviceTime();
    void GetDeviceLocalTime(std::string& text);
    std::int64_t GetDeviceRtcTime();
    int ShowSystemTime(const std::string& deviceTime, std::int64_t& pcTime, bool storeOnly);
    // The PC's signal of the camera's hotspot (hotspot.cpp): -100..0, or 102
    // when it cannot be measured; ConnectDeviceHotspot -100..0 or 101..109 as
    // its codes. DeleteWlanProfiles deletes only the connections this session
    // added; the Wi-Fi module test calls it and ClearHotspotFlags at its end.
    int QueryHotspotSignal(const std::string& ssid);
    int ConnectDeviceHotspot(const std::string& ssid);
    void DeleteWlanProfiles();
    void ClearHotspotFlags();
    // The PC's Wi-Fi of this session (tests; else the process-wide factory
    // of session/wifibackendslot.h makes it on first use).
    void SetWifiBackend(std::shared_ptr<pcdev::IWifiBackend> backend);
    struct HotspotLink;
    std::shared_ptr<HotspotLink> m_hotspot;  // the Wi-Fi module test thread
    // The WLAN profile text of a hotspot (pure; the SSID escaped for XML).
    static std::string WlanProfileText(std::string_view ssid, std::string_view passphrase);

    // --- identity, clock, customisation and storage items (items_*.cpp) -------------------
    // Installs the bodies of steps 1-16, 26 and 41-43 (the window session's
    // constructor does; tests may replace any of them afterwards).
    void InstallItemBodies();
    // The LP2P vendor was selected in this run.
    int blp2p = 0;
    // What the clock item leaves for the running check of step 26.
    struct RtcPending {
        bool pending = false;
        std::int64_t firstTime = 0;
        std::uint32_t firstTick = 0;
    } m_rtcPending;

    RunSettings m_run;
    Flag m_bRetesting{0};  // the retest runs: failures set m_bRetestFailed

    // ======================= fields =========================================================
    // 1. Window and camera address.
    int m_nWndIndex = -1;
    std::string DevIP;    // guarded by m_textLock while a test runs
    std::string DevPort;  // guarded by m_textLock while a test runs
    std::string account;
    std::string password;  // never logged
    std::string m_sIniPath;
    std::string m_sModuleDir;
    std::string m_sCheckIniPath, m_sConfPath;
    std::array<std::string, 14> m_sCapability;
    ByteFlag m_bIsGateway{0}, m_bIsRepeater{0};
    ByteFlag m_bUseTestDevice{0};
    std::atomic<ITestDevice*> m_pTestDevice{nullptr};

    // 2. Identity read from the camera. Each test start empties the device
    // ID, the version, the wireless MAC (and the release date with the read);
    // the model and wired MAC start from the search record; the two "Last"
    // texts keep the first camera's values for the window's life.
    std::string m_sDevSerial, m_sFirmwareVersion, m_sDevModel, m_sWiredMac, m_sSearchMac,
        m_sWirelessMac, m_sReleaseDate, m_sLastFirmwareVersion, m_sLastModel;

    // 3. Run state.
    Flag m_bTestStarted{0};
    Flag m_bSettingOpen{0};
    Flag m_bTestRunning{0};
    Flag m_bHaveTestFuncRun{0};
    Flag m_bTestEnabled{1};
    Flag m_bKeepTesting{1};
    Flag m_nLastResult{-1};
    Flag m_bRetestFailed{-1};
    Flag m_nCountdown{0};
    Flag m_bResetKeyDone{0}, m_bCallKeyDone{0}, m_bPIRDone{0}, m_bWifiModuleDone{0},
        m_bNetWifiModuleDone{0}, m_bScanCodeDone{0}, m_bIrCutDone{0}, m_bAudioDone{0},
        m_bRecKeyDone{0}, m_bMCKeyDone{0}, m_bLedDone{0}, m_bGSensorDone{0};
    Flag m_bTalkIdle{1};

    // 4. Station settings read by Init.
    int deviceSonType = 0;
    int bYTCtrl = 0, bAutoYTCtrlByDev = 1, bAutoTestYTCtrl = 1, bMCKey = 0, bWhiteLight = 0,
        bAlarmLight = 0, bInfraRedLight = 0, bDANA = 0, bDov = 0, bWKB = 0;
    std::uint8_t bTUYA = 0;
    int iWifiSSIDisTrue = 0, iTestMode = 0;
    int iResetKeyTimeout = 20, iCallKeyTimeout = 20, iPIRTimeout = 20, iIRcutTimeout = 20,
        iRecKeyTimeout = 20, iMCKeyTimeout = 20, iWifiModelTimeout = 30, iScanCodeTimeout = 30;
    int iShowAreaIndex = 0;
    int bWiFiSignalCheck = 0, bWiFiRxSignalCheck = 0, bWiFiTxRxDiffCheck = 0;
    std::string sBeginTime;
    Flag nTotalNum{0}, nSuccessNum{0}, nFailNum{0};
    std::string customerName;
    Flag m_nPassedToday{0};
    // Identity ownership (LoadIdBelongSettings), ODM app link, SIM heads,
    // capability checks (loaded by the providers).
    int bRecordIDBelong = 0, nRemindQTY = 0;
    std::string m_sMakerCode, m_sMakerName, m_sDealerCode, m_sDealerName;
    int bNeedODMAPP = 0;
    std::string CurODMAPPLink;
    std::string SIMHead_CM, SIMHead_CU, SIMHead_CT;
    int DevBelongCheck = 0, OneKeyCall = 0, DoubleLed = 0;
    std::string BelongCNName, BelongFieldName, OneKeyCallState, DoubleLedState;
    std::string m_sDevTypeText;
    std::string m_sStationPosition, m_sStationUser;

    // 5. Item switches (copied by LoadTestConfig) and verdicts.
    int bDevID = 0, bLabelID = 0, bDevVersion = 0, bEncryptionChip = 0, bNetwork = 0, bSDCard = 0,
        bRTC = 0, bRTCTest = 0, bWIFIModule = 0, bNetWIFIModule = 0, bLed = 0, bAudio = 0,
        bRecKey = 0, bStitching = 0, bResetKey = 0, bScanCode = 0, bCallKey = 0, bwifimac = 0,
        bRecoveryFactory = 0, bChangeSound = 0, bOemWhiteLight = 0, bOemInFraRed = 0,
        bOemAlarmLight = 0, bcustomvoice = 0, badvanced = 0, bYTParam = 0, bIRToAlarm = 0,
        bPowerShow = 0, bVideoStreamSet = 0, bCloudShow = 0;
    ByteFlag bBluetooth{0}, bBatteryChip{0}, bGSensor{0};
    // Also read by the stream thread's motion events while a camera's
    // configuration is loaded.
    Flag bPIR{0}, bPIRdebug{0};
    Flag m_nDevIDResult{-1}, m_nLabelIDResult{-1}, m_nDevVersionResult{-1},
        m_nEncryptionChipResult{-1}, m_nNetworkResult{-1}, m_nSDCardResult{-1}, m_nRTCResult{-1},
        m_nWIFIModuleResult{-1}, m_nWifiFailReason{-1}, m_nNetWIFIModuleResult{-1},
        m_nNetWifiFailReason{-1}, m_nLedResult{-1}, m_nPIRResult{-1}, m_nAudioResult{-1},
        m_nRecKeyResult{-1}, m_nStitchingResult{-1}, m_nResetKeyResult{-1}, m_nScanCodeResult{-1},
        m_nCallKeyResult{-1}, m_nWifiMacResult{-1}, m_nRecoveryFactoryResult{-1},
        m_nChangeSoundResult{-1}, m_nOemWhiteLightResult{-1}, m_nOemInFraRedResult{-1},
        m_nOemAlarmLightResult{-1}, m_nCustomVoiceResult{-1}, m_nAdvancedResult{-1},
        m_nYTCustomResult{-1}, m_nIRToAlarmResult{-1}, m_nPowerShowResult{-1},
        m_nVideoStreamSetResult{-1}, m_nValidAreaResult{-1}, m_nYTCtrlResult{-1},
        m_nMCKeyResult{-1}, m_nWhiteLightResult{-1}, m_nAlarmLightResult{-1},
        m_nInfraRedLightResult{-1}, m_nDANAResult{-1}, m_nSnRegisterResult{-1},
        m_nBluetoothResult{-1}, m_nBatteryChipResult{-1}, m_nGSensorResult{-1};
    // Read only by the finish; nothing in the run changes them.
    Flag m_nAgingResult{-1}, m_nServerCheckCode{-1}, m_nServerCheckCode2{-1}, m_nFarFocusResult{-1},
        m_nNearFocusResult{-1}, m_nNightVisionResult{-1}, m_nBlackSpotResult{-1};

    // 6. Values copied from the check options.
    int iDeviceTypeIndex = 0, iSoundTypeIndex = 0, iOemWhitrLightTypeIndex = 0,
        iOemInFraRedTypeIndex = 0, iOemAlarmLightTypeIndex = 0, iPowerShowIndex = 0,
        iCloudSimID = 0, iIRToAlarmIndex = 0, iVideoStreamSetIndex = 0, iWirelessConnectIndex = 0,
        bPrint = 0, bPrintPaperIndex = 0;
    std::string m_sSoundText;
    int m_nAudioStreamMode = 0;
    OptionValues m_LabelLayout;
    MesSettings m_Mes;

    // 7. Advanced OEM parameters.
    int iProductIndex = 0, audioInputGain = 0, audioInputVolume = 0, audioOutputGain = 0,
        audioOutputVolume = 0;
    std::string p2pServerIp, m_sIrCutControlMode, lp2pserver;
    int m_nPowerLineHz = 0;
    std::string m_sOemDeviceName;
    double m_dOemLDC = 0.0;
    int MicrophoneTypeindex = 0, ImageReversalTypeindex = 0, IRCutModeConfigTypeindex = 0,
        iPirTriggerWayIndex = 0;
    int bHD = 0, bHDOpen = 0, bHDDrawRegion = 0, bHDDrawRegionOpen = 0, bHDSensitivity = 0;
    int HDSensitivityIndex = 2;
    std::string m_sHDSensitivity, m_sHDSensitivityCN;
    // The focus step's values: its switch (set to 1 by the step, never
    // cleared there), the motor's enable value and the motor-type switch.
    int bAFParam = 0, bAFEnabled = 0, bAFConfEnabled = 0;

    // 8. Other members.
    Flag m_bSnLogEnabled{0};
    UploadStore* m_pUploadStore = nullptr;
    SessionTextSet m_4GInfo;

    // 9. Fields shared by the test items.
    Flag m_nReleaseDateResult{-1}, m_nLp2pResult{-1}, m_nCapabilitiesResult{-1},
        m_nCloudSimResult{-1}, m_nWiredMacResult{-1}, m_nBurnWMacResult{-1};
    Flag m_n4GResult{0};  // -1 only while a 4G test runs
    std::string m_s4GFailInfo;
    Flag m_nSDVideoDelResult{-1}, m_nSDFormatResult{-1};
    Flag m_nIrCutResult{-1};
    Flag m_nAudioPromptLeft{0}, m_nLedPromptLeft{0}, m_nIrCutPromptLeft{0};
    Flag m_nPIRTriggerCount{0};
    // The G-sensor check's reference angles (X, Y, Z): GetGsensorAngles keeps
    // them between its polls; the G-sensor thread sets them back to 0 at
    // every end, so each test starts from a fresh reference. Only the
    // G-sensor thread touches them.
    std::array<double, 3> m_dGsensorReference{};
    Flag m_bManualYTTest{0}, m_bYTWaitEnded{0};
    void* m_pBatteryTestDlg = nullptr;
    ByteFlag m_bRtcOldInterface{0};  // 0 at each test start; the identity read sets it
    ValidAreaCircle m_ValidArea, m_ValidAreaLast, m_ValidAreaApplied;
    LensParams m_LensParam;
    std::string m_sLabelId;
    std::string m_sExtendId;  // the extended ID made in this test
    Flag m_nPrevResult{0};
    std::string m_sChipSerial;  // the chip reply's "DeviceID"; emptied at each test start
    // The 4G identities the 4G test stores for the label (emptied at each
    // run start) and the identity the burn-and-verify flow burned.
    std::string m_sICCID, m_sIMEI, m_s4GModuleMaker;
    BurnedIdentity m_BurnedIdentity;
    Flag m_bWifiApMode{0};
    // Why the hotspot-list judgement of the Wi-Fi (and the internet Wi-Fi)
    // module failed; emptied at each run start, each failure sets it anew.
    std::string m_sWifiScanInfo;
    std::string m_sNetWifiScanInfo;
    Flag m_nWifiTxSignal{0}, m_nWifiRxSignal{0}, m_nWifiDiffTxSignal{0}, m_nWifiDiffRxSignal{0};
    // The Wi-Fi module test measured the signal from the camera's scan list
    // ([IPCChecParam] bTestWiFiSingalBySearch "true"); the finish reads it.
    // Cleared at each run start.
    ByteFlag bTestWiFiSingalBySearch{0};
    // The wireless MAC the last run's wireless-MAC check judged.
    std::string m_sCheckedWirelessMac;
    // Set while the label prompt reprints a finished camera's label: a print
    // failure then finishes nothing (the camera was finished already).
    Flag m_bReprinting{0};
    // What the first wireless-MAC step of a run or retest (burn, wireless
    // check, wired check; always consecutive) reads for the later ones: the
    // legal heads and the MACs read after the burn. Each later step takes
    // its part once; `serial` keeps a record from crossing cameras.
    struct MacCheckPass {
        bool forWireless = false, forWired = false;
        std::string serial, heads, wired, wireless;
    } m_macPass;
    // Working values of the items (three groups of six) and their texts.
    std::array<int, 18> m_nItemWork{};
    std::string m_sWork1, m_sWork2, m_sWork3;
    int m_nWork1 = 0, m_nWork2 = 0;
    std::array<std::uint8_t, 4> m_bItemBytes{};

    // Factory handshake texts.
    std::string m_sRequestId, m_sNonce, m_sInterVersion;

    // Label and factory-server state. The print-allowed flag is set at each
    // test start and cleared by a refused device-type rule; the link-check
    // pause flag is set while the gateway object answers its 4G check; the
    // factory-server flag and its failure text (appended to the failed
    // finish's description) are cleared together at each test start.
    Flag m_bPrintAllowed{1};
    ByteFlag m_bLinkCheckPaused{0};
    ByteFlag m_bFactoryServerFlag{0};
    std::string m_sFactoryServerText;
    bool m_bDevTypeTextLong = false;  // the display text is longer than 8 bytes

    // --- the main window's flow: identity read and step threads ------------------------------
    // (identityread.cpp, stepthreads_keys.cpp; unused by preview windows)
    // The result state the main window colours its result box by: 0 a run
    // in progress, 1 failed (also after a failed identity read), 2 passed
    // (also after a declined retest of a passed camera). The finish sets 1
    // or 2; the identity read takes it as the last camera's verdict.
    Flag m_nResultState{0};
    // The last camera the flow tested and whether its last run passed.
    std::string m_sLastTestedId;  // test thread only
    Flag m_bLastTestedPassed{0};
    // One lost-camera flag per step thread: a set flag (or the camera-
    // connected flag m_bTestRunning at 0) ends that thread as lost.
    Flag m_bResetKeyLost{0}, m_bSyncKeyLost{0}, m_bRecKeyLost{0}, m_bGSensorLost{0}, m_bPIRLost{0};
    // Tests: what the two identity reads run in place of RunTests (empty:
    // RunTests). Before the test thread starts.
    void SetRunTestsSeam(std::function<int()> run) { m_runTestsSeam = std::move(run); }

  private:
    const SessionMode m_mode = SessionMode::PreviewWindow;
    void SetInitialValues();
    void LoadStationSettings();
    void StartCounters();
    void OpenSerialNumberLog();
    void OpenIdBelongExport();

    std::atomic<CDevMnger*> m_pDevMnger{nullptr};
    std::atomic<SessionOutput*> m_pOutput{nullptr};
    std::atomic<IMainWindowFlow*> m_pMainWindowFlow{nullptr};
    std::unique_ptr<SessionOutput> m_windowOutput;
    RequestFunction m_requestFn;
    mutable pl::CriticalSection m_textLock;
    std::string m_sRouterAddress;  // m_textLock
    std::array<ByteFlag, 4> m_manualVerdict{};
    std::map<int, StepBody> m_stepBodies;  // by step number
    std::unique_ptr<CIcmpPing> m_Ping;
    // Threads of this session still running (StartOwnWorker, the talk
    // playback, the retest).
    std::atomic<int> m_nLiveThreads{0};
    // Step threads (StartStepThread, the pan/tilt wait) still running. One
    // of a camera that was lost may still wait for that camera's answer when
    // the next camera arrives: the next test starts only after it has ended.
    std::atomic<int> m_nLiveStepThreads{0};
    // True when the window stopped this camera's test (after StartTest)
    // before they had ended.
    bool WaitForLastCamerasStepThreads();
    std::atomic<int> m_nStopCalls{0};     // StopTest calls so far
    std::atomic<int> m_nStopsAtStart{0};  // m_nStopCalls at the last StartTest
    // Retest threads started so far: a test or retest thread whose count
    // changed while it ran has handed the window to a retest.
    std::atomic<int> m_nRetestStarts{0};
    void WaitForOwnThreads();
    void CountFinish(bool passed);
    void SignalRejection();
    void ReadRunSettings();
    bool RunStep(const StepRow& row, bool& ended);
    bool EndRunLinkLost(bool& ended);
    // The main window's run (testrun_mainwindow.cpp): RunTests in
    // main-window mode; 1 finished (passed, or the PIR debug mode), 0 not.
    int RunTestsInMainWindow();
    // The main window's buttons 1060 "检测配置" and 1081 "失败项测试" on or off.
    void EnableRunButtons(bool settings, bool retest);
    void ReadMainWindowRunSettings();
    bool RetestStep(int step, const char* label, bool link);
    // Shared by the test run and the retest, each of which sets its own
    // failed flag on true. CapabilitiesRefused: the capability check failed;
    // its reason (and, for a wrong edition, "不是【...】版") is logged and
    // put on the cell's overlay. CapabilityFlagsRefreshFailed: step 44 ran
    // and failed; the failure is listed and logged.
    bool CapabilitiesRefused(IPreviewCell* cell);
    bool CapabilityFlagsRefreshFailed();
    std::atomic<int> m_nStartTestCalls{0};
    mutable pl::CriticalSection m_noticeLock;
    std::set<std::string, std::less<>> m_notices;  // m_noticeLock
    int m_nDovTelnetPort = 23;
    std::shared_ptr<const TelnetLimits> m_pDovTelnetLimits;  // nullptr: the client's
    // Users of m_pTestDevice inside WithTestDevice, and objects taken away
    // while in use, given back when the last user leaves.
    pl::CriticalSection m_testDeviceLock;
    pl::CriticalSection m_testDeviceCallLock;        // held around each operation
    int m_nTestDeviceUsers = 0;                      // m_testDeviceLock
    std::vector<ITestDevice*> m_retiredTestDevices;  // m_testDeviceLock
    void ReleaseRetiredTestDevices();
    std::function<int()> m_runTestsSeam;
    int RunTestsAfterIdentity();
};

namespace qvsession::test {
// Unloads the gateway plugin so the next use looks for it again. Only while
// no session holds a test-device object.
void ForgetTestDeviceLibrary();
// Clears the process-wide once-flags of GetKeyPressStatus.
void ResetKeyOnceFlags();
// Clears the process-wide once-flag of the router-rate failure line.
void ResetRouterRateOnceFlag();
}  // namespace qvsession::test
