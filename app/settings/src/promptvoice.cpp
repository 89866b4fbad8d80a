// The prompt rows and file checks (settings/promptvoice.h).
#include "settings/promptvoice.h"

#include <cstring>

#include "common/base64.h"
#include "common/md5.h"
#include "pl/file.h"

namespace cfg {

namespace v = CustomVoicePar;

const std::array<PromptRow, kPromptRowCount> kPromptRows = {{
    {"配置文件模式提示音", &v::bCfgfile, &v::CfgfilePath, "Configuration_mode"},
    {"GSM连接提示音", &v::bGSMConnect, &v::GSMConnectPath, "Gsm_connecting"},
    {"GSM连接完成提示音", &v::bGSMConnectOk, &v::GSMConnectOkPath, "Gsm_connection_completed"},
    {"Gsm连接失败提示音", &v::bGSMConnectFail, &v::GSMConnectFailPath, "Gsm_connection_failed"},
    {"Gsm模块模式提示音", &v::bGSMMod, &v::GSMModPath, "Gsm_mode"},
    {"Gsm没有sim卡提示音", &v::bGSMNoSIM, &v::GSMNoSIMPath, "Gsm_not_sim"},
    {"密码错误提示音", &v::bPasswordErr, &v::PasswordErrPath, "Password_error"},
    {"固件更新失败提示音", &v::bUpFail, &v::UpFailPath, "Firmware_update_failed"},
    {"固件更新成功提示音", &v::bUpSuccess, &v::UpSuccessPath, "Firmware_update_success"},
    {"恢复出厂设置提示音", &v::bRestoreSet, &v::RestoreSetPath, "Restore_factory_settings"},
    {"升级提示音", &v::bUp, &v::UpPath, "Upgrade"},
    {"WiFi连接已完成提示音", &v::bWifiConnectOk, &v::WifiConnectOkPath,
     "WiFi_connection_completed"},
    {"WiFi连接失败提示音", &v::bWifiConnectFail, &v::WifiConnectFailPath, "WiFi_connection_failed"},
    {"WiFi设置提示音", &v::bWifiSet, &v::WifiSetPath, "WiFi_setting"},
    {"报警声0提示音", &v::bAlarm0, &v::Alarm0Path, "Alarm_Sound0"},
    {"报警声1提示音", &v::bAlarm1, &v::Alarm1Path, "Alarm_Sound1"},
    {"报警声2提示音", &v::bAlarm2, &v::Alarm2Path, "Alarm_Sound2"},
}};

int CheckPromptFile(std::string_view path, std::string& message) {
    message.clear();
    const std::string p(path);
    char md5[33];
    if (p.find('\0') != std::string::npos || MD5File(p.c_str(), md5) != 0) {
        message = "计算文件Md5失败!文件名:" + p;
        return kPromptMd5Failed;
    }
    // The path is stored as a line of the station file: a line break in it
    // could not be written back, and a path longer than the session reads
    // back (255 bytes) would reach it cut, failing every camera's prompt
    // customisation with a file this check passed. Such a file is refused.
    const Use* sessionUse = kPromptRows[0].path->UseOf(kSession);
    const bool storable = p.find_first_of("\r\n") == std::string::npos && sessionUse != nullptr &&
                          p.size() < sessionUse->bufSize;
    pl::File file;
    if (!storable || !file.Open(p, pl::File::modeRead | pl::File::shareDenyWrite)) {
        message = "打开文件失败" + p;
        return kPromptOpenFailed;
    }
    std::string bytes;
    try {
        const uint64_t size = file.GetLength();
        if (size > kPromptFileMaxBytes) {
            message = "计算文件太大无法计算base64!";
            return kPromptTooLarge;
        }
        bytes.resize(static_cast<size_t>(size));
        size_t got = 0;
        while (got < bytes.size()) {
            const size_t n = file.Read(bytes.data() + got, bytes.size() - got);
            if (n == 0) {
                break;  // the file shrank since its size was taken
            }
            got += n;
        }
        bytes.resize(got);
    } catch (const pl::FileError&) {
        message = "打开文件失败" + p;
        return kPromptOpenFailed;
    }
    if (Base64Encode(bytes).empty()) {
        message = "计算文件base64为空!文件名:" + p;
        return kPromptEmpty;
    }
    return kPromptFileOk;
}

std::vector<std::string> FindAudioFiles(std::string_view folder) {
    std::vector<std::string> names;
    for (const char* pattern : {"\\*.mp3", "\\*.aac"}) {
        for (const pl::FindData& found : pl::FindFiles(std::string(folder) + pattern)) {
            if (!found.isDir) {
                names.push_back(found.name);
            }
        }
        if (!names.empty()) {
            break;  // .aac files count only in a folder without .mp3 files
        }
    }
    return names;
}

std::vector<PromptMatch> MatchPromptFiles(const std::vector<std::string>& names) {
    std::vector<PromptMatch> matches;
    for (const std::string& name : names) {
        if (name.size() < 4) {
            continue;
        }
        const std::string_view base(name.data(), name.size() - 4);
        for (int row = 0; row < kPromptRowCount; ++row) {
            if (base == kPromptRows[row].baseName) {
                matches.push_back({row, name});
                break;
            }
        }
    }
    return matches;
}

}  // namespace cfg
