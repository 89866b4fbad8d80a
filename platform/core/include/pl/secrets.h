// pl/secrets.h - the station's secrets file and its one accessor.
//
// Passwords, keys, salts and accounts that the station needs are settings
// kept in "station-secrets.ini" in the program folder, section [Secrets],
// installed from the repository's config/ folder with mode 0600 (the start
// command does it when the file is missing; `plsecret` sets values). Values
// sent to peers are stored as they are; passwords the station only verifies
// (the settings unlock) are stored as
//   pbkdf2-sha256$<iterations>$<salt, Base64>$<hash, Base64>
// with a 16-byte random salt and 600000 iterations by default (the count is
// read from the entry).
//
// Promises:
//  (1) Every read loads the file afresh through the INI parser, after
//      checking it: a file readable or writable by others is tightened to
//      0600; a file that cannot be tightened, that is not a regular file or
//      that belongs to another (non-root) user is refused, and no secret
//      comes from it.
//  (2) A value never reaches a log, stderr, an exception text or stdout:
//      messages name the entry and the file, never the value.
//  (3) VerifySecret compares hashes in constant time (CRYPTO_memcmp); the
//      candidate is case-sensitive. A missing file, entry or a malformed
//      hash gives Missing.
//  (4) The copies of the file a read makes (every entry of it) are wiped
//      before their memory is freed; the value returned is the caller's to
//      wipe (WipeSecret) when done with it.
// Callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pl {

inline constexpr uint32_t kSecretHashIterations = 600000;

// Overwrites the bytes of a secret held in memory (writes the compiler keeps)
// and empties it.
void WipeSecret(std::string& secret);

// The secrets file in use (CP936): the program folder's station-secrets.ini
// unless a test set another.
std::string SecretsFilePath();
// Tests and tools point the accessor at another file; "" restores the
// default.
void SetSecretsFilePath(std::string cp936Path);

// A value to send to a peer; nullopt when the file or the entry is missing
// or the file is refused (a message without the value goes to stderr).
std::optional<std::string> Secret(std::string_view name);

enum class VerifyResult { Match, Mismatch, Missing };
VerifyResult VerifySecret(std::string_view name, std::string_view candidate);

// The stored form of a verify-only secret; "" when the system gives no
// random salt.
std::string HashSecret(std::string_view plain, uint32_t iterations = kSecretHashIterations);

// Writes one entry (plsecret's job): creates the file with mode 0600 when
// missing, then writes through the profile engine. false when the name or
// value cannot be stored in an INI line or the file cannot be written. A
// value with a blank at either end or in matching quotes of its own is
// stored in one more pair of quotes, so Secret gives it back exactly.
bool SetSecret(std::string_view name, std::string_view value);

namespace detail {
// The parts of the accessor that work on text, for tests and fuzzing.
std::optional<std::string> SecretFromText(std::string_view iniText, std::string_view name);
VerifyResult VerifyAgainst(std::string_view storedHash, std::string_view candidate,
                           uint32_t maxIterations = 10000000);
}  // namespace detail

}  // namespace pl
