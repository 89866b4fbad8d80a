// The finished-product result upload (see production/resultupload.h).
#include "production/resultupload.h"

#include <cjson/cJSON.h>

#include <memory>

#include "common/cjsonptr.h"
#include "common/httpclient.h"
#include "common/logfile.h"
#include "pl/str.h"
#include "pl/sync.h"
#include "production/devrecord.h"
#include "production/factory.h"
#include "production/mes.h"
#include "production/notices.h"
#include "production/productionsession.h"
#include "production/uploadflight.h"
#include "production/uploadstore.h"
#include "settings/stationini.h"
#include "userbox.h"

namespace {

using qvcommon::Json;
using qvcommon::PrintUnformatted;

// The result list: key, the item, and the word of a passed item.
struct ResultRow {
    // A null key marks the row that has no item of its own: BuildResultItemList fills it from the
    // aging verdict.
    const char* key;
    ItemState ResultView::*item;
    // The word differs by row because the record uses "passed" for some items and "success" for
    // others; a failed item reads "failed" in either case.
    const char* passedWord;
};
// cJSON appends members, so the order of the rows is the order in the sent list. The null row
// holds the place of TestAdjust between TestOemPTZ and Test4GModule.
constexpr ResultRow kResultRows[] = {
    {"TestDeviceID", &ResultView::deviceId, "passed"},
    {"TestDeviceVersion", &ResultView::deviceVersion, "passed"},
    {"TestEncryptChip", &ResultView::encryptChip, "passed"},
    {"TestWiredNetwork", &ResultView::wiredNetwork, "passed"},
    {"TestFirmwareReleaseDate", &ResultView::firmwareReleaseDate, "passed"},
    {"TestSDCARD", &ResultView::sdCard, "passed"},
    {"TestRTC", &ResultView::rtc, "passed"},
    {"TestSwitchSound", &ResultView::switchSound, "passed"},
    {"TestWifiModule", &ResultView::wifiModule, "passed"},
    {"TestNetWifiModule", &ResultView::netWifiModule, "passed"},
    {"TestLED", &ResultView::led, "passed"},
    {"TestPIR", &ResultView::pir, "passed"},
    {"TestAudio", &ResultView::audio, "passed"},
    {"TestRecKey", &ResultView::recKey, "passed"},
    {"TestCombinePic", &ResultView::combinePic, "passed"},
    {"TestResetKey", &ResultView::resetKey, "passed"},
    {"TestQRCode", &ResultView::qrCode, "passed"},
    {"TestCallKey", &ResultView::callKey, "passed"},
    {"TestAdvanceOem", &ResultView::advanceOem, "passed"},
    {"TestWifiMac", &ResultView::wifiMac, "passed"},
    {"TestShowArea", &ResultView::showArea, "passed"},
    {"TestPTZ", &ResultView::ptz, "passed"},
    {"TestModeConfKey", &ResultView::modeConfKey, "passed"},
    {"TestWhiteLight", &ResultView::whiteLight, "passed"},
    {"TestIRLight", &ResultView::irLight, "passed"},
    {"TestAlarmLight", &ResultView::alarmLight, "passed"},
    {"TestDANA", &ResultView::dana, "passed"},
    {"TestBluetooth", &ResultView::bluetooth, "passed"},
    {"TestBattery", &ResultView::battery, "success"},
    {"TestGsensor", &ResultView::gsensor, "success"},
    {"TestOemPTZ", &ResultView::oemPtz, "success"},
    {nullptr, nullptr, "success"},  // TestAdjust: bOldDevice, the aging verdict
    {"Test4GModule", &ResultView::fourG, "success"},
    {"BurnWMacOnly", &ResultView::burnWMacOnly, "success"},
    {"TestMac", &ResultView::wiredMac, "success"},
};

bool OldDevice() {
    return cfg::ReadInt(cfg::IPCChecParam::bOldDevice, cfg::kProduction) != 0;
}

// Only a flag of 1 means failed. An item still at 0, or at any other value, gets the row's passed
// word.
const char* Verdict(int flag, const char* passedWord) {
    return flag == 1 ? "failed" : passedWord;
}

// An enumeration value by its index; nullptr outside the table.
template <size_t N>
const char* Named(const char* const (&names)[N], long long index) {
    // The sign is tested before the cast, since -1 as an unsigned value would be huge. With the
    // seven languages, index 6 gives "russian" and 7 gives nullptr.
    return index >= 0 && static_cast<unsigned long long>(index) < N ? names[index] : nullptr;
}

// The settings number their choices from 1; 0 and anything outside send nothing.
template <size_t N>
const char* NamedFromOne(const char* const (&names)[N], int setting) {
    // Widened before the subtraction so that the smallest int cannot overflow. For kInstallTypes,
    // setting 3 becomes index 2, "wall", and setting 0 becomes -1, which Named turns into nullptr.
    return Named(names, static_cast<long long>(setting) - 1);
}

// Looked up by languageIndex counted from 0, unlike the two tables below, which NamedFromOne
// counts from 1. Moving an entry changes what is reported for an index.
constexpr const char* kLanguages[] = {"english", "chinese", "portuguese", "spanish",
                                      "korean",  "german",  "russian"};
constexpr const char* kInstallTypes[] = {"auto", "none", "wall", "cell", "table"};
constexpr const char* kLightTypes[] = {"none", "AdjustSingle", "UnAdjustSingle", "AdjustDouble",
                                       "UnAdjustDouble"};

// An unknown value gives nullptr, so AddText leaves the member out; the three functions below
// instead give their last name for a value they do not list.
const char* MicrophoneName(int v) {
    return v == 0 ? "Passive" : v == 1 ? "Active" : nullptr;
}
const char* ImageReversalName(int v) {
    return v == 0   ? "MirrorFlip"
           : v == 1 ? "FlipEnable"
           : v == 2 ? "MirrorEnable"
                    : "RecoverDefault";
}
const char* IrCutModeName(int v) {
    return v == 0 ? "smart" : v == 1 ? "light" : v == 2 ? "auto" : v == 3 ? "daylight" : "night";
}
const char* PirTouchName(int v) {
    return v == 0 ? "FallingEdge" : v == 1 ? "RisingEdge" : "DisablePIR";
}

// Returns the member to add to, keeping what an existing object already holds. A member of another
// type is deleted first, because cJSON would append a second one under the same name. The tree
// under root owns the result, so the caller must not free it.
cJSON* MemberObject(cJSON* root, const char* name) {
    cJSON* member = cJSON_GetObjectItemCaseSensitive(root, name);
    if (cJSON_IsObject(member)) {
        return member;
    }
    cJSON_DeleteItemFromObjectCaseSensitive(root, name);
    return cJSON_AddObjectToObject(root, name);
}

// A nullptr value is how the name lookups say "send nothing", so no member is added for it.
void AddText(cJSON* object, const char* name, const char* value) {
    if (value != nullptr) {
        cJSON_AddStringToObject(object, name, value);
    }
}

void ReportFailed(ProductionSession& s, const char* text) {
    s.AddOverlayText(text, 0);
    WriteSessionLog(s.fields.windowIndex, text);
    WriteSessionLog(s.fields.windowIndex, std::string(text) + "。");
}

// The path of a record request with the session's identity.
FactoryQuery RecordQuery(ProductionSession& s, const char* path, std::string_view userId,
                         std::string_view stationId, std::string_view serial, int result) {
    // The customer comes from the session, but user and station come from the caller, since a
    // semi-finished record read from the camera can name its own.
    FactoryQuery query(path);
    query.Add("customer_id", s.upload.customerId)
        .Add("user_id", userId)
        .Add("positions_id", stationId)
        .Add("sn", serial)
        .Add("result", result);
    return query;
}

}  // namespace

