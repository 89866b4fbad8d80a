// The customisation profile of the simulated camera (camsim/custom.h).
#include "camsim/custom.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <string>

namespace camsim {
namespace {

// Settings of this profile share d.values with other state, so the "custom." prefix keeps their
// names apart. The default applies only when the name is missing; a stored empty string is
// returned as it is.
std::string CustomValue(const CameraState& state, const std::string& name, const std::string& def) {
    std::string value = def;
    state.Read([&](const StateData& d) {
        const auto it = d.values.find("custom." + name);
        if (it != d.values.end()) {
            value = it->second;
        }
    });
    return value;
}

void SetCustomValue(CameraState& state, const std::string& name, const std::string& value) {
    state.Update([&](StateData& d) { d.values["custom." + name] = value; });
}

// Text that does not parse gives a null root, which cJSON_IsObject answers with false and
// cJSON_Delete ignores.
bool IsJsonObject(const std::string& text) {
    cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
    const bool object = cJSON_IsObject(root);
    cJSON_Delete(root);
    return object;
}

// A JSON text with `text` escaped.
std::string Quoted(const std::string& text) {
    cJSON* s = cJSON_CreateString(text.c_str());
    char* printed = cJSON_PrintUnformatted(s);
    // If printing fails, the result is an empty JSON string, so the text around it remains valid
    // JSON.
    std::string out = printed != nullptr ? printed : "\"\"";
    cJSON_free(printed);
    cJSON_Delete(s);
    return out;
}

// Document keys are lower case, the same form AddJsonResource uses.
const std::string kOemKey = "/custom/oem";

// The PUT of AddJsonResource writes under the lower-cased kOemCapabilitiesPath, while
// SetOemCapabilities and the system route use this constant. The two must agree, or writes would
// not show in the system's set.
const std::string kOemCapabilitiesKey = "/oem/capabilities";

// "/oem/capabilities" is the writable document; the system's set follows it
// while changes are in effect, else it stays what it was when frozen.
void AddCapabilityRoutes(Camera& camera) {
    camera.AddJsonResource(kOemCapabilitiesPath, DefaultCapabilitiesDocument());
    // An empty value means not frozen, so adding the profile again also ends an earlier freeze.
    SetCustomValue(camera.State(), "systemCapabilities", "");
    camera.AddRoute(
        Route::Handled("GET", kSystemCapabilitiesPath, [](const Request&, CameraState& state) {
            const std::string frozen = CustomValue(state, "systemCapabilities", "");
            // When not frozen, the document is read at each request, so a PUT to the writable one
            // shows in the next GET here.
            return Reply::Json(frozen.empty() ? state.Document(kOemCapabilitiesKey) : frozen);
        }));
}

const std::string kGsmKey = "/netsdk/network/gsm";

// The cellular document: the members of a write are stored; its "CloudSim"
// as the answer mode says.
void AddCellularRoutes(Camera& camera) {
    camera.State().Update([](StateData& d) { d.documents[kGsmKey] = DefaultGsmDocument(); });
    camera.AddRoute(Route::Handled("GET", kGsmPath, [](const Request&, CameraState& state) {
        return Reply::Json(state.Document(kGsmKey));
    }));
    camera.AddRoute(Route::Handled("PUT", kGsmPath, [](const Request& request, CameraState& state) {
        cJSON* body = cJSON_ParseWithLength(request.body.data(), request.body.size());
        // A body that is not a JSON object gets a 400 before anything stored is touched.
        if (!cJSON_IsObject(body)) {
            cJSON_Delete(body);
            return Reply::Json("{\"statusCode\":1}", 400);
        }
        // The mode is read before Update is entered, so no Read is nested inside the update.
        const std::string answer = CustomValue(state, "cloudSimAnswer", "apply");
        state.Update([&](StateData& d) {
            // Reading, merging and writing back happen in one Update call. If the stored text is
            // not an object, as a test may set it, the merge starts from an empty one.
            cJSON* stored = cJSON_Parse(d.documents[kGsmKey].c_str());
            if (!cJSON_IsObject(stored)) {
                cJSON_Delete(stored);
                stored = cJSON_CreateObject();
            }
            // Members are replaced whole and the others stay. Writing {"APN":"x"} changes APN and
            // keeps AuthMode, while a written NetDiagnose with only "enabled" loses its
            // "interval".
            for (cJSON* item = body->child; item != nullptr; item = item->next) {
                // The member is skipped but the request still gets the normal success answer, so a
                // client notices only by reading the document back.
                if (std::string(item->string) == "CloudSim" && answer == "ignore") {
                    continue;
                }
                // The item belongs to body, which is freed below, so the stored tree needs its own
                // deep copy.
                cJSON* copy = cJSON_Duplicate(item, 1);
                if (std::string(item->string) == "CloudSim" && answer == "extra") {
                    cJSON_AddNumberToObject(copy, "Extra", 1);
                }
                // cJSON would keep two members of the same name, so the old one is removed first.
                // As a result a rewritten member moves to the end of the document.
                cJSON_DeleteItemFromObjectCaseSensitive(stored, item->string);
                cJSON_AddItemToObject(stored, item->string, copy);
            }
            char* printed = cJSON_PrintUnformatted(stored);
            d.documents[kGsmKey] = printed != nullptr ? printed : "{}";
            cJSON_free(printed);
            cJSON_Delete(stored);
        });
        cJSON_Delete(body);
        return Reply::Json(kDefaultPutResult);
    }));
}

void AddLensRoutes(Camera& camera) {
    // The lens is read at each request, so a switch by PUT or by SetCurrentLens shows in the next
    // GET.
    camera.AddRoute(Route::Handled("GET", kStatPath, [](const Request&, CameraState& state) {
        return Reply::Json("{\"CurLensSerialNum\":" + std::to_string(CurrentLens(state)) +
                           ",\"uptime\":100}");
    }));
    camera.AddRoute(
        Route::Handled("PUT", kSwitchLensPath, [](const Request& request, CameraState& state) {
            cJSON* body = cJSON_ParseWithLength(request.body.data(), request.body.size());
            const cJSON* serial = cJSON_GetObjectItemCaseSensitive(body, "SerialNum");
            // A body that does not parse or has no "SerialNum" ends here as well, since cJSON
            // passes null through as "not a number". The value is used before body is deleted
            // because serial points into it.
            const bool ok = cJSON_IsNumber(serial);
            if (ok) {
                SetCurrentLens(state, serial->valueint);
            }
            cJSON_Delete(body);
            return ok ? Reply::Json(kDefaultPutResult) : Reply::Json("{\"statusCode\":1}", 400);
        }));
}

}  // namespace

std::string DefaultGsmDocument() {
    return "{\"APN\":\"cmnet\",\"UserName\":\"card\",\"Passwd\":\"apn-dummy-pw\",\"AuthMode\":"
           "\"PAP\",\"Ethernet\":false,\"NetDiagnose\":{\"enabled\":true,\"interval\":60},"
           "\"CloudSim\":{\"Mode\":\"Physical\"}}";
}

// The words stored here are the ones the PUT handler of the cellular document compares with.
// "apply" is also what that handler assumes when nothing was set.
void SetCloudSimAnswer(CameraState& state, CloudSimAnswer answer) {
    SetCustomValue(state, "cloudSimAnswer",
                   answer == CloudSimAnswer::Ignore  ? "ignore"
                   : answer == CloudSimAnswer::Extra ? "extra"
                                                     : "apply");
}

// The text is stored unchecked and GET returns it as it stands, so a test can also serve a
// document that is not valid.
void SetGsmDocument(CameraState& state, const std::string& document) {
    state.Update([&](StateData& d) { d.documents[kGsmKey] = document; });
}

void SetCurrentLens(CameraState& state, int lens) {
    SetCustomValue(state, "lens", std::to_string(lens));
}

// Gives 0 until a lens has been set.
int CurrentLens(const CameraState& state) {
    return std::atoi(CustomValue(state, "lens", "0").c_str());
}

std::string DefaultRouterWirelessDocument() {
    return "{\"enabled\":true,\"ssid\":\"QV-LINE\",\"dhcpServer\":{\"enabled\":false,"
           "\"dhcpIpRange\":\"10\",\"dhcpIpNumber\":\"192.168.1.100\",\"leaseTime\":3600}}";
}

// Sets up a camera object that plays the router: a test address that records its queries and the
// wireless settings as a readable and writable document.
void AddRouterProfile(Camera& router) {
    Route test =
        Route::Handled("GET", kRouterTestPath, [](const Request& request, CameraState& state) {
            // Each query is added as one line, which RouterTestQueries splits again. A request
            // without a query adds an empty line and so still counts.
            SetCustomValue(state, "routerQueries",
                           CustomValue(state, "routerQueries", "") + request.Query() + "\n");
            return Reply::Json("{\"result\":\"ok\"}");
        });
    // Ignoring the query in the match lets requests with differing queries reach the handler that
    // records them.
    test.query = QueryMatch::Ignore;
    router.AddRoute(std::move(test));
    router.AddJsonResource(kRouterWirelessPath, DefaultRouterWirelessDocument());
}

std::vector<std::string> RouterTestQueries(const CameraState& state) {
    std::vector<std::string> out;
    const std::string all = CustomValue(state, "routerQueries", "");
    std::size_t start = 0;
    // The text "a=1\nb=2\n" gives "a=1" and "b=2" in the order of arrival. Each entry ends with a
    // newline, so nothing is left over after the last one.
    for (std::size_t end = all.find('\n'); end != std::string::npos; end = all.find('\n', start)) {
        out.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string DefaultCapabilitiesDocument() {
    return "{\"ptz\":false,\"ptz_h\":false,\"ptz_v\":false,\"af\":false,\"supportPIR\":true,"
           "\"deviceModel\":\"QV-SIM1\",\"lightControl\":true,\"irControl\":true,"
           "\"spTwowayTalk\":true,\"spCloudSim\":false,\"spAPNQRPair\":false,\"bluetooth\":"
           "false,\"deviceBelong\":\"CN\",\"oneKeyCall\":false,\"doubleLed\":false}";
}

// Changes the writable document directly, as a PUT would. The system's set follows only while it
// is not frozen.
void SetOemCapabilities(CameraState& state, const std::string& document) {
    state.Update([&](StateData& d) { d.documents[kOemCapabilitiesKey] = document; });
}

std::string DefaultAudioEncoderDocument() {
    return "{\"enabled\":false,\"codec\":\"G711\",\"sampleRate\":8000}";
}

std::string DefaultProductDocument() {
    return "{\"default\":{\"Record/Stream\":\"sub\",\"Record/Mode\":\"always\"},\"Record\":{"
           "\"Stream\":\"keep\"},\"model\":\"QV-SIM1\",\"lens\":[1,2]}";
}

// Calls are counted from 1. Setting status 503 for call 2 makes three uploads answer 200, 503 and
// 200, as calls without a setting get 200.
void SetPromptSoundStatus(CameraState& state, int call, int status) {
    SetCustomValue(state, "promptStatus." + std::to_string(call), std::to_string(status));
}

// Refused uploads are counted too, because the handler raises the counter before it looks up the
// status.
int PromptUploads(const CameraState& state) {
    return std::atoi(CustomValue(state, "promptCalls", "0").c_str());
}

// From now on the system's set is this document, whatever is written to the other one. An empty
// string ends the freeze.
void FreezeSystemCapabilities(CameraState& state, const std::string& document) {
    SetCustomValue(state, "systemCapabilities", document);
}

std::string DefaultCustomOemDocument() {
    return "{\"Version\":\"1.0.3\",\"Function\":{\"promptSoundType\":\"chinese\",\"vendor\":"
           "\"VORN@GZ\",\"whiteLightLevel\":0,\"infraRedLevel\":0,\"alarmLightLevel\":1,"
           "\"irCutControlMode\":\"software\",\"odmName\":\"QV\"},\"Model\":{\"deviceName\":"
           "\"IPCAM\",\"modelName\":\"QV-SIM1\"},\"ae\":{\"ldc_enabled\":false},"
           "\"externalControl\":{},\"motorControl\":{},\"Cloud\":{\"region\":\"CN\"}}";
}

std::string DefaultIrCutFilterDocument() {
    return "{\"irCutMode\":\"auto\",\"irCutControlMode\":\"software\",\"sensitivity\":5}";
}

// Fills the state with the default documents and adds the routes of this profile. Since later
// routes win, a test can override one of them by adding its own afterwards.
void AddCustomProfile(Camera& camera) {
    camera.State().Update([](StateData& d) { d.documents[kOemKey] = DefaultCustomOemDocument(); });
    camera.AddRoute(Route::Handled("GET", kOemPath, [](const Request&, CameraState& state) {
        return Reply::Json(state.Document(kOemPath));
    }));
    camera.AddRoute(
        Route::Handled("POST", kOemPath, [](const Request& request, CameraState& state) {
            if (!IsJsonObject(request.body)) {
                return Reply::Json("{\"Result\":\"Fail\"}", 400);
            }
            // The body replaces the whole document. It is stored whatever result SetOemPostResult
            // has chosen, so a reported failure does not mean that nothing was written.
            state.Update([&](StateData& d) { d.documents[kOemKey] = request.body; });
            return Reply::Json(
                "{\"Result\":" + Quoted(CustomValue(state, "postResult", "Success")) + "}");
        }));
    camera.AddRoute(
        Route::Handled("GET", kLanguageListPath, [](const Request&, CameraState& state) {
            // SetLanguageAnswer stores one of these words; whatever is neither "404" nor "wrong"
            // gives the list.
            const std::string answer = CustomValue(state, "languageAnswer", "list");
            if (answer == "404") {
                return Reply::Text(404, "not found\r\n");
            }
            if (answer == "wrong") {
                return Reply::Json("{\"Error_description\":\"wrong interface\"}");
            }
            // The list goes into the reply as it is, so the stored value must already be a JSON
            // array.
            return Reply::Json("{\"languageProperty\":{\"opt\":" +
                               CustomValue(state, "languages", "[\"chinese\",\"english\"]") + "}}");
        }));
    camera.AddRoute(
        Route::Handled("POST", kChangeLanguagePath, [](const Request& request, CameraState& state) {
            // The body is kept word for word and unchecked for ChangeLanguageBody, and only the
            // latest one is kept. The code is sent as a JSON string, "0" unless set.
            SetCustomValue(state, "changeLanguageBody", request.body);
            return Reply::Json("{\"RetCode\":" + Quoted(CustomValue(state, "retCode", "0")) + "}");
        }));
    for (const char* cmd : {"WhiteLightCtrl", "InfraRedCtrl", "AlarmLightCtrl"}) {
        // The handler captures its own copy of the name, which forms the key that
        // SetLightProbeReply writes. The three routes share one path and differ only in the query,
        // so they depend on the query being compared.
        const std::string name = cmd;
        camera.AddRoute(Route::Handled("GET", std::string("/NetSDK/Factory?cmd=") + cmd,
                                       [name](const Request&, CameraState& state) {
                                           return Reply::Json(CustomValue(state, "probe." + name,
                                                                          "{\"level\":1}"));
                                       }));
    }
    camera.AddJsonResource("/NetSDK/Image/irCutfilter", DefaultIrCutFilterDocument());
    camera.AddJsonResource("/netsdk/image/videomode", "{\"fixMode\":\"wall\",\"FixParam\":[]}");
    AddCapabilityRoutes(camera);
    camera.AddJsonResource(kProductPath, DefaultProductDocument());
    camera.AddJsonResource(kAudioEncoderPath, DefaultAudioEncoderDocument());
    camera.AddJsonResource(kBatteryInfoPath,
                           "{\"powerBattery\":false,\"batteryMin\":3400,"
                           "\"batteryMax\":4200,\"batteryMultiple\":7}");
    AddCellularRoutes(camera);
    AddLensRoutes(camera);
    camera.AddRoute(Route::Handled("PUT", kPromptSoundPath, [](const Request&, CameraState& state) {
        // The body is not looked at; the number of the call alone decides the answer. The new
        // count is stored first, so the status is looked up under the number of this upload.
        const int call = std::stoi(CustomValue(state, "promptCalls", "0")) + 1;
        SetCustomValue(state, "promptCalls", std::to_string(call));
        const int status =
            std::stoi(CustomValue(state, "promptStatus." + std::to_string(call), "200"));
        return status == 200 ? Reply::Json("{\"statusCode\":0,\"statusMessage\":\"OK\"}")
                             : Reply::Text(status, "refused\r\n");
    }));
}

void SetCustomOemDocument(CameraState& state, const std::string& document) {
    state.Update([&](StateData& d) { d.documents[kOemKey] = document; });
}

// The text is escaped when the reply is built, so pass it plain and without JSON quotes.
void SetOemPostResult(CameraState& state, const std::string& result) {
    SetCustomValue(state, "postResult", result);
}

void SetLanguageAnswer(CameraState& state, LanguageAnswer answer,
                       const std::vector<std::string>& languages) {
    SetCustomValue(state, "languageAnswer",
                   answer == LanguageAnswer::NotFound         ? "404"
                   : answer == LanguageAnswer::WrongInterface ? "wrong"
                                                              : "list");
    // The names "chinese" and "english" give ["chinese","english"], and an empty vector gives [].
    // The comma is added once the list holds more than its opening bracket. The list is stored for
    // the other two answers too, though they do not show it.
    std::string list = "[";
    for (const std::string& l : languages) {
        list += (list.size() > 1 ? "," : "") + Quoted(l);
    }
    SetCustomValue(state, "languages", list + "]");
}

void SetChangeLanguageRetCode(CameraState& state, const std::string& code) {
    SetCustomValue(state, "retCode", code);
}

// Empty both when no request has come and when the last one had no body.
std::string ChangeLanguageBody(const CameraState& state) {
    return CustomValue(state, "changeLanguageBody", "");
}

// The name must match the cmd value in upper and lower case, for example "WhiteLightCtrl". The
// reply is sent as given, so it has to be complete JSON text if the client is to parse it.
void SetLightProbeReply(CameraState& state, const std::string& cmd, const std::string& reply) {
    SetCustomValue(state, "probe." + cmd, reply);
}

}  // namespace camsim
