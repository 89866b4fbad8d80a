// modelconf/lp2psign.h - the check value of a model's LP2P server.
//
// A model configuration file that demands an LP2P server customisation
// carries the server and its check value: the MD5 of "lp2pserver", the
// server text and the LP2P check salt, as 32 lower-case hex digits. Whoever
// writes the model file computes it the same way, so the salt is the same
// on every station; it is the secret "Lp2pSignSalt" (22 printable ASCII
// characters) of station-secrets.ini, read only when a value is checked and
// never logged.
//
// CheckLp2pSign results:
//   kSignMatch        the check value belongs to the server
//   kSignIncomplete   server or check value empty (nothing computed)
//   kSignWrongLength  the check value is not 32 characters (nothing computed)
//   kSignNoSalt       the salt entry is missing or not 22 printable characters
//   kSignMismatch     computed and different
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace modelconf {

inline constexpr std::string_view kLp2pSaltEntry = "Lp2pSignSalt";
inline constexpr std::size_t kLp2pSaltSize = 22;
inline constexpr std::size_t kLp2pSignSize = 32;

enum Lp2pSignResult {
    kSignMatch = 0,
    kSignIncomplete = -1,
    kSignWrongLength = -2,
    kSignNoSalt = -3,
    kSignMismatch = -4,
};

// The 32 lower-case hex digits of MD5("lp2pserver" + server + salt).
std::string Lp2pSignOf(std::string_view server, std::string_view salt);

// The salt from the secrets file; nullopt when the entry is missing or is not
// 22 printable ASCII characters.
std::optional<std::string> Lp2pSalt();

// Checks `sign` against `server`. The salt source is asked only once the
// texts are complete and of the right length; `expected` receives the
// computed value (empty when nothing was computed).
using SaltSource = std::function<std::optional<std::string>()>;
int CheckLp2pSign(std::string_view server, std::string_view sign, const SaltSource& salt,
                  std::string& expected);

}  // namespace modelconf