// Leaves the description as it is; SendFinishedTestResult calls it between the advanced parameters
// and the MES data.
void ProductionSession::RecordCapabilities(std::string& /*description*/) {
    WriteLog("没有需要记录的能力集信息");
}

// Replaces the description with a new object holding "TestLists", so it has to run before
// BuildAdvancedParamList, which extends that text. Items that are not switched on are left out
// altogether rather than reported as passed.
void BuildResultItemList(ProductionSession& s, std::string& description) {
    const ResultView& v = s.upload.items;
    const bool oldDevice = OldDevice();
    Json root(cJSON_CreateObject());
    cJSON* list = cJSON_AddObjectToObject(root.get(), "TestLists");
    for (const ResultRow& row : kResultRows) {
        // Tested before the item is used: this row's member pointer is null as well, and applying
        // it to the view would be undefined.
        if (row.key == nullptr) {
            if (oldDevice) {
                cJSON_AddStringToObject(list, "TestAdjust",
                                        Verdict(v.agingVerdict, row.passedWord));
            }
            continue;
        }
        const ItemState& item = v.*row.item;
        if (item.on) {
            cJSON_AddStringToObject(list, row.key, Verdict(item.verdict, row.passedWord));
        }
    }
    // An old device's list also tells what became of its serial: written, optionally with the
    // wireless MAC, or "nowrite" together with the two flags, sent as the texts "1" and "0".
    if (oldDevice) {
        if (s.upload.snWritten != 0) {
            cJSON_AddStringToObject(list, "WriteSN", "success");
            if (cfg::ReadInt(cfg::User::BurnWirelessMac, cfg::kProduction) != 0) {
                cJSON_AddStringToObject(list, "BurnMac", "success");
            }
        } else {
            cJSON_AddStringToObject(list, "WriteSN", "nowrite");
            cJSON_AddStringToObject(list, "IsDevBurned", s.upload.deviceBurned != 0 ? "1" : "0");
            cJSON_AddStringToObject(list, "IsSNUsed", s.upload.snUsed != 0 ? "1" : "0");
        }
    }
    description = PrintUnformatted(root.get());
}

