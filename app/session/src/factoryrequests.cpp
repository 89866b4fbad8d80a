// The camera's factory functions as session operations: SD card, record
// deletion and format, keys, the camera's QR scan result, production mode,
// the authorisation chip, the LED mode and the factory reset. Results and
// lines as listed in session/devtestsession.h; "shown" lines go through
// ShowStatus (window and log), "logged" lines to the session log only, so a
// line both shown and logged stands twice in the log.
#include <atomic>
#include <string>
#include <string_view>

#include "common/httpauth.h"
#include "pl/str.h"
#include "pl/time.h"
#include "production/secretmask.h"
#include "session/devtestsession.h"
#include "sessionjson.h"

using qvsession::Json;
using qvsession::Member;
using qvsession::ParseJson;
using qvsession::StringMember;

namespace {

constexpr char kSdTestFile[] = "/NetSDK/SDCard/file?path=test.txt";
constexpr char kSdTestBytes[] = "0123456789";
constexpr char kKeyPress[] = "/NetSDK/Factory?cmd=KeyPressStatus";
constexpr char kLedMode[] = "/NetSDK/Factory?cmd=LEDMODE";
constexpr char kNotSupported[] = "不支持的接口";
constexpr char kBadLogin[] = "用户名或密码错误，尝试修改为默认后重试";

// The once-flags of GetKeyPressStatus, shared by every session: its
// request-failure status line and its six parse lines are written by the
// first session that meets the case and by none afterwards.
enum KeyOnce {
    // Only the status window line is held back by this flag; the log line of a failed request is
    // written each time.
    kOnceRequestFailed,
    kOnceNoKeyStatus,
    kOnceNoEntry,
    kOnceNoKeyName,
    kOnceNoKey,
    kOnceNoStatus,
    kOnceNotDown,
    // Not a case of its own but the size of both flag arrays. It has to stay last so that each
    // enumerator above it is a valid index.
    kOnceCount
};
std::atomic<bool> g_keyOnce[kOnceCount];
// The main window's flow remembers its own, apart from the sessions'.
std::atomic<bool> g_mainWindowKeyOnce[kOnceCount];

// exchange() sets the flag and returns its old value in one atomic step. The first caller gets
// false back, hence true here; two threads arriving together cannot both be first.
bool FirstTime(KeyOnce which, bool mainWindow = false) {
    return !(mainWindow ? g_mainWindowKeyOnce : g_keyOnce)[which].exchange(true);
}

// A chip UID as shown and logged: "identity:IMEI:password" keeps its first
// two parts and loses the password; a UID without that part has nothing to
// hide.
std::string ShownChipUid(std::string_view uid) {
    // The first and last colon differ only when there are at least two. "a:b:c" gives 1 and 3 and
    // is masked; "a:b" gives 1 and 1, and a text without a colon gives npos twice, so both stay as
    // they are.
    return uid.find(':') != uid.rfind(':') ? MaskUid(uid) : std::string(uid);
}

// Only a JSON number equal to zero counts. A reply without the field, or with the text "0", is
// taken as a failure.
bool StatusCodeIsZero(const cJSON* root) {
    const cJSON* code = Member(root, "statusCode");
    return cJSON_IsNumber(code) && code->valuedouble == 0;
}

}  // namespace

namespace qvsession::test {
// Clears both sets, the sessions' and the main window's, so that the next case met writes its line
// again. The flags are cleared one after another, not as a single step.
void ResetKeyOnceFlags() {
    for (std::atomic<bool>& flag : g_keyOnce) {
        flag = false;
    }
    for (std::atomic<bool>& flag : g_mainWindowKeyOnce) {
        flag = false;
    }
}
}  // namespace qvsession::test

namespace {

// "shown and logged": the line stands twice in the log.
void ShowAndLog(CDevTestSession& s, const std::string& text) {
    s.ShowStatus(text);
    s.Log(text);
}

// Adds a reason to the caller's own line for 404 and 401; any other code adds nothing.
void ShowLoginHint(CDevTestSession& s, int rc) {
    if (rc == 404) {
        s.ShowStatus(kNotSupported);
    } else if (rc == 401) {
        s.ShowStatus(kBadLogin);
    }
}

// The same choice as ShowLoginHint, but for callers such as ResetKeyStatus that keep their
// failures out of the status window.
void LogLoginHint(CDevTestSession& s, int rc) {
    if (rc == 404) {
        s.Log(kNotSupported);
    } else if (rc == 401) {
        s.Log(kBadLogin);
    }
}

}  // namespace

