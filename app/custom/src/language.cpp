// The power-on language: the OEM document's "promptSoundType" for a camera,
// the language-change request for a new gateway, and the check of the
// languages the firmware supports that both make first.
#include <string>

#include "common/httpauth.h"
#include "common/logfile.h"
#include "custom/oemcustom.h"
#include "custom/oemjson.h"
#include "custom/version.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "session/testdevice.h"

namespace custom {
namespace {

// Both checks read this list with a GET before a language is set. The second path is posted to by
// ChangeLanguage, which only the newer gateway request uses.
constexpr char kLanguageListPath[] = "/NetSDK/Factory?cmd=GetLanguageProperty";
constexpr char kChangeLanguagePath[] = "/netsdk/R/PRODUCE/ChangeLanguage";
constexpr char kOnlyChineseEnglish[] = "当前设备版本只支持中文及英文\r\n";

// The fallback rule where the device cannot give a list. The match is exact, so it works on the
// lowercase names that LanguageName returns; "Chinese" would not pass.
bool ChineseOrEnglish(const std::string& name) {
    return name == "chinese" || name == "english";
}

// Returns 0 in every case, so a caller can show, log and refuse in one return expression. The
// status text carries its own line break and the log text has none, which is why both are passed.
int Refuse(CDevTestSession& s, const char* status, const char* log) {
    s.ShowStatus(status);
    s.Output().ChannelLog(log);
    return 0;
}

// The main window's form of the check: 404 and "wrong interface" let only
// Chinese and English pass, other failures leave one name-and-number line,
// and a refusal shows its status without a log line.
int MainWindowLanguageCheck(CDevTestSession& s, const std::string& name) {
    std::string reply;
    const int rc = s.HttpGet(kLanguageListPath, GetHttpAuthorization(), "", reply);
    // Shared by the 404 branch and the "wrong interface" branch. It passes silently with 1 and
    // shows a status only when it refuses.
    const auto onlyChineseEnglish = [&s, &name] {
        if (ChineseOrEnglish(name)) {
            return 1;
        }
        s.ShowStatus(kOnlyChineseEnglish);
        return 0;
    };
    // Must stand before the general failure test: 404 is non-zero too, and even "chinese" would
    // then be refused as a failed request.
    if (rc == 404) {
        return onlyChineseEnglish();
    }
    if (rc != 0) {
        // The name is written as it stands, placeholder included.
        WriteLogPairInt("声音接口返回失败1(错误码%d)", rc);
        return 0;
    }
    const JsonPtr root = ParseObject(reply);
    if (root == nullptr) {
        return 0;
    }
    // This answer comes with a result code of 0, so only the body tells it apart. Tested before
    // the list lookup, which would find no "opt" in such a reply and refuse every name.
    if (MemberText(root.get(), "Error_description") == "wrong interface") {
        return onlyChineseEnglish();
    }
    // cJSON_GetObjectItem gives null for a null object, so a missing "languageProperty" simply
    // leaves opt null.
    const cJSON* opt =
        cJSON_GetObjectItem(cJSON_GetObjectItem(root.get(), "languageProperty"), "opt");
    const cJSON* item = nullptr;
    // The loop runs zero times on a null opt, so it can stand before the null test. Entries that
    // are not strings are skipped, and the comparison is case-sensitive.
    cJSON_ArrayForEach(item, opt) {
        if (cJSON_IsString(item) && item->valuestring != nullptr && name == item->valuestring) {
            return 1;
        }
    }
    // A missing list is refused silently; the status below is kept for a list that was read but
    // lacks the name. With ["english"] and "german" the loop finds nothing, opt is set, and the
    // status names german.
    if (opt == nullptr) {
        return 0;
    }
    s.ShowStatus("当前设备版本不支持语言" + name + "\r\n");
    return 0;
}

// The main window's gateway: Chinese or English only, whatever the
// firmware, set through the test-device object. 1 taken, 0 not.
int MainWindowGatewayLanguage(CDevTestSession& s, const std::string& name) {
    if (!ChineseOrEnglish(name)) {
        s.ShowStatus(kOnlyChineseEnglish);
        return 0;
    }
    // The lambda holds name by reference, so it must not be kept beyond this call. The device's 0
    // for success is turned into the 1 that CustomizeLanguage and CustomizeGatewayLanguage pass
    // on.
    const int rc =
        s.WithTestDevice([&name](ITestDevice& device) { return device.SetLanguage(name.c_str()); });
    return rc == 0 ? 1 : 0;
}

// 1 the firmware supports `name`, 0 refused. The "wrong interface" answer of
// older firmware is understood only by the OEM document's edit.
int SupportedLanguageCheck(CDevTestSession& s, const std::string& name, bool oemEdit) {
    std::string reply;
    const int rc = s.HttpGet(kLanguageListPath, GetHttpAuthorization(), "", reply);
    // Logged before the code is looked at, so a failed request also leaves its url, code and
    // reply.
    s.Output().SessionLog(std::string("获取当前设备支持的语言列表，url:") + kLanguageListPath +
                          "，nRet:" + std::to_string(rc) + "，result:" + reply);
    // As in the main window's check, 404 has to be taken out before the general failure test, or
    // no language would pass on a device without this interface.
    if (rc == 404) {
        return ChineseOrEnglish(name)
                   ? 1
                   : Refuse(s, kOnlyChineseEnglish, "当前设备版本只支持中文及英文 (错误码404)");
    }
    if (rc != 0) {
        s.Output().SessionLog("获取支持的语言列表失败，错误码:" + std::to_string(rc));
        return 0;
    }
    const JsonPtr root = ParseObject(reply);
    if (root == nullptr) {
        s.Output().ChannelLog("获取的语言数据包非Json格式");
        return 0;
    }
    // With oemEdit false the same reply goes on to the member test below. A gateway asked for
    // "english" is then refused if the reply has no "languageProperty".
    if (oemEdit && MemberText(root.get(), "Error_description") == "wrong interface") {
        return ChineseOrEnglish(name)
                   ? 1
                   : Refuse(s, kOnlyChineseEnglish, "当前设备版本只支持中文及英文");
    }
    // A missing list is logged as a parse error. An empty array is not null, so it passes this
    // test and ends in the "not supported" status at the bottom.
    const cJSON* property = cJSON_GetObjectItem(root.get(), "languageProperty");
    const cJSON* opt = cJSON_GetObjectItem(property, "opt");
    if (property == nullptr || opt == nullptr) {
        s.Output().ChannelLog("获取的语言数据包 解析出错");
        return 0;
    }
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, opt) {
        if (cJSON_IsString(item) && item->valuestring != nullptr && name == item->valuestring) {
            return 1;
        }
    }
    s.ShowStatus("当前设备版本不支持语言" + name + "\r\n");
    s.Output().SessionLog("当前设备不支持定制为:" + name);
    return 0;
}

}  // namespace