// Parses the description, adds "AdvancedParam" and, depending on the settings, "motorControl" and
// "externalControl", then prints the whole tree back. Members already there, such as "TestLists",
// are carried along.
void BuildAdvancedParamList(ProductionSession& s, std::string& description) {
    const ResultView& v = s.upload.items;
    Json root(cJSON_ParseWithLength(description.data(), description.size()));
    // A description that is not a JSON object is dropped and a new object is started, so the
    // parameters can still be added.
    if (root == nullptr || !cJSON_IsObject(root.get())) {
        root.reset(cJSON_CreateObject());
    }
    // cJSON does not replace a member when adding one of the same name; without this removal a
    // second run on the same text would leave two.
    cJSON_DeleteItemFromObjectCaseSensitive(root.get(), "AdvancedParam");
    cJSON* param = root != nullptr ? cJSON_AddObjectToObject(root.get(), "AdvancedParam") : nullptr;
    // The description is still the text that came in, so the caller goes on with the item list but
    // without advanced parameters.
    if (param == nullptr) {
        s.ShowStatus("创建高级参数列表失败！！！");
        WriteSessionLog(s.fields.windowIndex, "创建高级参数列表失败！！");
        return;
    }
    // The language is reported only along with the sound switch item; an index outside kLanguages
    // adds nothing.
    if (v.switchSound.on) {
        AddText(param, "ChangeSound", Named(kLanguages, v.languageIndex));
    }
    // Everything in this block depends on the advanceOem item first and then on the parameter's
    // own switch. Numbers are sent as JSON strings: 50 becomes "50".
    if (v.advanceOem.on) {
        const std::pair<const char*, const ResultView::IntParam*> ints[] = {
            {"AudioInputGain", &v.audioInputGain},
            {"AudioInputVolume", &v.audioInputVolume},
            {"AudioOutputGain", &v.audioOutputGain},
            {"AudioOutputVolume", &v.audioOutputVolume},
            {"ImageHZ", &v.imageHz}};
        for (const auto& [name, p] : ints) {
            if (p->on) {
                cJSON_AddStringToObject(param, name, std::to_string(p->value).c_str());
            }
        }
        const std::pair<const char*, const ResultView::TextParam*> texts[] = {
            {"P2P", &v.p2p},
            {"IRCUTModel", &v.ircutModel},
            {"LP2P", &v.lp2p},
            {"DeviceName", &v.deviceName}};
        for (const auto& [name, p] : texts) {
            if (p->on) {
                cJSON_AddStringToObject(param, name, p->value.c_str());
            }
        }
        if (v.cameraAdjustOn) {
            // "%f" writes six decimals, so 1.5 is sent as "1.500000".
            cJSON_AddStringToObject(param, "CamearAdjust",
                                    pl::str::Format("%f", v.cameraAdjust).c_str());
        }
        if (v.microphone.on) {
            AddText(param, "Microphone", MicrophoneName(v.microphone.value));
        }
        if (v.imageReversal.on) {
            AddText(param, "ImageReversal", ImageReversalName(v.imageReversal.value));
        }
        if (v.ircutModeConfig.on) {
            AddText(param, "IRCutModeConfig", IrCutModeName(v.ircutModeConfig.value));
        }
        if (v.pirTouch.on) {
            AddText(param, "PIRTouch", PirTouchName(v.pirTouch.value));
        }
    }
    if (cfg::IsOn(cfg::AFParamSet::bAFParam, cfg::kProduction)) {
        // Sits at the top level beside "AdvancedParam", not inside it. The object is created even
        // when neither switch below is 1 and then stays empty.
        cJSON* motor = MemberObject(root.get(), "motorControl");
        if (v.focusMotorSwitch == 1) {
            cJSON_AddBoolToObject(motor, "motorEnabled", true);
        }
        if (v.motorTypeSwitch == 1) {
            // Sent as a JSON number, unlike the text parameters above: a setting of "2" becomes 2.
            cJSON_AddNumberToObject(
                motor, "motorType",
                pl::str::AtoI(cfg::ReadText(cfg::AFParamSet::CurTypeIndex, cfg::kProduction)));
        }
    }
    AddText(
        param, "installType",
        NamedFromOne(kInstallTypes, cfg::ReadInt(cfg::NewParam::installType, cfg::kProduction)));
    AddText(
        param, "LightType",
        NamedFromOne(kLightTypes, cfg::ReadInt(cfg::NewParam::lightCtrlType, cfg::kProduction)));
    // Describes a PTZ attached from outside, so a camera with a built-in one gets no such member
    // even when the setting is on.
    if (cfg::IsOn(cfg::YTParamSet::bYTParam, cfg::kProduction) && !v.builtInPtz) {
        cJSON* external = MemberObject(root.get(), "externalControl");
        // Holds pointers to the keys, which are read one by one in the loop; the settings' texts
        // go out unconverted.
        const std::pair<const char*, const cfg::Key*> keys[] = {
            {"CurCustom", &cfg::YTParamSet::CurCustom},
            {"CurAddress", &cfg::YTParamSet::CurAddress},
            {"CurBaudrate", &cfg::YTParamSet::CurBaudrate},
            {"CurDatabit", &cfg::YTParamSet::CurDatabit},
            {"CurStopbit", &cfg::YTParamSet::CurStopbit}};
        for (const auto& [name, key] : keys) {
            cJSON_AddStringToObject(external, name, cfg::ReadText(*key, cfg::kProduction).c_str());
        }
    }
    description = PrintUnformatted(root.get());
}

