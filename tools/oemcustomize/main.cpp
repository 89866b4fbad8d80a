// oemcustomize: runs the station's OEM document step (CustomizeOem) on one
// camera, as window 0 of a station whose program folder is a temporary copy
// of the given Quorvex.ini, and shows what the operator and the camera see.
//
//   oemcustomize --ini Quorvex.ini [--user U] [--password-file F] HOST PORT
//
// The switches of the step are read from the copy ([IPCChecParam],
// [AdvancedOEM], [YTParamSet], [AFParamSet], [NewParam]) as the settings
// window would have set them. The password comes from the file or from
// OEMCUSTOMIZE_PASSWORD, never from the command line, and is never printed;
// the user defaults to "admin". Prints the result code, the status lines
// and the camera's document afterwards (UTF-8); the temporary folder and its
// logs are removed.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/devmnger.h"
#include "common/httpauth.h"
#include "common/logfile.h"
#include "common/previewcell.h"
#include "custom/customprovider.h"
#include "custom/oemcustom.h"
#include "pl/codepage.h"
#include "session/devtestsession.h"
#include "settings/stationini.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: oemcustomize --ini Quorvex.ini [--user U] [--password-file F] HOST PORT\n"
                 "The password is read from F or from OEMCUSTOMIZE_PASSWORD.\n");
    return 2;
}

bool ReadPassword(const std::string& file, std::string& password) {
    if (file.empty()) {
        const char* env = std::getenv("OEMCUSTOMIZE_PASSWORD");
        password = env != nullptr ? env : "";
        return true;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    std::getline(in, password);
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    return true;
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

}  // namespace

int main(int argc, char** argv) {
    std::string ini, user = "admin", passwordFile;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--ini" || arg == "--user" || arg == "--password-file") && i + 1 < argc) {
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
    if (ini.empty() || args.size() != 2) {
        return Usage();
    }
    std::string password;
    if (!ReadPassword(passwordFile, password)) {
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
    std::string document;
    {
        CDevMnger manager{DevMngerDeps{}};
        manager.SetCellTag({&cell, nullptr, nullptr, nullptr});
        CDevTestSession session{CDevTestSession::RequestsOnly{}};
        session.SetDevMnger(&manager);
        session.m_nWndIndex = 0;
        session.SetDeviceAddress(args[0], args[1]);
        LoadSwitches(session);
        result = session.CustomizeOem(0);
        if (session.HttpGet("/custom/OEM", GetHttpAuthorization(), "", document) != 0) {
            document = "(the document could not be read)";
        }
    }
    SetHttpAuthorization(nullptr);
    std::cout << "result: " << result << "\n";
    std::cout << "document:\n" << Utf8(document) << "\n" << std::flush;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
