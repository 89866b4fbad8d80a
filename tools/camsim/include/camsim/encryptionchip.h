// camsim/encryptionchip.h - the camera's encryption chip: the identity
// record the station burns, checked with a digest of the SN, and the Tuya
// identity that follows from it.
//
//   camsim::AddEncryptionChip(camera, "0123456789");   // the firmware's salt
//
//  PUT "Netsdk/Production/SetEncryptionChip"
//      the header Authorization must be exactly
//      Digest response="<md5 hex of SNumber + "_" + salt>" (401 otherwise, and
//      for a body without SnNumberDate.SNumber). Accepted: the body is kept,
//      the identity follows it (serialNumber <- UserUid, macAddress <- the
//      MAC of UserMac) and the answer is the record's "WriteSN" member
//      ({"WriteSN":1} unless SetChipAnswer changed it).
//  GET "Netsdk/Tuya/DeviceInfo"
//      {"userKey":<the burned UserKey>,"qrcodeUrl":"https://tuya.sim/<SNumber>"}
//      once a record was burned; 404 before.
// Both answer without the camera's login: the digest is the chip's check.
#pragma once

#include <string>

#include "camsim/camera.h"

namespace camsim {

inline constexpr char kEncryptionChipPath[] = "/Netsdk/Production/SetEncryptionChip";
inline constexpr char kTuyaDeviceInfoRoute[] = "/Netsdk/Tuya/DeviceInfo";

void AddEncryptionChip(Camera& camera, const std::string& salt);
// The reply body of an accepted burn.
void SetChipAnswer(CameraState& state, const std::string& body);
// The last accepted body ("" when none).
std::string BurnedChipRecord(const CameraState& state);

}  // namespace camsim
