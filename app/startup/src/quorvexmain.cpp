// The station program's main (see startup/quorvexapp.h).
#include <cstdio>
#include <cstring>
#include <string>

#include "common/logfile.h"
#include "common/ui/newtestmessage.h"
#include "pl/codepage.h"
#include "pl/path.h"
#include "pl/process.h"
#include "pl/ui/app.h"
#include "pl/version.h"
#include "prompts/installprompts.h"
#include "settings/checkoptions.h"
#include "settings/stationini.h"
#include "startup/quorvexapp.h"

namespace {

void PrintUtf8(const std::string& gbk) {
    std::string line = pl::cp::Convert(gbk, pl::cp::ACP, pl::cp::UTF8) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

int PrintVersionAndFolder() {
    std::string version;
    pl::GetModuleProductVersion(version);
    PrintUtf8("Quorvex " + version);
    PrintUtf8("程序目录: " + pl::GetModuleDir());
    std::fflush(stdout);
    return 0;
}

int QuorvexMain(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        return PrintVersionAndFolder();
    }
    // The process-wide objects first: the settings layer's failure lines
    // belong in the day's main log, and the check options are read before
    // anything else reads the settings.
    cfg::SetLogSink([](std::string_view line) { WriteLog(line); });
    GetCheckOptions();

    // The crash handler first, then the beacon that lets a second copy raise
    // this one's window.
    pl::ui::App app(argc, argv, "Quorvex");
    RegisterNewTestMessage();
    // The sessions' operator prompts, before any session can ask for one.
    InstallOperatorPrompts();
    CQuorvexApp::InitInstance();
    // Threads of the windows may still run: no static destructor may race
    // them.
    pl::ExitProcess(CQuorvexApp::ExitCode());
}
