// burnctl: run the identity-burn operations after aging on a station folder
// and one camera, and print their results with UIDs, device codes and keys
// masked (in UTF-8).
//
//   burnctl --station DIR --camera HOST aging
//   burnctl --station DIR --camera HOST getuid --sn SN [--model MODEL]
//   burnctl --station DIR --camera HOST chip --sn SN --uid UID [--mac MAC] [--key-file F]
//   burnctl --station DIR --camera HOST recheck --sn SN
//   burnctl --station DIR --camera HOST tuya
//   burnctl --station DIR --camera HOST iccid --id ID --iccid ICCID --imei IMEI
//   common options: --user U --position P (the station identity of the queries)
//
// DIR is the program folder: Quorvex.ini ([FactoryServer] Host, the camera
// login of [IPCChecParam], [AgingTest], [User]), SoftSetInfo.ini (customer
// and burn switches), station-secrets.ini and formal_pub.pem with the UID key
// module when UIDs are decoded. The camera answers on port 80 of HOST.
// The chip's RTMP key is a secret: it comes from the first line of the file
// F or from BURNCTL_KEY, never from the command line; without either the
// chip gets [User] UserKey.
// Exit 0 when the operation succeeded, 1 when not, 2 for a usage error
// (an unreadable or empty key too).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/httpauth.h"
#include "pl/path.h"
#include "pl/profile.h"
#include "pl/utf8.h"
#include "production/aging.h"
#include "production/burnconfig.h"
#include "production/burnrecheck.h"
#include "production/chipwrite.h"
#include "production/iccid.h"
#include "production/printingsession.h"
#include "production/productionsession.h"
#include "production/secretmask.h"
#include "production/snquery.h"
#include "production/uidfetch.h"
#include "settings/camerapassword.h"
#include "settings/texthelpers.h"
#include "toolsupport/arguments.h"
#include "toolsupport/password.h"