// The reply body is not examined, so 0 says that the request went through, not that the camera has
// finished resetting.
int CDevTestSession::ResetToDefaults() {
    std::string reply;
    // The main window has no gateway variant.
    const int rc =
        m_bUseTestDevice.load() != 0 && !InMainWindowMode()
            ? HttpGet("/netsdk/System/operation/default", GetHttpAuthorization(), "", reply)
            : HttpPut("/NetSDK/System/operation/default", GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        ShowAndLog(*this, "恢复出厂设置时返回失败(错误码：" + std::to_string(rc) + ")");
    }
    return rc;
}

int CDevTestSession::GetSdCardStatus() {
    std::string reply;
    const int rc = HttpGet("/NetSDK/SDCard/Status", GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        ShowAndLog(*this, "获取SD卡状态时返回失败(错误码：" + std::to_string(rc) + ")");
        return rc;
    }
    // The body is compared as raw text, quotes included, without parsing. A bare ok, or one
    // followed by a line break, falls through to -1.
    if (pl::str::EqualsNoCase(reply, "\"ok\"") || pl::str::EqualsNoCase(reply, "\"work\"")) {
        return 0;
    }
    Log("当前卡状态信息： " + reply);
    return -1;
}

// Writes no line itself; the result tells the cases apart. The read field is looked up first, so a
// reply lacking both fields gives -2, and -4 means both were there but at least one was not
// exactly "Success".
int CDevTestSession::CheckSdCardRW() {
    std::string reply;
    const int rc = HttpGet("/NetSDK/SDCard/CheckRW", GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        return rc;
    }
    Json root = ParseJson(reply);
    if (root == nullptr) {
        return -1;
    }
    const char* read = StringMember(root.get(), "ReadResult");
    if (read == nullptr) {
        return -2;
    }
    const char* write = StringMember(root.get(), "WriteResult");
    if (write == nullptr) {
        return -3;
    }
    return std::string_view(read) == "Success" && std::string_view(write) == "Success" ? 0 : -4;
}

// Proves the card by a full round trip: delete, post, read back, delete. The codes -1, -2 and -3
// each stand for a failure of either the post or the final delete. A return before that last step
// can leave the file on the card; the delete at the start of the next run is there for it.
int CDevTestSession::WriteSdCardTestFile() {
    const std::string auth = GetHttpAuthorization();
    std::string reply;
    HttpDelete(kSdTestFile, auth, "", reply);  // an old file may or may not exist
    // Emptied between requests so that a later check cannot be met by text from an earlier reply.
    reply.clear();
    if (HttpPost(kSdTestFile, auth, kSdTestBytes, reply) != 0) {
        ShowStatus("SD卡创建文件失败，写失败");
        Log("SD卡创建文件失败，写失败,post请求返回-1");
        return -1;
    }
    Json posted = ParseJson(reply);
    if (posted == nullptr) {
        return -2;
    }
    if (!StatusCodeIsZero(posted.get())) {
        Log("post请求返回信息失败，返回的结果不为0");
        return -3;
    }
    reply.clear();
    if (HttpGet(kSdTestFile, auth, "", reply) != 0) {
        ShowStatus("SD卡读文件失败");
        Log("SD卡读文件失败，Get请求返回值不为0");
        return -4;
    }
    // The body must equal the ten digits byte for byte; the same digits wrapped in JSON quotes
    // would give -5.
    if (reply != kSdTestBytes) {
        Log(std::string("SD卡读文件失败，读取的返回值与写入的<") + kSdTestBytes + ">不一致");
        return -5;
    }
    reply.clear();
    if (HttpDelete(kSdTestFile, auth, "", reply) != 0) {
        ShowStatus("SD卡删除文件失败，写失败");
        Log("SD卡删除文件失败，delete请求返回结果不为0");
        return -1;
    }
    Json deleted = ParseJson(reply);
    if (deleted == nullptr) {
        return -2;
    }
    return StatusCodeIsZero(deleted.get()) ? 0 : -3;
}

