// oemcustomize: runs the station's OEM document step (CustomizeOem) on one
// camera, as window 0 of a station whose program folder is a temporary copy
// of the given Quorvex.ini, and shows what the operator and the camera see.
//
//   oemcustomize --ini Quorvex.ini [--user U] [--password-file F] HOST PORT
//   oemcustomize --capabilities --ini Quorvex.ini [...] HOST PORT
//
// With --capabilities it runs the capability steps instead: the edition
// check ([DeviceBelongCheck], [CapabilitiesCheck]), then the customisation
// of "/oem/capabilities" ([Capabilities]) with its verification, and prints
// each outcome and the camera's capability set afterwards.
//
// The switches of the step are read from the copy ([IPCChecParam],
// [AdvancedOEM], [YTParamSet], [AFParamSet], [NewParam]) as the settings
// window would have set them. The password comes from the file or from
// OEMCUSTOMIZE_PASSWORD, never from the command line, and is never printed;
// the user defaults to "admin". Prints the result code, the status lines
// and the camera's document afterwards (UTF-8); the temporary folder and its
// logs are removed.
//
// PORT is 1 to 65535.
//
// Exit codes: 0 the step succeeded (result 0, or 1 when nothing was
// configured; with --capabilities the check passed and the set was written
// and in effect or had nothing to do), 1 it failed, 2 bad arguments or an
// unreadable file.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/devmnger.h"
#include "common/httpauth.h"
#include "common/logfile.h"
#include "common/previewcell.h"
#include "custom/capabilities.h"
#include "custom/customprovider.h"
#include "custom/oemcustom.h"
#include "pl/codepage.h"
#include "session/devtestsession.h"
#include "settings/stationini.h"
#include "toolsupport/arguments.h"
#include "toolsupport/password.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: oemcustomize [--capabilities] --ini Quorvex.ini [--user U] "
                 "[--password-file F] HOST PORT\n"
                 "The password is read from F or from OEMCUSTOMIZE_PASSWORD.\n");
    return 2;
}

std::string Utf8(std::string_view gbk) {
    return std::string(pl::cp::ToUtf8(gbk).view());
}

// The status lines of window 0, printed as they come.
class PrintingCell : public IPreviewCell {
  public:
    void AudioOn() override {}
    void AudioOff() override {}
    void AddOverlayText(std::string_view text, int kind) override {
        std::cout << "list(" << (kind == 1 ? "passed" : "failed") << "): " << Utf8(text) << "\n";
    }
    void AddOverlayResult(std::string_view text, int) override {
        std::cout << "status: " << Utf8(text) << "\n";
    }
    void ClearOverlay() override {}
    void ClearOverlayList() override {}
    pl::RECT ScreenRect() override { return {}; }
    void StartSessionTimer(int) override {}
    void KillSessionTimer(int) override {}
    bool IsTestRunning() override { return true; }
    void SetRouterAddress(std::string_view) override {}
    void GetDeviceAddress(std::string&, std::string&) override {}
    void SetPtzTestDone() override {}
    void SetManualVerdict(std::string_view, bool) override {}
    void StartFactoryResetThread() override {}
    int StartSwitchLensTask() override { return 0; }
};

void LoadSwitches(CDevTestSession& s) {
    namespace p = cfg::IPCChecParam;
    auto on = [](const cfg::Key& key) { return cfg::IsOn(key, cfg::kCheckOptions) ? 1 : 0; };
    auto num = [](const cfg::Key& key) { return cfg::ReadInt(key, cfg::kCheckOptions); };
    s.bChangeSound = on(p::bChangeSound);
    s.iSoundTypeIndex = num(p::iSoundTypeIndex);
    s.bOemWhiteLight = on(p::bOemWhiteLight);
    s.iOemWhitrLightTypeIndex = num(p::iOemWhitrLightTypeIndex);
    s.bOemInFraRed = on(p::bOemInfraRed);
    s.iOemInFraRedTypeIndex = num(p::iOemInFraRedTypeIndex);
    s.bOemAlarmLight = on(p::bOemAlarmLight);
    s.iOemAlarmLightTypeIndex = num(p::iOemAlarmLightTypeIndex);
    s.bIRToAlarm = on(p::bIRToAlarm);
    s.iIRToAlarmIndex = num(p::iIRToAlarmIndex);
    s.bYTParam = cfg::IsOn(cfg::YTParamSet::bYTParam, cfg::kCustomStep) ? 1 : 0;
    s.badvanced = on(cfg::AdvancedOEM::badvanced);
    if (s.badvanced == 1) {
        s.LoadAdvancedOemConfig();
    }
}