namespace {

const std::set<std::string> kOptions = {"--station", "--camera", "--sn",       "--model",
                                        "--uid",     "--mac",    "--key-file", "--id",
                                        "--iccid",   "--imei",   "--user",     "--position"};

int Usage() {
    std::fprintf(stderr,
                 "usage: burnctl --station DIR --camera HOST aging\n"
                 "       burnctl --station DIR --camera HOST getuid --sn SN [--model MODEL]\n"
                 "       burnctl --station DIR --camera HOST chip --sn SN --uid UID [--mac MAC] "
                 "[--key-file F]\n"
                 "       burnctl --station DIR --camera HOST recheck --sn SN\n"
                 "       burnctl --station DIR --camera HOST tuya\n"
                 "       burnctl --station DIR --camera HOST iccid --id ID --iccid ICCID --imei "
                 "IMEI\n"
                 "       common options: --user U --position P\n");
    return 2;
}

// The camera login of the station file, as every camera request sends it.
bool UseCameraLogin(const std::string& ini) {
    const std::string account = pl::ProfileString(ini, "IPCChecParam", "account", "admin");
    std::string password;
    std::string error;
    if (cfg::ReadCameraPassword(password, &error) != cfg::kPasswordOk) {
        PrintingSession::Print("error: ", error);
        return false;
    }
    static std::string token;
    token = Base64Encode(account + ":" + password);
    SetHttpAuthorization(token.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::map<std::string, std::string> options;
    std::string command;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--key" || args[i].rfind("--key=", 0) == 0) {
            std::fprintf(stderr,
                         "burnctl: give the chip key in a file (--key-file) or in BURNCTL_KEY\n");
            return 2;
        }
        if (args[i].rfind("--", 0) == 0) {
            // Only the known options, each with its value: a misspelt one
            // was dropped unseen (getuid without its model), and a value
            // left out must not be the next option.
            if (kOptions.count(args[i]) == 0 || i + 1 >= args.size() ||
                !toolsupport::IsOptionValue(args[i + 1])) {
                return Usage();
            }
            options[args[i]] = args[i + 1];
            ++i;
        } else if (command.empty() && args[i].rfind("--", 0) != 0) {
            command = args[i];
        } else {
            return Usage();
        }
    }
    if (command.empty() || options["--station"].empty() || options["--camera"].empty()) {
        return Usage();
    }
    // The chip key, read before the station folder becomes the working
    // folder (a relative --key-file is the operator's). A key given (file or
    // environment) replaces [User] UserKey; an empty one would be written
    // into the chip as it is.
    const bool keyGiven = command == "chip" && (options.count("--key-file") != 0 ||
                                                std::getenv("BURNCTL_KEY") != nullptr);
    std::string key;
    if (keyGiven &&
        (!toolsupport::ReadPassword(options["--key-file"], "BURNCTL_KEY", key) || key.empty())) {
        std::fprintf(stderr, "burnctl: cannot read the chip key\n");
        return 2;
    }
    if (::chdir(options["--station"].c_str()) != 0) {
        std::fprintf(stderr, "burnctl: cannot enter %s\n", options["--station"].c_str());
        return 2;
    }
    char cwd[4096] = {};
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
        return 2;
    }
    // The station folder stands for the program folder.
    pl::test::SetModuleFileName(std::string(cwd) + "/Quorvex");

    PrintingSession s;
    s.fields.iniPath = std::string(cwd) + "/Quorvex.ini";
    s.fields.programDir = cwd;
    s.fields.userId = options["--user"];
    s.fields.stationId = options["--position"];
    s.upload.cameraAddress = options["--camera"];
    s.fields.cameraUser = pl::ProfileString(s.fields.iniPath, "IPCChecParam", "account", "admin");
    if (!UseCameraLogin(s.fields.iniPath)) {
        return 1;
    }
    LoadServerSettings(s);
    const std::string sn = options["--sn"];
    bool ok = false;

    if (command == "aging") {
        const int result = CheckAging(s);
        std::printf("result: %d\nverdict: %s\n", result,
                    s.upload.items.agingVerdict == 0 ? "passed" : "failed");
        ok = result == 0 && s.upload.items.agingVerdict == 0;
    } else if (command == "getuid") {
        if (sn.empty()) {
            return Usage();
        }
        std::string error;
        BurnFlags flags;
        // The model's burn switches; without a model both MACs are asked.
        if (!LoadBurnConfig(s, options["--model"], flags, error)) {
            flags.bBurnWireMAC = 1;
            flags.bBurnWirelessMAC = 1;
        }
        UidAllocation ids;
        const int result = GetUidFromServer(s, sn, ids, flags);
        std::printf("result: %d\nuid: %s\nmac: %s\nwmac: %s\ndeviceCode: %s\n", result,
                    MaskUid(ids.uid).c_str(), ids.mac.c_str(), ids.wmac.c_str(),
                    MaskKey(ids.deviceCode).c_str());
        ok = result == 1 && !ids.uid.empty();
    } else if (command == "chip") {
        if (sn.empty() || options["--uid"].empty()) {
            return Usage();
        }
        s.upload.burnFlags.bBurnRTMPSN = keyGiven ? 1 : 0;
        int result = 0;
        SetEncryptionChip(s, s.upload.cameraAddress, "80", 0, sn, options["--uid"], result,
                          options["--mac"], key);
        std::printf("result: %d\n", result);
        ok = result == 0;
    } else if (command == "recheck") {
        if (sn.empty()) {
            return Usage();
        }
        SnServerRecord record;
        const int got = RecheckUidBySn(s, sn, record);
        std::printf("server: %d\n", got);
        if (got == 200) {
            BurnFlags flags;
            flags.bCheckBurnMAC = 1;
            flags.bCheckBurnWMAC = 1;
            const int result = RecheckBurnedIds(s, record, flags);
            std::printf("result: %d\n", result);
            ok = result == 1;
        }
    } else if (command == "tuya") {
        std::string link, rtmpSn;
        ok = GetTUYAIpcSN(s, link, rtmpSn);
        std::printf("result: %s\nrtmpSn: %s\nqrcodeUrl: %s\n", ok ? "read" : "failed",
                    MaskKey(rtmpSn).c_str(), link.c_str());
    } else if (command == "iccid") {
        // All three are asked for: an empty one would be bound as it is.
        if (options["--id"].empty() || options["--iccid"].empty() || options["--imei"].empty()) {
            return Usage();
        }
        ok = UploadIccidImei(s, options["--id"], options["--iccid"], options["--imei"]);
        std::printf("result: %s\n", ok ? "accepted" : "refused");
    } else {
        return Usage();
    }
    return ok ? 0 : 1;
}
