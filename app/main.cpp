// Quorvex: the station program. Until the real start-up lands, this body
// does what every start of the station does first: build the check options
// from Quorvex.ini, install the crash handler, refuse to run beside another
// copy, leave one line in the day's main log, and tell where it runs and in
// which version.
#include <cstdio>
#include <string>

#include "common/logfile.h"
#include "pl/codepage.h"
#include "pl/crash.h"
#include "pl/path.h"
#include "pl/process.h"
#include "pl/usermessage.h"
#include "pl/version.h"
#include "settings/checkoptions.h"
#include "settings/stationini.h"

namespace {

// The program's file name without extension: the caption of its boxes.
std::string Caption() {
    std::string name = pl::GetExeFileName();
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void PrintUtf8(const std::string& gbk) {
    std::string line = pl::cp::Convert(gbk, pl::cp::ACP, pl::cp::UTF8) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

int main() {
    // The configuration layer's failure lines belong in the day's main log;
    // the check options are the first process-wide object, before anything
    // else reads the settings.
    cfg::SetLogSink([](std::string_view line) { WriteLog(line); });
    GetCheckOptions();

    pl::InstallCrashHandler(".\\Dump");

    std::string why;
    if (!pl::CheckModulePath(&why)) {
        pl::ShowUserMessage(why, Caption(), pl::MB_OK | pl::MB_ICONERROR);
        return 1;
    }

    if (pid_t other = pl::FindOtherProcessByExeName(pl::GetExeFileName()); other != 0) {
        pl::ShowUserMessage("当前程序即将退出：已有同类工具正在运行。", Caption(), pl::MB_OK);
        pl::InstanceBeacon::Knock(other, pl::GetExeFileName());  // raise the other copy
        return 0;
    }

    std::string version;
    pl::GetModuleProductVersion(version);
    const std::string folder = pl::GetModuleDir();
    WriteLogPairStr("Quorvex 启动", "版本 " + version + "，程序目录 " + folder);

    PrintUtf8("Quorvex " + version);
    PrintUtf8("程序目录: " + folder);
    PrintUtf8("日志目录: " + pl::FromNativePath(pl::NativePath(GetLogDir())));
    std::fflush(stdout);
    return 0;
}