// Returns false, with sfp untouched, when the text does not parse or has no "SFPTest". Once that
// member exists the result is true and missing fields get defaults: result 0, describe "{}" and
// empty ids.
bool ExtractSfpRecord(std::string_view record, SfpRecord& sfp) {
    const Json root(cJSON_ParseWithLength(record.data(), record.size()));
    const cJSON* member =
        root != nullptr ? cJSON_GetObjectItemCaseSensitive(root.get(), "SFPTest") : nullptr;
    if (member == nullptr) {
        return false;
    }
    const cJSON* result = cJSON_GetObjectItemCaseSensitive(member, "Result");
    // Only the JSON number 1 counts as passed; the string "1" or true gives 0.
    sfp.result = cJSON_IsNumber(result) && result->valuedouble == 1 ? 1 : 0;
    // The printed member, an object as the camera keeps it.
    const cJSON* describe = cJSON_GetObjectItemCaseSensitive(member, "describe");
    sfp.describe = describe != nullptr ? PrintUnformatted(describe) : "";
    // An empty JSON string prints as two quote marks rather than as nothing, so both forms are
    // turned into an empty object.
    if (sfp.describe.empty() || sfp.describe == "\"\"") {
        sfp.describe = "{}";
    }
    const cJSON* user = cJSON_GetObjectItemCaseSensitive(member, "UserId");
    sfp.userId = cJSON_IsString(user) && user->valuestring != nullptr ? user->valuestring : "";
    const cJSON* station = cJSON_GetObjectItemCaseSensitive(member, "PositionsId");
    sfp.stationId =
        cJSON_IsString(station) && station->valuestring != nullptr ? station->valuestring : "";
    return true;
}

