// settings/camerapassword.h - the camera password of Quorvex.ini.
//
// [IPCChecParam] password is the login of the cameras under test. It is kept
// in a protected form bound to the station's user account (ProtectData,
// "DP1:..."), never as readable text:
//  (1) WriteCameraPassword stores the protected form; the file is mode 0600
//      before the value reaches it (created so when missing, tightened when
//      looser).
//  (2) ReadCameraPassword opens the protected form. A plain value that an
//      older file holds is returned as it stands and at once rewritten
//      protected - in one locked read-modify-write that writes only while the
//      file still holds that same plain value, so a newer password written
//      meanwhile is never replaced by an old one.
//  (3) A protected value that cannot be opened (made under another account,
//      damaged text) is a failure naming the key: never garbage and never an
//      empty password that would look like "no password".
//  (4) Neither the password nor its stored form is ever logged; failure lines
//      and texts name the key only.
// Like every text of the file, the password a reader gets is cut to 255
// bytes (its 256-byte buffer). Callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace cfg {

enum CameraPasswordResult {
    kPasswordOk = 0,
    kPasswordUnreadable = -1,     // a protected value that cannot be opened
    kPasswordProtectFailed = -2,  // the account's data key cannot be made or read
    kPasswordWriteFailed = -3,    // the file cannot be written (logged)
};

// kPasswordOk with the password (empty when the file holds none), or
// kPasswordUnreadable with `error` (CP936) saying which key failed and why.
int ReadCameraPassword(std::string& password, std::string* error = nullptr);

int WriteCameraPassword(std::string_view password);

// Makes a Quorvex.ini that is to hold a password readable by its owner only
// (0600); a missing file is created empty so when `create`. Other stored
// passwords (the remembered platform password) use it too.
void RestrictIniFileMode(const std::string& iniPath, bool create);

}  // namespace cfg