// Maps the station's sound index to a name. The table order is the meaning of iSoundTypeIndex, so
// a new name belongs at the end. The result points to a string literal and stays valid; nullptr
// means out of range and must be tested before a std::string is built from it.
const char* LanguageName(int index, bool gateway) {
    static const char* const kNames[] = {"english", "chinese", "portuguese", "spanish", "korean",
                                         "german",  "russian", "japanese",   "thai",    "vietnam"};
    // A gateway sees only the first eight names: index 8 is "thai" for a camera and nullptr for a
    // gateway. Raising a count above the table's ten entries would read past its end.
    const int count = gateway ? 8 : 10;
    return index >= 0 && index < count ? kNames[index] : nullptr;
}

// Builds the request body, for example {"languageProperty":"Korean"} from "korean". An empty
// string means the JSON could not be built, and ChangeLanguage tests for it before posting.
std::string LanguageChangeBody(const std::string& name) {
    std::string property;
    // "chinese" needs its own case because the capital-letter rule below would turn it into
    // "Chinese", not the value the request carries.
    if (name == "chinese") {
        property = "Chinese_Mainland";
    } else if (name == "english") {
        property = "English";
    } else {
        property = name;
        // The empty test guards property[0]. Only a to z is shifted: 'k' is 107, less 97 plus 65
        // gives 75, which is 'K'. A name that already starts with a capital is left alone.
        if (!property.empty() && property[0] >= 'a' && property[0] <= 'z') {
            property[0] = static_cast<char>(property[0] - 'a' + 'A');
        }
    }
    const JsonPtr body(cJSON_CreateObject());
    if (body == nullptr || !SetText(body.get(), "languageProperty", property)) {
        return "";
    }
    return PrintUnformatted(body.get());
}

