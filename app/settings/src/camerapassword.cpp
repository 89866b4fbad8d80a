// The camera password, stored protected (see settings/camerapassword.h).
#include "settings/camerapassword.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pl/codepage.h"
#include "pl/dataprotect.h"
#include "pl/path.h"
#include "pl/profile.h"
#include "settings/stationini.h"
#include "stationlog.h"

namespace cfg {
namespace {

const Key& kKey = IPCChecParam::password;
constexpr std::size_t kReaderBuffer = 256;

std::string CutForReader(std::string_view plain) {
    return std::string(plain.substr(0, pl::cp::CutAtCharBoundary(plain, kReaderBuffer - 1)));
}

// A file that holds a password is readable by its owner only. A missing
// file is created empty with mode 0600 when `create`, so the first write
// (which keeps the mode of the file it replaces) never leaves it open.
void RestrictFileMode(const std::string& iniPath, bool create) {
    const std::string native = pl::NativePath(iniPath);
    struct stat st {};
    if (::stat(native.c_str(), &st) == 0) {
        if ((st.st_mode & 0177) != 0) {
            ::chmod(native.c_str(), st.st_mode & 0600);
        }
        return;
    }
    if (create) {
        int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// Rewrites a plain value protected, only while the file still holds it.
void ProtectPlainValue(const std::string& iniPath, const std::string& plain) {
    const std::string sealed = pl::ProtectData(plain);
    if (sealed.empty()) {
        detail::LogLine("相机密码未能加密保存 (数据密钥不可用): [IPCChecParam] password");
        return;
    }
    RestrictFileMode(iniPath, false);
    bool ok = pl::UpdateProfile(iniPath, [&](pl::IniDocument& doc) {
        std::optional<std::string_view> now = doc.Value(kKey.section, kKey.name);
        if (!now || *now != plain) {
            return true;  // changed meanwhile: the newer value stays
        }
        return doc.Set(kKey.section, kKey.name, sealed);
    });
    if (!ok) {
        detail::LogWriteFailure(kKey.section, kKey.name);
    }
}

}  // namespace

int ReadCameraPassword(std::string& password, std::string* error) {
    password.clear();
    const std::string iniPath = StationIniPath();
    std::optional<std::string_view> stored;
    auto doc = pl::LoadProfile(iniPath);
    stored = doc->Value(kKey.section, kKey.name);
    if (!stored || stored->empty()) {
        return kPasswordOk;
    }
    RestrictFileMode(iniPath, false);
    if (!pl::IsProtectedData(*stored)) {
        password = CutForReader(*stored);
        ProtectPlainValue(iniPath, std::string(*stored));
        return kPasswordOk;
    }
    std::optional<std::string> plain = pl::UnprotectData(*stored);
    if (!plain) {
        const std::string text =
            "[IPCChecParam] password 无法解密: 它由其他账户保存或已损坏，请重新导入型号配置文件";
        detail::LogLine(text);
        if (error != nullptr) {
            *error = text;
        }
        return kPasswordUnreadable;
    }
    password = CutForReader(*plain);
    return kPasswordOk;
}

void RestrictIniFileMode(const std::string& iniPath, bool create) {
    RestrictFileMode(iniPath, create);
}

int WriteCameraPassword(std::string_view password) {
    const std::string sealed = pl::ProtectData(password);
    if (sealed.empty()) {
        detail::LogLine("相机密码未能加密保存 (数据密钥不可用): [IPCChecParam] password");
        return kPasswordProtectFailed;
    }
    const std::string iniPath = StationIniPath();
    RestrictFileMode(iniPath, true);
    if (!pl::WriteProfileString(iniPath, kKey.section, kKey.name, sealed)) {
        detail::LogWriteFailure(kKey.section, kKey.name);
        return kPasswordWriteFailed;
    }
    return kPasswordOk;
}

}  // namespace cfg