// The action is searched for a word, not compared. "delfile" wins when both words occur, so
// "format,delfile" deletes recordings instead of formatting. With neither word the result is -2
// and no request is sent.
int CDevTestSession::DeleteRecordFiles(std::string_view action) {
    const bool delfile = action.find("delfile") != std::string_view::npos;
    if (!delfile && action.find("format") == std::string_view::npos) {
        return -2;
    }
    // The body is one of two fixed texts; the caller's own text is never sent.
    const char* body = delfile ? "{\"Action\":\"delfile\"}" : "{\"Action\":\"format\"}";
    // Any non-zero card status stops here, a failed status request as well as an unfit card, and
    // both become -3. Nothing on the card has been touched at this point.
    if (GetSdCardStatus() != 0) {
        ShowStatus(">>SD卡检测失败,不存在!");
        return -3;
    }
    std::string reply;
    const int rc = HttpPut("/NetSdk/Factory?cmd=RecordStop", GetHttpAuthorization(), body, reply);
    if (rc != 0) {
        Log((delfile ? "删除录像文件时返回失败(错误码：" : "格式化SD卡时返回失败(错误码：") +
            std::to_string(rc) + ")");
        ShowLoginHint(*this, rc);
        return rc;
    }
    Json root = ParseJson(reply);
    if (root == nullptr) {
        Log("RecordStop接口 PUT时 返回信息为空");
        return -1;
    }
    const char* result = StringMember(root.get(), "Result");
    if (result == nullptr) {
        Log("RecordStop接口 PUT时 没有返回结果字段:" + reply);
        return -1;
    }
    // A case-sensitive search within the text: "Success" inside a longer result passes, "success"
    // does not.
    if (std::string_view(result).find("Success") == std::string_view::npos) {
        if (delfile) {
            ShowStatus("无法删除SD卡录像文件!");
            Log("无法删除SD卡录像文件! :" + reply);
        } else {
            ShowStatus("无法格式化SD卡!");
            Log("无法格式化SD卡! :" + reply);
        }
        return -1;
    }
    return 0;
}

// Returns the request's own code on failure, then -2, -3 or -4 according to how far the reply
// could be read; 0 needs the field to be the number 1.
int CDevTestSession::GetQrProductResult() {
    std::string reply;
    const int rc = HttpGet("/netsdk/V2/Stat/QRProductResult", GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        Log("获取扫码信息失败(错误码：" + std::to_string(rc) + ")");
        return rc;
    }
    Json root = ParseJson(reply);
    if (root == nullptr) {
        return -2;
    }
    const cJSON* value = Member(root.get(), "QRProductResult");
    if (value == nullptr) {
        Log("未能解析到Result字段");
        return -3;
    }
    // The number 1 prints as "1"; the text "1" prints with its quotes.
    if (!pl::str::EqualsNoCase(qvsession::Print(value, false), "1")) {
        Log("Result字段不为1");
        return -4;
    }
    return 0;
}

// The body goes out as the caller gave it and the reply is not looked at, so true means only that
// the request itself succeeded.
bool CDevTestSession::SetProductionTestMode(std::string_view body) {
    std::string reply;
    const int rc = HttpPut("/netsdk/V2/R/ProductionTest", GetHttpAuthorization(), body, reply);
    if (rc != 0) {
        Log("获取扫码信息失败(错误码：" + std::to_string(rc) + ")");
        return false;
    }
    return true;
}

int CDevTestSession::GetResetKeyInfo() {
    std::string reply;
    const int rc =
        HttpGet("/NetSDK/Factory?cmd=GetResetKeyInfo", GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        Log("获取复位键信息失败(错误码：" + std::to_string(rc) + ")");
        return rc;
    }
    // The reply is already in hand, so the pause cannot change what is parsed below; it delays the
    // return. A failed request has returned above without waiting.
    pl::Sleep(1000);
    Json root = ParseJson(reply);
    if (root == nullptr) {
        Log("GetResetKeyInfo GET时获取的信息为空");
        return -2;
    }
    const char* result = StringMember(root.get(), "Result");
    if (result == nullptr) {
        Log("未能解析到Result字段");
        return -3;
    }
    if (!pl::str::EqualsNoCase(result, "Success")) {
        Log("Result字段不为Success");
        return -4;
    }
    return 0;
}

