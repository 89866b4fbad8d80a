// The session's recording fakes (qvtest/sessionfakes.h).
#include "qvtest/sessionfakes.h"

#include "pl/time.h"

namespace sessiontest {

// Records what the session asks of its providers and gateway object, and answers at once from
// values a test has set. A provider operation first appends its name, sometimes with arguments, to
// the log shared through CallLog, then returns a scripted or fixed answer; some also write the
// session fields that a real run would leave behind. The gateway object keeps its own lists of
// positions and texts instead. The logs are guarded by a mutex, so session threads may record
// while the test thread reads copies.
void CallLog::Add(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
}

// Returns a copy made under the lock, so a test can walk it while session threads go on recording.
std::vector<std::string> CallLog::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

int CallLog::Count(const std::string& call) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const std::string& c : calls_) {
        // Matches the whole entry, arguments included: after "PrintLabel A1" is logged, counting
        // "PrintLabel" gives 0 and counting "PrintLabel A1" gives 1.
        n += c == call ? 1 : 0;
    }
    return n;
}

void CallLog::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

// --- FakeModuleTests ----------------------------------------------------------------------------

int FakeModuleTests::CheckCapabilities(CDevTestSession&, std::string& reason) {
    Add("CheckCapabilities");
    // The reason stays empty even when intResult reports a failure, so no text from an earlier
    // check lingers in the caller's string.
    reason.clear();
    return intResult;
}
int FakeModuleTests::DisableAudioEncoder(CDevTestSession&, int mode) {
    Add("DisableAudioEncoder " + std::to_string(mode));
    return intResult;
}
bool FakeModuleTests::CheckFirmwareReleaseDate(CDevTestSession&, const std::string&) {
    Add("CheckFirmwareReleaseDate");
    return boolResult;
}
int FakeModuleTests::CompareVersion(CDevTestSession&, const std::string& a, const std::string& b) {
    Add("CompareVersion " + a + " " + b);
    // Takes its answer from the arguments, not from intResult. The order is that of text,
    // character by character: "3.5.1" against "3.5.2" gives -1, and "3.10" also sorts before
    // "3.9".
    return a < b ? -1 : a > b ? 1 : 0;
}
bool FakeModuleTests::CompareVersionField(CDevTestSession&, const std::string&,
                                          const std::string&) {
    Add("CompareVersionField");
    return boolResult;
}
int FakeModuleTests::ReadDanaleUid(CDevTestSession&) {
    Add("ReadDanaleUid");
    // Success is 1 here, so boolResult drives the answer and intResult has no effect.
    return boolResult ? 1 : 0;
}
bool FakeModuleTests::CustomizePromptSounds(CDevTestSession&) {
    Add("CustomizePromptSounds");
    return boolResult;
}
int FakeModuleTests::CustomizeGatewayLanguage(CDevTestSession&) {
    Add("CustomizeGatewayLanguage");
    return boolResult ? 1 : 0;
}
int FakeModuleTests::CustomizeOem(CDevTestSession&, int) {
    Add("CustomizeOem");
    // oemScripted lets a test give this operation its own code while the other int operations keep
    // answering intResult.
    return oemScripted ? oemResult.load() : intResult.load();
}
int FakeModuleTests::SetCapabilitiesParam(CDevTestSession&) {
    Add("SetCapabilitiesParam");
    return intResult;
}
bool FakeModuleTests::CustomizeCellular(CDevTestSession&, bool, std::string& reason) {
    Add("CustomizeCellular");
    reason.clear();
    return boolResult;
}
bool FakeModuleTests::CustomizeBatteryDisplay(CDevTestSession&, bool, std::string& reason) {
    Add("CustomizeBatteryDisplay");
    reason.clear();
    return boolResult;
}
bool FakeModuleTests::CustomizeRecordStream(CDevTestSession&, const std::string& stream,
                                            std::string& reason) {
    Add("CustomizeRecordStream " + stream);
    reason.clear();
    return boolResult;
}
bool FakeModuleTests::RefreshCapabilityFlags(CDevTestSession&) {
    Add("RefreshCapabilityFlags");
    return boolResult;
}
void FakeModuleTests::StartWifiModuleTestThread(CDevTestSession& s) {
    Add("StartWifiModuleTestThread");
    // No thread is started: the outcome is complete on return. The result (0 for a pass) is stored
    // before the done flag, so code that waits for the flag finds the result already set.
    s.m_nWIFIModuleResult = boolResult ? 0 : 1;
    s.m_bWifiModuleDone = 1;
}
void FakeModuleTests::StartNetWifiModuleTestThread(CDevTestSession& s) {
    Add("StartNetWifiModuleTestThread");
    s.m_nNetWIFIModuleResult = boolResult ? 0 : 1;
    s.m_bNetWifiModuleDone = 1;
}
int FakeModuleTests::Test4G(CDevTestSession&) {
    Add("Test4G");
    return intResult;
}
bool FakeModuleTests::GetBluetoothResult(CDevTestSession&, std::uint8_t& result) {
    Add("GetBluetoothResult");
    // The scripted outcome travels in `result`; the return value stays true, so a false boolResult
    // means the query worked but reported 0.
    result = boolResult ? 1 : 0;
    return true;
}
int FakeModuleTests::GetGsensorAngles(CDevTestSession&) {
    Add("GetGsensorAngles");
    pl::Sleep(100);
    // fetch_add yields the count before this poll. With gsensorStillPolls at 2, the polls numbered
    // 0 and 1 return 3 and the third returns intResult. Clearing the call log does not reset this
    // counter.
    return gsensorPolls.fetch_add(1) < gsensorStillPolls.load() ? 3 : intResult.load();
}
void FakeModuleTests::RunTalkTest(CDevTestSession& s, const std::string&, const std::string&,
                                  const std::string& file) {
    Add("RunTalkTest " + file);
    // Marks the talk as over before returning, so a session waiting for idle does not block.
    s.m_bTalkIdle = 1;
}
bool FakeModuleTests::FactoryResetStep(CDevTestSession&) {
    Add("FactoryResetStep");
    return boolResult;
}
int FakeModuleTests::StartSwitchLensTask(CDevTestSession&) {
    Add("StartSwitchLensTask");
    return boolResult ? 1 : 0;
}
int FakeModuleTests::Read4GModuleInfo(CDevTestSession&, void*) {
    Add("Read4GModuleInfo");
    return intResult;
}

