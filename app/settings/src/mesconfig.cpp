// The MES link checks of the settings window (see settings/mesconfig.h).
#include "settings/mesconfig.h"

#include <unistd.h>

#include <memory>

#include "common/logfile.h"
#include "pl/file.h"
#include "pl/profile.h"
#include "pl/str.h"
#include "settings/stationini.h"
#include "settings/texthelpers.h"

namespace cfg {
namespace {

namespace mes = cfg::SyncToMES;
constexpr Reader R = kSettingsWnd;
constexpr const char* kLinkLog = "对接MES系统";
constexpr const char* kConfigFile = "cloud_mes.ini";
// Every message of the line server's checks ends with a blank, as the
// station has always shown them.
constexpr const char* kRequiredMessage =
    "MES配置文件的服务器地址、电脑编号、当前站位名称、所属线别 都不能是空的，请检查后重试 ";
constexpr const char* kTemporaryMessage = "ini配置文件的 线别 或 站位 是空的，请检查后重试 ";

// Switches of Quorvex.ini that count only when spelled exactly "true".
bool ExactlyTrue(const Key& key) {
    return ReadText(key, R) == "true";
}

const char* Need(bool on) {
    return on ? "需要" : "不需要";
}

std::string HostName() {
    char name[129] = {};
    if (::gethostname(name, 128) != 0) {
        return {};
    }
    name[128] = '\0';
    return name;
}

}  // namespace

std::string ReadMesValue(std::string_view section, std::string_view key, std::string_view path) {
    // A UTF-8 value read into 256 bytes: cut between two UTF-8 characters,
    // never by the GBK rule, which could leave a stray "?" at its end.
    const std::shared_ptr<const pl::IniDocument> doc = pl::LoadProfile(path);
    const std::string_view raw = doc->Value(section, key).value_or(std::string_view());
    std::string out;
    if (!raw.empty()) {
        Utf8ToGbk(pl::Utf8String::FromBytes(std::string(raw.substr(0, Utf8CutLength(raw, 255)))),
                  out);
    }
    return out;
}

bool CheckMesConfig(MesSettings& mes, std::string& message) {
    message.clear();
    mes.configPath = CloudMesIniPath();
    mes.syncToMes = ExactlyTrue(mes::bSyncToMES);
    WriteLogPairText(kLinkLog, Need(mes.syncToMes));
    if (!mes.syncToMes) {
        return true;
    }
    if (!pl::FileExists(mes.configPath)) {
        message = std::string("工具目录下 缺失MES配置文件") + "\"" + kConfigFile + "\"" +
                  "，请检查后重试 ";
        WriteLogPair(kLinkLog, message);
        return false;
    }
    mes.hostName = HostName();
    WriteLogPair("MES - 本机电脑名称", mes.hostName);

    struct Value {
        const char* key;
        const char* label;
        std::string* field;
    };
    const Value values[] = {
        {"ApiServer", "MES - 服务器地址", &mes.apiServer},
        {"ApiURL", "MES - 接口URL", &mes.apiUrl},
        {"DeviceId", "MES - 电脑编号", &mes.deviceId},
        {"StationName", "MES - 当前(成品)站位名称", &mes.stationName},
        {"GroupName", "MES - 当前(成品)站位中文别名", &mes.groupName},
        {"SFPStationName", "MES - 半成品的站位名称", &mes.sfpStationName},
        {"SFPGroupName", "MES - 半成品的站位中文别名", &mes.sfpGroupName},
        {"LineName", "MES - 测试电脑所属的线别", &mes.lineName},
    };
    for (const Value& v : values) {
        *v.field = ReadMesValue("cloud_mes", v.key, mes.configPath);
        WriteLogPair(v.label, *v.field);
    }
    // The line name is required unless the temporary line name of
    // Quorvex.ini will replace it; CheckMesLineStation checks that one.
    const bool lineSupplied = ExactlyTrue(mes::bUploadLineName);
    if (mes.apiServer.empty() || mes.deviceId.empty() || mes.stationName.empty() ||
        (!lineSupplied && mes.lineName.empty())) {
        message = kRequiredMessage;
        WriteLogPair(kLinkLog, message);
        return false;
    }

    struct Switch {
        const char* key;
        const char* label;
        bool* field;
    };
    const Switch switches[] = {
        {"bBeginStationCheck", "MES - 站位管控", &mes.beginStationCheck},
        {"bAfterStationCheck", "MES - 过站处理", &mes.afterStationCheck},
        {"bSFPBeginStationCheck", "MES - 半成品的站位管控", &mes.sfpBeginStationCheck},
        {"bSFPAfterStationCheck", "MES - 半成品的过站处理", &mes.sfpAfterStationCheck},
    };
    for (const Switch& s : switches) {
        *s.field = pl::str::EqualsNoCase(ReadMesValue("config_mes", s.key, mes.configPath), "true");
        WriteLogPairText(s.label, *s.field ? "开启" : "关闭");
    }
    return true;
}

bool CheckMesLineStation(MesSettings& mes, std::string& message) {
    message.clear();
    mes.uploadLineName = ExactlyTrue(mes::bUploadLineName);
    WriteLogPairText("临时对接MES，上传线别", Need(mes.uploadLineName));
    mes.uploadStationName = ExactlyTrue(mes::bUploadStationName);
    WriteLogPairText("临时对接MES，上传站位", Need(mes.uploadStationName));
    if (!mes.uploadLineName && !mes.uploadStationName) {
        return true;
    }
    // Both names are replaced whichever upload is on.
    mes.lineName = ReadText(mes::CurLineName, R);
    WriteLogPair("MES - 测试电脑所属的线别", mes.lineName);
    mes.stationName = ReadText(mes::CurStation, R);
    WriteLogPair("MES - 半成品的站位名称", mes.stationName);
    if ((mes.uploadLineName && mes.lineName.empty()) ||
        (mes.uploadStationName && mes.stationName.empty())) {
        message = kTemporaryMessage;
        WriteLogPair("临时对接MES系统", message);
        return false;
    }
    return true;
}

}  // namespace cfg
