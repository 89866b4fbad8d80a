// custom/oemcustom.h - the customisation steps of the test session: the
// camera's OEM document ("/custom/OEM"), its power-on language, the
// advanced OEM parameters, the pan/tilt, focus and IR-cut values.
//
// Called on the session's test thread (through the session's members of the
// same names, see custom/customprovider.h); they take no lock. The session
// is the only way out: its camera requests (with GetHttpAuthorization()),
// its status line (ShowStatus), the log writers and its fields. Settings are
// read from Quorvex.ini through the key table at every call.
//
// Invariants:
//  (1) A document that could not be read whole and parsed as a JSON object
//      is never written back: the camera keeps its own members.
//  (2) Texts from the camera or the settings are data: bodies are built with
//      cJSON (which escapes them) and no such text is used as a format.
//  (3) Verdicts (1 failed, 0 passed) set by an edit stay set whatever the
//      write then does; the caller reports the result.
//
// Results:
//   CustomizeOem        1 nothing configured (no request); 0 written and in
//                       effect; 2 the document could not be read or parsed
//                       (nothing written); 3 no document object; 4 no
//                       "Function", "Model" or "ae" object, or one of the
//                       objects to edit holds another kind of value
//                       (nothing written); 5 no edit ran, or
//                       the write failed or was not answered "Success";
//                       -1 the write's reply is no JSON; -2 the LP2P vendor
//                       or the language is not in effect afterwards.
//   CustomizeLanguage   1 the language is in "Function"; 0 refused.
//   CustomizeGatewayLanguage 1 changed; 0 refused or failed (also: an index
//                       without a name, with no message).
//   ChangeLanguage      0 accepted ("RetCode" "0"); -1 otherwise.
//   ReGetOEM            1 "Function".key equals the text (case-sensitive); 0.
//   SetInstallType, SetLedBulbType, ApplyAdvancedParams  1 done; 0 refused.
//   SetWhiteLightLevel, SetInfraRedLevel, SetAlarmLightLevel, SetIrToAlarm
//                       true done; false refused.
//   SetOemDeviceName, SetOemLdc  1; 0 without an object or when a value
//                       could not be placed (no memory for it).
//   An edit that could not place one of its values (no memory for it)
//   reports itself refused: the document would go out without it.
//   ApplyPtzParams, ApplyAfParams  1 (their result is not used).
//   ReGetOemIrCutMode   0 read; -2 request failed; -3 no object.
//   SetIrCutFilterMode, SetVideoInputReversal  0 done; -1 the read failed or
//                       its reply is no JSON object (nothing written); -2 no
//                       object; -3 the write failed.
//   ReadOemReversal     0 read; -2 request failed; -3 no object.
#pragma once

#include <cjson/cJSON.h>

#include <string>

class CDevTestSession;

namespace custom {

int CustomizeOem(CDevTestSession& s);
int ReGetOEM(CDevTestSession& s, const char* key, const std::string& expected);

// Power-on language.
const char* LanguageName(int index, bool gateway);  // nullptr: no name
int CustomizeLanguage(CDevTestSession& s, cJSON* function);
int CustomizeGatewayLanguage(CDevTestSession& s);
int ChangeLanguage(CDevTestSession& s, const std::string& name);
// The body of the language change ({"languageProperty":"..."}).
std::string LanguageChangeBody(const std::string& name);

// Small edits of "Function".
int SetInstallType(CDevTestSession& s, cJSON* function, int installType);
int SetLedBulbType(CDevTestSession& s, cJSON* function, int lightCtrlType);
bool SetWhiteLightLevel(CDevTestSession& s, cJSON* function);
bool SetInfraRedLevel(CDevTestSession& s, cJSON* function);
bool SetAlarmLightLevel(CDevTestSession& s, cJSON* function);
bool SetIrToAlarm(CDevTestSession& s, cJSON* function);

// Advanced OEM parameters. `mode` non-null: only "irCutControlMode".
int ApplyAdvancedParams(CDevTestSession& s, cJSON* function, const char* mode = nullptr);
int SetOemDeviceName(CDevTestSession& s, cJSON* model);
int SetOemLdc(CDevTestSession& s, cJSON* ae);
// "当前设置项：\r\n" and one line (ended by "\r\n") per switched-on value.
std::string AdvancedSummary(CDevTestSession& s);
// The IR-cut switching mode name of an index ("night" outside 0..4).
const char* IrCutModeName(int index);

// Pan/tilt, focus and IR-cut filter.
int ApplyPtzParams(CDevTestSession& s, cJSON* document);
std::string PtzSummary(bool mainWindow = false);
int ApplyAfParams(CDevTestSession& s, cJSON* document);
void RunPtzStep(CDevTestSession& s, cJSON* document);
void RunFocusStep(CDevTestSession& s, cJSON* document);
int ReGetOemIrCutMode(CDevTestSession& s);
int SetIrCutFilterMode(CDevTestSession& s);
int SetVideoInputReversal(CDevTestSession& s);
int ReadOemReversal(CDevTestSession& s);

}  // namespace custom
