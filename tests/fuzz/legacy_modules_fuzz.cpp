// Any camera replies to the main window's customisation and module checks,
// run by the flow's session in main-window mode: no crash, no leak, results
// in their documented sets, and no OEM document written after a read that
// did not parse; any camera shell output to the picture test.
//
// The first byte picks the operation: 0 the OEM document step with every
// switch on, 1 the power-on language (document edit, then a gateway's), 2
// the 4G test, 3 the hotspot-list judgement, 4 the picture test. The second
// byte sets the language index and the gateway flag. For 0-3 the rest is the
// session fuzzers' reply script (session_fuzz.h); for 4 it is what the
// camera's shell prints for the card program, sent by the loopback shell
// (telnetsim) in pieces of 1-3 bytes. The fuzz build has no GBK charset:
// only results are checked, never texts.
#include <cjson/cJSON.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/telnetclient.h"
#include "custom/fourg.h"
#include "custom/oemcustom.h"
#include "custom/wifimodule.h"
#include "pl/clock.h"
#include "pl/path.h"
#include "pl/secrets.h"
#include "qvtest/temp_dir.h"
#include "session/sessionoutput.h"
#include "session_fuzz.h"
#include "telnetsim/shell.h"

namespace {

using fuzz::Check;
using sessionfuzz::In;

constexpr char kRootPassword[] = "Tr1aaaaa";
constexpr char kCardCommand[] = "cd /media/tf;chmod 777 test_2135.2135;./test_2135.2135;";

// The program folder with the picture test switched on.
void MakeProgramFolder() {
    static const qvtest::TempDir folder;
    FILE* f = std::fopen(folder.Path("Quorvex.ini").c_str(), "w");
    if (f == nullptr) {
        std::abort();
    }
    std::fputs("[NewParam]\r\ndovPicTest=1\r\n", f);
    std::fclose(f);
    pl::test::SetModuleFileName(folder.Path("Quorvex"));
}

// The picture test against a shell that prints `output` for the card
// program. The telnet waits are short; the test's own sleeps are on the
// manual clock, moved on here whenever the test sleeps.
int RunPictureTest(CDevTestSession& s, std::string_view output) {
    telnetsim::Script script;
    script.password = kRootPassword;
    script.minPiece = 1;
    script.maxPiece = 3;
    script.outputs = {{kCardCommand, std::string(output)}};
    telnetsim::Shell shell;
    shell.SetScript(script);
    Check(shell.Start("127.0.0.1") == 0);
    TelnetLimits limits;
    limits.connectMs = 1000;
    limits.receiveWaitMs = 5;
    limits.roundPauseMs = 0;
    limits.loginMs = 1000;
    s.SetDovTelnetTarget(shell.Port(), limits);
    s.SetDeviceAddress("127.0.0.1", "80");
    s.deviceSonType = 0;

    auto* clock = dynamic_cast<pl::ManualClock*>(&pl::GetClock());
    Check(clock != nullptr);
    std::atomic<bool> done{false};
    int rc = -1;
    std::thread test([&] {
        rc = s.RunDovPictureTest();
        done = true;
    });
    while (!done.load()) {
        if (clock->SleeperCount() > 0) {
            clock->Advance(100);
        } else {
            std::this_thread::yield();
        }
    }
    test.join();
    // The login went through (a refused one ends with 0), so the shell
    // takes "root", the password and the command; the client has gone, so
    // the shell may still be reading.
    Check(rc != 1 || shell.WaitForLines(3, 5000));
    shell.Stop();
    Check(shell.Connections() == 1);
    const std::vector<std::string> lines = shell.Lines();
    Check(rc != 1 || lines[2] == kCardCommand);
    // The unmount only after the shell printed the marker's three stars. The
    // session reads each piece as text up to its first NUL and looks for the
    // marker in all it read, so NULs and what a read cut off after them may
    // stand between the stars.
    const auto stars = std::count(output.begin(), output.end(), '*');
    for (const std::string& line : lines) {
        Check(line != "cd /;umount -l /root/nfs;" || stars >= 3);
    }
    return rc;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sessionfuzz::Initialize();
    if (!pl::SetSecret("TelnetRootPassword1", kRootPassword)) {
        std::abort();
    }
    MakeProgramFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const int mode = data[0] % 5;
    const int options = data[1];
    CDevTestSession& s = sessionfuzz::MainWindowSession();
    if (mode == 4) {
        const std::string_view output(reinterpret_cast<const char*>(data) + 2, size - 2);
        Check(RunPictureTest(s, output) == 1);
        return 0;
    }
    sessionfuzz::Load(data + 2, size - 2);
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
        Check(In(rc, {1, 0, 2, 3, 4, 5, -1, -2}));
        sessionfuzz::NeverWrittenUnread("/custom/OEM");
    } else if (mode == 1) {
        cJSON* function = cJSON_CreateObject();
        const int rc = sessionfuzz::Run([&] { return custom::CustomizeLanguage(s, function); });
        Check(In(rc, {0, 1}));
        // Only a taken language reaches the document.
        Check(rc == 1 || cJSON_GetObjectItem(function, "promptSoundType") == nullptr);
        cJSON_Delete(function);
        Check(In(sessionfuzz::Run([&] { return custom::CustomizeGatewayLanguage(s); }), {0, 1}));
    } else if (mode == 2) {
        s.m_bUseTestDevice = 0;
        Check(In(sessionfuzz::Run([&] { return custom::Test4G(s); }), {0, 1}));
    } else {
        const bool passed =
            sessionfuzz::Run([&] { return custom::TestWifiSignalByScan(s, custom::kMainWifi); });
        (void)passed;
        Check(s.m_sWifiScanInfo.empty());  // the main window keeps no failure text
    }
    return 0;
}
