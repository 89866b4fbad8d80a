// Any bytes as the camera's replies to the capability, battery, cellular,
// product and lens documents: no crash, no leak, results in their documented
// sets, nothing written over a document that could not be read, and the APN
// password never in a log line or message.
//
// The first byte picks the operation: 0 the capability check, 1 the
// capability set with its verification, 2 the capability refresh, 3 the
// battery display, 4 the cloud-SIM mode, 5 the record stream, 6 the lens
// switch. For 4 the next 16 bytes are the password planted in the first
// cellular document (its first byte is always 1, NUL is read as 1). The rest is the session
// fuzzers' reply script (session_fuzz.h).
#include <cjson/cJSON.h>

#include <string>
#include <vector>

#include "custom/batterydisplay.h"
#include "custom/capabilities.h"
#include "custom/cellular.h"
#include "custom/lensswitch.h"
#include "custom/recordstream.h"
#include "session/sessionoutput.h"
#include "session_fuzz.h"

namespace {

using fuzz::Check;
using sessionfuzz::In;
using sessionfuzz::NeverWrittenUnread;

std::string g_planted;  // answered to the first request, then cleared

// Every text the session reports, whatever its kind.
class Capture : public SessionOutput {
  public:
    void Status(std::string_view t) override { lines.emplace_back(t); }
    void ChannelLog(std::string_view t) override { lines.emplace_back(t); }
    void SessionLog(std::string_view t) override { lines.emplace_back(t); }
    void Passed(std::string_view t) override { lines.emplace_back(t); }
    void Failed(std::string_view t) override { lines.emplace_back(t); }
    void DeviceInfo(std::string_view t) override { lines.emplace_back(t); }
    void ResultLine(std::string_view t, int) override { lines.emplace_back(t); }
    void Caption(bool, std::string_view t) override { lines.emplace_back(t); }
    std::vector<std::string> lines;
};
Capture g_capture;

// The planted document first, then the script's answers (a 500 for the
// fourth pick), each kept with its path; a body keeps its LFs.
int Answer(std::string_view verb, std::string_view path, std::string_view, std::string& reply) {
    int result = 0;
    if (!g_planted.empty()) {
        reply = g_planted;
        g_planted.clear();
    } else {
        result = sessionfuzz::NextAnswer(500, reply);
    }
    sessionfuzz::KeepPathExchange(verb, path, result, reply);
    return result;
}

CDevTestSession& Session() {
    static sessionfuzz::RequestsOnlySession fuzzed(&Answer);
    static const bool ready = [] {
        fuzzed.session.SetOutput(&g_capture);
        fuzzed.session.m_sDevSerial = "QVFUZZ0000000001";
        return true;
    }();
    (void)ready;
    return fuzzed.session;
}

void Begin() {
    sessionfuzz::BeginOperation();
    g_capture.lines.clear();
}

// The cellular document with `password` as its "Passwd".
std::string PlantedDocument(const std::string& password) {
    cJSON* doc = cJSON_CreateObject();
    cJSON_AddStringToObject(doc, "APN", "cmnet");
    cJSON_AddStringToObject(doc, "UserName", "card");
    cJSON_AddStringToObject(doc, "Passwd", password.c_str());
    cJSON_AddNumberToObject(doc, "AuthMode", 1);
    cJSON_AddFalseToObject(doc, "Ethernet");
    cJSON_AddTrueToObject(doc, "NetDiagnose");
    cJSON_AddStringToObject(cJSON_AddObjectToObject(doc, "CloudSim"), "Mode", "Physical");
    char* printed = cJSON_PrintUnformatted(doc);
    std::string text = printed != nullptr ? printed : "{}";
    cJSON_free(printed);
    cJSON_Delete(doc);
    return text;
}

// The password as it stands inside a JSON text (escaped, without quotes).
std::string Escaped(const std::string& password) {
    cJSON* s = cJSON_CreateString(password.c_str());
    char* printed = cJSON_PrintUnformatted(s);
    std::string text = printed != nullptr ? printed : "\"\"";
    cJSON_free(printed);
    cJSON_Delete(s);
    return text.substr(1, text.size() - 2);
}

bool Contains(const std::string& text, const std::string& part) {
    return !part.empty() && text.find(part) != std::string::npos;
}

void CheckPasswordHidden(const std::string& password) {
    const std::string escaped = Escaped(password);
    // A script that carries the password itself, outside the planted
    // document, may have it shown as any other text of a reply.
    for (const std::string& seg : sessionfuzz::g_script.segments) {
        if (Contains(seg, password) || Contains(seg, escaped)) {
            return;
        }
    }
    for (const std::string& line : g_capture.lines) {
        Check(!Contains(line, password) && !Contains(line, escaped));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const int mode = data[0] % 7;
    CDevTestSession& s = Session();
    ++data;
    --size;
    std::string password;
    if (mode == 4) {
        if (size < 16) {
            return 0;
        }
        // A control byte first, so the password can never be one of the
        // step's own texts.
        password += '\x01';
        for (size_t i = 1; i < 16; ++i) {
            password += static_cast<char>(data[i] == 0 ? 1 : data[i]);
        }
        data += 16;
        size -= 16;
    }
    sessionfuzz::Load(data, size);
    s.DevBelongCheck = size % 2;
    s.OneKeyCall = size % 3 == 0 ? 1 : 0;
    s.DoubleLed = 1;
    s.BelongFieldName = "CN";
    s.OneKeyCallState = "1";
    s.DoubleLedState = "0";
    s.m_run.iSetCapabilities = 1;
    s.m_run.bSetPTZ = s.m_run.bSupportPTZ = 1;
    s.m_run.bSetAF = 1;
    s.m_run.bSetModel = size % 5 == 0 ? 1 : 0;
    s.m_run.NewModel = "QV-200";
    s.m_run.bCloudSim = s.m_run.bSupportCloudSim = 1;
    Begin();
    std::string message;
    switch (mode) {
        case 0:
            Check(In(custom::CheckCapabilities(s, message), {0, 1, 2, 3}));
            break;
        case 1:
            Check(In(custom::SetCapabilitiesParam(s), {0, 1, 2, 3, 5, -1, -2}));
            NeverWrittenUnread("/oem/capabilities");
            break;
        case 2:
            (void)custom::RefreshCapabilityFlags(s);
            for (std::size_t i : {11u, 12u, 13u}) {
                Check(In(static_cast<int>(s.m_sCapability[i] == "true"), {0, 1}));
            }
            break;
        case 3:
            Check(custom::CustomizeBatteryDisplay(s, size % 2 == 0, message) || !message.empty());
            NeverWrittenUnread("/netsdk/oem/batteryinfo");
            break;
        case 4:
            g_planted = PlantedDocument(password);
            Check(custom::CustomizeCellular(s, size % 2 == 0, message) || !message.empty());
            g_planted.clear();
            g_capture.lines.push_back(message);
            NeverWrittenUnread("/NetSdk/Network/Gsm");
            CheckPasswordHidden(password);
            break;
        case 5:
            Check(custom::CustomizeRecordStream(s, size % 2 == 0 ? "main" : "sub", message) ||
                  !message.empty());
            NeverWrittenUnread("/netsdk/v2/product");
            break;
        default: {
            int lens = 0;
            const int rc = custom::CutDevCamera(s, lens);
            Check(In(rc, {0, -1, 404, 500}));
            Check(rc != 0 || lens == 1 || lens == 2);
            break;
        }
    }
    return 0;
}