// Returns 0 for HTTP 200 and otherwise the status of ServerGet as it came. A status of -2 is
// passed on without a log line here.
int RecordSfpTest(ProductionSession& s, std::string_view userId, std::string_view stationId,
                  std::string_view serial, int result, std::string_view describe) {
    const std::string path =
        RecordQuery(s, "ProductionApi/recordSFPTest", userId, stationId, serial, result)
            .Add("describe", describe.empty() ? std::string_view("{}") : describe)
            .Text();
    std::string reply;
    const int status = ServerGet(s, path, reply);
    if (status != 200 && status != -2) {
        WriteLogPairInt("上传半成品测试数据失败,错误码", status);
    }
    return status == 200 ? 0 : status;
}

// Succeeds only with HTTP 200 and an ack of 200. The item flags use 1 for failed while the record
// uses 1 for good, hence the inversion below.
int RecordImageTest(ProductionSession& s, std::string_view serial) {
    const ResultView& v = s.upload.items;
    // The record carries the image verdicts: any failed focus or vision
    // item reports 0.
    const int result =
        v.farFocus == 1 || v.nearFocus == 1 || v.nightVision == 1 || v.blackSpot == 1 ? 0 : 1;
    const std::string describe = "{\"ScanTime\":\"" + RecordTimeText() + "\"}";
    // An empty path leaves just "?" and the fields, so cutting one character gives the bare form
    // text.
    const std::string form = RecordQuery(s, "", s.fields.userId, s.fields.stationId, serial, result)
                                 .Add("describe", describe)
                                 .Text()
                                 .substr(1);  // without the "?"
    const std::string sn(serial);
    std::string host, problem;
    uint16_t port = 80;
    // Starts as a failure, so an unusable endpoint ends in the same branch as a failed request,
    // after its own reason is logged.
    int status = -1;
    std::string reply;
    if (FactoryServerEndpoint(host, port, problem)) {
        HttpClient client(HttpClient::NoCredentials{}, host.c_str(), nullptr, port);
        client.SetBudgets(FactoryClientBudgets());
        // The same fields travel twice, in the query of the URL and as the body.
        status = client.Post("ProductionApi/recordImageTest?" + form, form, &reply);
        client.Close();
    } else {
        WriteSessionLog(s.fields.windowIndex, problem);
    }
    if (status != 200) {
        WriteSessionLog(s.fields.windowIndex, sn + " 上传调焦记录失败，HTTP请求失败");
        s.AddOverlayText("上传调焦记录失败", 0);
        WriteSessionLog(s.fields.windowIndex, "上传调焦记录失败");
        return -1;
    }
    bool present = false;
    const std::string ack = ReplyAck(reply, present);
    // HTTP 200 without an ack is not accepted. The reply is logged with the serial so the case can
    // be traced.
    if (!present) {
        WriteSessionLog(s.fields.windowIndex, sn + " 上传调焦记录失败，" + reply);
        return -1;
    }
    if (ack != "200") {
        ShowRecordBox("上传调焦记录失败,错误码：" + ack);
        return -1;
    }
    return 0;
}