// Every failure comes back as -1. The request's own code is found only in the log line.
int CDevTestSession::ResetKeyStatus() {
    Json action(cJSON_CreateObject());
    cJSON_AddStringToObject(action.get(), "Action", "Reset");
    std::string reply;
    const int rc =
        HttpPut(kKeyPress, GetHttpAuthorization(), qvsession::Print(action.get(), true), reply);
    if (rc != 0) {
        Log("重置按键失败（错误码：" + std::to_string(rc) + "）");
        LogLoginHint(*this, rc);
        return -1;
    }
    Json root = ParseJson(reply);
    const char* result = StringMember(root.get(), "Result");
    return result != nullptr && pl::str::EqualsNoCase(result, "Success") ? 0 : -1;
}

// Returns 0 only while the named key reads "down". The once-flags belong to the kind of failure,
// not to the key: after one key has logged that it is not down, another key in the same state
// returns -8 without a line.
int CDevTestSession::GetKeyPressStatus(std::string_view keyName) {
    // The main window's texts name the record key, and it keeps its own
    // once-flags.
    const bool mainWindow = InMainWindowMode();
    std::string reply;
    const int rc = HttpGet(kKeyPress, GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        const std::string line = "获取按键信息失败（错误码: " + std::to_string(rc) + "）";
        if (FirstTime(kOnceRequestFailed, mainWindow)) {
            ShowStatus(line);
        }
        // Outside the flag, as is the hint below, so a caller that polls repeats both on every
        // failed request.
        Log(line);
        ShowLoginHint(*this, rc);
        return rc;
    }
    auto onceLog = [this, mainWindow](KeyOnce which, const char* text) {
        if (FirstTime(which, mainWindow)) {
            Log(text);
        }
    };
    Json root = ParseJson(reply);
    if (root == nullptr) {
        // Not one of the once-only lines: each unreadable reply is logged.
        Log("GET时获取的信息为空");
        return -2;
    }
    const cJSON* keys = Member(root.get(), "KeyStatus");
    if (!cJSON_IsArray(keys)) {
        onceLog(kOnceNoKeyStatus, "未能解析到KeyStatus字段");
        return -3;
    }
    // One walk along the list: looking each entry up by its index would
    // walk the list again for every entry, and a reply of a megabyte holds
    // hundreds of thousands of them.
    const cJSON* match = nullptr;
    const cJSON* entry = nullptr;
    cJSON_ArrayForEach(entry, keys) {
        if (entry == nullptr) {
            onceLog(kOnceNoEntry, "未能获得keystatus数组");
            continue;
        }
        const char* name = StringMember(entry, "KeyName");
        if (name == nullptr) {
            onceLog(kOnceNoKeyName, "未能获得keyname的值");
            // An unnamed entry is passed over, not fatal; the wanted key may still follow.
            continue;
        }
        // The first entry with the name decides. If the list holds the key twice, first up and
        // then down, the result is -8.
        if (pl::str::EqualsNoCase(name, keyName)) {
            match = entry;
            break;
        }
    }
    if (match == nullptr) {
        onceLog(kOnceNoKey, mainWindow ? "未能获得录像按键的状态信息" : "未能获得Key的状态信息");
        return -6;
    }
    const char* status = StringMember(match, "Status");
    if (status == nullptr) {
        onceLog(kOnceNoStatus,
                mainWindow ? "解析到录像键却未能解析状态结果" : "解析到按键却未能解析状态结果");
        return -7;
    }
    if (!pl::str::EqualsNoCase(status, "down")) {
        onceLog(kOnceNotDown, mainWindow ? "未能获得录像键按下的状态" : "未能获得Key按下的状态");
        return -8;
    }
    return 0;
}