// Edits only the document in memory; the camera sees it when CustomizeOem posts the whole
// document. Returns 1 for done and 0 for refused or failed.
int CustomizeLanguage(CDevTestSession& s, cJSON* function) {
    // Tested before m_sSoundText is touched. It applies to a main-window gateway too, although
    // that path does not use the document.
    if (s.InMainWindowMode() && function == nullptr) {
        return 0;
    }
    const char* name = LanguageName(s.iSoundTypeIndex, false);
    if (name == nullptr) {
        return 0;
    }
    // Stored before the check because CustomizeOem later compares the camera's "promptSoundType"
    // with it. It therefore stays set even when the language is refused below.
    s.m_sSoundText = name;
    if (s.InMainWindowMode()) {
        if (s.m_bIsGateway.load() != 0) {
            return MainWindowGatewayLanguage(s, name);  // the document stays as it is
        }
        // The check comes before the edit, so an unsupported name does not get into the document
        // that CustomizeOem writes back.
        if (MainWindowLanguageCheck(s, name) == 0) {
            return 0;
        }
        return SetText(function, "promptSoundType", name) ? 1 : 0;
    }
    s.Output().SessionLog(std::string("开始定制设备语言为:") + name);
    if (SupportedLanguageCheck(s, name, true) == 0) {
        return 0;
    }
    return SetText(function, "promptSoundType", name) ? 1 : 0;
}

int CustomizeGatewayLanguage(CDevTestSession& s) {
    const char* name = LanguageName(s.iSoundTypeIndex, true);
    if (name == nullptr) {
        return 0;
    }
    s.m_sSoundText = name;
    if (s.InMainWindowMode()) {
        return MainWindowGatewayLanguage(s, name);
    }
    s.Output().SessionLog(std::string("开始定制3.0gateway设备语言为:") + name);
    if (CompareVersion(s.m_sFirmwareVersion, "3.5.2.0") <= 0) {
        if (!ChineseOrEnglish(name)) {
            return Refuse(s, kOnlyChineseEnglish, "当前 3.0 Gateway 设备版本只支持中文及英文");
        }
    } else if (SupportedLanguageCheck(s, name, false) == 0) {
        return 0;
    }
    // ChangeLanguage reports success as 0, the opposite of the checks above, where 0 is a refusal.
    if (ChangeLanguage(s, name) == 0) {
        s.Output().ChannelLog("当前 3.0 Gateway 设备定制语言成功");
        return 1;
    }
    s.Output().ChannelLog("当前 3.0 Gateway 设备定制语言失败");
    return 0;
}

// Returns 0 only when the device confirms the change. An unbuilt body, a failed request and an
// unexpected answer all give -1.
int ChangeLanguage(CDevTestSession& s, const std::string& name) {
    const std::string body = LanguageChangeBody(name);
    std::string reply;
    // The order matters: an empty body stops the expression before anything is posted.
    if (body.empty() || s.HttpPost(kChangeLanguagePath, GetHttpAuthorization(), body, reply) != 0) {
        return -1;
    }
    const JsonPtr root = ParseObject(reply);
    // An unreadable reply needs no test of its own: a null root gives a null member, which fails
    // the string test below.
    const cJSON* code = cJSON_GetObjectItem(root.get(), "RetCode");
    // The code must be a text: {"RetCode":"0"} is a success, while {"RetCode":0} with a number
    // gives -1.
    if (!cJSON_IsString(code) || code->valuestring == nullptr) {
        return -1;
    }
    return std::string(code->valuestring) == "0" ? 0 : -1;
}

}  // namespace custom
