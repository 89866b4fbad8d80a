// The server and burn settings of SoftSetInfo.ini (see production/burnconfig.h).
#include "production/burnconfig.h"

#include <iterator>

#include "common/customerid.h"
#include "common/logfile.h"
#include "pl/path.h"
#include "pl/profile.h"
#include "pl/str.h"
#include "production/productionsession.h"

namespace {

// The file's key names, in one place.
constexpr char kBaseSet[] = "BaseSet";
constexpr char kVersionName[] = "VersionName";
constexpr char kSnIndex[] = "iSNIndex";

constexpr char kEmptyModel[] = "设备型号异常，不能为空";
constexpr char kNoBurnConfig[] = "未能查到烧录UID配置，请检查后重试";
constexpr char kNoMacBurn[] = "MAC烧录没有配置，请检查后重试";

// One row per [BaseSet] switch; the member pointer lets a single loop read, store and log them
// all.
struct BaseSwitch {
    const char* key;
    int def;
    uint8_t ServerSettings::*field;
    const char* logName;
};
// Row order matters: the main window takes only the leading rows, so a switch inserted among the
// first three changes what it reads.
constexpr BaseSwitch kBaseSwitches[] = {
    {"bDecodeUid", 0, &ServerSettings::bDecodeUid, "解密UID"},
    {"bUploadWeight", 0, &ServerSettings::bUploadWeight, "上传称重假数据"},
    {"bImageCheckWin", 0, &ServerSettings::bImageCheckWin, "图像测试弹窗"},
    {"bShowHasIDAndResultWin", 1, &ServerSettings::bShowHasIDAndResultWin,
     "需要已有ID/已有测试记录的弹窗提示"},
    {"bMustBurnUid", 1, &ServerSettings::bMustBurnUid, "需要烧录ID后 再验号，否则 只验号不烧录SN"},
};

// As BaseSwitch, but read from the section named after the model, with a format that receives the
// yes/no word.
struct ModelFlag {
    const char* key;
    int def;  // -1: not configured
    uint8_t BurnFlags::*field;
    const char* logFormat;
};
constexpr ModelFlag kModelFlags[] = {
    {"bBurnWireMAC", -1, &BurnFlags::bBurnWireMAC, "烧录指定的有线MAC:%s"},
    {"bCheckBurnMAC", -1, &BurnFlags::bCheckBurnMAC, "烧录UID后校验有线MAC:%s"},
    {"bBurnWirelessMAC", -1, &BurnFlags::bBurnWirelessMAC, "烧录指定的无线MAC:%s"},
    {"bCheckBurnWMAC", -1, &BurnFlags::bCheckBurnWMAC, "烧录UID后校验无线MAC:%s"},
    {"bDeviceCode", 0, &BurnFlags::bDeviceCode, "获取绑定的设备码:%s"},
    {"bBurnRTMPSN", 0, &BurnFlags::bBurnRTMPSN, "烧录指定的RTMP SN (涂鸦单品IPC):%s"},
    {"bCheckBurnRTMPSN", 0, &BurnFlags::bCheckBurnRTMPSN, "校验烧录的RTMP SN (涂鸦单品IPC):%s"},
};

// Built-in configurations, matched as case-sensitive substrings of the model
// name in this order, before the file is read.
struct BuiltIn {
    const char* part;
    BurnFlags flags;
};
// The values follow the member order of BurnFlags: {0, 0, 1, 1, 0, 0, 0} sets bBurnWirelessMAC and
// bCheckBurnWMAC, {1, 0, ...} only bBurnWireMAC. Reordering that struct would silently change
// these rows.
constexpr BuiltIn kBuiltIns[] = {
    {"PL-DN27", {0, 0, 1, 1, 0, 0, 0}},
    {"K-RWT512", {0, 0, 1, 1, 0, 0, 0}},
    {"TB715", {0, 0, 1, 1, 0, 0, 0}},
    {"F86-M", {1, 0, 0, 0, 0, 0, 0}},
};

const char* YesNo(bool on) {
    return on ? "是" : "否";
}

// Gives the caller and the session log the same text; the caller still has to return its own
// failure value.
void FailBurnConfig(ProductionSession& s, std::string& error, const char* text) {
    error = text;
    WriteSessionLog(s.fields.windowIndex, text);
}

}  // namespace

