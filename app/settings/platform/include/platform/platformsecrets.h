// platform/platformsecrets.h - the installer-tool platform's shared values.
//
// The platform verifies every request by a sign made with its 17-character
// key, knows the production tool by a 32-character identifier and expects
// Basic authorisation of its own account on every form POST. All four live
// in station-secrets.ini (pl::Secret), never in the program:
//   PlatformSignKey (17), PlatformToolId (32), PlatformHttpUser (not empty),
//   PlatformHttpPassword (may be empty, must be present).
//
// LoadPlatformSecrets reads them afresh on every call (any thread). A missing
// entry or one of the wrong length fails with an error text (CP936) that
// names the entry, never its value; callers then send nothing.
#pragma once

#include <string>
#include <string_view>

namespace qvplatform {

inline constexpr std::string_view kSignKeyEntry = "PlatformSignKey";
inline constexpr std::string_view kToolIdEntry = "PlatformToolId";
inline constexpr std::string_view kHttpUserEntry = "PlatformHttpUser";
inline constexpr std::string_view kHttpPasswordEntry = "PlatformHttpPassword";
inline constexpr size_t kSignKeyLength = 17;
inline constexpr size_t kToolIdLength = 32;

struct PlatformSecrets {
    std::string signKey;
    std::string toolId;  // only when asked for
    std::string httpUser;
    std::string httpPassword;
};

// true with every entry read; `withToolId` also reads the tool identifier.
bool LoadPlatformSecrets(PlatformSecrets& secrets, bool withToolId, std::string& error);
// The Basic account alone (what HttpPostByCurl needs).
bool LoadPlatformAccount(std::string& user, std::string& password, std::string& error);

// The platform's sign: MD5 of the sign text followed by the key, as 32
// lower-case hex digits.
std::string PlatformSign(std::string_view signText, std::string_view key);

}  // namespace qvplatform