// Result alone decides between 0 and -1. Chip type, UID and serial are reported on the way, even
// when Result is not a success, but a reply without Result ends before any of them.
int CDevTestSession::CheckEncryptionChip() {
    std::string reply;
    const int rc =
        HttpGet("/NetSDK/Factory?cmd=CheckEncryptionChip", GetHttpAuthorization(), "", reply);
    if (rc != 0) {
        ShowAndLog(*this, "授权校验接口返回失败(错误码：" + std::to_string(rc) + ")");
        return -1;
    }
    Json root = ParseJson(reply);
    const char* result = StringMember(root.get(), "Result");
    if (result == nullptr) {
        return -1;
    }
    if (const char* type = StringMember(root.get(), "Chip Type")) {
        static constexpr struct {
            const char* type;
            const char* line;
        } kTypes[] = {{"NONE", "当前设备为授权类型1"},
                      {"AT88SC", "当前设备为授权类型2"},
                      {"LIC2", "当前设备为授权类型3"},
                      {"24C02", "当前设备为授权类型4"},
                      {"OTP", "当前设备为授权类型OTP"}};
        // A type outside the table shows no line and does not affect the result.
        for (const auto& t : kTypes) {
            if (pl::str::EqualsNoCase(type, t.type)) {
                ShowAndLog(*this, t.line);
                break;
            }
        }
    }
    // The name ParamList occurs at two levels: here it is the array under ChipText, while inside
    // each entry it is the text holding the value.
    const cJSON* list = Member(Member(root.get(), "ChipText"), "ParamList");
    if (cJSON_IsArray(list)) {
        const cJSON* entry = nullptr;
        cJSON_ArrayForEach(entry, list) {
            const char* key = StringMember(entry, "Key");
            const char* value = StringMember(entry, "ParamList");
            // The key must be exactly "uid" in lower case. The walk does not stop at a match, so
            // several such entries each give a line.
            if (key != nullptr && std::string_view(key) == "uid" && value != nullptr) {
                ShowAndLog(*this, "UID : " + ShownChipUid(value));
            }
        }
    }
    if (const char* serial = StringMember(root.get(), "DeviceID")) {
        ShowStatus(std::string("SN : ") + serial);
        // Stored before Result is judged. A reply without DeviceID leaves the earlier serial in
        // place.
        m_sChipSerial = serial;
    }
    return pl::str::EqualsNoCase(result, "Success") ? 0 : -1;
}

// Reads the camera's whole LED document, changes the mode of each light in memory and posts the
// document back, so that the other settings return as they were received. Only a failed read
// returns the request's code; later failures give -1.
int CDevTestSession::SetLedMode() {
    const std::string auth = GetHttpAuthorization();
    std::string reply;
    const int rc = HttpGet(kLedMode, auth, "", reply);
    if (rc != 0) {
        ShowAndLog(*this, "LED设置灯时返回失败(错误码：" + std::to_string(rc) + ")");
        ShowLoginHint(*this, rc);
        return rc;
    }
    Json root = ParseJson(reply);
    const char* error = StringMember(root.get(), "Error_description");
    // A description is reported but does not end the operation; whether there is a LEDMODE object
    // decides that.
    if (error != nullptr && *error != '\0') {
        ShowStatus(kNotSupported);
        Log("返回信息Error_description");
    }
    // Looked up through cJSON itself because the tree is edited below and needs a pointer that is
    // not const.
    cJSON* modes =
        cJSON_IsObject(root.get()) ? cJSON_GetObjectItem(root.get(), "LEDMODE") : nullptr;
    if (!cJSON_IsObject(modes)) {
        Log("未能获得LED灯的数据,Get请求返回的结果为空");
        return -1;
    }
    cJSON* light = nullptr;
    // cJSON keeps an object's members in the same linked list as array elements, so this macro
    // walks the lights of an object too. Replacing a mode changes the list inside the light, not
    // the one being walked.
    cJSON_ArrayForEach(light, modes) {
        cJSON* mode = cJSON_IsObject(light) ? cJSON_GetObjectItem(light, "mode") : nullptr;
        if (mode == nullptr) {
            continue;
        }
        // A mode that is not a text is not a document this station edits.
        if (!cJSON_IsString(mode) ||
            !qvsession::ReplaceKeepingKey(light, mode, cJSON_CreateString("flicker slowly"))) {
            Log("未能获得LED灯的数据,Get请求返回的结果为空");
            // Nothing has been posted yet, so the edits made so far vanish with the document. If
            // the second of three lights has a numeric mode, the camera keeps all three as they
            // were.
            return -1;
        }
    }
    reply.clear();
    // The document is sent even if no light had a mode; it then goes back with its modes unchanged
    // and the result is still 0.
    if (HttpPost(kLedMode, auth, qvsession::Print(root.get(), true), reply) != 0) {
        Log("LEDMODE接口 Post时返回非200值");
        return -1;
    }
    return 0;
}