// Sends the semi-finished result found in the camera's record and then this station's image
// result. Returns 4 when the record could not be read, -1 when an upload failed and 0 when all
// went through. A failed first upload stops the second.
int ReuploadCameraRecords(ProductionSession& s, std::string_view address, std::string_view serial) {
    std::string record;
    if (ReadDeviceTestRecord(s, address, record) != 200) {
        return 4;
    }
    // A record that is not one JSON object was not read: a garbled or cut
    // record could hide the semi-finished result, which would then never
    // reach the factory server.
    if (const Json root = qvcommon::ParseJson(record);
        root == nullptr || !cJSON_IsObject(root.get())) {
        WriteSessionLog(s.fields.windowIndex, "设备生产记录不是JSON对象，无法补传测试结果");
        return 4;
    }
    SfpRecord sfp;
    // A record without "SFPTest" is no error: there is nothing to send again, and the image result
    // follows directly.
    if (ExtractSfpRecord(record, sfp)) {
        // User and station fall back to the session's separately, so a record naming only the user
        // is sent with that user and the session's station.
        const std::string userId = sfp.userId.empty() ? s.fields.userId : sfp.userId;
        const std::string stationId = sfp.stationId.empty() ? s.fields.stationId : sfp.stationId;
        if (RecordSfpTest(s, userId, stationId, serial, sfp.result, sfp.describe) != 0) {
            ReportFailed(s, "半成品测试结果上传不成功");
            return -1;
        }
    }
    if (RecordImageTest(s, serial) != 0) {
        ReportFailed(s, "调焦测试结果上传不成功");
        return -1;
    }
    return 0;
}

// With a serial, the earlier results must reach the server first; if they do not, the finished
// result is neither sent nor stored. An empty serial skips that step.
int UploadFinishedTestResult(ProductionSession& s, std::string_view serial, int result) {
    const std::string sn(serial);
    if (!sn.empty()) {
        if (ReuploadCameraRecords(s, s.upload.cameraAddress, sn) != 0) {
            s.ShowStatus("补传图像、wifi等测试结果失败");
            return -1;
        }
        s.ShowStatus("补传图像、wifi等测试结果成功");
    }
    return SendFinishedTestResult(s, sn, result);
}

