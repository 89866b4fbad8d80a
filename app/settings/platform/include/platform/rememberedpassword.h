// platform/rememberedpassword.h - the remembered platform password of the
// login dialog, [QMRLoginInfo] PWNum of Quorvex.ini.
//
// The password is sent to the platform (as its digest) at the next start, so
// it must be kept, but never readable:
//  (1) WriteRememberedPassword stores pl::ProtectData's form ("DP1:...");
//      the file is mode 0600 before the value reaches it.
//  (2) ReadRememberedPassword opens that form. A value that cannot be opened
//      (another account's key, damaged text) counts as no remembered
//      password, with one log line naming the key, never the value.
//  (3) Any other non-empty value is the earlier form, the password in
//      standard Base64. It is accepted only when it is well-formed Base64
//      (whole groups, padding at the end only) of a text without NUL, and is
//      then rewritten protected at once, in one locked read-modify-write
//      that writes only while the file still holds that value. Anything else
//      is refused like (2): a damaged value never yields a garbage password.
//  (4) Neither the password nor its stored form is ever logged.
// Callable from any thread; the dialog calls them on the GUI thread.
#pragma once

#include <string>
#include <string_view>

namespace cfg {

// The password, or "" when none is remembered or it cannot be read.
std::string ReadRememberedPassword();

// kPasswordOk, kPasswordProtectFailed or kPasswordWriteFailed
// (settings/camerapassword.h).
int WriteRememberedPassword(std::string_view password);

// The earlier Base64 form's check and decoding (3): true with the password.
bool DecodeEarlierPassword(std::string_view stored, std::string& password);

}  // namespace cfg