// --- FakeProduction -----------------------------------------------------------------------------

PrintResult FakeProduction::PrintLabel(CDevTestSession& s, const std::string& id, int) {
    Add("PrintLabel " + id);
    // Read once, so the value tested below and the value returned agree even if a test changes
    // printResult meanwhile.
    const PrintResult result = printResult;
    if (result == PrintResult::FailedFinished) {
        s.FinishFailed();
    }
    return result;
}
PrintResult FakeProduction::PrintLabelForSn(CDevTestSession& s, const std::string& id, int flag) {
    Add("PrintLabelForSn " + id + " " + std::to_string(flag));
    const PrintResult result = printResult;
    if (result == PrintResult::FailedFinished) {
        s.FinishFailed();
    }
    return result;
}
int FakeProduction::CountPassedToday(CDevTestSession&) {
    Add("CountPassedToday");
    return passedToday;
}
void FakeProduction::LoadIdBelongSettings(CDevTestSession& s) {
    Add("LoadIdBelongSettings");
    // Writes all four fields in both cases, so turning recordIdBelong off also wipes codes left by
    // an earlier load.
    s.bRecordIDBelong = recordIdBelong ? 1 : 0;
    s.nRemindQTY = recordIdBelong ? 200 : 0;
    s.m_sMakerCode = recordIdBelong ? makerCode : "";
    s.m_sDealerCode = recordIdBelong ? dealerCode : "";
}
std::string FakeProduction::MakeExtendedId(CDevTestSession&, const std::string& last10) {
    Add("MakeExtendedId " + last10);
    return "X" + last10;
}
bool FakeProduction::GetWirelessMac(CDevTestSession&, const std::string&, std::string& mac) {
    Add("GetWirelessMac");
    mac = "00:11:22:33:44:56";
    return true;
}
bool FakeProduction::BurnSeparateWmac(CDevTestSession&, std::string& serverMac,
                                      std::string& failure) {
    Add("BurnSeparateWmac");
    // Differs from GetWirelessMac's address in the last byte, so a test can tell which one reached
    // the session.
    serverMac = "00:11:22:33:44:57";
    failure.clear();
    return true;
}
int FakeProduction::BurnAndVerifyAfterAging(CDevTestSession&) {
    Add("BurnAndVerifyAfterAging");
    return 0;
}
int FakeProduction::UploadFinishedTestResult(CDevTestSession&, const std::string& serial, bool) {
    Add("UploadFinishedTestResult " + serial);
    return 0;
}
bool FakeProduction::MES_SaveNextStation(CDevTestSession&, const std::string& id,
                                         const std::string&, std::string& reason) {
    Add("MES_SaveNextStation " + id);
    reason.clear();
    return true;
}

// --- FakeTestDevice -----------------------------------------------------------------------------

int FakeTestDevice::Op(int position) {
    // Holds the non-recursive mutex while appending, so callers must not already hold it.
    std::lock_guard<std::mutex> lock(mutex_);
    positions_.push_back(position);
    return result;
}
const char* FakeTestDevice::GetHotspotSsid() {
    // Called just for the record: the scripted result is dropped and the text is returned even
    // when result signals a failure. The pointer refers to this object's own string and stays
    // valid until that string is changed or destroyed.
    Op(kTestDeviceHotspotSsid);
    return ssid.c_str();
}
int FakeTestDevice::SetLanguage(const char* language) {
    {
        // The inner block releases the lock before Op takes the same mutex; holding it across that
        // call would deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        texts_.emplace_back(language != nullptr ? language : "");
    }
    return Op(kTestDeviceLanguage);
}
const char* FakeTestDevice::GetDeviceInfo() {
    Op(kTestDeviceInfo);
    return deviceInfo.c_str();
}
int FakeTestDevice::SetParameters(const char* json) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A null argument is logged as empty text, since building a std::string from a null
        // pointer is undefined. Each call thus adds one entry.
        texts_.emplace_back(json != nullptr ? json : "");
    }
    return Op(kTestDeviceSetParameters);
}
std::vector<int> FakeTestDevice::Positions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return positions_;
}
std::vector<std::string> FakeTestDevice::Texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
}

}  // namespace sessiontest