// Builds the description, writes it to the camera, records the request, sends it and then settles
// the stored row by the HTTP status. Without a store the request is only sent.
int SendFinishedTestResult(ProductionSession& s, std::string_view serial, int result) {
    const std::string sn(serial);
    std::string description;
    // The order matters: the first call starts the text afresh and the second adds to it, so
    // exchanging them would lose the advanced parameters.
    BuildResultItemList(s, description);
    BuildAdvancedParamList(s, description);
    s.RecordCapabilities(description);
    RecordMesInfo(s, description);

    const bool oldDevice = OldDevice();
    // A failed write to the camera is only shown; the upload goes on and the return value does not
    // reflect it.
    const int written = WriteDeviceTestRecord(s, s.upload.cameraAddress,
                                              oldDevice ? "FinishedOldTest" : "FinishedTest",
                                              result == 1, description);
    s.ShowStatus(written == 0 ? "成品测试结果写入设备成功" : "成品测试结果写入设备失败");

    s.ShowStatus("上传成品测试结果...");
    // Built once, because the same text is stored, sent and later used to find the row to delete.
    const std::string path = RecordQuery(s,
                                         oldDevice ? "ProductionApi/recordFinishedOldTest"
                                                   : "ProductionApi/recordFinishedTest",
                                         s.fields.userId, s.fields.stationId, sn, result)
                                 .Add("describe", description)
                                 .Text();
    WriteSessionLog(s.fields.windowIndex, path);

    // Record before send: the request is on disk before it can reach the
    // server, so a kill at any moment loses nothing.
    UploadStore* store = s.upload.store;
    bool recorded = false;
    if (store != nullptr) {
        // Recording and marking happen under one lock, so nobody holding it sees the new row
        // without its in-flight mark. The scope ends before the request, so the lock is not held
        // while waiting for the server.
        pl::Lock<pl::Mutex> lock(UploadStoreLock());
        // An empty serial stores nothing, as the data store's insert does.
        recorded = !sn.empty() && store->RecordUpload(sn, path, result == 1) == 4;
        if (!sn.empty() && !recorded) {
            WriteSessionLog(s.fields.windowIndex, "成品测试结果记录失败：" + store->LastError());
        }
        // Set even when recording failed; ClearUploadInFlight undoes it once the reply has been
        // dealt with.
        MarkUploadInFlight(sn);
    }
    RunUploadStepHook(UploadStep::RecordCommitted, sn);

    std::string reply;
    const int status = ServerGet(s, path, reply);
    RunUploadStepHook(UploadStep::ReplyArrived, sn);
    if (status == 200) {
        s.ShowStatus("成品测试结果上传成功");
        WriteSessionLog(s.fields.windowIndex, reply);
    } else {
        s.ShowStatus("http请求错误,成品测试结果上传失败");
        WriteLogPairText("成品测试结果上传失败，http请求错误,ErrorCode", reply.c_str());
    }
    // A request that was recorded but not accepted matches neither branch below: its row simply
    // stays in the store.
    if (store != nullptr) {
        pl::Lock<pl::Mutex> lock(UploadStoreLock());
        if (status == 200 && !sn.empty()) {
            // A recorded request removes its own row only: a different text
            // kept under the serial was written after it, by another window
            // testing a camera with the same serial, and still has to reach
            // the server. An unrecorded one supersedes whatever was kept.
            const bool removed =
                store->OpenDb(1) &&
                (recorded ? store->DeleteFailedRequest(sn, path) : store->DeleteFailed(sn)) == 4;
            // CloseDb stands first so that it runs even when the removal failed; the hook runs
            // only when both succeeded.
            if (store->CloseDb(1) && removed) {
                RunUploadStepHook(UploadStep::RemovalCommitted, sn);
            }
        } else if (!sn.empty() && !recorded) {
            // Neither recorded before the send nor accepted: the request is
            // kept for the retry loop at least (the failed store is made
            // again when its file is gone), else it would be lost.
            bool kept = store->OpenDb(1) &&
                        (store->CountFailed(sn) != 0 ? store->UpdateFailed(sn, path) == 1
                                                     : store->InsertFailed(sn, path) == 4);
            // The close comes first here too, because a false kept would otherwise skip it. A
            // failed close also counts as not kept.
            kept = store->CloseDb(1) && kept;
            if (!kept) {
                WriteSessionLog(s.fields.windowIndex,
                                "成品测试结果保存失败，无法重传：" + store->LastError());
            }
        }
        // Cleared under the same lock, after the row has been removed or kept, so the mark covers
        // the request until its outcome is stored.
        ClearUploadInFlight(sn);
    }
    // Only the HTTP status decides; trouble with the store is logged or passed over and does not
    // change the result.
    return status == 200 ? 0 : status;
}
