// The platform's shared values from the secrets file (see platformsecrets.h).
#include "platform/platformsecrets.h"

#include <optional>

#include "common/md5.h"
#include "pl/secrets.h"

namespace qvplatform {
namespace {

// `length` 0: any length; `allowEmpty`: the entry may hold nothing.
bool ReadEntry(std::string_view name, size_t length, bool allowEmpty, std::string& value,
               std::string& error) {
    // value is written only at the end, so a failed read leaves it alone. The errors name the
    // entry and the length it needs, but do not contain what was read.
    std::optional<std::string> text = pl::Secret(name);
    if (!text.has_value()) {
        error = "平台密钥缺失: station-secrets.ini [Secrets] " + std::string(name);
        return false;
    }
    if ((length != 0 && text->size() != length) || (!allowEmpty && text->empty())) {
        error = "平台密钥长度不对: station-secrets.ini [Secrets] " + std::string(name);
        if (length != 0) {
            error += " (应为 " + std::to_string(length) + " 个字符)";
        }
        return false;
    }
    value = std::move(*text);
    return true;
}

}  // namespace

// The user must not be empty, but the password may be. When the password entry is missing, user
// has already been filled.
bool LoadPlatformAccount(std::string& user, std::string& password, std::string& error) {
    return ReadEntry(kHttpUserEntry, 0, false, user, error) &&
           ReadEntry(kHttpPasswordEntry, 0, true, password, error);
}

// Reads into a local first, so that the caller's secrets are replaced as a whole or not at all.
// Without withToolId the tool id is not looked up, so a station lacking that entry can still
// upload and use the tool login.
bool LoadPlatformSecrets(PlatformSecrets& secrets, bool withToolId, std::string& error) {
    PlatformSecrets read;
    if (!ReadEntry(kSignKeyEntry, kSignKeyLength, false, read.signKey, error) ||
        (withToolId && !ReadEntry(kToolIdEntry, kToolIdLength, false, read.toolId, error)) ||
        !LoadPlatformAccount(read.httpUser, read.httpPassword, error)) {
        return false;
    }
    secrets = std::move(read);
    return true;
}

// The key goes behind the text before hashing. Callers pass the text without it.
std::string PlatformSign(std::string_view signText, std::string_view key) {
    std::string text(signText);
    text += key;
    return Md5HexLower(text);
}

}  // namespace qvplatform
