// camsim/custom.h - the customisation profile of the simulated camera: the
// OEM document at "/custom/OEM", the power-on language requests, the light
// probes, and the image documents the customisation step writes.
//
//   GET  "/custom/OEM"   the stored document (State().Document(kOemPath))
//   POST "/custom/OEM"   a JSON object replaces it; answers {"Result":<r>}
//                        with r from SetOemPostResult ("Success"); a body
//                        that is no JSON object is refused (400, "Fail")
//   GET  "/NetSDK/Factory?cmd=GetLanguageProperty"  the language list, 404,
//                        or {"Error_description":"wrong interface"}
//   POST "/netsdk/R/PRODUCE/ChangeLanguage"  {"RetCode":"<code>"}; the body is
//                        kept (ChangeLanguageBody)
//   GET  "/NetSDK/Factory?cmd=WhiteLightCtrl|InfraRedCtrl|AlarmLightCtrl"
//                        the probe's reply (an empty text when told)
//   "/NetSDK/Image/irCutfilter", "/netsdk/image/videomode"  JSON resources
//   "/oem/capabilities"  JSON resource (DefaultCapabilitiesDocument; PUT
//                        answers statusCode 0)
//   GET  "/netsdk/system/capabilities"  the "/oem/capabilities" document (the
//                        changes are in effect), or the frozen one
//   PUT  "/netsdk/v2/R/PromptSoundOem"  statusCode 0, or the status told
//                        for that call (SetPromptSoundStatus); bodies are in
//                        the request log
//   "/netsdk/v2/product"  JSON resource (DefaultProductDocument)
//   "/netsdk/oem/batteryinfo"  JSON resource (display off, 3400..4200, 7)
//   "/NetSdk/Network/Gsm", "/netsdk/V2/Stat", "/netsdk/v2/R/SwitchLens"
//                        below
// Raw or broken replies of any route: add a scripted route after the
// profile (later routes win).
#pragma once

#include <string>
#include <vector>

#include "camsim/camera.h"

namespace camsim {

inline constexpr char kOemPath[] = "/custom/OEM";
inline constexpr char kLanguageListPath[] = "/NetSDK/Factory?cmd=GetLanguageProperty";
inline constexpr char kChangeLanguagePath[] = "/netsdk/R/PRODUCE/ChangeLanguage";

// A document with the five objects and members of the camera's own.
std::string DefaultCustomOemDocument();
std::string DefaultIrCutFilterDocument();

void AddCustomProfile(Camera& camera);

inline constexpr char kOemCapabilitiesPath[] = "/oem/capabilities";
inline constexpr char kSystemCapabilitiesPath[] = "/netsdk/system/capabilities";
// Every member the station customises or checks.
std::string DefaultCapabilitiesDocument();
void SetOemCapabilities(CameraState& state, const std::string& document);
// The system's set stays `document` whatever is written (an empty text:
// it follows "/oem/capabilities" again).
void FreezeSystemCapabilities(CameraState& state, const std::string& document);
inline constexpr char kPromptSoundPath[] = "/netsdk/v2/R/PromptSoundOem";
// The audio encoder document: GET returns it, PUT replaces it.
inline constexpr char kAudioEncoderPath[] = "/NetSDK/Audio/encode/channel/101";
std::string DefaultAudioEncoderDocument();
// The `call`-th upload (from 1) is answered with `status`.
void SetPromptSoundStatus(CameraState& state, int call, int status);
// Uploads received so far (answered or not).
int PromptUploads(const CameraState& state);
inline constexpr char kProductPath[] = "/netsdk/v2/product";
// "default" holds "Record/Stream" "sub" beside a look-alike "Record" object.
std::string DefaultProductDocument();
inline constexpr char kBatteryInfoPath[] = "/netsdk/oem/batteryinfo";

// "/NetSdk/Network/Gsm": GET the stored cellular document; PUT with a JSON
// object stores its members and, per the mode, its "CloudSim" (Apply), keeps
// the old one (Ignore) or stores it with a second member "Extra" (Extra);
// answers statusCode 0. A body that is no JSON object: 400.
inline constexpr char kGsmPath[] = "/NetSdk/Network/Gsm";
enum class CloudSimAnswer { Apply, Ignore, Extra };
std::string DefaultGsmDocument();
void SetCloudSimAnswer(CameraState& state, CloudSimAnswer answer);
void SetGsmDocument(CameraState& state, const std::string& document);
// GET "/netsdk/V2/Stat" {"CurLensSerialNum":n}; PUT "/netsdk/v2/R/SwitchLens"
// with {"SerialNum":n} makes n current (statusCode 0; no number: 400).
inline constexpr char kStatPath[] = "/netsdk/V2/Stat";
inline constexpr char kSwitchLensPath[] = "/netsdk/v2/R/SwitchLens";
void SetCurrentLens(CameraState& state, int lens);
int CurrentLens(const CameraState& state);

// The station's router for the wireless production test (a Camera of its
// own, on 127.0.0.2 in tests): GET "/cgi-bin/wireless_pd_test.cgi" with any
// query answers 200 and keeps the query (RouterTestQueries); the wireless
// document at kRouterWirelessPath is a JSON resource.
inline constexpr char kRouterTestPath[] = "/cgi-bin/wireless_pd_test.cgi";
inline constexpr char kRouterWirelessPath[] = "/netsdk/Network/Interface/4/Wireless";
std::string DefaultRouterWirelessDocument();
void AddRouterProfile(Camera& router);
std::vector<std::string> RouterTestQueries(const CameraState& state);

enum class LanguageAnswer { List, NotFound, WrongInterface };
void SetCustomOemDocument(CameraState& state, const std::string& document);
void SetOemPostResult(CameraState& state, const std::string& result);
void SetLanguageAnswer(CameraState& state, LanguageAnswer answer,
                       const std::vector<std::string>& languages = {"chinese", "english"});
void SetChangeLanguageRetCode(CameraState& state, const std::string& code);
std::string ChangeLanguageBody(const CameraState& state);
// `cmd`: "WhiteLightCtrl", "InfraRedCtrl" or "AlarmLightCtrl".
void SetLightProbeReply(CameraState& state, const std::string& cmd, const std::string& reply);

}  // namespace camsim
