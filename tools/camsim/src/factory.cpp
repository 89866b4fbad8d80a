// The factory and picture profile of the simulated camera (camsim/factory.h).
#include "camsim/factory.h"

#include <cjson/cJSON.h>

#include <algorithm>

#include "md5_hex.h"

namespace camsim {
namespace {

// Gives a simulated camera its factory-test HTTP routes. Handlers and the public setters and
// getters meet in CameraState, in string values under the "factory." prefix: a test sets a reply,
// a handler reads it or falls back to a default, and what a request sent is stored for the test to
// read. AddFactoryProfile registers the routes, and Factory serves one path by choosing on the cmd
// parameter and the method. Counters and thresholds are kept as decimal text, so they go through
// std::stoi, which throws on text that is not a number.
constexpr char kOk[] = "{\"statusCode\":0,\"statusMessage\":\"OK\"}";
// The order here is the order in the KeyStatus reply. Polling and clearing both walk this list, so
// a press set for another name is stored but does not show up.
const std::string kKeys[] = {"Reset", "Sync", "Video", "Call", "Door"};

// The default stands in for a missing value only. A value stored as "" comes back as "", so a test
// can script an empty reply.
std::string FactoryValue(const CameraState& state, const std::string& name,
                         const std::string& def = "") {
    std::string value = def;
    state.Read([&](const StateData& d) {
        const auto it = d.values.find("factory." + name);
        if (it != d.values.end()) {
            value = it->second;
        }
    });
    return value;
}

void SetFactoryValue(CameraState& state, const std::string& name, const std::string& value) {
    state.Update([&](StateData& d) { d.values["factory." + name] = value; });
}

// Tells a value stored as "" from a missing one, which FactoryValue alone cannot do.
bool Has(const CameraState& state, const std::string& name) {
    bool has = false;
    state.Read([&](const StateData& d) { has = d.values.count("factory." + name) != 0; });
    return has;
}

void Erase(CameraState& state, const std::string& name) {
    state.Update([&](StateData& d) { d.values.erase("factory." + name); });
}

// The value of a query parameter ("" when absent).
std::string Param(const std::string& query, const std::string& name) {
    size_t pos = 0;
    while (pos <= query.size()) {
        // The last pair has no "&" after it, so npos is cut to the query's length; pos then moves
        // past the end and the loop stops. In "cmd=SetMAC&path=a" the first pair ends at 10 and
        // the second starts at 11.
        const size_t end = std::min(query.find('&', pos), query.size());
        const std::string pair = query.substr(pos, end - pos);
        // Including "=" keeps "cmd" from matching "cmdx=1". The first match wins, and its value is
        // returned without percent-decoding.
        if (pair.rfind(name + "=", 0) == 0) {
            return pair.substr(name.size() + 1);
        }
        pos = end + 1;
    }
    return {};
}

int Hex(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// "%41b" becomes "Ab", since 4 * 16 + 1 is 65. An incomplete or non-hex sequence such as "%4" or
// "%zz" is kept as it stands, and "+" is not turned into a space.
std::string PercentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The bound makes sure both digits exist before they are read.
        if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 &&
            Hex(text[i + 2]) >= 0) {
            out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Changes ASCII letters alone and does not depend on the locale.
std::string Upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

// Reading the states is itself a poll and moves each key's counter on. A key set to go down after
// 3 polls reads up twice, then down from the third poll onwards.
Reply KeyStates(CameraState& state) {
    std::string json = "{\"KeyStatus\":[";
    bool first = true;
    for (const std::string& key : kKeys) {
        const int polls = std::stoi(FactoryValue(state, "key." + key + ".polls", "0")) + 1;
        SetFactoryValue(state, "key." + key + ".polls", std::to_string(polls));
        const int after = std::stoi(FactoryValue(state, "key." + key + ".after", "0"));
        // A threshold of 0, also the default, means the key is not pressed however often it is
        // polled.
        const bool down = after > 0 && polls >= after;
        json += std::string(first ? "" : ",") + "{\"KeyName\":\"" + key + "\",\"Status\":\"" +
                (down ? "down" : "up") + "\"}";
        first = false;
    }
    return Reply::Json(json + "]}");
}

// {"Result": result, "Wireless": mac}, without "Result" when it is empty.
std::string MacReply(const std::string& result, const std::string& mac) {
    cJSON* root = cJSON_CreateObject();
    if (!result.empty()) {
        cJSON_AddStringToObject(root, "Result", result.c_str());
    }
    cJSON_AddStringToObject(root, "Wireless", mac.c_str());
    char* printed = cJSON_PrintUnformatted(root);
    std::string text = printed != nullptr ? printed : "{}";
    cJSON_free(printed);
    cJSON_Delete(root);
    return text;
}

// The wireless MAC in the camera's one-time memory: GET reads it ("" while
// blank); PUT {"Wireless": mac} writes it once, a second write is refused.
Reply EfuseMac(const Request& request, CameraState& state) {
    // Read before anything is written, so the checks below see what the memory held when the
    // request came.
    const std::string held = FactoryValue(state, "efuseMac");
    if (request.method == "GET") {
        return Reply::Json(MacReply("", held));
    }
    // Counted before the body is looked at, so refused and malformed writes count as well.
    SetFactoryValue(state, "efuseWrites", std::to_string(EfuseMacWrites(state) + 1));
    cJSON* root = cJSON_ParseWithLength(request.body.data(), request.body.size());
    // This lookup ignores case, so "wireless" is accepted too. It returns null for a null root, so
    // an unparsable body ends up as an empty MAC and is refused.
    const cJSON* wireless = cJSON_GetObjectItem(root, "Wireless");
    // Copied out, because valuestring is freed together with root on the next line.
    const std::string mac = cJSON_IsString(wireless) ? wireless->valuestring : "";
    cJSON_Delete(root);
    // A refusal reports the MAC already held, which is "" if the memory is still blank.
    if (mac.empty() || !held.empty()) {
        return Reply::Json(MacReply("Fail", held));
    }
    SetFactoryValue(state, "efuseMac", mac);
    return Reply::Json(MacReply("Success", mac));
}

// Each branch tests the command and the method together, so a known command with another method
// falls through to the 404 at the end.
Reply Factory(const Request& request, CameraState& state) {
    const std::string cmd = Param(request.Query(), "cmd");
    const std::string& m = request.method;
    if (cmd == "SetMAC" && (m == "GET" || m == "PUT")) {
        return EfuseMac(request, state);
    }
    if (cmd == "RecordStop" && m == "PUT") {
        SetFactoryValue(state, "recordStop", request.body);
        return Reply::Json("{\"Result\":\"Success\"}");
    }
    if (cmd == "GetResetKeyInfo" && m == "GET") {
        // Must come before the counter is read, so that this request counts: after PressKey the
        // first call already succeeds. The counters are shared with KeyPressStatus, so polls of
        // either command bring the press nearer.
        KeyStates(state);  // counts as a poll of every key
        const int after = std::stoi(FactoryValue(state, "key.Reset.after", "0"));
        const int polls = std::stoi(FactoryValue(state, "key.Reset.polls", "0"));
        return Reply::Json(std::string("{\"Result\":\"") +
                           (after > 0 && polls >= after ? "Success" : "Fail") + "\"}");
    }
    if (cmd == "KeyPressStatus" && m == "GET") {
        return KeyStates(state);
    }
    if (cmd == "KeyPressStatus" && m == "PUT") {
        // Clears threshold and counter together, so the keys read up until a new press is set.
        // This happens even when SetKeyResetResult has scripted a failure for the reply.
        for (const std::string& key : kKeys) {
            Erase(state, "key." + key + ".after");
            Erase(state, "key." + key + ".polls");
        }
        return Reply::Json("{\"Result\":\"" + FactoryValue(state, "keyResetResult", "Success") +
                           "\"}");
    }
    if ((cmd == "LIGHTMODE" || cmd == "IRMODE") && m == "GET") {
        // Counts the calls for each of the two modes separately.
        SetFactoryValue(
            state, "lightMode." + cmd,
            std::to_string(std::stoi(FactoryValue(state, "lightMode." + cmd, "0")) + 1));
        return Reply::Json("{\"Result\":\"Success\"}");
    }
    if ((cmd == "WhiteLightCtrl" || cmd == "InfraRedCtrl" || cmd == "AlarmLightCtrl") &&
        m == "PUT") {
        // Stored whatever result is scripted, so LightControlBody also shows a request that was
        // answered with a failure. A later request with the same command replaces it.
        SetFactoryValue(state, "light." + cmd, request.body);
        return Reply::Json("{\"Result\":\"" + FactoryValue(state, "lightResult", "Success") +
                           "\"}");
    }
    if (cmd == "IrCutFilterCtrl" && m == "PUT") {
        const int status = std::stoi(FactoryValue(state, "irCutStatus", "200"));
        // A scripted status other than 200 goes out as the reply's status, and the request body is
        // not stored.
        if (status != 200) {
            return Reply::Json("{\"statusCode\":-1}", status);
        }
        SetFactoryValue(state, "irCutCtrl", request.body);
        return Reply::Json("{\"Result\":\"Success\"}");
    }
    if (cmd == "BATTERY_TEST" && m == "GET") {
        return Reply::Json(FactoryValue(state, "battery", DefaultBatteryState()));
    }
    if (cmd == "BATTERY_TEST" && m == "PUT") {
        SetFactoryValue(state, "batteryClose", request.body);
        return Reply::Json("{\"Result\":\"Success\"}");
    }
    if (cmd == "CheckEncryptionChip" && m == "GET") {
        return Reply::Json(FactoryValue(state, "chip", DefaultChipReply()));
    }
    if (cmd == "LEDMODE" && m == "GET") {
        return Reply::Json(LedDocument(state));
    }
    if (cmd == "LEDMODE" && m == "POST") {
        // The body is kept as sent, without parsing or merging, and the next GET returns it
        // unchanged.
        SetFactoryValue(state, "led", request.body);
        return Reply::Json(kOk);
    }
    if (cmd == "EnableFactoryTesting" && m == "GET") {
        return Reply::Json("{\"Result\":\"Success\"}");
    }
    if (cmd == "GetInterfaceVersion" && m == "GET") {
        return Reply::Json("{\"InterVersion\":\"1.0.0\"}");
    }
    if (cmd == "Getnonce" && m == "GET") {
        // The values are pasted into the JSON without escaping, so a scripted nonce or request id
        // must not contain quotes or backslashes.
        return Reply::Json("{\"request_id\":\"" + FactoryValue(state, "requestId", "rid-0001") +
                           "\",\"nonce\":\"" + FactoryValue(state, "nonce", "n0nce") + "\"}");
    }
    if (cmd == "CheckInterface" && m == "GET") {
        // Param leaves the values encoded, so both are decoded before being hashed and compared.
        const std::string rid = PercentDecode(Param(request.Query(), "request_id"));
        const std::string verify = PercentDecode(Param(request.Query(), "verify"));
        // Nonce and request id are uppercased and the constant is left as it is: with the default
        // nonce and id and a constant "k", the hashed text is "N0NCERID-0001k".
        const std::string expected = Md5Hex(Upper(FactoryValue(state, "nonce", "n0nce")) +
                                            Upper(rid) + FactoryValue(state, "constant"));
        // Without a constant from SetHandshake the check fails, even for a matching digest. The
        // digest ignores the case of the request id, but the comparison with the stored one does
        // not.
        const bool ok = Has(state, "constant") && verify == expected &&
                        rid == FactoryValue(state, "requestId", "rid-0001");
        return Reply::Json(std::string("{\"Result\":\"") + (ok ? "Success" : "Fail") + "\"}");
    }
    return Reply::Json("{\"statusCode\":-1,\"statusMessage\":\"unknown command\"}", 404);
}

Reply SdFileRoute(const Request& request, CameraState& state) {
    // The name is the raw parameter text, so "a%2Fb" and "a/b" are two different files, and SdFile
    // must be asked with the same spelling the client sent.
    const std::string name = Param(request.Query(), "path");
    if (request.method == "POST") {
        SetFactoryValue(state, "sdfile." + name, request.body);
        return Reply::Json("{\"statusCode\":0}");
    }
    if (request.method == "GET") {
        // Tested with Has and not by content, so a stored empty file is served and not reported
        // missing.
        if (!Has(state, "sdfile." + name)) {
            return Reply::Json("{\"statusCode\":1}", 404);
        }
        return Reply::Text(200, FactoryValue(state, "sdfile." + name), "application/octet-stream");
    }
    if (request.method == "DELETE") {
        // Looked up before the erase, since afterwards nothing would tell whether the file had
        // been there.
        const bool had = Has(state, "sdfile." + name);
        Erase(state, "sdfile." + name);
        return Reply::Json(had ? "{\"statusCode\":0}" : "{\"statusCode\":1}");
    }
    return Reply::Text(405, "method not allowed\r\n");
}

}  // namespace

std::string DefaultVideoModeDocument() {
    return "{\"fixMode\":\"wall\",\"LensName\":\"m100\",\"FixParam\":[{\"CenterCoordinateX\":960,"
           "\"CenterCoordinateY\":960,\"Radius\":900,\"AngleX\":0,\"AngleY\":0,\"AngleZ\":0}],"
           "\"mirror\":false}";
}

std::string DefaultIrCutDocument() {
    return "{\"irCutMode\":\"auto\",\"irCutControlMode\":\"hardware\"}";
}

std::string DefaultLedDocument() {
    return "{\"LEDMODE\":{\"red\":{\"mode\":\"on\",\"level\":3},\"blue\":{\"mode\":\"off\"},"
           "\"power\":{\"level\":1}}}";
}

std::string DefaultOemDocument() {
    return "{\"Function\":{\"whiteLightLevel\":0,\"infraRedLevel\":0,\"alarmLightLevel\":1}}";
}

std::string DefaultBatteryState() {
    return "{\"External Power\":1,\"Battery Voltage (mV)\":4100,\"Charge Current (mA)\":120}";
}

std::string DefaultChipReply() {
    return "{\"Result\":\"Success\",\"DeviceID\":\"QVSIM0000000000000001\",\"Chip Type\":\"LIC2\","
           "\"ChipText\":{\"ParamList\":[{\"Key\":\"uid\",\"ParamList\":\"UID-0001\"}]}}";
}

// Routes with an empty method leave the method to their handler: SdFileRoute and Factory branch on
// it themselves. Handlers read their values at request time, so setters may be called before or
// after this and take effect on the next request.
void AddFactoryProfile(Camera& camera) {
    camera.AddRoute(
        Route::Handled("GET", "/NetSDK/SDCard/Status", [](const Request&, CameraState& state) {
            // The stored text is the whole reply body. The default is a JSON string with its
            // quotes, so SetSdStatus must be given the quotes as well.
            return Reply::Json(FactoryValue(state, "sdStatus", "\"ok\""));
        }));
    camera.AddRoute(
        Route::Handled("GET", "/NetSDK/SDCard/CheckRW", [](const Request&, CameraState& state) {
            return Reply::Json("{\"ReadResult\":\"" + FactoryValue(state, "read", "Success") +
                               "\",\"WriteResult\":\"" + FactoryValue(state, "write", "Success") +
                               "\"}");
        }));
    // The query is ignored in matching because it carries the file name; for the next route it
    // carries the command.
    camera.AddRoute(Route::Handled("", "/NetSDK/SDCard/file", SdFileRoute, QueryMatch::Ignore));
    camera.AddRoute(Route::Handled("", "/NetSDK/Factory", Factory, QueryMatch::Ignore));
    camera.AddRoute(Route::Handled(
        "GET", "/netsdk/V2/Stat/QRProductResult", [](const Request&, CameraState& state) {
            return Reply::Json(FactoryValue(state, "qr", "{\"QRProductResult\":1}"));
        }));
    camera.AddRoute(Route::Handled("PUT", "/netsdk/V2/R/ProductionTest",
                                   [](const Request& request, CameraState& state) {
                                       SetFactoryValue(state, "productionTest", request.body);
                                       return Reply::Json(kOk);
                                   }));
    camera.AddRoute(Route::Handled(
        "", "/NetSDK/System/operation/default", [](const Request&, CameraState& state) {
            // Each request adds one, whatever its method, and FactoryResets reads the count.
            SetFactoryValue(state, "resets", std::to_string(FactoryResets(state) + 1));
            return Reply::Json(kOk);
        }));
    camera.AddRoute(Route::Handled("GET", "/custom/OEM", [](const Request&, CameraState& state) {
        return Reply::Json(FactoryValue(state, "oem", DefaultOemDocument()));
    }));
    camera.AddRoute(Route::Handled(
        "GET", "/cgi-bin/hi3510/preset.cgi",
        [](const Request& request, CameraState& state) {
            // Appends instead of replacing, which keeps the order of the calls: queries "a=1" and
            // "b=2" leave one line each, in that order.
            SetFactoryValue(state, "preset",
                            FactoryValue(state, "preset") + request.Query() + "\n");
            return Reply::Json(kOk);
        },
        QueryMatch::Ignore));
    // The pan/tilt moves of the pan/tilt test and the self-check of its wait
    // thread: accepted, seen only in the request log.
    camera.AddRoute(Route::Handled(
        "GET", "/cgi-bin/hi3510/ptzctrl.cgi",
        [](const Request&, CameraState&) { return Reply::Json(kOk); }, QueryMatch::Ignore));
    camera.AddRoute(Route::Handled(
        "PUT", "/netsdk/ptz/channel/1/control",
        [](const Request&, CameraState&) { return Reply::Json(kOk); }, QueryMatch::Ignore));
    camera.AddJsonResource(kVideoModePath, DefaultVideoModeDocument(), "{\"Result\":\"Success\"}");
    camera.AddJsonResource(kIrCutPath, DefaultIrCutDocument());
    camera.AddRoute(
        Route::Handled("GET", kGatewayDeviceInfoPath, [](const Request&, CameraState& state) {
            // The identity is fetched for each request and not fixed at registration, so a change
            // made later shows up in the reply.
            return Reply::Json(GatewayDeviceInfoJson(state.GetIdentity()));
        }));
}

void SetSdStatus(CameraState& state, const std::string& rawReply) {
    SetFactoryValue(state, "sdStatus", rawReply);
}

// Both results are pasted between quotes in the CheckRW reply without escaping, so they must be
// plain words.
void SetSdCheck(CameraState& state, const std::string& readResult, const std::string& writeResult) {
    SetFactoryValue(state, "read", readResult);
    SetFactoryValue(state, "write", writeResult);
}

void SetQrReply(CameraState& state, const std::string& json) {
    SetFactoryValue(state, "qr", json);
}

void SetChipReply(CameraState& state, const std::string& json) {
    SetFactoryValue(state, "chip", json);
}

// Writes the same value as a POST of LEDMODE, so whichever came last is what LedDocument and the
// GET return.
void SetLedDocument(CameraState& state, const std::string& json) {
    SetFactoryValue(state, "led", json);
}

std::string LedDocument(const CameraState& state) {
    return FactoryValue(state, "led", DefaultLedDocument());
}

// The counter goes back to zero, so polls made before this call do not bring the press nearer.
// With polls of 0 or less the key stays up.
void PressKeyAfterPolls(CameraState& state, const std::string& key, int polls) {
    SetFactoryValue(state, "key." + key + ".after", std::to_string(polls));
    SetFactoryValue(state, "key." + key + ".polls", "0");
}

// The key reads down from the next poll and stays down until a PUT of KeyPressStatus clears it or
// a new press is set.
void PressKey(CameraState& state, const std::string& key) {
    PressKeyAfterPolls(state, key, 1);
}

// nullopt means there is no such file, while an empty string means a file without content.
std::optional<std::string> SdFile(const CameraState& state, const std::string& name) {
    if (!Has(state, "sdfile." + name)) {
        return std::nullopt;
    }
    return FactoryValue(state, "sdfile." + name);
}

// Storing the constant is what lets CheckInterface succeed at all; even an empty one counts as
// set.
void SetHandshake(CameraState& state, const std::string& nonce, const std::string& requestId,
                  const std::string& constant) {
    SetFactoryValue(state, "nonce", nonce);
    SetFactoryValue(state, "requestId", requestId);
    SetFactoryValue(state, "constant", constant);
}

void SetOemDocument(CameraState& state, const std::string& json) {
    SetFactoryValue(state, "oem", json);
}

void SetLightResult(CameraState& state, const std::string& result) {
    SetFactoryValue(state, "lightResult", result);
}

// Returns "" until a PUT with this command has arrived, the same as for one with an empty body.
std::string LightControlBody(const CameraState& state, const std::string& cmd) {
    return FactoryValue(state, "light." + cmd);
}

// 200 brings back the normal success reply, after which request bodies are stored again.
void SetIrCutControlStatus(CameraState& state, int status) {
    SetFactoryValue(state, "irCutStatus", std::to_string(status));
}

void SetBatteryState(CameraState& state, const std::string& json) {
    SetFactoryValue(state, "battery", json);
}

void SetKeyResetResult(CameraState& state, const std::string& result) {
    SetFactoryValue(state, "keyResetResult", result);
}

// The value is written by the reset route alone, as a number, so std::stoi can parse it.
int FactoryResets(const CameraState& state) {
    return std::stoi(FactoryValue(state, "resets", "0"));
}

// Sets the memory directly, past the write-once rule and without counting as a write. An empty mac
// makes it blank again, so that one PUT can succeed.
void SetEfuseMac(CameraState& state, const std::string& mac) {
    SetFactoryValue(state, "efuseMac", mac);
}

std::string EfuseMacText(const CameraState& state) {
    return FactoryValue(state, "efuseMac");
}

// Counts PUT attempts, refused ones included, so a test can tell a client that tried twice from
// one that stopped after the first write.
int EfuseMacWrites(const CameraState& state) {
    return std::stoi(FactoryValue(state, "efuseWrites", "0"));
}

}  // namespace camsim
