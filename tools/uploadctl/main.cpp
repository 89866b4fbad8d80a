// uploadctl: run the station's result upload, the failed-upload retry and
// the MES requests on a station folder, and print the results and the log
// lines they wrote (in UTF-8).
//
//   uploadctl --station DIR finished --sn SN --result 0|1 [--camera ADDR]
//   uploadctl --station DIR retry --once|--until-empty
//   uploadctl --station DIR mes check-route|save|bind --sn SN [--station-name S]
//                                     [--type T --value V]
//   common options: --user U --position P (the station identity of the
//   requests), --customer N (the customer ID, 0 by default)
//
// DIR is the program folder: Quorvex.ini ([FactoryServer] Host),
// station-secrets.ini, cloud_mes.ini (the MES) and the upload stores
// UploadData.db and UploadFailed.db, which are made when missing. Without
// --camera, `finished` skips the re-upload of the camera's records (it needs
// the camera) and tries no camera write; with it, the whole chain runs.
// Exit 0 when the request was accepted, 1 when not, 2 for a usage error.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/icmpping.h"
#include "common/logfile.h"
#include "pl/path.h"
#include "pl/utf8.h"
#include "production/mes.h"
#include "production/printingsession.h"
#include "production/productionsession.h"
#include "production/resultupload.h"
#include "production/uploadretry.h"
#include "production/uploadstore.h"
#include "settings/mesconfig.h"
#include "settings/texthelpers.h"
#include "toolsupport/arguments.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: uploadctl --station DIR finished --sn SN --result 0|1 [--camera ADDR]\n"
                 "       uploadctl --station DIR retry --once|--until-empty\n"
                 "       uploadctl --station DIR mes check-route|save|bind --sn SN\n"
                 "                 [--station-name S] [--type T --value V]\n"
                 "       common options: --user U --position P --customer N\n");
    return 2;
}

std::string ReadLog() {
    FILE* f = std::fopen(pl::NativePath(GetLogFilePath()).c_str(), "rb");
    std::string text;
    if (f != nullptr) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
            text.append(buf, n);
        }
        std::fclose(f);
    }
    return text;
}

void PrintNewLog(const std::string& before) {
    const std::string now = ReadLog();
    const std::string added = now.size() >= before.size() ? now.substr(before.size()) : now;
    size_t start = 0;
    while (start < added.size()) {
        size_t end = added.find('\n', start);
        if (end == std::string::npos) {
            end = added.size();
        }
        std::string line = added.substr(start, end - start);
        while (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        PrintingSession::Print("log: ", line);
        start = end + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 3 || args[0] != "--station") {
        return Usage();
    }
    const std::string dir = args[1];
    if (::chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "uploadctl: cannot enter %s\n", dir.c_str());
        return 2;
    }
    char cwd[4096] = {};
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
        return 2;
    }
    // The station folder stands for the program folder.
    pl::test::SetModuleFileName(std::string(cwd) + "/Quorvex");
    std::map<std::string, std::string> options;
    const std::string command = args[2];
    std::string sub;
    size_t i = 3;
    if (command == "mes") {
        if (args.size() < 4) {
            return Usage();
        }
        sub = args[3];
        i = 4;
    }
    // Only the known options, each with its value: a misspelt one was
    // dropped unseen ("--cammera" ran `finished` without the camera), and a
    // value left out must not be the next option ("--sn --user U").
    static const std::set<std::string> kValued = {"--sn",           "--result",   "--camera",
                                                  "--station-name", "--type",     "--value",
                                                  "--user",         "--position", "--customer"};
    for (; i < args.size(); ++i) {
        if (args[i] == "--once" || args[i] == "--until-empty") {
            options[args[i]].assign(1, '1');
        } else if (kValued.count(args[i]) != 0 && i + 1 < args.size() &&
                   toolsupport::IsOptionValue(args[i + 1])) {
            options[args[i]] = args[i + 1];
            ++i;
        } else {
            return Usage();
        }
    }
    int customerId = 0;
    if (options.count("--customer") != 0 &&
        !toolsupport::ParseNumber(options["--customer"], 0, INT_MAX, customerId)) {
        return Usage();
    }

    PrintingSession session;
    UploadStore& store = SessionStaticObject();
    {
        pl::Lock<pl::Mutex> lock(UploadStoreLock());
        store.Init();
    }
    session.upload.store = &store;
    session.upload.customerId = customerId;
    session.fields.userId = options["--user"];
    session.fields.stationId = options["--position"];
    const std::string before = ReadLog();
    int exitCode = 1;

    if (command == "finished") {
        if (options["--sn"].empty() || (options["--result"] != "0" && options["--result"] != "1")) {
            return Usage();
        }
        const int result = std::atoi(options["--result"].c_str());
        int rc;
        if (options.count("--camera")) {
            session.upload.cameraAddress = options["--camera"];
            rc = UploadFinishedTestResult(session, options["--sn"], result);
        } else {
            rc = SendFinishedTestResult(session, options["--sn"], result);
        }
        std::printf("result: %d\n", rc);
        exitCode = rc == 0 ? 0 : 1;
    } else if (command == "retry") {
        const bool untilEmpty = options.count("--until-empty") != 0;
        if (!untilEmpty && options.count("--once") == 0) {
            return Usage();
        }
        CIcmpPing ping;
        const std::string address = ResolveServerAddress(FactoryServerHostName());
        for (int pass = 0; pass < 100; ++pass) {
            const int accepted = RunRetryPass(session, ping, address);
            int kept = -1;
            {
                pl::Lock<pl::Mutex> lock(UploadStoreLock());
                if (store.OpenDb(1)) {
                    kept = store.ListFailed();
                    store.CloseDb(1);
                }
            }
            std::printf("pass: %d accepted, %s\n", accepted < 0 ? 0 : accepted,
                        accepted == -1 ? "ping failed"
                        : kept == 0    ? "nothing kept"
                                       : "requests still kept");
            exitCode = kept == 0 ? 0 : 1;
            if (!untilEmpty || kept == 0 || accepted < 0) {
                break;
            }
            ::sleep(1);
        }
    } else if (command == "mes") {
        cfg::MesSettings mes;
        std::string message;
        cfg::CheckMesConfig(mes, message);
        MesConfig& c = session.upload.mes;
        c.syncToMes = mes.syncToMes;
        c.apiServer = mes.apiServer;
        c.apiUrl = mes.apiUrl;
        c.deviceId = mes.deviceId;
        c.stationName = mes.stationName;
        c.groupName = mes.groupName;
        c.sfpStationName = mes.sfpStationName;
        c.sfpGroupName = mes.sfpGroupName;
        c.lineName = mes.lineName;
        c.pcName = mes.hostName;
        const std::string station =
            options.count("--station-name") ? options["--station-name"] : c.stationName;
        std::string error;
        bool ok = false;
        if (sub == "check-route") {
            ok = MES_CheckRoute(session, options["--sn"], station, error);
        } else if (sub == "save") {
            ok = MES_SaveNextStation(session, options["--sn"], station, error);
        } else if (sub == "bind") {
            ok = MES_BindData(session, options["--sn"], station, options["--type"],
                              options["--value"], error);
        } else {
            return Usage();
        }
        std::printf("result: %s\n", ok ? "accepted" : "refused");
        if (!ok) {
            PrintingSession::Print("error: ", error);
        }
        exitCode = ok ? 0 : 1;
    } else {
        return Usage();
    }
    PrintNewLog(before);
    return exitCode;
}