// The [Capabilities] values the test run loads at its start.
void LoadCapabilitySwitches(CDevTestSession& s) {
    namespace c = cfg::Capabilities;
    auto num = [](const cfg::Key& key) { return cfg::ReadInt(key, cfg::kSession) == 1 ? 1 : 0; };
    RunSettings& r = s.m_run;
    r.iSetCapabilities = num(c::iSetCapabilities);
    r.bSetPTZ = num(c::bSetPTZ);
    r.bSupportPTZ = num(c::bSupportPTZ);
    r.bSetPTZ_H = num(c::bSetPTZ_H);
    r.bSupportPTZ_H = num(c::bSupportPTZ_H);
    r.bSetPTZ_V = num(c::bSetPTZ_V);
    r.bSupportPTZ_V = num(c::bSupportPTZ_V);
    r.bSetAF = num(c::bSetAF);
    r.bSupportAF = num(c::bSupportAF);
    r.bSetPIR = num(c::bSetPIR);
    r.bSupportPIR = num(c::bSupportPIR);
    r.bSetLight = num(c::bSetLight);
    r.bSupportLight = num(c::bSupportLight);
    r.bSetIR = num(c::bSetIR);
    r.bSupportIR = num(c::bSupportIR);
    r.bSetTwoTalk = num(c::bSetTwoTalk);
    r.bSupportTwoTalk = num(c::bSupportTwoTalk);
    r.bCloudSim = num(c::bCloudSim);
    r.bSupportCloudSim = num(c::bSupportCloudSim);
    r.bAPNQRPair = num(c::bAPNQRPair);
    r.bSupportAPNQRPair = num(c::bSupportAPNQRPair);
    r.bSetModel = num(c::bSetModel);
    r.NewModel = cfg::ReadText(c::NewModel, cfg::kSession);
}

// Check, set and verify; prints each outcome. True when the edition check
// passed and the capability set was written and in effect (or nothing was
// to be customised).
bool RunCapabilities(CDevTestSession& s) {
    custom::LoadCapabilityCheckSettings(s);
    std::string message;
    const int check = custom::CheckCapabilities(s, message);
    std::cout << "check: " << check << (check == 0 ? " (passed)" : " (failed)");
    if (!message.empty()) {
        std::cout << " " << Utf8(message);
    }
    std::cout << "\n";
    if (check != 0) {
        std::cout << "set: not run\n";
        return false;
    }
    LoadCapabilitySwitches(s);
    const int set = custom::SetCapabilitiesParam(s);
    const char* meaning = set == 0    ? "written"
                          : set == 1  ? "nothing to customise"
                          : set == 5  ? "the camera lacks a capability to set"
                          : set == -2 ? "written"
                                      : "failed";
    std::cout << "set: " << set << " (" << meaning << ")\n";
    if (set == 0 || set == -2) {
        std::cout << "verify: " << (set == 0 ? "in effect" : "not in effect") << "\n";
    } else {
        std::cout << "verify: not run\n";
    }
    return set == 0 || set == 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string ini, user = "admin", passwordFile;
    bool capabilities = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--capabilities") {
            capabilities = true;
        } else if (arg == "--ini" || arg == "--user" || arg == "--password-file") {
            // A value left out is never taken from the next option ("--user
            // --capabilities" ran the OEM step as user "--capabilities").
            if (i + 1 >= argc || !toolsupport::IsOptionValue(argv[i + 1])) {
                return Usage();
            }
            (arg == "--ini" ? ini : arg == "--user" ? user : passwordFile) = argv[++i];
        } else if (arg == "--password") {
            std::fprintf(stderr,
                         "oemcustomize: give the password in a file or in "
                         "OEMCUSTOMIZE_PASSWORD\n");
            return 2;
        } else if (arg.rfind("--", 0) == 0) {
            return Usage();
        } else {
            args.push_back(arg);
        }
    }
    // The session reads the port modulo 65536: "99999" reached another port.
    uint16_t port = 0;
    if (ini.empty() || args.size() != 2 || !toolsupport::ParsePort(args[1], port)) {
        return Usage();
    }
    std::string password;
    if (!toolsupport::ReadPassword(passwordFile, "OEMCUSTOMIZE_PASSWORD", password)) {
        std::fprintf(stderr, "oemcustomize: cannot read the password file %s\n",
                     passwordFile.c_str());
        return 2;
    }
    char folderTemplate[] = "/tmp/oemcustomize-XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr) {
        std::perror("oemcustomize: temporary program folder");
        return 1;
    }
    const std::filesystem::path folder = folderTemplate;
    std::error_code ec;
    std::filesystem::copy_file(ini, folder / "Quorvex.ini", ec);
    if (ec) {
        std::fprintf(stderr, "oemcustomize: cannot read %s\n", ini.c_str());
        std::filesystem::remove_all(folder, ec);
        return 2;
    }
    cfg::test::SetProgramFolder(folder.string());
    SetLogDir((folder / "logs").string());
    const std::string credential = Base64Encode(user + ":" + password);
    SetHttpAuthorization(credential.c_str());
    custom::InstallCustomProvider();

    PrintingCell cell;
    int result = 0;
    bool passed = false;
    std::string document;
    {
        CDevMnger manager{DevMngerDeps{}};
        manager.SetCellTag({&cell, nullptr, nullptr, nullptr});
        CDevTestSession session{CDevTestSession::RequestsOnly{}};
        session.SetDevMnger(&manager);
        session.m_nWndIndex = 0;
        session.SetDeviceAddress(args[0], args[1]);
        if (capabilities) {
            passed = RunCapabilities(session);
        } else {
            LoadSwitches(session);
            result = session.CustomizeOem(0);
            // 0 written and in effect, 1 nothing configured.
            passed = result == 0 || result == 1;
        }
        const char* path = capabilities ? "/netsdk/system/capabilities" : "/custom/OEM";
        if (session.HttpGet(path, GetHttpAuthorization(), "", document) != 0) {
            document = "(the document could not be read)";
        }
    }
    SetHttpAuthorization(nullptr);
    if (!capabilities) {
        std::cout << "result: " << result << "\n";
    }
    std::cout << "document:\n" << Utf8(document) << "\n" << std::flush;
    std::filesystem::remove_all(folder, ec);
    return passed ? 0 : 1;
}
