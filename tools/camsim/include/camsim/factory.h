// camsim/factory.h - the camera's factory and picture interface as a
// stateful profile of the simulator: what a camera on the production line
// answers to the station's factory requests (SD card, keys, QR result,
// production mode, authorisation chip, LED mode, factory reset, the factory
// handshake) and picture requests (video mode, IR-cut).
//
//   camsim::Camera camera;
//   camsim::AddFactoryProfile(camera);
//   camsim::PressKeyAfterPolls(camera.State(), "Reset", 2);
//
// Every endpoint is a handler over the camera's state (CameraState values
// prefixed "factory."), so a test sets the state and asserts the request
// log. Routes added afterwards (scripted raw replies) take precedence, since
// routes are tried newest first. A scenario file asks for the same profile
// with "profile": "factory".
//
// Endpoints (paths compare without regard to case):
//  GET  /NetSDK/SDCard/Status          the raw SD status text (default "\"ok\"")
//  GET  /NetSDK/SDCard/CheckRW         {"ReadResult":..,"WriteResult":..} ("Success")
//  POST /NetSDK/SDCard/file?path=P     stores the body as file P; {"statusCode":0}
//  GET  /NetSDK/SDCard/file?path=P     the stored bytes; 404 when there is none
//  DELETE /NetSDK/SDCard/file?path=P   removes it; {"statusCode":0}, or 1 when missing
//  /NetSDK/Factory?cmd=...             RecordStop (PUT), GetResetKeyInfo,
//                                      KeyPressStatus (GET the states, PUT clears
//                                      them), CheckEncryptionChip, LEDMODE (GET,
//                                      POST replaces), EnableFactoryTesting,
//                                      GetInterfaceVersion, Getnonce, CheckInterface
//                                      (verify = md5(upper nonce + upper request id
//                                      + constant) in lower-case hex)
//  GET/PUT /netsdk/V2/R/ProductionTest, GET /netsdk/V2/Stat/QRProductResult
//  /NetSDK/System/operation/default    GET or PUT: {"statusCode":0}, counted
//  /NetSDK/Factory?cmd=SetMAC          the efuse MAC: GET {"Wireless":mac} ("" while
//                                      blank); PUT {"Wireless":mac} writes it once
//                                      ({"Result":"Success","Wireless":mac}); a
//                                      second write or no MAC: "Fail", the MAC held
//  /netsdk/image/videomode, /NetSDK/Image/irCutFilter   JSON resources
//  GET  /netsdk/Stat/DeviceInfo        a gateway's device information from the
//                                      identity: {"UID","FWVersion","DeviceModel"}
#pragma once

#include <optional>
#include <string>

#include "camsim/camera.h"

namespace camsim {

inline constexpr char kVideoModePath[] = "/netsdk/image/videomode";
inline constexpr char kIrCutPath[] = "/NetSDK/Image/irCutFilter";
inline constexpr char kGatewayDeviceInfoPath[] = "/netsdk/Stat/DeviceInfo";

// The default documents of the profile.
std::string DefaultVideoModeDocument();
std::string DefaultIrCutDocument();
std::string DefaultLedDocument();
std::string DefaultChipReply();
// GET "/custom/OEM": the lights' enable levels (white 0, infrared 0, alarm 1).
std::string DefaultOemDocument();
// GET "netsdk/factory?cmd=BATTERY_TEST": supply present, 4100 mV, 120 mA.
std::string DefaultBatteryState();

void AddFactoryProfile(Camera& camera);

// --- the state a test sets ------------------------------------------------------------------
void SetSdStatus(CameraState& state, const std::string& rawReply);
void SetSdCheck(CameraState& state, const std::string& readResult, const std::string& writeResult);
// The reply of GET QRProductResult (a JSON text).
void SetQrReply(CameraState& state, const std::string& json);
void SetChipReply(CameraState& state, const std::string& json);
void SetLedDocument(CameraState& state, const std::string& json);
std::string LedDocument(const CameraState& state);
// The key (KeyName as the camera spells it: "Reset", "Sync", "Video",
// "Call", "Door") reads "down" from the n-th poll of KeyPressStatus on (1: the first
// poll); PressKey makes it down at once. PUT KeyPressStatus clears every key.
void PressKeyAfterPolls(CameraState& state, const std::string& key, int polls);
void PressKey(CameraState& state, const std::string& key);
// The stored SD test file `name`, or nullopt.
std::optional<std::string> SdFile(const CameraState& state, const std::string& name);
// The handshake values the camera hands out and the constant it checks.
void SetHandshake(CameraState& state, const std::string& nonce, const std::string& requestId,
                  const std::string& constant);
// The light dialog's camera: the OEM document, the "Result" of the three
// light controls (default "Success"), the last body each control got
// ("WhiteLightCtrl", "InfraRedCtrl", "AlarmLightCtrl"), and the status of
// the IR-cut control (200 answers {"Result":"Success"}, else that status).
// GET LIGHTMODE and IRMODE answer {"Result":"Success"}.
void SetOemDocument(CameraState& state, const std::string& json);
void SetLightResult(CameraState& state, const std::string& result);
std::string LightControlBody(const CameraState& state, const std::string& cmd);
void SetIrCutControlStatus(CameraState& state, int status);
// The battery dialog's camera: the battery state reply, and the "Result" of
// PUT KeyPressStatus (default "Success"; the doorbell's reset answers
// "true"). The "Door" key is one of the keys above.
void SetBatteryState(CameraState& state, const std::string& json);
void SetKeyResetResult(CameraState& state, const std::string& result);
// Factory resets received.
int FactoryResets(const CameraState& state);
// The wireless MAC in the camera's one-time memory ("" blank) and the
// writes it received (refused ones included).
void SetEfuseMac(CameraState& state, const std::string& mac);
std::string EfuseMacText(const CameraState& state);
int EfuseMacWrites(const CameraState& state);

}  // namespace camsim