std::string SoftSetInfoPath() {
    return pl::str::Format("%s\\SoftSetInfo.ini", pl::GetModuleDir().c_str());
}

bool LoadServerSettings(ProductionSession& s) {
    WriteLog("服务器与烧录相关设置");
    ServerSettings& server = s.upload.server;
    server.softSetPath = SoftSetInfoPath();
    server.versionName = pl::ProfileString(server.softSetPath, kBaseSet, kVersionName, "80", 1024);
    WriteLogPair("软件版本", server.versionName);
    // The rule and its two texts live in ReadCustomerId: -1 missing, 0 out
    // of range, else the identifier.
    const int customerId = ReadCustomerId();
    // On this exit the path and version name are already stored, while customerId and the switches
    // keep their previous values.
    if (customerId <= 0) {
        return false;
    }
    s.upload.customerId = customerId;
    WriteLogPairInt("客户ID", customerId);
    // The main window's flow reads the first three switches only.
    const std::size_t switches = s.fields.mainWindow ? 3 : std::size(kBaseSwitches);
    // For the main window the last two switches are left as they were; their default of 1 in the
    // table is not applied.
    for (std::size_t i = 0; i < switches; ++i) {
        const BaseSwitch& sw = kBaseSwitches[i];
        // Any nonzero number counts as on, so 2 is stored as 1.
        const bool on = pl::ProfileInt(server.softSetPath, kBaseSet, sw.key, sw.def) != 0;
        server.*sw.field = on ? 1 : 0;
        WriteLogPair(sw.logName, YesNo(on));
    }
    return true;
}

bool LoadBurnConfig(ProductionSession& s, std::string_view model, BurnFlags& flags,
                    std::string& error) {
    const std::string name(model);
    WriteLogPairStr(name, "获取UID烧录的相关设置");
    // Cleared before any check, so a failure can't leave the flags of a previously loaded model.
    flags = BurnFlags{};
    if (name.empty()) {
        FailBurnConfig(s, error, kEmptyModel);
        return false;
    }
    // The first match ends the search: "K-RWT512-V2" takes the wireless pair, and a section of
    // that name in the file is never read.
    for (const BuiltIn& builtIn : kBuiltIns) {
        if (name.find(builtIn.part) != std::string::npos) {
            flags = builtIn.flags;
            WriteLogPairStr(name, "已默认定好配置");
            return true;
        }
    }
    const std::string path = SoftSetInfoPath();
    bool applied = false;
    for (const ModelFlag& flag : kModelFlags) {
        const int value = pl::ProfileInt(path, name, flag.key, flag.def);
        // The flag keeps the 0 from the reset and gets no log line. A literal -1 in the file is
        // treated the same as a missing key.
        if (value == -1) {
            continue;
        }
        applied = true;
        flags.*flag.field = value != 0 ? 1 : 0;
        WriteLogPairStr(name, pl::str::Format(flag.logFormat, YesNo(value != 0)));
    }
    if (!applied) {
        FailBurnConfig(s, error, kNoBurnConfig);
        return false;
    }
    // At least one MAC must be burned; check switches alone don't suffice. With bCheckBurnMAC=1
    // and both burn switches 0 the call fails, yet flags stays filled, so callers must go by the
    // return value.
    if (flags.bBurnWireMAC != 0 || flags.bBurnWirelessMAC != 0) {
        return true;
    }
    FailBurnConfig(s, error, kNoMacBurn);
    return false;
}

// Returns 0 for an empty model, a missing key and a configured 0 alike; only the empty model sets
// error, which is otherwise left untouched.
int GetSnIndexInUid(ProductionSession& s, std::string_view model, std::string& error) {
    const std::string name(model);
    WriteLogPairStr(name, "获取SN 所在UID中的位置");
    if (name.empty()) {
        FailBurnConfig(s, error, kEmptyModel);
        return 0;
    }
    int index = pl::ProfileInt(SoftSetInfoPath(), name, kSnIndex, -1);
    if (index == -1) {
        WriteLogPairStr(name, "未配置SN所在UID中的位置，已默认为0");
    }
    // Covers the missing key's -1 and other negatives: -5 also becomes 0, but without the line
    // about the default.
    if (index < 0) {
        index = 0;
    }
    WriteLogPairStr(name, pl::str::Format("SN所在UID中的位置: %d", index));
    return index;
}
