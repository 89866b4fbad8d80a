// Any camera replies to the main window's customisation and module checks,
// run by the flow's session in main-window mode: no crash, no leak, results
// in their documented sets, and no OEM document written after a read that
// did not parse.
//
// The first byte picks the operation: 0 the OEM document step with every
// switch on, 1 the power-on language (document edit, then a gateway's), 2
// the 4G test, 3 the hotspot-list judgement. The second byte sets the
// language index and the gateway flag. The rest is the session fuzzers'
// reply script (session_fuzz.h). The fuzz build has no GBK charset: only
// results are checked, never texts.
#include <cjson/cJSON.h>

#include <string>

#include "custom/fourg.h"
#include "custom/oemcustom.h"
#include "custom/wifimodule.h"
#include "session/sessionoutput.h"
#include "session_fuzz.h"

namespace {

using sessionfuzz::Expect;
using sessionfuzz::In;
using sessionfuzz::NullOutput;

CDevTestSession& Session() {
    static NullOutput output;
    static CDevTestSession session{SessionMode::MainWindow};
    static bool ready = false;
    if (!ready) {
        session.SetOutput(&output);
        session.SetRequestFunction([](std::string_view verb, std::string_view path,
                                      std::string_view body, std::string& reply) {
            // The session fuzzers' script, each answer kept with its path.
            const int rc = sessionfuzz::Session().HttpRequest(verb, path, "", body, reply);
            const sessionfuzz::Exchange& e = sessionfuzz::g_script.exchanges.back();
            sessionfuzz::g_pathExchanges.push_back(
                {std::string(verb), std::string(path), e.result == 0 && e.unreadable});
            return rc;
        });
        ready = true;
    }
    return session;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sessionfuzz::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const int mode = data[0] % 4;
    const int options = data[1];
    sessionfuzz::Load(data + 2, size - 2);
    sessionfuzz::g_pathExchanges.clear();
    CDevTestSession& s = Session();
    s.iSoundTypeIndex = options % 11;
    s.m_bIsGateway = (options & 0x10) != 0 ? 1 : 0;
    s.m_bUseTestDevice = s.m_bIsGateway.load();
    s.m_sFirmwareVersion = (options & 0x20) != 0 ? "V1.0.57801223" : "3.6.0.0";
    if (mode == 0) {
        s.bChangeSound = s.bOemWhiteLight = s.bOemInFraRed = s.bOemAlarmLight = s.bIRToAlarm = 1;
        s.badvanced = s.bYTParam = 1;
        s.bHD = s.bHDDrawRegion = s.bHDSensitivity = 1;
        s.iOemWhitrLightTypeIndex = 1;
        s.lp2pserver = size % 2 == 0 ? "NQF" : "";
        const int rc = sessionfuzz::Run([&] { return custom::CustomizeOem(s); });
        Expect(In(rc, {1, 0, 2, 3, 4, 5, -1, -2}));
        sessionfuzz::NeverWrittenUnread("/custom/OEM");
    } else if (mode == 1) {
        cJSON* function = cJSON_CreateObject();
        const int rc = sessionfuzz::Run([&] { return custom::CustomizeLanguage(s, function); });
        Expect(In(rc, {0, 1}));
        // Only a taken language reaches the document.
        Expect(rc == 1 || cJSON_GetObjectItem(function, "promptSoundType") == nullptr);
        cJSON_Delete(function);
        Expect(In(sessionfuzz::Run([&] { return custom::CustomizeGatewayLanguage(s); }), {0, 1}));
    } else if (mode == 2) {
        s.m_bUseTestDevice = 0;
        Expect(In(sessionfuzz::Run([&] { return custom::Test4G(s); }), {0, 1}));
    } else {
        const bool passed =
            sessionfuzz::Run([&] { return custom::TestWifiSignalByScan(s, custom::kMainWifi); });
        (void)passed;
        Expect(s.m_sWifiScanInfo.empty());  // the main window keeps no failure text
    }
    return 0;
}
