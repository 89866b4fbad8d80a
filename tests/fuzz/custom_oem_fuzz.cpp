// Any bytes as the camera's replies to the customisation steps, or as two
// version texts: no crash, no leak, results in their documented sets, and
// nothing written over a document that could not be read.
//
// The first byte picks the input: 0 the OEM document step with every switch
// on, 1 the power-on language (document edit and gateway request), 2 the
// IR-cut filter step, 3 two version texts (split at the first NUL). The rest
// is the session fuzzers' reply script (session_fuzz.h).
#include <cjson/cJSON.h>

#include <string>
#include <string_view>

#include "custom/oemcustom.h"
#include "custom/version.h"
#include "fuzz_input.h"
#include "session_fuzz.h"

namespace {

using fuzz::Check;
using sessionfuzz::In;
using sessionfuzz::NeverWrittenUnread;

// The script's answer, kept with its path; a body keeps its LFs.
int Answer(std::string_view verb, std::string_view path, std::string_view, std::string& reply) {
    const int result = sessionfuzz::NextAnswer(401, reply);
    sessionfuzz::KeepPathExchange(verb, path, result, reply);
    return result;
}

CDevTestSession& Session() {
    static sessionfuzz::RequestsOnlySession fuzzed(&Answer);
    return fuzzed.session;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const int mode = data[0] % 4;
    CDevTestSession& s = Session();
    if (mode == 3) {
        std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
        const std::string a(fuzz::TakePart(rest));
        const std::string b(rest);
        const int ab = custom::CompareVersion(a, b);
        Check(In(ab, {-1, 0, 1}) && custom::CompareVersion(b, a) == -ab);
        Check(custom::CompareVersionField(a, a));
        (void)custom::CompareVersionField(a, b);
        return 0;
    }
    sessionfuzz::Load(data + 1, size - 1);
    s.iSoundTypeIndex = size % 10;
    s.m_sFirmwareVersion = size % 3 == 0 ? "3.5.2.0" : "3.6.0.0";
    if (mode == 0) {
        s.bChangeSound = s.bOemWhiteLight = s.bOemInFraRed = s.bOemAlarmLight = s.bIRToAlarm = 1;
        s.badvanced = s.bYTParam = 1;
        s.iOemWhitrLightTypeIndex = 1;
        s.lp2pserver = size % 2 == 0 ? "NQF" : "";
        s.m_sLastFirmwareVersion = "3.5.1.57801223";
        sessionfuzz::BeginOperation();
        Check(In(custom::CustomizeOem(s), {1, 0, 2, 3, 4, 5, -1, -2}));
        NeverWrittenUnread("/custom/OEM");
    } else if (mode == 1) {
        sessionfuzz::BeginOperation();
        cJSON* function = cJSON_CreateObject();
        Check(In(custom::CustomizeLanguage(s, function), {0, 1}));
        cJSON_Delete(function);
        sessionfuzz::BeginOperation();
        Check(In(custom::CustomizeGatewayLanguage(s), {0, 1}));
    } else {
        sessionfuzz::BeginOperation();
        Check(In(custom::SetIrCutFilterMode(s), {0, -1, -2, -3}));
        NeverWrittenUnread("/NetSDK/Image/irCutfilter");
    }
    return 0;
}
