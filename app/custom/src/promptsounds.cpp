// The prompt-sound upload (see custom/promptsounds.h).
#include "custom/promptsounds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/base64.h"
#include "common/httpauth.h"
#include "common/md5.h"
#include "custom/oemcustom.h"
#include "custom/oemjson.h"
#include "pl/path.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "sessiontext.h"
#include "settings/stationini.h"

namespace custom {
namespace {

// Uploads the chosen prompt sounds to the camera, one PUT for each. The settings are loaded into a
// VoiceConfig whose arrays run parallel to the prompt table; each chosen file is then checksummed,
// read, encoded as Base64 and sent as a small JSON document. The first failure ends the run, and
// sounds already sent are not taken back.
constexpr char kPromptSoundPath[] = "netsdk/v2/R/PromptSoundOem";

// Holds references to the setting keys, so those must outlive the table. `soundName` is the JSON
// member sent to the camera, `displayName` only appears in messages to the operator.
struct Prompt {
    const cfg::Key& on;
    const cfg::Key& path;
    const char* soundName;
    const char* displayName;
};

// Pastes the key names together: QV_PROMPT(Up, ...) refers to CustomVoicePar::bUp and
// CustomVoicePar::UpPath.
#define QV_PROMPT(key, sound, display)                                              \
    Prompt {                                                                        \
        cfg::CustomVoicePar::b##key, cfg::CustomVoicePar::key##Path, sound, display \
    }

// The row number is also the index into VoiceConfig's `chosen` and `paths`, so moving a row
// changes what a filled config means. A missing row fails to compile, because the reference
// members can't be left unset.
const Prompt kPrompts[kPromptCount] = {
    QV_PROMPT(Cfgfile, "Configuration_mode", "配置文件"),
    QV_PROMPT(GSMConnect, "Gsm_connecting", "GSM连接"),
    QV_PROMPT(GSMConnectOk, "Gsm_connection_completed", "GSM连接完成"),
    QV_PROMPT(GSMConnectFail, "Gsm_connection_failed", "GSM连接失败"),
    QV_PROMPT(GSMMod, "Gsm_mode", "GSM模块"),
    QV_PROMPT(GSMNoSIM, "Gsm_not_sim", "Gsm没有sim卡"),
    QV_PROMPT(PasswordErr, "Password_error", "密码错误"),
    QV_PROMPT(UpFail, "Firmware_update_failed", "固件更新失败"),
    QV_PROMPT(UpSuccess, "Firmware_update_success", "固件更新成功"),
    QV_PROMPT(RestoreSet, "Restore_factory_settings", "恢复出厂设置"),
    QV_PROMPT(Up, "Upgrade", "升级"),
    QV_PROMPT(WifiConnectOk, "WiFi_connection_completed", "WiFi连接已完成"),
    QV_PROMPT(WifiConnectFail, "WiFi_connection_failed", "WiFi连接失败"),
    QV_PROMPT(WifiSet, "WiFi_setting", "WiFi设置"),
    QV_PROMPT(Alarm0, "Alarm_Sound0", "报警声0"),
    QV_PROMPT(Alarm1, "Alarm_Sound1", "报警声1"),
    QV_PROMPT(Alarm2, "Alarm_Sound2", "报警声2"),
};

#undef QV_PROMPT

using text::ShowAndChannelLog;

}  // namespace

VoiceConfig LoadVoiceConfig() {
    VoiceConfig config;
    config.languageIndex = cfg::ReadInt(cfg::CustomVoicePar::ComLanguageIndex, cfg::kSession);
    for (std::size_t i = 0; i < kPromptCount; ++i) {
        config.chosen[i] = cfg::IsOn(kPrompts[i].on, cfg::kSession);
        // The path is read only for a chosen prompt; the others are skipped by the upload anyway.
        if (config.chosen[i]) {
            config.paths[i] = cfg::ReadText(kPrompts[i].path, cfg::kSession);
        }
    }
    return config;
}

std::string PromptLanguageName(int index) {
    const char* name = LanguageName(index, false);
    // Constructing a std::string from null is undefined, so a missing name becomes an empty
    // string.
    return name != nullptr ? name : "";
}

std::string PromptFileType(const std::string& path) {
    // Takes the last three characters, whatever they are: "alarm.wav" gives "wav", and a path of
    // three characters or fewer is returned whole.
    return path.size() <= 3 ? path : path.substr(path.size() - 3);
}

bool CustomizePromptSounds(CDevTestSession& s) {
    return CustomizePromptSounds(s, LoadVoiceConfig());
}

bool CustomizePromptSounds(CDevTestSession& s, const VoiceConfig& config) {
    // The index -1 stands for no language chosen and is refused before any file is touched.
    if (config.languageIndex == -1) {
        ShowAndChannelLog(s, "提示音语言为空");
        return false;
    }
    const std::string language = PromptLanguageName(config.languageIndex);
    for (std::size_t i = 0; i < kPromptCount; ++i) {
        if (!config.chosen[i]) {
            continue;
        }
        const Prompt& p = kPrompts[i];
        const std::string& path = config.paths[i];
        // A prompt that is switched on without a file stops the whole run; it isn't skipped like
        // one that is switched off.
        if (path.empty()) {
            ShowAndChannelLog(s, std::string(p.displayName) + "提示音文件为空");
            return false;
        }
        std::string md5;
        std::string base64;
        // The order matters: the upload runs only once both `md5` and `base64` have been filled
        // for this prompt.
        if (!PreparePromptFile(s, path, md5, base64) ||
            !PutPromptSound(s, language, p.soundName, PromptFileType(path), md5, base64)) {
            ShowAndChannelLog(s, std::string(p.displayName) + "提示音定制失败");
            return false;
        }
    }
    return true;
}

bool PreparePromptFile(CDevTestSession& s, const std::string& path, std::string& md5,
                       std::string& base64) {
    // Room for the 32 hex digits of an MD5 and the terminating NUL.
    char digest[33] = {};
    if (MD5File(path.c_str(), digest) != 0 || digest[0] == '\0') {
        ShowAndChannelLog(s, "计算文件Md5失败");
        return false;
    }
    md5 = digest;
    if (!ReadFileBase64(s, path, base64)) {
        return false;
    }
    // An empty file encodes to an empty text and is refused here, so no sound is sent without
    // data.
    if (base64.empty()) {
        ShowAndChannelLog(s, "计算文件Base64失败");
        return false;
    }
    return true;
}

bool ReadFileBase64(CDevTestSession& s, const std::string& path, std::string& base64) {
    // Plain files only, opened without blocking: a named pipe or a device
    // chosen as a sound would hold the test thread or never end.
    const int fd = ::open(pl::NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    // fstat looks at the opened descriptor, not the path, so the type check applies to the very
    // file that is read below.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) {
            ::close(fd);
        }
        s.ShowStatus("打开提示音文件失败" + path);
        s.Output().SessionLog("打开提示音文件失败" + path);
        return false;
    }
    // One byte more than the limit, so that too large a file shows itself: a file of exactly the
    // limit leaves `count` at the limit and passes, a longer one fills the extra byte.
    std::string bytes(kMaxPromptFileBytes + 1, '\0');
    std::size_t count = 0;
    bool readFailed = false;
    // read may return less than asked for, so the loop goes on until end of file, an error or a
    // full buffer. An interrupted call is repeated.
    while (count < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + count, bytes.size() - count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        readFailed = n < 0;
        if (n <= 0) {
            break;
        }
        count += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (readFailed) {
        s.ShowStatus("打开提示音文件失败" + path);
        s.Output().SessionLog("打开提示音文件失败" + path);
        return false;
    }
    if (count > kMaxPromptFileBytes) {
        s.ShowStatus("文件太大无法计算Base64" + path);
        s.Output().SessionLog("文件太大无法计算Base64" + path);
        return false;
    }
    // Cuts off the unused zero bytes, which would otherwise be encoded as part of the sound.
    bytes.resize(count);
    base64 = Base64Encode(bytes);
    return true;
}

// Sends one document of the form {"PromptSoundType": language, soundName: {"type", "md5",
// "data"}}. True means that the request succeeded and the answer carried no refusing status code.
bool PutPromptSound(CDevTestSession& s, const std::string& language, const char* soundName,
                    const std::string& fileType, const std::string& md5,
                    const std::string& base64) {
    // Built with cJSON: a quote or backslash in the file type or a name stays data.
    const JsonPtr body(cJSON_CreateObject());
    if (!SetText(body.get(), "PromptSoundType", language)) {
        return false;
    }
    cJSON* sound = ObjectMember(body.get(), soundName);
    // The data (up to 700 KB of Base64) is referenced, not copied: `base64`
    // outlives the body.
    if (sound == nullptr || !SetText(sound, "type", fileType) || !SetText(sound, "md5", md5) ||
        !SetMember(sound, "data", cJSON_CreateStringReference(base64.c_str()))) {
        return false;
    }
    // The Base64 text makes up nearly all of the body; 1024 bytes are allowed for the rest. A
    // longer body still prints through the fallback in PrintUnformatted.
    const std::string text = PrintUnformatted(body.get(), base64.size() + 1024);
    std::string reply;
    // An empty text means that printing failed. It becomes -1 without a request and takes the same
    // failure path.
    const int rc =
        text.empty() ? -1 : s.HttpPut(kPromptSoundPath, GetHttpAuthorization(), text, reply);
    if (rc != 0) {
        s.Output().SessionLog(rc == 404 ? "设备不支持提示音定制" : "提示音定制失败");
        return false;
    }
    // An answer that says so itself is a refusal, whatever its HTTP status.
    if (AnswerStatus(reply) != 0) {
        s.Output().SessionLog("提示音定制失败 (" + reply + ")");
        return false;
    }
    return true;
}

}  // namespace custom
