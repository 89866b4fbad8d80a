// pl/dataprotect.h - values kept in a protected form bound to the user account.
//
// Stands in for CryptProtectData/CryptUnprotectData: the camera password in
// Quorvex.ini (and later the remembered platform password) is stored as
// "DP1:" + Base64(nonce | ciphertext | tag), AES-256-GCM under a 32-byte key
// that lives in the account's configuration folder
// ($XDG_CONFIG_HOME/quorvex/datakey, else ~/.config/quorvex/datakey).
//
// Promises:
//  (1) The key file is created on first use by ProtectData with mode 0600
//      (its folder 0700); it appears whole or not at all, also when two
//      processes create it at once. A key file with a looser mode is
//      tightened to 0600 when read.
//  (2) UnprotectData never returns garbage: a tampered value, a value made
//      with another key, a truncated value or a missing key give nullopt.
//  (3) A value without the "DP1:" prefix is an older plain value and comes
//      back as it stands; the caller stores it again protected.
//  (4) No value, plain or protected, is ever written to a log or stderr.
// Callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pl {

// The protected form of `plain`; empty when the key cannot be created or
// read (a message without the value goes to stderr).
std::string ProtectData(std::string_view plain);

// The plain value of a stored text (see promises 2 and 3).
std::optional<std::string> UnprotectData(std::string_view stored);

// True when `stored` carries the protected form's prefix.
bool IsProtectedData(std::string_view stored);

// The key file in use (native path).
std::string DataKeyPath();

// Tests point the key elsewhere; an empty path restores the default.
void SetDataKeyPath(std::string nativePath);

}  // namespace pl
