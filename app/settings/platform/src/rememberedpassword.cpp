// The remembered platform password (see platform/rememberedpassword.h).
#include "platform/rememberedpassword.h"

#include <optional>

#include "common/base64.h"
#include "common/logfile.h"
#include "pl/dataprotect.h"
#include "pl/profile.h"
#include "settings/camerapassword.h"
#include "settings/stationini.h"

namespace cfg {
namespace {

// Keeps the remembered platform password in the station INI file as a sealed value. Reading
// unseals a protected value directly; any other value is tried as the earlier Base64 form, and one
// that decodes is sealed in place before it is returned. Writing seals first and touches the file
// only afterwards. Reader and writers share one section and key, and failures are logged without
// the password.
constexpr std::string_view kSection = "QMRLoginInfo";
constexpr std::string_view kKey = "PWNum";
constexpr size_t kPasswordMax = 520;  // the dialog's field and the file's buffer

bool IsBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// Best effort: a failure here is only logged, and ReadRememberedPassword still returns the
// password it decoded.
void ProtectEarlierValue(const std::string& iniPath, const std::string& stored,
                         const std::string& plain) {
    const std::string sealed = pl::ProtectData(plain);
    if (sealed.empty()) {
        WriteLog("记住的QMR密码未能加密保存 (数据密钥不可用): [QMRLoginInfo] PWNum");
        return;
    }
    RestrictIniFileMode(iniPath, false);
    const bool ok = pl::UpdateProfile(iniPath, [&](pl::IniDocument& doc) {
        std::optional<std::string_view> now = doc.Value(kSection, kKey);
        if (!now || *now != stored) {
            return true;  // changed meanwhile: the newer value stays
        }
        return doc.Set(kSection, kKey, sealed);
    });
    if (!ok) {
        WriteLog("写入配置失败: [QMRLoginInfo] PWNum");
    }
}

}  // namespace

bool DecodeEarlierPassword(std::string_view stored, std::string& password) {
    password.clear();
    // Four characters carry three bytes, so 520 bytes need at most (520 + 2) / 3 * 4 = 696
    // characters. That length can still hold 522 bytes, which is why the decoded size is checked
    // again below.
    if (stored.empty() || stored.size() % 4 != 0 || stored.size() > (kPasswordMax + 2) / 3 * 4) {
        return false;
    }
    size_t padding = 0;
    for (size_t i = 0; i < stored.size(); ++i) {
        const char c = stored[i];
        // After the first padding sign only more padding may follow: "QQ==" passes, "Q=Q=" fails.
        if (c == '=') {
            ++padding;
        } else if (padding != 0 || !IsBase64Char(c)) {
            return false;
        }
    }
    if (padding > 2) {
        return false;
    }
    std::string plain = Base64Decode(stored);
    // Encoding back must give the same text, which rejects stray low bits: "QR==" may decode to
    // "A", but "A" encodes to "QQ==".
    if (plain.empty() || plain.find('\0') != std::string::npos || plain.size() > kPasswordMax ||
        Base64Encode(plain) != stored) {
        return false;
    }
    password = std::move(plain);
    return true;
}

std::string ReadRememberedPassword() {
    const std::string iniPath = StationIniPath();
    auto doc = pl::LoadProfile(iniPath);
    std::optional<std::string_view> stored = doc->Value(kSection, kKey);
    if (!stored || stored->empty()) {
        return {};
    }
    RestrictIniFileMode(iniPath, false);
    if (pl::IsProtectedData(*stored)) {
        std::optional<std::string> plain = pl::UnprotectData(*stored);
        if (!plain || plain->find('\0') != std::string::npos) {
            WriteLog("[QMRLoginInfo] PWNum 无法解密: 它由其他账户保存或已损坏，请重新输入密码");
            return {};
        }
        return std::move(*plain);
    }
    const std::string value(*stored);
    std::string password;
    if (!DecodeEarlierPassword(value, password)) {
        WriteLog("[QMRLoginInfo] PWNum 无法读取: 格式不对，请重新输入密码");
        return {};
    }
    ProtectEarlierValue(iniPath, value, password);
    return password;
}

int WriteRememberedPassword(std::string_view password) {
    const std::string sealed = pl::ProtectData(password);
    // Returning here leaves the value already in the file as it was.
    if (sealed.empty()) {
        WriteLog("记住的QMR密码未能加密保存 (数据密钥不可用): [QMRLoginInfo] PWNum");
        return kPasswordProtectFailed;
    }
    const std::string iniPath = StationIniPath();
    RestrictIniFileMode(iniPath, true);
    if (!pl::WriteProfileString(iniPath, kSection, kKey, sealed)) {
        WriteLog("写入配置失败: [QMRLoginInfo] PWNum");
        return kPasswordWriteFailed;
    }
    return kPasswordOk;
}

}  // namespace cfg
